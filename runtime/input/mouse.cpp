/*
 * Turns mouse reports into a pointer cell and at most one unread key, held in a single state
 * record. MouseEvent writes both while support is on, and the key is collected through
 * MouseTakeKey. Support can be on only with a mouse present, a rule MouseInit, MouseDone and
 * MouseSet keep between them, so MouseEvent needs to test just the enabled flag.
 */
#include "runtime/input/mouse.h"

#include "runtime/input/input_testing.h"
#include "runtime/platform/terminal.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

constexpr int kPixelsPerCell = 8;

struct MouseState {
  bool initialised = false;
  bool forbidden = false;  // MouseForbid: the terminal is not asked
  bool present = false;
  bool enabled = false;
  RawKey pending = 0;
  int32_t row = 0;
  int32_t col = 0;
};

MouseState state;

}  // namespace

bool MouseInit() {
  MouseState& m = state;
  m.initialised = true;
  // Reporting stays off until SET MOUSE ON, so that the terminal keeps its own
  // selection while the program does not use the mouse.
  m.present = !m.forbidden && platform::TerminalSetMouse(true);
  if (!m.forbidden) platform::TerminalSetMouse(false);
  m.enabled = false;
  m.pending = 0;
  return m.present;
}

void MouseDone() {
  MouseState& m = state;
  if (!m.present) return;
  platform::TerminalSetMouse(false);
  m.present = false;
  m.enabled = false;
  m.pending = 0;
}

void MouseForbid() {
  // MouseDone comes first because it may still have reports to stop; marking the state initialised
  // then keeps MouseSet from running MouseInit later.
  MouseDone();
  state.forbidden = true;
  state.initialised = true;
}

// The terminal draws the pointer itself, outside the cells, so showing and hiding
// only report whether there is a pointer.
int MouseShow() { return 1; }

int MouseHide() { return state.present ? 1 : 0; }

bool MouseSet(bool on) {
  MouseState& m = state;
  if (!m.initialised) MouseInit();
  m.enabled = on && m.present;
  if (m.present) platform::TerminalSetMouse(m.enabled);
  // A click made before switching off must not turn up later as a key.
  if (!m.enabled) m.pending = 0;
  return on;
}

bool MouseEnabled() { return state.enabled; }

int32_t MouseRow() {
  const Window* w = WinCurrent();
  return state.row - (w != nullptr ? w->top : 0);
}

int32_t MouseCol() {
  const Window* w = WinCurrent();
  return state.col - (w != nullptr ? w->left : 0);
}

int32_t MouseScreenRow() { return state.row; }

int32_t MouseScreenCol() { return state.col; }

char32_t MouseChar() {
  const MouseState& m = state;
  const std::span<Cell> cells = ScrVideoMemory();
  const int32_t columns = ScrScreenInfo().columns;
  const int64_t index = static_cast<int64_t>(m.row) * columns + m.col;
  // Without the column test a pointer at column 80 of an 80-column screen would read the first
  // cell of the next row.
  if (columns == 0 || m.col >= columns || index < 0 ||
      index >= static_cast<int64_t>(cells.size())) {
    return U' ';
  }
  return cells[index].character;
}

void MouseEvent(uint16_t flags, int32_t x, int32_t y) {
  MouseState& m = state;
  if (!m.enabled) return;
  if (flags & kMouseLeftPressed) m.pending = kKeyMouseLeft;
  // With both press flags in one event the right button wins, being tested last.
  if (flags & kMouseRightPressed) m.pending = kKeyMouseRight;
  m.row = y / kPixelsPerCell;
  m.col = x / kPixelsPerCell;
}

RawKey MousePendingKey() { return state.pending; }

RawKey MouseTakeKey() {
  const RawKey key = state.pending;
  state.pending = 0;
  return key;
}

void MouseResetForTest() { state = MouseState{}; }

void MouseSetPresentForTest(bool present) {
  MouseState& m = state;
  // Keeps the next MouseSet from running MouseInit, which would overwrite the presence set here.
  m.initialised = true;
  m.present = present;
  m.enabled = false;
}

}  // namespace zemlak
