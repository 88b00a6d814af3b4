#pragma once
// The display: the process-owned "video memory" (rows x columns cells), the hardware
// cursor, and the back end that presents them: the terminal (ncursesw) when standard
// input and output are terminals, else headless. Cells are only shown by
// DisplayPresent, never one by one; nothing here knows about windows or colour strings.
#include <cstdint>
#include <span>
#include <string>

namespace zemlak {

// One screen cell: a code page 437 character, then a PC text attribute (bits 0-2
// foreground, 3 bright, 4-6 background, 7 blink). Screens, window contents and saved
// images are row-major arrays of cells.
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2);

}  // namespace zemlak

namespace zemlak::platform {

// The geometry the display reports: colour text mode 3, 25 rows of 80 columns.
inline constexpr uint16_t kDisplayRows = 25;
inline constexpr uint16_t kDisplayColumns = 80;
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

// The video memory: kDisplayRows x kDisplayColumns cells, row-major. Writing here
// changes nothing visible until DisplayPresent. Valid for the whole process.
std::span<Cell> DisplayCells();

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
// the whole display headless and on a terminal as large as the display or larger.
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

// Closes any back end and clears the cells to blanks in attribute 7, cursor at 0,0
// with the start-up shape; the next DisplayOpen opens the headless back end, which
// prints nothing at close. Tests only.
void DisplayResetForTest();

}  // namespace zemlak::platform
