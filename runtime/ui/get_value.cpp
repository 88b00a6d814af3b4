// The values behind GETs: the edit text of a field or variable, its display, writing
// it back, and the range and date checks of a finished edit.
#include <algorithm>
#include <string>

#include "runtime/screen/box.h"
#include "runtime/screen/video.h"
#include "runtime/core/errors.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/ui/get_internal.h"
#include "runtime/ui/picture.h"
#include "runtime/platform/cp437.h"
#include "runtime/values/code_page_chars.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/value.h"

namespace zemlak {
namespace {

constexpr std::string_view kTrueLetters = "jJyYtT";

// SAY of a field: the stored bytes of the current record in code page 437, the
// placeholder for a character it lacks; found as the table engine resolves field
// references.
std::optional<ScrField> FieldForSay(std::string_view name) {
  WorkArea* place = nullptr;
  const FieldDesc* field = DbFieldLookup(place, name);
  if (field == nullptr) return std::nullopt;
  std::string shown;
  for (const char32_t ch : CpToChars(field->area->code_page, DbFieldView(*field))) {
    const int code = platform::Cp437CodeOf(ch);
    shown += static_cast<char>(code < 0 ? platform::Cp437CodeOf(kCharPlaceholder) : code);
  }
  return ScrField{ValTypeFromLetter(field->type).value_or(ValueType::kText), shown, field->dec};
}

// A stored value as the user sees it: tables written by other tools pad fields with
// zero bytes, which show and edit as blanks.
std::string NulAsBlank(std::string value) {
  std::replace(value.begin(), value.end(), '\0', ' ');
  return value;
}

// The GET's value as the edit starts from it: the field of the current record (its
// stored bytes, zero bytes as blanks, blanks at BOF or EOF) or the variable.
std::string SourceText(const GetItem& get) {
  if (get.kind == 'F') {
    if (get.type == ValueType::kMemo) return {};
    return NulAsBlank(DbFieldGet(get.field));
  }
  struct Visit {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::string* s) const { return *s; }
    std::string operator()(int16_t* l) const { return *l != 0 ? "J" : "N"; }
    // Numbers are read by SourceNumber.
    std::string operator()(int32_t*) const { return {}; }
    std::string operator()(double*) const { return {}; }
  };
  return std::visit(Visit{}, get.variable);
}

double SourceNumber(const GetItem& get) {
  if (get.kind == 'V') {
    if (auto* d = std::get_if<double*>(&get.variable)) return **d;
    if (auto* i = std::get_if<int32_t*>(&get.variable)) return **i;
  }
  return NumVal(SourceText(get));
}

// Runs `write` on the GET's field under the temporary record lock that a network
// asks for. A refused lock leaves the field unwritten, sets NETERR and the pending
// code 4002; the READ goes on.
template <typename Write>
void WriteLocked(const GetItem& get, Write write) {
  WorkArea* place = nullptr;
  const FieldDesc* field = DbFieldLookup(place, get.field);
  WorkArea* area = field != nullptr && DbNetPresent() && !field->area->eof ? field->area : nullptr;
  if (area != nullptr && !DbLockFor(*area, true)) {
    DbSetNetErr();
    RtSetStatus(RuntimeError::kRecordLockFailed);
    return;
  }
  write();
  if (area != nullptr) DbReleaseFor(*area, true);
}

// Writes a date edit back. An edit that still shows the value held when it began
// keeps that value byte for byte (restoring it where a rejected edit wrote another);
// a changed one is read against the held date, so two-digit years stay in its
// century.
void AssignDate(GetItem& get, std::string_view held) {
  const std::string text = CharsTo437(get.text);
  const std::string shown_held =
      PicTransformText(DateToChar(NulAsBlank(std::string(held))), GetEditPicture(get));
  const std::string value = text == shown_held ? std::string(held) : PicReadDate(text, held);
  if (get.kind == 'F') {
    if (DbFieldGet(get.field) != value) {
      WriteLocked(get, [&] { DbReplace(get.field, std::string_view(value)); });
    }
  } else if (auto* s = std::get_if<std::string*>(&get.variable)) {
    if (**s != value) **s = value;
  }
}

}  // namespace

void GetInstallFieldReader() { ScrSetFieldReader(&FieldForSay); }

std::u32string GetBuildText(const GetItem& get) {
  const Picture pic = GetEditPicture(get);
  switch (get.type) {
    case ValueType::kNumber:
    case ValueType::kInteger: return CharsOf437(PicTransformNumber(SourceNumber(get), pic));
    case ValueType::kDate: return CharsOf437(PicTransformText(DateToChar(SourceText(get)), pic));
    case ValueType::kText: {
      const CodePage page = GetCodePage(get);
      const std::string bytes = SourceText(get);
      std::u32string chars = CpToChars(page, bytes);
      if (page == CodePage::kUtf8 && get.kind == 'F') chars.resize(bytes.size(), U' ');
      return PicTransformChars(chars, pic, page);
    }
    default: return CharsOf437(PicTransformText(SourceText(get), pic));
  }
}

bool GetFits(const GetItem& get, std::u32string_view text) {
  if (get.type != ValueType::kText) return true;
  const CodePage page = GetCodePage(get);
  std::string bytes;
  for (const char32_t ch : text) {
    if (!CpAppendBytes(page, ch, bytes)) return false;
  }
  if (page != CodePage::kUtf8 || get.kind != 'F') return true;
  const std::size_t end = text.find_last_not_of(U' ');
  const std::u32string_view used = text.substr(0, end == std::u32string_view::npos ? 0 : end + 1);
  WorkArea* place = nullptr;
  const FieldDesc* field = DbFieldLookup(place, get.field);
  return field == nullptr || CpByteLength(page, used) <= field->len;
}

