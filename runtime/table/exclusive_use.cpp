// A shared table taken for exclusive use while no other station has it open, and given
// back to shared use: the DOS sharing lock of the open changes in place from deny-none
// to deny-all and back, so that no other open can come between the test and the work.
#include "runtime/core/file.h"
#include "runtime/table/locking.h"
#include "runtime/table/ndx.h"

namespace zemlak {

bool DbOpenElsewhere(const WorkArea& area) {
  if (!DbShared(area)) return false;
  if (!FileSetSharing(area.cache.handle, ShareMode::kDenyAll)) return true;
  FileSetSharing(area.cache.handle, ShareMode::kDenyNone);
  return false;
}

bool DbTakeExclusive(WorkArea& area) {
  if (!DbShared(area)) return true;
  if (area.read_only || area.lock_depth > 0 || area.locked_rec != -1 || area.edit_rec != 0) {
    return false;
  }
  if (!FileSetSharing(area.cache.handle, ShareMode::kDenyAll)) return false;
  // What the last other station wrote before it closed the table is read first.
  DbAccessLock(area);
  DbAccessUnlock(area);
  area.cache.shared = false;
  for (IndexFile* index : area.indexes) index->cache.write_through = false;
  area.taken_alone = true;
  return true;
}

void DbShareAgain(WorkArea& area) {
  if (!area.taken_alone) return;
  WorkArea* previous = DbCurrent();
  DbSetCurrent(&area);
  DbCommit();
  DbSetCurrent(previous);
  // A PACK's new files were created for exclusive use.
  FileSetSharing(area.cache.handle, ShareMode::kDenyNone);
  for (IndexFile* index : area.indexes) {
    FileSetSharing(index->cache.handle, ShareMode::kDenyNone);
    index->cache.write_through = true;
  }
  area.cache.shared = true;
  area.taken_alone = false;
  area.change_count = DbChangeCountNow(area);
}

}  // namespace zemlak
