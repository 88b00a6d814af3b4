// The memo editor's keys: the editing commands, typing, and the navigation table.
#include <algorithm>

#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/ui/memo_edit_internal.h"
#include "runtime/values/code_page_chars.h"

namespace zemlak {
namespace {

// Carries out one key on the text and the cursor. In edit mode a key goes to the editing commands
// first, then to navigation, and what neither takes may be typed; in view-only mode a few keys get
// a moving meaning and the rest go to navigation. Movements may leave row or pos outside their
// bounds until MemoViewUpdate corrects them. Edits note the redraw they need, and re-flow the
// paragraph through MemoReflow when line breaks may shift; running out of memory there or when
// adding a line sets error.
constexpr RawKey kKeyCtrlN = 14;
constexpr RawKey kKeyCtrlR = 18;
constexpr RawKey kFirstNonCharacter = 253;

int32_t Length(const MemoTextLine* line) { return line->length; }

// Behind the last character; on a soft line onto it (the place behind it is the next
// line's start), where Left and Backspace arrive from that start.
int32_t EndPos(const MemoTextLine* line) {
  return line->soft != 0 ? std::max(Length(line) - 1, 0) : Length(line);
}

// Makes `line` end hard: with the text's own line end when it ended soft.
void EndHard(const MemoEditor& e, MemoTextLine* line) {
  // A line that was already hard keeps its recorded end, so an edit does not alter the file's line
  // ends elsewhere.
  if (line->soft != 0) line->end = e.text->new_line_end();
  line->soft = 0;
}

// The row may become -1 here; MemoViewUpdate turns that into a scroll. The position is left to the
// caller.
void LineUp(MemoEditor& e) {
  if (e.cur->prev == nullptr) return;
  e.cur = e.cur->prev;
  --e.row;
}

void LineDown(MemoEditor& e) {
  if (e.cur->next == nullptr) return;
  e.cur = e.cur->next;
  ++e.row;
}

// Up and Down keep the window column, tabs counted in their room.
void LineUpKeepingColumn(MemoEditor& e) {
  // Taken before the move, since pos only has a meaning together with the tabs of its own line.
  const int32_t col = MemoColumnOf(e.cur, e.pos);
  if (e.cur->prev == nullptr) return;
  LineUp(e);
  e.pos = MemoPosAt(e.cur, col);
}

void LineDownKeepingColumn(MemoEditor& e) {
  const int32_t col = MemoColumnOf(e.cur, e.pos);
  if (e.cur->next == nullptr) return;
  LineDown(e);
  e.pos = MemoPosAt(e.cur, col);
}

void Left(MemoEditor& e) {
  if (e.pos > 0) {
    --e.pos;
  } else if (e.cur->prev != nullptr) {
    LineUp(e);
    e.pos = EndPos(e.cur);
  }
}

void Right(MemoEditor& e) {
  const bool soft = e.cur->soft != 0;
  // On a hard line the cursor may walk on behind the text up to the line length. On a soft line of
  // 5 characters it stops at 4, and the next step goes to the start of the next line.
  const bool can_go = soft ? e.pos + 1 < Length(e.cur) : e.pos < e.line_length();
  if (can_go) {
    ++e.pos;
  } else if (e.cur->next != nullptr) {
    LineDown(e);
    e.pos = 0;
  }
}

void PageUp(MemoEditor& e) {
  if (e.top == e.text->first()) {
    e.cur = e.top;
    e.row = 0;
    return;
  }
  // Paging by rows - 1 leaves one line in view: with 10 rows the old top line becomes the bottom
  // one. Top and cursor move together, so row stays right.
  for (int32_t n = 0; n < e.rows - 1 && e.top->prev != nullptr; ++n) {
    e.top = e.top->prev;
    e.cur = e.cur->prev;
  }
  e.Redraw(MemoRedraw::kAll);
}

void PageDown(MemoEditor& e) {
  for (int32_t n = 0; n < e.rows - 1 && e.top->next != nullptr; ++n) {
    e.top = e.top->next;
    if (e.cur->next != nullptr) {
      e.cur = e.cur->next;
    } else {
      // The cursor is already on the last line while top still moves down, so its distance from
      // top shrinks.
      --e.row;
    }
  }
  e.row = std::max(e.row, 0);
  e.Redraw(MemoRedraw::kAll);
}

void ToLastLine(MemoEditor& e) {
  e.cur = e.text->last();
  e.top = e.cur;
  e.row = 0;
  // Walks back until the last line sits on the bottom row, or the text starts: 3 lines in 10 rows
  // give row 2.
  while (e.row < e.rows - 1 && e.top->prev != nullptr) {
    e.top = e.top->prev;
    ++e.row;
  }
  e.pos = 0;
  e.Redraw(MemoRedraw::kAll);
}

// One step through the text as a stream of characters, line ends counting as a
// separator (-1). False at the end of the text.
int64_t CharAt(const MemoTextLine* line, int32_t pos) {
  return pos < Length(line) ? int64_t{line->chars()[pos]} : -1;
}
bool IsWord(int64_t c) { return c >= 0 && MemoIsWordChar(static_cast<char32_t>(c)); }

void WordLeft(MemoEditor& e) {
  MemoTextLine* line = e.cur;
  // The cursor may stand behind the text; the search starts from the real end of the line.
  int32_t pos = std::min(e.pos, Length(line));
  int32_t rows = 0;
  auto back = [&]() {
    if (pos > 0) {
      --pos;
      return true;
    }
    if (line->prev == nullptr) return false;
    line = line->prev;
    --rows;
    pos = Length(line);
    return true;
  };
  // Stepping before testing takes a cursor on a word's first letter to the word before. In "ab cd"
  // from position 3 it passes the blank at 2, finds "b" at 1 and ends at 0.
  bool moved = back();
  while (moved && !IsWord(CharAt(line, pos))) moved = back();
  if (!moved) {
    pos = 0;  // no word before the cursor: the start of the text
  } else {
    while (pos > 0 && IsWord(CharAt(line, pos - 1))) --pos;
  }
  e.row += rows;
  e.cur = line;
  e.pos = pos;
}

void WordRight(MemoEditor& e) {
  MemoTextLine* line = e.cur;
  int32_t pos = e.pos;
  int32_t rows = 0;
  auto forward = [&]() {
    if (pos < Length(line)) {
      ++pos;
      return true;
    }
    if (line->next == nullptr) return false;
    line = line->next;
    ++rows;
    pos = 0;
    return true;
  };
  // First leaves the current word, then skips separators up to the next one: "ab cd" goes from 0
  // to 3. A line end reads as -1, so it ends a word too.
  bool moved = true;
  while (moved && IsWord(CharAt(line, pos))) moved = forward();
  while (moved && !IsWord(CharAt(line, pos))) moved = forward();
  if (!moved) pos = Length(line);
  e.row += rows;
  e.cur = line;
  e.pos = pos;
}

void Click(MemoEditor& e) {
  const int32_t r = MouseRow() - e.first_row;
  const int32_t c = MouseCol() - e.first_col;
  // Rows and columns are relative to the editor's rectangle by now; a click outside it does
  // nothing.
  if (r < 0 || r >= e.rows || c < 0 || c >= e.width) return;
  e.cur = e.top;
  e.row = 0;
  while (e.row < r && e.cur->next != nullptr) LineDown(e);
  const int32_t col = e.offset + c;
  // Clicking an edge row goes one line further, so row becomes -1 or rows and the view scrolls by
  // a line; this allows scrolling with the mouse alone.
  if (r == 0) LineUp(e);
  if (r == e.rows - 1) LineDown(e);
  e.pos = MemoPosAt(e.cur, col);
  // The edge columns scroll sideways in the same way; a position that leaves the line is clamped
  // by MemoViewUpdate.
  if (c == 0 && e.offset > 0) --e.pos;
  if (c == e.width - 1) ++e.pos;
}

bool Navigate(MemoEditor& e, RawKey key) {
  switch (key) {
    case kKeyLeft: Left(e); return true;
    case kKeyRight: Right(e); return true;
    case kKeyHome: e.pos = 0; return true;
    case kKeyEnd: e.pos = Length(e.cur); return true;
    case kKeyUp: LineUpKeepingColumn(e); return true;
    case kKeyDown: LineDownKeepingColumn(e); return true;
    case kKeyPgUp: PageUp(e); return true;
    case kKeyPgDn: PageDown(e); return true;
    case kKeyCtrlHome:
      e.cur = e.top;
      e.row = 0;
      return true;
    case kKeyCtrlEnd:
      while (e.row < e.rows - 1 && e.cur->next != nullptr) LineDown(e);
      return true;
    case kKeyCtrlPgUp:
      e.cur = e.top = e.text->first();
      e.row = 0;
      e.pos = 0;
      e.Redraw(MemoRedraw::kAll);
      return true;
    case kKeyCtrlPgDn: ToLastLine(e); return true;
    case kKeyCtrlLeft: WordLeft(e); return true;
    case kKeyCtrlRight: WordRight(e); return true;
    case kKeyMouseLeft: Click(e); return true;
    case kKeyMouseRight: KbdKeyboard("\x1B"); return true;
    case kKeyEsc: e.done = true; return true;
    default: return false;
  }
}

// Fills the gap between the line's end and the cursor with blanks.
void FillGap(MemoEditor& e) {
  // Inserting, joining and splitting need the cursor within the text or right at its end. With
  // "ab" and the cursor at 5, three blanks are added.
  if (e.pos > Length(e.cur)) {
    e.text->PadTo(*e.cur, static_cast<uint16_t>(e.pos));
  }
}

void Reflow(MemoEditor& e, MemoTextLine* from) {
  // On failure MemoReflow leaves the lines as it found them, so cur and top still point at valid
  // lines.
  if (MemoReflow(e, from) == nullptr) e.error = true;
}

void Delete(MemoEditor& e) {
  MemoTextLine* line = e.cur;
  if (e.pos < Length(line)) {
    MemoText::EraseChar(*line, static_cast<uint16_t>(e.pos));
    // A shortened soft line may have room for words from the next line, so the paragraph is filled
    // again; a hard line only shifts its own tail.
    if (line->soft != 0) {
      Reflow(e, line);
    } else {
      e.Redraw(MemoRedraw::kCursorRow, e.pos);
    }
    return;
  }
  if (line->next == nullptr) return;
  // The following line must join at the cursor, not at the end of the shorter text.
  FillGap(e);
  MemoTextLine* next = line->next;
  // With a line length of 50, lines of 20 and 30 become one directly, and the joined line takes
  // over the second one's end. Lines of 20 and 40 do not fit and are re-flowed.
  if (Length(line) + Length(next) <= e.line_length()) {
    e.text->Append(*line, next->text());
    line->soft = next->soft;
    line->end = next->end;
    e.text->Remove(next);
    e.Redraw(MemoRedraw::kFromCursorLine);
    return;
  }
  // The soft mark makes MemoReflow read on into the next line; the hard end of the paragraph's
  // last line is kept.
  line->soft = 1;
  Reflow(e, line);
}

void Backspace(MemoEditor& e) {
  if (e.pos > 0) {
    --e.pos;
    // Behind the text there is no character to remove, so only the cursor moves.
    if (e.pos < Length(e.cur)) Delete(e);
    return;
  }
  if (e.cur->prev == nullptr) return;
  LineUp(e);
  // After a soft line this is its last character, which Delete removes; after a hard line it is
  // the line's end, where Delete joins the two lines.
  e.pos = EndPos(e.cur);
  Delete(e);
}

void Type(MemoEditor& e, char32_t c) {
  MemoTextLine* line = e.cur;
  // Must be read before FillGap lengthens the line: with 2 characters and the cursor at 5, the
  // redraw has to start at 2 to include the new blanks.
  const int32_t start = std::min(e.pos, Length(line));
  FillGap(e);
  bool reflow = false;
  if (e.insert) {
    // Tested before the insertion: a line that is already full will be one character too long and
    // must wrap.
    reflow = Length(line) >= e.line_length();
    e.text->InsertChar(*line, static_cast<uint16_t>(e.pos), c);
  } else {
    if (e.pos < Length(line)) {
      line->chars()[e.pos] = c;
    } else {
      e.text->Append(*line, std::u32string_view(&c, 1));
    }
    // A blank typed over a letter splits a word and creates a new place to break, so the lines may
    // fill differently even at the same length.
    reflow = Length(line) > e.line_length() || c == U' ';
  }
  if (reflow) {
    Reflow(e, line);
  } else {
    e.Redraw(MemoRedraw::kCursorRow, start);
  }
  // Comes after the re-flow, which may have moved the cursor to another line along with the typed
  // character; the step then goes past that character.
  Right(e);
}

void Enter(MemoEditor& e) {
  MemoTextLine* line = e.cur;
  if (MemoColumnOf(line, e.pos) - e.offset == 0 && line->prev != nullptr &&
      line->prev->soft != 0) {
    EndHard(e, line->prev);
    return;
  }
  FillGap(e);
  // FillGap has to come first, as substr throws for a start behind the text. At the line's end the
  // rest is empty and an empty line follows.
  MemoTextLine* rest = e.text->InsertAfter(line, line->text().substr(static_cast<size_t>(e.pos)));
  // The line is cut only after this check, so a failure here loses no text.
  if (rest == nullptr) {
    e.error = true;
    return;
  }
  // The new line takes over the line's end; the split line ends as the text's lines do.
  rest->soft = line->soft;
  rest->end = line->end;
  line->soft = 0;
  line->end = e.text->new_line_end();
  line->length = static_cast<uint16_t>(e.pos);
  line->chars()[line->length] = U'\0';
  e.Redraw(MemoRedraw::kFromCursorLine);
  LineDown(e);
  e.pos = 0;
}

void NewLineAbove(MemoEditor& e) {
  MemoTextLine* line = e.text->InsertBefore(e.cur);
  if (line == nullptr) {
    e.error = true;
    return;
  }
  // If the line above stayed soft, its paragraph would run on into the new line at the next
  // re-flow.
  if (line->prev != nullptr) EndHard(e, line->prev);
  // Otherwise the new line would lie above the window while row still counts from the old top.
  if (e.top == e.cur) e.top = line;
  e.cur = line;
  e.pos = 0;
  e.Redraw(MemoRedraw::kFromCursorLine);
}

void ReflowToEnd(MemoEditor& e) {
  // MemoReflow removes the lines it replaces, the cursor line among them, but leaves the line
  // above alone; that one serves to find the place again.
  MemoTextLine* first = e.cur->prev;
  for (MemoTextLine* from = e.cur; from != nullptr;) {
    MemoTextLine* last = MemoReflow(e, from);
    if (last == nullptr) {
      e.error = true;
      break;
    }
    // Each call ends with a paragraph, so the next one starts behind its last new line.
    from = last->next;
  }
  e.cur = first == nullptr ? e.text->first() : first->next;
  e.pos = 0;
  e.Redraw(MemoRedraw::kFromCursorLine);
}

void DeleteLine(MemoEditor& e) {
  MemoTextLine* line = e.cur;
  e.pos = 0;
  e.Redraw(MemoRedraw::kFromCursorLine);
  // The last line is emptied instead of removed, so the text keeps at least one line for the
  // cursor.
  if (line->next == nullptr) {
    line->length = 0;
    line->chars()[0] = U'\0';
    line->soft = 0;
    if (line->prev != nullptr) EndHard(e, line->prev);
    return;
  }
  // The paragraph's end, with its line end, moves up to the line before.
  if (line->prev != nullptr && line->prev->soft != 0 && line->soft == 0) {
    // Without this the line above would stay soft and merge with the next paragraph at a later
    // re-flow.
    line->prev->soft = 0;
    line->prev->end = line->end;
  }
  MemoTextLine* next = line->next;
  // Top must leave the line before it is removed; the row stays, as the next line moves up into
  // it.
  if (e.top == line) e.top = next;
  e.text->Remove(line);
  e.cur = next;
}

bool EditCommand(MemoEditor& e, RawKey key) {
  switch (key) {
    case kKeyBackspace: Backspace(e); return true;
    case kKeyTab:
      // The count is fixed before the first blank, because typing moves the cursor and may wrap it
      // to another line. From column 5 three blanks lead to column 8.
      for (int32_t n = kMemoTabWidth - MemoColumnOf(e.cur, e.pos) % kMemoTabWidth;
           n > 0 && !e.error; --n) {
        Type(e, U' ');
      }
      return true;
    case kKeyEnter: Enter(e); return true;
    case kKeyCtrlN: NewLineAbove(e); return true;
    case kKeyCtrlR: ReflowToEnd(e); return true;
    case kKeyCtrlY: DeleteLine(e); return true;
    case kKeyEsc: e.done = true; return true;
    case kKeyIns: e.insert = !e.insert; return true;
    case kKeyDel: Delete(e); return true;
    default: return false;
  }
}

void ViewOnlyKey(MemoEditor& e, RawKey key) {
  switch (key) {
    case kKeyBackspace: Left(e); return;
    case kKeyTab: WordRight(e); return;
    case kKeyEnter:
      if (e.cur->next != nullptr) {
        LineDown(e);
        e.pos = 0;
      }
      return;
    default: Navigate(e, key); return;
  }
}

}  // namespace

bool MemoIsWordChar(char32_t c) { return CharIsWordChar(c); }

// Ins is not among these keys, since it switches the typing mode and leaves the text alone.
bool MemoIsEditKey(RawKey key) {
  switch (key) {
    case kKeyBackspace:
    case kKeyTab:
    case kKeyEnter:
    case kKeyCtrlN:
    case kKeyCtrlR:
    case kKeyCtrlY:
    case kKeyDel:
    case kKeyNoForm: return true;
    default: return key >= ' ' && key < kFirstNonCharacter;
  }
}

void MemoEditKey(MemoEditor& e, RawKey key, char32_t typed) {
  if (e.view_only) {
    ViewOnlyKey(e, key);
    return;
  }
  // Only one of the two handles a key: navigation is tried when no editing command took it.
  if (EditCommand(e, key) || Navigate(e, key)) return;
  if ((key >= ' ' && key < kFirstNonCharacter) || key == kKeyNoForm) {
    // A key that comes without a character types nothing.
    if (typed != 0) Type(e, typed);
  } else if (key > 0 && key < ' ') {
    // A control character that is no command would be a byte of the text the user
    // cannot see (Ctrl-Z would even end it).
    OutBell();
  }
}

}  // namespace zemlak
