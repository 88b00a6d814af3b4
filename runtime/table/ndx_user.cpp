// Users' index files: the walk that finds damage and key order, the key function
// made from the stored expression, and INDEX ON.
#include "runtime/table/ndx_user.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/core/progress.h"
#include "runtime/platform/platform.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/table_scope.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using Page = std::array<uint8_t, ndx::kPageSize>;

std::string DamageText(NdxDamage damage) {
  switch (damage) {
    case NdxDamage::kShort: return MsgText("the file ends inside its header");
    case NdxDamage::kKeyLength: return MsgText("the header's key length is impossible");
    case NdxDamage::kEntrySize: return MsgText("the header's entry size is impossible");
    case NdxDamage::kMaxKeys: return MsgText("the header's keys per page are impossible");
    case NdxDamage::kRoot: return MsgText("the root page lies outside the file");
    case NdxDamage::kKeyCount: return MsgText("a page holds more keys than it can");
    case NdxDamage::kChild: return MsgText("a page points to a child outside the file");
    case NdxDamage::kCycle: return MsgText("a page is its own descendant");
    case NdxDamage::kTooDeep: return MsgText("the tree is deeper than 15 levels");
    case NdxDamage::kRecord: return MsgText("an entry names a record outside the table");
    case NdxDamage::kNone: break;
  }
  return {};
}

// Reads and decodes page 0 of the open index file `handle`; the file's whole pages
// in `file_pages`. With only the root damaged the key's description is decoded as
// well: a rebuild can use it.
NdxDamage ReadHeader(int handle, uint32_t& file_pages, NdxHeader& header) {
  Page page0{};
  const uint32_t got = FileReadAt(handle, 0, page0);
  file_pages = FileSeek(handle, 0, SeekOrigin::kEnd) / ndx::kPageSize;
  const NdxDamage damage = NdxDecodeHeader(std::span(page0).first(got), file_pages, header);
  if (damage == NdxDamage::kRoot) {
    dbf::PutU32(page0, ndx::kRootOffset, 1);
    dbf::PutU32(page0, ndx::kNextFreeOffset, 2);
    NdxDecodeHeader(page0, 2, header);
  }
  return damage;
}

// Copies the bytes because a key inside a page need not be aligned for a double. A key shorter
// than a double fills the first bytes and leaves the rest zero.
double AsNumber(std::string_view key) {
  double value = 0;
  std::memcpy(&value, key.data(), std::min(key.size(), sizeof value));
  return value;
}

// Pages read at a time for each level of the walk: 64 KiB.
constexpr uint32_t kWindowPages = 128;

class Walker {
 public:
  Walker(int handle, NdxScan& scan, uint32_t file_pages, uint32_t rec_count,
         const std::function<void(std::string_view, uint32_t)>& visit)
      : handle_(handle), scan_(scan), limit_(std::min(file_pages, scan.header.next_free)),
        rec_count_(rec_count), visit_(visit) {}

  void Run() { Visit(scan_.header.root, 0); }

 private:
  // Holds copies of the keys, since a view would point into the page buffer of a Visit call that
  // has returned. The keys mean nothing while `empty` is true.
  struct Span {
    std::string first;
    std::string last;
    bool empty = true;
  };

  // Notes the first damage; the walk stops there.
  Span Fault(std::string text) {
    if (scan_.fault.empty()) scan_.fault = std::move(text);
    return {};
  }

  // Notes whether `a` <= `b` holds in each order.
  void Ordered(std::string_view a, std::string_view b) {
    if (scan_.header.numeric) {
      // A NaN key (no number field gives one) is in no order.
      if (!(AsNumber(a) <= AsNumber(b))) scan_.numbers = false;
      return;
    }
    // Equal keys are in order both ways (most neighbours of a table's index are).
    if (a == b) return;
    if (scan_.collation && IndexCompareText(IndexOrder::kCollation, a, b) > 0) scan_.collation = false;
    if (scan_.bytes && std::memcmp(a.data(), b.data(), a.size()) > 0) scan_.bytes = false;
  }

  // Adds the next part on the right: A..C joined with D..F compares C with D and gives A..F. An
  // empty part is skipped, so the one after it is compared with the last key before the gap.
  void Join(Span& into, const Span& part) {
    if (part.empty) return;
    if (into.empty) {
      into = part;
      return;
    }
    Ordered(into.last, part.first);
    into.last = part.last;
  }

