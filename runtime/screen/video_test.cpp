/*
 * Checks the write, cursor and scroll primitives against whole-screen models. Most tests use a
 * small window placed away from the screen's edges, so a write that leaves the window shows up as
 * a difference elsewhere. Its rows are filled with distinct letters, which makes scrolled,
 * overwritten and untouched cells easy to tell apart. Table cases call SetUp again, because each
 * of them needs the original pattern. The remaining tests cover a one-row window, the absolute
 * scroll and the geometry found at start.
 */
#include "runtime/screen/video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/screen_test_support.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

constexpr int kTop = 2, kLeft = 5, kHeight = 3, kWidth = 10;
constexpr uint8_t kPattern = 0x07;
// Differs from the pattern's attribute, so cells written or blanked by a call stand out even where
// the characters agree.
constexpr uint8_t kWrite = 0x1E;

// A window without frame, 3 rows of 10 columns at screen row 2, column 5, whose rows
// hold "aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc" before each write.
class SmallWindow : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The bottom and right edges are inclusive, hence the "- 1": the window covers screen rows 2
    // to 4 and columns 5 to 14.
    window_ = WinCreate("small", kTop, kLeft, kTop + kHeight - 1, kLeft + kWidth - 1, "", "");
    WinActivate({"small"});
    for (int r = 0; r < kHeight; ++r) {
      // The last row ends with the stored cursor past the window, yet nothing scrolls, since that
      // would need another write there.
      WinSay(r, 0, std::string(kWidth, static_cast<char>('a' + r)));
    }
  }
  // The screen with the window rows given as text and attribute masks ('x' kWrite,
  // '.' the pattern's attribute).
  static ScreenModel Expected(const std::vector<std::string_view>& rows,
                              const std::vector<std::string_view>& masks) {
    // Everything outside the window stays blank in the model, so stray output fails the
    // comparison.
    ScreenModel m;
    for (int r = 0; r < kHeight; ++r) {
      m.Put(kTop + r, kLeft, rows[r], kPattern);
      for (int c = 0; c < kWidth; ++c) {
        if (masks[r][c] == 'x') m.SetAttribute(kTop + r, kLeft + c, kWrite);
      }
    }
    return m;
  }
  Window* window_ = nullptr;
};

// The rows and masks describe the window after the write. The cursor is the stored one, relative
// to the window.
struct WriteCase {
  std::string_view name;
  uint16_t row, column;
  std::string_view text;
  uint32_t count;
  std::vector<std::string_view> rows, masks;
  uint16_t cursor_row, cursor_column;
};

