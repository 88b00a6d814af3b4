/*
 * Drives the window functions on an 80 x 25 screen and compares the result with a ScreenModel
 * painted by hand. A typical test creates windows, changes the stack and writes through WinSay,
 * then repeats the painting on the model in stacking order, later fills covering earlier ones.
 * Attributes are written as background digit and foreground digit, so W/B is 0x17. ScrClipRect is
 * plain arithmetic on its arguments and is tested without the fixture.
 */
#include "runtime/screen/window.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/screen_test_support.h"
#include "runtime/screen/video.h"

namespace zemlak {
namespace {

constexpr std::string_view kSingle = kFrameSingle;

// Draws the model of a frame on the rectangle's border (all edges on the screen).
ScreenModel& Frame(ScreenModel& m, int top, int left, int bottom, int right,
                   std::string_view box, uint8_t attribute) {
  // The eight characters run clockwise from the top left corner: even indexes are corners, while
  // 1, 3, 5 and 7 are the top, right, bottom and left edges.
  const auto put = [&](int r, int c, char ch) { m.Put(r, c, std::string(1, ch), attribute); };
  put(top, left, box[0]);
  put(top, right, box[2]);
  put(bottom, right, box[4]);
  put(bottom, left, box[6]);
  for (int c = left + 1; c < right; ++c) {
    put(top, c, box[1]);
    put(bottom, c, box[5]);
  }
  for (int r = top + 1; r < bottom; ++r) {
    put(r, right, box[3]);
    put(r, left, box[7]);
  }
  return m;
}

// The border takes one cell on each side, so columns 8 to 65 leave 9 to 64, which is 56. Window
// position 0,0 is therefore screen row 7, column 9. The count of 2 includes `_StdScr`.
TEST_F(ScreenTest, FramedWindowHasItsInteriorInsideTheBorder) {
  Window* w = WinCreate("dialog", 6, 8, 17, 65, kSingle, "W/B");
  EXPECT_FALSE(w->visible);
  EXPECT_EQ(7, w->top);
  EXPECT_EQ(9, w->left);
  EXPECT_EQ(10, w->height);
  EXPECT_EQ(56, w->width);
  EXPECT_EQ(std::size_t{10 * 56}, w->contents.size());
  ExpectScreen(ScreenModel());  // not shown before it is activated
  EXPECT_EQ(2, WinActivate({"dialog"}));
  EXPECT_EQ(w, WinCurrent());
  ScreenModel m;
  m.Fill(7, 9, 16, 64, ' ', 0x17);
  ExpectScreen(Frame(m, 6, 8, 17, 65, kSingle, 0x17));
  WinSay(0, 0, "Hallo");  // window-relative
  EXPECT_EQ('H', ScrVideoMemory()[7 * 80 + 9].character);
}

struct TitleCase {
  std::string_view name;
  int32_t left, right;  // of the framed rectangle, rows 2 to 5
  std::string_view title;
  int title_column;  // -1: not shown
};

// The title starts at interior start + width / 2 - length / 2. Ten characters in ten columns start
// at 11 + 5 - 5 = 11; an eleventh makes the title too long and leaves the frame line whole.
const TitleCase kTitles[] = {
    {"centred with integer halves", 10, 21, "Datei", 14},     // width 10: 11 + 5 - 2
    {"odd title in an even width", 10, 21, "abc", 15},        // 11 + 5 - 1
    {"even title in an odd width", 10, 20, "ab", 14},         // width 9: 11 + 4 - 1
    {"exactly the width", 10, 21, "0123456789", 11},
    {"longer than the width is not shown", 10, 21, "0123456789A", -1},
    {"empty title is not shown", 10, 21, "", -1},
};

// The cases share one fixture, so the reset gives each a fresh screen without the previous window.
// The title is expected in the enhanced colour 0x4E, the frame in the standard 0x17.
TEST_F(ScreenTest, TitlesAreCentredInTheTopFrameLine) {
  for (const TitleCase& c : kTitles) {
    SCOPED_TRACE(std::string(c.name));
    ScrResetForTest();
    WinOpen("t", 2, c.left, 5, c.right, kWinOptTitle | kWinOptColor,
            {.title = c.title, .colors = "W/B,GR+/R"});
    WinActivate({"t"});
    ScreenModel m;
    m.Fill(3, c.left + 1, 4, c.right - 1, ' ', 0x17);
    Frame(m, 2, c.left, 5, c.right, kSingle, 0x17);
    if (c.title_column >= 0) m.Put(2, c.title_column, c.title, 0x4E);
    ExpectScreen(m);
  }
}

// The # fill lets the test tell a changed attribute from an overwritten character. The shadow
// starts one row below the box's top and two columns right of its left edge, hence 4 and 12.
TEST_F(ScreenTest, ShadowDarkensCellsRightOfAndBelowTheFrame) {
  WinSay(0, 0, std::string(80 * 25, '#'));  // characters under the shadow stay
  WinOpen("s", 3, 10, 6, 20, kWinOptShadow | kWinOptDouble);
  WinActivate({"s"});
  ScreenModel m;
  m.Fill(0, 0, 24, 79, '#', 0x07);
  m.Fill(4, 11, 5, 19, ' ', 0x07);
  Frame(m, 3, 10, 6, 20, kFrameDouble, 0x07);
  for (int r = 4; r <= 7; ++r) {
    m.SetAttribute(r, 21, 0x08);
    m.SetAttribute(r, 22, 0x08);
  }
  for (int c = 12; c <= 20; ++c) m.SetAttribute(7, c, 0x08);
  ExpectScreen(m);
}

// The first window ends at 24,79, so its shadow would need columns 80 and 81 and row 25. The
// second has no border, so its shadow is measured from the interior.
TEST_F(ScreenTest, ShadowOfAFramelessWindowAndAtTheScreenEdge) {
  WinOpen("edge", 20, 70, 24, 79, kWinOptShadow | kWinOptNoFrame | kWinOptColor,
          {.colors = "N/W"});
  WinActivate({"edge"});
  ScreenModel m;
  m.Fill(20, 70, 24, 79, ' ', 0x70);  // no room right of or below it: no shadow
  ExpectScreen(m);
  WinOpen("mid", 10, 30, 11, 33, kWinOptShadow | kWinOptNoFrame | kWinOptColor,
          {.colors = "N/W"});
  WinActivate({"mid"});
  m.Fill(10, 30, 11, 33, ' ', 0x70);
  for (int r = 11; r <= 12; ++r) {
    m.SetAttribute(r, 34, 0x08);
    m.SetAttribute(r, 35, 0x08);
  }
  m.SetAttribute(12, 32, 0x08).SetAttribute(12, 33, 0x08);
  ExpectScreen(m);
}

// The test saves neither text itself: WinActivate has to store the first one before the cover
// hides it, and WinHide has to store oben before the cover goes away.
TEST_F(ScreenTest, OutputOfTheCurrentWindowSurvivesCoveringWindows) {
  WinSay(5, 10, "Hallo Welt");
  WinOpen("cover", 4, 8, 7, 30, 0);
  WinActivate({"cover"});
  WinSay(0, 0, "oben");
  WinHide({"cover"});
  ScreenModel m;
  m.Put(5, 10, "Hallo Welt", 0x07);
  ExpectScreen(m);
  WinActivate({"cover"});
  Frame(m, 4, 8, 7, 30, kSingle, 0x07).Fill(5, 9, 6, 29, ' ', 0x07).Put(5, 9, "oben", 0x07);
  ExpectScreen(m);
}

// The windows overlap in rows 4 to 6, columns 10 to 20. There b wins at first, having been created
// later; naming a moves it up and gives it those cells.
TEST_F(ScreenTest, EmptyActivateShowsAllWindowsInTheirOrder) {
  WinOpen("a", 2, 2, 6, 20, kWinOptNoFrame | kWinOptColor, {.colors = "W/B"});
  WinOpen("b", 4, 10, 8, 30, kWinOptNoFrame | kWinOptColor, {.colors = "W/R"});
  EXPECT_EQ(3, WinActivate({}));
  ScreenModel m;
  m.Fill(2, 2, 6, 20, ' ', 0x17).Fill(4, 10, 8, 30, ' ', 0x47);
  ExpectScreen(m);
  EXPECT_EQ(WinFind("b"), WinCurrent());
  WinActivate({"a"});  // to the top
  m.Fill(2, 2, 6, 20, ' ', 0x17);
  ExpectScreen(m);
  EXPECT_EQ(WinFind("a"), WinCurrent());
}

// The place of the unknown name shows where the list ends: a is already shown, b is not reached.
// SignalledCodes keeps earlier codes, so the second check expects two.
TEST_F(ScreenTest, UnknownNameSignalsAndStopsTheList) {
  WinOpen("a", 2, 2, 6, 20, kWinOptNoFrame | kWinOptColor, {.colors = "W/B"});
  WinOpen("b", 4, 10, 8, 30, kWinOptNoFrame | kWinOptColor, {.colors = "W/R"});
  WinActivate({"a", "nix", "b"});
  EXPECT_EQ(std::vector<RuntimeError>{RuntimeError::kNoWindow}, SignalledCodes());
  EXPECT_TRUE(WinFind("a")->visible);
  EXPECT_FALSE(WinFind("b")->visible);
  ScreenModel m;
  m.Fill(2, 2, 6, 20, ' ', 0x17);
  ExpectScreen(m);  // refreshed all the same
  WinActivate({"b"});
  WinHide({"nix", "b"});
  EXPECT_EQ((std::vector<RuntimeError>{RuntimeError::kNoWindow, RuntimeError::kNoWindow}), SignalledCodes());
  EXPECT_TRUE(WinFind("b")->visible);
}

TEST_F(ScreenTest, NamesMatchInAnyCaseButNotTheStandardWindow) {
  Window* w = WinCreate("PickFile", 1, 1, 5, 5, "", "");
  EXPECT_EQ(w, WinFind("pickfile"));
  EXPECT_EQ(w, WinFind("PICKFILE"));
  EXPECT_EQ(nullptr, WinFind("PickFil"));
  EXPECT_EQ(nullptr, WinFind("_StdScr"));
  EXPECT_EQ(nullptr, WinFind("_stdscr"));
}

// W matches w, so the visible window is destroyed and its successor starts hidden at another
// place. A leftover would show as a count of 4 or as 0x17 cells at 2,2.
TEST_F(ScreenTest, CreatingUnderAnExistingNameReplacesTheWindow) {
  WinOpen("w", 2, 2, 6, 20, kWinOptNoFrame | kWinOptColor, {.colors = "W/B"});
  WinOpen("other", 10, 2, 12, 20, kWinOptNoFrame | kWinOptColor, {.colors = "N/W"});
  WinActivate({"w"});
  WinOpen("W", 3, 40, 5, 50, kWinOptNoFrame | kWinOptColor, {.colors = "W/G"});
  Window* w = WinFind("w");
  ASSERT_NE(nullptr, w);
  EXPECT_FALSE(w->visible);
  EXPECT_EQ(40, w->left);
  EXPECT_EQ(3, WinActivate({}));  // _StdScr, other, w: the old window is gone
  ExpectScreen(ScreenModel().Fill(10, 2, 12, 20, ' ', 0x70).Fill(3, 40, 5, 50, ' ', 0x27));
  EXPECT_EQ(w, WinCurrent());  // the new one lies on top
}

// bbbb goes to row 1 + 1, column 1 + 1, exactly over aaaa at 2,2. If hiding saved the covered
// window a from the screen, its buffer would pick up bbbb and the check after reactivating it
// would fail.
TEST_F(ScreenTest, HideAllKeepsEveryHiddenWindowsContents) {
  WinOpen("a", 2, 2, 6, 20, kWinOptNoFrame);
  WinActivate({"a"});
  WinSay(0, 0, "aaaa");
  WinOpen("b", 1, 1, 8, 10, kWinOptNoFrame | kWinOptColor, {.colors = "W/R"});
  WinActivate({"b"});
  WinSay(1, 1, "bbbb");
  WinHideAll();
  ExpectScreen(ScreenModel());
  WinActivate({"a"});
  ExpectScreen(ScreenModel().Put(2, 2, "aaaa", 0x07));
  WinActivate({"b"});
  ExpectScreen(ScreenModel().Put(2, 2, "aaaa", 0x07).Fill(1, 1, 8, 10, ' ', 0x47)
                   .Put(2, 2, "bbbb", 0x47));
}

// The interior starts at 6,6, so window position 2,3 is screen position 8,9. The same position is
// expected at the end, after hiding and showing again.
TEST_F(ScreenTest, ShowAndHideOneWindow) {
  Window* w = WinCreate("one", 5, 5, 9, 30, kSingle, "GR+/B");
  WinSetPos(0, 0);
  WinShow(w, true);
  EXPECT_EQ(w, WinCurrent());
  WinSetPos(2, 3);
  EXPECT_EQ(8, ScrBiosCursorRow());
  EXPECT_EQ(9, ScrBiosCursorCol());
  WinHideOne(w, true);
  EXPECT_FALSE(w->visible);
  ExpectScreen(ScreenModel());
  WinShow(w, false);  // shown at the next refresh
  ExpectScreen(ScreenModel());
  WinRefresh();
  ScreenModel m;
  Frame(m.Fill(6, 6, 8, 29, ' ', 0x1E), 5, 5, 9, 30, kSingle, 0x1E);
  ExpectScreen(m);
  EXPECT_EQ(8, ScrBiosCursorRow());  // the window keeps its cursor
  EXPECT_EQ(9, ScrBiosCursorCol());
}

// A count of 1 means that only `_StdScr` is left; destroying it has no effect, so the count
// repeats.
TEST_F(ScreenTest, DestroyRemovesTheWindowButNeverTheStandardWindow) {
  Window* w = WinCreate("gone", 5, 5, 9, 30, kSingle, "");
  WinShow(w, true);
  WinDestroy(w);
  EXPECT_EQ(nullptr, WinFind("gone"));
  EXPECT_EQ(1, WinActivate({}));
  ExpectScreen(ScreenModel());
  Window* std_scr = WinCurrent();
  WinDestroy(std_scr);
  EXPECT_EQ(std_scr, WinCurrent());
  EXPECT_EQ(1, WinActivate({}));
}

TEST_F(ScreenTest, ClearBlanksTheWindowInItsStandardColour) {
  ScrSetColor("W/B");
  WinSay(3, 3, "text");
  WinClear(WinCurrent());
  EXPECT_EQ(0, WinRow());
  EXPECT_EQ(0, WinCol());
  ExpectScreen(ScreenModel().Fill(0, 0, 24, 79, ' ', 0x17));
}

// W reads back as BGR, and the last pair, which the call does not give, follows the first.
// Applying the saved string to `_StdScr` at the end shows that it can be parsed again without a
// change.
TEST_F(ScreenTest, ColoursBelongToOneWindow) {
  WinOpen("a", 2, 2, 6, 20, kWinOptNoFrame);
  WinActivate({"a"});
  const std::string before = ScrSwapColor("W+/R,N/W");
  EXPECT_EQ("BGR/N,N/BGR,N/BGR,BGR/N", before);
  EXPECT_EQ("BGR+/R,N/BGR,N/BGR,BGR+/R", ScrSwapColor());
  EXPECT_EQ(WinFind("a"), WinCurrent());
  WinOpen("later", 10, 2, 12, 20, kWinOptNoFrame);
  EXPECT_EQ(ColorSpec{}, WinFind("later")->colors);
  WinHide({"a"});
  EXPECT_EQ(ColorSpec{}, WinCurrent()->colors);  // _StdScr unchanged
  EXPECT_EQ(0x4F, WinFind("a")->colors.standard);
  ScrSetColor(before);
  EXPECT_EQ(ColorSpec{}, WinCurrent()->colors);
}

TEST_F(ScreenTest, CursorFlagHidesAndShowsTheCursor) {
  EXPECT_TRUE(WinSetFlag(false));
  EXPECT_FALSE(WinCurrent()->cursor_on);
  WinCreate("inherits", 1, 1, 3, 3, "", "");
  EXPECT_FALSE(WinFind("inherits")->cursor_on);
  EXPECT_FALSE(WinSetFlag(true));
  EXPECT_TRUE(WinCurrent()->cursor_on);
}

struct ClipCase {
  uint16_t top, left, bottom, right, first_row, first_column, rows, columns;
  ScreenRect expected;
};

// The last usable row is first_row + rows - 1, so 1 and 23 allow 1 to 23. 0xFFFF is compared as
// 65535, not as -1, and ends at the last row.
const ClipCase kClips[] = {
    {7, 9, 16, 64, 1, 1, 23, 78, {7, 9, 16, 64}},
    {0, 0, 30, 90, 0, 0, 25, 80, {0, 0, 24, 79}},
    {0, 0, 30, 90, 1, 1, 23, 78, {1, 1, 23, 78}},
    {30, 85, 10, 20, 0, 0, 25, 80, {24, 79, 30, 85}},  // inverted: the unclipped start
    {5, 5, 0xFFFF, 0xFFFF, 1, 1, 23, 78, {5, 5, 23, 78}},
};

TEST(ScrClipRect, ClipsIntoTheGivenRows) {
  for (const ClipCase& c : kClips) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left << "," << c.bottom << "," << c.right);
    const ScreenRect r = ScrClipRect(c.top, c.left, c.bottom, c.right, c.first_row,
                                     c.first_column, c.rows, c.columns);
    EXPECT_EQ(c.expected.top, r.top);
    EXPECT_EQ(c.expected.left, r.left);
    EXPECT_EQ(c.expected.bottom, r.bottom);
    EXPECT_EQ(c.expected.right, r.right);
  }
}

