/*
 * Opens the viewer's table, repeating a refused open while another user holds the file, and paints
 * the wait on the current window's last row. Work that needs the whole table asks OthersHaveTable
 * first, then holds a TableAlone, since another user can open the table between the two. The wait
 * line's state lasts from one hook call to the next, so a wait must end with a `done` call.
 */
#include "app/shared_use.h"

#include <cstdio>

#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/settings.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/display.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

constexpr std::string_view kWaitRow = "ZEMLAK.wait";
// A wait shorter than this passes unseen.
constexpr double kShowWaitAfter = 0.5;

struct WaitLine {
  bool shown = false;
};
WaitLine wait_line;

// The rectangle of the current window's last row, in screen coordinates.
struct LastRow {
  int32_t row, left, right;
};
// Both columns are inclusive: a window at left 0 with width 80 gives right 79.
LastRow CurrentLastRow() {
  const Window* w = WinCurrent();
  return {w->top + w->height - 1, w->left, w->left + w->width - 1};
}

// "Warte auf NAME: ... N s" as characters (the file's name may hold any).
std::u32string WaitText(DbWaitFor what, std::string_view name, double waited) {
  const std::string_view doing = what == DbWaitFor::kTable
                                     ? ": ein anderer Benutzer arbeitet gerade darin ... "
                                     : ": ein anderer Benutzer liest oder schreibt sie ... ";
  char seconds[16];
  // Rounded to whole seconds, so a wait of 2.6 shows as "3 s".
  std::snprintf(seconds, sizeof seconds, "%.0f s", waited);
  const std::string utf8 = "Warte auf " + PathFileName(name) + std::string(doing) + seconds;
  std::u32string text;
  for (std::size_t at = 0; at < utf8.size();) text += platform::NextUtf8Character(utf8, at);
  return text;
}

}  // namespace

bool ViewerOpenTable(const std::string& path) {
  SetBlock().exclusive = !DbIsRemoteFile(path);
  // True ends the retrying: either a table is open, or the failure is one that waiting cannot
  // cure.
  const auto open = [&path] {
    DbOpen(path, false, "", {});
    return DbCurrent() != nullptr || FileLastFailure().fault != FileFault::kInUse;
  };
  if (DbNetPresent()) {
    DbRetryWhileHeld(DbWaitFor::kTable, path, open);
  } else {
    open();
  }
  return DbCurrent() != nullptr;
}

void ShowLockWait(DbWaitFor what, std::string_view name, double waited, bool done) {
  const LastRow last = CurrentLastRow();
  if (done) {
    if (wait_line.shown) ScrRestoreRegion(last.row, last.left, last.row, last.right, kWaitRow);
    wait_line.shown = false;
    return;
  }
  if (waited < kShowWaitAfter) return;
  // Saved on the first showing only; saving again would store the wait line itself as the text to
  // put back.
  if (!wait_line.shown) ScrSaveRegion(last.row, last.left, last.row, last.right, kWaitRow);
  wait_line.shown = true;
  const Window* w = WinCurrent();
  WinWriteChars(static_cast<uint16_t>(w->height - 1), 0, WaitText(what, name, waited), w->width,
                w->colors.enhanced);
  // Nothing waits for a key meanwhile: the line is shown now.
  platform::DisplayPresent();
}

bool OthersHaveTable() {
  const WorkArea* area = DbCurrent();
  return area != nullptr && DbOpenElsewhere(*area);
}

TableAlone::TableAlone() : area_(DbCurrent()), held_(area_ != nullptr && DbTakeExclusive(*area_)) {}

TableAlone::~TableAlone() noexcept(false) {
  // Uses the area remembered at construction, so a later change of the current work area does not
  // matter.
  if (held_) DbShareAgain(*area_);
}

}  // namespace zemlak
