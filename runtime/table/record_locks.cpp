// Record and file locks of shared tables. A record lock needs the semaphore byte for
// a moment, a file lock holds it and is granted only while no record byte is locked,
// so the two exclude each other between stations. `locked_rec` is the program's own
// lock: -1 none, 0 the file, r record r.
#include "runtime/core/file.h"
#include "runtime/table/locking.h"

namespace zemlak {
namespace {

constexpr int64_t kSemaphore = 0x3FFFFFFF;
constexpr int64_t kRecordBase = 0x40000000;

int64_t RecordByte(int64_t rec_no) { return kRecordBase + rec_no - 1; }

bool LockByte(const WorkArea& area, int64_t at) { return FileLock(area.cache.handle, at, 1); }
void UnlockByte(const WorkArea& area, int64_t at) { FileUnlock(area.cache.handle, at, 1); }

// Whether no station holds a record lock: the all-records region is locked and at once
// unlocked again. The caller holds the semaphore and none of the records itself.
bool NoRecordLocked(const WorkArea& area) {
  if (!FileLock(area.cache.handle, kRecordBase, area.RecCount())) return false;
  FileUnlock(area.cache.handle, kRecordBase, area.RecCount());
  return true;
}

// Takes the semaphore and keeps it when no record is locked. The program's own
// record lock and an edit's stay as they were; false when the file cannot be had.
bool TakeFile(const WorkArea& area) {
  if (!LockByte(area, kSemaphore)) return false;
  const int32_t own = area.locked_rec;
  const uint32_t edit = area.edit_rec;
  if (own >= 1) UnlockByte(area, RecordByte(own));
  if (edit >= 1) UnlockByte(area, RecordByte(edit));
  const bool granted = NoRecordLocked(area);
  if (own >= 1) LockByte(area, RecordByte(own));
  if (edit >= 1) LockByte(area, RecordByte(edit));
  if (!granted) UnlockByte(area, kSemaphore);
  return granted;
}

// Locks record `rec_no` while holding the semaphore for a moment.
bool TakeRecord(const WorkArea& area, uint32_t rec_no) {
  if (!LockByte(area, kSemaphore)) return false;
  const bool granted = LockByte(area, RecordByte(rec_no));
  UnlockByte(area, kSemaphore);
  return granted;
}

// Whether the program holds the current record already: its RLOCK, or an edit's lock.
bool HeldAlready(const WorkArea& area) {
  return area.locked_rec == static_cast<int32_t>(area.rec_no) || area.edit_rec == area.rec_no;
}

// Gives up the program's own lock of `area` (the record or the file).
void GiveUpOwnLock(WorkArea& area) {
  // An edit running on the record keeps it.
  if (area.locked_rec >= 1 && static_cast<uint32_t>(area.locked_rec) != area.edit_rec) {
    UnlockByte(area, RecordByte(area.locked_rec));
  }
  if (area.locked_rec == 0) UnlockByte(area, kSemaphore);
  area.locked_rec = -1;
}

}  // namespace

bool DbLockFor(WorkArea& area, bool record) {
  if (!DbShared(area) || area.locked_rec == 0) return true;
  if (!record) return TakeFile(area);
  if (HeldAlready(area)) return true;
  return TakeRecord(area, area.rec_no);
}

bool DbReleaseFor(WorkArea& area, bool record) {
  if (!DbShared(area) || area.locked_rec == 0) return true;
  if (!record) return FileUnlock(area.cache.handle, kSemaphore, 1);
  if (HeldAlready(area)) return true;
  return FileUnlock(area.cache.handle, RecordByte(area.rec_no), 1);
}

bool DbLockForEdit(WorkArea& area) {
  if (!DbShared(area) || area.RecCount() == 0 || area.bof || area.eof) return true;
  const DbAccessGuard lock(area);
  if (area.locked_rec == 0 || HeldAlready(area)) return true;
  DbEndEdit(area);
  if (!TakeRecord(area, area.rec_no)) return false;
  area.edit_rec = area.rec_no;
  return true;
}

void DbEndEdit(WorkArea& area) {
  if (area.edit_rec == 0) return;
  // The program's own RLOCK of the record outlives the edit.
  if (area.locked_rec != static_cast<int32_t>(area.edit_rec)) {
    UnlockByte(area, RecordByte(area.edit_rec));
  }
  area.edit_rec = 0;
}

bool DbRLock() {
  if (!DbNetPresent()) return true;
  WorkArea* area = DbCurrent();
  if (area == nullptr || area->RecCount() == 0) return false;
  if (!DbShared(*area)) return true;
  const DbAccessGuard lock(*area);
  const auto rec_no = static_cast<int32_t>(area->rec_no);
  bool granted = area->locked_rec == rec_no;
  if (!granted) {
    GiveUpOwnLock(*area);
    granted = TakeRecord(*area, area->rec_no);
  }
  area->locked_rec = granted ? rec_no : -1;
  return granted;
}

bool DbFLock() {
  if (!DbNetPresent()) return true;
  WorkArea* area = DbCurrent();
  if (area == nullptr) return false;
  if (!DbShared(*area)) return true;
  const DbAccessGuard lock(*area);
  bool granted = area->locked_rec == 0;
  if (!granted) {
    GiveUpOwnLock(*area);
    granted = TakeFile(*area);
  }
  area->locked_rec = granted ? 0 : -1;
  return granted;
}

void DbReleaseLocks(bool current_only) {
  auto release = [](WorkArea& area) {
    if (area.locked_rec == -1) return;
    const DbAccessGuard lock(area);
    GiveUpOwnLock(area);
  };
  if (current_only) {
    if (WorkArea* area = DbCurrent()) release(*area);
  } else {
    DbForEachArea(release);
  }
}

}  // namespace zemlak