  // The keys of the subtree at `page_no` (first and last), checking it on the way.
  Span Visit(uint32_t page_no, uint32_t depth) {
    Span span;
    if (!scan_.fault.empty()) return span;
    if (page_no == 0 || page_no >= limit_) return Fault(MsgText("a page points to a child outside the file"));
    if (depth >= ndx::kMaxLevels) return Fault(DamageText(NdxDamage::kTooDeep));
    for (uint32_t i = 0; i < depth; ++i) {
      if (path_[i] == page_no) return Fault(DamageText(NdxDamage::kCycle));
    }
    path_[depth] = page_no;
    Page bytes{};
    if (!ReadPage(page_no, depth, bytes)) {
      return Fault(MsgText("a page is cut off at the end of the file"));
    }
    const NdxDamage damage = NdxCheckPage(bytes, scan_.header.entry_size, limit_);
    if (damage != NdxDamage::kNone) return Fault(DamageText(damage));
    const NdxPage page{bytes, scan_.header.entry_size};
    const uint32_t n = page.Count();
    if (n > scan_.header.max_keys) return Fault(DamageText(NdxDamage::kKeyCount));
    const uint16_t key_len = scan_.header.key_len;
    if (page.IsLeaf()) {
      if (leaf_depth_ < 0) leaf_depth_ = static_cast<int32_t>(depth);
      if (leaf_depth_ != static_cast<int32_t>(depth)) return Fault(MsgText("leaves lie at different depths"));
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t rec = page.Rec(i);
        if (page.Child(i) != 0) return Fault(MsgText("a leaf entry points to a child page"));
        ++scan_.entries;
        if (rec == 0 || rec > rec_count_) ++scan_.past_table;
        const std::string_view key = page.Key(i, key_len);
        if (visit_) visit_(key, rec);
        if (i > 0) Ordered(page.Key(i - 1, key_len), key);
      }
      if (n > 0) {
        span = {std::string(page.Key(0, key_len)), std::string(page.Key(n - 1, key_len)), false};
      }
      return span;
    }
    for (uint32_t i = 0; i <= n; ++i) {
      const std::string sep = i < n ? std::string(page.Key(i, key_len)) : std::string();
      const Span below = Visit(page.Child(i), depth + 1);
      if (!scan_.fault.empty()) return span;
      // A separator is not less than any key of its child, nor greater than any key
      // to its right.
      if (i < n && !below.empty) Ordered(below.last, sep);
      if (i > 0 && !below.empty) Ordered(previous_sep_[depth], below.first);
      if (i < n) previous_sep_[depth] = sep;
      Join(span, below);
    }
    return span;
  }

  // The pages of a file written bottom-up lie level by level in key order, so that the
  // walk reads each level front to back: every depth reads through a window of its own.
  bool ReadPage(uint32_t page_no, uint32_t depth, Page& bytes) {
    Window& w = windows_[depth];
    if (page_no - w.first >= w.count) {
      w.pages.resize(size_t{kWindowPages} * ndx::kPageSize);
      const uint32_t got = FileReadAt(handle_, int64_t{ndx::kPageSize} * page_no, w.pages);
      w.first = page_no;
      w.count = got / ndx::kPageSize;
      if (w.count == 0) return false;
    }
    const auto at = w.pages.begin() + int64_t{ndx::kPageSize} * (page_no - w.first);
    std::copy(at, at + ndx::kPageSize, bytes.begin());
    return true;
  }

  struct Window {
    std::vector<uint8_t> pages;
    uint32_t first = 0;  // the page at the window's start
    uint32_t count = 0;  // whole pages read
  };

  int handle_;
  NdxScan& scan_;
  uint32_t limit_;
  std::array<Window, ndx::kMaxLevels> windows_{};
  uint32_t rec_count_;
  // A reference, so the caller's function must outlive the walk; NdxScanFile uses the Walker
  // within a single statement.
  const std::function<void(std::string_view, uint32_t)>& visit_;
  std::array<uint32_t, ndx::kMaxLevels> path_{};
  std::array<std::string, ndx::kMaxLevels> previous_sep_{};
  int32_t leaf_depth_ = -1;
};

