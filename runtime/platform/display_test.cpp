/*
 * Checks the display without a terminal by writing cells directly and comparing the dumps, the
 * stored cursor and the text printed at close. Because the display state is shared by the whole
 * process, tests reset it before and after they run.
 */
#include "runtime/platform/display.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/platform/cp437.h"

namespace zemlak::platform {
namespace {

class HeadlessDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset also forces the headless back end, so DisplayOpen takes no terminal even when the
    // tests are started from one.
    DisplayResetForTest();
    DisplayOpen();
  }
  void TearDown() override { DisplayResetForTest(); }

  static void Put(int row, int column, std::string_view utf8, uint8_t attribute) {
    std::size_t at = static_cast<std::size_t>(row) * kDisplayColumns + column;
    // The decoder advances pos by bytes while at advances by cells: "┌Ä┐" is 8 bytes but fills 3
    // cells.
    for (std::size_t pos = 0; pos < utf8.size();) {
      DisplayCells()[at++] = Cell{NextUtf8Character(utf8, pos), attribute};
    }
  }
  static std::string Blank(int width) { return std::string(width, ' '); }
};

TEST_F(HeadlessDisplay, DumpsTextAsUtf8AndAttributesAsHex) {
  Put(0, 0, "┌Ä┐", 0x1E);
  Put(24, 78, "ß", 0x4F);
  std::string expected_text;
  std::string expected_attributes;
  for (int r = 0; r < kDisplayRows; ++r) {
    std::string text = Blank(kDisplayColumns);
    std::string attributes;
    for (int c = 0; c < kDisplayColumns; ++c) attributes += "07";
    if (r == 0) {
      text = "┌Ä┐" + Blank(kDisplayColumns - 3);
      attributes.replace(0, 6, "1E1E1E");
    }
    if (r == kDisplayRows - 1) {
      text = Blank(78) + "ß ";
      // Two digits per cell put the attribute of column 78 at offset 156.
      attributes.replace(78 * 2, 2, "4F");
    }
    expected_text += text + "\n";
    expected_attributes += attributes + "\n";
  }
  EXPECT_EQ(expected_text, DisplayDumpText());
  EXPECT_EQ(expected_attributes, DisplayDumpAttributes());
}

TEST_F(HeadlessDisplay, KeepsCursorAndShapeAsGiven) {
  DisplaySetCursor(12, 79);
  // Bit 5 hides the cursor and the end line lies before the start; both values must come back
  // unchanged.
  DisplaySetCursorShape(0x20, 0);
  EXPECT_EQ(12, DisplayCursorRow());
  EXPECT_EQ(79, DisplayCursorColumn());
  DisplayPresent();
  DisplayPresent();
  EXPECT_EQ(2u, DisplayPresentCount());
  EXPECT_TRUE(DisplayHasColor());
}

TEST(DisplayClose, PrintsTheFinalScreenUpToItsLastTextRow) {
  DisplayResetForTest();
  // Must follow the reset, which turns the echo off.
  DisplayForceHeadless(true);
  DisplayOpen();
  const std::u32string banner = U"Vielen Dank für die Benutzung!   ";
  for (std::size_t i = 0; i < banner.size(); ++i) {
    DisplayCells()[i] = Cell{banner[i], 0x07};
    // Starts at row 2, column 5, so row 1 stays blank and must appear as an empty line. The other
    // attribute must not affect the printed text.
    DisplayCells()[2 * kDisplayColumns + 5 + i] = Cell{banner[i], 0x70};
  }
  ::testing::internal::CaptureStdout();
  DisplayClose();
  DisplayClose();  // a second close prints nothing more
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ("Vielen Dank für die Benutzung!\n\n     Vielen Dank für die Benutzung!\n", printed);
  EXPECT_FALSE(DisplayIsOpen());
  DisplayResetForTest();
}

}  // namespace
}  // namespace zemlak::platform
