#pragma once
// Saved screens: whole-screen images and screen rectangles kept under a name
// (compared without regard to case), in the order they were first saved. Each image
// carries its own size; no restore ever copies more cells than its image holds.
// Images live on the runtime heap until released.
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/core/error_codes.h"
#include "runtime/platform/display.h"
#include "runtime/screen/window.h"

namespace zemlak {

struct SavedScreen {
  RtString name;
  uint16_t rows = 0;     // size of the image: rows x columns cells, row by row
  uint16_t columns = 0;
  CellBuffer image;
};

// SAVE SCREEN: copies the whole screen under `name`, reusing an existing entry.
void ScrSaveScreen(std::string_view name);
// RESTORE SCREEN: copies the image back (an image of another screen size into the
// part both share), then WinSaveArea of the current window. An unknown name signals
// kNoSavedScreen and changes nothing.
void ScrRestoreScreen(std::string_view name);
// Frees the entry; an unknown name signals kNoSavedScreen. Returns the pending status code.
RuntimeError ScrReleaseScreen(std::string_view name);
// Stores the on-screen part of the absolute rectangle under `name` in a new image (an
// older entry of that name is freed first); an inverted rectangle stores nothing.
void ScrSaveRegion(int32_t top, int32_t left, int32_t bottom, int32_t right,
                   std::string_view name);
// Copies the image back into the rectangle (clipped to the screen as when saving), row
// by row with the rectangle's width, stopping when the image runs out; then WinSaveArea
// of the current window. An unknown name signals kNoSavedScreen and changes nothing.
void ScrRestoreRegion(int32_t top, int32_t left, int32_t bottom, int32_t right,
                      std::string_view name);
// The entry of that name, or nullptr.
const SavedScreen* ScrFindScreen(std::string_view name);
// The image of that name (empty when there is none).
std::span<const Cell> ScrScreenImage(std::string_view name);

}  // namespace zemlak
