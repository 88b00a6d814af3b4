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
#include <functional>
#include <string_view>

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
// Whether the file named `name` lies on a remote drive (false without a network): a
// table opened there without exclusive use is shared.
bool DbIsRemoteFile(std::string_view name);
// Whether `area` is in shared mode.
inline bool DbShared(const WorkArea& area) { return area.cache.shared; }

// What a wait for another station is for, as the wait hook hears of it: the access
// lock of a table, or a memo file another station has open for a moment.
enum class DbWaitFor : uint8_t { kTable, kMemoFile };
// Told of a wait for another station on file `name`: before each further try with the
// seconds waited so far, and once more with `done` when the wait is over (the lock
// had, or given up). The hook may draw and present the screen; it must not call the
// table engine. nullptr removes it.
using DbLockWaitHook = void (*)(DbWaitFor what, std::string_view name, double waited, bool done);
void DbSetLockWaitHook(DbLockWaitHook hook);

// Tries `attempt` (true: done, false: refused by another station) again every 0.1 s
// until it is done, for as long as the lock_wait setting bounds the wait, telling the
// wait hook what it waits for; without a bound it is tried once. An end requested by a
// signal during the wait starts the orderly end. Returns whether it was done.
bool DbRetryWhileHeld(DbWaitFor what, std::string_view name, const std::function<bool()>& attempt);

// The nestable access lock around an operation on `area` and its relations' child
// areas. Returns 1 when it took the lock, 0 when there was nothing to take (exclusive
// use, or already held by an enclosing operation). Refreshes the area (and children)
// when another station changed the table. Waits 0.1 s between tries (the wait hook
// told of it), without bound unless the lock_wait setting gives one: when that runs
// out, raises kFileLockFailed with NETERR set. An end requested by a signal during the
// wait starts the orderly end. After either, locks are tried once only, and a lock not
// had returns -1 (the caller must not write the header then); DbAccessUnlock is called
// the same in every case.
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
// The change counter as the file of the shared `area` holds it now, read without the
// access lock: when it differs from what `area.change_count` held at some moment,
// another station changed the table since (the next access lock refreshes the area).
// For a table that is not shared, `area.change_count`.
int32_t DbChangeCountNow(const WorkArea& area);

// The temporary lock of APPEND BLANK, DELETE, scoped commands and READ: the current
// record (`record`) or the whole file. True at once outside shared mode or while the
// program holds the file lock; the program's own lock of the record counts as held.
// False when another station holds it. DbReleaseFor gives up what DbLockFor took
// (the program's own RLOCK and FLOCK stay).
bool DbLockFor(WorkArea& area, bool record);
bool DbReleaseFor(WorkArea& area, bool record);

// The lock of an edit of the current record of `area` (a cell of the browser, a memo
// text), taken at its first key and held until DbEndEdit after its write: the write's
// temporary lock (DbLockFor) finds it held, and no other station can change the record
// meanwhile. True at once outside shared mode, at BOF or EOF, under the program's file
// lock or its lock of this record; false, nothing held, when another station holds the
// record or the file. An edit lock of another record is given up first.
bool DbLockForEdit(WorkArea& area);
// Gives up the edit's lock; the program's own RLOCK of that record stays. Nothing when
// no edit lock is held.
void DbEndEdit(WorkArea& area);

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

// Whether another open (another station, or another open in this process) has the
// table file of the shared `area` open now; false for a table that is not shared.
bool DbOpenElsewhere(const WorkArea& area);
// Takes the shared table of `area` for exclusive use while no other open has it open,
// for work that needs the whole table (PACK, REINDEX): other opens are refused until
// DbShareAgain, and the area works as in exclusive use meanwhile (no locks, changes
// cached). False, nothing changed, when another open has the table, when the area
// holds a lock or an operation holds its access lock, or when it may only be read. True
// at once for a table that is not shared.
bool DbTakeExclusive(WorkArea& area);
// Shares the table taken with DbTakeExclusive again: its changes go into the files
// (as DbCommit), the table and its indexes (a PACK's new files too) are opened for
// shared use again, and the change counter is read anew. Nothing for an area not
// taken. Write failures raise kWriteFailed.
void DbShareAgain(WorkArea& area);

// Re-reads what another station may have changed: drops the area's cached records
// and index pages (shared tables hold nothing unwritten), reads the record count and
// the index headers again and goes to the current record again, keeping BOF and EOF;
// the record buffer is read anew.
void DbRefresh(WorkArea& area);

}  // namespace zemlak
