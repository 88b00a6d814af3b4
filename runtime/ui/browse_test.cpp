// The table browser on the headless screen: layout, row and page moves, panning,
// cell editing, the hook, refresh requests, nesting, the mouse and the failures.
#include "runtime/ui/browse.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/mouse.h"
#include "runtime/screen/color.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/ui_test_support.h"

namespace zemlak::testing {
namespace {

using Screen = std::array<std::string, 25>;

// What the hook saw after each key: the key, the record and the screen.
struct Seen {
  KeyCode key;
  uint32_t rec_no;
  Screen screen;
};
std::vector<Seen> g_seen;

Screen Snapshot() {
  Screen s;
  for (int r = 0; r < 25; ++r) s[static_cast<std::size_t>(r)] = TextAt(r, 0, 80);
  return s;
}

void RecordingHook(KeyCode key) { g_seen.push_back({key, DbRecNo(), Snapshot()}); }

// The record number shown in a data row of the NUMMERN table (its first column).
int ShownNumber(const Screen& s, int screen_row) {
  return std::atoi(s[static_cast<std::size_t>(screen_row)].substr(1, 5).c_str());
}

class BrowseTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_seen.clear();
    UiDbEditSetHook(RecordingHook);
    ScrSetColor("W/B, W+/R, W+/B");
  }
  // NUMMERN.DBF: NR N5 (the record number), NAME C12, DATUM D; `count` records.
  void OpenNumbers(int count) {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 5}, {"NAME", 'C', 12}, {"DATUM", 'D', 8}};
    for (int i = 1; i <= count; ++i) {
      char record[40];
      std::snprintf(record, sizeof record, " %5dName %-7d2026%02d%02d", i, i, i % 12 + 1, i % 28 + 1);
      spec.records.push_back(record);
    }
    DbOpen(Write("NUMMERN.DBF", spec));
  }
  // BREIT.DBF: five C20 fields A..E, so the rows are wider than the grid.
  void OpenWide() {
    TableSpec spec;
    for (char f : std::string_view("ABCDE")) spec.fields.push_back({std::string(1, f), 'C', 20});
    std::string record = " ";
    for (char f : std::string_view("abcde")) record += std::string(20, f);
    spec.records = {record, record};
    DbOpen(Write("BREIT.DBF", spec));
  }
  // Runs the application's browse with the keys, Esc appended.
  int32_t Browse(std::initializer_list<RawKey> keys) {
    Type(keys);
    Type({kKeyEsc});
    return UiDbEdit(1, 0, 23, 79);
  }
  static int Ch(char c) { return static_cast<uint8_t>(c); }
};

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
  EXPECT_EQ("NR   \xB3" "NAME        \xB3" "DATUM   \xB3", s[2].substr(1, 28));
  EXPECT_EQ(std::string(5, '\xC4') + '\xC5' + std::string(12, '\xC4') + '\xC5' +
                std::string(8, '\xC4') + '\xB4',
            s[3].substr(1, 28));
  EXPECT_EQ(std::string(50, ' '), s[2].substr(29, 50));
  // Data rows 4..22: records 1..19.
  EXPECT_EQ("    1\xB3Name 1      \xB3" "02.02.26\xB3", s[4].substr(1, 28));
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
  Browse({kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlRight, kKeyCtrlRight,
          kKeyCtrlHome, kKeyCtrlHome});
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

}  // namespace
}  // namespace zemlak::testing
