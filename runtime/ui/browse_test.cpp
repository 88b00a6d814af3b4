// The table browser on the headless screen: layout, row and page moves, panning,
// column specifications, the hook, refresh requests, nesting, the mouse and the
// failures. Cell editing is in browse_edit_test.cpp.
#include "runtime/ui/browse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/mouse.h"
#include "runtime/screen/color.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse_test_support.h"

namespace zemlak::testing {
namespace {

TEST_F(BrowseTest, ApplicationGridGeometry) {
  OpenNumbers(40);
  Browse({kKeyCtrlHome});
  ASSERT_EQ(1u, g_seen.size());
  const Screen& s = g_seen[0].screen;
  EXPECT_EQ('\xDA', s[1][0]);
  EXPECT_EQ('\xBF', s[1][79]);
  EXPECT_EQ(std::string(78, '\xC4'), s[1].substr(1, 78));
  EXPECT_EQ('\xC0', s[23][0]);
  EXPECT_EQ('\xD9', s[23][79]);
  // Headings on row 2, separator on row 3: each column its width, then its separator.
  EXPECT_EQ(
      "NR   \xB3"
      "NAME        \xB3"
      "DATUM   \xB3",
      s[2].substr(1, 28));
  EXPECT_EQ(std::string(5, '\xC4') + '\xC5' + std::string(12, '\xC4') + '\xC5' +
                std::string(8, '\xC4') + '\xB4',
            s[3].substr(1, 28));
  EXPECT_EQ(std::string(50, ' '), s[2].substr(29, 50));
  // Data rows 4..22: records 1..19.
  EXPECT_EQ(
      "    1\xB3Name 1      \xB3"
      "02.02.26\xB3",
      s[4].substr(1, 28));
  EXPECT_EQ(19, ShownNumber(s, 22));
  EXPECT_EQ('\xB3', s[2][79]);
  EXPECT_EQ('\xB3', s[3][79]);
  // The vertical bar in column 79 over the data rows, the horizontal one on row 23.
  EXPECT_EQ('\x18', s[4][79]);
  EXPECT_EQ('\x19', s[22][79]);
  EXPECT_EQ('\xB0', s[5][79]);
  EXPECT_EQ('\x1B', s[23][1]);
  EXPECT_EQ('\x1A', s[23][78]);
  EXPECT_EQ('\xB0', s[23][2]);
  EXPECT_EQ(std::string(75, '\xB2'), s[23].substr(3, 75));
  // The highlighted row in the enhanced colour, the others in the standard one.
  EXPECT_EQ(0x4F, CellAt(4, 1).attribute);
  EXPECT_EQ(0x17, CellAt(5, 1).attribute);
  EXPECT_EQ(0x17, CellAt(2, 1).attribute);
}

// The rows of a table show its texts as the characters of its code page (the euro
// sign of 1252, the Cyrillic of 1251), a byte its code page leaves undefined as the
// placeholder; the file is not touched by showing it.
TEST_F(BrowseTest, RowsShowTheTextsOfTheTablesCodePage) {
  struct Case {
    const char* name;
    uint8_t language_driver;
    std::string stored;  // NAME C8, ORT C6
    std::string shown;   // the two cells with their separators, UTF-8
  };
  const Case cases[] = {
      {"1252 umlauts", 0x03, "M\xDCLLER  K\xF6ln  ", "MÜLLER  │Köln  │"},
      {"1252 euro sign and quotes", 0x57, "10 \x80    \x84Ulm\x93 ", "10 €    │„Ulm“ │"},
      {"1252 undefined byte", 0x03, "A\x81" "B     Ulm   ", "A♦B     │Ulm   │"},
      {"1251 Cyrillic", 0xC9, "\xC8\xE2\xE0\xED\xEE\xE2  \xCC\xEE\xF1\xEA\xE2\xE0",
       "Иванов  │Москва│"},
      {"1250 Central European", 0xC8, "\x8A\xED\xF8\xE1    \xA3\xF3" "d\x9F  ", "Šířá    │Łódź  │"},
      {"850 umlauts", 0x02, "M\x9ALLER  \xD3rn   ", "MÜLLER  │Ërn   │"},
      {"no language driver: 437", 0x00, "M\x9ALLER  K\x94ln  ", "MÜLLER  │Köln  │"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen.clear();
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 8}, {"ORT", 'C', 6}};
    spec.records = {" " + c.stored};
    std::vector<uint8_t> bytes = BuildTable(spec);
    bytes[29] = c.language_driver;
    WriteBytes(Path("CP.DBF"), bytes);
    DbOpen(Path("CP.DBF"));
    Browse({kKeyCtrlHome});
    ASSERT_EQ(1u, g_seen.size());
    const std::string& row = g_seen[0].utf8[4];
    // Behind the frame's side.
    EXPECT_EQ(c.shown, row.substr(std::string("│").size(), c.shown.size())) << row;
    DbCloseAll();
    EXPECT_EQ(bytes, ReadBytes(Path("CP.DBF")));
  }
}

TEST_F(BrowseTest, RowMovesScrollAtTheEdges) {
  OpenNumbers(40);
  for (int i = 0; i < 18; ++i) Type({kKeyDown});
  Browse({kKeyDown, kKeyDown, kKeyUp, kKeyCtrlHome});
  // The hook runs after each key, before the grid redraws: screen k + 1 shows key k.
  ASSERT_EQ(22u, g_seen.size());
  EXPECT_EQ(19u, g_seen[17].rec_no);
  EXPECT_EQ(1, ShownNumber(g_seen[18].screen, 4));
  EXPECT_EQ(19, ShownNumber(g_seen[18].screen, 22));
  // Two Downs on the last data row scroll the rows up by one each.
  EXPECT_EQ(21u, g_seen[19].rec_no);
  EXPECT_EQ(3, ShownNumber(g_seen[20].screen, 4));
  EXPECT_EQ(21, ShownNumber(g_seen[20].screen, 22));
  // Up moves the highlight within the screen.
  EXPECT_EQ(20u, g_seen[20].rec_no);
  EXPECT_EQ(3, ShownNumber(g_seen[21].screen, 4));
  EXPECT_EQ(0x4F, CellAt(21, 1).attribute);
  EXPECT_EQ(0x17, CellAt(22, 1).attribute);
  EXPECT_EQ(KbdToInkey(kKeyDown), g_seen[0].key);
  EXPECT_EQ(KbdToInkey(kKeyUp), g_seen[20].key);
}

TEST_F(BrowseTest, UpAtTheFirstRecordAndDownAtTheLastChangeNothing) {
  OpenNumbers(5);
  Browse({kKeyUp, kKeyLeft, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown});
  ASSERT_EQ(8u, g_seen.size());
  EXPECT_EQ(1u, g_seen[0].rec_no);
  EXPECT_EQ(1u, g_seen[1].rec_no);
  EXPECT_EQ(g_seen[0].screen, g_seen[1].screen);
  EXPECT_EQ(5u, g_seen[6].rec_no);
  EXPECT_EQ(5u, g_seen[7].rec_no);
  EXPECT_EQ(g_seen[6].screen, g_seen[7].screen);
  // Rows below the last record are blank.
  EXPECT_EQ(std::string(78, ' '), g_seen[7].screen[9].substr(1, 78));
}

TEST_F(BrowseTest, PagesKeepTheHighlightRow) {
  OpenNumbers(100);
  Browse({kKeyDown, kKeyDown, kKeyPgDn, kKeyPgDn, kKeyPgUp, kKeyCtrlPgDn, kKeyCtrlPgUp});
  ASSERT_EQ(7u, g_seen.size());
  EXPECT_EQ(21u, g_seen[2].rec_no);
  EXPECT_EQ(39u, g_seen[3].rec_no);
  EXPECT_EQ(21u, g_seen[4].rec_no);
  EXPECT_EQ(100u, g_seen[5].rec_no);
  EXPECT_EQ(1u, g_seen[6].rec_no);
  // The hook runs before the grid re-reads: the next screens show the result.
  Type({kKeyPgDn, kKeyCtrlHome, kKeyEsc});
  g_seen.clear();
  UiDbEdit(1, 0, 23, 79);
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(19, ShownNumber(g_seen[1].screen, 4));
  EXPECT_EQ(37, ShownNumber(g_seen[1].screen, 22));
}

TEST_F(BrowseTest, PageDownNearTheEndGoesToTheLastRecord) {
  OpenNumbers(25);
  Browse({kKeyDown, kKeyDown, kKeyDown, kKeyPgDn, kKeyCtrlHome, kKeyCtrlPgDn, kKeyCtrlHome});
  EXPECT_EQ(22u, g_seen[3].rec_no);
  const Screen& after_page = g_seen[4].screen;
  EXPECT_EQ(22, ShownNumber(after_page, 7));
  EXPECT_EQ(0x4F, CellAt(7, 1).attribute);
  // Ctrl-PgDn keeps the highlight's row when enough records precede the last one.
  EXPECT_EQ(25u, g_seen[5].rec_no);
  EXPECT_EQ(25, ShownNumber(g_seen[6].screen, 7));
}

TEST_F(BrowseTest, PanningAcrossWideRows) {
  OpenWide();
  Browse({kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlHome,
          kKeyCtrlHome});
  ASSERT_EQ(7u, g_seen.size());
  // Screen k + 1 shows the grid after key k; its first heading letter is the column
  // at the grid's left edge.
  const auto first_column = [](int after_key) { return g_seen[after_key + 1].screen[2][1]; };
  EXPECT_EQ('A', first_column(0));
  EXPECT_EQ('A', first_column(1));
  EXPECT_EQ('B', first_column(2));  // D needs room: the grid starts at B
  EXPECT_EQ('C', first_column(3));  // E likewise: from C
  EXPECT_EQ(std::string(20, 'c'), g_seen[5].screen[4].substr(1, 20));
  // Ctrl-Right in the last column acts as Down; Ctrl-Home pans back to A.
  EXPECT_EQ(2u, g_seen[4].rec_no);
  EXPECT_EQ('A', first_column(5));
  EXPECT_EQ(std::string(20, 'a'), g_seen[6].screen[5].substr(1, 20));
  // The cursor stands at the start of the current column.
  EXPECT_EQ(1, platform::DisplayCursorColumn());
}

TEST_F(BrowseTest, ColumnSpecificationsPicturesHeadingsAndReadOnly) {
  OpenNumbers(3);
  const std::string_view specs[] = {
      "NAME;@!;Der Name der Person", "NR;;;N", "FEHLT", "DATUM", "", "NR"};
  Type({kKeyCtrlHome, kKeyCtrlRight, 'q', kKeyEsc});
  UiDbEdit(1, 0, 23, 79, specs);
  ASSERT_EQ(3u, g_seen.size());
  const Screen& s = g_seen[1].screen;
  // The heading widens NAME; FEHLT names no field; the list ends at the empty entry.
  EXPECT_EQ("Der Name der Person\xB3", s[2].substr(1, 20));
  EXPECT_EQ("NAME 1             \xB3", s[4].substr(1, 20));
  EXPECT_EQ(
      "NR   \xB3"
      "DATUM   \xB3",
      s[2].substr(21, 15));
  EXPECT_EQ(' ', s[2][36]);
  // 'q' in the read-only NR column is ignored without an index, and still reported.
  EXPECT_EQ("    1", DbFieldGet("NR"));
  EXPECT_EQ(KbdToInkey('q'), g_seen[2].key);
  // Typing in NAME edits it under its picture.
  Type({'q', kKeyEnter, kKeyEsc});
  UiDbEdit(1, 0, 23, 79, specs);
  EXPECT_EQ("QNAME 1     ", DbFieldGet("NAME"));
}

TEST_F(BrowseTest, TypingInAReadOnlyColumnSeeksOnTheControllingIndex) {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 8}};
  Write("ORTE.DBF", spec);
  // An empty index on NAME: root 1, next free 2, key length 8, 4 keys per page.
  std::vector<uint8_t> ndx(1024, 0);
  ndx[0] = 1;
  ndx[4] = 2;
  ndx[12] = 8;
  ndx[14] = 4;
  ndx[18] = 16;
  std::copy_n("NAME", 4, ndx.begin() + 24);
  WriteBytes(Path("ORTE.NDX"), ndx);
  const IndexSpec index{"ORTE.NDX", [] { return KeyValue(DbFieldGet("NAME")); }, 'C'};
  DbOpen("ORTE.DBF", false, "", std::span(&index, 1));
  for (const char* name : {"MUENCHEN", "BERLIN", "KOELN", "MAINZ", "BONN"}) {
    DbAppendBlank();
    DbReplace("NAME", std::string_view(name));
  }
  DbGoTo(kDbTop);
  const std::string_view specs[] = {"NAME;;;N"};
  Type({'m', 'M', 'X', 'K', 'B', kKeyEsc});
  UiDbEdit(1, 0, 23, 79, specs);
  ASSERT_EQ(5u, g_seen.size());
  // The low byte of the key is sought as it is: 'm' finds nothing, 'X' neither.
  const uint32_t expected[] = {2, 4, 4, 3, 2};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i], g_seen[i].rec_no);
  }
  // The rows follow the index; the grid redraws after the hook saw the key, and then
  // shows the record found on the highlighted row.
  const char* rows[] = {"BERLIN  ", "BONN    ", "KOELN   ", "MAINZ   ", "MUENCHEN"};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(rows[r], g_seen[0].screen[4 + r].substr(1, 8));
  EXPECT_EQ("MAINZ   ", g_seen[2].screen[4].substr(1, 8));
}

