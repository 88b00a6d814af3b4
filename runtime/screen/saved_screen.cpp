/*
 * Keeps copies of screen cells in one list, looked up by name with a linear search. Saving reads
 * video memory into an entry's image; restoring writes the image back to video memory and then has
 * the current window take over what is now on the screen. Whole screens and rectangles share the
 * list and its names, so either kind of save replaces an image the other made. The region
 * functions clip through ClipRegion both when saving and when restoring, so the two agree on which
 * cells a rectangle covers.
 */
#include "runtime/screen/saved_screen.h"

#include <algorithm>
#include <list>

#include "runtime/core/errors.h"
#include "runtime/screen/screen_internal.h"
#include "runtime/screen/video.h"

namespace zemlak {
namespace {

using SavedList = std::list<SavedScreen, RtAllocator<SavedScreen>>;

struct SavedState {
  SavedList* list = nullptr;  // in the order first saved; on the runtime heap
};
SavedState state;

// The list is created on first use, so no start-up call is needed. After SavedScreensForgetForTest
// the next call builds a new one.
SavedList& List() {
  if (state.list == nullptr) state.list = MemNew<SavedList>();
  return *state.list;
}

SavedList::iterator Find(std::string_view name) {
  SavedList& list = List();
  return std::find_if(list.begin(), list.end(),
                      [&](const SavedScreen& s) { return SameNameNoCase(s.name, name); });
}

// The on-screen part of an absolute rectangle; rows or columns 0 when it has none.
struct Region {
  uint16_t top = 0;
  uint16_t left = 0;
  uint16_t rows = 0;
  uint16_t columns = 0;
};

// Both corners are inclusive, hence the + 1 in the sizes. On a 25 x 80 screen 20,70 - 30,90
// becomes 5 rows of 10 columns.
Region ClipRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  const ScreenInfo& info = ScrScreenInfo();
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min<int32_t>(bottom, info.rows - 1);
  right = std::min<int32_t>(right, info.columns - 1);
  // Must come before the casts: a negative height or width would wrap to a large uint16_t.
  if (bottom < top || right < left) return {};
  return {static_cast<uint16_t>(top), static_cast<uint16_t>(left),
          static_cast<uint16_t>(bottom - top + 1), static_cast<uint16_t>(right - left + 1)};
}

}  // namespace

void ScrSaveScreen(std::string_view name) {
  const ScreenInfo& info = ScrScreenInfo();
  auto it = Find(name);
  if (it == List().end()) {
    List().emplace_back();
    it = std::prev(List().end());
    it->name.assign(name);
  }
  const std::span<Cell> video = ScrVideoMemory();
  it->rows = info.rows;
  it->columns = info.columns;
  it->image.assign(video.begin(), video.end());
}

void ScrRestoreScreen(std::string_view name) {
  const auto it = Find(name);
  if (it == List().end()) {
    RtSignal(RuntimeError::kNoSavedScreen);
    // RtSignal can come back here, and `it` is then the end iterator, which must not be
    // dereferenced.
    return;
  }
  // An image of a screen of another size (the terminal was resized since) goes back
  // row by row into the part both sizes share.
  const ScreenInfo& info = ScrScreenInfo();
  const std::span<Cell> video = ScrVideoMemory();
  const std::size_t rows = std::min(it->rows, info.rows);
  const std::size_t columns = std::min(it->columns, info.columns);
  // Source rows are it->columns apart and target rows info.columns apart. The size test lets only
  // complete image rows through.
  for (std::size_t r = 0; r < rows && (r + 1) * it->columns <= it->image.size(); ++r) {
    std::copy_n(it->image.begin() + static_cast<std::ptrdiff_t>(r * it->columns), columns,
                video.begin() + static_cast<std::ptrdiff_t>(r * info.columns));
  }
  // Without this the window's buffer would keep the old contents, and the next WinRefresh would
  // bring them back over the restored cells.
  WinSaveArea(WinCurrent());
}

RuntimeError ScrReleaseScreen(std::string_view name) {
  const auto it = Find(name);
  if (it == List().end()) {
    RtSignal(RuntimeError::kNoSavedScreen);
  } else {
    List().erase(it);
  }
  return RtStatus();
}

void ScrSaveRegion(int32_t top, int32_t left, int32_t bottom, int32_t right,
                   std::string_view name) {
  // The new entry goes to the end of the list, whereas ScrSaveScreen keeps an existing entry in
  // its place.
  if (auto old = Find(name); old != List().end()) List().erase(old);
  const Region region = ClipRegion(top, left, bottom, right);
  // The entry is made even for an empty region, so a later restore finds the name and copies
  // nothing instead of signalling.
  SavedScreen& entry = List().emplace_back();
  entry.name.assign(name);
  entry.rows = region.rows;
  entry.columns = region.columns;
  entry.image.reserve(std::size_t{region.rows} * region.columns);
  const std::span<Cell> video = ScrVideoMemory();
  const std::size_t screen_columns = ScrScreenInfo().columns;
  for (uint16_t r = 0; r < region.rows; ++r) {
    const auto from = video.begin() + (region.top + r) * screen_columns + region.left;
    entry.image.insert(entry.image.end(), from, from + region.columns);
  }
}

void ScrRestoreRegion(int32_t top, int32_t left, int32_t bottom, int32_t right,
                      std::string_view name) {
  const auto it = Find(name);
  if (it == List().end()) {
    RtSignal(RuntimeError::kNoSavedScreen);
    return;
  }
  const Region region = ClipRegion(top, left, bottom, right);
  const std::span<Cell> video = ScrVideoMemory();
  const std::size_t screen_columns = ScrScreenInfo().columns;
  // `next` runs on through the image regardless of its own row length: 33 cells restored into a
  // rectangle 5 wide fill six rows and put 3 cells in the seventh.
  std::size_t next = 0;
  for (uint16_t r = 0; r < region.rows && next < it->image.size(); ++r) {
    const std::size_t n = std::min<std::size_t>(region.columns, it->image.size() - next);
    std::copy_n(it->image.begin() + next, n,
                video.begin() + (region.top + r) * screen_columns + region.left);
    next += n;
  }
  WinSaveArea(WinCurrent());
}

// The pointer stays good while other entries come and go, but not after this one is released or
// its name is saved again as a region.
const SavedScreen* ScrFindScreen(std::string_view name) {
  const auto it = Find(name);
  return it == List().end() ? nullptr : &*it;
}

std::span<const Cell> ScrScreenImage(std::string_view name) {
  const SavedScreen* entry = ScrFindScreen(name);
  return entry == nullptr ? std::span<const Cell>{} : std::span<const Cell>(entry->image);
}

void SavedScreensForgetForTest() { state.list = nullptr; }

}  // namespace zemlak
