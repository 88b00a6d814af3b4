#pragma once
// The display: the process-owned "video memory" (rows x columns cells, as large as the
// terminal and never smaller than 24 x 80), the hardware cursor, and the back end that
// presents them: the terminal (ncursesw) when standard input and output are terminals,
// else headless (25 x 80 unless a test sets another size). Cells are only shown by
// DisplayPresent, never one by one; nothing here knows about windows or colour strings.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zemlak {

// One screen cell: a character (a Unicode code point), then a PC text attribute (bits
// 0-2 foreground, 3 bright, 4-6 background, 7 blink). Screens, window contents and
// saved images are row-major arrays of cells.
struct Cell {
  char32_t character = U' ';
  uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 8);

}  // namespace zemlak

namespace zemlak::platform {

// The geometry the screen was designed for (and the headless display's): colour text
// mode 3, 25 rows of 80 columns. A terminal is served at its own size, at least
// kDisplayMinRows x kDisplayColumns; a smaller one shows the part that fits and, on its
// last row, the notice of DisplaySetSmallNotice. Sizes beyond the largest are cut.
inline constexpr uint16_t kDisplayRows = 25;
inline constexpr uint16_t kDisplayColumns = 80;
inline constexpr uint16_t kDisplayMinRows = 24;
inline constexpr uint16_t kDisplayMaxRows = 500;
inline constexpr uint16_t kDisplayMaxColumns = 1000;
inline constexpr uint8_t kDisplayVideoMode = 3;
// Cursor scan lines at start (an underline cursor); a start line with bit 5 set hides it.
inline constexpr uint16_t kStartupCursorStart = 6;
inline constexpr uint16_t kStartupCursorEnd = 7;

// Opens the back end once; later calls do nothing. Terminal when stdin and stdout are
// terminals, headless was not forced and the terminal can be opened; else headless.
void DisplayOpen();
// True once DisplayOpen has run and until DisplayClose.
bool DisplayIsOpen();
// True when the open back end has colours (a headless display counts as colour).
bool DisplayHasColor();

// Restores the terminal (if one is in use) and then prints the text rows of the final
// screen, up to the last non-blank row, to standard output as UTF-8, so that what the
// program leaves on the screen stays visible after it exits. Idempotent.
void DisplayClose();

// Forces the headless back end for the next DisplayOpen (tests, ZEMLAK_HEADLESS=1).
// `echo_at_close`: whether DisplayClose prints the final screen.
void DisplayForceHeadless(bool echo_at_close);

// The size of the video memory.
struct DisplaySize {
  uint16_t rows = kDisplayRows;
  uint16_t columns = kDisplayColumns;
  friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};
DisplaySize DisplayGetSize();

// The video memory: DisplayGetSize() rows x columns cells, row-major. Writing here
// changes nothing visible until DisplayPresent. Valid until the size changes.
std::span<Cell> DisplayCells();

// Called after the video memory took a new size (the terminal was resized): the
// cells the old and the new size share kept their place, the others are blank in
// attribute 7. The screen layer's geometry follows it there. nullptr removes it.
using DisplayResizeHandler = void (*)(DisplaySize size);
void DisplaySetResizeHandler(DisplayResizeHandler handler);
// Takes the terminal's size as it is now (after the terminal reported a resize):
// resizes the video memory when the size it serves changed and runs the handler; the
// next present redraws the whole terminal. True when the size changed.
bool DisplayTerminalResized();
// The notice (UTF-8, one line) a terminal smaller than 80 x 24 shows on its last row.
void DisplaySetSmallNotice(std::string_view utf8);

// Hardware cursor, absolute cell coordinates (0-based). Kept as given; shown at the
// next present. Visible when bit 5 of the shape's start line is clear.
void DisplaySetCursor(uint16_t row, uint16_t column);
uint16_t DisplayCursorRow();
uint16_t DisplayCursorColumn();
void DisplaySetCursorShape(uint16_t start_line, uint16_t end_line);

// Shows the cells and the cursor. The terminal back end sends only the cells that
// changed since the last present (and nothing at all when none did). Call it before
// every wait for input and at the end. Headless: counts presents only.
void DisplayPresent();
// How much of the screen the user sees: rows and columns from the top-left corner,
// the whole display headless and on a terminal as large as the display; a terminal
// smaller than 80 x 24 loses its last row to the notice.
struct VisibleSize {
  uint16_t rows = kDisplayRows;
  uint16_t columns = kDisplayColumns;
};
VisibleSize DisplayVisibleSize();
// Number of presents since the display was opened (tests).
uint32_t DisplayPresentCount();

// The cells as UTF-8 text: one line per row ending in "\n", trailing blanks kept.
std::string DisplayDumpText();
// The attributes as two hex digits per cell, one line per row ending in "\n".
std::string DisplayDumpAttributes();

// Closes any back end and clears the cells to blanks in attribute 7 at 25 x 80, cursor
// at 0,0 with the start-up shape; the next DisplayOpen opens the headless back end,
// which prints nothing at close. Tests only.
void DisplayResetForTest();
// Resizes the headless display as a terminal of `rows` x `columns` would (served at
// least 24 x 80; the handler runs when the size changes). Tests only.
void DisplayResizeHeadlessForTest(uint16_t rows, uint16_t columns);

}  // namespace zemlak::platform