TEST_F(BrowseTest, DateColumnAndWideHeading) {
  TableSpec spec;
  spec.fields = {{"GEBURTSTAG", 'D', 8}, {"D", 'D', 8}};
  spec.records = {" 1992122420260101"};
  DbOpen(Write("DATEN.DBF", spec));
  Browse({kKeyCtrlHome});
  const Screen& s = g_seen[0].screen;
  EXPECT_EQ(
      "GEBURTSTAG\xB3"
      "D       \xB3",
      s[2].substr(1, 20));
  EXPECT_EQ(
      "24.12.92  \xB3"
      "01.01.26\xB3",
      s[4].substr(1, 20));
}

int16_t g_goto_30() {
  DbGoTo(30);
  BrowseRefresh() = true;
  return 0;
}

TEST_F(BrowseTest, RefreshRequestFromAHotKeyRereadsAroundTheRecord) {
  OpenNumbers(50);
  KbdSetKey(-1, g_goto_30);
  Browse({kKeyDown, kKeyDown, kKeyF1 + 1, kKeyCtrlHome});
  ASSERT_EQ(3u, g_seen.size());
  EXPECT_EQ(30u, g_seen[2].rec_no);
  EXPECT_EQ(30, ShownNumber(g_seen[2].screen, 6));
  EXPECT_EQ(28, ShownNumber(g_seen[2].screen, 4));
}

