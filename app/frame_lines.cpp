// The help window, the status line, the frame lines and the alarm.
#include <string>
#include <string_view>

#include "app/browse_commands.h"
#include "app/dialog_frame.h"
#include "app/viewer_index.h"
#include "app/viewer_state.h"
#include "runtime/output/output.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/table/navigation.h"
#include "runtime/values/collate.h"
#include "runtime/values/number.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

constexpr std::string_view kHelpScreen = "scrShowHelp";
constexpr std::string_view kHelpColour = "N/W";
constexpr std::string_view kFrameColour = "W+/R";
constexpr std::string_view kSeparator = "\xB3";  // │
struct HelpLine {
  int32_t row;
  std::string_view text;
};
constexpr HelpLine kHelpLines[] = {
    {11, "F1     - Diese Hilfe anzeigen"}, {12, "F9     - Letzte Suche fortsetzen"},
    {13, "F3     - Neuer Datensatz"},      {14, "F4     - Datensatz l\x94schen"},
    {16, "F10    - Men\x81"},
};
constexpr std::string_view kTopLine =
    "ZEMLAK  Betrachter und Editor f\x81r dBASE-III-Tabellen";
constexpr std::string_view kBottomNotice = "(C)2026";  // 7 columns, from column 1
constexpr int32_t kStatusWidth = 16;
// Columns from the position's column 43 up to the blank before the separator at 66.
constexpr size_t kStatusRoom = 65 - 43;
// The table's name stands between the separators at columns 21 and 41.
constexpr int32_t kNameColumn = 23;
constexpr int32_t kNameWidth = 41 - kNameColumn;

// The colour of the status line and of the help title: red where there is colour.
std::string_view Highlight() { return ScrIsColor() ? kFrameColour : kHelpColour; }

void Say(int32_t row, int32_t column, std::string_view text) { ScrSay(row, column, 'C', text); }

}  // namespace

int16_t ShowHelp() {
  ScrSaveScreen(kHelpScreen);
  const std::string colour = ScrSwapColor(kHelpColour);
  ScrBox(10, 10, 17, 46, kDialogFrame);
  for (const HelpLine& line : kHelpLines) Say(line.row, 12, line.text);
  ScrSetColor(Highlight());
  Say(10, 23, " Hilfe ");
  ScrSetColor(colour);
  KbdInkey(0);
  ScrRestoreScreen(kHelpScreen);
  ScrReleaseScreen(kHelpScreen);
  return 0;
}

void ShowRecordPosition() {
  const std::string colour = ScrSwapColor(Highlight());
  const std::string rec_no = StrAllTrim(NumStr(static_cast<int32_t>(DbRecNo()), 10, 0));
  const std::string count = StrAllTrim(NumStr(static_cast<int32_t>(DbRecCount()), 10, 0));
  std::string text = StrPadRight(StrConcat({rec_no, "/", count}), kStatusWidth);
  // The controlling index follows the position, cut before the separator.
  const std::string index = ControllingIndexName();
  if (!index.empty()) text = StrConcat({rec_no, "/", count, " ", index});
  Say(24, 43, StrPadRight(text, static_cast<int32_t>(kStatusRoom)).substr(0, kStatusRoom));
  ScrSetColor(colour);
}

void ShowRecordPositionHook(KeyCode) { ShowRecordPosition(); }

void DrawFrameLines() {
  ScrSetColor(kFrameColour);
  ScrClear(24, 0, 24, 79);
  ScrClear(0, 0, 0, 79);
  Say(0, 16, kTopLine);
  Say(24, 1, kBottomNotice);
  Say(24, 16, kSeparator);
  if (App().has_memo_field) Say(24, 17, "Memo");
  Say(24, 21, kSeparator);
  // A long file name is cut before it reaches the separator.
  Say(24, kNameColumn, StrUpper(DbDbf()).substr(0, kNameWidth));
  Say(24, 41, kSeparator);
  Say(24, 68, "<F1>:Hilfe");
  Say(24, 66, kSeparator);
}

void Alarm() {
  OutTone(200, 2);
  const OutValue bell[] = {std::string_view("\x07")};
  OutQOut("c", bell);
}

}  // namespace zemlak
