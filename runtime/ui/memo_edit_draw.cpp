// The memo editor's view: scrolling the window onto the cursor and drawing its rows
// in the window's standard colour. Typing redraws the cursor row from the cursor on,
// structural changes the rows from the changed line down, scrolling everything.
#include <algorithm>
#include <string>
#include <string_view>

#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/ui/memo_edit_internal.h"

namespace zemlak {
namespace {

// Maps the editor's list of lines to window rows and columns. MemoViewUpdate first scrolls until
// the cursor lies in the window, raising the pending redraw to a full one when anything scrolled,
// then draws what is pending, clears the request and places the cursor. Drawing and the two
// position/column functions expand tabs by the same rule, so the cursor lands on the character it
// edits.
constexpr char32_t kTab = U'\t';

// The line as the window shows it: each tab as blanks through its room.
std::u32string Shown(const MemoTextLine& line) {
  std::u32string shown;
  for (const char32_t c : line.text()) {
    if (c != kTab) {
      shown += c;
      continue;
    }
    // The size built so far is the current column, because earlier tabs are already expanded. At
    // column 5 the tab adds 4 - 1 = 3 blanks and reaches 8; at column 4 it adds a full 4.
    shown.append(static_cast<size_t>(kMemoTabWidth - static_cast<int32_t>(shown.size()) % kMemoTabWidth), U' ');
  }
  return shown;
}

// Row `r` of the window showing `line` (nullptr: below the text), from window
// column `from_col` on.
void DrawRow(const MemoEditor& e, int32_t r, const MemoTextLine* line, int32_t from_col) {
  const std::u32string whole = line != nullptr ? Shown(*line) : std::u32string();
  std::u32string_view shown;
  const int32_t start = e.offset + from_col;
  if (start < static_cast<int32_t>(whole.size())) {
    shown = std::u32string_view(whole).substr(static_cast<size_t>(start));
  }
  WinWriteChars(static_cast<uint16_t>(e.first_row + r),
                static_cast<uint16_t>(e.first_col + from_col), shown,
                static_cast<uint32_t>(e.width - from_col), WinCurrent()->colors.standard);
}

void DrawFrom(const MemoEditor& e, int32_t from_row) {
  const MemoTextLine* line = e.top;
  int32_t r = 0;
  // If the text ends first, line stays null and the rows below are drawn as empty ones.
  for (; r < from_row && line != nullptr; ++r) line = line->next;
  for (r = std::max(from_row, 0); r < e.rows; ++r) {
    DrawRow(e, r, line, 0);
    if (line != nullptr) line = line->next;
  }
}

}  // namespace

// For "a", tab, "b", position 2 gives column 4: one for "a", three for the tab. Position 5, two
// behind the text, gives 7.
int32_t MemoColumnOf(const MemoTextLine* line, int32_t pos) {
  int32_t col = 0;
  const std::u32string_view text = line->text();
  for (int32_t i = 0; i < pos; ++i) {
    const bool tab = i < static_cast<int32_t>(text.size()) && text[static_cast<size_t>(i)] == kTab;
    col += tab ? kMemoTabWidth - col % kMemoTabWidth : 1;
  }
  return col;
}

int32_t MemoPosAt(const MemoTextLine* line, int32_t col) {
  int32_t at = 0;
  const std::u32string_view text = line->text();
  for (int32_t i = 0; i < static_cast<int32_t>(text.size()); ++i) {
    const int32_t next = text[static_cast<size_t>(i)] == kTab ? at + kMemoTabWidth - at % kMemoTabWidth
                                                              : at + 1;
    // The first character whose room reaches beyond col wins: in "a", tab, "b", columns 1 to 3 all
    // give position 1. Behind the text the surplus columns count on, so column 7 gives 3 + 2 = 5.
    if (col < next) return i;
    at = next;
  }
  return static_cast<int32_t>(text.size()) + std::max(col - at, 0);
}

void MemoDrawAll(MemoEditor& e) {
  const bool cursor = WinSetFlag(false);
  DrawFrom(e, 0);
  WinSetFlag(cursor);
  e.redraw = MemoRedraw::kNone;
}

void MemoViewUpdate(MemoEditor& e) {
  // Moving top and row together keeps the cursor line the same; a row of -1 scrolls by one line.
  while (e.row < 0 && e.top->prev != nullptr) {
    e.top = e.top->prev;
    ++e.row;
    e.Redraw(MemoRedraw::kAll);
  }
  e.row = std::max(e.row, 0);
  while (e.row >= e.rows && e.top->next != nullptr) {
    e.top = e.top->next;
    --e.row;
    e.Redraw(MemoRedraw::kAll);
  }
  e.pos = std::clamp<int32_t>(e.pos, 0, e.line_length());
  const int32_t col = MemoColumnOf(e.cur, e.pos);
  // Scrolling right goes by step inside the text but by single columns at or behind its end.
  const int32_t old_offset = e.offset;
  while (col - e.offset < 0) e.offset = std::max(e.offset - e.step, 0);
  while (col - e.offset >= e.width) e.offset += e.pos < e.cur->length ? e.step : 1;
  // The offset applies to all rows, so a partial redraw would leave the others at the old column.
  if (e.offset != old_offset) e.Redraw(MemoRedraw::kAll);

  const bool cursor = WinSetFlag(false);
  switch (e.redraw) {
    case MemoRedraw::kNone: break;
    case MemoRedraw::kCursorRow: {
      const MemoTextLine* line = e.top;
      // A vertical scroll would have turned this request into kAll, so counting from top still
      // finds the requested line.
      for (int32_t r = 0; r < e.redraw_row && line != nullptr; ++r) line = line->next;
      const int32_t from = line != nullptr ? MemoColumnOf(line, e.redraw_pos) : e.redraw_pos;
      const int32_t from_col = std::clamp(from - e.offset, 0, e.width);
      // A change left of the window draws from column 0; one right of it clamps to the width and
      // draws nothing.
      if (from_col < e.width && e.redraw_row >= 0 && e.redraw_row < e.rows) {
        DrawRow(e, e.redraw_row, line, from_col);
      }
      break;
    }
    case MemoRedraw::kFromCursorLine: DrawFrom(e, e.redraw_row); break;
    case MemoRedraw::kAll: DrawFrom(e, 0); break;
  }
  WinSetFlag(cursor);
  e.redraw = MemoRedraw::kNone;
  WinSetPos(static_cast<uint16_t>(e.first_row + e.row),
            static_cast<uint32_t>(e.first_col + col - e.offset));
}

}  // namespace zemlak
