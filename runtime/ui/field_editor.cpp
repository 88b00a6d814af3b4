// The field editor: one GET, key by key, under its picture's input rules. The text is
// characters, one a position; positions are 0-based indices into the template;
// literals are skipped by the cursor and never change. The visible part is the S width
// (when smaller than the text) from a scroll offset that follows the cursor.
#include <optional>
#include <string>

#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/ui/get_internal.h"
#include "runtime/ui/picture.h"
#include "runtime/platform/cp437.h"
#include "runtime/values/code_page_chars.h"
#include "runtime/values/collate.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

constexpr std::size_t kNone = std::string::npos;
// The overwrite cursor: scan lines 1 to 6.
constexpr uint16_t kOverwriteStart = 1;
constexpr uint16_t kOverwriteEnd = 6;

bool OneOf(char32_t c, std::string_view set) {
  return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}
bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Runs `edit` (a helper of numbers, dates and choices, which work on code page 437
// texts) on the characters of `text`.
template <typename Edit>
void EditNarrow(std::u32string& text, Edit edit) {
  std::string narrow = CharsTo437(text);
  edit(narrow);
  text = CharsOf437(narrow);
}

class FieldEditor {
 public:
  explicit FieldEditor(GetItem& get)
      : get_(get), pic_(GetEditPicture(get)), text_(get.text.begin(), get.text.end()) {
    if (!get.tmpl.empty()) text_.resize(get.tmpl.size(), U' ');
    start_ = text_;
    numeric_ = GetIsNumeric(get);
    choice_ = pic_.functions.find('M') != std::string::npos;
    width_ =
        get.scroll_width > 0 && get.scroll_width < text_.size() ? get.scroll_width : text_.size();
    page_ = GetCodePage(get);
    locked_ = !GetShowsAll(get);
  }

  RawKey Run();

 private:
  bool Editable(std::size_t i) const { return i < text_.size() && PicIsEditableAt(get_.tmpl, i); }
  char TemplateAt(std::size_t i) const { return get_.tmpl.empty() ? 'X' : get_.tmpl[i]; }
  char32_t BlankAt(std::size_t i) const { return TemplateAt(i) == '*' ? U'*' : U' '; }
  std::size_t Next(std::size_t from) const;  // first editable position after `from`
  std::size_t Prev(std::size_t from) const;  // last editable position before `from`
  std::size_t First() const { return Editable(0) ? 0 : Next(0); }
  std::size_t RunEnd(std::size_t from) const;  // last position of the editable run at `from`

  void Draw();
  void BlankFrom(std::size_t from, std::size_t to);
  void DeleteAt(std::size_t pos);
  void RefreshSeparators();
  bool Accepts(char t, char32_t c) const;
  // Each returns true when the key ended the edit (the result in result_).
  bool Act(RawKey key);
  bool ActChoice(RawKey key);
  bool Type(char32_t c);
  // Types the character of a typed key: its own character (KbdLastCharacter), the
  // bell when it has none.
  bool TypeKey();
  // Refuses a character that `page_` has no form for: in a field with the message why.
  void RefuseNoForm();
  void DecimalPoint();
  void NumberSeparator(char c);
  void SetChoice(const std::string& entry);
  bool End(RawKey key) {
    result_ = key;
    return true;
  }
  void Finish();
  // Rings the bell and shows `why` on the window's last row until the next key.
  void Refuse(std::string_view why);

  GetItem& get_;
  Picture pic_;
  std::u32string text_;
  std::u32string start_;
  bool numeric_ = false;
  bool choice_ = false;
  bool first_key_ = true;  // no key other than a refused character came yet
  bool refused_ = false;   // the last key was a refused character
  bool typed_ = false;
  std::size_t cursor_ = 0;
  std::size_t offset_ = 0;
  std::size_t width_ = 0;
  RawKey result_ = 0;
  CodePage page_ = CodePage::k437;
  bool locked_ = false;   // the field holds characters the screen cannot show
  bool message_shown_ = false;  // a refusal message is on the last row
  // A '.' typed in a number was taken as its decimal point: the edit as it was just
  // before, and the digits typed since. A ',' that follows makes that '.' a thousands
  // separator (the German way of writing 1.234,56); any other key forgets it.
  struct PointTaken {
    std::u32string text;
    std::size_t cursor = 0;
    bool first_key = true;
    std::string digits;
  };
  std::optional<PointTaken> point_;
};

// Keys that change the text (the ones a field with unshowable characters refuses).
bool IsEditKey(RawKey key) {
  return (key >= 32 && key <= 255) || key == kKeyBackspace || key == kKeyDel ||
         key == kKeyCtrlY || key == kKeyNoForm;
}

void FieldEditor::Refuse(std::string_view why) {
  OutBell();
  if (message_shown_) RestoreLastRow(kRefusedRow);
  ShowOnLastRow(kRefusedRow, why);
  // The flag tells Run to put the row back when the next key arrives.
  message_shown_ = true;
}

// In template 99-99 the position after 1 is 3, because the literal at 2 is skipped.
std::size_t FieldEditor::Next(std::size_t from) const {
  for (std::size_t i = from + 1; i < text_.size(); ++i) {
    if (Editable(i)) return i;
  }
  return kNone;
}

std::size_t FieldEditor::Prev(std::size_t from) const {
  // The test is made before the decrement takes effect, so the unsigned index can count down to 0,
  // and from 0 the loop does not run at all.
  for (std::size_t i = from; i-- > 0;) {
    if (Editable(i)) return i;
  }
  return kNone;
}

// Insertions and deletions shift characters only up to this end, which keeps literals in place: in
// XX-XX the run at 0 ends at 1. The start itself must be editable.
std::size_t FieldEditor::RunEnd(std::size_t from) const {
  std::size_t end = from;
  while (Editable(end + 1)) ++end;
  return end;
}

void FieldEditor::Draw() {
  const std::u32string visible = text_.substr(std::min(offset_, text_.size()), width_);
  WinWriteChars(static_cast<uint16_t>(get_.row), static_cast<uint16_t>(get_.col), visible,
                static_cast<uint32_t>(width_), get_.color);
  Window* w = WinCurrent();
  WinPlaceCursor(static_cast<uint16_t>(get_.row),
                 static_cast<uint16_t>(get_.col + static_cast<int>(cursor_ - offset_)));
  if (w->cursor_on) {
    const ScreenInfo& info = ScrScreenInfo();
    if (InsertMode()) {
      ScrBiosCursorShape(info.startup_cursor_start, info.startup_cursor_end);
    } else {
      ScrBiosCursorShape(kOverwriteStart, kOverwriteEnd);
    }
  }
}

// The range excludes `to`, and a `to` past the text is harmless. Literals stay, and '*' positions
// are filled with '*'.
void FieldEditor::BlankFrom(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < text_.size(); ++i) {
    if (Editable(i)) text_[i] = BlankAt(i);
  }
}

