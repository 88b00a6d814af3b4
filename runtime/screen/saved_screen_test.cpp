/*
 * Checks saving and restoring by comparing the whole display with a model. The fixture fills the
 * screen with a varied pattern and keeps it as original_; a typical test saves, overwrites the
 * screen with Scribble, restores, and compares with either the original or a snapshot patched by
 * hand. Snapshot reads video memory while ExpectScreen reads the display's dumps.
 */
#include "runtime/screen/saved_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/box.h"
#include "runtime/screen/screen_test_support.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

// A screen where every cell differs from its neighbours in character and attribute.
class SavedScreenTest : public ScreenTest {
 protected:
  // The characters run from '!' to 'z' and shift by 7 from row to row, the attributes by 80 modulo
  // 256, so a copy that is off by a row or a column shows up.
  void SetUp() override {
    ScreenTest::SetUp();
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        WinPutCharAttr(r, c, static_cast<uint8_t>('!' + (r * 7 + c) % 90),
                       static_cast<uint8_t>(r * kColumns + c));
      }
    }
    WinSetPos(0, 0);
    original_ = Snapshot();
  }
  static ScreenModel Snapshot() {
    ScreenModel m;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const Cell cell = ScrVideoMemory()[r * kColumns + c];
        m.Put(r, c, std::string(1, static_cast<char>(platform::Cp437CodeOf(cell.character))), cell.attribute);
      }
    }
    return m;
  }
  // Covers the full screen, since the ninth box character fills the interior. '#' is no hex digit
  // and so ends the \xBA escape; a character such as 'A' would be swallowed by it. The empty
  // colour string puts the default colours back.
  static void Scribble() {
    ScrSetColor("W+/R");
    ScrBox(0, 0, 24, 79, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA#");
    ScrSetColor("");
  }
  ScreenModel original_;
};

TEST_F(SavedScreenTest, RestoreGivesBackTheExactCells) {
  ScrSaveScreen("meld");
  Scribble();
  ScrRestoreScreen("MELD");
  ExpectScreen(original_);
  // The current window's buffer now holds the restored screen.
  WinRefresh();
  ExpectScreen(original_);
  // Restoring does not use up the entry; it can still be found and restored again.
  const SavedScreen* saved = ScrFindScreen("meld");
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ(kRows, saved->rows);
  EXPECT_EQ(kColumns, saved->columns);
  EXPECT_EQ(std::size_t{kRows * kColumns}, ScrScreenImage("meld").size());
}

TEST_F(SavedScreenTest, SavingAgainUnderTheNameTakesTheNewScreen) {
  ScrSaveScreen("buffer");
  Scribble();
  const ScreenModel scribbled = Snapshot();
  // The different spelling must reach the same entry; a second entry would leave the first image
  // to be found by the restore.
  ScrSaveScreen("Buffer");
  ScrRestoreScreen("buffer");
  ExpectScreen(scribbled);
  EXPECT_EQ(RuntimeError::kNone, ScrReleaseScreen("buffer"));
  EXPECT_EQ(nullptr, ScrFindScreen("buffer"));
  EXPECT_TRUE(ScrScreenImage("buffer").empty());
}

TEST_F(SavedScreenTest, UnknownNamesSignalAndChangeNothing) {
  ScrSaveScreen("meld");
  Scribble();
  const ScreenModel scribbled = Snapshot();
  // Each of the three calls signals once and then returns, which gives the three recorded codes.
  ScrRestoreScreen("nothing");
  ScrRestoreRegion(0, 0, 5, 5, "nothing");
  EXPECT_EQ(RuntimeError::kNoSavedScreen, ScrReleaseScreen("nothing"));  // the pending code the handler set
  EXPECT_EQ((std::vector<RuntimeError>{RuntimeError::kNoSavedScreen, RuntimeError::kNoSavedScreen, RuntimeError::kNoSavedScreen}), SignalledCodes());
  ExpectScreen(scribbled);
  EXPECT_NE(nullptr, ScrFindScreen("meld"));
}

