/*
 * Turns window-relative text and cursor requests into changes of the display's cell array.
 * ScrDetectScreen records the geometry in a shared state that also fixes the row stride used for
 * addressing, so it must run before anything draws. The text primitives funnel into one template,
 * Write, which scrolls through WinScrollUp and ScrBiosScroll, moves the window's stored cursor and
 * then fills the cells. The Win* calls work on the window that WinCurrent returns and need it to
 * be non-null.
 */
#include "runtime/screen/video.h"

#include <algorithm>

#include "runtime/platform/cp437.h"
#include "runtime/screen/screen_internal.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

struct VideoState {
  ScreenInfo info;
};
VideoState state;

// Takes absolute coordinates and checks no bounds, so callers clip first. On 80 columns, row 2,
// column 5 is element 165.
Cell& VideoCell(uint32_t row, uint32_t column) {
  return platform::DisplayCells()[row * state.info.columns + column];
}

}  // namespace

// The resize handler calls this again, DisplayOpen included. ScrScreenInfo hands out a reference
// to the same record, so code that holds it sees the new size at once.
void ScrDetectScreen() {
  platform::DisplayOpen();
  ScreenInfo& info = state.info;
  info.video_mode = platform::kDisplayVideoMode;
  // Mode 3: as many rows and columns as the display serves; other modes have 25 rows.
  const platform::DisplaySize size = platform::DisplayGetSize();
  info.rows = info.video_mode == 3 ? size.rows : 25;
  info.columns = info.video_mode == 1 ? 40 : size.columns;
  info.video_segment = platform::DisplayHasColor() ? kColorSegment : kMonochromeSegment;
  info.startup_cursor_start = info.cursor_start = platform::kStartupCursorStart;
  info.startup_cursor_end = info.cursor_end = platform::kStartupCursorEnd;
}

const ScreenInfo& ScrScreenInfo() { return state.info; }

// The display must hold at least rows x columns cells, as span::first requires.
std::span<Cell> ScrVideoMemory() {
  return platform::DisplayCells().first(std::size_t{state.info.rows} * state.info.columns);
}

void ScrBiosScroll(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint8_t fill,
                   int16_t lines) {
  const uint32_t last_row = std::min<uint32_t>(bottom, state.info.rows - 1u);
  const uint32_t last_column = std::min<uint32_t>(right, state.info.columns - 1u);
  if (top > last_row || left > last_column) return;
  const uint32_t height = last_row - top + 1;
  const uint32_t width = last_column - left + 1;
  const uint32_t shift = lines < 0 ? static_cast<uint32_t>(-lines) : static_cast<uint32_t>(lines);
  const uint32_t moved = (lines == 0 || shift >= height) ? 0 : height - shift;
  const Cell blank{' ', fill};
  // Walking towards the source rows means that each is copied before it is overwritten itself.
  for (uint32_t i = 0; i < height; ++i) {
    // Scrolling up fills rows top-down from below; scrolling down fills bottom-up.
    const uint32_t row = lines >= 0 ? top + i : last_row - i;
    Cell* target = &VideoCell(row, left);
    if (i < moved) {
      const uint32_t source = lines >= 0 ? row + shift : row - shift;
      std::copy_n(&VideoCell(source, left), width, target);
    } else {
      std::fill_n(target, width, blank);
    }
  }
}

void ScrBiosSetCursor(uint16_t row, uint16_t column) { platform::DisplaySetCursor(row, column); }
void ScrBiosCursorShape(uint16_t start_line, uint16_t end_line) {
  platform::DisplaySetCursorShape(start_line, end_line);
}
uint16_t ScrBiosCursorRow() { return platform::DisplayCursorRow(); }
uint16_t ScrBiosCursorCol() { return platform::DisplayCursorColumn(); }

void PlaceCursorIn(const Window& window, uint16_t row, uint16_t column) {
  if (row < window.visible_rows || window.visible_rows == 0) {
    ScrBiosSetCursor(static_cast<uint16_t>(window.top + row),
                     static_cast<uint16_t>(window.left + column));
  } else {
    // A write that fills the last cell leaves the stored row equal to visible_rows. With top 5 and
    // 10 rows, row 10 gives screen row 14, and `column` is ignored.
    ScrBiosSetCursor(static_cast<uint16_t>(window.top + row - 1),
                     static_cast<uint16_t>(window.left + window.visible_columns - 1));
  }
}

void WinPlaceCursor(uint16_t row, uint16_t column) { PlaceCursorIn(*WinCurrent(), row, column); }

void WinScrollUp(uint8_t fill, int16_t lines) {
  const Window& w = *WinCurrent();
  // With a zero extent the last row or column would lie before the first, or wrap to 65535 at
  // origin 0.
  if (w.visible_rows == 0 || w.visible_columns == 0) return;
  ScrBiosScroll(w.top, w.left, static_cast<uint16_t>(w.top + w.visible_rows - 1),
                static_cast<uint16_t>(w.left + w.visible_columns - 1), fill, lines);
}