void FieldEditor::DeleteAt(std::size_t pos) {
  if (!Editable(pos)) return;
  const std::size_t end = RunEnd(pos);
  // Only the run closes up: deleting at 0 in "ab-cd" under XX-XX gives "b -cd".
  for (std::size_t i = pos; i < end; ++i) text_[i] = text_[i + 1];
  text_[end] = BlankAt(end);
  typed_ = true;
  ReadMarkUpdated();
}

void FieldEditor::RefreshSeparators() {
  if (numeric_) EditNarrow(text_, [&](std::string& t) { PicRefreshSeparators(t, get_.tmpl); });
}

bool FieldEditor::Accepts(char t, char32_t c) const {
  if (pic_.letters_only && !IsAsciiLetter(c)) return false;
  switch (t) {
    case '#':
    case '*': return OneOf(c, " +-0123456789");
    case '9': return IsDigit(c);
    case 'A': return IsAsciiLetter(c);
    case 'L': return OneOf(c, "JjNnTtFfYy");
    case 'N': return IsAsciiLetter(c) || IsDigit(c);
    case 'Y': return OneOf(c, "JjNn");
    default: return true;
  }
}

void FieldEditor::RefuseNoForm() {
  // A field says which code page lacks the character; a variable only refuses it.
  if (get_.kind == 'F') {
    Refuse(kNoFormText);
  } else {
    OutBell();
  }
  refused_ = true;
}