int16_t g_nested() {
  KbdPutKeyFirst(kKeyEsc);
  KbdPutKeyFirst(kKeyDown);
  UiDbEdit(5, 10, 15, 60);
  return 0;
}

TEST_F(BrowseTest, NestedBrowseReturnsToARereadOuterGrid) {
  OpenNumbers(30);
  KbdSetKey(-1, g_nested);
  Browse({kKeyF1 + 1, kKeyCtrlHome});
  // The inner browse moved to record 2 and drew its frame; the outer grid read again.
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(2u, g_seen[1].rec_no);
  EXPECT_EQ(2, ShownNumber(g_seen[1].screen, 4));
  EXPECT_EQ(std::string(78, '\xC4'), g_seen[1].screen[1].substr(1, 78));
  EXPECT_FALSE(BrowseRefresh());
}

TEST_F(BrowseTest, MouseClicks) {
  OpenNumbers(40);
  MouseSetPresentForTest(true);
  MouseSet(true);
  // One click per browse; each browse starts with the current record on the first row.
  const auto click_browse = [](uint16_t flags, int row, int col) {
    g_seen.clear();
    Type({kKeyCtrlHome});
    Click(flags, row, col);
    Type({kKeyCtrlHome, kKeyEsc});
    UiDbEdit(1, 0, 23, 79);
    std::vector<uint32_t> records;
    for (const Seen& seen : g_seen) records.push_back(seen.rec_no);
    return records;
  };
  // NAME of the sixth data row: five Downs, and the column moves to NAME.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 6}),
            click_browse(platform::kMouseFlagLeftPressed, 9, 10));
  EXPECT_EQ(KbdToInkey(kKeyDown), g_seen[1].key);
  EXPECT_EQ("NAME", g_seen.back().screen[2].substr(7, 4));
  EXPECT_EQ(7, g_seen.back().cursor_col);
  // The down arrow is Down; the bar below the thumb is PgDn.
  EXPECT_EQ((std::vector<uint32_t>{6, 7, 7}),
            click_browse(platform::kMouseFlagLeftPressed, 22, 79));
  EXPECT_EQ((std::vector<uint32_t>{7, 25, 25}),
            click_browse(platform::kMouseFlagLeftPressed, 20, 79));
  // A click on the highlighted row only moves the column; a click on the headings moves
  // up one row, here scrolling back from the first data row.
  EXPECT_EQ((std::vector<uint32_t>{25, 25, 25}),
            click_browse(platform::kMouseFlagLeftPressed, 4, 10));
  EXPECT_EQ(KbdToInkey(kKeyMouseLeft), g_seen[1].key);
  EXPECT_EQ(7, g_seen.back().cursor_col);
  EXPECT_EQ((std::vector<uint32_t>{25, 24, 24}),
            click_browse(platform::kMouseFlagLeftPressed, 2, 3));
  EXPECT_EQ(24, ShownNumber(g_seen.back().screen, 4));
  // The right button is Esc.
  Click(platform::kMouseFlagRightPressed, 9, 10);
  g_seen.clear();
  EXPECT_EQ(24, UiDbEdit(1, 0, 23, 79));
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(BrowseTest, FailuresDrawNothing) {
  const std::string screen = Row(5);
  RtSetStatus(RuntimeError::kNone);
  EXPECT_EQ(0, UiDbEdit(1, 0, 23, 79));
  EXPECT_EQ(RuntimeError::kNoTable, RtStatus());
  TableSpec spec;
  spec.fields = {{"A", 'C', 3}};
  DbOpen(Write("LEER.DBF", spec));
  RtSetStatus(RuntimeError::kNone);
  EXPECT_EQ(0, UiDbEdit(1, 0, 23, 79));
  EXPECT_EQ(RuntimeError::kNoRecord, RtStatus());
  EXPECT_EQ(screen, Row(5));
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
}  // namespace zemlak::testing