// The key function of a compiled expression, in the form the registry takes.
IndexKeyFn KeyFunction(std::shared_ptr<const KeyExpr> expr) {
  // The lambda shares ownership of the expression, which keeps it alive as long as the function
  // exists. A date becomes a day count, so it is stored and ordered like a number.
  return [expr]() -> KeyValue {
    const KeyResult r = expr->Evaluate();
    switch (expr->Type()) {
      case 'N': return r.number;
      case 'D': return static_cast<double>(DateTextToDays(r.text));
      default: return std::string(r.text);
    }
  };
}

// The expression compiled for `area` and checked as a key: a text, number or date of
// a length an index can hold. Empty with `error` set otherwise.
std::shared_ptr<const KeyExpr> CompileKey(std::string_view expression, WorkArea& area,
                                          std::string& error) {
  std::shared_ptr<const KeyExpr> expr = KeyExpr::Compile(expression, area, error);
  if (expr == nullptr) return nullptr;
  if (expr->Type() == 'L') {
    error = MsgText("a logical value cannot be a key");
    return nullptr;
  }
  if (expr->Type() == 'C' && (expr->Width() == 0 || expr->Width() > ndx::kMaxKeyLen)) {
    error = MsgText("a key of %s characters (an index holds 1 to %s)",
                    {std::to_string(expr->Width()), std::to_string(ndx::kMaxKeyLen)});
    return nullptr;
  }
  return expr;
}

}  // namespace

std::string NdxKeyMismatch(const NdxHeader& header, const KeyExpr& expr) {
  const bool numeric = expr.Type() != 'C';
  if (numeric != header.numeric) {
    return numeric ? MsgText("the key expression gives a number or date, the file holds character keys")
                   : MsgText("the key expression gives a text, the file holds numeric keys");
  }
  const uint16_t width = numeric ? uint16_t{ndx::kNumericKeyLen} : expr.Width();
  const bool fits = expr.VariableWidth() ? header.key_len <= width : header.key_len == width;
  if (fits) return {};
  return MsgText("the key expression gives keys of %s characters, the file holds keys of %s",
                 {std::to_string(width), std::to_string(header.key_len)});
}

NdxScan NdxScanFile(std::string_view path, uint32_t rec_count,
                    const std::function<void(std::string_view key, uint32_t rec)>& visit) {
  NdxScan scan;
  const int handle = FileOpen(path, kOpenRead, ShareMode::kDenyNone, false);
  if (handle < 0) {
    scan.fault = MsgText("the file cannot be opened");
    return scan;
  }
  uint32_t file_pages = 0;
  const NdxDamage damage = ReadHeader(handle, file_pages, scan.header);
  if (damage != NdxDamage::kNone) {
    scan.fault = DamageText(damage);
  } else {
    Walker(handle, scan, file_pages, rec_count, visit).Run();
  }
  FileClose(handle);
  return scan;
}

bool NdxOrderOf(const NdxScan& scan, IndexOrder& order) {
  if (!scan.fault.empty()) return false;
  // Has to come first: a numeric walk leaves `collation` and `bytes` true, so the tests below
  // would accept numbers in disorder.
  if (scan.header.numeric) {
    order = IndexOrder::kCollation;
    return scan.numbers;
  }
  if (scan.collation) {
    order = IndexOrder::kCollation;
    return true;
  }
  // Set even when the result is false, so callers must not use `order` then.
  order = IndexOrder::kBytes;
  return scan.bytes;
}

namespace {

// How many sampled entries the open compares with their records, at least; an index
// of fewer than twice as many entries is compared whole.
constexpr size_t kSampleEntries = 512;

// An even sample of an index's leaf entries, taken while its tree is walked: every
// stride-th entry, the stride doubling (and every other sampled entry dropped)
// whenever the sample reaches twice kSampleEntries.
class EntrySample {
 public:
  void Add(std::string_view key, uint32_t rec) {
    if (seen_++ % stride_ != 0) return;
    entries_.emplace_back(std::string(key), rec);
    if (entries_.size() < 2 * kSampleEntries) return;
    for (size_t i = 1; i < kSampleEntries; ++i) entries_[i] = std::move(entries_[2 * i]);
    entries_.resize(kSampleEntries);
    stride_ *= 2;
  }
  // Whether every entry of the index is in the sample.
  bool Whole() const { return stride_ == 1; }
  std::vector<std::pair<std::string, uint32_t>>& entries() { return entries_; }