namespace {

// The character of cell text element `c`: code page 437 bytes become characters,
// characters stay.
char32_t CharOf(char c) { return platform::Cp437ToUnicode(static_cast<uint8_t>(c)); }
char32_t CharOf(char32_t c) { return c; }

// WinWrite over a text of either kind (it ends at its end or at a zero element).
template <typename Char>
void Write(uint16_t row, uint16_t column, std::basic_string_view<Char> text, uint32_t count,
           uint8_t attribute) {
  Window& w = *WinCurrent();
  // 64-bit values keep the cell sums below from overflowing for any 32-bit count.
  const uint64_t rows = w.visible_rows;
  const uint64_t columns = w.visible_columns;
  if (rows == 0 || columns == 0) return;
  // Without a zero element find returns npos and the text stays whole. `count` is not shortened,
  // so the cells after a zero become blanks.
  text = text.substr(0, text.find(Char{0}));
  uint64_t r = row + column / columns;
  uint64_t c = column % columns;
  uint64_t cells = count;
  std::size_t skip = 0;  // leading characters of the text that are dropped
  if (r >= rows) {
    // With 25 rows, r = 26 scrolls by 2 and the write moves to row 24. The limit is the full
    // height, which already blanks the window.
    WinScrollUp(attribute, static_cast<int16_t>(std::min(r - (rows - 1), rows)));
    r = rows - 1;
  }
  const uint64_t area = rows * columns;
  if (r * columns + c + cells > area) {
    // Scroll up as far as the text needs, at most until the write starts on row 0.
    const uint64_t excess = r * columns + c + cells - area;
    // Rounds the excess up to whole rows. In 25 x 80, 100 cells from row 24, column 70 exceed the
    // area by 90, so up is 2 and the write starts on row 22. Zero must not reach WinScrollUp,
    // which would blank the window.
    const uint64_t up = std::min(r, (excess + columns - 1) / columns);
    if (up > 0) WinScrollUp(attribute, static_cast<int16_t>(up));
    r -= up;
  }
  if (r == 0 && c + cells > area) {
    // Still too long: drop the rest of the first row, then whole rows, as if they had
    // scrolled off the top.
    const uint64_t first = columns - c;
    // In 3 x 10, 50 cells from column 4 drop 6 for the first row; 44 remain, 14 too many, so 20
    // more go. The last 24 cells start at column 0.
    uint64_t dropped = first + ((cells - first > area)
                                    ? (cells - first - area + columns - 1) / columns * columns
                                    : 0);
    cells -= dropped;
    skip = static_cast<std::size_t>(std::min<uint64_t>(dropped, text.size()));
    c = 0;
  }
  // A write that ends exactly at the window's end does not scroll; the next write at the stored
  // position does.
  w.cursor_column = static_cast<uint16_t>((c + cells) % columns);
  w.cursor_row = static_cast<uint16_t>(r + (c + cells) / columns);
  WinPlaceCursor(w.cursor_row, w.cursor_column);
  const std::basic_string_view<Char> rest = text.substr(skip);
  // Row by row: the cells of one window row lie side by side in video memory.
  for (uint64_t i = 0; i < cells;) {
    const uint64_t at = c + i;
    // Only the first piece can start inside a row: 9 cells from column 4 of 10 are written as 6
    // and 3.
    const uint64_t n = std::min(columns - at % columns, cells - i);
    Cell* row = &VideoCell(static_cast<uint32_t>(w.top + r + at / columns),
                           static_cast<uint32_t>(w.left + at % columns));
    for (uint64_t k = 0; k < n; ++k, ++i) {
      row[k] = Cell{i < rest.size() ? CharOf(rest[i]) : U' ', attribute};
    }
  }
}

}  // namespace

void WinWrite(uint16_t row, uint16_t column, std::string_view text, uint32_t count,
              uint8_t attribute) {
  Write(row, column, text, count, attribute);
}

void WinWriteChars(uint16_t row, uint16_t column, std::u32string_view text, uint32_t count,
                   uint8_t attribute) {
  Write(row, column, text, count, attribute);
}

void WinSay(uint16_t row, uint16_t column, std::string_view text) {
  WinWrite(row, column, text, static_cast<uint32_t>(text.size()), WinCurrent()->colors.standard);
}

void WinSayN(uint16_t row, uint16_t column, std::string_view text, uint32_t count) {
  WinWrite(row, column, text, count, WinCurrent()->colors.standard);
}

void WinSayAttr(uint16_t row, uint16_t column, std::string_view text, uint8_t attribute) {
  WinWrite(row, column, text, static_cast<uint32_t>(text.size()), attribute);
}

void WinPutChar(uint16_t row, uint16_t column, uint8_t character) {
  WinPutCharAttr(row, column, character, WinCurrent()->colors.standard);
}

// Character 0 ends the text at once, so it writes a blank cell.
void WinPutCharAttr(uint16_t row, uint16_t column, uint8_t character, uint8_t attribute) {
  const char text[1] = {static_cast<char>(character)};
  WinWrite(row, column, std::string_view(text, 1), 1, attribute);
}

void WinSetPos(uint16_t row, uint32_t column) {
  Window& w = *WinCurrent();
  // The row wraps before the column carries, and the sum is not wrapped again: in 25 x 80, row 24,
  // column 85 becomes row 25, column 5, just past the window.
  uint32_t r = w.visible_rows > 0 ? row % w.visible_rows : 0;
  uint32_t c = column;
  if (w.visible_columns > 0) {
    r += c / w.visible_columns;
    c %= w.visible_columns;
  }
  w.cursor_row = static_cast<uint16_t>(r);
  w.cursor_column = static_cast<uint16_t>(c);
  WinPlaceCursor(w.cursor_row, w.cursor_column);
}

uint16_t WinRow() { return WinCurrent()->cursor_row; }
uint16_t WinCol() { return WinCurrent()->cursor_column; }

// Leaves rows and columns at zero until ScrDetectScreen runs again.
void VideoForgetForTest() { state = VideoState{}; }

}  // namespace zemlak
