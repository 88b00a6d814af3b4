/*
 * Checks box drawing, clearing and clipping by comparing the whole screen with a model. The
 * fixture starts from a screen of dots, so cells that a box must leave alone are checked as well
 * as those it writes. Expected frames come from Drawn, which paints a box onto a model without
 * using ScrDrawBox; the line and clipping tests place their cells by hand.
 */
#include "runtime/screen/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/color.h"
#include "runtime/screen/screen_test_support.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

// Box strings with a distinct character per position make every edge visible.
constexpr std::string_view kDigits8 = "12345678";
// A digit is the position in the box string counted from 1, so '6' is the bottom edge and '8' the
// left one; '*' is the fill.
constexpr std::string_view kDigits9 = "12345678*";
constexpr std::string_view kAppBox = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ";

// The screen after filling every cell with '.', the start of each box test.
class BoxTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    for (int r = 0; r < kRows; ++r) WinSay(r, 0, std::string(kColumns, '.'));
  }
  // Has to match what SetUp leaves on the screen: dots in 0x07, the default standard colour.
  static ScreenModel Dots() {
    ScreenModel m;
    m.Fill(0, 0, kRows - 1, kColumns - 1, '.', 0x07);
    return m;
  }
  // The model of a box drawn with `box` (8 or 9 characters) on rows top..bottom and
  // columns left..right, edges all visible.
  static ScreenModel Drawn(int top, int left, int bottom, int right, std::string_view box,
                           uint8_t attribute, ScreenModel m = Dots()) {
    // The indices run clockwise from the top-left corner: 0, 2, 4 and 6 are corners, 1, 3, 5 and 7
    // edges.
    m.Put(top, left, std::string(1, box[0]), attribute);
    m.Put(bottom, left, std::string(1, box[6]), attribute);
    for (int c = left + 1; c < right; ++c) {
      m.Put(top, c, std::string(1, box[1]), attribute);
      m.Put(bottom, c, std::string(1, box[5]), attribute);
    }
    m.Put(top, right, std::string(1, box[2]), attribute);
    m.Put(bottom, right, std::string(1, box[4]), attribute);
    for (int r = top + 1; r < bottom; ++r) {
      m.Put(r, left, std::string(1, box[7]), attribute);
      m.Put(r, right, std::string(1, box[3]), attribute);
      if (box.size() == 9) {
        for (int c = left + 1; c < right; ++c) m.Put(r, c, std::string(1, box[8]), attribute);
      }
    }
    return m;
  }
};

TEST_F(BoxTest, ApplicationBoxOnRowsOneToThree) {
  ScrBox(1, 0, 3, 78, kAppBox);
  ScreenModel m = Drawn(1, 0, 3, 78, kAppBox, 0x07);
  ExpectScreen(m);
  // Looks at the model just compared with the screen: the blank fill reaches the first and the
  // last interior column.
  EXPECT_EQ(' ', m.At(2, 1).character);
  EXPECT_EQ(' ', m.At(2, 77).character);
}

// One ScrBox call and its result. The expected rectangle and string are written out, so the test
// does not repeat the clamping and completion it checks.
struct BoxCase {
  std::string_view name;
  int32_t top, left, bottom, right;
  std::string_view box;
  // The box as drawn: rectangle and the completed box string.
  int top_d, left_d, bottom_d, right_d;
  std::string_view drawn;
};

const BoxCase kBoxes[] = {
    {"eight characters leave the interior", 5, 10, 9, 20, kDigits8, 5, 10, 9, 20, kDigits8},
    {"a ninth character fills", 5, 10, 9, 20, kDigits9, 5, 10, 9, 20, kDigits9},
    {"one character draws the whole frame", 2, 2, 6, 8, "\xDB", 2, 2, 6, 8,
     "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"},
    {"a short string repeats its last character", 2, 2, 6, 8, "ab", 2, 2, 6, 8, "abbbbbbb"},
    {"an empty string is the single frame", 0, 0, 24, 79, "", 0, 0, 24, 79, kFrameSingle},
    {"right beyond the window is clamped", 3, 70, 6, 300, kDigits8, 3, 70, 6, 79, kDigits8},
    {"negative corners are clamped", -4, -9, 2, 3, kDigits9, 0, 0, 2, 3, kDigits9},
    {"characters beyond the ninth are ignored", 5, 10, 9, 20, "12345678*#", 5, 10, 9, 20,
     kDigits9},
};