 private:
  std::vector<std::pair<std::string, uint32_t>> entries_;
  uint64_t seen_ = 0;
  uint64_t stride_ = 1;
};

// Why the entries of a sound index (scanned as `scan`, sampled as `sample`, keyed by
// `key` of type `type`) do not match the records of `area`; "" when the cheap checks
// find nothing. Reads the sampled records; the area's position is kept.
std::string StaleBecause(WorkArea& area, const NdxScan& scan, EntrySample& sample, IndexKeyFn key,
                         char type) {
  const uint32_t count = area.RecCount();
  if (scan.past_table > 0) {
    return MsgCount(scan.past_table, "%s entry names a record the table does not hold",
                    "%s entries name records the table does not hold",
                    {std::to_string(scan.past_table)});
  }
  // A unique index holds one entry of each key, so it may hold fewer entries.
  const bool unique = scan.header.unique;
  if ((unique ? scan.entries > count || (scan.entries == 0 && count > 0) : scan.entries != count)) {
    return MsgCount(count, "it holds %s entries for %s record",
                    "it holds %s entries for %s records",
                    {std::to_string(scan.entries), std::to_string(count)});
  }
  IndexFile probe;
  probe.area = &area;
  probe.key_type = type;
  probe.key_len = scan.header.key_len;
  probe.key_function = std::move(key);
  auto& entries = sample.entries();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  const uint32_t rec_no = area.rec_no;
  const bool bof = area.bof;
  const bool eof = area.eof;
  std::string problem;
  area.bof = area.eof = false;
  for (size_t i = 0; i < entries.size() && problem.empty(); ++i) {
    const auto& [stored, rec] = entries[i];
    if (i > 0 && entries[i - 1].second == rec) {
      problem = MsgText("record %s has two entries", {std::to_string(rec)});
      break;
    }
    area.rec_no = rec;
    DbReadRecord(area);
    if (IndexKeyOf(probe) != stored) {
      problem = MsgText("the entry of record %s holds a key the record does not have",
                        {std::to_string(rec)});
    }
  }
  area.rec_no = rec_no;
  area.bof = bof;
  area.eof = eof;
  DbReadRecord(area);
  return problem;
}

// Whether `path` may be opened for writing.
bool Writable(std::string_view path) {
  const int handle = FileOpen(path, kOpenReadWrite, ShareMode::kDenyNone, false);
  FileClose(handle);
  return handle >= 0;
}

// A scan DbPrepareIndex made, with its sample, kept for its next call on the same,
// unchanged file: the command line's report and the viewer's opening prepare the same
// indexes one after the other.
struct PreparedScan {
  std::string path;
  platform::FileVersion version;
  uint32_t rec_count = 0;
  NdxScan scan;
  EntrySample sample;
};
struct PrepareState {
  std::vector<PreparedScan> kept;  // at most kKeptScans, oldest first
};
PrepareState prepared;
constexpr size_t kKeptScans = 15;

// The scan and sample of `path` for a table of `rec_count` records: the ones kept for
// it when the file is as it was then (and no longer kept), else new ones, kept.
NdxScan ScanOnce(const std::string& path, uint32_t rec_count, EntrySample& sample) {
  platform::FileVersion version;
  const bool known = platform::FileVersionOf(path, version);
  for (auto it = prepared.kept.begin(); it != prepared.kept.end(); ++it) {
    if (it->path != path) continue;
    const bool same = known && it->version == version && it->rec_count == rec_count;
    NdxScan scan = std::move(it->scan);
    EntrySample kept_sample = std::move(it->sample);
    prepared.kept.erase(it);
    if (same) {
      sample = std::move(kept_sample);
      return scan;
    }
    break;
  }
  const NdxScan scan = NdxScanFile(
      path, rec_count, [&sample](std::string_view key, uint32_t rec) { sample.Add(key, rec); });
  if (known) {
    if (prepared.kept.size() == kKeptScans) prepared.kept.erase(prepared.kept.begin());
    prepared.kept.push_back({path, version, rec_count, scan, sample});
  }
  return scan;
}

}  // namespace

namespace ndx_internal {
void ResetPreparedForTest() { prepared = PrepareState(); }
}  // namespace ndx_internal

