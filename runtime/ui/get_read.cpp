#include "runtime/ui/get_read.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/menu.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/ui/get_internal.h"
#include "runtime/ui/picture.h"
#include "runtime/ui/ui_testing.h"

namespace zemlak {

// Saving takes screen coordinates (the window's origin is added) while WinWrite takes
// window-relative ones, so the same row appears in two forms. With top 5 and height 10 the saved
// row is 14 and the written one is 9.
void ShowOnLastRow(std::string_view name, std::string_view text) {
  const Window* w = WinCurrent();
  const int32_t row = w->top + w->height - 1;
  ScrSaveRegion(row, w->left, row, w->left + w->width - 1, name);
  WinWrite(static_cast<uint16_t>(w->height - 1), 0, text, static_cast<uint32_t>(text.size()),
           w->colors.enhanced);
}

// Works out the row again from the current window, so the window that was current in ShowOnLastRow
// must be current here too.
void RestoreLastRow(std::string_view name) {
  const Window* w = WinCurrent();
  const int32_t row = w->top + w->height - 1;
  ScrRestoreRegion(row, w->left, row, w->left + w->width - 1, name);
}

namespace {

constexpr std::string_view kMessageRow = "IO_READ.message";
constexpr std::string_view kErrorRow = "IO_READ.error";

// A GET list pushed by a READ nested in a hot key, with the outer READ's current GET.
struct GetFrame {
  GetItem* head = nullptr;
  GetItem* tail = nullptr;
  uint16_t count = 0;
  // Kept so that the outer READ finds its own GET again after the nested one; EditUntilAccepted
  // compares against it.
  GetItem* current = nullptr;
  GetFrame* next = nullptr;
};

// Everything here points into the runtime heap; the state owns no object with a
// destructor, so a test may forget it after resetting the heap.
struct ReadState {
  GetItem* head = nullptr;
  GetItem* tail = nullptr;
  uint16_t count = 0;
  GetFrame* stack = nullptr;
  // Raised when a READ starts and lowered when it releases its GETs. A READ that keeps them leaves
  // it raised, and the next READ then does not raise it again.
  int16_t level = 0;
  GetItem* current = nullptr;
  bool kept = false;  // the last READ kept its GETs
  bool updated = false;
  uint16_t exit_code = 0;
  bool insert = true;
  std::string var_name;  // the field of the GET being edited
  MemoGetHandler memo = nullptr;
};
ReadState state;

// A prompt chosen by its hot letter counts as a field edit ended by that key: READ's
// exit code becomes the code the menu hands over.
void SetExitCodeFromMenu(int16_t code) { state.exit_code = static_cast<uint16_t>(code); }

void Bell() {
  if (SetBlock().bell) OutBell();
}

void Redisplay(GetItem& get) {
  const std::u32string text = GetBuildText(get);
  get.text.assign(text.begin(), text.end());
  GetShow(get, WinCurrent()->colors.enhanced);
}

void RedisplayAll() {
  for (GetItem* g = state.head; g != nullptr; g = g->next) Redisplay(*g);
}

bool IsAbandonKey(RawKey key) { return key == kKeyEsc || key == 17 || key == kKeyMouseRight; }

// Edits the current GET until its value passes the checks, or the edit is abandoned.
// Returns the ending key.
RawKey EditUntilAccepted(GetItem& get) {
  const std::string held = GetHeldValue(get);
  for (;;) {
    const RtChars remembered = get.text;
    const RawKey key = UiEditField(get);
    if (state.current != &get) return kKeyEsc;
    if (IsAbandonKey(key)) {
      get.text = remembered;
      GetAssign(get, held);
      return key;
    }
    GetAssign(get, held);
    bool valid = true;
    if (get.valid != nullptr) {
      valid = get.valid() != 0;
      RedisplayAll();
      if (state.current != &get) return kKeyEsc;
    }
    if (valid && GetInRange(get, held)) return key;
    get.text = remembered;
    GetAssign(get, held);
    Redisplay(get);
    Bell();
    if (!valid && get.error_message) {
      ShowOnLastRow(kErrorRow, *get.error_message);
      KbdInkey(0);
      RestoreLastRow(kErrorRow);
    }
  }
}

// Keys without a code of their own, such as Left, give kReadOther. The changed flag is added by
// UiRead, not here.
uint16_t ExitCodeOf(RawKey key) {
  switch (key) {
    case kKeyRight: return kReadRight;
    case kKeyHome: return kReadHome;
    case kKeyEnd: return kReadEnd;
    case kKeyUp: return kReadUp;
    case kKeyDown: return kReadDown;
    case kKeyPgUp: return kReadPgUp;
    case kKeyPgDn: return kReadPgDn;
    case kKeyCtrlLeft: return kReadCtrlLeft;
    case kKeyCtrlRight: return kReadCtrlRight;
    case kKeyEsc: return kReadEsc;
    case kKeyCtrlW:
    case kKeyCtrlEnd: return kReadCtrlW;
    case kKeyEnter: return kReadEnter;
    case kKeyCtrlHome: return kReadCtrlHome;
    case kKeyCtrlPgUp: return kReadCtrlPgUp;
    case kKeyCtrlPgDn: return kReadCtrlPgDn;
    default: return kReadOther;
  }
}

// What READ does after an edit: kAccept and kAbandon both end it, kMouse goes to the clicked GET,
// and kStay edits the same GET again.
enum class Move { kNext, kPrevious, kAccept, kAbandon, kMouse, kStay };

Move MoveOf(RawKey key) {
  switch (key) {
    case kEditPastEnd:
    case kKeyEnter:
    case kKeyDown:
    case kKeyRight:
    case kKeyCtrlRight: return Move::kNext;
    case kKeyUp:
    case kKeyLeft:
    case kKeyCtrlLeft: return Move::kPrevious;
    case kKeyPgUp:
    case kKeyPgDn:
    case kKeyCtrlHome:
    case kKeyCtrlEnd:
    case kKeyCtrlPgUp:
    case kKeyCtrlPgDn:
    case kKeyCtrlW: return Move::kAccept;
    case kKeyMouseLeft: return Move::kMouse;
    default: return IsAbandonKey(key) ? Move::kAbandon : Move::kStay;
  }
}

// The GET forward or backward of `from` that may be entered, asking its precondition;
// nullptr when there is none (the READ is then accepted).
GetItem* Neighbour(GetItem* from, bool forward) {
  GetItem* next = forward ? from->next : from->prev;
  if (next == nullptr || next->when == nullptr) return next;
  const bool ok = next->when() != 0;
  RedisplayAll();
  if (ok) return next;
  return forward ? next->next : next->prev;
}

GetItem* GetUnderMouse() {
  const int32_t row = MouseRow();
  const int32_t col = MouseCol();
  for (GetItem* g = state.head; g != nullptr; g = g->next) {
    // The width is that of the text on show, so an S width narrows the target. A GET at column 5
    // showing four characters is hit in columns 5 to 8.
    const int32_t width = static_cast<int32_t>(GetDisplayText(*g).size());
    if (row == g->row && col >= g->col && col < g->col + width) return g;
  }
  return nullptr;
}

// Also runs for the very first GET, when it saves an empty list. Each list begun by UiGet thus has
// a frame below it for PopList to bring back.
void PushList() {
  GetFrame* frame = MemNew<GetFrame>();
  *frame = GetFrame{state.head, state.tail, state.count, state.current, state.stack};
  state.stack = frame;
  state.head = state.tail = state.current = nullptr;
  state.count = 0;
}

void PopList() {
  GetFrame* frame = state.stack;
  // With no frame left the active list stays as it is.
  if (frame == nullptr) return;
  state.head = frame->head;
  state.tail = frame->tail;
  state.count = frame->count;
  state.current = frame->current;
  state.stack = frame->next;
  MemDelete(frame);
}

// CLEAR with input fields: drops the GETs and brings back the list pushed before them.
void ClearGetsAndPop() {
  UiClearGets();
  PopList();
}

// Registered when the first GET is made: before that there is nothing to clear.
void RegisterClear() { SetRegisterClear(ClearTarget::kGets, ClearGetsAndPop); }

// Copies the characters, so the views passed in GetOptions and GetTarget need to live only as long
// as the UiGet call.
RtString Owned(std::string_view text) { return RtString(text.begin(), text.end()); }

// Type, field and default template of a new GET; raises 20 for a missing field.
void ResolveTarget(GetItem& get, char kind, const GetTarget& target) {
  const Settings& set = SetBlock();
  if (kind == 'F') {
    get.kind = 'F';
    const std::string_view* name = std::get_if<std::string_view>(&target);
    WorkArea* place = nullptr;
    const FieldDesc* field = name != nullptr ? DbFieldLookup(place, *name) : nullptr;
    if (field == nullptr) RtError(RuntimeError::kNoField);
    get.field = Owned(*name);
    get.type = static_cast<ValueType>(field->type);
    if (get.tmpl.empty() && get.type == ValueType::kNumber) {
      get.tmpl = Owned(PicNumTemplate(field->len, field->dec));
    }
  } else {
    get.kind = 'V';
    get.type = static_cast<ValueType>(kind);
    std::visit(
        [&get](auto v) {
          if constexpr (!std::is_same_v<decltype(v), std::string_view>) get.variable = v;
        },
        target);
    if (get.tmpl.empty() && get.type == ValueType::kNumber) {
      get.tmpl = Owned(PicNumTemplate(set.number_width, set.decimals));
    }
    if (get.tmpl.empty() && get.type == ValueType::kInteger) {
      get.tmpl = Owned(PicNumTemplate(set.number_width, 0));
    }
  }
  if (get.tmpl.empty() && get.type == ValueType::kDate) get.tmpl = Owned(PicDateTemplate());
  // A logical takes only the letters of yes and no.
  if (get.tmpl.empty() && get.type == ValueType::kLogical) get.tmpl = Owned("L");
}

void Append(GetItem* get) {
  // Numbers start at 1: the count is raised only after the item is linked.
  get->seq = static_cast<uint16_t>(state.count + 1);
  get->prev = state.tail;
  if (state.tail != nullptr) state.tail->next = get;
  if (state.head == nullptr) state.head = get;
  state.tail = get;
  ++state.count;
}

}  // namespace

void ReadMarkUpdated() { state.updated = true; }
void ReadToggleInsert() { state.insert = !state.insert; }

int UiGet(int32_t row, int32_t col, char kind, const GetTarget& target, const GetOptions& options) {
  const OutConsoleOnly console_only;
  Window* w = WinCurrent();
  if (row < 0) row = WinRow();
  if (col < 0) col = WinCol() + 1;
  RegisterClear();
  if (state.tail == nullptr || state.tail->level < state.level) PushList();
  GetItem* get = MemNew<GetItem>();
  const PictureParts parts = PicSplit(options.tmpl.value_or(std::string_view()));
  std::string functions(options.functions.value_or(std::string_view()));
  if (!functions.empty() && functions[0] == '@') functions.erase(0, 1);
  get->functions = Owned(functions + parts.functions);
  get->tmpl = Owned(parts.tmpl);
  ResolveTarget(*get, kind, target);
  get->row = static_cast<int16_t>(row);
  get->col = static_cast<int16_t>(col);
  get->level = state.level;
  get->scroll_width = static_cast<uint16_t>(PicParse(get->functions, "").scroll_width);
  get->color = options.color ? ScrParseColorSpec(*options.color).standard : w->colors.enhanced;
  if (options.range_low && options.range_high) {
    get->has_range = true;
    get->range_low = *options.range_low;
    get->range_high = *options.range_high;
  }
  get->valid = options.valid;
  get->when = options.when;
  get->cell = options.cell;
  get->code_page = options.code_page.value_or(CodePage::k437);
  if (options.message) get->message = Owned(*options.message);
  if (options.error_message) get->error_message = Owned(*options.error_message);
  if (options.memo_window) {
    get->memo_window = Owned(*options.memo_window);
    get->memo_auto_open = options.memo_auto_open;
  }
  Append(get);
  const std::u32string text = GetBuildText(*get);
  get->text.assign(text.begin(), text.end());
  GetShow(*get, get->color);
  return 0;
}

int UiRead(bool keep) {
  if (state.head == nullptr) {
    const uint16_t code = ExitCodeOf(KbdGetKey());
    state.exit_code = code == kReadOther ? 0 : code;
    return 0;
  }
  // On a network other stations may have changed the fields since they were shown.
  if (state.kept || DbNetPresent()) RedisplayAll();
  if (!state.kept) ++state.level;
  state.kept = false;
  state.current = state.head;
  state.updated = false;
  state.exit_code = 0;
  const OutConsoleOnly console_only;
  bool entered = false;  // the current GET was reached from another one
  bool decided = false;
  while (!decided && state.current != nullptr) {
    GetItem& get = *state.current;
    const bool has_message = get.message.has_value();
    if (has_message) ShowOnLastRow(kMessageRow, *get.message);
    state.var_name = get.kind == 'F' ? std::string(get.field) : std::string();
    RawKey key;
    if (get.type == ValueType::kMemo) {
      if (state.memo == nullptr) RtError(RuntimeError::kNoMemoHandler);
      if (get.memo_auto_open && entered) KbdPutKey(kKeyCtrlPgDn);
      key = state.memo(get, entered);
    } else {
      key = EditUntilAccepted(get);
    }
    if (has_message) RestoreLastRow(kMessageRow);
    // A hot key that cleared the GETs has freed `get`; the READ ends here.
    if (state.current == nullptr) break;
    entered = true;
    // A cell's edit is finished before a hot key runs, so that it stays in its record.
    const Move move = get.cell && KbdIsHotKey(key) ? Move::kAccept : MoveOf(key);
    switch (move) {
      case Move::kNext:
      case Move::kPrevious:
        state.current = Neighbour(state.current, move == Move::kNext);
        decided = state.current == nullptr;
        break;
      case Move::kAccept:
      case Move::kAbandon: decided = true; break;
      case Move::kMouse:
        if (GetItem* target = GetUnderMouse()) state.current = target;
        entered = state.current != &get;
        break;
      case Move::kStay: entered = false; break;
    }
    state.exit_code =
        key == kEditPastEnd
            ? kReadUpdated
            : static_cast<uint16_t>(ExitCodeOf(key) + (state.updated ? kReadUpdated : 0));
  }
  state.current = nullptr;
  state.var_name.clear();
  if (keep) {
    state.kept = true;
  } else {
    UiClearGets();
    --state.level;
    PopList();
  }
  return 0;
}

void UiClearGets() {
  for (GetItem* g = state.head; g != nullptr;) {
    // The link is read before the item is freed.
    GetItem* next = g->next;
    // Clearing the pointer tells a running READ that its GET no longer exists.
    if (g == state.current) state.current = nullptr;
    MemDelete(g);
    g = next;
  }
  state.head = state.tail = nullptr;
  state.count = 0;
}

bool UiUpdated() { return state.updated; }
uint16_t ReadExitCode() { return state.exit_code; }
bool InsertMode() { return state.insert; }
const GetItem* ReadCurrentGet() { return state.current; }
std::string_view ReadVarName() { return state.var_name; }
void UiSetMemoGetHandler(MemoGetHandler handler) { state.memo = handler; }

void ReadInstallMenuHook() { MenuSetExitCodeHook(&SetExitCodeFromMenu); }

void GetReadResetForTest() { state = ReadState{}; }

}  // namespace zemlak
