#pragma once
// The memo editor's state, shared by its key handling, re-flow, loading and drawing.
// Not part of the public interface. One editor exists; its text outlives an edit.
//
// The editor moves between these states:
//
//             UiMemoEdit (load, or reuse the same file/record/block)
//   EMPTY ------------------------------------------------------> EDITING
//     ^                                                             |
//     |  UiMemoEditEnd          Ctrl-W (save), Esc, error           v
//     +--------------------------------------------------------- LOADED
//                         (UiMemoEdit of the same memo: EDITING again)
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/input/keyboard.h"
#include "runtime/ui/memo_edit_text.h"
#include "runtime/values/code_page.h"

namespace zemlak {

// What must be redrawn after a key, from least to most.
enum class MemoRedraw : uint8_t { kNone, kCursorRow, kFromCursorLine, kAll };

struct MemoEditor {
  std::optional<MemoText> text;
  MemoTextLine* top = nullptr;  // line on the window's first row
  MemoTextLine* cur = nullptr;  // cursor line
  int32_t row = 0;     // cursor row within the window; outside 0..rows-1 until MemoViewUpdate
  int32_t pos = 0;     // cursor's text position (0-based) in its line
  int32_t offset = 0;  // the line column shown in the window's first column (MemoColumnOf)
  // Geometry, relative to the current window.
  int32_t first_row = 0;
  int32_t rows = 0;
  int32_t first_col = 0;
  int32_t width = 0;
  int32_t step = 1;  // horizontal scroll step
  bool insert = true;
  bool view_only = false;
  // The table's code page; the text is held as characters. A text with bytes that are
  // no characters of the page (placeholders) is never changed or saved.
  CodePage page = CodePage::k437;
  bool unshowable = false;
  bool read_only_table = false;  // the field's table may only be read
  bool changed = false;    // a key changed the loaded text
  bool record_locked = false;  // a shared table's record is held for this edit
  std::string original;    // the loaded text's bytes as the file holds them
  bool saved_new = false;  // the last save moved the text to new blocks
  bool error = false;      // a failure ended (or prevented) the edit
  bool done = false;       // a key ended the edit
  MemoRedraw redraw = MemoRedraw::kNone;
  int32_t redraw_row = 0;  // kCursorRow: that row; kFromCursorLine: from that row down
  int32_t redraw_pos = 0;  // kCursorRow: the text position to redraw from
  // Where the loaded text came from.
  std::string field;  // the field reference of the running edit
  std::string file_name;
  uint32_t rec_no = 0;
  uint32_t block = 0;
  uint32_t loaded_blocks = 0;  // blocks the text occupies in the file (0: new memo)

  uint16_t line_length() const { return text->line_length(); }
  // Asks for `what` to be redrawn at the cursor row (from text position `from_pos`
  // for kCursorRow); requests of one key merge into the least that covers them.
  void Redraw(MemoRedraw what, int32_t from_pos = 0) {
    if (redraw == MemoRedraw::kNone) {
      redraw = what;
      redraw_row = row;
      redraw_pos = from_pos;
      return;
    }
    if (redraw == MemoRedraw::kCursorRow && what == MemoRedraw::kCursorRow && redraw_row == row) {
      redraw_pos = std::min(redraw_pos, from_pos);
      return;
    }
    redraw = std::max({redraw, what, MemoRedraw::kFromCursorLine});
    redraw_row = std::min(redraw_row, row);
  }
};

// Turns memo file bytes of code page `page` into lines of characters: CR LF, a lone LF
// and a lone CR each end a line hard (the line keeps which one), 141 LF ends it soft,
// 26 ends the text, every other byte (TAB too; in UTF-8 each sequence) is a character,
// a byte the page leaves undefined or malformed UTF-8 the placeholder (undefined()).
// Lines longer than the line length wrap after their last blank that follows a
// non-blank, else at the line length. Feed answers false once the text has ended or
// memory ran out (failed()).
class MemoLoader {
 public:
  MemoLoader(MemoText& text, CodePage page) : text_(text), page_(page) {}
  bool Feed(std::span<const uint8_t> bytes);
  // Ends the last line hard (an empty text gets one empty line). False on no memory.
  bool Finish();
  bool failed() const { return failed_; }
  // Whether a placeholder stands for a byte that is no character of the page.
  bool undefined() const { return undefined_; }
  // Bytes taken before the text ended (the terminator not counted).
  uint32_t consumed() const { return consumed_; }

 private:
  bool Add(char32_t c);
  bool AddByte(uint8_t byte);
  bool AddPending();  // the UTF-8 sequence begun, whole or cut off
  bool EndLine(bool soft, MemoLineEnd end);

  MemoText& text_;
  CodePage page_;
  std::string pending_;  // a UTF-8 sequence waiting for its continuation bytes
  bool undefined_ = false;
  MemoTextLine* line_ = nullptr;
  MemoTextLine* ended_line_ = nullptr;  // the line the last line end ended
  bool after_cr_ = false;
  bool after_141_ = false;
  bool ended_ = false;
  bool failed_ = false;
  uint32_t consumed_ = 0;
};

// Re-flows the paragraph that runs from `from` (kept lines above it untouched) into
// new lines that replace it; the window's top line and, when `from` was the cursor
// line, the cursor follow. Returns the last new line, or nullptr when memory ran out
// (the text then is as it was).
MemoTextLine* MemoReflow(MemoEditor& e, MemoTextLine* from);

// Whether `key` changes the text when the editor edits (typing and the edit commands).
bool MemoIsEditKey(RawKey key);

// Acts on one key (the editing commands in edit mode, then the navigation table);
// a typed key types `typed`, its character.
void MemoEditKey(MemoEditor& e, RawKey key, char32_t typed);

// Columns of a tab's room: a tab reaches to the next multiple of it.
inline constexpr int32_t kMemoTabWidth = 4;
// The column of text position `pos` of `line`, counted from the line's start, tabs
// taking their room; positions behind the text count one each.
int32_t MemoColumnOf(const MemoTextLine* line, int32_t pos);
// The text position shown at column `col` of `line` (within a tab's room: the tab's).
int32_t MemoPosAt(const MemoTextLine* line, int32_t col);

// Brings the window onto the cursor (vertical and horizontal scroll, the line length
// bound) and draws what the last key changed; then places the cursor.
void MemoViewUpdate(MemoEditor& e);
// Draws every row of the window.
void MemoDrawAll(MemoEditor& e);

// Whether `c` belongs to a word for Ctrl-Left / Ctrl-Right: letters and digits.
bool MemoIsWordChar(char32_t c);

}  // namespace zemlak
