// The memo editor's entry points: the window, loading (or reusing) the text, the key
// loop, saving, and the memo GET handler.
#include "runtime/ui/memo_edit.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/output/output.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/window.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/get_internal.h"
#include "runtime/ui/get_read.h"
#include "runtime/ui/memo_edit_internal.h"
#include "runtime/ui/memo_edit_testing.h"
#include "runtime/values/code_page_chars.h"
#include "runtime/values/number.h"

namespace zemlak {
namespace {

constexpr int32_t kLastScreenRow = 24;
constexpr int32_t kLastScreenColumn = 79;
// The longest line whose characters fit one heap chunk.
constexpr int32_t kMaxLineLength = 4000;
constexpr std::string_view kGetMemoScreen = "IO_READ.memo";

// The one editor; its text (on the heap) outlives each edit.
std::optional<MemoEditor> state;
MemoEditor& Editor() {
  if (!state) state.emplace();
  return *state;
}

// The block number held by a memo field's characters: leading blanks, then digits;
// 0 for blank, zero or anything else.
uint32_t BlockOf(std::string_view field_text) {
  size_t i = field_text.find_first_not_of(' ');
  uint64_t block = 0;
  for (; i < field_text.size() && field_text[i] >= '0' && field_text[i] <= '9'; ++i) {
    block = block * 10 + static_cast<uint64_t>(field_text[i] - '0');
    if (block > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(block);
}

void Release() {
  Editor().text.reset();
  Editor().top = Editor().cur = nullptr;
  Editor().file_name.clear();
  Editor().rec_no = 0;
  Editor().block = 0;
  Editor().loaded_blocks = 0;
}

// Loads the memo at `block` of `file` into a fresh text. False when the edit cannot
// start: the file cannot be opened (no code), or a read, seek or memory failure (its
// code pending). The text is released then.
bool Load(const std::string& file, uint32_t block, uint16_t line_length, CodePage page) {
  Release();
  Editor().text.emplace(line_length);
  Editor().page = page;
  Editor().unshowable = false;
  Editor().changed = false;
  Editor().original.clear();
  MemoLoader loader(*Editor().text, page);
  const RuntimeError read = DbMemoRead(file, block, [&](std::span<const uint8_t> bytes) {
    Editor().original.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return loader.Feed(bytes);
  });
  if (read == RuntimeError::kNone && !loader.failed() && loader.Finish()) {
    Editor().original.resize(std::min<size_t>(Editor().original.size(), loader.consumed()));
    Editor().unshowable = loader.undefined();
    // Lines the user makes end as the text's own lines do.
    for (const MemoTextLine* line = Editor().text->first(); line != nullptr; line = line->next) {
      if (line->soft == 0 && line->next != nullptr) {
        Editor().text->set_new_line_end(line->end);
        break;
      }
    }
    Editor().file_name = file;
    Editor().block = block;
    Editor().loaded_blocks = block == 0 ? 0 : DbMemoBlocks(loader.consumed());
    return true;
  }
  if (read != RuntimeError::kOpenFailed) {
    RtSetStatus(read != RuntimeError::kNone ? read : RuntimeError::kOutOfMemory);
  }
  Release();
  return false;
}

// The text as stored, in the table's code page: each line, and behind every hard line
// but the last its own line end (CR LF, LF or CR). Every character in the text has a
// form there (typing refuses the others).
std::string StoredText(const MemoText& text, CodePage page) {
  std::string bytes;
  for (const MemoTextLine* line = text.first(); line != nullptr; line = line->next) {
    for (const char32_t c : line->text()) CpAppendBytes(page, c, bytes);
    if (line->soft != 0 || line->next == nullptr) continue;
    switch (line->end) {
      case MemoLineEnd::kCrLf: bytes.append("\r\n"); break;
      case MemoLineEnd::kLf: bytes.push_back('\n'); break;
      case MemoLineEnd::kCr: bytes.push_back('\r'); break;
    }
  }
  return bytes;
}

// Keys that would change the text or store it, refused where the table may only be
// read (Backspace, Tab and Enter move there).
bool ChangesInView(RawKey key) {
  return key == kKeyCtrlW || key == kKeyNoForm ||
         (MemoIsEditKey(key) && key != kKeyBackspace && key != kKeyTab && key != kKeyEnter);
}

// Whether `key` may act: refused keys ring the bell and say why on the last row.
bool Allowed(MemoEditor& e, RawKey key) {
  if (e.view_only) {
    if (!e.read_only_table || !ChangesInView(key)) return true;
    UiRefuseReadOnly();
    return false;
  }
  std::string_view why;
  std::string bytes;
  const bool typed = (key >= 32 && key < 256 && key != kKeyMouseLeft && key != kKeyMouseRight) ||
                     key == kKeyNoForm;
  if (e.unshowable && MemoIsEditKey(key)) {
    why = kUnshowableText;
  } else if (typed && !CpAppendBytes(e.page, KbdLastCharacter(), bytes)) {
    why = kNoFormText;
  } else {
    return true;
  }
  OutBell();
  ShowOnLastRow(kRefusedRow, why);
  KbdPutKeyFirst(KbdGetKey());
  RestoreLastRow(kRefusedRow);
  return false;
}

// Writes the text and, when it moved, stores its block in the field of the record it
// came from: a hot key may have moved the record pointer, which is put back after.
void Save(MemoEditor& e) {
  WorkArea* place = nullptr;
  const FieldDesc* desc = DbFieldLookup(place, e.field);
  if (desc == nullptr) {
    // A hot key closed the table: there is no field to hold the text.
    RtSetStatus(RuntimeError::kNoField);
    e.error = true;
    return;
  }
  WorkArea& area = *desc->area;
  WorkArea* current = DbCurrent();
  const uint32_t at = area.rec_no;
  DbSetCurrent(&area);
  if (at != e.rec_no) DbGoTo(static_cast<int32_t>(e.rec_no));
  // A record that is not there (BOF, EOF) has no field to hold the text; a text as it
  // was loaded is not written again (nor a new memo left blank given a block).
  const std::string bytes = StoredText(*e.text, e.page);
  if (!area.bof && !area.eof && e.changed && bytes != e.original) {
    const MemoWriteResult written = DbMemoWrite(e.file_name, e.block, e.loaded_blocks, bytes);
    if (written.error != RuntimeError::kNone) {
      RtSetStatus(written.error);
      e.error = true;
    } else {
      e.original = bytes;
      e.changed = false;
    }
    if (written.error == RuntimeError::kNone && written.moved) {
      e.block = written.block;
      e.loaded_blocks = DbMemoBlocks(bytes.size());
      e.saved_new = true;
      DbReplace(*desc, NumFormat(e.block, 10, 0));
    }
  }
  if (at != e.rec_no) DbGoTo(static_cast<int32_t>(at));
  DbSetCurrent(current);
}

// The area of the memo field being edited, standing on the memo's record; nullptr when
// a hot key closed the table or moved its pointer elsewhere.
WorkArea* EditedRecordArea(const MemoEditor& e) {
  WorkArea* place = nullptr;
  const FieldDesc* desc = DbFieldLookup(place, e.field);
  if (desc == nullptr || desc->area->rec_no != e.rec_no) return nullptr;
  return desc->area;
}

// Whether the memo of the edited record is still the text that was loaded: its field
// names the same block, which holds the same bytes.
bool StillAsLoaded(const MemoEditor& e) {
  WorkArea* place = nullptr;
  const FieldDesc* desc = DbFieldLookup(place, e.field);
  if (BlockOf(DbFieldGet(*desc)) != e.block) return false;
  std::string now;
  bool ended = false;
  const RuntimeError read = DbMemoRead(e.file_name, e.block, [&](std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) {
      if (byte == memo::kEnd) ended = true;
      if (ended) return false;
      now.push_back(static_cast<char>(byte));
    }
    return true;
  });
  return read == RuntimeError::kNone && now == e.original;
}

// On a shared table the memo's record is locked from the first key that changes the
// text until the editor ends, its save written. A record another station holds is
// refused; so is a memo that another station saved since it was loaded, whose new text
// is then loaded and shown. True when the key may change the text.
bool BeginSharedEdit(MemoEditor& e) {
  if (e.record_locked || e.view_only) return true;
  WorkArea* area = EditedRecordArea(e);
  if (area == nullptr || !DbShared(*area)) return true;
  if (!DbLockForEdit(*area)) {
    UiRefuseRecordHeld();
    return false;
  }
  e.record_locked = true;
  if (StillAsLoaded(e)) return true;
  DbEndEdit(*area);
  e.record_locked = false;
  WorkArea* place = nullptr;
  const FieldDesc* desc = DbFieldLookup(place, e.field);
  // Loading forgets the file's name and the record first.
  const std::string file = e.file_name;
  const uint32_t rec_no = e.rec_no;
  if (!Load(file, BlockOf(DbFieldGet(*desc)), e.line_length(), e.page)) {
    e.error = true;
    return false;
  }
  e.rec_no = rec_no;
  e.top = e.cur = e.text->first();
  e.row = e.pos = e.offset = 0;
  MemoDrawAll(e);
  UiRefuseRecordChanged();
  return false;
}

// Gives the record held for the edit back to other stations.
void EndSharedEdit(MemoEditor& e) {
  if (!e.record_locked) return;
  e.record_locked = false;
  WorkArea* place = nullptr;
  if (const FieldDesc* desc = DbFieldLookup(place, e.field)) DbEndEdit(*desc->area);
}

void Loop(MemoEditor& e) {
  while (!e.done && !e.error) {
    MemoViewUpdate(e);
    assert(MemoEditCheckInvariants().empty());
    const RawKey key = KbdGetKey();
    if (key == kKeyCtrlW && !e.view_only) {
      if (!e.unshowable) Save(e);
      e.done = true;
    } else if (Allowed(e, key) && (!MemoIsEditKey(key) || BeginSharedEdit(e))) {
      if (!e.view_only && MemoIsEditKey(key)) e.changed = true;
      MemoEditKey(e, key, KbdLastCharacter());
      if (e.error) RtSetStatus(RuntimeError::kOutOfMemory);
    }
  }
}

// The memo window of a GET, "top,left,bottom,right"; the whole current window when
// it has none or it does not read as four numbers.
void GetWindow(const GetItem& get, int32_t (&rect)[4]) {
  const Window* w = WinCurrent();
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = w->height - 1;
  rect[3] = w->width - 1;
  if (!get.memo_window) return;
  std::string_view spec = *get.memo_window;
  int32_t values[4];
  for (int32_t& value : values) {
    const size_t comma = std::min(spec.find(','), spec.size());
    const std::string_view part = spec.substr(0, comma);
    const size_t digits = part.find_first_not_of(' ');
    if (digits == std::string_view::npos) return;
    value = static_cast<int32_t>(NumVal(part));
    spec.remove_prefix(std::min(comma + 1, spec.size()));
  }
  std::copy(std::begin(values), std::end(values), rect);
}

RawKey MemoGet(GetItem& get, bool /*entered*/) {
  const RawKey key = KbdGetKey();
  if (key != kKeyCtrlPgDn) return key;
  int32_t rect[4];
  GetWindow(get, rect);
  const Window* w = WinCurrent();
  ScrSaveRegion(w->top + rect[0], w->left + rect[1], w->top + rect[2], w->left + rect[3],
                kGetMemoScreen);
  UiMemoEdit(rect[0], rect[1], rect[2], rect[3], get.field, 1);
  UiMemoEditEnd();
  ScrRestoreRegion(w->top + rect[0], w->left + rect[1], w->top + rect[2], w->left + rect[3],
                   kGetMemoScreen);
  ScrReleaseScreen(kGetMemoScreen);
  return kKeyEnter;
}

}  // namespace

int32_t UiMemoEdit(int32_t top, int32_t left, int32_t bottom, int32_t right,
                   std::string_view field, int32_t mode) {
  Editor().saved_new = false;
  Editor().error = false;
  Editor().done = false;
  const Window* w = WinCurrent();
  const int32_t last_row = std::min({bottom, kLastScreenRow, w->height - 1});
  const int32_t width = std::min(right - left + 1, std::min<int32_t>(w->width, kLastScreenColumn + 1) - left);
  if (top < 0 || left < 0 || last_row < top || width <= 0) return 1;

  WorkArea* place = nullptr;
  const FieldDesc* desc = DbFieldLookup(place, field);
  if (desc == nullptr) RtError(RuntimeError::kNoField);
  // Another field's characters are no block number: editing them as one would write
  // a memo text over whatever block they happen to name.
  if ((desc->type & ~0x20) != 'M') return 1;
  const WorkArea& area = *desc->area;
  const MemoHooks& hooks = DbMemoHooks();
  const std::string file = hooks.file_name != nullptr ? hooks.file_name(field) : DbMemoFileName(field);
  const uint32_t block = BlockOf(DbFieldGet(*desc));
  const auto line_length =
      static_cast<uint16_t>(std::clamp<int32_t>(SetBlock().memo_width, 1, kMaxLineLength));
  const bool same = Editor().text && block != 0 && Editor().file_name == file &&
                    Editor().rec_no == area.rec_no && Editor().block == block &&
                    Editor().text->line_length() == line_length;
  if (!same) {
    if (!Load(file, block, line_length, area.code_page)) {
      Editor().error = true;
      return 1;
    }
    Editor().rec_no = area.rec_no;
  }
  MemoEditor& e = Editor();
  e.first_row = top;
  e.rows = last_row - top + 1;
  e.first_col = left;
  e.width = width;
  e.step = (width - 1) / 2 + 1;
  e.view_only = mode == 0;
  e.read_only_table = area.read_only;
  e.insert = true;
  e.top = e.cur = e.text->first();
  e.row = e.pos = e.offset = 0;
  MemoDrawAll(e);
  e.field = field;
  Loop(e);
  EndSharedEdit(e);
  return 1;
}

void UiMemoEditEnd() { Release(); }

void UiMemoInstallGetHandler() { UiSetMemoGetHandler(MemoGet); }

std::string MemoEditCheckInvariants() {
  const MemoEditor& e = Editor();
  if (!e.text) return e.cur == nullptr && e.top == nullptr ? "" : "lines without a text";
  if (std::string text = e.text->CheckInvariants(); !text.empty()) return text;
  if (e.text->first() == nullptr) return "a loaded text has no line";
  if (e.cur == nullptr || e.top == nullptr) return "no cursor or top line";
  int32_t row = 0;
  const MemoTextLine* line = e.top;
  while (line != nullptr && line != e.cur) {
    line = line->next;
    ++row;
  }
  if (line == nullptr) return "the cursor line is not at or below the top line";
  if (!e.done && !e.error && row != e.row) return "the cursor row does not match its line";
  if (!e.done && !e.error && (e.row < 0 || e.row >= e.rows)) return "the cursor row is outside the window";
  if (e.pos < 0 || e.pos > e.line_length()) return "the cursor is beyond the line length";
  if (e.offset < 0) return "the scroll offset is negative";
  return {};
}

void MemoEditResetForTest() {
  if (state && state->text) state->text->ForgetForTest();
  state.reset();
}

}  // namespace zemlak
