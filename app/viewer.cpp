#include "app/viewer.h"

#include "app/progress_display.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/app_testing.h"
#include "app/browse_commands.h"
#include "app/code_page_choice.h"
#include "app/dialog_frame.h"
#include "app/dialogs.h"
#include "app/journal.h"
#include "app/record_commands.h"
#include "app/shared_use.h"
#include "app/viewer_index.h"
#include "app/viewer_state.h"
#include "runtime/core/undo_journal.h"
#include "runtime/platform/cp437.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

constexpr uint16_t kBlockSize = 16384;
constexpr std::string_view kChoosingColour = "\"N/W,N/G,R/W\"";
constexpr std::string_view kBrowseColour = "W/B, W+/R, W+/B";
constexpr std::string_view kTitle =
    "ZEMLAK - Anzeigen und editieren von Varnolt-Dateien. (C) 2026 ZEMLAK-Team";
constexpr std::string_view kPickerMask = "*.dbf";
constexpr std::string_view kDefaultExtension = ".DBF";
constexpr std::string_view kMemoType = "M";
constexpr std::string_view kThanks =
    "*** Vielen Dank f\x81r den Gebrauch von ZEMLAK . Auf Wiedersehen! ***";
constexpr std::string_view kThanksSecond =
    "                                Varnolt   Dateiwerkzeug ZEMLAK";
constexpr std::string_view kEnded = "*** ZEMLAK beendet. ***";
constexpr std::string_view kEmpty = "Die Datei ist leer!";
constexpr std::string_view kNoticeScreen = "notiz";
// The commands bound while the grid runs, in the order they are installed.
struct BrowseKey {
  KeyCode code;
  HotKeyHandler handler;
};
constexpr BrowseKey kBrowseKeys[] = {
    {kCodeF6, EditMemo},  {kCodeF3, AppendRecord},     {kCodeF4, DeleteRecord},
    {kCodeF1, ShowHelp},  {kCodeF10, PopUpBrowseMenu}, {kCodeF9, ContinueSearch},
    {kCodeAltBackspace, UndoLastChange},
};
// SUBSTR pads the rest of a name behind a doubled separator to at least this length.
constexpr int32_t kNameRestLength = 100;

// "? text": the text at the start of the next screen line.
void PrintLine(std::string_view text) {
  const OutValue value[] = {text};
  OutQOut("\nc", value);
}

// The name the operating system gets: the table name without its trailing blanks.
std::string SystemName(std::string_view name) {
  const std::size_t end = name.find_last_not_of(' ');
  return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// A name without a dot anywhere gets ".DBF"; the second separator of the first
// doubled one is dropped, and the rest of the name follows, padded as SUBSTR pads.
void NormaliseName(std::string& name) {
  if (!StrContains(".", name)) name += kDefaultExtension;
  const int32_t p = StrAt("//", name);
  if (p == 0) return;
  const int32_t rest =
      std::max<int32_t>(kNameRestLength, static_cast<int32_t>(name.size()) - p - 1);
  name = StrSubstr(name, 1, p) + StrSubstr(name, p + 2, rest);
}

[[noreturn]] void ThankYouEnding() {
  ScrSetColor("");
  SetClear(4);
  ScrSay(4, 0, 'C', std::string_view(""));
  PrintLine(kThanks);
  PrintLine(kThanksSecond);
  MouseSet(false);
  WinSetFlag(true);
  RtQuit();
}

// The table's name between `before` and `after`, then the end of the program.
[[noreturn]] void TableProblemEnding(std::string_view before, std::string_view after) {
  const std::string shown = platform::Cp437FromUtf8(App().table_name);
  PrintLine(std::string(before) + shown + std::string(after));
  MouseSet(false);
  PrintLine(kEnded);
  WinSetFlag(true);
  RtQuit();
}

[[noreturn]] void EmptyTableEnding() {
  PrintLine(kEmpty);
  MouseSet(false);
  WinSetFlag(true);
  RtQuit();
}

// A notice of the table engine (an interrupted PACK completed, a temporary file in the
// way) in the message box until a key is pressed; the screen is then as before.
// During the end the box stays, as part of the final screen.
void ShowNotice(const DbNotice& notice) {
  constexpr size_t kLongest = 74;
  const std::string text =
      platform::Cp437FromUtf8(DbNoticeText(notice, ErrorLanguage::kGerman)).substr(0, kLongest);
  ScrSaveScreen(kNoticeScreen);
  ShowMessage(text);
  if (RtEnding()) return;
  KbdInkey(0);
  ScrRestoreScreen(kNoticeScreen);
}

void FindMemoField() {
  ViewerState& app = App();
  app.has_memo_field = false;
  app.memo_field_name.clear();
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    const std::string name = DbFieldName(n);
    if (StrCompare(DbType(name), kMemoType) == 0) {
      app.has_memo_field = true;
      app.memo_field_name = name;
    }
  }
}

