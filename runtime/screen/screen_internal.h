#pragma once
// Inside the screen module only: the cursor placement of any window,
// and the test resets of each unit's state.
#include <cstdint>
#include <string_view>

#include "runtime/core/heap.h"
#include "runtime/screen/window.h"

namespace zemlak {

// Names of windows and saved screens match without regard to (ASCII) case.
inline bool SameNameNoCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Puts the hardware cursor on cell (row, column) of `window`'s interior; a row just
// past the visible rows goes to the last visible column of the row above.
void PlaceCursorIn(const Window& window, uint16_t row, uint16_t column);

// Fills the ScreenInfo from the open display; the start-up cursor comes from it too.
void ScrDetectScreen();

// Forget all state without freeing (the heap was reset under it).
void VideoForgetForTest();
void WindowsForgetForTest();
void SavedScreensForgetForTest();

}  // namespace zemlak