bool FieldEditor::TypeKey() {
  const char32_t c = KbdLastCharacter();
  if (c == 0) {
    RefuseNoForm();
    return false;
  }
  return Type(c);
}

bool FieldEditor::Type(char32_t c) {
  ReadMarkUpdated();
  if (pic_.clear_first && first_key_) BlankFrom(0, text_.size());
  if (!Editable(cursor_) || !Accepts(TemplateAt(cursor_), c)) {
    OutBell();
    refused_ = true;
    return false;
  }
  const char t = TemplateAt(cursor_);
  if (pic_.upper_all || t == '!') c = CpUpper(page_, c);
  if (c == U' ' && t == '*') c = U'*';
  std::string bytes;
  if (!CpAppendBytes(page_, c, bytes)) {
    RefuseNoForm();
    return false;
  }
  std::u32string typed = text_;
  if (InsertMode()) {
    for (std::size_t i = RunEnd(cursor_); i > cursor_; --i) typed[i] = typed[i - 1];
  }
  typed[cursor_] = c;
  // In a UTF-8 table a character that would not fit the field's bytes whole is refused.
  if (!GetFits(get_, typed)) {
    OutBell();
    refused_ = true;
    return false;
  }
  text_ = std::move(typed);
  typed_ = true;
  RefreshSeparators();
  const std::size_t next = Next(cursor_);
  if (next == kNone) {
    // A cell keeps the cursor behind its last position, where nothing more fits.
    if (get_.cell) {
      cursor_ = text_.size();
      return false;
    }
    OutBell();
    return End(kEditPastEnd);
  }
  cursor_ = next;
  return false;
}

void FieldEditor::DecimalPoint() {
  ReadMarkUpdated();
  typed_ = true;
  const std::string_view tmpl = get_.tmpl;
  if (numeric_) {
    const std::size_t point = PicDecimalPos(tmpl);
    if (!first_key_) BlankFrom(cursor_, point == kNone ? text_.size() : point);
    EditNarrow(text_, [&](std::string& t) { PicNormalizeNumber(t, tmpl); });
    RefreshSeparators();
  } else {
    if (cursor_ == 1 || cursor_ == 4) text_[cursor_] = U' ';
    const std::string held = GetHeldValue(get_);
    EditNarrow(text_, [&](std::string& t) { PicCompleteDate(t, static_cast<int>(cursor_), held); });
  }
  for (std::size_t step = 1; step <= tmpl.size(); ++step) {
    const std::size_t i = (cursor_ + step) % tmpl.size();
    if (tmpl[i] != '.') continue;
    if (const std::size_t next = Next(i); next != kNone) cursor_ = next;
    return;
  }
}

void FieldEditor::NumberSeparator(char c) {
  // A number without decimals has no place for either: the bell, nothing typed.
  if (PicDecimalPos(get_.tmpl) == kNone) {
    OutBell();
    refused_ = true;
    return;
  }
  if (point_) {
    // The '.' taken before was a thousands separator: the digits since belong in front
    // of the decimal point.
    const PointTaken taken = std::move(*point_);
    point_.reset();
    text_ = taken.text;
    cursor_ = taken.cursor;
    first_key_ = taken.first_key;
    for (const char digit : taken.digits) {
      Type(digit);
      first_key_ = false;
    }
  }
  if (c == '.') point_ = PointTaken{text_, cursor_, first_key_, {}};
  DecimalPoint();
}

void FieldEditor::SetChoice(const std::string& entry) {
  const std::size_t size = text_.size();
  text_ = CharsOf437(entry);
  if (size > 0) text_.resize(size, U' ');
  ReadMarkUpdated();
  typed_ = true;
}

