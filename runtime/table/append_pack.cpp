#include "runtime/table/append_pack.h"

#include <algorithm>
#include <optional>
#include <string>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/progress.h"
#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/platform/platform.h"
#include "runtime/table/copy_job.h"
#include "runtime/table/copy_to.h"
#include "runtime/table/locking.h"
#include "runtime/table/memo_copy.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/pack_swap.h"
#include "runtime/table/table_create.h"
#include "runtime/table/table_scope.h"

namespace zemlak {
namespace {

using table_internal::MemoCopier;
using table_internal::PackFiles;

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
// and closes the copies and removes the temporary files that were not put in place,
// whichever way PACK ends.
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
  }
  PackScope(const PackScope&) = delete;
  PackScope& operator=(const PackScope&) = delete;

 private:
  WorkArea& area_;
  bool deleted_;
  bool filter_on_;
};

// Removes the temporary files that were not put in place, after the copies are closed.
struct Leftovers {
  ~Leftovers() { table_internal::RemovePackLeftovers(); }
};

// While it lives, `area` reads its records from the packed copy open as `handle`
// (`count` records, the same header) through the cache instead of from its own file.
class ReadingCopy {
 public:
  ReadingCopy(WorkArea& area, int handle, uint32_t count)
      : area_(area), handle_(area.cache.handle), count_(area.cache.rec_count) {
    CacheFlushTable(area.cache);
    area.cache.handle = handle;
    area.cache.rec_count = count;
  }
  ~ReadingCopy() {
    // Only read: nothing is written back.
    CacheFlushTable(area_.cache);
    area_.cache.handle = handle_;
    area_.cache.rec_count = count_;
  }
  ReadingCopy(const ReadingCopy&) = delete;
  ReadingCopy& operator=(const ReadingCopy&) = delete;

 private:
  WorkArea& area_;
  int handle_;
  uint32_t count_;
};

// The copies of the area's indexes that are kept up to date, made as work files of the
// PACK (each beside its index) and named in `files`; closed unless taken by their
// indexes.
class IndexCopies {
 public:
  IndexCopies(WorkArea& area, PackFiles& files) : files_(files) {
    for (IndexFile* index : area.indexes) {
      if (index->set_aside) continue;
      table_internal::AddIndexCopy(files, std::string(index->full_name), index->cache.handle);
      indexes_.push_back(index);
    }
  }
  ~IndexCopies() {
    for (const table_internal::PackIndex& copy : files_.indexes) {
      if (copy.handle < 0) continue;
      CacheDropBufferedWrite(copy.handle);
      FileClose(copy.handle);
    }
  }
  IndexCopies(const IndexCopies&) = delete;
  IndexCopies& operator=(const IndexCopies&) = delete;
  // Builds each index into its copy from the packed table open as `handle` (`count`
  // records), complete and on the disk.
  void Build(WorkArea& area, int handle, uint32_t count) {
    const ReadingCopy copy(area, handle, count);
    for (size_t i = 0; i < indexes_.size(); ++i) {
      trees_.push_back(ndx_internal::BuildIndexInto(area, *indexes_[i], files_.indexes[i].handle));
    }
  }
  // After the swap: each index takes its rebuilt file.
  void Adopt() {
    for (size_t i = 0; i < indexes_.size(); ++i) {
      ndx_internal::TakeBuiltIndex(*indexes_[i], files_.indexes[i].handle, trees_[i]);
      files_.indexes[i].handle = -1;
    }
  }

 private:
  PackFiles& files_;
  std::vector<IndexFile*> indexes_;
  std::vector<ndx_internal::BuiltIndex> trees_;
};

