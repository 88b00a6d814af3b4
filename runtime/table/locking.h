#pragma once
// Shared access. Tables are shared only when a network is present, which is never the
// case yet: every table is in exclusive use (no_lock set), so the access lock and the
// record and file locks succeed at once without locking anything, and NETERR stays
// false. The calls stand where shared access needs them.
#include <cstdint>

#include "runtime/table/work_area.h"

namespace zemlak {

// Whether a network is present; false.
bool DbNetPresent();
// The nestable access lock around an operation on `area`. Returns 1 when it took the
// lock, 0 when there was nothing to take (exclusive use, or already held).
int DbAccessLock(WorkArea& area);
void DbAccessUnlock(WorkArea& area);
// RLOCK() and FLOCK() of the current area; true while no network is present.
bool DbRLock();
bool DbFLock();
// UNLOCK of the current area (`current_only`) or of all areas.
void DbReleaseLocks(bool current_only);
// NETERR(): returns the flag and clears it.
bool DbNetErr();

}  // namespace zemlak