// Lines brought in by a scroll are blanks in the write's attribute, so their masks are 'x' over
// the full width even where the text is short. Column 23 from row 0 carries to row 2, column 3.
// The empty write at (1, 14) changes no cell but still moves the cursor to (2, 4).
const WriteCase kWrites[] = {
    {"plain", 1, 2, "XYZ", 3,
     {"aaaaaaaaaa", "bbXYZbbbbb", "cccccccccc"}, {"..........", "..xxx.....", ".........."}, 1, 5},
    {"wraps at the right edge", 0, 8, "WXYZ", 4,
     {"aaaaaaaaWX", "YZbbbbbbbb", "cccccccccc"}, {"........xx", "xx........", ".........."}, 1, 2},
    {"column beyond the width carries down", 0, 23, "Q", 1,
     {"aaaaaaaaaa", "bbbbbbbbbb", "cccQcccccc"}, {"..........", "..........", "...x......"}, 2, 4},
    {"row below the window scrolls up", 3, 0, "Hi", 2,
     {"bbbbbbbbbb", "cccccccccc", "Hi        "}, {"..........", "..........", "xxxxxxxxxx"}, 2, 2},
    {"row far below blanks the window", 9, 1, "Hi", 2,
     {"          ", "          ", " Hi       "}, {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx"}, 2, 3},
    {"text past the bottom scrolls", 2, 5, "0123456789", 10,
     {"bbbbbbbbbb", "ccccc01234", "56789     "}, {"..........", ".....xxxxx", "xxxxxxxxxx"}, 2, 5},
    {"longer than the window keeps its end", 0, 0,
     "abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRSTuvwxy", 45,
     {"ABCDEFGHIJ", "KLMNOPQRST", "uvwxyccccc"}, {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxx....."}, 2, 5},
    {"count beyond the text pads blanks", 1, 2, "ab", 6,
     {"aaaaaaaaaa", "bbab    bb", "cccccccccc"}, {"..........", "..xxxxxx..", ".........."}, 1, 8},
    {"a NUL ends the text", 0, 0, std::string_view("ab\0cd", 5), 5,
     {"ab   aaaaa", "bbbbbbbbbb", "cccccccccc"}, {"xxxxx.....", "..........", ".........."}, 0, 5},
    {"count shorter than the text cuts it", 0, 0, "abcdef", 2,
     {"abaaaaaaaa", "bbbbbbbbbb", "cccccccccc"}, {"xx........", "..........", ".........."}, 0, 2},
    {"nothing to write", 1, 14, "", 0,
     {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc"}, {"..........", "..........", ".........."}, 2, 4},
};

TEST_F(SmallWindow, WriteWrapsScrollsAndDrops) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(std::string(c.name));
    SetUp();
    WinWrite(c.row, c.column, c.text, c.count, kWrite);
    ExpectScreen(Expected(c.rows, c.masks));
    EXPECT_EQ(c.cursor_row, WinRow());
    EXPECT_EQ(c.cursor_column, WinCol());
  }
}

// Three characters from (2, 7) fill the last row exactly. The stored cursor becomes (3, 0), while
// the hardware cursor stays on the last cell.
TEST_F(SmallWindow, TextEndingOnTheLastCellScrollsAtTheNextWrite) {
  WinWrite(2, 7, "XYZ", 3, kWrite);
  EXPECT_EQ(kHeight, WinRow());
  EXPECT_EQ(0, WinCol());
  EXPECT_EQ(kTop + kHeight - 1, ScrBiosCursorRow());  // shown on the last cell
  EXPECT_EQ(kLeft + kWidth - 1, ScrBiosCursorCol());
  ExpectScreen(Expected({"aaaaaaaaaa", "bbbbbbbbbb", "cccccccXYZ"},
                        {"..........", "..........", ".......xxx"}));
  // Writing at the stored position is what scrolls the window: one row up, and 'Q' lands at the
  // start of the new last row.
  WinWrite(WinRow(), WinCol(), "Q", 1, kWrite);
  ExpectScreen(Expected({"bbbbbbbbbb", "cccccccXYZ", "Q         "},
                        {"..........", ".......xxx", "xxxxxxxxxx"}));
  EXPECT_EQ(2, WinRow());
  EXPECT_EQ(1, WinCol());
}

// The window's colour changes after the pattern was drawn, so old cells keep 0x07 and only new
// output in the standard colour gets 0x4F.
TEST_F(SmallWindow, SayVariantsUseTheStandardColourOrTheirOwn) {
  ScrSetColor("W+/R");
  WinSayN(0, 0, "ab", 4);
  WinSayAttr(1, 1, "cd", kWrite);
  WinPutChar(2, 9, 'z');
  WinPutCharAttr(2, 0, 0x84, kWrite);
  // The split after \x84 keeps the following 'c' from being read as another hex digit.
  ScreenModel m = Expected({"ab  aaaaaa", "bcdbbbbbbb", "\x84" "ccccccccz"},
                           {"..........", ".xx.......", "x........."});
  // Fill must come before Put, as it blanks all four cells, including the two that then get "ab".
  m.Fill(kTop, kLeft, kTop, kLeft + 3, ' ', 0x4F).Put(kTop, kLeft, "ab", 0x4F);
  m.SetAttribute(kTop + 2, kLeft + 9, 0x4F);
  ExpectScreen(m);
}

// The stored and the hardware position are listed apart because they differ once the column
// carries past the last row.
struct SetPosCase {
  uint16_t row;
  uint32_t column;
  uint16_t cursor_row, cursor_column;  // stored
  uint16_t screen_row, screen_column;  // hardware cursor
};

// With 3 rows of 10 columns, (4, 1) wraps to row 1. (2, 10) carries to (3, 0), past the window,
// and the hardware cursor then shows on the last cell, screen (4, 14).
const SetPosCase kSetPos[] = {
    {0, 5, 0, 5, kTop, kLeft + 5},
    {3, 0, 0, 0, kTop, kLeft},               // a row equal to the height wraps to the top
    {4, 1, 1, 1, kTop + 1, kLeft + 1},
    {1, 23, 3, 3, kTop + 2, kLeft + 9},      // carried past the end: shown on the row above
    {2, 10, 3, 0, kTop + 2, kLeft + 9},
};

TEST_F(SmallWindow, SetPosWrapsRowsAndCarriesColumns) {
  for (const SetPosCase& c : kSetPos) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    WinSetPos(c.row, c.column);
    EXPECT_EQ(c.cursor_row, WinRow());
    EXPECT_EQ(c.cursor_column, WinCol());
    EXPECT_EQ(c.screen_row, ScrBiosCursorRow());
    EXPECT_EQ(c.screen_column, ScrBiosCursorCol());
  }
}

// The hardware cursor moves to (2, 4), while the stored position must stay (1, 1), where the next
// output is expected.
TEST_F(SmallWindow, PlaceCursorLeavesTheStoredPosition) {
  WinSetPos(1, 1);
  WinPlaceCursor(2, 4);
  EXPECT_EQ(kTop + 2, ScrBiosCursorRow());
  EXPECT_EQ(kLeft + 4, ScrBiosCursorCol());
  EXPECT_EQ(1, WinRow());
  EXPECT_EQ(1, WinCol());
}

// Two of three rows scroll out, so "cccccccccc" ends on top with two blank rows in the fill
// attribute below.
TEST_F(SmallWindow, ScrollUpMovesOnlyTheWindow) {
  WinScrollUp(kWrite, 2);
  ExpectScreen(Expected({"cccccccccc", "          ", "          "},
                        {"..........", "xxxxxxxxxx", "xxxxxxxxxx"}));
}

// With one row there is nothing to scroll, so the text itself is shortened. From column 50, 30
// characters fill the row and are dropped; the last 10 then start at column 0, and the dots from
// column 10 on remain.
TEST(WinWriteLongRow, FortyCharactersAtColumnFiftyOfAOneRowWindow) {
  RtResetForTest(4u << 20);
  ScrResetForTest();
  WinCreate("line", 10, 0, 10, 79, "", "");
  WinActivate({"line"});
  WinSay(0, 0, std::string(80, '.'));
  const std::string text = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  WinWrite(0, 50, text, 40, kWrite);
  ScreenModel m;
  m.Put(10, 0, std::string(80, '.'), 0x07).Put(10, 0, "UVWXYZabcd", kWrite);
  ExpectScreen(m);
  EXPECT_EQ(0, WinRow());
  EXPECT_EQ(10, WinCol());
}

struct ScrollCase {
  std::string_view name;
  int16_t lines;
  std::vector<std::string_view> rows;  // screen rows 1-4, columns 1-4 afterwards
};

// The scrolled rectangle covers screen rows 1 to 3 only. "dddd" on row 4 lies just below and must
// survive in every case.
const ScrollCase kScrolls[] = {
    {"up one", 1, {"bbbb", "cccc", "    ", "dddd"}},
    {"down one", -1, {"    ", "aaaa", "bbbb", "dddd"}},
    {"zero blanks", 0, {"    ", "    ", "    ", "dddd"}},
    {"more than the height blanks", 7, {"    ", "    ", "    ", "dddd"}},
    {"down by the height blanks", -3, {"    ", "    ", "    ", "dddd"}},
};

TEST_F(ScreenTest, BiosScrollMovesTheRectangleAndBlanksNewLines) {
  for (const ScrollCase& c : kScrolls) {
    SCOPED_TRACE(std::string(c.name));
    ScrResetForTest();
    for (int r = 0; r < 4; ++r) WinSay(1 + r, 1, std::string(4, static_cast<char>('a' + r)));
    ScrBiosScroll(1, 1, 3, 4, kWrite, c.lines);
    ScreenModel m;
    for (int r = 0; r < 4; ++r) {
      // Blank rows inside the rectangle are new lines and carry the fill attribute; moved rows
      // bring their old 0x07 along.
      m.Put(1 + r, 1, c.rows[r], r < 3 && c.rows[r] == "    " ? kWrite : 0x07);
    }
    ExpectScreen(m);
  }
}

// The far corner is cut to (24, 79), which leaves one row of two cells. One line is then the full
// height, so both are blanked.
TEST_F(ScreenTest, BiosScrollClipsToTheScreen) {
  WinSay(24, 78, "yz");
  ScrBiosScroll(24, 78, 400, 900, kWrite, 1);
  ScreenModel m;
  m.Put(24, 78, "  ", kWrite);
  ExpectScreen(m);
}

TEST_F(ScreenTest, StartsAsAColourScreenOfTwentyFiveRows) {
  const ScreenInfo& info = ScrScreenInfo();
  EXPECT_EQ(3, info.video_mode);
  EXPECT_EQ(25, info.rows);
  EXPECT_EQ(80, info.columns);
  EXPECT_EQ(kColorSegment, info.video_segment);
  EXPECT_EQ(info.startup_cursor_start, info.cursor_start);
  EXPECT_EQ(info.startup_cursor_end, info.cursor_end);
  EXPECT_EQ(1, ScrIsColor());
  // The span has to cover exactly 25 x 80 = 2000 cells, as the tests index it row by row.
  EXPECT_EQ(std::size_t{25 * 80}, ScrVideoMemory().size());
}

}  // namespace
}  // namespace zemlak
