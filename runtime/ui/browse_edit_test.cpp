// Cell editing in the table browser: typing edits a cell and moves on, Esc and Enter
// end an edit, long and zero-padded fields, and what reaches the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/input/hotkey.h"
#include "runtime/output/output_testing.h"
#include "runtime/table/fields.h"
#include "runtime/ui/browse_test_support.h"

namespace zemlak::testing {
namespace {

TEST_F(BrowseTest, TypingInACellEditsTheFieldAndMovesOn) {
  OpenNumbers(3);
  const std::string path = Path("NUMMERN.DBF");
  const std::vector<uint8_t> before = ReadBytes(path);
  // Into NAME of record 2: Ctrl-Right to NAME, Down, type "X", Enter, then read the grid.
  Browse({kKeyCtrlRight, kKeyDown, 'X', kKeyEnter, kKeyCtrlHome});
  DbGoTo(2);
  EXPECT_EQ("XName 2     ", DbFieldGet("NAME"));
  // Enter after the edit moved on to DATUM; the hook was not called for the edit itself.
  ASSERT_EQ(4u, g_seen.size());
  EXPECT_EQ(KbdToInkey(kKeyEnter), g_seen[2].key);
  EXPECT_EQ("XName 2     ", g_seen[3].screen[5].substr(7, 12));
  DbCloseAll();
  const std::vector<uint8_t> after = ReadBytes(path);
  ASSERT_EQ(before.size(), after.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  // Only the last-update date of the header and the edited field differ.
  // Header: 32 bytes, three descriptors, terminator; records of 1 + 5 + 12 + 8 bytes.
  const std::size_t name_of_record_2 = 32 * 4 + 1 + 26 + 1 + 5;
  ASSERT_FALSE(changed.empty());
  for (std::size_t i : changed) {
    SCOPED_TRACE(i);
    EXPECT_TRUE((i >= 1 && i <= 3) || (i >= name_of_record_2 && i < name_of_record_2 + 12));
  }
}

TEST_F(BrowseTest, EnterInTheLastColumnGoesToTheNextRecord) {
  OpenNumbers(3);
  Browse({kKeyCtrlEnd, kKeyEnter, kKeyEnter, kKeyCtrlHome});
  ASSERT_EQ(4u, g_seen.size());
  EXPECT_EQ(2u, g_seen[1].rec_no);
  EXPECT_EQ(3u, g_seen[2].rec_no);
  EXPECT_EQ(20, g_seen[3].cursor_col);  // still DATUM, the last column
}

TEST_F(BrowseTest, LeavingWithoutEditsWritesNothing) {
  OpenNumbers(30);
  const std::string path = Path("NUMMERN.DBF");
  const std::vector<uint8_t> before = ReadBytes(path);
  Browse({kKeyDown, kKeyPgDn, kKeyCtrlRight, 'Q', kKeyEsc});
  DbCloseAll();
  EXPECT_EQ(before, ReadBytes(path));
}

TEST_F(BrowseTest, EscInACellEndsTheEditAndTheBrowse) {
  OpenNumbers(3);
  Type({kKeyCtrlRight, 'Z', 'Z', kKeyEsc, kKeyDown});
  EXPECT_EQ(1, UiDbEdit(1, 0, 23, 79));
  EXPECT_EQ("Name 1      ", DbFieldGet("NAME"));
  EXPECT_EQ(kKeyDown, KbdGetKey());
}

TEST_F(BrowseTest, TypingPastTheCellsEndRingsAndStaysInTheCell) {
  struct Case {
    const char* what;
    std::vector<RawKey> keys;
    const char* nr;
    const char* datum;
    uint32_t bells;
  };
  // Ins opens the cell editor in overwrite mode; the fifth digit fills NR. What the cell
  // has no room for is dropped with the bell, and nothing reaches the next column.
  const Case cases[] = {
      {"number", {kKeyIns, '7', '7', '7', '7', '7', 'Z', '8', kKeyEnter}, "77777", "20260202", 2},
      {"date", {kKeyCtrlRight, kKeyCtrlRight, '3', '1', '1', '2', '9', '9', '1', kKeyEnter},
       "    1", "19991231", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenNumbers(3);
    const uint32_t bells = OutBellCountForTest();
    Type(c.keys);
    Type({kKeyCtrlHome, kKeyEsc});
    UiDbEdit(1, 0, 23, 79);
    DbGoTo(1);
    EXPECT_EQ(c.nr, DbFieldGet("NR"));
    EXPECT_EQ("Name 1      ", DbFieldGet("NAME"));
    EXPECT_EQ(c.datum, DbFieldGet("DATUM"));
    EXPECT_EQ(bells + c.bells, OutBellCountForTest());
    DbCloseAll();
  }
}

// A hot key pressed during a cell edit finds the edit stored and committed in the record
// it was begun on; an edit that cannot be stored refuses the hot key with the bell.
std::vector<std::string> g_hot_saw;
int16_t MoveToRecordThree() {
  g_hot_saw.push_back(std::to_string(DbRecNo()) + ":" + DbFieldGet("NR") + ":" +
                      DbFieldGet("DATUM"));
  DbGoTo(3);
  BrowseRefresh() = true;
  return 0;
}

TEST_F(BrowseTest, AHotKeyDuringACellEditRunsAfterTheEditIsStored) {
  struct Case {
    const char* what;
    std::vector<RawKey> keys;
    std::vector<std::string> saw;  // what the hot key found, record by record
    const char* nr;                // NR and DATUM of record 1 afterwards
    const char* datum;
    uint32_t bells;
  };
  const RawKey f3 = KbdFromInkey(kCodeF3);
  const Case cases[] = {
      {"number", {'9', f3}, {"1:    9:20260202"}, "    9", "20260202", 0},
      {"date", {kKeyCtrlRight, kKeyCtrlRight, '0', '5', '0', '6', '2', '7', f3},
       {"1:    1:20270605"}, "    1", "20270605", 0},
      {"a date that is none", {kKeyCtrlRight, kKeyCtrlRight, '3', '1', '0', '2', f3, kKeyEsc},
       {}, "    1", "20260202", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenNumbers(3);
    g_hot_saw.clear();
    KbdSetKey(kCodeF3, MoveToRecordThree);
    const uint32_t bells = OutBellCountForTest();
    Type(c.keys);
    Type({kKeyEsc});
    UiDbEdit(1, 0, 23, 79);
    KbdSetKey(kCodeF3, nullptr);
    EXPECT_EQ(c.saw, g_hot_saw);
    EXPECT_EQ(bells + c.bells, OutBellCountForTest());
    DbGoTo(3);
    EXPECT_EQ("    3", DbFieldGet("NR"));
    DbGoTo(1);
    EXPECT_EQ(c.nr, DbFieldGet("NR"));
    EXPECT_EQ(c.datum, DbFieldGet("DATUM"));
    DbCloseAll();
  }
}

// A record marked deleted shows a mark in the frame beside its row; the others the frame.
TEST_F(BrowseTest, RecordsMarkedDeletedAreMarkedBesideTheirRows) {
  TableSpec spec;
  spec.fields = {{"NR", 'N', 3}};
  spec.records = {"   1", "*  2", "   3", "*  4"};
  DbOpen(Write("MARKIERT.DBF", spec));
  Browse({kKeyDown, kKeyCtrlHome});
  ASSERT_EQ(2u, g_seen.size());
  const Screen& s = g_seen[1].screen;
  std::string marks;
  for (int row = 4; row <= 8; ++row) marks += s[static_cast<std::size_t>(row)][0];
  EXPECT_EQ("\xB3*\xB3*\xB3", marks);
  EXPECT_EQ("  2", s[5].substr(1, 3));
}

TEST_F(BrowseTest, LongFieldScrollsInsideItsCell) {
  TableSpec spec;
  spec.fields = {{"TEXT", 'C', 100}, {"KURZ", 'C', 2}};
  spec.records = {" " + std::string(90, 'x') + "0123456789ab"};
  DbOpen(Write("LANG.DBF", spec));
  Browse({kKeyEnd, kKeyLeft, 'Y', kKeyEnter, kKeyCtrlHome});
  // Shown from its start in a column of 78 + 1; edited in a 78-wide field that scrolls.
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(std::string(78, 'x'), g_seen[0].screen[4].substr(1, 78));
  EXPECT_EQ(std::string(90, 'x') + "01234567Y8", DbFieldGet("TEXT"));
  EXPECT_EQ("ab", DbFieldGet("KURZ"));
}

TEST_F(BrowseTest, ZeroBytesInFieldsShowAsBlanks) {
  OpenZeroPadded();
  Browse({kKeyCtrlHome});
  ASSERT_EQ(1u, g_seen.size());
  const Screen& s = g_seen[0].screen;
  EXPECT_EQ(GridRow("Meier   ", "Bonn  ", "05.03.24"), s[4].substr(1, 25));
  EXPECT_EQ(GridRow("Schulz  ", "      ", "31.12.99"), s[5].substr(1, 25));
}

struct CellEditCase {
  const char* name;
  std::vector<RawKey> keys;
  std::string record;  // record 1 in the file afterwards, flag first
  std::string shown;   // its grid row afterwards
};

TEST_F(BrowseTest, CellEditsOfZeroPaddedAndDateFields) {
  const std::string untouched = " Meier\0\0\0Bonn\0\0"s + "20240305";
  const std::vector<CellEditCase> cases = {
      {"name opened and left",
       {kKeyHome, kKeyEnter},
       untouched,
       GridRow("Meier   ", "Bonn  ", "05.03.24")},
      {"letter typed before the name",
       {'X', kKeyEnter},
       " XMeier  Bonn\0\0"s + "20240305",
       GridRow("XMeier  ", "Bonn  ", "05.03.24")},
      {"letter typed after the name",
       {kKeyHome, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, 'Z', kKeyEnter},
       " MeierZ  Bonn\0\0"s + "20240305",
       GridRow("MeierZ  ", "Bonn  ", "05.03.24")},
      {"date day typed",
       {kKeyCtrlEnd, '0', '6', kKeyEnter},
       " Meier\0\0\0Bonn\0\0"s + "20240306",
       GridRow("Meier   ", "Bonn  ", "06.03.24")},
      {"date rejected, then left unchanged",
       {kKeyCtrlEnd, '3', '2', kKeyEnter, kKeyEnter},
       untouched,
       GridRow("Meier   ", "Bonn  ", "05.03.24")},
  };
  for (const CellEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen.clear();
    const std::string path = OpenZeroPadded();
    for (RawKey k : c.keys) Type({k});
    Type({kKeyCtrlHome, kKeyEsc});
    UiDbEdit(1, 0, 23, 79);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(c.shown, g_seen.back().screen[4].substr(1, 25));
    DbCloseAll();
    EXPECT_EQ(c.record, AsText(ReadBytes(path)).substr(32 * 4 + 1, 23));
  }
}

}  // namespace
}  // namespace zemlak::testing
