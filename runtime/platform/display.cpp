/*
 * Keeps the screen in one process-wide state and connects it to either a terminal or no output at
 * all. Callers open the display, write cells and the cursor into the state, and present; only then
 * does the terminal layer receive them. Size changes go through Resize, which keeps the cell count
 * equal to rows times columns. The state outlives the back end, so the last screen can be printed
 * after the terminal is given back. Nothing locks the state, so calls must not overlap between
 * threads.
 */
#include "runtime/platform/display.h"

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <cstdlib>
#include <string_view>

#include "runtime/platform/cp437.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/terminal_session.h"

namespace zemlak::platform {
namespace {

enum class Backend { kClosed, kHeadless, kTerminal };

// The initial cell count must match the default DisplaySize, because rows are found by multiplying
// with size.columns. The cells exist before the display is opened and after it is closed.
struct DisplayState {
  DisplaySize size;
  std::vector<Cell> cells = std::vector<Cell>(std::size_t{kDisplayRows} * kDisplayColumns);
  CursorState cursor;
  Backend backend = Backend::kClosed;
  bool force_headless = false;
  bool echo_at_close = true;
  uint32_t presents = 0;
  DisplayResizeHandler on_resize = nullptr;
};
DisplayState state;

// The size served for a terminal of `rows` x `columns`.
DisplaySize ServedSize(uint16_t rows, uint16_t columns) {
  // A terminal of 20 x 60 is served as 24 x 80, one of 50 x 132 at its own size. A size of 0 x 0
  // also gives 24 x 80.
  return {std::clamp(rows, kDisplayMinRows, kDisplayMaxRows),
          std::clamp(columns, kDisplayColumns, kDisplayMaxColumns)};
}

// Gives the video memory `size`, the shared top-left part kept, and tells the handler.
bool Resize(DisplaySize size) {
  if (size == state.size) return false;
  std::vector<Cell> cells(std::size_t{size.rows} * size.columns);
  const std::size_t rows = std::min(size.rows, state.size.rows);
  const std::size_t columns = std::min(size.columns, state.size.columns);
  // Rows are copied one by one because their start moves with the width: going from 80 to 100
  // columns, row 1 moves from index 80 to 100.
  for (std::size_t r = 0; r < rows; ++r) {
    std::copy_n(state.cells.begin() + static_cast<std::ptrdiff_t>(r * state.size.columns),
                columns, cells.begin() + static_cast<std::ptrdiff_t>(r * size.columns));
  }
  state.cells = std::move(cells);
  state.size = size;
  // Runs last, so that a handler calling DisplayCells or DisplayGetSize already gets the new
  // memory and size.
  if (state.on_resize != nullptr) state.on_resize(size);
  return true;
}

bool HeadlessRequested() {
  if (state.force_headless) return true;
  const char* env = std::getenv("ZEMLAK_HEADLESS");
  return env != nullptr && std::string_view(env) == "1";
}

std::string RowText(std::size_t row) {
  std::string text;
  const std::size_t columns = state.size.columns;
  for (std::size_t c = 0; c < columns; ++c) {
    AppendUtf8(text, state.cells[row * columns + c].character);
  }
  return text;
}

// A row of blanks (a zero character and the no-break space show as blanks too).
bool RowBlank(std::size_t row) {
  const std::size_t columns = state.size.columns;
  for (std::size_t c = 0; c < columns; ++c) {
    const char32_t ch = state.cells[row * columns + c].character;
    if (ch != U' ' && ch != 0 && ch != 0xA0) return false;
  }
  return true;
}

// The final screen as plain text lines without trailing blanks, up to the last
// non-blank row.
std::string FinalScreenText() {
  // Counts down from the bottom; a wholly blank screen ends at 0 and gives an empty string, so
  // nothing is printed.
  std::size_t rows = state.size.rows;
  while (rows > 0 && RowBlank(rows - 1)) --rows;
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    std::string line = RowText(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

// Continues after a partial write; an error or a write of nothing drops the rest without a report.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void DisplayOpen() {
  if (state.backend != Backend::kClosed) return;
  const bool tty = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  // TerminalOpen stands last, so the terminal is not touched when headless was requested or a
  // stream is redirected. If it fails, the display still opens, headless.
  state.backend = (!HeadlessRequested() && tty && TerminalOpen()) ? Backend::kTerminal
                                                                   : Backend::kHeadless;
  state.presents = 0;
  if (state.backend == Backend::kTerminal) DisplayUseTerminal();
}

// Expects the terminal to be open already. Resize may run the handler, so one set before
// DisplayOpen also learns the first size.
void DisplayUseTerminal() {
  state.backend = Backend::kTerminal;
  state.presents = 0;
  uint16_t rows = 0;
  uint16_t columns = 0;
  TerminalSize(rows, columns);
  Resize(ServedSize(rows, columns));
}

bool DisplayIsOpen() { return state.backend != Backend::kClosed; }

// Only a terminal back end is asked; a closed display answers true, as a headless one does.
bool DisplayHasColor() { return state.backend != Backend::kTerminal || TerminalHasColor(); }

void DisplayClose() {
  if (state.backend == Backend::kClosed) return;
  const bool echo = state.echo_at_close;
  if (state.backend == Backend::kTerminal) TerminalClose();
  state.backend = Backend::kClosed;
  if (echo) WriteAll(STDOUT_FILENO, FinalScreenText());
}

// Leaves a back end that is already open as it is; the choice is read in DisplayOpen.
void DisplayForceHeadless(bool echo_at_close) {
  state.force_headless = true;
  state.echo_at_close = echo_at_close;
}

DisplaySize DisplayGetSize() { return state.size; }

std::span<Cell> DisplayCells() { return state.cells; }

void DisplaySetResizeHandler(DisplayResizeHandler handler) { state.on_resize = handler; }

bool DisplayTerminalResized() {
  if (state.backend != Backend::kTerminal) return false;
  uint16_t rows = 0;
  uint16_t columns = 0;
  TerminalSize(rows, columns);
  const bool changed = Resize(ServedSize(rows, columns));
  // Needed even when the served size stays the same: 20 x 60 and 22 x 70 are both served as 24 x
  // 80, yet show different parts of it.
  TerminalInvalidate();
  return changed;
}

void DisplaySetSmallNotice(std::string_view utf8) { TerminalSetSmallNotice(utf8); }

void DisplaySetCursor(uint16_t row, uint16_t column) {
  state.cursor.row = row;
  state.cursor.column = column;
}
uint16_t DisplayCursorRow() { return state.cursor.row; }
uint16_t DisplayCursorColumn() { return state.cursor.column; }
void DisplaySetCursorShape(uint16_t start_line, uint16_t end_line) {
  state.cursor.start_line = start_line;
  state.cursor.end_line = end_line;
}

void DisplayPresent() {
  ++state.presents;
  if (state.backend == Backend::kTerminal) {
    TerminalPresent(state.cells, state.size, state.cursor);
  }
}

VisibleSize DisplayVisibleSize() {
  VisibleSize size{state.size.rows, state.size.columns};
  if (state.backend != Backend::kTerminal) return size;
  uint16_t rows = 0;
  uint16_t columns = 0;
  TerminalSize(rows, columns);
  // The notice takes the last row: 30 x 60 leaves 29 visible rows. The test for 0 keeps the
  // unsigned count from wrapping to 65535.
  if (rows < kDisplayMinRows || columns < kDisplayColumns) rows = rows > 0 ? rows - 1 : 0;
  size.rows = std::min(rows, state.size.rows);
  size.columns = std::min(columns, state.size.columns);
  return size;
}

uint32_t DisplayPresentCount() { return state.presents; }

std::string DisplayDumpText() {
  std::string out;
  for (std::size_t r = 0; r < state.size.rows; ++r) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

std::string DisplayDumpAttributes() {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  const std::size_t rows = state.size.rows;
  const std::size_t columns = state.size.columns;
  // Two digits per cell and a line end: 161 bytes for a row of 80, 4025 for 25 rows.
  out.reserve(rows * (columns * 2 + 1));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const uint8_t a = state.cells[r * columns + c].attribute;
      out += kHex[a >> 4];
      out += kHex[a & 0x0F];
    }
    out += '\n';
  }
  return out;
}

void DisplayResetForTest() {
  if (state.backend == Backend::kTerminal) TerminalClose();
  // Replaces the whole state, so the resize handler is dropped too and must be set again.
  state = DisplayState{};
  state.force_headless = true;
  state.echo_at_close = false;
}

void DisplayResizeHeadlessForTest(uint16_t rows, uint16_t columns) {
  // With a terminal in use the size follows that terminal, so the request is ignored.
  if (state.backend == Backend::kTerminal) return;
  Resize(ServedSize(rows, columns));
}

}  // namespace zemlak::platform
