#include "app/record_commands.h"

#include <string_view>

#include "app/browse_commands.h"
#include "app/dialog_frame.h"
#include "app/dialogs.h"
#include "app/viewer_index.h"
#include "app/viewer_state.h"
#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/platform/display.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/window.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/memo_edit.h"

namespace zemlak {
namespace {

constexpr std::string_view kAppendQuestion = "Neuen Datensatz anf\x81gen ?";
constexpr std::string_view kDeleteQuestion = "Wollen Sie den Datensatz wirklich l\x94schen ?";
constexpr std::string_view kMemoScreen = "buffer";
constexpr std::string_view kMemoKeys = "[Speichern:Ctrl/W]  [Abbruch:ESC]";
constexpr std::string_view kNoMemoField = "Kein Memofeld gefunden !";
constexpr int16_t kMemoLineLength = 70;
constexpr std::string_view kPackMessage =
    "Bitte warten ! L\x94sche den Datensatz und reorganisiere die Datenbank ...";

// F6, F3 and F4 bound to their commands (true) or unbound.
void BindRecordKeys(bool bound) {
  KbdSetKey(kCodeF6, bound ? EditMemo : nullptr);
  KbdSetKey(kCodeF3, bound ? AppendRecord : nullptr);
  KbdSetKey(kCodeF4, bound ? DeleteRecord : nullptr);
}

}  // namespace

int16_t AppendRecord() {
  if (DbReadOnly()) {
    UiRefuseReadOnly();
    return 0;
  }
  App().saved_color = ScrSwapColor(kDialogColour);
  if (AskYesNo(kAppendQuestion, 0) == 1) {
    // The browser stands on the new record; under an index the last record in key
    // order would be another one.
    const int32_t added = DbAppendBlank();
    DbGoTo(added);
    DbCommit();
  }
  ScrSetColor(App().saved_color);
  BrowseRefresh() = true;
  ShowRecordPosition();
  return 0;
}

int16_t DeleteRecord() {
  if (DbReadOnly()) {
    UiRefuseReadOnly();
    return 0;
  }
  App().saved_color = ScrSwapColor(kDialogColour);
  if (AskYesNo(kDeleteQuestion, 0) == 1) {
    DbDelete(1);
    ShowMessage(kPackMessage);
    // Packing a big table takes a while: the message is shown before it starts.
    platform::DisplayPresent();
    DbPack();
    DbCommit();
    NoteIndexesLeftBehind();
  }
  ScrSetColor(App().saved_color);
  if (DbEof()) DbGoTo(kDbBottom);
  if (DbBof()) DbGoTo(kDbTop);
  BrowseRefresh() = true;
  ShowRecordPosition();
  return 0;
}


int16_t EditMemo() {
  ScrSaveScreen(kMemoScreen);
  BindRecordKeys(false);
  App().saved_color = ScrSwapColor(kDialogColour);
  ScrClear(9, 1, 23, 78);
  ScrBox(9, 1, 23, 78, "");
  ScrSay(9, 3, 'C', kMemoKeys);
  if (App().has_memo_field) {
    SetBlock().memo_width = kMemoLineLength;
    WinSetFlag(true);
    // A table that may only be read shows its memo without editing it.
    UiMemoEdit(10, 2, 22, 77, App().memo_field_name, DbReadOnly() ? 0 : 1);
    UiMemoEditEnd();
    DbCommit();
  } else {
    ScrSay(12, 4, 'C', kNoMemoField);
    KbdInkey(1);
  }
  ScrSetColor(App().saved_color);
  ScrRestoreScreen(kMemoScreen);
  BindRecordKeys(true);
  return 0;
}

}  // namespace zemlak
