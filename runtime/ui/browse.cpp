#include "runtime/ui/browse.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/platform/cp437.h"
#include "runtime/screen/box.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse_internal.h"
#include "runtime/ui/get_read.h"
#include "runtime/ui/ui_testing.h"
#include "runtime/values/code_page_chars.h"

namespace zemlak {
namespace {

// The scroll bars' arrows and track (code page 437 0x18, 0x19, 0x1A, 0x1B, 0xB2).
constexpr char32_t kClickUp = U'\u2191';
constexpr char32_t kClickDown = U'\u2193';
constexpr char32_t kClickRight = U'\u2192';
constexpr char32_t kClickLeft = U'\u2190';
constexpr char32_t kClickTrack = U'\u2593';
constexpr std::string_view kReadOnlyMessage = "Datei ist schreibgesch\x81tzt";
constexpr std::string_view kRecordHeldMessage =
    "Satz wird gerade von einem anderen Benutzer bearbeitet";
constexpr std::string_view kRecordChangedMessage =
    "Satz wurde inzwischen von einem anderen Benutzer ge\x84ndert";
constexpr std::string_view kMessageRow = "DBEDIT.message";
// How long an idle grid of a shared table waits for a key before it looks whether
// another station changed the table; it blocks on the keyboard in between.
constexpr double kIdleCheckSeconds = 2.0;

// Browse instances live on the runtime heap; the module state only points at them.
struct BrowseRegistry {
  bool refresh = false;
  BrowseHook hook = nullptr;
  CellEditHook cell_edit = nullptr;
  BrowseState* head = nullptr;  // the outermost running browse
};
BrowseRegistry state;

BrowseState* StartInstance() {
  BrowseState* b = MemNew<BrowseState>();
  b->hook = state.hook;
  if (state.head == nullptr) {
    state.head = b;
    return b;
  }
  BrowseState* last = state.head;
  while (last->next != nullptr) last = last->next;
  last->next = b;
  b->level = static_cast<int16_t>(last->level + 1);
  return b;
}

// Removes and frees the innermost instance; an enclosing browse re-reads its rows.
void EndInstance(BrowseState* b) {
  if (state.head == b) {
    state.head = nullptr;
  } else {
    BrowseState* outer = state.head;
    while (outer->next != b) outer = outer->next;
    outer->next = nullptr;
    state.refresh = true;
  }
  MemDelete(b);
}

void CallHook(const BrowseState& b, RawKey key) {
  if (b.hook == nullptr) return;
  const uint16_t row = WinRow();
  const uint16_t col = WinCol();
  b.hook(KbdToInkey(key));
  WinSetPos(row, col);
}

// Whether another station changed the browsed (current) table since the rows were
// read: one read of its change counter, no lock.
bool ChangedElsewhere(const BrowseState& b) {
  const WorkArea* area = DbCurrent();
  return area != nullptr && DbShared(*area) && DbChangeCountNow(*area) != b.shown_count;
}

// Reads the rows anew under one access lock (one lock round trip for the screen of
// records, not one per record and field).
bool Reread(BrowseState& b) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) return false;
  const DbAccessGuard lock(*area);
  const bool any = BrowseReread(b);
  b.shown_count = area->change_count;
  return any;
}

// Moves the cursor to column `column` (an index into b.columns).
void Focus(BrowseState& b, std::size_t column) {
  while (b.current < column && BrowseColumnRight(b)) {
  }
  while (b.current > column && BrowseColumnLeft(b)) {
  }
}

// Reads the rows anew, again while what ran during the reading (the table engine's
// question about an index that does not match its table) asked for it, and tells the
// hook when that happened or `others_changed`; the cursor then goes to the column asked
// for (UiBrowseNextInvalid). False when no record is visible.
bool RefreshRows(BrowseState& b, bool others_changed) {
  bool tell = others_changed;
  for (;;) {
    state.refresh = false;
    if (!Reread(b)) return false;
    if (!state.refresh) break;
    tell = true;
  }
  if (tell) CallHook(b, 0);
  if (b.focus >= 0) Focus(b, static_cast<std::size_t>(b.focus));
  b.focus = -1;
  return true;
}