IndexPreparation DbPrepareIndex(WorkArea& area, std::string_view name) {
  IndexPreparation result;
  result.path = DbIndexFileName(name);
  const auto refuse = [&result](IndexVerdict verdict, std::string problem) {
    result.verdict = verdict;
    result.problem = std::move(problem);
    return result;
  };
  if (result.path.empty()) {
    result.path = PathWithDefaultExtension(name, "NDX");
    return refuse(IndexVerdict::kMissing, MsgText("not found"));
  }
  EntrySample sample;
  const NdxScan scan = ScanOnce(result.path, area.RecCount(), sample);
  if (!scan.fault.empty())
    return refuse(IndexVerdict::kUnusable, MsgText("damaged: %s", {scan.fault}));
  std::string error;
  const std::shared_ptr<const KeyExpr> expr = CompileKey(scan.header.expression, area, error);
  if (expr == nullptr) {
    return refuse(IndexVerdict::kUnusable,
                  MsgText("key expression \"%s\": %s", {scan.header.expression, error}));
  }
  const std::string mismatch = NdxKeyMismatch(scan.header, *expr);
  if (!mismatch.empty()) return refuse(IndexVerdict::kUnusable, mismatch);
  IndexOrder order = IndexOrder::kCollation;
  if (!NdxOrderOf(scan, order)) {
    return refuse(IndexVerdict::kUnusable,
                  MsgText("its keys follow neither the collation nor byte order"));
  }
  // Every change of the table is kept in its indexes.
  if (!area.read_only && !Writable(result.path)) {
    return refuse(IndexVerdict::kUnusable, MsgText("the file cannot be written"));
  }
  const char type = expr->Type();
  DbRegisterIndexKey(result.path, KeyFunction(expr), type, order);
  const std::string stale = StaleBecause(area, scan, sample, KeyFunction(expr), type);
  if (!stale.empty()) {
    return refuse(IndexVerdict::kStale, MsgText("does not match the table: %s", {stale}));
  }
  return result;
}

std::vector<std::string> DbIndexFilesBeside(WorkArea& area) {
  std::vector<std::string> found;
  for (const std::string& path : PathFilesWithExtension(PathDirectory(area.full_name), "NDX")) {
    const bool kept = std::any_of(area.indexes.begin(), area.indexes.end(), [&](IndexFile* index) {
      return !index->set_aside && FileIsAt(index->cache.handle, path);
    });
    if (kept) continue;
    const int handle = FileOpen(path, kOpenRead, ShareMode::kDenyNone, false);
    if (handle < 0) continue;
    uint32_t file_pages = 0;
    NdxHeader header;
    const NdxDamage damage = ReadHeader(handle, file_pages, header);
    FileClose(handle);
    if (damage != NdxDamage::kNone && damage != NdxDamage::kRoot) continue;
    std::string error;
    const std::shared_ptr<const KeyExpr> expr = CompileKey(header.expression, area, error);
    if (expr != nullptr && expr->ReadsOnlyItsFields() && NdxKeyMismatch(header, *expr).empty()) {
      found.push_back(path);
    }
  }
  return found;
}