bool FieldEditor::ActChoice(RawKey key) {
  const std::string_view list = pic_.choices;
  switch (key) {
    case ' ':
    case kKeyRight: SetChoice(PicNextChoice(list, CharsTo437(text_))); return false;
    case kKeyLeft: SetChoice(PicPrevChoice(list, CharsTo437(text_))); return false;
    case kKeyHome:
    case kKeyEnd:
    case kKeyBackspace:
    case kKeyDel:
    case kKeyIns:
    case kKeyCtrlLeft:
    case kKeyCtrlRight:
    case kKeyCtrlY: return Act(key);
    default: break;
  }
  if (key >= 32 && key <= 255) {
    const std::string current = CharsTo437(text_);
    const std::string chosen = PicChoiceByLetter(list, current, static_cast<char>(key));
    if (chosen != current) SetChoice(chosen);
    return false;
  }
  return Act(key);
}

bool FieldEditor::Act(RawKey key) {
  const bool digit = key >= '0' && key <= '9';
  if (!digit && key != '.' && key != ',') point_.reset();
  if (key >= 32 && key <= 255) {
    // Numbers take the decimal comma as the decimal point.
    if (numeric_ && (key == '.' || key == ',')) {
      NumberSeparator(static_cast<char>(key));
      return false;
    }
    if (key == '.' && get_.type == ValueType::kDate) {
      DecimalPoint();
      return false;
    }
    if (digit && point_) point_->digits += static_cast<char>(key);
    return TypeKey();
  }
  switch (key) {
    case kKeyRight: {
      const std::size_t next = Next(cursor_);
      if (next == kNone) return End(kKeyRight);
      cursor_ = next;
      return false;
    }
    case kKeyLeft: {
      const std::size_t prev = Prev(cursor_);
      if (prev == kNone) return End(kKeyLeft);
      cursor_ = prev;
      return false;
    }
    case kKeyHome:
      if (!choice_ && First() != kNone) cursor_ = First();
      return false;
    case kKeyEnd: {
      if (choice_) return false;
      std::size_t last = kNone;
      for (std::size_t i = 0; i < text_.size(); ++i) {
        if (Editable(i) && text_[i] != U' ') last = i;
      }
      if (last == kNone) {
        if (First() != kNone) cursor_ = First();
      } else {
        const std::size_t next = Next(last);
        cursor_ = next == kNone ? last : next;
      }
      return false;
    }
    case kKeyCtrlRight: {
      std::size_t i = cursor_;
      while (i < text_.size() && text_[i] != U' ') ++i;
      while (i < text_.size() && (text_[i] == U' ' || !Editable(i))) ++i;
      if (i >= text_.size()) return End(kKeyCtrlRight);
      cursor_ = i;
      return false;
    }
    case kKeyCtrlLeft: {
      std::size_t i = cursor_;
      while (i > 0 && (text_[i - 1] == U' ' || !Editable(i - 1))) --i;
      if (i == 0) return End(kKeyCtrlLeft);
      --i;
      while (i > 0 && text_[i - 1] != U' ' && Editable(i - 1)) --i;
      cursor_ = i;
      return false;
    }
    case kKeyBackspace: {
      if (choice_) return false;
      const std::size_t prev = Prev(cursor_);
      if (prev == kNone) return End(kKeyBackspace);
      cursor_ = prev;
      DeleteAt(cursor_);
      RefreshSeparators();
      return false;
    }
    case kKeyDel:
      if (!choice_) {
        DeleteAt(cursor_);
        RefreshSeparators();
      }
      return false;
    case kKeyCtrlY:
      ReadMarkUpdated();
      if (!choice_) {
        BlankFrom(0, text_.size());
        typed_ = true;
        if (First() != kNone) cursor_ = First();
        RefreshSeparators();
      }
      return false;
    case kKeyIns: ReadToggleInsert(); return false;
    case kKeyNoForm: return TypeKey();
    case kKeyEnter:
      if (numeric_ && !first_key_ && !choice_) BlankFrom(cursor_, text_.size());
      return End(kKeyEnter);
    case kKeyEsc:
    case kKeyCtrlQ:
    case kKeyMouseRight: text_ = start_; return End(key);
    case kKeyMouseLeft: {
      const int32_t col = MouseCol() - get_.col;
      if (MouseRow() != get_.row || col < 0 || col >= static_cast<int32_t>(width_)) {
        return End(key);
      }
      const std::size_t at = offset_ + static_cast<std::size_t>(col);
      if (Editable(at)) {
        cursor_ = at;
      } else if (const std::size_t next = Next(at); next != kNone) {
        cursor_ = next;
      } else if (const std::size_t prev = Prev(at); prev != kNone) {
        cursor_ = prev;
      }
      return false;
    }
    case kKeyCtrlJ:
    case kKeyCtrlW:
    case kKeyUp:
    case kKeyDown:
    case kKeyPgUp:
    case kKeyPgDn:
    case kKeyCtrlEnd:
    case kKeyCtrlPgDn:
    case kKeyCtrlHome:
    case kKeyCtrlPgUp:
    case kKeyAltV: return End(key);
    default: ReadMarkUpdated(); return false;
  }
}

