#include "runtime/output/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/core/start_testing.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/display.h"
#include "runtime/screen/color.h"
#include "runtime/screen/screen_testing.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

std::string Row(int row) {
  std::string text;
  for (int col = 0; col < platform::kDisplayColumns; ++col) {
    text += static_cast<char>(
        platform::DisplayCells()[row * platform::kDisplayColumns + col].character);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtResetForTest(4u << 20);
    ScrResetForTest();
    OutResetForTest();
  }
  static int16_t Print(std::string_view items, std::vector<OutValue> values) {
    return OutQOut(items, values);
  }
};

TEST_F(OutputTest, NewLineThenTextStartsTheNextRow) {
  WinSetPos(4, 0);
  EXPECT_EQ(Print("\nc", {std::string_view("*** Vielen Dank")}), 17);
  EXPECT_EQ(Print("\nc", {std::string_view("zweite Zeile")}), 14);
  EXPECT_EQ(Row(5), "*** Vielen Dank");
  EXPECT_EQ(Row(6), "zweite Zeile");
  EXPECT_EQ(WinRow(), 6);
  EXPECT_EQ(WinCol(), 12);
}

TEST_F(OutputTest, PrintingBelowTheLastRowScrollsTheWindow) {
  WinSay(0, 0, "erste");
  WinSay(24, 0, "letzte");
  WinSetPos(24, 10);
  Print("\nc", {std::string_view("Die Datei ist leer!")});
  EXPECT_EQ(Row(23), "letzte");
  EXPECT_EQ(Row(24), "Die Datei ist leer!");
  EXPECT_EQ(Row(0), "");
}

TEST_F(OutputTest, TextTakesTheStandardColourAndWraps) {
  ScrSetColor("W+/B");
  WinSetPos(2, 75);
  Print("c", {std::string_view("0123456789")});
  EXPECT_EQ(Row(2).substr(75), "01234");
  EXPECT_EQ(Row(3), "56789");
  EXPECT_EQ(platform::DisplayCells()[3 * 80 + 1].attribute, 0x1F);
}

TEST_F(OutputTest, ItemsFormatTheirValues) {
  struct Case {
    const char* items;
    std::vector<OutValue> values;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"l", {true}, ".T."},         {"L", {false}, ".F."},
      {"n", {int32_t{-42}}, "-42"}, {"c=C", {std::string_view("a"), std::string_view("b")}, "a=b"},
      {"xyz!", {}, "xyz!"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    WinSetPos(static_cast<uint16_t>(row), 0);
    EXPECT_EQ(Print(c.items, c.values), static_cast<int16_t>(c.shown.size()));
    EXPECT_EQ(Row(row), c.shown);
    ++row;
  }
  SetBlock().margin = 3;
  WinSetPos(10, 0);
  EXPECT_EQ(Print("\tc", {std::string_view("x")}), 4);
  EXPECT_EQ(Row(10), "   x");
}

TEST_F(OutputTest, BellRingsWithoutMovingTheCursor) {
  WinSetPos(3, 7);
  EXPECT_EQ(Print("c", {std::string_view("\a")}), 1);
  EXPECT_EQ(OutBellCountForTest(), 1u);
  EXPECT_EQ(WinRow(), 3);
  EXPECT_EQ(WinCol(), 7);
  EXPECT_EQ(Row(3), "");
}

TEST_F(OutputTest, ConsoleSwitchOffWritesNothing) {
  OutSettingsBlock().console = 0;
  WinSetPos(1, 0);
  EXPECT_EQ(Print("c", {std::string_view("unsichtbar")}), 10);
  EXPECT_EQ(Row(1), "");
}

}  // namespace
}  // namespace zemlak
