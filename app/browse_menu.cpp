// The F10 menu with its record-number input, search dialog and the move to the next
// invalid value, and F9. The search
// condition holds its own copy of the text and the field it searches, so that F9
// continues exactly the search that was started, whatever the dialog held since.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/browse_commands.h"
#include "app/dialog_frame.h"
#include "app/viewer_index.h"
#include "app/viewer_state.h"
#include "runtime/core/progress.h"
#include "runtime/input/menu.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/table/fields.h"
#include "runtime/table/locate.h"
#include "runtime/table/navigation.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/get_read.h"
#include "runtime/values/code_page_chars.h"
#include "runtime/values/collate.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

constexpr std::string_view kMenuScreen = "scrPopUpBrowseMenu";
enum Choice : int32_t { kFirst, kLast, kNumber, kFind, kInvalid, kOrder, kRebuild, kBack };
// The prompts, each as wide as the longest so that the light bar keeps its width; the
// order and the rebuild only with indexes open.
struct Prompt {
  std::string_view text;
  Choice choice;
};
constexpr Prompt kPrompts[] = {
    {"#Erster Satz             ", kFirst},  {"#Letzter Satz            ", kLast},
    {"#Satz Nr.:               ", kNumber}, {"#Finde ...               ", kFind},
    {"#N\x84" "chster ung\x81" "ltiger Wert", kInvalid},
    {"#Reihenfolge ...         ", kOrder},  {"#Index neu aufbauen      ", kRebuild},
    {"#Zur\x81" "ck                  ", kBack}};
constexpr int32_t kPromptWidth = 24;
constexpr std::string_view kNotFound = "Suchbegriff nicht gefunden !";
constexpr std::string_view kNoInvalid = "Kein ung\x81" "ltiger Wert mehr !";
constexpr int32_t kSearchTextWidth = 20;
constexpr int32_t kSearchFieldWidth = 10;


// "Satz Nr.:": goes to the record number typed; Esc leaves the pointer alone.
void GoToNumber() {
  int32_t rec_no = static_cast<int32_t>(DbRecNo());
  ScrBox(5, 5, 7, 16, kDialogFrame);
  ScrSay(6, 6, 'C', std::string_view("Nr:"));
  GetOptions options;
  options.tmpl = "999999";
  UiGet(-1, -1, 'I', &rec_no, options);
  UiRead();
  if (KbdLastKey() != kCodeEsc) {
    DbGoTo(rec_no);
    if (DbBof()) {
      DbGoTo(kDbTop);
    } else if (DbEof()) {
      DbGoTo(kDbBottom);
    }
  }
  BrowseRefresh() = true;
}

// The field named `name` in full (any case), searched from the last field down.
const FieldDesc* FindField(std::string_view name, int32_t field_count) {
  if (name.empty()) return nullptr;
  const std::string wanted = StrUpper(name);
  for (int32_t k = field_count; k >= 1; --k) {
    if (StrUpper(DbFieldName(k)) == wanted) return DbFieldByNo(k);
  }
  return nullptr;
}

// "Finde ...": asks for a text and a field name, then searches from the first record.
// Esc in the dialog is a cancel: nothing is searched and the last search stays.
void FindDialog(int32_t field_count) {
  std::string& text = App().search_text;
  std::string& field_name = App().search_field;
  ScrBox(6, 5, 9, 35, kDialogFrame);
  text.assign(kSearchTextWidth, ' ');
  field_name.assign(kSearchFieldWidth, ' ');
  ScrSay(7, 6, 'C', std::string_view("Suche"));
  // The text takes every character that can be typed, to be found in any code page.
  GetOptions any_character;
  any_character.code_page = CodePage::kUtf8;
  UiGet(-1, -1, 'C', &text, any_character);
  ScrSay(8, 6, 'C', std::string_view("Feld "));
  GetOptions capitals;
  capitals.functions = "!";
  UiGet(-1, -1, 'C', &field_name, capitals);
  UiRead();
  if (KbdLastKey() == kCodeEsc) return;
  if (StrEmpty(field_name)) field_name = DbFieldName(1);
  text = StrAllTrim(text);
  field_name = StrAllTrim(field_name);
  const FieldDesc* field = FindField(field_name, field_count);
  if (field == nullptr) {
    Alarm();
    return;
  }
  const int32_t rec_no = static_cast<int32_t>(DbRecNo());
  bool found = false;
  try {
    found = DbLocate(0, FieldSearchCondition(text, *field));
  } catch (const RtCancelled&) {
    // Esc during the search: the pointer and the last search are as they were.
    BrowseRefresh() = true;
    return;
  }
  if (found) {
    BrowseRefresh() = true;
    return;
  }
  ScrSay(8, 6, 'C', kNotFound);
  KbdInkey(0);
  DbGoTo(rec_no);
}

