#include "runtime/table/append_pack.h"

#include <algorithm>
#include <optional>
#include <string>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/table/copy_to.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/table_internal.h"

namespace zemlak {
namespace {

using table_internal::DirectoryOf;
using table_internal::MemoCopier;

constexpr std::string_view kPackTable = "@COPY@.DBF";
constexpr std::string_view kPackMemo = "@COPY@.DBT";
constexpr std::string_view kPackOldMemo = "@COPY@.OLD";

// Temporary files of a PACK under way that are not yet in place. They are removed
// when PACK ends, and at the orderly end when a runtime error cut PACK short.
struct PackState {
  std::vector<std::string> leftovers;
};
PackState state;

WorkArea& RequireArea() {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  return *area;
}

// Positions the current area for a scope and returns the count to run:
// count <= 0 is ALL from the top, n >= 1 NEXT n from the current record.
int32_t StartScope(WorkArea& area, int32_t count) {
  if (count <= 0) {
    DbGoTo(kDbTop);
    return table_internal::kAllRecords;
  }
  if (!area.eof) DbGoTo(static_cast<int32_t>(area.rec_no));
  return count;
}

// The temporary lock of a scope on a shared table: the record for NEXT 1, else the
// file. A refusal sets NETERR and the pending code (4002 for one record, 4001 for the
// file) and gives false.
bool LockScope(WorkArea& area, int32_t count) {
  if (!DbShared(area) || DbLockFor(area, count == 1)) return true;
  DbSetNetErr();
  RtSetStatus(count == 1 ? RuntimeError::kRecordLockFailed : RuntimeError::kFileLockFailed);
  return false;
}

void ReleaseScope(WorkArea& area, int32_t count) {
  if (DbShared(area)) DbReleaseFor(area, count == 1);
}

// Restores the DELETED setting and the filter that PACK switches off for its copy,
// and closes and removes the temporary files that were not put in place, whichever
// way PACK ends.
class PackScope {
 public:
  explicit PackScope(WorkArea& area)
      : area_(area), deleted_(SetBlock().deleted), filter_on_(area.filter_on) {
    SetBlock().deleted = true;
    area.filter_on = false;
  }
  ~PackScope() {
    SetBlock().deleted = deleted_;
    area_.filter_on = filter_on_;
    for (const int handle : open_) FileClose(handle);
    table_internal::RemovePackLeftovers();
  }
  PackScope(const PackScope&) = delete;
  PackScope& operator=(const PackScope&) = delete;
  void Created(std::string name, int handle) {
    state.leftovers.push_back(std::move(name));
    open_.push_back(handle);
  }
  // Flushes a temporary file to disk and closes it.
  void SyncAndClose(int handle) {
    FileSync(handle);
    std::erase(open_, handle);
    FileClose(handle);
  }
  void Placed(std::string_view name) { std::erase(state.leftovers, name); }

