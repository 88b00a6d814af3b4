// The help window, the status line, the frame lines and the alarm.
#include <span>
#include <string>
#include <string_view>

#include "app/browse_commands.h"
#include "app/deleted_records.h"
#include "app/dialog_frame.h"
#include "app/journal.h"
#include "app/viewer_index.h"
#include "app/viewer_state.h"
#include "runtime/output/output.h"
#include "runtime/platform/cp437.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/video.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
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
  int32_t column;
  std::string_view text;
};
// The grid's keys: the commands on the left, the keys of the grid itself on the right.
constexpr HelpLine kHelpLines[] = {
    {11, 12, "F1     - Diese Hilfe anzeigen"},
    {12, 12, "F9     - Letzte Suche fortsetzen"},
    {13, 12, "F3     - Neuer Datensatz"},
    {14, 12, "F4     - Datensatz l\x94schen"},
    {15, 12, "F6     - Memo bearbeiten"},
    {16, 12, "F10    - Men\x81"},
    {17, 12, "Alt-BS - R\x81" "ckg\x84ngig"},
    {18, 12, "Esc    - Tabelle verlassen"},
    {19, 12, "Enter  - N\x84" "chstes Feld"},
    {20, 12, "Ctrl-Y - Feld leeren"},
    {11, 46, "Zeichen   - Feld bearbeiten"},
    {12, 46, "\x1B\x1A\x18\x19      - Feld, Satz"},
    {13, 46, "Ctrl-Home - Erstes Feld"},
    {14, 46, "Ctrl-End  - Letztes Feld"},
    {15, 46, "PgUp      - Seite zur\x81" "ck"},
    {16, 46, "PgDn      - Seite vor"},
    {17, 46, "Ctrl-PgUp - Erster Satz"},
    {18, 46, "Ctrl-PgDn - Letzter Satz"},
};
// The memo editor's own keys, while it runs: its commands on the left (for a memo that
// may only be read, only Esc), its moves on the right.
constexpr HelpLine kMemoEditLines[] = {
    {11, 12, "Ctrl-W - Speichern"},
    {12, 12, "Esc    - Abbrechen"},
    {13, 12, "Enter  - Neue Zeile"},
    {14, 12, "Ctrl-N - Zeile einf\x81gen"},
    {15, 12, "Ctrl-Y - Zeile l\x94schen"},
    {16, 12, "Ctrl-R - Neu umbrechen"},
    {17, 12, "Ins    - Einf\x81gen/\x9A" "berschreiben"},
    {18, 12, "Del    - Zeichen l\x94schen"},
};
constexpr HelpLine kMemoViewLines[] = {{11, 12, "Esc    - Beenden"}};
constexpr HelpLine kMemoMoveLines[] = {
    {11, 46, "\x1B\x1A\x18\x19      - Zeichen, Zeile"},
    {12, 46, "Home/End  - Zeilenanfang, -ende"},
    {13, 46, "Ctrl-\x1B\x1A   - Wort zur\x81" "ck, vor"},
    {14, 46, "PgUp/PgDn - Seite zur\x81" "ck, vor"},
    {15, 46, "Ctrl-PgUp - Anfang des Textes"},
    {16, 46, "Ctrl-PgDn - Ende des Textes"},
    {18, 46, "F1        - Diese Hilfe"},
};
constexpr int32_t kHelpBottom = 21;
constexpr int32_t kHelpRight = 77;
constexpr std::string_view kTopLine =
    "ZEMLAK  Betrachter und Editor f\x81r dBASE-III-Tabellen";
constexpr std::string_view kBottomNotice = "(C)2026";  // 7 columns, from column 1
constexpr int32_t kStatusWidth = 16;
// The status line's room, up to the separator at column 66, and what marks a record
// marked deleted there (the short mark behind record numbers of seven digits).
constexpr std::size_t kStatusRoom = 66 - 43;
constexpr std::string_view kDeletedMark = " gel\x94scht";
constexpr std::string_view kDeletedShort = " *";
// The table's name stands between the separators at columns 21 and 41.
constexpr int32_t kNameColumn = 23;
constexpr int32_t kNameWidth = 41 - kNameColumn;

