// The memo editor's view: scrolling the window onto the cursor and drawing its rows
// in the window's standard colour. Typing redraws the cursor row from the cursor on,
// structural changes the rows from the changed line down, scrolling everything.
#include <algorithm>
#include <string_view>

#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/ui/memo_edit_internal.h"

namespace zemlak {
namespace {

// Row `r` of the window showing `line` (nullptr: below the text), from window
// column `from_col` on.
void DrawRow(const MemoEditor& e, int32_t r, const MemoTextLine* line, int32_t from_col) {
  std::string_view shown;
  const int32_t start = e.offset + from_col;
  if (line != nullptr && start < line->length) {
    shown = line->text().substr(static_cast<size_t>(start));
  }
  WinSayN(static_cast<uint16_t>(e.first_row + r), static_cast<uint16_t>(e.first_col + from_col),
          shown, static_cast<uint32_t>(e.width - from_col));
}

void DrawFrom(const MemoEditor& e, int32_t from_row) {
  const MemoTextLine* line = e.top;
  int32_t r = 0;
  for (; r < from_row && line != nullptr; ++r) line = line->next;
  for (r = std::max(from_row, 0); r < e.rows; ++r) {
    DrawRow(e, r, line, 0);
    if (line != nullptr) line = line->next;
  }
}

}  // namespace

void MemoDrawAll(MemoEditor& e) {
  const bool cursor = WinSetFlag(false);
  DrawFrom(e, 0);
  WinSetFlag(cursor);
  e.redraw = MemoRedraw::kNone;
}

void MemoViewUpdate(MemoEditor& e) {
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
  const int32_t old_offset = e.offset;
  while (e.pos - e.offset < 0) e.offset = std::max(e.offset - e.step, 0);
  while (e.pos - e.offset >= e.width) e.offset += e.pos < e.cur->length ? e.step : 1;
  if (e.offset != old_offset) e.Redraw(MemoRedraw::kAll);

  const bool cursor = WinSetFlag(false);
  switch (e.redraw) {
    case MemoRedraw::kNone: break;
    case MemoRedraw::kCursorRow: {
      const int32_t from_col = std::clamp(e.redraw_pos - e.offset, 0, e.width);
      const MemoTextLine* line = e.top;
      for (int32_t r = 0; r < e.redraw_row && line != nullptr; ++r) line = line->next;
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
            static_cast<uint32_t>(e.first_col + e.pos - e.offset));
}

}  // namespace zemlak