// Whether the editable characters of a number's edit text hold a sign but no digit.
bool SignOnly(std::u32string_view chars, std::string_view tmpl) {
  const std::string text = CharsTo437(chars);
  bool sign = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!PicIsEditableAt(tmpl, i)) continue;
    if (StrIsDigit(text[i])) return false;
    sign = sign || text[i] == '-' || text[i] == '+';
  }
  return sign;
}

void FieldEditor::Finish() {
  // A sign alone is no number: the value stays as it was.
  if (numeric_ && SignOnly(text_, get_.tmpl)) text_ = start_;
  if (numeric_) {
    EditNarrow(text_, [&](std::string& t) { PicNormalizeNumber(t, get_.tmpl); });
    RefreshSeparators();
  }
  if (get_.type == ValueType::kDate && typed_) {
    const std::string held = GetHeldValue(get_);
    EditNarrow(text_, [&](std::string& t) { PicCompleteDate(t, 10, held); });
  }
  if (result_ != kKeyEsc) get_.text.assign(text_.begin(), text_.end());
  GetShow(get_, get_.color);
  WinApplyCursor(WinCurrent());
}

RawKey FieldEditor::Run() {
  if (const std::size_t first = First(); first != kNone) cursor_ = first;
  RefreshSeparators();
  for (;;) {
    Draw();
    const RawKey key = get_.cell ? KbdGetKeyUnrun() : KbdGetKey();
    // A hot key may have cleared the GETs; then `get_` is gone.
    if (ReadCurrentGet() != &get_) return kKeyEsc;
    if (message_shown_) {
      RestoreLastRow(kRefusedRow);
      message_shown_ = false;
    }
    // A cell's edit ends before a hot key runs: the READ hands the key back.
    if (get_.cell && KbdIsHotKey(key)) {
      result_ = key;
      break;
    }
    if (locked_ && IsEditKey(key)) {
      Refuse(kUnshowableText);
      continue;
    }
    const bool ended = choice_ ? ActChoice(key) : Act(key);
    // A refused character changes nothing: the edit goes on as if it had not come.
    if (!refused_) first_key_ = false;
    refused_ = false;
    if (ended) break;
    // Behind the last position (a full cell) the view ends with the last character.
    const std::size_t shown = std::min(cursor_, text_.empty() ? 0 : text_.size() - 1);
    if (shown >= offset_ + width_) offset_ = shown - width_ + 1;
    if (shown < offset_) offset_ = shown;
  }
  if (message_shown_) RestoreLastRow(kRefusedRow);
  Finish();
  return result_;
}

}  // namespace

RawKey UiEditField(GetItem& get) { return FieldEditor(get).Run(); }

}  // namespace zemlak
