#include "runtime/output/output.h"

#include <cassert>
#include <string>

#include "runtime/core/settings.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/bell.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

constexpr char kBell = 7;

struct OutState {
  OutSettings settings;
  int32_t tone_frequency = 700;  // Hz
  int32_t tone_duration_ms = 50;
  uint32_t bells = 0;
};

OutState& State() {
  static OutState state;
  return state;
}

// Takes the next value, which must be of kind T.
template <typename T>
T NextValue(std::span<const OutValue> values, std::size_t& next) {
  assert(next < values.size() && std::holds_alternative<T>(values[next]));
  return std::get<T>(values[next++]);
}

std::string Format(std::string_view items, std::span<const OutValue> values) {
  std::string text;
  std::size_t next = 0;
  for (const char item : items) {
    switch (item) {
      case '\n':
        text += "\r\n";
        break;
      case '\t':
        if (SetBlock().margin > 0) text.append(SetBlock().margin, ' ');
        break;
      case 'c':
      case 'C':
        text += NextValue<std::string_view>(values, next);
        break;
      case 'n':
      case 'N':
        text += std::to_string(NextValue<int32_t>(values, next));
        break;
      case 'l':
      case 'L':
        text += NextValue<bool>(values, next) ? ".T." : ".F.";
        break;
      default:
        text += item;
        break;
    }
  }
  return text;
}

// Moves the cursor to `row` of the current window, scrolling it up while the row
// lies below the last visible row.
void CursorToRow(int32_t row, uint32_t column, uint8_t fill) {
  const Window* w = WinCurrent();
  const int32_t rows = w->visible_rows;
  if (rows == 0) return;
  while (row >= rows) {
    WinScrollUp(fill, 1);
    --row;
  }
  WinSetPos(static_cast<uint16_t>(row), column);
}

void WriteConsole(std::string_view text) {
  const uint8_t attribute = WinCurrent()->colors.standard;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n\a", start);
    const std::size_t end = stop == std::string_view::npos ? text.size() : stop;
    if (end > start) {
      WinWrite(WinRow(), WinCol(), text.substr(start, end - start),
               static_cast<uint32_t>(end - start), attribute);
    }
    if (end == text.size()) break;
    const char control = text[end];
    if (control == '\n') {
      CursorToRow(WinRow() + 1, WinCol(), attribute);
    } else if (control == '\r') {
      CursorToRow(WinRow(), 0, attribute);
    } else if (control == kBell) {
      OutBell();
    }
    start = end + 1;
  }
}

}  // namespace

OutSettings& OutSettingsBlock() { return State().settings; }

int16_t OutQOut(std::string_view items, std::span<const OutValue> values) {
  const std::string text = Format(items, values);
  if (State().settings.console != 0 && WinCurrent() != nullptr) WriteConsole(text);
  return static_cast<int16_t>(text.size());
}

void OutTone(int32_t frequency, int32_t duration) {
  State().tone_frequency = frequency;
  State().tone_duration_ms = duration * 100;
}

void OutBell() {
  OutState& s = State();
  ++s.bells;
  platform::TerminalBell(s.tone_frequency, s.tone_duration_ms);
}

void OutResetForTest() { State() = OutState{}; }

uint32_t OutBellCountForTest() { return State().bells; }

}  // namespace zemlak
