/*
 * Keeps overlapping named windows in a bottom-to-top stack and builds the screen from them. Output
 * goes straight into video memory, so showing or hiding a window first copies the current window's
 * screen area into its contents, then changes order or visibility. WinRefresh then redraws from
 * the contents alone and picks the current window. ScrInit must run first, because it creates the
 * stack and its bottom window and installs the callbacks for resize, banner, quit and clear. The
 * stack owns a Window from NewWindow until WinDestroy, after which pointers to it are invalid.
 */
#include "runtime/screen/window.h"

#include <algorithm>
#include <array>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/platform/cp437.h"
#include "runtime/screen/box.h"
#include "runtime/screen/screen_internal.h"
#include "runtime/screen/screen_testing.h"
#include "runtime/screen/video.h"

namespace zemlak {
namespace {

constexpr std::string_view kStdScrName = "_StdScr";
constexpr std::size_t kStackGrowth = 4;
constexpr uint8_t kBannerAttribute = 0x07;
// The notice on the last row of a terminal too small for the screen.
constexpr std::string_view kSmallNotice = "Fenster zu klein: mindestens 80\xC3\x97" "24 n\xC3\xB6tig";  // UTF-8

using WindowStack = std::vector<Window*, RtAllocator<Window*>>;

// `current` follows the stack only at WinRefresh; between a stack change and the refresh it may
// name a window that is no longer on top or visible.
struct WindowState {
  WindowStack* stack = nullptr;  // index 0 is "_StdScr"; on the runtime heap
  Window* current = nullptr;
  std::vector<Cell> composition;  // off-screen buffer of WinRefresh, one screen's size
};
WindowState state;

// Adds a new window or moves a known one to the top. The search skips index 0, so the bottom
// window is never moved; on an empty stack there is nothing to skip. A move reuses the slot just
// erased and needs no growth.
void StackPush(Window* window) {
  WindowStack& stack = *state.stack;
  const auto it = std::find(stack.begin() + (stack.empty() ? 0 : 1), stack.end(), window);
  if (it != stack.end()) stack.erase(it);
  if (stack.size() == stack.capacity()) stack.reserve(stack.capacity() + kStackGrowth);
  stack.push_back(window);
}

void SaveCurrentArea() {
  if (state.current != nullptr) WinSaveArea(state.current);
}

// Visible extent of a window on the screen: its size, cut at the screen's edges.
uint16_t VisibleExtent(uint16_t start, uint16_t size, uint16_t screen) {
  // Testing the start first keeps the subtraction from wrapping. On 80 columns, start 70 with size
  // 20 gives 10, and start 80 gives 0.
  return start >= screen ? 0 : std::min<uint16_t>(size, static_cast<uint16_t>(screen - start));
}

// Draws over what lower windows have left in the composition, so the order of calls decides which
// window covers which.
void ComposeWindow(Window& w) {
  const ScreenInfo& info = ScrScreenInfo();
  std::span<Cell> comp(state.composition.data(), std::size_t{info.rows} * info.columns);
  w.visible_columns = VisibleExtent(w.left, w.width, info.columns);
  w.visible_rows = VisibleExtent(w.top, w.height, info.rows);
  for (uint16_t r = 0; r < w.visible_rows; ++r) {
    // The two buffers have different strides: contents rows are w.width cells apart even when
    // fewer are visible, composition rows are a screen width apart.
    std::copy_n(w.contents.begin() + std::size_t{r} * w.width, w.visible_columns,
                comp.begin() + (std::size_t{w.top} + r) * info.columns + w.left);
  }
  // Signed, because the box lies one cell outside the interior and its far edges may lie beyond
  // the screen.
  const int32_t top = w.top, left = w.left, height = w.height, width = w.width;
  // A frame of blanks only still insets the interior in NewWindow, but it is not drawn, shows no
  // title, and the shadow then starts at the interior.
  const bool framed = w.frame.find_first_not_of(' ') != RtString::npos;
  if (framed) {
    ScrDrawBox(comp, top - 1, left - 1, top + height, left + width, w.frame, w.colors.standard);
    const uint16_t room = VisibleExtent(w.left, w.width, info.columns);
    if (w.title && !w.title->empty() && w.title->size() <= room) {
      // Left 10, room 20 and a title of 5 characters start at column 10 + 10 - 2 = 18. A title
      // longer than the room is left out, not cut.
      const std::size_t start = std::size_t{w.left} + room / 2 - w.title->size() / 2;
      for (std::size_t i = 0; i < w.title->size(); ++i) {
        comp[std::size_t{w.top - 1u} * info.columns + start + i] =
            Cell{platform::Cp437ToUnicode(static_cast<uint8_t>((*w.title)[i])),
                 w.colors.enhanced};
      }
    }
    if (w.shadow) ScrDrawShadow(comp, top - 1, left - 1, top + height, left + width);
  } else if (w.shadow) {
    ScrDrawShadow(comp, top, left, top + height - 1, left + width - 1);
  }
}

Window* NewWindow(std::string_view name, uint16_t top, uint16_t left, uint16_t bottom,
                  uint16_t right, std::string_view frame, std::string_view colors, bool shadow,
                  std::optional<std::string_view> title) {
  // Comes before cursor_on is inherited, since destroying the old window refreshes the screen and
  // may change the current window.
  if (Window* old = WinFind(name)) WinDestroy(old);
  const ScreenInfo& info = ScrScreenInfo();
  Window* w = MemNew<Window>();
  w->name.assign(name);
  w->cursor_on = state.current == nullptr || state.current->cursor_on;
  w->cursor_start = info.cursor_start;
  w->cursor_end = info.cursor_end;
  w->shadow = shadow;
  if (title) w->title.emplace(title->begin(), title->end());
  // The colours must be parsed before the contents are filled, which uses colors.standard.
  ScrParseColor(w, colors);
  w->frame.assign(frame.substr(0, 8));
  // With a frame, corners 5,10 and 15,40 give the interior 6,11 to 14,39, so 9 rows of 29 columns;
  // without one they give 11 rows of 31. A framed interior also stays one cell away from the
  // screen's edges to leave room for the box.
  const ScreenRect rect =
      w->frame.empty()
          ? ScrClipRect(top, left, bottom, right, 0, 0, info.rows, info.columns)
          : ScrClipRect(top + 1, left + 1, bottom - 1, right - 1, 1, 1, info.rows - 2,
                        info.columns - 2);
  w->top = rect.top;
  w->left = rect.left;
  // The difference is an int, so an inverted rectangle becomes size 0 instead of wrapping to a
  // huge unsigned width.
  w->width = static_cast<uint16_t>(std::max(0, rect.right - rect.left + 1));
  w->height = static_cast<uint16_t>(std::max(0, rect.bottom - rect.top + 1));
  w->visible_columns = VisibleExtent(w->left, w->width, info.columns);
  w->visible_rows = VisibleExtent(w->top, w->height, info.rows);
  w->contents.assign(std::size_t{w->width} * w->height, Cell{' ', w->colors.standard});
  StackPush(w);
  return w;
}

// The runtime-error banner: attribute 7 through the window writer.
void WriteBanner(std::string_view text, bool new_row) {
  // A new row starts at column 0 below the stored cursor, and WinWrite scrolls when that row lies
  // past the window. Otherwise the text continues at the cursor.
  const auto count = static_cast<uint32_t>(text.size());
  if (new_row) {
    WinWrite(static_cast<uint16_t>(WinRow() + 1), 0, text, count, kBannerAttribute);
  } else {
    WinWrite(WinRow(), WinCol(), text, count, kBannerAttribute);
  }
}

// The screen's part of the orderly end: show the final screen, restore the terminal.
void CloseScreen() {
  platform::DisplayPresent();
  platform::DisplayClose();
}

// Reads the current window at call time, so the registered callback follows later changes.
void ClearCurrentWindow() { WinClear(state.current); }

// The display took a new size: the screen's geometry follows, "_StdScr" keeps its
// cells where they still fit, every window's visible part is cut anew.
void ScreenResized(platform::DisplaySize) {
  // Must come first: `info` and the sizes below depend on the new geometry.
  ScrDetectScreen();
  const ScreenInfo& info = ScrScreenInfo();
  state.composition.assign(std::size_t{info.rows} * info.columns, Cell{});
  // The handler is installed before ScrInit creates the stack, so it can find none.
  if (state.stack == nullptr || state.stack->empty()) return;
  Window& std_scr = *state.stack->front();
  CellBuffer contents(std::size_t{info.rows} * info.columns, Cell{U' ', std_scr.colors.standard});
  const std::size_t rows = std::min<std::size_t>(std_scr.height, info.rows);
  const std::size_t columns = std::min<std::size_t>(std_scr.width, info.columns);
  for (std::size_t r = 0; r < rows; ++r) {
    // Cells move to a new stride: from 80 to 100 columns, row 2 moves from element 160 to 200. The
    // source is the saved contents, not video memory.
    std::copy_n(std_scr.contents.begin() + static_cast<std::ptrdiff_t>(r * std_scr.width),
                columns, contents.begin() + static_cast<std::ptrdiff_t>(r * info.columns));
  }
  std_scr.contents = std::move(contents);
  std_scr.height = info.rows;
  std_scr.width = info.columns;
  // Hidden windows are included, because the write primitives rely on these extents for whichever
  // window is current.
  for (Window* w : *state.stack) {
    w->visible_columns = VisibleExtent(w->left, w->width, info.columns);
    w->visible_rows = VisibleExtent(w->top, w->height, info.rows);
  }
}

}  // namespace

void ScrInit() {
  ScrDetectScreen();
  const ScreenInfo& info = ScrScreenInfo();
  state.composition.assign(std::size_t{info.rows} * info.columns, Cell{});
  platform::DisplaySetResizeHandler(ScreenResized);
  platform::DisplaySetSmallNotice(kSmallNotice);
  state.stack = MemNew<WindowStack>();
  state.stack->reserve(kStackGrowth);
  state.current = nullptr;
  // Read before WinSetPos and WinRefresh move the cursor, so output goes on where the display's
  // cursor stood.
  const uint16_t start_row = platform::DisplayCursorRow();
  const uint16_t start_column = platform::DisplayCursorColumn();
  Window* std_scr = NewWindow(kStdScrName, 0, 0, info.rows - 1, info.columns - 1, kFrameNone, "",
                              false, std::nullopt);
  std_scr->visible = true;
  state.current = std_scr;
  // Takes over the cells already on the display; without it WinRefresh would replace them with the
  // blank contents of the new window.
  WinSaveArea(std_scr);
  WinSetPos(start_row, start_column);
  WinRefresh();
  RtSetBannerWriter(WriteBanner);
  RtSetQuitStep(QuitStep::kRestoreScreen, CloseScreen);
  SetRegisterClear(ClearTarget::kWindow, ClearCurrentWindow);
}

Window* WinCurrent() { return state.current; }

Window* WinCreate(std::string_view name, uint16_t top, uint16_t left, uint16_t bottom,
                  uint16_t right, std::string_view frame, std::string_view colors) {
  return NewWindow(name, top, left, bottom, right, frame, colors, false, std::nullopt);
}

int WinOpen(std::string_view name, int32_t top, int32_t left, int32_t bottom, int32_t right,
            uint32_t options, const WinOpenTexts& texts) {
  std::string_view frame;
  // The first matching option wins: double, solid, no frame, then the caller's frame text.
  if (options & kWinOptDouble) {
    frame = kFrameDouble;
  } else if (options & kWinOptSolid) {
    frame = kFrameSolid;
  } else if (options & kWinOptNoFrame) {
    frame = kFrameNone;
  } else {
    frame = texts.frame.value_or(kFrameSingle);
  }
  std::optional<std::string_view> title;
  if (options & kWinOptTitle) title = texts.title;
  // Negative coordinates wrap to large unsigned values before clipping, so a bottom of -1 ends at
  // the last row the window may use.
  NewWindow(name, static_cast<uint16_t>(top), static_cast<uint16_t>(left),
            static_cast<uint16_t>(bottom), static_cast<uint16_t>(right), frame,
            (options & kWinOptColor) ? texts.colors : std::string_view{},
            (options & kWinOptShadow) != 0, title);
  return 0;
}

int WinActivate(std::span<const std::string_view> names) {
  // WinRefresh redraws from the contents, so output not saved here would vanish from the screen.
  SaveCurrentArea();
  WindowStack& stack = *state.stack;
  if (names.empty()) {
    for (std::size_t i = 1; i < stack.size(); ++i) stack[i]->visible = true;
  }
  for (std::string_view name : names) {
    Window* w = WinFind(name);
    if (w == nullptr) {
      RtSignal(RuntimeError::kNoWindow);
      // Names before the unknown one keep their effect, because the refresh below still runs.
      break;
    }
    StackPush(w);
    w->visible = true;
  }
  WinRefresh();
  // The count includes "_StdScr" and hidden windows.
  return static_cast<int>(stack.size());
}

int WinActivate(std::initializer_list<std::string_view> names) {
  return WinActivate(std::span<const std::string_view>(names.begin(), names.size()));
}

int WinHide(std::span<const std::string_view> names) {
  SaveCurrentArea();
  if (names.empty()) {
    WinHideAll();
    return 0;
  }
  for (std::string_view name : names) {
    Window* w = WinFind(name);
    if (w == nullptr) {
      RtSignal(RuntimeError::kNoWindow);
      break;
    }
    // The window keeps its place in the stack, so showing every window later restores the old
    // order.
    w->visible = false;
  }
  WinRefresh();
  return 0;
}

int WinHide(std::initializer_list<std::string_view> names) {
  return WinHide(std::span<const std::string_view>(names.begin(), names.size()));
}

// Without `refresh` the current window stays the old one until the next WinRefresh. The cursor is
// therefore placed through `window` itself and not through WinPlaceCursor.
void WinShow(Window* window, bool refresh) {
  SaveCurrentArea();
  StackPush(window);
  window->visible = true;
  if (refresh) WinRefresh();
  WinApplyCursor(window);
  PlaceCursorIn(*window, window->cursor_row, window->cursor_column);
}

void WinHideOne(Window* window, bool refresh) {
  SaveCurrentArea();
  window->visible = false;
  if (refresh) WinRefresh();
  WinApplyCursor(state.current);
}

void WinHideAll() {
  // Only the current window can hold output that its buffer lacks; saving a covered or
  // hidden window from the screen would copy another window's cells into it.
  SaveCurrentArea();
  WindowStack& stack = *state.stack;
  // The test sees i before the decrement, so a stack of 3 hides indexes 2 and 1 and stops above
  // index 0.
  for (std::size_t i = stack.size(); i-- > 1;) stack[i]->visible = false;
  WinRefresh();
}

// A null pointer and the bottom window are ignored; any other window must be on the stack, since
// erasing at end() is undefined.
void WinDestroy(Window* window) {
  WindowStack& stack = *state.stack;
  if (window == nullptr || window == stack.front()) return;
  // The refresh moves `current` to another visible window before the memory is freed.
  WinHideOne(window, true);
  stack.erase(std::find(stack.begin(), stack.end(), window));
  MemDelete(window);
}

Window* WinFind(std::string_view name) {
  if (state.stack == nullptr) return nullptr;
  WindowStack& stack = *state.stack;
  for (std::size_t i = 1; i < stack.size(); ++i) {
    if (SameNameNoCase(stack[i]->name, name)) return stack[i];
  }
  return nullptr;
}

// Copies whatever the screen shows there, so it suits only a window that nothing covers. Cells cut
// off by the screen's edge keep their old contents.
void WinSaveArea(Window* window) {
  const ScreenInfo& info = ScrScreenInfo();
  const uint16_t rows = VisibleExtent(window->top, window->height, info.rows);
  const uint16_t columns = VisibleExtent(window->left, window->width, info.columns);
  const std::span<Cell> video = ScrVideoMemory();
  for (uint16_t r = 0; r < rows; ++r) {
    std::copy_n(video.begin() + (std::size_t{window->top} + r) * info.columns + window->left,
                columns, window->contents.begin() + std::size_t{r} * window->width);
  }
}

// Saves nothing first: callers that want to keep direct output call WinSaveArea before. The last
// visible window composed becomes current; if none is visible, `current` stays as it was.
void WinRefresh() {
  const ScreenInfo& info = ScrScreenInfo();
  state.composition.assign(std::size_t{info.rows} * info.columns, Cell{});
  for (Window* w : *state.stack) {
    if (!w->visible) continue;
    state.current = w;
    ComposeWindow(*w);
  }
  const std::span<Cell> video = ScrVideoMemory();
  std::copy_n(state.composition.begin(), std::size_t{info.rows} * info.columns, video.begin());
  WinPlaceCursor(state.current->cursor_row, state.current->cursor_column);
}

void WinApplyCursor(Window* window) {
  if (window->cursor_on) {
    ScrBiosCursorShape(window->cursor_start, window->cursor_end);
  } else {
    ScrBiosCursorShape(kCursorHiddenBit, 0);
  }
}

// Returning the old flag lets a caller restore it afterwards.
bool WinSetFlag(bool on) {
  const bool before = state.current->cursor_on;
  state.current->cursor_on = on;
  WinApplyCursor(state.current);
  return before;
}

// The stored cursor is reset before the refresh, which places the hardware cursor from it when
// this window is current.
void WinClear(Window* window) {
  std::fill(window->contents.begin(), window->contents.end(),
            Cell{U' ', window->colors.standard});
  window->cursor_row = 0;
  window->cursor_column = 0;
  WinRefresh();
}

ScreenRect ScrClipRect(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right,
                       uint16_t first_row, uint16_t first_column, uint16_t row_count,
                       uint16_t column_count) {
  const auto last_row = static_cast<uint16_t>(first_row + row_count - 1);
  const auto last_column = static_cast<uint16_t>(first_column + column_count - 1);
  ScreenRect rect;
  rect.top = top < first_row ? first_row : std::min(top, last_row);
  rect.left = left < first_column ? first_column : std::min(left, last_column);
  // Compared with the top as passed in, not the clipped one. For rows 1 to 23, top 3 and bottom 40
  // give 3 to 23, while top 6 and bottom 4 give the single row 6.
  rect.bottom = bottom < top ? top : std::min(bottom, last_row);
  rect.right = right < left ? left : std::min(right, last_column);
  return rect;
}

void ScrDrawShadow(std::span<Cell> buffer, int32_t top, int32_t left, int32_t bottom,
                   int32_t right) {
  const int32_t rows = ScrScreenInfo().rows;
  const int32_t columns = ScrScreenInfo().columns;
  if (buffer.size() < static_cast<std::size_t>(rows) * columns) return;
  // An edge beyond the screen is pulled to the last column or row, so the strip past it falls
  // outside and `shade` skips it.
  right = std::clamp(right, 0, columns - 1);
  bottom = std::clamp(bottom, 0, rows - 1);
  const auto shade = [&](int32_t row, int32_t column) {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return;
    buffer[static_cast<std::size_t>(row) * columns + column].attribute = 0x08;
  };
  // The shadow is shifted one row down and two columns right: a box from 5,10 to 10,30 shades
  // columns 31 and 32 on rows 6 to 11, and columns 12 to 30 on row 11.
  for (int32_t r = top + 1; r <= bottom + 1; ++r) {
    shade(r, right + 1);
    shade(r, right + 2);
  }
  if (bottom < rows - 1) {
    for (int32_t c = left + 2; c <= right; ++c) shade(bottom + 1, c);
  }
}

void WindowsForgetForTest() {
  // The composition buffer uses ordinary memory, so it may stay; ScrInit assigns it anew.
  state.stack = nullptr;
  state.current = nullptr;
}

void ScrForgetForTest() {
  VideoForgetForTest();
  WindowsForgetForTest();
  SavedScreensForgetForTest();
  platform::DisplayResetForTest();
}

void ScrResetForTest() {
  ScrForgetForTest();
  ScrInit();
}

}  // namespace zemlak