void Up(BrowseState& b) {
  const DbAccessGuard lock(*DbCurrent());
  if (b.cur > 0) {
    --b.cur;
    DbGoTo(b.rows[static_cast<std::size_t>(b.cur)].rec_no);
    return;
  }
  DbSkip(-1);
  if (DbBof()) {
    DbGoTo(kDbTop);
    return;
  }
  std::rotate(b.rows.rbegin(), b.rows.rbegin() + 1, b.rows.rend());
  BrowseFillRow(b, b.rows.front());
  b.rows.front().rec_no = static_cast<int32_t>(DbRecNo());
}

void Down(BrowseState& b) {
  const DbAccessGuard lock(*DbCurrent());
  if (b.cur == b.data_rows - 1) {
    DbSkip(1);
    if (DbEof()) {
      DbGoTo(kDbBottom);
      return;
    }
    std::rotate(b.rows.begin(), b.rows.begin() + 1, b.rows.end());
    BrowseFillRow(b, b.rows.back());
    b.rows.back().rec_no = static_cast<int32_t>(DbRecNo());
    return;
  }
  const BrowseRow& next = b.rows[static_cast<std::size_t>(b.cur + 1)];
  if (next.rec_no == -1) return;
  ++b.cur;
  DbGoTo(next.rec_no);
}

// A cell that cannot be edited refuses every key that would change it, with the bell
// and `why`; Right then moves on as Ctrl-Right does.
void RefuseCell(BrowseState& b, RawKey key, std::string_view why) {
  const bool changes = (key >= 32 && key <= 255) || key == kKeyDel || key == kKeyBackspace ||
                       key == kKeyCtrlY || key == kKeyNoForm;
  if (changes) {
    UiRefuse(why);
  } else if (key == kKeyRight && !BrowseColumnRight(b)) {
    Down(b);
  }
}

// On a shared table a cell's record is locked from the edit's first key until its
// write. A record another station holds is refused; so is one that another station
// changed since its row was read, whose new value is then shown. True when the edit
// may begin (the lock held).
bool BeginCellEdit(BrowseState& b, WorkArea& area, RawKey key) {
  if (!DbShared(area)) return true;
  if (!DbLockForEdit(area)) {
    RefuseCell(b, key, kRecordHeldMessage);
    return false;
  }
  const BrowseRow& row = b.rows[static_cast<std::size_t>(b.cur)];
  // A column of a related table has no record of its own in the row.
  if (&area != DbCurrent() || row.rec_no != static_cast<int32_t>(area.rec_no) ||
      std::string_view(row.record) == DbRecordView(area)) {
    return true;
  }
  DbEndEdit(area);
  if (RefreshRows(b, true)) BrowseDraw(b);
  UiRefuse(kRecordChangedMessage);
  return false;
}

// A key typed in an editable cell opens a one-field READ there; what it wrote is
// committed to the file, and the key that ended it (a hot key too) comes back as the
// browser's next key.
// A table that may only be read refuses every key that would change the cell before
// the editor opens.
void EditCell(BrowseState& b, RawKey key) {
  if (DbReadOnly()) {
    RefuseCell(b, key, kReadOnlyMessage);
    return;
  }
  const BrowseColumn& column = b.columns[b.current];
  WorkArea& area = *column.area;
  if (state.cell_edit != nullptr && !state.cell_edit(true, column.name)) return;
  if (!BeginCellEdit(b, area, key)) {
    if (state.cell_edit != nullptr) state.cell_edit(false, column.name);
    return;
  }
  KbdPutKeyFirst(key, KbdLastCharacter());
  GetOptions options;
  options.cell = true;
  if (!column.picture.empty()) options.tmpl = std::string_view(column.picture);
  UiGet(b.FirstDataRow() + b.cur, b.left + b.curx - b.scroll, 'F', std::string_view(column.name),
        options);
  UiRead(false);
  // A confirmed edit is in the file before the next key is awaited, and its record is
  // free for other stations again.
  DbCommit();
  if (state.cell_edit != nullptr) state.cell_edit(false, column.name);
  DbEndEdit(area);
  if (UiUpdated()) state.refresh = true;
  // A hot key that ended the edit runs now, with the edit in its record.
  const RawKey last = KbdFromInkey(KbdLastKey());
  KbdPutKeyFirst(last == kKeyRight ? kKeyCtrlRight : last);
}

enum class Outcome { kContinue, kEnd, kEdited };

Outcome ColumnLeftOrUp(BrowseState& b) {
  if (!BrowseColumnLeft(b)) Up(b);
  return Outcome::kContinue;
}

