#pragma once
// Windows: a stack of named screen rectangles, each with its own contents buffer,
// colours, cursor, frame, title and shadow. "_StdScr" (the whole screen) lies at the
// bottom; the current window, which all output goes to, is the top-most visible one.
// Output goes straight to the screen; a window's buffer is brought up to date by
// WinSaveArea before the stack changes, and WinRefresh recomposes the screen off-screen
// and replaces it in one step. Records, names, titles and buffers live on the runtime heap.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/heap.h"
#include "runtime/platform/display.h"
#include "runtime/screen/color.h"

namespace zemlak {

// Cells of a window or a saved image, on the runtime heap where they fit one chunk (an
// image of a large terminal's screen outgrows it and takes ordinary memory).
using CellBuffer = std::vector<Cell, RtLargeAllocator<Cell>>;

struct Window {
  RtString name;              // matched without regard to case
  bool cursor_on = true;      // hardware cursor shown with this window's shape
  bool visible = false;       // takes part in WinRefresh
  uint16_t top = 0;           // absolute screen row of the first interior row
  uint16_t left = 0;          // absolute screen column of the first interior column
  uint16_t width = 0;         // interior columns
  uint16_t visible_columns = 0;  // min(width, screen columns - left)
  uint16_t height = 0;           // interior rows
  uint16_t visible_rows = 0;     // min(height, screen rows - top)
  uint16_t cursor_column = 0;    // window-relative
  uint16_t cursor_row = 0;       // window-relative
  uint16_t cursor_start = 0;
  uint16_t cursor_end = 0;
  ColorSpec colors;
  RtString frame;             // at most 8 characters; empty: no frame
  CellBuffer contents;        // width x height cells of the interior, row by row
  bool shadow = false;
  std::optional<RtString> title;  // centred in the top frame line
};

// Window option bits of WinOpen.
inline constexpr uint32_t kWinOptShadow = 0x40;
inline constexpr uint32_t kWinOptColor = 0x80;
inline constexpr uint32_t kWinOptTitle = 0x200;
inline constexpr uint32_t kWinOptDouble = 0x400;
inline constexpr uint32_t kWinOptSolid = 0x800;
inline constexpr uint32_t kWinOptNoFrame = 0x1000;

// The texts WinOpen reads: the title with kWinOptTitle, the colours with kWinOptColor,
// the frame unless a frame option is set (nullopt: kFrameSingle).
struct WinOpenTexts {
  std::string_view title = {};
  std::string_view colors = {};
  std::optional<std::string_view> frame = {};
};

// Opens the display, detects the screen, creates "_StdScr" over the whole screen as the
// current, visible window, installs the runtime-error banner writer, the screen's end
// step and the display's resize handler: after a terminal resize ScreenInfo and
// "_StdScr" take the new size (its cells kept where they still fit) and every window
// is cut at the new edges. Call once at start, after KbdInit.
void ScrInit();

// The current window (nullptr before ScrInit).
Window* WinCurrent();

// Creates a window on the absolute rectangle (the interior lies inside a non-empty
// frame, of which at most 8 characters are kept) and pushes it on the stack, not
// visible. A window of the same name is destroyed first. Heap exhaustion raises kOutOfMemory.
Window* WinCreate(std::string_view name, uint16_t top, uint16_t left, uint16_t bottom,
                  uint16_t right, std::string_view frame, std::string_view colors);
// As WinCreate, with shadow, colours, title and frame taken from `options`. Returns 0.
int WinOpen(std::string_view name, int32_t top, int32_t left, int32_t bottom, int32_t right,
            uint32_t options, const WinOpenTexts& texts = {});

// Saves the current window's area, brings each named window to the top and makes it
// visible (an empty list shows every window above "_StdScr" in place), then WinRefresh.
// An unknown name signals kNoWindow and ends the list. Returns the number of windows.
int WinActivate(std::span<const std::string_view> names);
int WinActivate(std::initializer_list<std::string_view> names);
// Saves the current window's area, hides each named window (empty list: WinHideAll),
// then WinRefresh. An unknown name signals kNoWindow and ends the list. Returns 0.
int WinHide(std::span<const std::string_view> names);
int WinHide(std::initializer_list<std::string_view> names);

// Moves `window` to the top and makes it visible; WinRefresh when `refresh`; then its
// cursor shape and position.
void WinShow(Window* window, bool refresh);
// Makes `window` invisible; WinRefresh when `refresh`; then the current cursor shape.
void WinHideOne(Window* window, bool refresh);
// Saves the current window's area, hides every window above "_StdScr", then
// WinRefresh. Hidden windows keep the contents they had.
void WinHideAll();
// Hides `window` with a refresh, removes it from the stack and frees it. The pointer
// is invalid afterwards. "_StdScr" is never destroyed.
void WinDestroy(Window* window);
// The window of that name above "_StdScr" (case-insensitive), or nullptr.
Window* WinFind(std::string_view name);

// Copies the window's on-screen rectangle from video memory into its contents.
void WinSaveArea(Window* window);
// Recomposes the screen from every visible window, bottom to top, with frames, titles
// and shadows, and replaces the screen in one step; the top-most visible window becomes
// the current one and gets the hardware cursor.
void WinRefresh();
// Applies the window's cursor shape, or hides the cursor when its cursor is off.
void WinApplyCursor(Window* window);
// SET CURSOR: sets the current window's cursor flag and applies it. Returns the old flag.
bool WinSetFlag(bool on);
// CLEAR: blanks the contents in the standard colour, cursor to 0,0, then WinRefresh.
void WinClear(Window* window);

struct ScreenRect {
  uint16_t top = 0;
  uint16_t left = 0;
  uint16_t bottom = 0;
  uint16_t right = 0;
};
// Clips a rectangle (compared unsigned) into rows first_row .. first_row + row_count - 1
// and the like for columns; a bottom above the top (right left of left) stays the top.
ScreenRect ScrClipRect(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right,
                       uint16_t first_row, uint16_t first_column, uint16_t row_count,
                       uint16_t column_count);
// Shadows the cells right of and below the absolute rectangle in the screen-sized
// `buffer`: characters stay, attributes become 0x08. Cells off the screen are skipped.
void ScrDrawShadow(std::span<Cell> buffer, int32_t top, int32_t left, int32_t bottom,
                   int32_t right);

}  // namespace zemlak