std::string GetHeldValue(const GetItem& get) {
  if (get.kind == 'F') return get.type == ValueType::kMemo ? std::string() : DbFieldGet(get.field);
  if (auto* s = std::get_if<std::string*>(&get.variable)) return **s;
  return {};
}

// Writes the edit text back to the field or the variable. A field that already holds
// this value is not rewritten, so a table changes only where the user changed it.
void GetAssign(GetItem& get, std::string_view held) {
  if (get.type == ValueType::kDate) {
    AssignDate(get, held);
    return;
  }
  const std::u32string_view chars = get.text;
  const std::string narrow = CharsTo437(chars);
  const std::string_view text = narrow;
  const bool truth = !text.empty() && kTrueLetters.find(text[0]) != std::string_view::npos;
  const CodePage page = GetCodePage(get);
  // Every character typed has a form in the code page (the editor refuses the others),
  // so the text always goes back; a UTF-8 field's text without its trailing blanks.
  const auto bytes_of = [&]() -> std::optional<std::string> {
    if (page != CodePage::kUtf8 || get.kind != 'F') return CpFromChars(page, chars);
    const std::size_t end = chars.find_last_not_of(U' ');
    return CpFromChars(page, chars.substr(0, end == std::u32string_view::npos ? 0 : end + 1));
  };
  if (get.kind == 'F') {
    // A field shown with placeholders keeps its bytes: the placeholders stand for
    // characters the edit text cannot hold.
    if (get.type == ValueType::kMemo || GetBuildText(get) == chars || !GetShowsAll(get)) return;
    WriteLocked(get, [&] {
      switch (get.type) {
        case ValueType::kNumber: DbReplace(get.field, PicReadNumber(text, get.tmpl)); break;
        case ValueType::kLogical: DbReplace(get.field, truth); break;
        default:
          if (const auto bytes = bytes_of()) DbReplace(get.field, std::string_view(*bytes));
          break;
      }
    });
    return;
  }
  if (auto* s = std::get_if<std::string*>(&get.variable)) {
    **s = bytes_of().value_or(narrow);
    return;
  }
  struct Visit {
    const GetItem& get;
    std::string_view text;
    bool truth;
    void operator()(std::monostate) const {}
    void operator()(std::string*) const {}
    void operator()(int16_t* l) const { *l = truth ? 1 : 0; }
    void operator()(int32_t* i) const {
      const double n = PicReadNumber(text, get.tmpl);
      *i = static_cast<int32_t>(std::clamp(n, -2147483648.0, 2147483647.0));
    }
    void operator()(double* d) const { *d = PicReadNumber(text, get.tmpl); }
  };
  std::visit(Visit{get, text, truth}, get.variable);
}

// The range, date and validation checks of a finished edit.
bool GetInRange(const GetItem& get, std::string_view held) {
  const std::string text = CharsTo437(get.text);
  if (GetIsNumeric(get)) {
    if (!get.has_range) return true;
    const double n = PicReadNumber(text, get.tmpl);
    return n >= get.range_low && n <= get.range_high;
  }
  if (get.type == ValueType::kDate) {
    if (!PicCheckDate(text, held)) return false;
    if (!get.has_range) return true;
    const double days = DateTextToDays(PicReadDate(text, held));
    return days >= get.range_low && days <= get.range_high;
  }
  return true;
}

CodePage GetCodePage(const GetItem& get) {
  if (get.kind != 'F') return get.code_page;
  WorkArea* place = nullptr;
  const FieldDesc* field = DbFieldLookup(place, get.field);
  return field != nullptr ? field->area->code_page : CodePage::k437;
}

bool GetShowsAll(const GetItem& get) {
  if (get.kind != 'F' || get.type == ValueType::kMemo) return true;
  WorkArea* place = nullptr;
  const FieldDesc* field = DbFieldLookup(place, get.field);
  return field == nullptr || field->area->bof || field->area->eof ||
         CpDefinesAll(field->area->code_page, DbFieldView(*field));
}

bool GetIsNumeric(const GetItem& get) {
  return get.type == ValueType::kNumber || get.type == ValueType::kInteger;
}

Picture GetEditPicture(const GetItem& get) {
  return PicParse(PicEditFunctions(get.functions), get.tmpl);
}

std::u32string GetDisplayText(const GetItem& get) {
  const Picture pic = PicParse(get.functions, get.tmpl);
  std::u32string shown =
      GetIsNumeric(get)
          ? CharsOf437(PicTransformNumber(PicReadNumber(CharsTo437(get.text), get.tmpl), pic))
          : PicTransformChars(get.text, pic, GetCodePage(get));
  if (get.scroll_width > 0 && shown.size() > get.scroll_width) shown.resize(get.scroll_width);
  return shown;
}

void GetShow(const GetItem& get, uint8_t attribute) {
  const std::u32string shown = GetDisplayText(get);
  WinWriteChars(static_cast<uint16_t>(get.row), static_cast<uint16_t>(get.col), shown,
                static_cast<uint32_t>(shown.size()), attribute);
}

}  // namespace zemlak
