// Values that are no number, date or logical of their field, in the whole viewer on
// the headless screen: the grid shows their bytes in yellow on the row's colour, F10
// "Nächster ungültiger Wert" walks from one to the next, and typing replaces one as
// any value.
#include <string>
#include <vector>

#include "tests/e2e/viewer_fixture.h"

namespace zemlak::testing {
namespace {

constexpr RawKey kF10 = kKeyF10;
constexpr uint8_t kStandard = 0x17;      // W/B
constexpr uint8_t kCurrent = 0x4F;       // W+/R
constexpr uint8_t kMarked = 0x1E;        // yellow on the standard rows' blue
constexpr uint8_t kMarkedCurrent = 0x4E; // yellow on the current row's red
constexpr int kFirstRow = 4;             // screen row of record 1
// The grid's columns: NR N(6,2) at 1, TAG D at 8, OK L at 17, NAME C(6) at 20.
struct Column {
  int at, width;
};
constexpr Column kNr{1, 6}, kTag{8, 8}, kOk{17, 1}, kName{20, 6};

class InvalidValueTest : public ViewerHeadlessTest {
 protected:
  // WERTE.DBF: the values of kRecords; returns its path.
  std::string WriteValues() {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 6, 2}, {"TAG", 'D', 8}, {"OK", 'L', 1}, {"NAME", 'C', 6}};
    for (const std::string& r : kRecords) spec.records.push_back(r);
    return Write("WERTE.DBF", spec);
  }
  static std::string Cell(const Shot& shot, int rec, Column c) {
    return shot.screen[static_cast<std::size_t>(kFirstRow + rec - 1)].substr(
        static_cast<std::size_t>(c.at), static_cast<std::size_t>(c.width));
  }
  static std::vector<uint8_t> Colours(const Shot& shot, int rec, Column c) {
    std::vector<uint8_t> colours;
    for (int x = c.at; x < c.at + c.width; ++x) colours.push_back(Attribute(shot, kFirstRow + rec - 1, x));
    return colours;
  }
  // The deletion flag, then NR, TAG, OK and NAME.
  const std::vector<std::string> kRecords = {
      std::string(" ") + " 12.50" + "20200124" + "T" + "Anna  ",
      std::string(" ") + "    **" + "20200124" + "F" + "Bert  ",
      std::string(" ") + std::string(6, '\0') + "00000000" + "X" + "Cora  ",
      std::string(" ") + " 1.E+3" + "24/01/20" + "T" + "Dora  ",
      std::string(" ") + "  3.00" + "        " + " " + "Emil  ",
  };
};

struct MarkCase {
  int rec;
  Column column;
  std::string shown;
  bool marked;
};

TEST_F(InvalidValueTest, TheGridShowsTheirBytesInAnotherColour) {
  WriteValues();
  RunViewer("werte", {kSnap});
  ASSERT_EQ(2u, g_shots.size());
  const Shot& grid = g_shots[0];
  const MarkCase cases[] = {
      {1, kNr, " 12.50", false},   {1, kTag, "24.01.20", false}, {1, kOk, "T", false},
      {2, kNr, "    **", true},    {2, kTag, "24.01.20", false}, {3, kNr, "\xFA\xFA\xFA\xFA\xFA\xFA", true},
      {3, kTag, "00000000", true}, {3, kOk, "X", true},          {3, kName, "Cora  ", false},
      {4, kNr, " 1.E+3", true},    {4, kTag, "24/01/20", true},  {5, kTag, "  .  .  ", false},
      {5, kOk, " ", false},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rec) + " at " + std::to_string(c.column.at));
    EXPECT_EQ(c.shown, Cell(grid, c.rec, c.column));
    const uint8_t plain = c.rec == 1 ? kCurrent : kStandard;
    const uint8_t marked = c.rec == 1 ? kMarkedCurrent : kMarked;
    EXPECT_EQ(std::vector<uint8_t>(static_cast<size_t>(c.column.width), c.marked ? marked : plain),
              Colours(grid, c.rec, c.column));
  }
  // The separator behind a marked cell keeps the row's colour.
  EXPECT_EQ(kStandard, Attribute(grid, kFirstRow + 1, kNr.at + kNr.width));
}

struct WalkStep {
  uint32_t rec;
  Column column;
};

TEST_F(InvalidValueTest, F10WalksFromOneToTheNext) {
  WriteValues();
  std::vector<RawKey> keys;
  for (int i = 0; i < 6; ++i) keys.insert(keys.end(), {kF10, 'N', kSnap});
  // No further one: the alarm and a message until a key, the pointer stays.
  keys.insert(keys.end(), {kF10, 'N', kSnap, 'x', kSnap});
  RunViewer("werte", keys);
  const WalkStep steps[] = {{2, kNr}, {3, kNr}, {3, kTag}, {3, kOk}, {4, kNr}, {4, kTag}};
  ASSERT_EQ(9u, g_shots.size());
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Shot& shot = g_shots[i];
    EXPECT_EQ(steps[i].rec, shot.rec_no);
    // The grid shows the record on its highlighted row, the cursor on the cell.
    EXPECT_EQ(kFirstRow, shot.cursor_row);
    EXPECT_EQ(steps[i].column.at, shot.cursor_col);
    EXPECT_EQ(kRecords[steps[i].rec - 1].substr(16, 6), Cell(shot, 1, kName));
    EXPECT_EQ(kMarkedCurrent, Attribute(shot, kFirstRow, steps[i].column.at));
  }
  const Shot& none = g_shots[6];
  EXPECT_EQ(4u, none.rec_no);
  EXPECT_EQ(g_shots[5].bells + 1, none.bells);
  EXPECT_NE(std::string::npos, none.screen[9].find("Kein ung\x81ltiger Wert mehr !"));
  EXPECT_EQ(4u, g_shots[7].rec_no);
  EXPECT_EQ(g_shots[5].screen, g_shots[7].screen);
}

// Typing into a marked cell replaces its bytes as any value; a cell left without
// typing keeps them.
TEST_F(InvalidValueTest, TypingReplacesOne) {
  const std::string path = WriteValues();
  RunViewer("werte", {kKeyDown, kKeyDown, kKeyEnter, kKeyUp, kKeyLeft, '7', kKeyEnter, kSnap});
  ASSERT_EQ(2u, g_shots.size());
  const std::string file = AsText(ReadBytes(path));
  const size_t records = 32 * 5 + 1;
  const size_t rec_len = 22;
  EXPECT_EQ("  7.00", file.substr(records + rec_len + 1, 6));
  EXPECT_EQ(std::string(6, '\0'), file.substr(records + 2 * rec_len + 1, 6));
  EXPECT_EQ("  7.00", Cell(g_shots[0], 2, kNr));
  EXPECT_EQ(kCurrent, Attribute(g_shots[0], kFirstRow + 1, kNr.at));
  EXPECT_EQ(kMarked, Attribute(g_shots[0], kFirstRow + 2, kNr.at));
}

}  // namespace
}  // namespace zemlak::testing
