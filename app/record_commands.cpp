#include "app/record_commands.h"

#include <string_view>

#include "app/browse_commands.h"
#include "app/dialog_frame.h"
#include "app/dialogs.h"
#include "app/viewer_state.h"
#include "runtime/platform/display.h"
#include "runtime/screen/color.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"

namespace zemlak {
namespace {

constexpr std::string_view kAppendQuestion = "Neuen Datensatz anf\x81gen ?";
constexpr std::string_view kDeleteQuestion = "Wollen Sie den Datensatz wirklich l\x94schen ?";
constexpr std::string_view kPackMessage =
    "Bitte warten ! L\x94sche den Datensatz und reorganisiere die Datenbank ...";

}  // namespace

int16_t AppendRecord() {
  if (DbReadOnly()) {
    UiRefuseReadOnly();
    return 0;
  }
  App().saved_color = ScrSwapColor(kDialogColour);
  if (AskYesNo(kAppendQuestion, 0) == 1) {
    DbAppendBlank();
    DbGoTo(kDbBottom);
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
  }
  ScrSetColor(App().saved_color);
  if (DbEof()) DbGoTo(kDbBottom);
  if (DbBof()) DbGoTo(kDbTop);
  BrowseRefresh() = true;
  ShowRecordPosition();
  return 0;
}

}  // namespace zemlak
