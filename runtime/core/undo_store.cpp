/*
 * Maps a table to its journal directory, names and lists the segment files in it, and deletes old
 * ones by age and size. The zero-padded file name carries start time, process and sequence number,
 * so sorting by path gives age order without opening a segment. Prune walks that order and removes
 * whole sessions through RemoveSegment, passing over the caller's session and held segments;
 * PruneAll applies the age rule across the state directory. No state is kept between calls.
 */
#include "runtime/core/undo_store.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "runtime/core/undo_format.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/state_files.h"

namespace zemlak::undo {
namespace {

constexpr std::string_view kSegmentSuffix = ".journal";

// True only when digits fill the whole text: "12x" stops early, an empty text or a sign fails, and
// a value beyond 64 bits is an error.
bool ParseNumber(std::string_view text, uint64_t& n) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads started, process and seq from a segment's name; false for any other name.
bool ParseSegmentName(std::string_view name, SegmentFile& s) {
  if (!name.ends_with(kSegmentSuffix)) return false;
  name.remove_suffix(kSegmentSuffix.size());
  const size_t a = name.find('-');
  const size_t b = name.rfind('-');
  uint64_t started = 0, process = 0, seq = 0;
  // A single dash makes a equal b. With more than two, the middle part itself holds a dash and
  // fails as a number, so 1-2-3-4 is refused.
  if (a == std::string_view::npos || a == b || !ParseNumber(name.substr(0, a), started) ||
      !ParseNumber(name.substr(a + 1, b - a - 1), process) || !ParseNumber(name.substr(b + 1), seq)) {
    return false;
  }
  s.started = static_cast<int64_t>(started);
  s.process = static_cast<uint32_t>(process);
  s.seq = static_cast<uint32_t>(seq);
  return true;
}

// A file that cannot be stamped counts as 0 bytes, for instance one deleted since the listing.
uint64_t SizeAt(std::string_view path) {
  platform::FileStamp stamp;
  return platform::StampAt(path, stamp) ? stamp.size : 0;
}

// Whether `s` belongs to a running session: its segment is held deny-all.
bool Held(const SegmentFile& s) {
  platform::OpenRequest request;
  request.share = platform::Sharing::kDenyNone;
  const platform::IoResult opened = platform::OpenFile(s.path, request);
  // Only a sharing refusal means held; a segment that fails to open for another reason counts as
  // not held.
  if (!opened.ok()) return platform::LastFileFault() == FileFault::kInUse;
  platform::CloseFile(static_cast<int>(opened.value));
  return false;
}

}  // namespace

std::string TableDirectory(std::string_view state_dir, std::string_view table) {
  const size_t slash = table.rfind('/');
  std::string name(table.substr(slash == std::string_view::npos ? 0 : slash + 1));
  char sum[17];
  // The sum covers the whole path while the readable part is only its last component, so /a/t.dbf
  // and /b/t.dbf are told apart by the sum.
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Checksum(table)));
  return std::string(state_dir) + "/" + name + "-" + sum;
}

std::string SegmentName(int64_t started, uint32_t process, uint32_t seq) {
  char name[64];
  // Padding makes text order equal number order as long as the values fit 15, 7 and 3 digits:
  // 1714650000, 4711 and 1 give 000001714650000-0004711-001.
  std::snprintf(name, sizeof name, "%015lld-%07u-%03u", static_cast<long long>(started),
                process, seq);
  return std::string(name) + std::string(kSegmentSuffix);
}

