#pragma once
// Console line output (? and ??) and the bell. Owns the block of output settings
// that menus and input forms save and restore, and the bell tone. Text goes to the
// current window at its cursor; printer, alternate and extra files stay off here.
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace zemlak {

// The eight-word block of output settings, in this order.
struct OutSettings {
  int16_t reserved = 1;
  int16_t printer_handle = 4;
  int16_t extra_file = -1;
  int16_t alternate_file = -1;
  int16_t console = 1;    // ? output goes to the current window
  int16_t print = 0;      // ? output goes to the printer
  int16_t extra = 0;      // ? output goes to the extra file
  int16_t alternate = 0;  // ? output goes to the alternate file
};
static_assert(sizeof(OutSettings) == 16);

// The one block of output settings; changes are seen by every module at once.
OutSettings& OutSettingsBlock();

// One value of an item string: a text for "c", a whole number for "n", a logical for "l".
using OutValue = std::variant<std::string_view, int32_t, bool>;

// ? / ??: formats `items` (new line 10, carriage return 13, form feed 12, tab 9, "c",
// "n", "l" taking the next value in turn, any other character appended unchanged;
// items are case-insensitive) and, when the console switch is on, writes the text at
// the current window's cursor: runs of characters in the standard colour (wrapping
// and scrolling), line feed one row down (scrolling at the bottom), carriage return
// to column 0, the bell character rings the bell. A value of the wrong kind or a
// missing value is a programmer error. Returns the length of the formatted text.
int16_t OutQOut(std::string_view items, std::span<const OutValue> values);

// Sets the bell tone: `frequency` Hz for `duration` tenths of a second.
void OutTone(int32_t frequency, int32_t duration);
// Rings the bell with the current tone (the terminal's bell; on the Linux console
// with the tone's frequency and duration).
void OutBell();

}  // namespace zemlak