TEST_F(BoxTest, DrawsFramesClampedToTheWindow) {
  for (const BoxCase& c : kBoxes) {
    SCOPED_TRACE(std::string(c.name));
    // Starts each case from dots again; a frame without fill would otherwise keep the previous
    // case's cells inside it.
    SetUp();
    EXPECT_EQ(0, ScrBox(c.top, c.left, c.bottom, c.right, c.box));
    ExpectScreen(Drawn(c.top_d, c.left_d, c.bottom_d, c.right_d, c.drawn, 0x07));
  }
}

TEST_F(BoxTest, OneRowIsAHorizontalLineOfTheBottomEdge) {
  ScrBox(4, 10, 4, 15, kDigits9);
  ScreenModel m = Dots();
  // Columns 10 to 15 take six characters, ends included; corners and fill do not appear.
  m.Put(4, 10, "666666", 0x07);
  ExpectScreen(m);
}

TEST_F(BoxTest, OneColumnIsAVerticalLineOfTheLeftEdge) {
  ScrBox(4, 10, 8, 10, kDigits9);
  ScreenModel m = Dots();
  for (int r = 4; r <= 8; ++r) m.Put(r, 10, "8", 0x07);
  ExpectScreen(m);
}

TEST_F(BoxTest, ClearBlanksBorderCellsInTheStandardColour) {
  ScrSetColor("W/B");
  EXPECT_EQ(0, ScrClear(2, 3, 4, 7));
  ScreenModel m = Dots();
  // W/B is 0x17: white 7 as the foreground, blue 1 in the high half. The dots around keep 0x07, as
  // the new colour applies only to later output.
  m.Fill(2, 3, 4, 7, ' ', 0x17);
  ExpectScreen(m);
}

TEST_F(BoxTest, CoordinatesAreRelativeToTheCurrentWindow) {
  WinOpen("inner", 4, 10, 12, 40, kWinOptNoFrame | kWinOptColor, {.colors = "GR+/B"});
  WinActivate({"inner"});
  ScrBox(1, 2, 3, 100, kDigits8);  // right clamped to the window's last column
  // Window row 1 and column 2 lie at screen row 5 and column 12, and the right edge stops at
  // column 40. GR+/B gives 0x1E, in which the opened window's blanks have replaced the dots.
  ExpectScreen(Drawn(5, 12, 7, 40, kDigits8, 0x1E, Dots().Fill(4, 10, 12, 40, ' ', 0x1E)));
}

// A '.' in rows is a cell that must stay as it was.
struct DrawCase {
  std::string_view name;
  int32_t top, left, bottom, right;
  std::vector<std::string_view> rows;  // screen rows `first_row` on, columns 74-79
  int first_row;
};

// ScrDrawBox clips to the screen: an edge at row 25 or column 80 lies beyond it.
const DrawCase kDraws[] = {
    {"right edge beyond the screen", 1, 76, 3, 80, {"......", "..1222", "..8***", "..7666"}, 0},
    {"bottom edge beyond the screen", 22, 75, 25, 78, {".1223.", ".8**4.", ".8**4."}, 22},
    {"both beyond", 23, 77, 99, 99, {"......", "...122", "...8**"}, 22},
};

TEST_F(BoxTest, DrawBoxLeavesOutEdgesBeyondTheScreen) {
  for (const DrawCase& c : kDraws) {
    SCOPED_TRACE(std::string(c.name));
    SetUp();
    // Called directly, because ScrBox would clamp the edges into the window and so keep them
    // visible.
    ScrDrawBox(ScrVideoMemory(), c.top, c.left, c.bottom, c.right, kDigits9, 0x70);
    ScreenModel m = Dots();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      for (int k = 0; k < 6; ++k) {
        const char ch = c.rows[i][k];
        if (ch != '.') m.Put(c.first_row + static_cast<int>(i), 74 + k, std::string(1, ch), 0x70);
      }
    }
    ExpectScreen(m);
  }
}

}  // namespace
}  // namespace zemlak
