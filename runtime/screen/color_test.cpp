/*
 * Tests colour strings in both directions, from text to the four slots and back, without a window.
 * Tables cover chosen cases; the last test goes through all 256 attribute values to show that
 * rendering loses nothing.
 */
#include "runtime/screen/color.h"

#include <gtest/gtest.h>

#include <string>

namespace zemlak {
namespace {

// All four slots are expected, so a row shows the filling too. "U,U" masks the defaults 0x07 and
// 0x70 with 0x01, giving 0x01 and 0x00; accent then copies enhanced, and alternate copies
// standard.
struct ParseCase {
  std::string_view text;
  ColorSpec expected;
};

// Slot order: standard, enhanced, accent, alternate.
const ParseCase kParseCases[] = {
    {"", {0x07, 0x70, 0x70, 0x07}},
    {"W/B, W+/R, W+/B", {0x17, 0x4F, 0x1F, 0x17}},
    {"N/W,N/G,R/W", {0x70, 0x20, 0x74, 0x70}},
    {"N", {0x00, 0x70, 0x70, 0x07}},
    {"U,U", {0x01, 0x00, 0x00, 0x01}},
    {"W*/B", {0x97, 0x70, 0x70, 0x07}},
    {"W/B*", {0x97, 0x70, 0x70, 0x07}},
    {"w+/r", {0x4F, 0x70, 0x70, 0x07}},
    {"N/W", {0x70, 0x70, 0x70, 0x07}},
    {"R/W", {0x74, 0x70, 0x70, 0x07}},
    {"GR+", {0x0E, 0x70, 0x70, 0x07}},
    {"/B", {0x10, 0x70, 0x70, 0x07}},
    {"+", {0x0F, 0x70, 0x70, 0x07}},
    {"+,+", {0x0F, 0x78, 0x78, 0x0F}},
    {"W/B I", {0x71, 0x70, 0x70, 0x07}},
    {"GR+,BG", {0x0E, 0x03, 0x03, 0x0E}},
    {"W/B,R,G,B,W", {0x17, 0x04, 0x02, 0x01}},
    {"          R", {0x07, 0x70, 0x70, 0x07}},  // only ten characters of a spec count
    {"xyz/?", {0x07, 0x70, 0x70, 0x07}},        // unknown characters are ignored
    {",W/B", {0x07, 0x17, 0x17, 0x07}},
    {"W*+I", {0xF8, 0x70, 0x70, 0x07}},         // blink, then bright, then the swap
    {"BU*", {0x81, 0x70, 0x70, 0x07}},          // underline keeps bit 0 before blink
};

TEST(ScrParseColorSpec, ParsesSlotsAndFillsMissingOnes) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(std::string(c.text));
    const ColorSpec got = ScrParseColorSpec(c.text);
    for (int slot = 0; slot < 4; ++slot) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(c.expected[slot], got[slot]);
    }
  }
}

TEST(ScrParseColor, ReturnsStandardOrZeroForEmptyText) {
  EXPECT_EQ(0, ScrParseColor(nullptr, ""));
  // Holds while the screen is not reported as monochrome; there the same text would give 0x0F.
  EXPECT_EQ(0x4F, ScrParseColor(nullptr, "W+/R"));
  EXPECT_EQ(0x00, ScrParseColor(nullptr, "N"));
}

struct RenderCase {
  ColorSpec colors;
  std::string_view text;
};

// Letters follow the bits from the lowest: 0x1E has G, R and bright before the slash and B after
// it, hence "GR+/B".
const RenderCase kRenderCases[] = {
    {{0x07, 0x70, 0x70, 0x07}, "BGR/N,N/BGR,N/BGR,BGR/N"},
    {{0x1E, 0x87, 0x00, 0x08}, "GR+/B,BGR/*,N/N,+/N"},
    {{0xFF, 0x4F, 0x17, 0x71}, "BGR+/BGR*,BGR+/R,BGR/B,B/BGR"},
    // Bright and blink without colour bits: the "N" keeps it a colour, not the default.
    {{0x88, 0x80, 0x08, 0x00}, "N+/*,N/*,+/N,N/N"},
};

TEST(ScrColorToString, RendersEveryBitWithLetters) {
  for (const RenderCase& c : kRenderCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(c.text, ScrColorToString(c.colors));
  }
}

TEST(ScrColorToString, EveryAttributeParsesBackInEverySlot) {
  for (int a = 0; a < 256; ++a) {
    SCOPED_TRACE(a);
    const auto attribute = static_cast<uint8_t>(a);
    const ColorSpec colors{attribute, attribute, attribute, attribute};
    EXPECT_EQ(colors, ScrParseColorSpec(ScrColorToString(colors)));
  }
}

}  // namespace
}  // namespace zemlak