// "Nächster ungültiger Wert": the grid moves to the next value that is no number,
// date or logical of its field; without one the alarm sounds and a message stays
// until a key is pressed.
void NextInvalid() {
  if (UiBrowseNextInvalid()) return;
  Alarm();
  ScrBox(8, 5, 10, 8 + static_cast<int32_t>(kNoInvalid.size()), kDialogFrame);
  ScrSay(9, 7, 'C', kNoInvalid);
  KbdInkey(0);
}

}  // namespace

namespace {

// Whether the folded characters `stored` (one an index, through `at`) hold `text`.
template <typename At>
bool HoldsFolded(std::u32string_view text, std::size_t stored, At at) {
  if (text.size() > stored) return false;
  const char32_t first = CharLower(text[0]);
  const std::size_t last_start = stored - text.size();
  for (std::size_t i = 0; i <= last_start; ++i) {
    if (at(i) != first) continue;
    std::size_t j = 1;
    while (j < text.size() && at(i + j) == CharLower(text[j])) ++j;
    if (j == text.size()) return true;
  }
  return false;
}

}  // namespace

bool FieldContains(std::u32string_view text, std::string_view value, CodePage page) {
  if (text.empty()) return true;
  if (page != CodePage::kUtf8) {
    // One folded character a byte, from the code page's table: no text is made.
    const std::array<char32_t, 256>& fold = CpFoldTable(page);
    return HoldsFolded(text, value.size(),
                       [&](std::size_t i) { return fold[static_cast<uint8_t>(value[i])]; });
  }
  std::u32string chars;
  CpAppendChars(page, value, chars);
  for (char32_t& ch : chars) ch = CharLower(ch);
  return HoldsFolded(text, chars.size(), [&](std::size_t i) { return chars[i]; });
}

DbCondition FieldSearchCondition(std::string_view text, const FieldDesc& field) {
  // The typed text as characters and the field's fold table, once for the whole search.
  const CodePage page = field.area->code_page;
  const std::array<char32_t, 256>* fold = page != CodePage::kUtf8 ? &CpFoldTable(page) : nullptr;
  return [needle = CpToChars(CodePage::kUtf8, text), field = &field, fold, page] {
    const std::string_view value = DbFieldView(*field);
    if (fold == nullptr || needle.empty()) return FieldContains(needle, value, page) ? 1 : 0;
    return HoldsFolded(needle, value.size(),
                       [&](std::size_t i) { return (*fold)[static_cast<uint8_t>(value[i])]; })
               ? 1
               : 0;
  };
}

int16_t PopUpBrowseMenu() {
  const int32_t field_count = DbFieldCount();
  if (ReadCurrentGet() != nullptr) return 0;
  ScrSaveScreen(kMenuScreen);
  const std::string colour = ScrSwapColor(kDialogColour);
  const bool indexed = ViewerHasIndexes();
  std::vector<Prompt> prompts;
  for (const Prompt& prompt : kPrompts) {
    if (indexed || (prompt.choice != kOrder && prompt.choice != kRebuild)) prompts.push_back(prompt);
  }
  const auto count = static_cast<int32_t>(prompts.size());
  ScrBox(1, 1, 2 + count, 2 + kPromptWidth, kDialogFrame);
  for (int32_t i = 0; i < count; ++i) MenuPrompt(2 + i, 2, prompts[static_cast<size_t>(i)].text, "");
  // MenuTo answers 1..count for a prompt, 0 for Esc.
  const int32_t chosen = MenuTo(1);
  const Choice choice = chosen >= 1 && chosen <= count ? prompts[static_cast<size_t>(chosen - 1)].choice
                                                       : kBack;
  switch (choice) {
    case kFirst:
      DbGoTo(kDbTop);
      BrowseRefresh() = true;
      break;
    case kLast:
      DbGoTo(kDbBottom);
      BrowseRefresh() = true;
      break;
    case kNumber:
      GoToNumber();
      break;
    case kFind:
      FindDialog(field_count);
      break;
    case kInvalid:
      NextInvalid();
      break;
    case kOrder:
      ChooseOrder();
      break;
    case kRebuild:
      RebuildControllingIndex();
      break;
    default:
      break;
  }
  ScrSetColor(colour);
  ScrRestoreScreen(kMenuScreen);
  ShowRecordPosition();
  ScrReleaseScreen(kMenuScreen);
  return 0;
}

int16_t ContinueSearch() {
  const int32_t rec_no = static_cast<int32_t>(DbRecNo());
  bool found = false;
  try {
    found = DbContinue();
  } catch (const RtCancelled&) {
    BrowseRefresh() = true;
    return 0;
  }
  if (found) {
    ShowRecordPosition();
    BrowseRefresh() = true;
  } else {
    Alarm();
    DbGoTo(rec_no);
  }
  return 0;
}

}  // namespace zemlak
