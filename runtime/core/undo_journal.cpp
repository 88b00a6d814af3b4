/*
 * Saves what a change is about to overwrite in a session's journal segment before the change is
 * made. The file layer calls the hook functions, which match a handle or path to an attached file,
 * build a record and pass it to Journal; that opens the segment, introduces group and file,
 * appends and syncs. UndoBegin and UndoEnd bracket the changes of one program action, while a
 * change outside them gets an implicit group that AfterChange closes. EndGroup seals a group with
 * the state of its files. All of it works on the one `state`, so UndoEnable must come before
 * UndoAttach, and UndoAttach before any group.
 */
#include "runtime/core/undo_journal.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "runtime/core/file.h"
#include "runtime/core/undo_store.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/state_files.h"

namespace zemlak {
namespace {

using undo::FileRole;
using undo::GroupKind;
using undo::GroupRef;

// Space made sure of ahead of the journal's end when a record needs more.
constexpr uint64_t kReserveStep = 256 * 1024;
constexpr int64_t kSecondsPerDay = 86400;

// A file under watch. `id` is what Watches and BeforeReplace match on, so a file opened under
// another name is still recognised; `number` is how records in the current segment refer to it.
struct JournaledFile {
  std::string path;  // absolute
  FileRole role = FileRole::kTable;
  platform::FileId id;
  int number = -1;  // in the current segment; -1 before its kFile record
};

// The group being built in memory. `begun` and `changed` are apart because EndGroup may have to
// introduce a group whose writes altered no byte, and it turns such a kChange into housekeeping.
struct Group {
  bool open = false;
  bool implicit = false;  // a write outside any group: ends with that write
  int depth = 0;          // UndoBegin calls inside the group join it
  bool begun = false;     // its kBegin is written
  bool changed = false;   // a record of a change is written
  undo::BeginRecord begin;
  bool keep_replaced = true;
  bool always = false;
  std::vector<size_t> touched;  // files written to, as indexes into `files`
};

// Everything the journal knows about the session and its attached table. Detaching clears the
// table's part, while the session identity and the group and kept-file counters run on, so a
// number is not used twice when another table is attached.
struct JournalState {
  bool enabled = false;
  UndoConfig config;
  int64_t started = 0;
  uint32_t process = 0;
  uint64_t session = 0;
  // The attached table.
  std::string table;
  std::string dir;
  std::vector<JournaledFile> files;
  // Set once a replace is journaled: the path is about to name another file, so the ids have to be
  // read again before the next comparison.
  bool ids_stale = false;
  std::vector<std::pair<int, size_t>> handles;  // open handle -> file
  // The segment of this session for the table.
  int segment = -1;
  std::string segment_path;
  // `end` moves past a record when it is written whole, and stays at or below `reserved`; the
  // space between the two is allocated but holds no records.
  uint64_t end = 0;       // where the next record goes
  uint64_t reserved = 0;  // allocated up to here
  bool wrote_group = false;
  uint32_t next_group = 1;
  uint32_t kept_count = 0;
  GroupRef last;
  Group group;
};
JournalState state;

const FileChangeHook& Hook();

std::string Stem(std::string_view path) {
  std::string name(path.substr(path.rfind('/') + 1));
  if (name.ends_with(".journal")) name.resize(name.size() - 8);
  return name;
}

std::string DirectoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Notes a failure of the journal's own file and gives the code that refuses the change.
RuntimeError Refuse(std::string_view name) {
  FileNoteFailure(name, platform::LastFileFault(), "undo journal");
  return RuntimeError::kWriteFailed;
}

// A file that cannot be stamped, for instance because it does not exist yet, gets a default id
// until the next refresh.
void RefreshIds() {
  for (JournaledFile& f : state.files) {
    platform::FileStamp stamp;
    f.id = platform::StampAt(f.path, stamp) ? stamp.id : platform::FileId{};
  }
  state.ids_stale = false;
}

int FileOfHandle(int handle) {
  for (const auto& [h, file] : state.handles) {
    if (h == handle) return static_cast<int>(file);
  }
  return -1;
}

// The next segment number of this session for the table.
uint32_t NextSeq() {
  // Segments of one session share start time and process number and differ in `seq`. With 1 and 3
  // on the disk the next is 4, with none it is 1, so a new segment sorts after those still
  // present.
  uint32_t seq = 0;
  for (const undo::SegmentFile& s : undo::ListSegments(state.dir)) {
    if (s.started == state.started && s.process == state.process) seq = std::max(seq, s.seq);
  }
  return seq + 1;
}

// Space is reserved before writing, so a full disk shows up here and not halfway through a record.
// A first record of 100 bytes reserves 262144 and leaves `end` at 100; later ones need no
// reservation until they would pass 262144. After a failed write `end` is unchanged, and the next
// record goes over the partial one.
RuntimeError Append(const std::string& bytes) {
  if (state.end + bytes.size() > state.reserved) {
    const uint64_t more = std::max<uint64_t>(kReserveStep, bytes.size());
    if (!platform::ReserveFile(state.segment, state.end, more).ok()) {
      return Refuse(state.segment_path);
    }
    state.reserved = state.end + more;
  }
  if (!platform::WriteFileAt(state.segment, static_cast<int64_t>(state.end),
                             {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})
           .ok()) {
    return Refuse(state.segment_path);
  }
  state.end += bytes.size();
  return RuntimeError::kNone;
}

// Append alone does not promise that the bytes survive a crash; the changes journaled may go ahead
// once this has succeeded.
RuntimeError Durable() {
  return platform::SyncFile(state.segment).ok() ? RuntimeError::kNone
                                                 : Refuse(state.segment_path);
}

// Makes the session's segment for the table, starting with its kSession record.
RuntimeError OpenSegment() {
  // Callers may ask each time: with a segment open this does nothing.
  if (state.segment >= 0) return RuntimeError::kNone;
  if (!platform::MakePrivateDirectories(state.dir).ok()) return Refuse(state.dir);
  state.segment_path =
      state.dir + "/" + undo::SegmentName(state.started, state.process, NextSeq());
  platform::OpenRequest request;
  // An existing file of that name makes the open fail instead of being written over.
  request.create_new = true;
  request.share = platform::Sharing::kDenyAll;
  const platform::IoResult opened = platform::OpenFile(state.segment_path, request);
  if (!opened.ok()) return Refuse(state.segment_path);
  state.segment = static_cast<int>(opened.value);
  state.end = state.reserved = 0;
  state.wrote_group = false;
  // File numbers hold for one segment, so each file needs a new kFile record in this one before
  // another record may refer to it.
  for (JournaledFile& f : state.files) f.number = -1;
  undo::SessionRecord session{state.session, state.started, state.process, state.table};
  if (const RuntimeError e = Append(undo::Encode(session)); e != RuntimeError::kNone) return e;
  // Syncing the file does not secure its name; the directory has to be synced for the new segment
  // to be found after a crash.
  platform::SyncDirectory(state.dir);
  return RuntimeError::kNone;
}

// Expects that no group is open, as UndoDetach and UndoBegin see to by ending it first. Clearing
// the path and handle lets the next OpenSegment start afresh.
void CloseSegment() {
  if (state.segment < 0) return;
  // The reserved space behind the last record is given back.
  platform::TruncateFile(state.segment, state.end);
  platform::SyncFile(state.segment);
  platform::CloseFile(state.segment);
  // `wrote_group` becomes true when a group's end record is on the disk, so a segment with nothing
  // but its session record is removed here.
  if (!state.wrote_group) platform::DeleteFile(state.segment_path);
  platform::SyncDirectory(state.dir);
  state.segment = -1;
  state.segment_path.clear();
}

// Writes the group's kBegin and the file's kFile record where still missing (`file`
// out of range: the kBegin only).
RuntimeError Introduce(size_t file) {
  // Both records are collected and appended in one write, the kBegin first, since a reader must
  // know the group before what belongs to it. With nothing missing the call writes nothing, so it
  // can be repeated freely.
  std::string bytes;
  if (!state.group.begun) {
    state.group.begin.group = state.next_group++;
    state.group.begin.time = platform::UnixSeconds();
    bytes += undo::Encode(state.group.begin);
  }
  JournaledFile none;
  JournaledFile& f = file < state.files.size() ? state.files[file] : none;
  if (file < state.files.size() && f.number < 0) {
    // One more than the highest number in use: with files at 0, -1 and 1 the unnumbered one
    // becomes 2, and the first of a segment becomes 0.
    int next = 0;
    for (const JournaledFile& g : state.files) next = std::max(next, g.number + 1);
    f.number = next;
    bytes += undo::Encode(undo::FileRecord{static_cast<uint8_t>(f.number), f.role, f.path});
  }
  if (bytes.empty()) return RuntimeError::kNone;
  const RuntimeError e = Append(bytes);
  if (e == RuntimeError::kNone) state.group.begun = true;
  return e;
}

void Touch(size_t file) {
  if (std::find(state.group.touched.begin(), state.group.touched.end(), file) ==
      state.group.touched.end()) {
    state.group.touched.push_back(file);
  }
}

void StartImplicit() {
  if (state.group.open) return;
  state.group = Group{};
  state.group.open = true;
  state.group.implicit = true;
  state.group.begin.kind = GroupKind::kHousekeeping;
}

// Writes the records of a change (after the group's and the file's introduction) and
// puts them on the disk.
RuntimeError Journal(size_t file, const std::string& record) {
  // The order is that of the segment: session, group, file, then the change. BeforeWrite,
  // BeforeTruncate and BeforeReplace have already done the first two steps to learn the file's
  // number, and here those steps then do nothing. The sync comes last and covers all that was
  // appended.
  if (const RuntimeError e = OpenSegment(); e != RuntimeError::kNone) return e;
  if (const RuntimeError e = Introduce(file); e != RuntimeError::kNone) return e;
  if (const RuntimeError e = Append(record); e != RuntimeError::kNone) return e;
  state.group.changed = true;
  return Durable();
}

// Closes the group whatever happens: a failed end record leaves `last` as it was, but the group is
// reset all the same. A group that touched no file and is not `always` writes nothing here.
void EndGroup(std::string_view new_value) {
  Group& g = state.group;
  if (!g.open) return;
  if ((!g.touched.empty() || g.always) && state.segment >= 0) {
    // Bytes written again unchanged still changed the files' times: the state is kept,
    // as a group of no change when nothing else was.
    if (!g.changed && g.begin.kind == GroupKind::kChange) g.begin.kind = GroupKind::kHousekeeping;
    // An index past the last file asks for the kBegin alone, which an `always` group without
    // touched files still needs.
    bool ok = Introduce(state.files.size()) == RuntimeError::kNone;
    // A file whose bytes were rewritten unchanged may have no kFile record yet; its state below
    // refers to it by number.
    for (size_t file : g.touched) ok = ok && Introduce(file) == RuntimeError::kNone;
    undo::EndRecord end;
    end.group = g.begin.group;
    end.new_value = new_value;
    for (size_t file : g.touched) {
      platform::FileStamp stamp;
      const JournaledFile& f = state.files[file];
      // A file that is gone or cannot be read is left out of the states, and the others are still
      // recorded.
      if (!platform::StampAt(f.path, stamp)) continue;
      end.states.push_back({static_cast<uint8_t>(f.number), stamp.size, stamp.modified_ns,
                            stamp.id.device, stamp.id.inode});
    }
    if (ok && Append(undo::Encode(end)) == RuntimeError::kNone && Durable() == RuntimeError::kNone) {
      state.wrote_group = true;
      state.last = GroupRef{state.session, g.begin.group};
    }
  }
  state.group = Group{};
}

// ---- The change hook -------------------------------------------------------------

bool Watches(int handle) {
  // Handle numbers are reused after a close, so an old entry must go first or writes to an
  // unrelated file would count as writes to a journaled one.
  std::erase_if(state.handles, [handle](const auto& entry) { return entry.first == handle; });
  if (state.files.empty()) return false;
  if (state.ids_stale) RefreshIds();
  platform::FileId id;
  if (!platform::IdentityOf(handle, id)) return false;
  for (size_t i = 0; i < state.files.size(); ++i) {
    if (state.files[i].id == id) {
      state.handles.emplace_back(handle, i);
      return true;
    }
  }
  return false;
}

// The file's size, without moving its position (a write at the position follows).
uint64_t SizeOfHandle(int handle, bool& ok) {
  platform::FileStamp stamp;
  ok = platform::StampOf(handle, stamp);
  return stamp.size;
}

// Journals the smallest stretch that differs. Writing "abXd" over "abcd" at offset 100 inside a
// file gives offset 102, old bytes "c" and a checksum of "X". If the file ends at 102 and "ab"
// stays the same, the record has offset 102, no old bytes and the new bytes "Xd".
RuntimeError BeforeWrite(int handle, int64_t offset, std::span<const uint8_t> bytes) {
  const int file = FileOfHandle(handle);
  if (file < 0 || bytes.empty()) return RuntimeError::kNone;
  StartImplicit();
  // Comes before the comparison, because a write of equal bytes still changes the file's time and
  // EndGroup must record the state.
  Touch(static_cast<size_t>(file));
  bool ok = false;
  const uint64_t size = SizeOfHandle(handle, ok);
  if (!ok) return RuntimeError::kSeekFailed;
  const uint64_t at = static_cast<uint64_t>(offset);
  const uint64_t stop = at + bytes.size();
  undo::RangeRecord r;
  r.size_before = size;
  r.size_after = std::max(size, stop);
  std::string written;
  // With size 10 and a write of 3 bytes at 15, the record starts at 10 and covers 8 bytes: 5 zeros
  // and the 3 written.
  if (at > size) {
    // A write behind the end: the gap reads as zeros afterwards, new as the rest.
    r.offset = size;
    written.assign(at - size, '\0');
    written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    // Only the bytes that change need a before-image; bytes written again unchanged
    // need none.
    std::string old(std::min(stop, size) - at, '\0');
    if (!old.empty() && !platform::ReadFileAt(handle, offset,
                                              {reinterpret_cast<uint8_t*>(old.data()), old.size()})
                             .ok()) {
      return RuntimeError::kReadFailed;
    }
    size_t first = 0;
    while (first < old.size() && static_cast<uint8_t>(old[first]) == bytes[first]) ++first;
    size_t last = bytes.size();
    // The tail may be trimmed when the write stays inside the file. Past the end, `old` is shorter
    // than `bytes`, so there is nothing to compare, and the added bytes belong to the record.
    if (stop <= size) {
      if (first == old.size()) return RuntimeError::kNone;
      while (last > first && static_cast<uint8_t>(old[last - 1]) == bytes[last - 1]) --last;
    }
    r.offset = at + first;
    r.old_bytes = old.substr(first, std::min(last, old.size()) - first);
    written.assign(reinterpret_cast<const char*>(bytes.data()) + first, last - first);
  }
  r.new_sum = undo::Checksum(written);
  r.new_length = static_cast<uint32_t>(written.size());
  // The record carries the file's number, which exists only after the segment is open and the file
  // introduced; hence both happen before encoding.
  if (const RuntimeError e = OpenSegment(); e != RuntimeError::kNone) return e;
  if (const RuntimeError e = Introduce(static_cast<size_t>(file)); e != RuntimeError::kNone) {
    return e;
  }
  r.file = static_cast<uint8_t>(state.files[static_cast<size_t>(file)].number);
  return Journal(static_cast<size_t>(file), undo::Encode(r));
}

// Covers both directions. Cutting 1000 bytes to 600 keeps the 400 lost bytes from offset 600, with
// the checksum of an empty string as nothing replaces them. Growing 600 to 1000 keeps no bytes and
// records 400 new zeros from offset 600.
RuntimeError BeforeTruncate(int handle, uint32_t length) {
  const int file = FileOfHandle(handle);
  if (file < 0) return RuntimeError::kNone;
  StartImplicit();
  Touch(static_cast<size_t>(file));
  bool ok = false;
  const uint64_t size = SizeOfHandle(handle, ok);
  if (!ok) return RuntimeError::kSeekFailed;
  if (size == length) return RuntimeError::kNone;
  undo::RangeRecord r;
  r.offset = std::min<uint64_t>(size, length);
  r.size_before = size;
  r.size_after = length;
  if (length < size) {
    r.old_bytes.assign(size - length, '\0');
    if (!platform::ReadFileAt(handle, length,
                              {reinterpret_cast<uint8_t*>(r.old_bytes.data()), r.old_bytes.size()})
             .ok()) {
      return RuntimeError::kReadFailed;
    }
    r.new_sum = undo::Checksum(std::string_view());
  } else {
    r.new_length = static_cast<uint32_t>(length - size);
    r.new_sum = undo::Checksum(std::string(r.new_length, '\0'));
  }
  if (const RuntimeError e = OpenSegment(); e != RuntimeError::kNone) return e;
  if (const RuntimeError e = Introduce(static_cast<size_t>(file)); e != RuntimeError::kNone) {
    return e;
  }
  r.file = static_cast<uint8_t>(state.files[static_cast<size_t>(file)].number);
  return Journal(static_cast<size_t>(file), undo::Encode(r));
}

// Keeps the file `to` names under a second name, in the journal's directory or, on
// another file system, beside it; "" when neither can be had.
std::string Keep(std::string_view to) {
  // The counter rises even when linking fails, so each try has a name of its own. A link costs no
  // copying: the replaced file lives on under the second name once the rename takes its first.
  const std::string mark = std::string(undo::kKeptMark) + std::to_string(++state.kept_count);
  const std::string in_journal = DirectoryOf(state.segment_path) + "/" + Stem(state.segment_path) + mark;
  platform::LinkOutcome linked = platform::LinkFile(to, in_journal);
  if (linked == platform::LinkOutcome::kLinked) {
    platform::SyncDirectory(DirectoryOf(in_journal));
    return in_journal;
  }
  if (linked != platform::LinkOutcome::kOtherFileSystem) return {};
  const std::string dir = DirectoryOf(to);
  // For "/d/t.dbf" this gives "/d/.t.dbf", then the mark, the segment's stem, "-" and the counter.
  // The stem ties the kept file to its segment, since it lies outside the journal's directory.
  const std::string beside = (dir.empty() ? std::string() : dir + "/") + "." +
                             std::string(to.substr(to.rfind('/') + 1)) + undo::kKeptMark.data() +
                             Stem(state.segment_path) + "-" + std::to_string(state.kept_count);
  if (platform::LinkFile(to, beside) != platform::LinkOutcome::kLinked) return {};
  platform::SyncDirectory(dir.empty() ? "." : dir);
  return beside;
}

// Called before a rename of `from` onto `to`. The target is matched by identity; when either file
// cannot be stamped or the target is not attached, nothing is journaled.
RuntimeError BeforeReplace(std::string_view from, std::string_view to) {
  if (state.files.empty()) return RuntimeError::kNone;
  if (state.ids_stale) RefreshIds();
  platform::FileStamp old_stamp, new_stamp;
  if (!platform::StampAt(to, old_stamp)) return RuntimeError::kNone;
  size_t file = state.files.size();
  for (size_t i = 0; i < state.files.size(); ++i) {
    if (state.files[i].id == old_stamp.id) file = i;
  }
  if (file == state.files.size()) return RuntimeError::kNone;
  if (!platform::StampAt(from, new_stamp)) return RuntimeError::kNone;
  StartImplicit();
  Touch(file);
  if (const RuntimeError e = OpenSegment(); e != RuntimeError::kNone) return e;
  if (const RuntimeError e = Introduce(file); e != RuntimeError::kNone) return e;
  undo::ReplaceRecord r;
  r.file = static_cast<uint8_t>(state.files[file].number);
  r.kept_device = old_stamp.id.device;
  r.kept_inode = old_stamp.id.inode;
  r.new_device = new_stamp.id.device;
  r.new_inode = new_stamp.id.inode;
  r.kept_size = old_stamp.size;
  // The link is made before the record naming it, so a journaled name already exists. An empty
  // `kept` means that the old file was not kept, by request or because no link could be made.
  if (state.group.keep_replaced) r.kept = Keep(to);
  state.ids_stale = true;
  return Journal(file, undo::Encode(r));
}

// Explicit groups stay open here and wait for UndoEnd.
void AfterChange() {
  if (state.group.open && state.group.implicit) EndGroup({});
}

const FileChangeHook& Hook() {
  static const FileChangeHook hook{Watches, BeforeWrite, BeforeTruncate, BeforeReplace,
                                   AfterChange};
  return hook;
}

// Reads "64k" as 65536. A lone "k", an empty text or anything left over, as in "12x", is refused;
// `n` may have been overwritten by then, so callers must look at the result first.
bool ParseCount(std::string_view text, uint64_t& n) {
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': unit = uint64_t{1} << 10; break;
      case 'm': case 'M': unit = uint64_t{1} << 20; break;
      case 'g': case 'G': unit = uint64_t{1} << 30; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  n *= unit;
  return true;
}

}  // namespace

// An unset or malformed variable leaves the default in place. A limit of 0 clears the directory,
// which is what UndoEnable takes as off.
UndoConfig UndoConfigFromEnvironment() {
  UndoConfig config;
  config.dir = platform::StateDirectory();
  uint64_t n = 0;
  if (ParseCount(platform::EnvironmentValue("ZEMLAK_UNDO_BYTES"), n)) {
    config.limit = n;
    if (n == 0) config.dir.clear();
  }
  if (ParseCount(platform::EnvironmentValue("ZEMLAK_UNDO_DAYS"), n) && n >= 1) {
    // The cap keeps the later multiplication by seconds per day far from overflow.
    config.days = static_cast<int64_t>(std::min<uint64_t>(n, 100000));
  }
  return config;
}

void UndoEnable(const UndoConfig& config) {
  UndoDisable();
  if (config.dir.empty()) return;
  state.enabled = true;
  state.config = config;
  state.started = platform::UnixSeconds();
  state.process = static_cast<uint32_t>(platform::ProcessId());
  // The start time sits above the low 22 bits, which hold the process number: start 1 and process
  // 5 give 4194304 + 5 = 4194309.
  state.session = (static_cast<uint64_t>(state.started) << 22) | (state.process & 0x3FFFFF);
  undo::PruneAll(config.dir, state.started - config.days * kSecondsPerDay, state.started,
                 state.process);
  FileSetChangeHook(&Hook());
}

// Detaching comes first, as closing an open group and the segment still needs the state that is
// reset at the end.
void UndoDisable() {
  UndoDetach();
  if (state.enabled) FileSetChangeHook(nullptr);
  state = JournalState{};
}

bool UndoEnabled() { return state.enabled; }

const UndoConfig& UndoCurrentConfig() { return state.config; }

// For a table already attached, the group and segment stay open and unknown files are added to the
// list. A new table detaches the old one first, which seals its segment.
void UndoAttach(std::string_view table, std::string_view memo,
                std::span<const std::string> indexes) {
  if (!state.enabled) return;
  const std::string path = platform::AbsolutePath(table);
  if (path.empty()) return;
  if (path != state.table) {
    UndoDetach();
    state.table = path;
    state.dir = undo::TableDirectory(state.config.dir, path);
    state.files.push_back({path, FileRole::kTable, {}, -1});
  }
  const auto add = [](std::string_view name, FileRole role) {
    const std::string other = platform::AbsolutePath(name);
    if (other.empty()) return;
    const bool known = std::any_of(state.files.begin(), state.files.end(),
                                   [&](const JournaledFile& f) { return f.path == other; });
    if (!known) state.files.push_back({other, role, {}, -1});
  };
  if (!memo.empty()) add(memo, FileRole::kMemo);
  for (const std::string& index : indexes) add(index, FileRole::kIndex);
  // The ids must be current before the handles are looked at again, because Watches compares
  // against them.
  RefreshIds();
  FileRewatch();
}

// The order matters: EndGroup needs the files and the segment, and CloseSegment the directory, so
// the fields are cleared after both.
void UndoDetach() {
  if (state.group.open) EndGroup({});
  CloseSegment();
  state.table.clear();
  state.dir.clear();
  state.files.clear();
  state.handles.clear();
  if (state.enabled) FileRewatch();
}

// Compares text, so another spelling or a link to the same file does not match.
bool UndoAttached(std::string_view path) {
  return std::any_of(state.files.begin(), state.files.end(),
                     [path](const JournaledFile& f) { return f.path == path; });
}

const std::string& UndoTablePath() { return state.table; }
const std::string& UndoTableDirectory() { return state.dir; }

RuntimeError UndoBegin(const UndoChange& change, uint64_t reserve) {
  if (state.table.empty()) return RuntimeError::kNone;
  // A nested call joins the open group, and its description and `reserve` are not used. Each such
  // call still needs its own UndoEnd.
  if (state.group.open && !state.group.implicit) {
    ++state.group.depth;
    return RuntimeError::kNone;
  }
  if (state.group.open) EndGroup({});
  const int64_t oldest = platform::UnixSeconds() - state.config.days * kSecondsPerDay;
  const uint64_t limit = state.config.limit;
  // Room is made for what is coming, not just for what is there: with a limit of 64 MiB and a
  // reserve of 10, older sessions are pruned towards 54 MiB. A reserve above the limit asks for 0.
  if (UndoJournalBytes() + reserve > limit) {
    undo::Prune(state.dir, oldest, limit > reserve ? limit - reserve : 0, state.started,
                state.process);
    // This session alone passes the bound: it goes on in a new segment, and its older
    // ones (whole groups only, none is open) are given up, oldest first.
    if (UndoJournalBytes() + reserve > limit && state.segment >= 0) {
      // Copied because CloseSegment clears the path, and the loops need it to spare the newest
      // segment until the older ones are gone.
      const std::string current = state.segment_path;
      CloseSegment();
      for (const undo::SegmentFile& s : undo::ListSegments(state.dir)) {
        if (s.started == state.started && s.process == state.process && s.path != current &&
            UndoJournalBytes() + reserve > limit) {
          undo::RemoveSegment(s);
        }
      }
      if (UndoJournalBytes() + reserve > limit) {
        for (const undo::SegmentFile& s : undo::ListSegments(state.dir)) {
          if (s.path == current) undo::RemoveSegment(s);
        }
      }
    }
  }
  if (const RuntimeError e = OpenSegment(); e != RuntimeError::kNone) return e;
  // Space for the whole group is claimed up front, so a full disk refuses the change before any
  // file is touched. Records beyond the estimate still get space through Append.
  if (reserve > 0 && state.end + reserve > state.reserved) {
    if (!platform::ReserveFile(state.segment, state.end, reserve).ok()) {
      return Refuse(state.segment_path);
    }
    state.reserved = state.end + reserve;
  }
  state.group = Group{};
  state.group.open = true;
  state.group.keep_replaced = change.keep_replaced;
  state.group.always = change.always;
  undo::BeginRecord& b = state.group.begin;
  b.kind = change.kind;
  b.change = change.change;
  b.record = change.record;
  b.field = change.field;
  b.old_value = change.old_value;
  b.target = change.target;
  b.flags = static_cast<uint8_t>((change.keep_replaced ? 0 : undo::kIrreversible) |
                                 (change.settling ? undo::kSettling : 0));
  return RuntimeError::kNone;
}

// Begins and ends must pair up. The outermost call writes the end record; the `new_value` of a
// nested one is dropped.
void UndoEnd(std::string_view new_value) {
  if (!state.group.open || state.group.implicit) return;
  if (state.group.depth > 0) {
    --state.group.depth;
    return;
  }
  EndGroup(new_value);
}

bool UndoInGroup() { return state.group.open && !state.group.implicit; }

undo::GroupRef UndoLastGroup() { return state.last; }

uint64_t UndoJournalBytes() {
  if (state.dir.empty()) return 0;
  uint64_t total = 0;
  for (const undo::SegmentFile& s : undo::ListSegments(state.dir)) {
    // The live segment is skipped here and added below by `end`, so it is not counted twice and
    // its reserved but unused space is left out.
    total += s.path == state.segment_path ? 0 : s.bytes;
  }
  if (state.segment >= 0) {
    // The live segment cannot be read through a second open: its kept files are counted
    // from the directory.
    total += state.end;
    for (const platform::DirEntry& e : platform::ListDirectory(state.dir)) {
      if (e.name.starts_with(Stem(state.segment_path) + std::string(undo::kKeptMark))) {
        platform::FileStamp stamp;
        if (platform::StampAt(state.dir + "/" + e.name, stamp)) total += stamp.size;
      }
    }
  }
  return total;
}

uint64_t UndoSessionId() { return state.session; }
int UndoSegmentHandle() { return state.segment; }
const std::string& UndoSegmentPath() { return state.segment_path; }

}  // namespace zemlak
