#include "runtime/table/locking.h"

namespace zemlak {

// Every table is in exclusive use while no network is present: there is nothing to
// lock, to wait for or to refresh, and no lock can fail.

bool DbNetPresent() { return false; }

int DbAccessLock(WorkArea&) { return 0; }

void DbAccessUnlock(WorkArea&) {}

bool DbRLock() { return true; }

bool DbFLock() { return true; }

void DbReleaseLocks(bool current_only) {
  auto release = [](WorkArea& area) { area.locked_rec = -1; };
  if (current_only) {
    if (WorkArea* area = DbCurrent()) release(*area);
  } else {
    DbForEachArea(release);
  }
}

bool DbNetErr() { return false; }

}  // namespace zemlak
