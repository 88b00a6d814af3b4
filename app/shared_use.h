#pragma once
// The viewer's part of shared use. A table is opened shared when a network is set on
// which its file lies on a remote drive (--shared sets one on which every file does);
// every other table is opened for exclusive use, as always. Also the line shown while
// the viewer waits for another user's lock, and the work that needs the whole table
// (F4's pack, an index rebuild): done with the table taken for exclusive use while
// nobody else has it open, refused while somebody has.
#include <string>
#include <string_view>

#include "runtime/table/locking.h"

namespace zemlak {

// How long the viewer waits for a lock another user holds (the lock_wait setting).
inline constexpr double kViewerLockWait = 20;

// The refusals of whole-table work while others have the table open (characters: code
// page 437 has no dash of this length).
inline constexpr std::u32string_view kDeleteWhileShared =
    U"Tabelle wird von anderen benutzt \u2013 L\u00f6schen erst, wenn sie allein "
    U"ge\u00f6ffnet ist";
inline constexpr std::u32string_view kRebuildWhileShared =
    U"Tabelle wird von anderen benutzt \u2013 Neuaufbau erst, wenn sie allein "
    U"ge\u00f6ffnet ist";

// Opens `path` in the current work area, shared or for exclusive use as above; while
// another user has it for exclusive use, waits as for a lock. False, no table open,
// when the open was refused because another user has the table.
bool ViewerOpenTable(const std::string& path);

// The viewer's lock wait hook: from half a second of waiting on, "Warte auf ..." with
// the file's name and the seconds on the current window's last row, put back when the
// wait is over.
void ShowLockWait(DbWaitFor what, std::string_view name, double waited, bool done);

// Whether others have the current table open (it is shared).
bool OthersHaveTable();

// While it lives, the current table is the viewer's alone if it is shared and nobody
// else has it open (DbTakeExclusive); when it goes, the table is shared again with its
// changes in the file. A table not shared is always held.
class TableAlone {
 public:
  TableAlone();
  // Sharing again writes the changes: a failure there is a fatal runtime error, which
  // may leave from here.
  ~TableAlone() noexcept(false);
  TableAlone(const TableAlone&) = delete;
  TableAlone& operator=(const TableAlone&) = delete;
  // False when others have the table open: the work must not be done.
  bool held() const { return held_; }

 private:
  WorkArea* area_;
  bool held_;
};

}  // namespace zemlak