// The colour of the status line and of the help title: red where there is colour.
std::string_view Highlight() { return ScrIsColor() ? kFrameColour : kHelpColour; }

void Say(int32_t row, int32_t column, std::string_view text) { ScrSay(row, column, 'C', text); }

// The status line: the screen's last row (24 on the screen of 25 rows).
int32_t StatusRow() { return ScrScreenInfo().rows - 1; }

}  // namespace

int16_t ShowHelp() {
  ScrSaveScreen(kHelpScreen);
  const std::string colour = ScrSwapColor(kHelpColour);
  ScrBox(10, 10, kHelpBottom, kHelpRight, kDialogFrame);
  const auto say = [](std::span<const HelpLine> lines) {
    for (const HelpLine& line : lines) Say(line.row, line.column, line.text);
  };
  if (!App().memo_open) {
    say(kHelpLines);
  } else {
    say(DbReadOnly() ? std::span<const HelpLine>(kMemoViewLines) : kMemoEditLines);
    say(kMemoMoveLines);
  }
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
  std::string shown = StrConcat({rec_no, "/", count});
  // With the marked records hidden the line counts what is shown.
  if (const std::string hidden = HiddenStatus(kStatusRoom); !hidden.empty()) shown = hidden;
  // A record marked deleted (by F4 never, by other programs) goes with the next pack.
  if (DbDeleted()) {
    shown += shown.size() + kDeletedMark.size() <= kStatusRoom ? kDeletedMark : kDeletedShort;
  }
  // The controlling index follows, cut before the separator.
  const std::string index = ControllingIndexName();
  if (!index.empty()) shown += " " + index;
  Say(StatusRow(), 43,
      StrPadRight(shown, static_cast<int32_t>(kStatusRoom)).substr(0, kStatusRoom));
  ScrSetColor(colour);
}

void ShowRecordPositionHook(KeyCode) {
  AppClearNotice();
  ShowPendingNotices();
  // The grid laid itself out anew for a resized screen: the lines around it follow.
  const ScreenInfo& screen = ScrScreenInfo();
  if (screen.rows != App().frame_rows || screen.columns != App().frame_columns) {
    const std::string colour = ScrSwapColor(kFrameColour);
    DrawFrameLines();
    ScrSetColor(colour);
  }
  ShowRecordPosition();
}

void DrawFrameLines() {
  const ScreenInfo& screen = ScrScreenInfo();
  App().frame_rows = screen.rows;
  App().frame_columns = screen.columns;
  const int32_t last_row = StatusRow();
  const int32_t last_column = screen.columns - 1;
  ScrSetColor(kFrameColour);
  ScrClear(last_row, 0, last_row, last_column);
  ScrClear(0, 0, 0, last_column);
  Say(0, 16, kTopLine);
  Say(last_row, 1, kBottomNotice);
  Say(last_row, 16, kSeparator);
  if (App().has_memo_field) Say(last_row, 17, "Memo");
  Say(last_row, 21, kSeparator);
  // The table's name as the file system has it, cut before it reaches the separator.
  const std::string_view path = DbCurrent()->full_name;
  const std::string name = platform::Cp437FromUtf8(path.substr(path.rfind('/') + 1));
  Say(last_row, kNameColumn, std::string_view(name).substr(0, kNameWidth));
  Say(last_row, 41, kSeparator);
  Say(last_row, 68, "<F1>:Hilfe");
  Say(last_row, 66, kSeparator);
}

void Alarm() {
  OutTone(200, 2);
  const OutValue bell[] = {std::string_view("\x07")};
  OutQOut("c", bell);
}

}  // namespace zemlak