namespace {

// Writes an empty index for `expr` through `handle` (then closed) as file `path`,
// and builds it from the records as the current table's only index.
void Build(int handle, std::string_view path, const std::shared_ptr<const KeyExpr>& expr,
           std::string_view expression, uint16_t key_len, bool unique, IndexOrder order) {
  NdxHeader header;
  const bool numeric = expr->Type() != 'C';
  header.key_len = key_len;
  header.numeric = numeric;
  header.entry_size = static_cast<uint16_t>((8 + header.key_len + 3) / 4 * 4);
  header.max_keys = static_cast<uint16_t>(ndx::Capacity(header.entry_size));
  header.unique = unique;
  header.root = 1;
  header.next_free = 2;
  header.expression = std::string(expression);
  const std::array<uint8_t, ndx::kPageSize> page0 = NdxEncodeHeader(header);
  const Page empty_leaf{};
  FileWrite(handle, page0);
  FileWrite(handle, empty_leaf);
  FileClose(handle);
  DbRegisterIndexKey(path, KeyFunction(expr), expr->Type(), order);
  const IndexSpec spec[] = {{path, {}, expr->Type()}};
  DbSetIndex(spec, true);
}

// Builds an index for `expr` under a temporary name beside `target`, with the
// permission bits of the file open as `mode_of`, and puts it in place of `target`
// once complete. The table is left without indexes. Returns "" or why not (then
// nothing is left of the new file); a cancel (RtCancelled passes through) leaves no
// new file and the pointer where it stood.
std::string BuildInPlaceOf(std::string_view target, int mode_of,
                           const std::shared_ptr<const KeyExpr>& expr, std::string_view expression,
                           uint16_t key_len, bool unique, IndexOrder order) {
  std::string temp;
  const int handle = ndx_internal::CreateTemp(PathDirectory(target), "NDX", temp, false);
  if (handle < 0) return MsgText("the file cannot be created");
  if (!FileCopyMode(mode_of, handle)) {
    FileClose(handle);
    FileDelete(temp);
    ndx_internal::ForgetTemp(temp);
    return MsgText("the permission bits cannot be set");
  }
  WorkArea& area = *DbCurrent();
  const uint32_t rec_no = area.rec_no;
  try {
    Build(handle, temp, expr, expression, key_len, unique, order);
  } catch (const RtCancelled&) {
    // Cancelled: no new file, no index open, the pointer where it stood.
    DbSetIndex({});
    FileDelete(temp);
    ndx_internal::ForgetTemp(temp);
    if (rec_no >= 1 && rec_no <= area.RecCount()) DbGoTo(static_cast<int32_t>(rec_no));
    throw;
  }
  DbSetIndex({});
  const bool placed = FileRename(temp, target);
  if (!placed) FileDelete(temp);
  ndx_internal::ForgetTemp(temp);
  return placed ? std::string() : MsgText("the new index cannot be put in place");
}

}  // namespace

std::string DbIndexOn(std::string_view path, std::string_view expression, bool unique) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) return MsgText("no table is open");
  std::string error;
  const std::shared_ptr<const KeyExpr> expr = CompileKey(expression, *area, error);
  if (expr == nullptr) return MsgText("key expression \"%s\": %s", {expression, error});
  if (expression.size() >= ndx::kExprSize) return MsgText("the key expression is longer than 99 characters");
  const std::string file = PathWithDefaultExtension(path, "NDX");
  // Names are found in any letter case: a file that differs only in case is this one.
  const std::string existing = PathFindAnyCase(file);
  if (!existing.empty()) {
    return existing == file ? MsgText("the file exists already")
                            : MsgText("the file exists already as %s", {PathFileName(existing)});
  }
  const uint16_t key_len = expr->Type() != 'C' ? uint16_t{ndx::kNumericKeyLen} : expr->Width();
  const std::string problem = BuildInPlaceOf(file, area->cache.handle, expr, expression, key_len,
                                             unique, IndexOrder::kCollation);
  if (!problem.empty()) return problem;
  DbRegisterIndexKey(file, KeyFunction(expr), expr->Type(), IndexOrder::kCollation);
  const IndexSpec spec[] = {{file, {}, expr->Type()}};
  DbSetIndex(spec);
  return {};
}

std::string DbRebuildIndexFile(std::string_view name) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) return MsgText("no table is open");
  const std::string path = DbIndexFileName(name);
  if (path.empty()) return MsgText("not found");
  const NdxScan scan = NdxScanFile(path, area->RecCount());
  if (scan.header.key_len == 0) return MsgText("damaged: %s", {scan.fault});
  // A new header holds 99 characters and the zero: a longer expression would be cut,
  // and the keys built from it would not be the keys of what the file then says.
  if (scan.header.expression.size() >= ndx::kExprSize) {
    return MsgText("the key expression is longer than 99 characters");
  }
  std::string error;
  const std::shared_ptr<const KeyExpr> expr = CompileKey(scan.header.expression, *area, error);
  if (expr == nullptr) return MsgText("key expression \"%s\": %s", {scan.header.expression, error});
  const std::string mismatch = NdxKeyMismatch(scan.header, *expr);
  if (!mismatch.empty()) return mismatch;
  IndexOrder order = IndexOrder::kCollation;
  if (!NdxOrderOf(scan, order)) order = IndexOrder::kCollation;
  const int original = FileOpen(path, kOpenRead, ShareMode::kDenyNone, false);
  if (original < 0) return MsgText("the file cannot be opened");
  const std::string problem = BuildInPlaceOf(path, original, expr, scan.header.expression,
                                             scan.header.key_len, scan.header.unique, order);
  FileClose(original);
  return problem;
}

}  // namespace zemlak