Outcome ColumnRightOrDown(BrowseState& b) {
  if (!BrowseColumnRight(b)) Down(b);
  return Outcome::kContinue;
}

void SeekKey(RawKey key) {
  WorkArea* area = DbCurrent();
  // Only a typed character seeks: a key without one has no byte to look for.
  const bool typed = (key >= 32 && key <= 255) || key == kKeyNoForm;
  if (area == nullptr || area->order == nullptr || !typed) return;
  const int32_t remembered = static_cast<int32_t>(DbRecNo());
  // The index holds the table's bytes (a UTF-8 table's: the character's sequence); a
  // typed character the table has no form for finds nothing.
  std::string bytes;
  const char32_t ch = KbdLastCharacter();
  if (ch == 0 || !CpAppendBytes(area->code_page, ch, bytes) || !DbSeek(bytes)) {
    DbGoTo(remembered);
  }
  state.refresh = true;
}

// The grid's own keys: moves and the keys that end the browse. Every other key goes to
// the current cell.
struct GridKey {
  RawKey key;
  Outcome (*act)(BrowseState& b);
};
constexpr GridKey kGridKeys[] = {
    {kKeyUp,
     [](BrowseState& b) {
       Up(b);
       return Outcome::kContinue;
     }},
    {kKeyDown,
     [](BrowseState& b) {
       Down(b);
       return Outcome::kContinue;
     }},
    {kKeyPgUp,
     [](BrowseState& b) {
       DbSkip(-(b.data_rows - 1));
       state.refresh = true;
       return Outcome::kContinue;
     }},
    {kKeyPgDn,
     [](BrowseState& b) {
       DbSkip(b.data_rows - 1);
       if (DbEof()) DbGoTo(kDbBottom);
       state.refresh = true;
       return Outcome::kContinue;
     }},
    {kKeyCtrlPgUp,
     [](BrowseState&) {
       DbGoTo(kDbTop);
       state.refresh = true;
       return Outcome::kContinue;
     }},
    {kKeyCtrlPgDn,
     [](BrowseState&) {
       DbGoTo(kDbBottom);
       state.refresh = true;
       return Outcome::kContinue;
     }},
    {kKeyLeft, [](BrowseState& b) { return ColumnLeftOrUp(b); }},
    {kKeyCtrlLeft, [](BrowseState& b) { return ColumnLeftOrUp(b); }},
    {kKeyCtrlRight, [](BrowseState& b) { return ColumnRightOrDown(b); }},
    {kKeyEnter, [](BrowseState& b) { return ColumnRightOrDown(b); }},
    {kKeyCtrlHome,
     [](BrowseState& b) {
       while (BrowseColumnLeft(b)) {
       }
       return Outcome::kContinue;
     }},
    {kKeyCtrlEnd,
     [](BrowseState& b) {
       while (BrowseColumnRight(b)) {
       }
       return Outcome::kContinue;
     }},
    {kKeyEsc, [](BrowseState&) { return Outcome::kEnd; }},
    {kKeyCtrlW, [](BrowseState&) { return Outcome::kEnd; }},
    {kKeyCtrlQ, [](BrowseState&) { return Outcome::kEnd; }},
};

const GridKey* FindGridKey(RawKey key) {
  for (const GridKey& grid : kGridKeys) {
    if (grid.key == key) return &grid;
  }
  return nullptr;
}

// Acts on one key; kEdited after a cell edit (the hook waits for the grid's refresh).
Outcome Act(BrowseState& b, RawKey key) {
  if (const GridKey* grid = FindGridKey(key)) return grid->act(b);
  if (key == kKeyRight) KbdClearQueues();
  if (b.columns.empty()) return Outcome::kContinue;
  if (!b.columns[b.current].editable) {
    SeekKey(key);
    return Outcome::kContinue;
  }
  EditCell(b, key);
  return Outcome::kEdited;
}

// A left click: the key it stands for (0: none), and the data row it aims at.
struct Click {
  RawKey key = 0;
  bool has_target = false;
  int32_t target_row = 0;
};

