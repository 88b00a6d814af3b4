#pragma once
// Boxes, clearing and SAY: the positioned drawing commands of the current window, and
// the clipping box drawer that window frames use too. Coordinates of ScrBox, ScrClear
// and ScrSay are relative to the current window's interior. Drawing goes to the
// screen only; nothing here changes a window's colours or contents buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <variant>

#include "runtime/platform/display.h"
#include "runtime/values/value.h"

namespace zemlak {

// Box strings (code page 437): eight frame characters (top-left, top, top-right,
// right, bottom-right, bottom, bottom-left, left), then an optional fill character.
inline constexpr std::string_view kFrameNone = "";
inline constexpr std::string_view kFrameSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr std::string_view kFrameDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
inline constexpr std::string_view kFrameSolid = "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB";

// BOX: the rectangle clamped to the current window, drawn with `box` (empty:
// kFrameSingle; shorter than eight: its last character repeated; a ninth fills) in the
// window's standard colour. Returns 0. Requires ScrInit.
int ScrBox(int32_t top, int32_t left, int32_t bottom, int32_t right, std::string_view box);
// CLEAR TO: blanks the rectangle, border included, in the standard colour. Returns 0.
int ScrClear(int32_t top, int32_t left, int32_t bottom, int32_t right);

// Draws `box` (8 or 9 characters) into `buffer`, a screen-sized cell array laid out
// like video memory, on the absolute rectangle, clipped to the screen: an edge at
// row `rows` or column `columns` lies beyond the screen and is not drawn. A box of one
// row or one column is a line. Every cell written gets `attribute`.
void ScrDrawBox(std::span<Cell> buffer, int32_t top, int32_t left, int32_t bottom,
                int32_t right, std::string_view box, uint8_t attribute);

// The value of a SAY: "C" a text, "D" a date (YYYYMMDD or blanks), "F" a field name of
// the current work area: std::string_view; "I" int32_t; "L" bool; "N" double.
using SayValue = std::variant<std::string_view, int32_t, bool, double>;

// The option texts of a SAY: pictures for the value formatter and a colour string
// whose standard slot colours this one output.
struct SayOptions {
  std::optional<std::string_view> picture = {};
  std::optional<std::string_view> second_picture = {};
  std::optional<std::string_view> color = {};
};

// A field of the current record, as SAY shows it: its type, its stored bytes (not
// trimmed) and its decimals.
struct ScrField {
  ValueType type = ValueType::kText;
  std::string raw;
  int decimals = 0;
};
// Reads the field of that name (as the table engine resolves field references) from
// the current work area; nullopt when it has no such field or no table is open. The
// table engine installs it; without one no field exists. nullptr removes it.
using ScrFieldReader = std::optional<ScrField> (*)(std::string_view name);
void ScrSetFieldReader(ScrFieldReader reader);

// SAY's printer branch: prints the formatted text at (row, column) of the printer and
// returns true while the output device is the printer; false leaves SAY to the screen.
// The output module installs it; nullptr removes it.
using ScrPrinterSay = bool (*)(int32_t row, int32_t column, std::string_view text);
void ScrSetPrinterSay(ScrPrinterSay hook);

// SAY: formats `value` by `type` and writes it with WinSayAttr at (row, column), so it
// wraps and scrolls, or hands it to the printer branch while the device is the
// printer. A type letter other than C D F I L N (or a value that does not match it)
// writes nothing. A field name the current work area lacks raises kNoField.
// Returns 0. Requires ScrInit.
int ScrSay(int32_t row, int32_t column, char type, const SayValue& value,
           const SayOptions& options = {});

}  // namespace zemlak