// One pass: choose, check and open a table; returns when the user is done with it.
void Pass(const char*& first_table) {
  ViewerState& app = App();
  ScrSetColor(kChoosingColour);
  ScrBox(1, 1, 3, 78, kDialogFrame);
  ScrSay(2, 2, 'C', kTitle);
  const std::string colour = ScrSwapColor();
  if (first_table != nullptr && *first_table != '\0') {
    app.table_name = first_table;
  } else {
    app.table_name = PickFile(6, 8, kPickerMask, colour);
  }
  first_table = nullptr;
  if (StrEmpty(app.table_name)) ThankYouEnding();
  NormaliseName(app.table_name);
  // File names are matched in any letter case, as on DOS.
  const std::string system_name = PathFindAnyCase(SystemName(app.table_name));
  if (system_name.empty()) TableProblemEnding("Die Datei ", " existiert nicht.");
  if (!ViewerOpenTable(system_name)) {
    // With a network present a refused open is only a pending code: it is still the
    // end the refusal would be without one, not an empty table.
    if (FileLastFailure().fault != FileFault::kInUse) RtError(RtStatus());
    TableProblemEnding("Die Datei ", " wird von einem anderen Benutzer allein benutzt.");
  }
  if (!AppChooseCodePage(App().code_page).empty()) {
    TableProblemEnding("Die Codepage der Datei ", " ist unbekannt.");
  }
  UseFirstIndexes(system_name);
  FindMemoField();
  AppJournalAttach();
  if (DbRecCount() == 0) EmptyTableEnding();
  DrawFrameLines();
  ShowRecordPosition();
  for (const BrowseKey& key : kBrowseKeys) KbdSetKey(key.code, key.handler);
  ScrSetColor(kBrowseColour);
  WinSetFlag(true);
  // The grid covers the rows between the title and the status line (1 to 23 on the
  // screen of 25 rows) until the user leaves it; it follows a resized screen.
  const ScreenInfo& screen = ScrScreenInfo();
  UiDbEdit(1, 0, screen.rows - 2, screen.columns - 1);
  ScrSetColor("");
  for (const BrowseKey& key : kBrowseKeys) KbdSetKey(key.code, nullptr);
  AppJournalDetach();
  SetClear(4);
  app.table_name.clear();
}

ViewerState state;

}  // namespace

ViewerState& App() { return state; }

void AppResetForTest() {
  UndoDisable();
  state = ViewerState{};
}

void ViewerMain(const char* first_table, std::string_view code_page) {
  DbInit();
  RtStart(0, kBlockSize);
  UiInit();
  OutInit();
  KbdInit();
  ScrInit();
  App().code_page = code_page;
  UseProgressLine();
  ViewerLoop(first_table);
}

void ViewerLoop(const char* first_table) {
  AppJournalStart();
  DbMemoInit();
  DbSetNoticeHook(ShowNotice);
  DbSetIndexMismatchHook(AskAboutMismatch);
  // No wait for another user's lock goes on for ever, and each one says what it waits for.
  SetBlock().lock_wait = kViewerLockWait;
  DbSetLockWaitHook(ShowLockWait);
  App().memo_field_name.clear();
  App().has_memo_field = false;
  UiDbEditSetHook(ShowRecordPositionHook);
  SetClear(4);
  if (App().no_mouse) MouseForbid();
  MouseSet(true);
  for (;;) Pass(first_table);
}

}  // namespace zemlak