Click TranslateClick(BrowseState& b) {
  const int32_t row = MouseRow();
  const int32_t col = MouseCol();
  Click click;
  if (row == b.bottom + 1) click.key = col < b.horizontal_thumb ? kKeyCtrlLeft : kKeyCtrlRight;
  if (col == b.right + 1) click.key = row < b.vertical_thumb ? kKeyPgUp : kKeyPgDn;
  switch (MouseChar()) {
    case kClickUp: click.key = kKeyUp; return click;
    case kClickDown: click.key = kKeyDown; return click;
    case kClickRight: click.key = kKeyCtrlRight; return click;
    case kClickLeft: click.key = kKeyCtrlLeft; return click;
    case kClickTrack: return click;
    default: break;
  }
  click.key = 0;
  const int32_t target_pos = col - b.left + 1 + b.scroll;
  if (target_pos < b.curx) {
    while (target_pos < b.curx && BrowseColumnLeft(b)) {
    }
  } else {
    while (!b.columns.empty() && b.curx + b.columns[b.current].width < target_pos &&
           BrowseColumnRight(b)) {
    }
  }
  click.target_row = row - b.FirstDataRow();
  if (click.target_row != b.cur) {
    click.has_target = true;
    click.key = click.target_row > b.cur ? kKeyDown : kKeyUp;
  }
  return click;
}

bool ScreenResized(const BrowseState& b) {
  const ScreenInfo& info = ScrScreenInfo();
  return info.rows != b.screen_rows || info.columns != b.screen_columns;
}

// Polls until a key comes, a refresh is due or the screen was resized; an idle poll
// blocks on the keyboard. On a shared table it wakes every 2 s to look for other
// stations' changes, which are then a refresh due.
RawKey NextKey(BrowseState& b) {
  for (;;) {
    const RawKey key = KbdInkeyRaw(-1);
    if (state.refresh || key != 0 || ScreenResized(b)) return key;
    const WorkArea* area = DbCurrent();
    if (area == nullptr || !DbShared(*area)) {
      KbdWaitKeyAvailable();
    } else if (!KbdWaitKeyFor(kIdleCheckSeconds) && ChangedElsewhere(b)) {
      state.refresh = true;
      b.others_changed = true;
    }
  }
}

// The inner area of the clamped rectangle, with the frame drawn around it.
void Layout(BrowseState& b, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  const Window* w = WinCurrent();
  if (bottom - top >= w->height || bottom == top) bottom = w->height - top - 1;
  if (right - left >= w->width || right == left) right = w->width - left - 1;
  ScrBox(top, left, bottom, right, "");
  b.frame_top = top;
  b.frame_left = left;
  b.bottom_margin = w->height - 1 - bottom;
  b.right_margin = w->width - 1 - right;
  b.screen_rows = ScrScreenInfo().rows;
  b.screen_columns = ScrScreenInfo().columns;
  b.top = top + 1;
  b.left = left + 1;
  b.bottom = bottom - 1;
  b.right = right - 1;
  b.grid_width = b.right - b.left + 1;
  b.data_rows = std::max<int32_t>(b.bottom - b.top + 1 - 2, 1);
}

// After a resize of the screen: the frame keeps its distances from the window's
// edges, the grid shows as many rows as now fit, the current record keeps its row
// where it can and the current column stays in view.
void Relayout(BrowseState& b) {
  const Window* w = WinCurrent();
  const int32_t bottom = std::max(w->height - 1 - b.bottom_margin, b.frame_top + 4);
  const int32_t right = std::max(w->width - 1 - b.right_margin, b.frame_left + 3);
  Layout(b, b.frame_top, b.frame_left, bottom, right);
  b.rows.resize(static_cast<std::size_t>(b.data_rows));
  b.cur = std::min(b.cur, b.data_rows - 1);
  // The columns again for the new width (a wide one is cut to it), the current one in
  // view with as many columns left of it as fit.
  const std::size_t current = b.current;
  b.columns.clear();
  b.heading.clear();
  b.separator.clear();
  BrowseBuildColumns(b, b.specs);
  b.current = b.leftmost = 0;
  b.curx = b.scroll = 0;
  Focus(b, current);
  while (b.leftmost > 0 &&
         b.total_width - (b.scroll - b.columns[b.leftmost - 1].width) <= b.grid_width) {
    --b.leftmost;
    b.scroll -= b.columns[b.leftmost].width;
  }
  state.refresh = true;
}

