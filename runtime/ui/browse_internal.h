#pragma once
// The browser's instance, columns and row buffers, shared by its key loop and its
// drawing. Not part of the public interface. Everything lives on the runtime heap (a
// row text too large for it in ordinary memory).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/heap.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"

namespace zemlak {

inline constexpr char kBrowseSeparator = '\xB3';  // │, also the frame's sides
inline constexpr char kBrowseDeletedMark = '*';

struct BrowseColumn {
  WorkArea* area = nullptr;
  const FieldDesc* field = nullptr;
  RtString name;     // the field reference as given ("NAME" or "ALIAS->NAME")
  RtString picture;  // empty: none
  RtString heading;
  char type = 'C';
  uint16_t length = 0;
  uint16_t width = 0;  // display width, the separator at its right end included
  uint16_t decimals = 0;
  uint16_t offset = 0;
  bool editable = true;
};

// One data row: its record number (-1 below the last record, then the text is empty),
// the characters of every column side by side, whether the record is marked deleted
// (shown by a mark in the frame beside the row), and the columns whose value is no
// number, date or logical of its field (shown as its bytes, marked). A wide table's row
// text, four bytes a character, may outgrow a heap chunk (RtLargeAllocator). On a shared
// table also the record's bytes as they were when the row was read, so that an edit can
// tell whether another station changed the record since.
struct BrowseRow {
  int32_t rec_no = -1;
  std::basic_string<char32_t, std::char_traits<char32_t>, RtLargeAllocator<char32_t>> text;
  bool deleted = false;
  RtVector<uint16_t> invalid;  // column indexes, ascending
  RtString record;
};

struct BrowseState {
  int16_t level = 1;
  BrowseHook hook = nullptr;
  BrowseState* next = nullptr;  // the browse nested inside this one
  RtVector<BrowseColumn> columns;
  RtVector<BrowseRow> rows;  // N data rows in screen order
  RtString heading;
  RtString separator;
  // The inner area, relative to the current window: heading on `top`, separator on
  // top + 1, data rows from top + 2.
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  int32_t grid_width = 0;        // W
  int32_t data_rows = 0;         // N
  int32_t total_width = 0;       // T, the sum of all column widths
  int32_t cur = 0;               // highlighted data row
  int32_t curx = 0;              // where the current column starts in the row text
  int32_t scroll = 0;            // first row-text position shown
  std::size_t current = 0;       // column index of the cursor
  std::size_t leftmost = 0;      // first (partly) visible column
  int32_t focus = -1;            // column the cursor goes to at the next refresh; -1: none
  int32_t vertical_thumb = 0;    // window row of the vertical thumb
  int32_t horizontal_thumb = 0;  // window column of the horizontal thumb
  // The frame's rectangle as given (top, left) and its distance from the window's
  // bottom and right edges, which a resized screen keeps; the screen it was laid out on.
  int32_t frame_top = 0;
  int32_t frame_left = 0;
  int32_t bottom_margin = 0;
  int32_t right_margin = 0;
  uint16_t screen_rows = 0;
  uint16_t screen_columns = 0;
  std::span<const std::string_view> specs;  // the column specifications, while it runs
  // A shared table's change counter when the rows were last read, and whether another
  // station's change is why they are read next.
  int32_t shown_count = 0;
  bool others_changed = false;

  int32_t FirstDataRow() const { return top + 2; }
};

// Whether column `c`'s value in the current record of its area is one the grid marks:
// no number, date or logical of its field (never at BOF or EOF).
bool BrowseCellInvalid(const BrowseColumn& c);
// Builds the columns from the specifications (up to the first empty one; none: every
// non-memo field of the current work area), their widths, and the heading and
// separator texts.
void BrowseBuildColumns(BrowseState& b, std::span<const std::string_view> specs);
// The row text of the current record of each column's work area, its deletion mark,
// and on a shared table the current record's bytes.
void BrowseFillRow(const BrowseState& b, BrowseRow& row);
// Re-reads the N rows around the current record, keeping the highlight on its row
// where enough records precede it. False when the table has no visible record.
bool BrowseReread(BrowseState& b);
// Draws rows, heading, separator and both scroll bars; places the cursor.
void BrowseDraw(BrowseState& b);
// One column left / right; false when impossible.
bool BrowseColumnLeft(BrowseState& b);
bool BrowseColumnRight(BrowseState& b);

}  // namespace zemlak
