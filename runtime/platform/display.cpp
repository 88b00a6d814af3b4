#include "runtime/platform/display.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "runtime/platform/cp437.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/terminal_session.h"

namespace zemlak::platform {
namespace {

constexpr std::size_t kCellCount = std::size_t{kDisplayRows} * kDisplayColumns;

enum class Backend { kClosed, kHeadless, kTerminal };

struct DisplayState {
  std::array<Cell, kCellCount> cells{};
  CursorState cursor;
  Backend backend = Backend::kClosed;
  bool force_headless = false;
  bool echo_at_close = true;
  uint32_t presents = 0;
};
DisplayState state;

bool HeadlessRequested() {
  if (state.force_headless) return true;
  const char* env = std::getenv("ZEMLAK_HEADLESS");
  return env != nullptr && std::string_view(env) == "1";
}

std::string RowText(std::size_t row) {
  std::string bytes;
  for (std::size_t c = 0; c < kDisplayColumns; ++c) {
    bytes += static_cast<char>(state.cells[row * kDisplayColumns + c].character);
  }
  return Cp437ToUtf8(bytes);
}

bool RowBlank(std::size_t row) {
  for (std::size_t c = 0; c < kDisplayColumns; ++c) {
    const uint8_t ch = state.cells[row * kDisplayColumns + c].character;
    if (ch != ' ' && ch != 0 && ch != 0xFF) return false;
  }
  return true;
}

// The final screen as plain text lines without trailing blanks, up to the last
// non-blank row.
std::string FinalScreenText() {
  std::size_t rows = kDisplayRows;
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
  state.backend = (!HeadlessRequested() && tty && TerminalOpen()) ? Backend::kTerminal
                                                                   : Backend::kHeadless;
  state.presents = 0;
}

void DisplayUseTerminal() {
  state.backend = Backend::kTerminal;
  state.presents = 0;
}

bool DisplayIsOpen() { return state.backend != Backend::kClosed; }

bool DisplayHasColor() { return state.backend != Backend::kTerminal || TerminalHasColor(); }

void DisplayClose() {
  if (state.backend == Backend::kClosed) return;
  const bool echo = state.echo_at_close;
  if (state.backend == Backend::kTerminal) TerminalClose();
  state.backend = Backend::kClosed;
  if (echo) WriteAll(STDOUT_FILENO, FinalScreenText());
}

void DisplayForceHeadless(bool echo_at_close) {
  state.force_headless = true;
  state.echo_at_close = echo_at_close;
}

std::span<Cell> DisplayCells() { return state.cells; }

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
  if (state.backend == Backend::kTerminal) TerminalPresent(state.cells, state.cursor);
}

VisibleSize DisplayVisibleSize() {
  VisibleSize size;
  if (state.backend != Backend::kTerminal) return size;
  uint16_t rows = 0;
  uint16_t columns = 0;
  TerminalSize(rows, columns);
  size.rows = std::min(rows, kDisplayRows);
  size.columns = std::min(columns, kDisplayColumns);
  return size;
}

uint32_t DisplayPresentCount() { return state.presents; }

std::string DisplayDumpText() {
  std::string out;
  for (std::size_t r = 0; r < kDisplayRows; ++r) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

std::string DisplayDumpAttributes() {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(kCellCount * 2 + kDisplayRows);
  for (std::size_t r = 0; r < kDisplayRows; ++r) {
    for (std::size_t c = 0; c < kDisplayColumns; ++c) {
      const uint8_t a = state.cells[r * kDisplayColumns + c].attribute;
      out += kHex[a >> 4];
      out += kHex[a & 0x0F];
    }
    out += '\n';
  }
  return out;
}

void DisplayResetForTest() {
  if (state.backend == Backend::kTerminal) TerminalClose();
  state = DisplayState{};
  state.force_headless = true;
  state.echo_at_close = false;
}

}  // namespace zemlak::platform
