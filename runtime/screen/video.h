#pragma once
// The video layer: the screen geometry (ScreenInfo: found at start, and again after
// each terminal resize), BIOS-like calls over the display's cell array, and the write
// primitives of the current window. All positions of the Win* primitives are relative
// to the current window's interior; the primitives write to the screen only (a
// window's contents follow at WinSaveArea). Texts of the runtime are code page 437 and
// become characters on their way into the cells; a table's text comes as characters.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/platform/display.h"

namespace zemlak {

inline constexpr uint16_t kMonochromeSegment = 0xB000;
inline constexpr uint16_t kColorSegment = 0xB800;
// A cursor start line with this bit set hides the cursor.
inline constexpr uint16_t kCursorHiddenBit = 0x20;

struct ScreenInfo {
  uint8_t video_mode = 0;
  uint16_t rows = 0;
  uint16_t columns = 0;
  uint16_t video_segment = 0;  // kColorSegment, or kMonochromeSegment without colours
  uint16_t startup_cursor_start = 0;
  uint16_t startup_cursor_end = 0;
  uint16_t cursor_start = 0;  // the shape windows take; same as the start-up pair
  uint16_t cursor_end = 0;
};

// The screen found by ScrInit (rows and columns follow a terminal resize); all zero
// before it.
const ScreenInfo& ScrScreenInfo();

// Video memory: ScrScreenInfo().rows x columns cells, row-major.
std::span<Cell> ScrVideoMemory();

// Scrolls the absolute rectangle up by `lines` (down by -lines when negative); 0, or
// a count not less than its height, blanks it. New lines are blanks in `fill`.
// Coordinates outside the screen are clipped; an empty rectangle does nothing.
void ScrBiosScroll(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint8_t fill,
                   int16_t lines);
// Hardware cursor position (absolute) and shape; start line with bit 5 set hides it.
void ScrBiosSetCursor(uint16_t row, uint16_t column);
void ScrBiosCursorShape(uint16_t start_line, uint16_t end_line);
uint16_t ScrBiosCursorRow();
uint16_t ScrBiosCursorCol();

// The central writer: `count` cells from (row, column) in `attribute`, taking the
// characters of `text` (which ends at its end or at a NUL byte) and blanks after it.
// A column beyond the width carries into later rows, a row below the window scrolls it
// up (new lines blank in `attribute`), a text too long for the window loses its leading
// part a window row at a time. The cursor ends on the cell after the text (its row may
// equal the visible row count). A window with no visible cells gets nothing.
// Requires ScrInit.
void WinWrite(uint16_t row, uint16_t column, std::string_view text, uint32_t count,
              uint8_t attribute);
// WinWrite of characters (Unicode code points; a zero one ends the text).
void WinWriteChars(uint16_t row, uint16_t column, std::u32string_view text, uint32_t count,
                   uint8_t attribute);
// WinWrite of the whole text in the window's standard colour.
void WinSay(uint16_t row, uint16_t column, std::string_view text);
// WinWrite of `count` cells in the standard colour; a shorter text is padded with blanks.
void WinSayN(uint16_t row, uint16_t column, std::string_view text, uint32_t count);
// WinWrite of the whole text in `attribute`.
void WinSayAttr(uint16_t row, uint16_t column, std::string_view text, uint8_t attribute);
// One cell (a code page 437 character) in the standard colour / in `attribute`.
void WinPutChar(uint16_t row, uint16_t column, uint8_t character);
void WinPutCharAttr(uint16_t row, uint16_t column, uint8_t character, uint8_t attribute);

// Sets the stored cursor: the row wraps modulo the visible rows, a column beyond the
// width carries into the following rows; then places the hardware cursor there.
void WinSetPos(uint16_t row, uint32_t column);
// The current window's stored cursor row / column.
uint16_t WinRow();
uint16_t WinCol();
// Puts the hardware cursor on window cell (row, column) without changing the stored
// position; a row just past the window puts it on the last column of the row above.
void WinPlaceCursor(uint16_t row, uint16_t column);
// Scrolls the current window's visible rectangle up by `lines`, new lines in `fill`.
void WinScrollUp(uint8_t fill, int16_t lines);

}  // namespace zemlak
