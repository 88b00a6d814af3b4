/*
 * Checks the code page 437 conversion against glyphs written out as UTF-8 and against itself.
 * Single codes are converted to Unicode and back, then whole strings, including malformed UTF-8.
 * Codes 0 to 31 and 127 are left out of the return checks, since their symbols have no way back.
 */
#include "runtime/platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zemlak::platform {
namespace {

struct GlyphCase {
  uint8_t code;
  std::string_view utf8;
};

// The glyphs the viewer's texts and frames rely on, written as the user sees them.
const GlyphCase kGlyphs[] = {
    {0x84, "ä"}, {0x94, "ö"}, {0x81, "ü"}, {0x8E, "Ä"}, {0x99, "Ö"}, {0x9A, "Ü"},
    {0xE1, "ß"}, {0xDA, "┌"}, {0xC4, "─"}, {0xBF, "┐"}, {0xB3, "│"}, {0xD9, "┘"},
    {0xC0, "└"}, {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xBC, "╝"},
    {0xC8, "╚"}, {0xDB, "█"}, {0xB0, "░"}, {0xB1, "▒"}, {0x10, "►"}, {0x11, "◄"},
    {0x18, "↑"}, {0x19, "↓"}, {0x1E, "▲"}, {0x1F, "▼"}, {0x01, "☺"}, {0x7F, "⌂"},
    {0xF8, "°"}, {0xFE, "■"}, {0x9C, "£"}, {0xE6, "µ"}, {0x00, " "}, {'A', "A"},
};

TEST(Cp437, KnownGlyphsConvertToUtf8) {
  for (const GlyphCase& g : kGlyphs) {
    SCOPED_TRACE(static_cast<int>(g.code));
    // Built with a length of 1, so that code 0 is also passed as a one-byte text.
    EXPECT_EQ(g.utf8, Cp437ToUtf8(std::string(1, static_cast<char>(g.code))));
  }
}

TEST(Cp437, EveryCodeHasItsOwnCharacter) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shares the blank with code 32 and would count as a duplicate.
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    const char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_TRUE(seen.insert(ch).second);
  }
  EXPECT_EQ(U' ', Cp437ToUnicode(0));
}

TEST(Cp437, PrintableCodesComeBackFromUnicode) {
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    SCOPED_TRACE(code);
    EXPECT_EQ(code, Cp437FromUnicode(Cp437ToUnicode(static_cast<uint8_t>(code))));
  }
  // The graphic symbols of the control codes are not typed characters.
  EXPECT_EQ(-1, Cp437FromUnicode(U'☺'));
  // Code 127 shows this sign, but it is not in the map for the way back.
  EXPECT_EQ(-1, Cp437FromUnicode(U'⌂'));
  EXPECT_EQ(-1, Cp437FromUnicode(U'€'));
  EXPECT_EQ(0x0D, Cp437FromUnicode(U'\r'));
}

struct FromUtf8Case {
  std::string_view utf8;
  std::string_view cp437;
};

// A four-byte character is decoded as a whole and gives one '?', while a broken sequence gives one
// for each byte that is skipped.
const FromUtf8Case kFromUtf8[] = {
    {"Grüße", "Gr\x81\xE1" "e"},
    {"Wollen Sie den Datensatz wirklich löschen ?",
     "Wollen Sie den Datensatz wirklich l\x94schen ?"},
    {"┌─┐", "\xDA\xC4\xBF"},
    {"10 €", "10 ?"},         // no code page 437 form
    {"a\xC3", "a?"},          // truncated sequence
    {"\xE2\x94", "??"},       // truncated three-byte sequence
    {"\x80x", "?x"},          // stray continuation byte
    {"😀", "?"},              // four-byte character
    {"", ""},
};

TEST(Cp437, Utf8ConvertsToCodePage437) {
  for (const FromUtf8Case& c : kFromUtf8) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(c.cp437, Cp437FromUtf8(c.utf8));
  }
}

TEST(Cp437, TextsSurviveTheRoundTrip) {
  std::string all;
  for (int code = 32; code < 256; ++code) {
    // Code 127 would become the house sign and come back as '?', and so would the symbols below
    // 32.
    if (code != 127) all += static_cast<char>(code);
  }
  EXPECT_EQ(all, Cp437FromUtf8(Cp437ToUtf8(all)));
}

}  // namespace
}  // namespace zemlak::platform
