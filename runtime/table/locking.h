#pragma once
// Shared access. A table is shared when a network is present, it was opened without
// exclusive use and its file lies on a remote drive (`cache.shared`); in every
// other case the locking operations succeed at once without locking anything. On a
// shared table every operation holds the access lock (bytes 24..27, the header's
// change counter), notices another station's changes through that counter and then
// drops what it cached; records and file are locked with byte-range locks beyond the
// data. Owns the network flags and NETERR; the lock state lives in each work area.
//
// Lock regions of a table file (exclusive byte-range locks):
//   offset       | length    | used for
//   24           | 4         | the access lock; the bytes hold the change counter
//   0x3FFFFFFF   | 1         | semaphore: briefly for a record lock, held by a file lock
//   0x40000000+r-1 | 1       | the lock of record r
//   0x40000000   | recCount  | tested (locked, unlocked at once) before a file lock
#include <cstdint>

#include "runtime/table/work_area.h"

namespace zemlak {

// The table module's part of the start: registers DbNetDetect as the start step
// kDetectNetwork. Call before RtStart; calling it again changes nothing.
void DbInit();
// Reads the network setting and clears NETERR and the wait state; RtStart runs it.
void DbNetDetect();
// Whether a network is present.
bool DbNetPresent();
// Whether the open file `handle` lies on a remote drive (false without a network).
bool DbIsRemote(int handle);
// Whether `area` is in shared mode.
inline bool DbShared(const WorkArea& area) { return area.cache.shared; }

// The nestable access lock around an operation on `area` and its relations' child
// areas. Returns 1 when it took the lock, 0 when there was nothing to take (exclusive
// use, or already held by an enclosing operation). Refreshes the area (and children)
// when another station changed the table. Waits 0.1 s between tries, without bound
// unless the lock_wait setting gives one: when that runs out, raises kFileLockFailed with NETERR
// set. An end requested by a signal during the wait starts the orderly end. After
// either, locks are tried once only, and a lock not had returns -1 (the caller must
// not write the header then); DbAccessUnlock is called the same in every case.
int DbAccessLock(WorkArea& area);
void DbAccessUnlock(WorkArea& area);

// Holds the access lock of `area` (DbAccessLock) for the life of the object.
class DbAccessGuard {
 public:
  // A table that is not shared takes no lock: the check is made here, without a call.
  explicit DbAccessGuard(WorkArea& area)
      : area_(area), result_(DbShared(area) ? DbAccessLock(area) : 0) {}
  ~DbAccessGuard() {
    if (DbShared(area_)) DbAccessUnlock(area_);
  }
  DbAccessGuard(const DbAccessGuard&) = delete;
  DbAccessGuard& operator=(const DbAccessGuard&) = delete;
  // False when the lock was not had after a wait gave up (see DbAccessLock).
  bool held() const { return result_ >= 0; }

 private:
  WorkArea& area_;
  int result_;
};

// Adds 1 to the area's change counter and writes it into the header; every record
// write of a shared table calls it, under the access lock.
void DbCountChange(WorkArea& area);

// The temporary lock of APPEND BLANK, DELETE, scoped commands and READ: the current
// record (`record`) or the whole file. True at once outside shared mode or while the
// program holds the file lock; the program's own lock of the record counts as held.
// False when another station holds it. DbReleaseFor gives up what DbLockFor took
// (the program's own RLOCK and FLOCK stay).
bool DbLockFor(WorkArea& area, bool record);
bool DbReleaseFor(WorkArea& area, bool record);

// RLOCK() of the current record of the current area; a file lock held is given up
// first. True without a network, or outside shared mode; false without a table or
// records, or when another station holds the record.
bool DbRLock();
// FLOCK() of the current area: false while any station holds a record lock (the
// program's own record lock is given up first) or the file lock.
bool DbFLock();
// UNLOCK of the current area (`current_only`) or of all areas.
void DbReleaseLocks(bool current_only);

// NETERR(): returns the flag and clears it. DbSetNetErr raises it for the
// operations that fail in network mode (open, locks).
bool DbNetErr();
void DbSetNetErr();

// Re-reads what another station may have changed: drops the area's cached records
// and index pages (shared tables hold nothing unwritten), reads the record count and
// the index headers again and goes to the current record again, keeping BOF and EOF;
// the record buffer is read anew.
void DbRefresh(WorkArea& area);

}  // namespace zemlak
