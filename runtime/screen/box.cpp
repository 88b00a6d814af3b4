/*
 * Paints boxes straight into a screen-sized array of cells. ScrClear hands nine blanks to ScrBox,
 * which clamps the rectangle to the current window's interior, shifts it to screen coordinates and
 * passes it to ScrDrawBox with the window's standard colour. ScrDrawBox clips once more, against
 * the screen, because it also accepts absolute rectangles that reach past it. A window must be
 * current before ScrBox or ScrClear runs, since ScrBox dereferences WinCurrent().
 */
#include "runtime/screen/box.h"

#include <algorithm>
#include <string>

#include "runtime/platform/cp437.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

constexpr std::size_t kFrameLength = 8;
constexpr std::size_t kWithFill = 9;
enum BoxChar { kTopLeft, kTop, kTopRight, kRight, kBottomRight, kBottom, kBottomLeft, kLeft, kFill };
constexpr std::string_view kClearBox = "         ";

// The working box string: eight frame characters (a shorter string repeats its last
// one), then the fill character when the string has a ninth.
std::string CompleteBox(std::string_view box) {
  std::string chars(box.substr(0, kWithFill));
  if (chars.empty()) return chars;
  // back() needs at least one character, hence the empty test first. "ab" becomes "abbbbbbb";
  // padding stops at eight, so a short string never gains a fill.
  if (chars.size() < kFrameLength) chars.resize(kFrameLength, chars.back());
  return chars;
}

}  // namespace

void ScrDrawBox(std::span<Cell> buffer, int32_t top, int32_t left, int32_t bottom,
                int32_t right, std::string_view box, uint8_t attribute) {
  const int32_t rows = ScrScreenInfo().rows;
  const int32_t columns = ScrScreenInfo().columns;
  std::string chars = CompleteBox(box);
  if (chars.empty() || rows == 0 || columns == 0 ||
      buffer.size() < static_cast<std::size_t>(rows) * columns) {
    return;
  }
  top = std::clamp(top, 0, rows - 1);
  left = std::clamp(left, 0, columns - 1);
  // The upper limit is one past the last row, so an edge beyond the screen stays recognisable
  // below. The lower limit turns an inverted rectangle into a single row.
  bottom = std::clamp(bottom, top, rows);
  right = std::clamp(right, left, columns);
  if (top == bottom) {
    std::fill(chars.begin(), chars.end(), chars[kBottom]);
  } else if (left == right) {
    std::fill(chars.begin(), chars.end(), chars[kLeft]);
  }
  const bool right_edge = right < columns;
  const bool bottom_edge = bottom < rows;
  // With 80 columns and left 70, right 79 leaves 8 inner columns (71 to 78), while right 80 has no
  // visible edge and leaves 9 (71 to 79).
  const int32_t inner_width = right_edge ? right - left - 1 : columns - left - 1;
  const int32_t inner_height = bottom_edge ? bottom - top - 1 : rows - top - 1;
  const auto put = [&](int32_t row, int32_t column, char ch) {
    buffer[static_cast<std::size_t>(row) * columns + column] =
        Cell{platform::Cp437ToUnicode(static_cast<uint8_t>(ch)), attribute};
  };
  const auto line = [&](int32_t row, char first, char middle, char last) {
    put(row, left, first);
    for (int32_t c = 1; c <= inner_width; ++c) put(row, left + c, middle);
    if (right_edge) put(row, right, last);
  };
  line(top, chars[kTopLeft], chars[kTop], chars[kTopRight]);
  if (bottom_edge) line(bottom, chars[kBottomLeft], chars[kBottom], chars[kBottomRight]);
  for (int32_t r = 1; r <= inner_height; ++r) {
    put(top + r, left, chars[kLeft]);
    if (right_edge) put(top + r, right, chars[kRight]);
  }
  if (chars.size() == kWithFill && inner_width > 0 && inner_height > 0) {
    for (int32_t r = 1; r <= inner_height; ++r) {
      for (int32_t c = 1; c <= inner_width; ++c) put(top + r, left + c, chars[kFill]);
    }
  }
}

int ScrBox(int32_t top, int32_t left, int32_t bottom, int32_t right, std::string_view box) {
  const Window& w = *WinCurrent();
  // An empty interior would make last_row or last_column -1, and std::clamp is undefined when its
  // upper limit is below the lower.
  if (w.height == 0 || w.width == 0) return 0;
  const int32_t last_row = w.height - 1;
  const int32_t last_column = w.width - 1;
  top = std::clamp(top, 0, last_row);
  left = std::clamp(left, 0, last_column);
  bottom = std::clamp(bottom, top, last_row);
  right = std::clamp(right, left, last_column);
  ScrDrawBox(ScrVideoMemory(), w.top + top, w.left + left, w.top + bottom, w.left + right,
             box.empty() ? kFrameSingle : box, w.colors.standard);
  return 0;
}

int ScrClear(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return ScrBox(top, left, bottom, right, kClearBox);
}

}  // namespace zemlak