// Copies the live records (and their memo texts) to the temporary files, flushes them
// to disk and puts them in place of the originals. Returns the records kept; the
// table's handle is then the packed file's.
uint32_t BuildAndPlace(WorkArea& area, PackFiles files) {
  PackScope scope(area);
  Leftovers leftovers;
  table_internal::OutputFiles copies;
  table_internal::CopyJob job;
  job.mode = kCopyTable;
  job.progress = JobKind::kPack;
  // The journal comes first and names the copies before anything is written to them,
  // so that whatever an interruption leaves is known as this PACK's own.
  table_internal::BeginJournal(files, area.cache.handle);
  job.handle =
      copies.Add(table_internal::CreatePackTemp(files.new_table, files.table, area.cache.handle));
  const int memo_handle =
      area.has_memo ? copies.Add(table_internal::CreatePackTemp(files.new_memo, files.memo)) : -1;
  IndexCopies indexes(area, files);
  table_internal::NameCopies(files, job.handle, memo_handle);
  // The copies are synced before the swap: their write starts while they are made.
  platform::WriteBehind(job.handle);
  std::vector<uint8_t> header = table_internal::NewTableHeader(area, {});
  header.push_back(dbf::kEndOfFile);
  FileWrite(job.handle, header);
  job.position = FileSeek(job.handle, -1, SeekOrigin::kEnd);
  std::optional<MemoCopier> memo;
  if (area.has_memo) {
    platform::WriteBehind(memo_handle);
    table_internal::WriteEmptyMemo(memo_handle);
    memo.emplace(memo_handle, table_internal::MemoSharing::kKept);
    job.memo = &*memo;
  }
  const int32_t kept = table_internal::RunCopy(area, 0, {}, job);
  if (memo) {
    memo->Finish();
    memo.reset();
    FileSync(memo_handle);
  }
  FileSync(job.handle);
  // The indexes are rebuilt from the copy before the swap, so that they go into place
  // with it: on the disk they always fit the table beside them.
  indexes.Build(area, job.handle, static_cast<uint32_t>(kept));
  table_internal::SwapIn(files, area.cache.handle, job.handle, memo_handle);
  // The old file is gone from the directory; the packed one, still open and held,
  // is the table now.
  copies.Keep(job.handle);
  CacheDiscardTable(area.cache);
  FileClose(area.cache.handle);
  area.cache.handle = job.handle;
  indexes.Adopt();
  return static_cast<uint32_t>(kept);
}

}  // namespace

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

namespace {

// DELETE (`from` ' ', `to` '*') or RECALL (the other way) of the scope: the records that
// pass `cond` and carry `from` get `to`, the others are left alone. Returns the records
// that passed, or -1 when the scope's lock was refused.
int32_t Mark(int32_t count, const DbCondition& cond, uint8_t from, uint8_t to) {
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
      if (area.rec_buf[0] == from) {
        area.rec_buf[0] = to;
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

}  // namespace

int32_t DbDelete(int32_t count, const DbCondition& cond) {
  return Mark(count, cond, dbf::kLiveFlag, dbf::kDeletedFlag);
}

int32_t DbRecall(int32_t count, const DbCondition& cond) {
  return Mark(count, cond, dbf::kDeletedFlag, dbf::kLiveFlag);
}

uint32_t DbDeletedCount(uint32_t last) {
  WorkArea& area = RequireArea();
  const DbAccessGuard lock(area);
  const uint32_t records = area.RecCount();
  if (last == 0 || last > records) last = records;
  uint32_t marked = 0;
  // A walk in record order: through the scan buffer, the cache's blocks left alone.
  for (uint32_t r = 1; r <= last; ++r) {
    if (CacheScanRecord(area.cache, r)[0] == dbf::kDeletedFlag) ++marked;
  }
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
  area.dirty = false;
  for (IndexFile* index : area.indexes) IndexFlush(*index);
  // What an interrupted PACK of this table left was settled when it was opened.
  const PackFiles files = table_internal::PackFilesOf(area);
  // The copy follows record numbers; the indexes are rebuilt from it.
  IndexFile* order = area.order;
  const uint32_t rec_no = area.rec_no;
  area.order = nullptr;
  RtJob pack(JobKind::kPack, area.RecCount());
  uint32_t kept = 0;
  try {
    kept = BuildAndPlace(area, files);
  } catch (const RtCancelled&) {
    // Cancelled while copying or rebuilding the indexes, before the swap: the copies
    // are gone, the table and its indexes are as they were.
    area.order = order;
    if (rec_no >= 1) DbGoTo(static_cast<int32_t>(rec_no));
    throw;
  }
  area.order = order;
  area.cache.rec_count = kept;
  area.dirty = true;
  area.buf_rec_no = 0;
  for (IndexFile* index : area.indexes) {
    if (!index->set_aside) IndexTop(*index);
  }
  DbGoTo(kDbTop);
  DbReadRecord(area);
  DbGoTo(kDbTop);
  return area.RecCount();
}

}  // namespace zemlak