TEST_F(SavedScreenTest, RegionComesBackIntoItsRectangle) {
  ScrSaveRegion(5, 10, 7, 20, "scrShowHelp");
  const SavedScreen* saved = ScrFindScreen("scrshowhelp");
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ(3, saved->rows);
  EXPECT_EQ(11, saved->columns);
  EXPECT_EQ(std::size_t{33}, saved->image.size());
  Scribble();
  // Expects the scribbled screen with only the saved rectangle taken from the original, so a cell
  // written outside it fails too.
  ScreenModel expected = Snapshot();
  for (int r = 5; r <= 7; ++r) {
    for (int c = 10; c <= 20; ++c) {
      const Cell cell = original_.At(r, c);
      expected.Put(r, c, std::string(1, static_cast<char>(platform::Cp437CodeOf(cell.character))), cell.attribute);
    }
  }
  ScrRestoreRegion(5, 10, 7, 20, "scrShowHelp");
  ExpectScreen(expected);
}

struct OtherSizeCase {
  std::string_view name;
  int32_t top, left, bottom, right;  // restore rectangle; the region saved is 5,10 - 7,20
};

// The image holds 3 x 11 = 33 cells. The larger rectangle is 41 wide and takes them all in its
// first row; the smaller one takes 2 x 3 = 6; the last is clipped to rows 22-24 and columns 75-79
// and takes 15.
const OtherSizeCase kOtherSizes[] = {
    {"larger rectangle", 2, 0, 12, 40},
    {"narrower rectangle", 5, 10, 12, 14},
    {"smaller rectangle", 5, 10, 6, 12},
    {"partly off the screen", 22, 75, 40, 99},
};

// A rectangle of another size gets the image's cells row by row with its own width,
// and never more cells than the image holds.
TEST_F(SavedScreenTest, RegionIntoAnotherRectangleCopiesAtMostTheImage) {
  for (const OtherSizeCase& c : kOtherSizes) {
    SCOPED_TRACE(std::string(c.name));
    // Starts each case from a fresh runtime and pattern, so neither the entry "r" nor the
    // scribbled screen carries over from the case before.
    SetUp();
    ScrSaveRegion(5, 10, 7, 20, "r");
    std::vector<Cell> image(ScrScreenImage("r").begin(), ScrScreenImage("r").end());
    Scribble();
    ScreenModel expected = Snapshot();
    const int bottom = std::min(c.bottom, kRows - 1);
    const int right = std::min(c.right, kColumns - 1);
    // `next` is not reset per row, which mirrors how ScrRestoreRegion reads the image as one
    // continuous run.
    std::size_t next = 0;
    for (int r = c.top; r <= bottom; ++r) {
      for (int col = c.left; col <= right && next < image.size(); ++col, ++next) {
        expected.Put(r, col, std::string(1, static_cast<char>(platform::Cp437CodeOf(image[next].character))),
                     image[next].attribute);
      }
    }
    ScrRestoreRegion(c.top, c.left, c.bottom, c.right, "r");
    ExpectScreen(expected);
  }
}

TEST_F(SavedScreenTest, RegionsAreClippedToTheScreen) {
  ScrSaveRegion(20, 70, 30, 90, "edge");
  EXPECT_EQ(5, ScrFindScreen("edge")->rows);
  EXPECT_EQ(10, ScrFindScreen("edge")->columns);
  ScrSaveRegion(9, 9, 3, 3, "edge");  // inverted: an empty image replaces the old one
  EXPECT_EQ(0u, ScrScreenImage("edge").size());
  Scribble();
  const ScreenModel scribbled = Snapshot();
  // Both restores find the entry, but the first has no rows to visit and the second no cells to
  // copy.
  ScrRestoreRegion(9, 9, 3, 3, "edge");
  ScrRestoreRegion(0, 0, 24, 79, "edge");
  ExpectScreen(scribbled);
}

TEST_F(SavedScreenTest, RestoreUpdatesTheCurrentWindowsBuffer) {
  WinOpen("w", 4, 4, 10, 30, kWinOptNoFrame);
  WinActivate({"w"});
  ScrSaveRegion(4, 4, 10, 30, "inner");
  ScrSaveScreen("all");
  // Changes the window after both saves. If a restore left the window's buffer alone, WinRefresh
  // would show this text again and the comparison would fail.
  WinSay(0, 0, "zwischendurch");
  ScrRestoreRegion(4, 4, 10, 30, "inner");
  const ScreenModel restored = Snapshot();
  WinRefresh();  // recomposed from the window's buffer
  ExpectScreen(restored);
  WinSay(0, 0, "noch einmal");
  ScrRestoreScreen("all");
  WinRefresh();
  ExpectScreen(restored);
}

}  // namespace
}  // namespace zemlak