void Loop(BrowseState& b) {
  for (;;) {
    if (ScreenResized(b)) {
      Relayout(b);
      // The hook learns of it as of a key that moved nothing (the application lays
      // out what it shows around the grid).
      CallHook(b, 0);
    }
    if (state.refresh && !RefreshRows(b, b.others_changed)) {
      RtSetStatus(RuntimeError::kNoRecord);
      return;
    }
    b.others_changed = false;
    BrowseDraw(b);
    RawKey key = NextKey(b);
    if (state.refresh) continue;
    if (ScreenResized(b)) {
      if (key != 0) KbdPutKeyFirst(key, KbdLastCharacter());
      continue;
    }
    Click click;
    if (key == kKeyMouseRight) key = kKeyEsc;
    if (key == kKeyMouseLeft) {
      click = TranslateClick(b);
      key = click.key;
      if (key == 0) {
        CallHook(b, kKeyMouseLeft);
        continue;
      }
    }
    // A move acts on the rows as they are now; a key for the cell compares the row as
    // it was shown with its record.
    if (FindGridKey(key) != nullptr && ChangedElsewhere(b) && !RefreshRows(b, true)) {
      RtSetStatus(RuntimeError::kNoRecord);
      return;
    }
    for (;;) {
      const int32_t before = b.cur;
      const Outcome outcome = Act(b, key);
      if (outcome == Outcome::kEnd) return;
      if (outcome != Outcome::kEdited || !state.refresh) CallHook(b, key);
      if (!click.has_target || b.cur == click.target_row || b.cur == before) break;
    }
  }
}

}  // namespace

bool& BrowseRefresh() { return state.refresh; }

bool UiBrowseNextInvalid() {
  BrowseState* b = state.head;
  while (b != nullptr && b->next != nullptr) b = b->next;
  WorkArea* area = DbCurrent();
  if (b == nullptr || area == nullptr || DbEof()) return false;
  const auto start = static_cast<int32_t>(DbRecNo());
  for (std::size_t from = b->current + 1; !DbEof(); from = 0, DbSkip(1)) {
    for (std::size_t k = from; k < b->columns.size(); ++k) {
      const BrowseColumn& c = b->columns[k];
      if (c.area == area && BrowseCellInvalid(c)) {
        b->focus = static_cast<int32_t>(k);
        state.refresh = true;
        return true;
      }
    }
  }
  DbGoTo(start);
  return false;
}

void UiRefuse(std::u32string_view why) {
  OutBell();
  const Window* w = WinCurrent();
  const int32_t row = w->top + w->height - 1;
  ScrSaveRegion(row, w->left, row, w->left + w->width - 1, kMessageRow);
  WinWriteChars(static_cast<uint16_t>(w->height - 1), 0, why, w->width, w->colors.enhanced);
  KbdWaitKeyAvailable();
  ScrRestoreRegion(row, w->left, row, w->left + w->width - 1, kMessageRow);
}

void UiSetCellEditHook(CellEditHook hook) { state.cell_edit = hook; }

void UiRefuse(std::string_view why) {
  std::u32string characters;
  for (const char byte : why) characters += platform::Cp437ToUnicode(static_cast<uint8_t>(byte));
  UiRefuse(characters);
}

void UiRefuseReadOnly() { UiRefuse(kReadOnlyMessage); }

void UiRefuseRecordHeld() { UiRefuse(kRecordHeldMessage); }

void UiRefuseRecordChanged() { UiRefuse(kRecordChangedMessage); }

int UiDbEditSetHook(BrowseHook hook) {
  state.hook = hook;
  return 0;
}

int32_t UiDbEdit(int32_t top, int32_t left, int32_t bottom, int32_t right,
                 std::span<const std::string_view> columns) {
  if (DbCurrent() == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return 0;
  }
  if (DbRecCount() == 0) {
    RtSetStatus(RuntimeError::kNoRecord);
    return 0;
  }
  // The instance ends (unlinked and freed) however the browse is left.
  const std::unique_ptr<BrowseState, decltype(&EndInstance)> b(StartInstance(), &EndInstance);
  Layout(*b, top, left, bottom, right);
  b->specs = columns;
  BrowseBuildColumns(*b, columns);
  b->rows.resize(static_cast<std::size_t>(b->data_rows));
  state.refresh = true;
  Loop(*b);
  return static_cast<int32_t>(DbRecNo());
}

void BrowseResetForTest() { state = BrowseRegistry{}; }

}  // namespace zemlak
