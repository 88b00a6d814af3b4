// The network flags, NETERR, the access lock with change detection, and the refresh.
// Record and file locks are in record_locks.cpp.
#include "runtime/table/locking.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"

namespace zemlak {
namespace {

constexpr uint32_t kCounterLength = 4;
constexpr double kRetrySeconds = 0.1;

struct NetState {
  bool present = false;
  bool net_err = false;
  // Set once a wait for an access lock gave up (its bound ran out, or an end was
  // requested): the program is on its way out, and the closing steps must neither
  // wait again nor start the end a second time.
  bool gave_up = false;
  DbLockWaitHook wait_hook = nullptr;
};
NetState net;

int32_t ReadCounter(const WorkArea& area) {
  std::array<uint8_t, kCounterLength> bytes{};
  FileReadAt(area.cache.handle, dbf::kChangeCounterOffset, bytes);
  return static_cast<int32_t>(dbf::GetU32(bytes, 0));
}

bool TryCounterLock(const WorkArea& area) {
  return FileLock(area.cache.handle, dbf::kChangeCounterOffset, kCounterLength);
}

void UnlockCounter(const WorkArea& area) {
  FileUnlock(area.cache.handle, dbf::kChangeCounterOffset, kCounterLength);
}

// Refreshes `area` when its counter on disk differs from the last one seen.
void NoticeChanges(WorkArea& area) {
  const int32_t counter = ReadCounter(area);
  if (counter == area.change_count) return;
  DbRefresh(area);
  area.change_count = counter;
}

void TellWait(DbWaitFor what, std::string_view name, uint32_t tries, bool done) {
  if (net.wait_hook != nullptr && tries > 0) net.wait_hook(what, name, tries * kRetrySeconds, done);
}

// Whether `tries` waits have used up the lock_wait bound (never without one).
bool BoundUsedUp(uint32_t tries) {
  const double bound = SetBlock().lock_wait;
  return bound > 0 && tries > std::ceil(bound / kRetrySeconds);
}

// Sleeps before the next try of `area`'s access lock. When the lock_wait bound is
// used up, raises 4001 with NETERR set; when an end was requested meanwhile, starts
// the orderly end. Either way the area does not count the lock as held.
void WaitBeforeRetry(WorkArea& area, uint32_t& tries) {
  ++tries;
  const bool used_up = BoundUsedUp(tries);
  if (!used_up) TellWait(DbWaitFor::kTable, area.full_name, tries, false);
  if (!used_up && RtDelay(kRetrySeconds)) return;
  TellWait(DbWaitFor::kTable, area.full_name, tries, true);
  --area.lock_depth;
  net.gave_up = true;
  if (!used_up) RtQuit();
  DbSetNetErr();
  // The banner names the table that stayed locked.
  FileNoteFailure(area.full_name, FileFault::kInUse);
  RtError(RuntimeError::kFileLockFailed);
}

// Step of the access lock for the children of `area`'s relations: each shared child
// is locked at once or not at all. On a failure every child taken is given back.
bool LockChildren(WorkArea& area) {
  std::size_t taken = 0;
  for (; taken < area.relations.size(); ++taken) {
    WorkArea& child = *area.relations[taken].area;
    if (!DbShared(child)) continue;
    if (child.lock_depth == 0 && !TryCounterLock(child)) break;
    if (++child.lock_depth == 1) NoticeChanges(child);
  }
  if (taken == area.relations.size()) return true;
  for (std::size_t i = 0; i < taken; ++i) {
    WorkArea& child = *area.relations[i].area;
    if (DbShared(child) && --child.lock_depth == 0) UnlockCounter(child);
  }
  return false;
}

}  // namespace

void DbInit() { RtSetStartStep(StartStep::kDetectNetwork, DbNetDetect); }

// The wait hook stays: it belongs to the program, not to the network found.
void DbNetDetect() { net = NetState{FileNetworkPresent(), false, false, net.wait_hook}; }

bool DbNetPresent() { return net.present; }

bool DbIsRemote(int handle) { return net.present && FileIsRemote(handle); }

bool DbIsRemoteFile(std::string_view name) { return net.present && FileNameIsRemote(name); }

void DbSetLockWaitHook(DbLockWaitHook hook) { net.wait_hook = hook; }

bool DbRetryWhileHeld(DbWaitFor what, std::string_view name, const std::function<bool()>& attempt) {
  uint32_t waits = 0;
  bool done = attempt();
  while (!done && SetBlock().lock_wait > 0 && !net.gave_up && !BoundUsedUp(waits + 1)) {
    ++waits;
    TellWait(what, name, waits, false);
    if (!RtDelay(kRetrySeconds)) {
      TellWait(what, name, waits, true);
      RtQuit();
    }
    done = attempt();
  }
  TellWait(what, name, waits, true);
  return done;
}

int DbAccessLock(WorkArea& area) {
  if (!net.present || !DbShared(area)) return 0;
  if (++area.lock_depth >= 2) return 0;
  uint32_t tries = 0;
  for (;;) {
    while (!TryCounterLock(area)) {
      if (net.gave_up) return -1;
      WaitBeforeRetry(area, tries);
    }
    // Under a file lock no other station can change the table.
    if (area.locked_rec != 0) NoticeChanges(area);
    if (LockChildren(area)) {
      TellWait(DbWaitFor::kTable, area.full_name, tries, true);
      return 1;
    }
    UnlockCounter(area);
    if (net.gave_up) return -1;
    WaitBeforeRetry(area, tries);
  }
}

void DbAccessUnlock(WorkArea& area) {
  if (!net.present || !DbShared(area) || area.lock_depth <= 0) return;
  if (--area.lock_depth > 0) return;
  UnlockCounter(area);
  for (Relation& relation : area.relations) {
    WorkArea& child = *relation.area;
    if (DbShared(child) && child.lock_depth > 0 && --child.lock_depth == 0) UnlockCounter(child);
  }
}

void DbCountChange(WorkArea& area) {
  ++area.change_count;
  std::array<uint8_t, kCounterLength> bytes{};
  dbf::PutU32(bytes, 0, static_cast<uint32_t>(area.change_count));
  FileWriteAt(area.cache.handle, dbf::kChangeCounterOffset, bytes);
}

int32_t DbChangeCountNow(const WorkArea& area) {
  return DbShared(area) ? ReadCounter(area) : area.change_count;
}

bool DbNetErr() {
  const bool was = net.net_err;
  net.net_err = false;
  return was;
}

void DbSetNetErr() { net.net_err = true; }

void DbRefresh(WorkArea& area) {
  CacheDiscardTable(area.cache);
  std::array<uint8_t, 4> bytes{};
  FileReadAt(area.cache.handle, dbf::kRecCountOffset, bytes);
  // A count beyond the file is cut to the whole records it holds, as on opening.
  const uint64_t size = FileSeek(area.cache.handle, 0, SeekOrigin::kEnd);
  const uint64_t whole = size > area.HeaderLen() ? (size - area.HeaderLen()) / area.RecLen() : 0;
  area.cache.rec_count =
      static_cast<uint32_t>(std::min<uint64_t>(dbf::GetU32(bytes, 0), whole));
  for (IndexFile* index : area.indexes) IndexReread(*index);
  // The buffer may hold the record as it was before another station changed it.
  area.buf_rec_no = 0;
  const bool bof = area.bof;
  const bool eof = area.eof;
  const bool on_record = area.rec_no >= 1 && area.rec_no <= area.RecCount();
  WorkArea* previous = DbCurrent();
  DbSetCurrent(&area);
  DbGoTo(static_cast<int32_t>(area.rec_no));
  DbSetCurrent(previous);
  // Noticing a change must not move the pointer off an end it stood at.
  if (on_record) {
    area.bof = bof;
    area.eof = eof;
  }
}

}  // namespace zemlak