bool ReadSegment(std::string_view path, std::string& bytes) {
  platform::OpenRequest request;
  request.share = platform::Sharing::kDenyNone;
  const platform::IoResult opened = platform::OpenFile(path, request);
  if (!opened.ok()) return false;
  const int fd = static_cast<int>(opened.value);
  const platform::IoResult end = platform::SeekFile(fd, 0, 2);
  bool ok = end.ok();
  if (ok) {
    bytes.assign(static_cast<size_t>(end.value), '\0');
    const platform::IoResult got = platform::ReadFileAt(
        fd, 0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
    ok = got.ok();
    // A read shorter than the size found by seeking cuts the buffer to what arrived; a failed read
    // leaves it empty.
    bytes.resize(ok ? static_cast<size_t>(got.value) : 0);
  }
  platform::CloseFile(fd);
  return ok;
}

std::vector<SegmentFile> ListSegments(std::string_view dir) {
  std::vector<SegmentFile> found;
  const std::vector<platform::DirEntry> entries = platform::ListDirectory(dir);
  for (const platform::DirEntry& entry : entries) {
    SegmentFile s;
    if (entry.is_dir || !ParseSegmentName(entry.name, s)) continue;
    s.path = std::string(dir) + "/" + entry.name;
    s.bytes = SizeAt(s.path);
    // What it kept in the journal's directory is named after it: counted without
    // reading the segment.
    const std::string kept = entry.name.substr(0, entry.name.size() - kSegmentSuffix.size()) +
                             std::string(kKeptMark);
    // Only names in this directory are matched, so a file kept beside the table does not add to
    // the segment's bytes.
    for (const platform::DirEntry& other : entries) {
      if (other.name.starts_with(kept)) s.bytes += SizeAt(std::string(dir) + "/" + other.name);
    }
    found.push_back(std::move(s));
  }
  std::sort(found.begin(), found.end(),
            [](const SegmentFile& a, const SegmentFile& b) { return a.path < b.path; });
  return found;
}

bool RemoveSegment(const SegmentFile& s) {
  // What it kept is found in it before it goes (also what lies beside a table).
  std::vector<std::string> kept;
  std::string bytes;
  if (ReadSegment(s.path, bytes)) {
    for (const Record& r :
         DecodeAll({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}).records) {
      if (r.kind == RecordKind::kReplace && !r.replace.kept.empty()) kept.push_back(r.replace.kept);
    }
  }
  // A running session's segment is held; DeleteStaleFile leaves a held file alone.
  if (!platform::DeleteStaleFile(s.path).ok()) return false;
  // Only what a journal keeps is removed, whatever a damaged segment may name.
  for (const std::string& name : kept) {
    if (name.find(kKeptMark) != std::string::npos) platform::DeleteFile(name);
  }
  return true;
}

uint64_t Prune(std::string_view dir, int64_t oldest, uint64_t limit, int64_t keep_started,
               uint32_t keep_process) {
  std::vector<SegmentFile> segments = ListSegments(dir);
  uint64_t total = 0;
  for (const SegmentFile& s : segments) total += s.bytes;
  const auto kept_session = [&](const SegmentFile& s) {
    return s.started == keep_started && s.process == keep_process;
  };
  // With a limit of 100 and single-segment sessions of 60, 50 and 30 bytes, none too old, held or
  // kept, the total of 140 is over, the first goes, and at 80 the loop stops. Skipped sessions
  // still count, so the total returned may exceed the limit.
  for (size_t i = 0; i < segments.size(); ++i) {
    const SegmentFile& first = segments[i];
    if (kept_session(first) || Held(first)) continue;
    // Later segments are no older, so once one is young enough and the total fits, nothing after
    // it needs to go.
    if (first.started >= oldest && total <= limit) break;
    // The whole session goes: all its segments.
    for (size_t j = i; j < segments.size(); ++j) {
      const SegmentFile& s = segments[j];
      if (s.started != first.started || s.process != first.process) continue;
      // std::min keeps the unsigned total from wrapping below 0; a segment that could not be
      // deleted stays counted.
      if (RemoveSegment(s)) total -= std::min(total, s.bytes);
    }
  }
  platform::SyncDirectory(dir);
  return total;
}

void PruneAll(std::string_view state_dir, int64_t oldest, int64_t keep_started,
              uint32_t keep_process) {
  for (const platform::DirEntry& entry : platform::ListDirectory(state_dir)) {
    if (!entry.is_dir) continue;
    const std::string dir = std::string(state_dir) + "/" + entry.name;
    // Only directories of ours, and only when their oldest session is too old: the
    // names tell, nothing is read.
    const std::vector<SegmentFile> segments = ListSegments(dir);
    if (segments.empty() || segments.front().started >= oldest) continue;
    // UINT64_MAX rules out the size bound, so only age can remove a session here.
    Prune(dir, oldest, UINT64_MAX, keep_started, keep_process);
  }
}

}  // namespace zemlak::undo