// The inverted rectangle is clipped to start at 24,79 but keeps its ends at 30 and 85, so both
// sides are 7 cells long and just the corner cell is on the screen. Z below it must come back
// after hiding.
TEST_F(ScreenTest, WindowReachingPastTheScreenShowsOnlyItsVisiblePart) {
  Window* w = WinCreate("far", 30, 85, 10, 20, "", "");
  EXPECT_EQ(24, w->top);
  EXPECT_EQ(79, w->left);
  EXPECT_EQ(7, w->height);
  EXPECT_EQ(7, w->width);
  WinSay(24, 79, "Z");
  WinActivate({"far"});
  EXPECT_EQ(1, w->visible_rows);
  EXPECT_EQ(1, w->visible_columns);
  WinSay(0, 0, "Q");
  WinHide({"far"});
  EXPECT_EQ('Q', w->contents[0].character);  // only the visible cell was saved
  EXPECT_EQ(' ', w->contents[1].character);
  ExpectScreen(ScreenModel().Put(24, 79, "Z", 0x07));
}

// Rows hold A to Y. The two banner lines start below the last row and scroll twice, so A and B are
// lost and C to Y end in rows 0 to 22.
TEST_F(ScreenTest, BannerScrollsFromTheLastRow) {
  for (int r = 0; r < kRows; ++r) WinSay(r, 0, std::string(1, static_cast<char>('A' + r)));
  WinSetPos(24, 5);
  RtBanner(RuntimeError::kWriteFailed);
  ScreenModel m;
  for (int r = 0; r < kRows - 2; ++r) m.Put(r, 0, std::string(1, static_cast<char>('C' + r)), 7);
  m.Put(23, 0, "Qyb Laufzeitfehler! Fehlercode ist 3001", 0x07);
  m.Put(24, 0, "Programm beendet.", 0x07);
  ExpectScreen(m);
}

// The cursor is at 3,10, so the banner starts at 4,0, in 0x07 although the window's own colour
// differs.
TEST_F(ScreenTest, BannerUsesAttributeSevenInAColouredWindow) {
  ScrSetColor("W+/B");
  WinSetPos(3, 10);
  RtBanner(RuntimeError::kNoField);
  ScreenModel m;
  m.Put(4, 0, "Qyb Laufzeitfehler! Fehlercode ist 20", 0x07);
  m.Put(5, 0, "Programm beendet.", 0x07);
  ExpectScreen(m);
}

}  // namespace
}  // namespace zemlak