 private:
  WorkArea& area_;
  bool deleted_;
  bool filter_on_;
  std::vector<int> open_;
};

// Creates a temporary file that takes the permission bits of `original` (the packed
// file replaces it and must stay as readable to others as it was).
int CreateTemp(PackScope& scope, const std::string& name, int original) {
  const int handle = FileCreateTemp(name);
  if (handle < 0) RtError(RuntimeError::kOpenFailed);
  scope.Created(name, handle);
  FileCopyMode(original, handle);
  return handle;
}

// Puts the packed copy and its memo file in place of the originals. The memo file is
// moved aside first, so that every failure can be undone: the original pair is back
// under its names before the error is raised.
void PutInPlace(PackScope& scope, WorkArea& area, const std::string& temp_table,
                const std::string& temp_memo, const std::string& old_memo) {
  const std::string table(area.full_name);
  if (!area.has_memo) {
    if (!FileRename(temp_table, table)) RtError(RuntimeError::kWriteFailed);
    scope.Placed(temp_table);
    return;
  }
  const std::string memo(area.memo_name);
  if (!FileRename(memo, old_memo)) RtError(RuntimeError::kWriteFailed);
  if (!FileRename(temp_memo, memo)) {
    FileRename(old_memo, memo);
    RtError(RuntimeError::kWriteFailed);
  }
  if (!FileRename(temp_table, table)) {
    FileRename(memo, temp_memo);
    FileRename(old_memo, memo);
    RtError(RuntimeError::kWriteFailed);
  }
  scope.Placed(temp_table);
  scope.Placed(temp_memo);
  FileDelete(old_memo);
}

// Copies the live records (and their memo texts) to the temporary files, flushes them
// to disk and puts them in place of the originals. Returns the records kept.
uint32_t BuildAndPlace(WorkArea& area, const std::string& temp_table, const std::string& temp_memo,
                       const std::string& old_memo) {
  PackScope scope(area);
  table_internal::CopyJob job;
  job.mode = kCopyTable;
  job.handle = CreateTemp(scope, temp_table, area.cache.handle);
  std::vector<uint8_t> header = table_internal::NewTableHeader(area, {});
  header.push_back(dbf::kEndOfFile);
  FileWrite(job.handle, header);
  FileSeek(job.handle, -1, SeekOrigin::kEnd);
  int memo_handle = -1;
  std::optional<MemoCopier> memo;
  if (area.has_memo) {
    memo_handle = CreateTemp(scope, temp_memo, area.cache.handle);
    table_internal::WriteEmptyMemo(memo_handle);
    memo.emplace(memo_handle);
    job.memo = &*memo;
  }
  const int32_t kept = table_internal::RunCopy(area, 0, {}, job);
  if (memo) {
    memo->Finish();
    memo.reset();
    scope.SyncAndClose(memo_handle);
  }
  scope.SyncAndClose(job.handle);
  PutInPlace(scope, area, temp_table, temp_memo, old_memo);
  return static_cast<uint32_t>(kept);
}

}  // namespace

namespace table_internal {

void RemovePackLeftovers() {
  for (const std::string& name : state.leftovers) FileDelete(name);
  state.leftovers.clear();
}

}  // namespace table_internal

int32_t DbAppendBlank() {
  WorkArea& area = RequireArea();
  table_internal::RequireWritable(area);
  const bool shared = DbShared(area);
  DbAccessLock(area);
  if (shared) {
    const uint32_t was_on = area.rec_no;
    area.rec_no = area.RecCount() + 1;
    if (!DbLockFor(area, true)) {
      area.rec_no = was_on;
      DbSetNetErr();
      RtSetStatus(RuntimeError::kFileLockFailed);
      DbAccessUnlock(area);
      return -1;
    }
  }
  area.eof = false;
  area.bof = false;
  ++area.cache.rec_count;
  area.rec_no = area.cache.rec_count;
  area.buf_rec_no = area.rec_no;
  std::fill(area.rec_buf.begin(), area.rec_buf.end(), dbf::kLiveFlag);
  DbWriteRecord(area);
  IndexAddRecord(area);
  if (shared) {
    // Other stations learn of the new record from the header at once.
    DbWriteHeader(area);
    DbReleaseFor(area, true);
  }
  DbAccessUnlock(area);
  return static_cast<int32_t>(area.RecCount());
}

int32_t DbDelete(int32_t count, const DbCondition& cond) {
  WorkArea& area = RequireArea();
  table_internal::RequireWritable(area);
  count = StartScope(area, count);
  if (!LockScope(area, count)) return -1;
  const int32_t scope = count;
  int32_t marked = 0;
  for (;;) {
    DbAccessLock(area);
    const int verdict = area.eof ? -1 : table_internal::Evaluate(cond);
    if (verdict == -1) {
      DbAccessUnlock(area);
      break;
    }
    if (verdict != 0) {
      DbReadRecord(area);
      if (area.rec_buf[0] == dbf::kLiveFlag) {
        area.rec_buf[0] = dbf::kDeletedFlag;
        DbWriteRecord(area);
      }
      ++marked;
    }
    DbAccessUnlock(area);
    if (count == 1) break;
    DbSkipForward(area);
    --count;
  }
  ReleaseScope(area, scope);
  return marked;
}

int DbEval(int32_t count, const DbCondition& cond, const std::function<void()>& action) {
  WorkArea& area = RequireArea();
  count = StartScope(area, count);
  if (!LockScope(area, count)) return -1;
  const int32_t scope = count;
  while (!area.eof) {
    const int verdict = table_internal::Evaluate(cond);
    if (verdict == -1) break;
    if (verdict != 0 && action) action();
    if (count == 1) break;
    DbSkipForward(area);
    --count;
  }
  ReleaseScope(area, scope);
  return 0;
}

uint32_t DbPack() {
  WorkArea& area = RequireArea();
  table_internal::RequireWritable(area);
  // Other stations may hold the table open: it cannot be replaced under them.
  if (DbShared(area)) RtError(RuntimeError::kPackShared);
  // The original is made complete on disk first: whatever happens to the copy, the
  // table left behind holds every change made so far.
  CacheFlushTable(area.cache);
  if (area.dirty) DbWriteHeader(area);
  const std::string dir = DirectoryOf(area.full_name);
  const std::string temp_table = dir + std::string(kPackTable);
  const std::string temp_memo = dir + std::string(kPackMemo);
  const std::string old_memo = dir + std::string(kPackOldMemo);
  if (area.has_memo && FileExists(old_memo)) RtError(RuntimeError::kOpenFailed);
  area.dirty = false;
  // The copy follows record numbers; the indexes are rebuilt from the new file.
  IndexFile* order = area.order;
  area.order = nullptr;
  const uint32_t kept = BuildAndPlace(area, temp_table, temp_memo, old_memo);
  area.order = order;
  // The new file holds everything; the cached blocks describe the old one.
  CacheDiscardTable(area.cache);
  FileClose(area.cache.handle);
  area.cache.rec_count = kept;
  area.cache.handle = FileOpen(area.full_name, kOpenReadWrite, ShareMode::kDenyAll, false);
  if (area.cache.handle < 0) RtError(RuntimeError::kOpenFailed);
  area.dirty = true;
  area.buf_rec_no = 0;
  if (!area.indexes.empty()) {
    DbReindex();
    return area.RecCount();
  }
  DbGoTo(kDbTop);
  DbReadRecord(area);
  DbGoTo(kDbTop);
  return area.RecCount();
}

}  // namespace zemlak
