/*
 * Checks the conversions between stored bytes and the characters they show as or are typed as,
 * together with letter case and the fold tables. The table-driven tests put one row at a time
 * through the functions under a trace of code page and text, so a failure names its row. The round
 * trip over the single-byte pages needs no table, since the loop counter is itself the expected
 * byte. The expected characters stand here as literals, so the compiler has to read this source as
 * UTF-8.
 */
#include "runtime/values/code_page_chars.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/platform/cp437.h"

namespace zemlak {
namespace {

std::string Utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t ch : chars) platform::AppendUtf8(out, ch);
  return out;
}

struct ShownCase {
  CodePage page;
  std::string_view bytes;  // as stored in the table
  std::u32string_view chars;
  bool defined;  // every byte is a character of the page
};

// Some literals are split after an escape, as in \xDF" "e", because a hex escape takes in every
// hex digit that follows: \xDFe would be one number, too large for a char. The row with \0 gives
// its length, 3, since a view made from the bare literal would end at the zero byte and be empty.
const ShownCase kShown[] = {
    {CodePage::k1252, "M\xDCLLER Gr\xFC\xDF" "e", U"MÜLLER Grüße", true},
    {CodePage::k1252, "10 \x80 \x84ja\x93", U"10 € „ja“", true},
    {CodePage::k1252, "\x8A\x81", U"Š♦", false},  // an undefined byte
    {CodePage::k850, "\xD1\xE3", U"ÐÒ", true},
    {CodePage::k1250, "\xF5\xE4\x8A", U"őäŠ", true},
    {CodePage::k1251, "\xC0\xE0\x88", U"Аа€", true},
    {CodePage::k1251, "\x98", U"♦", false},
    {CodePage::k852, "\x84\x8B", U"äő", true},
    {CodePage::k437, "\x80\xFE\x04", U"Ç■♦", true},
    {CodePage::kUtf8, "M\xC3\xBC\xE2\x82\xAC\xD0\x96", U"Mü€Ж", true},
    {CodePage::kUtf8, "M\xFC", U"M♦", false},
    {CodePage::kUtf8, "\xE2\x82", U"♦♦", false},  // cut off
    {CodePage::k1252, std::string_view("\0\x01\x1A", 3), U" ☺→", true},
    {CodePage::k1252, "\x14\xB6", U"♦¶", false},  // 1252 has ¶ of its own
    {CodePage::k437, "\x14", U"¶", true},
    {CodePage::kUtf8, "\x01", U"♦", false},        // UTF-8 has ☺ of its own
};

TEST(CodePageChars, BytesShowAsTheirCharacters) {
  for (const ShownCase& c : kShown) {
    SCOPED_TRACE(std::string(CpName(c.page)) + " " + Utf8(c.chars));
    EXPECT_EQ(c.chars, CpToChars(c.page, c.bytes));
    EXPECT_EQ(c.defined, CpDefinesAll(c.page, c.bytes));
    std::u32string first_two;
    // The limit counts characters, not bytes: in the UTF-8 row that begins M\xC3\xBC the first two
    // are M and ü, taken from three bytes.
    CpAppendChars(c.page, c.bytes, first_two, 2);
    EXPECT_EQ(c.chars.substr(0, 2), first_two);
  }
}

TEST(CodePageChars, EveryCharacterGoesBackToItsByte) {
  for (CodePage page : CpAll()) {
    // In UTF-8 a byte from 0x80 up is no character by itself, so that page gets the text round
    // trip below instead.
    if (page == CodePage::kUtf8) continue;
    // Starts at 1 because a zero byte shows as a blank, and the blank's own byte is 0x20.
    for (int b = 1; b < 256; ++b) {
      SCOPED_TRACE(std::string(CpName(page)) + " " + std::to_string(b));
      const auto byte = static_cast<uint8_t>(b);
      // A byte without a character of its own, such as 0x81 in 1252, has nothing to come back
      // from.
      if (!CpShownChar(page, byte)) continue;
      std::string out;
      ASSERT_TRUE(CpAppendBytes(page, CpCharOf(page, byte), out));
      EXPECT_EQ(std::string(1, static_cast<char>(b)), out);
    }
  }
  // Covers sequences of each length above one: ö and Ж take two bytes, € three and 😀 four.
  const std::string utf8 = "K\xC3\xB6ln \xE2\x82\xAC \xD0\x96 \xF0\x9F\x98\x80";
  EXPECT_EQ(utf8, CpFromChars(CodePage::kUtf8, CpToChars(CodePage::kUtf8, utf8)));
}

struct TypedCase {
  CodePage page;
  std::u32string_view typed;
  // nullopt stands for a refused text, which keeps a refusal apart from an empty result.
  std::optional<std::string> bytes;
};

const TypedCase kTyped[] = {
    {CodePage::k1252, U"Grüße €„“", std::string("Gr\xFC\xDF" "e \x80\x84\x93")},
    {CodePage::k850, U"Grüße", std::string("Gr\x81\xE1" "e")},
    {CodePage::k1252, U"╔═", std::nullopt},  // frame characters: no 1252 form
    {CodePage::k1252, U"Ж", std::nullopt},
    {CodePage::k1251, U"Жук €", std::string("\xC6\xF3\xEA \x88")},
    {CodePage::k1250, U"äöüŁ", std::string("\xE4\xF6\xFC\xA3")},
    {CodePage::k852, U"Łódź", std::string("\x9D\xA2" "d\xAB")},
    {CodePage::k437, U"€", std::nullopt},
    {CodePage::kUtf8, U"abc€", std::string("abc\xE2\x82\xAC")},
    {CodePage::k1252, U"\u0081", std::nullopt},  // the C1 control of an undefined byte
};

TEST(CodePageChars, TypedCharactersBecomeTheCodePagesBytes) {
  for (const TypedCase& c : kTyped) {
    SCOPED_TRACE(std::string(CpName(c.page)) + " " + Utf8(c.typed));
    EXPECT_EQ(c.bytes, CpFromChars(c.page, c.typed));
  }
  // 2 bytes for ü, 3 for € and 1 for a make 6; in 1252 each of the three is one byte.
  EXPECT_EQ(6u, CpByteLength(CodePage::kUtf8, U"ü€a"));
  EXPECT_EQ(3u, CpByteLength(CodePage::k1252, U"ü€a"));
}

struct CaseCase {
  CodePage page;
  // May also be a capital, as in the rows for Ü and Ё: its upper case must then be the letter
  // itself.
  char32_t small;
  char32_t lower;  // CharLower(small)
  char32_t upper;  // CpUpper(page, small)
};

// Upper case depends on the page, lower case does not: à becomes A in 437 but À in 1252, and ł
// becomes Ł in 1250 but stays as it is in 1252.
const CaseCase kCases[] = {
    {CodePage::k437, U'a', U'a', U'A'},     {CodePage::k437, U'ä', U'ä', U'Ä'},
    {CodePage::k437, U'à', U'à', U'A'},     // code page 437 has no À: its own table
    {CodePage::k1252, U'à', U'à', U'À'},    {CodePage::k1252, U'Ü', U'ü', U'Ü'},
    {CodePage::k1252, U'ÿ', U'ÿ', U'Ÿ'},    {CodePage::k1252, U'Ÿ', U'ÿ', U'Ÿ'},
    {CodePage::k1252, U'š', U'š', U'Š'},    {CodePage::k1252, U'ß', U'ß', U'ß'},
    {CodePage::k1251, U'ж', U'ж', U'Ж'},    {CodePage::k1251, U'Ё', U'ё', U'Ё'},
    {CodePage::k1251, U'ё', U'ё', U'Ё'},    {CodePage::k1250, U'ł', U'ł', U'Ł'},
    {CodePage::k1250, U'ź', U'ź', U'Ź'},    {CodePage::k1250, U'Ľ', U'ľ', U'Ľ'},
    {CodePage::k1252, U'ł', U'ł', U'ł'},    // 1252 has no Ł
    {CodePage::kUtf8, U'ω', U'ω', U'Ω'},    {CodePage::kUtf8, U'€', U'€', U'€'},
    {CodePage::kUtf8, U'İ', U'i', U'İ'},
};

TEST(CodePageChars, CaseOfLatinGreekAndCyrillicLetters) {
  for (const CaseCase& c : kCases) {
    SCOPED_TRACE(std::string(CpName(c.page)) + " " + Utf8(std::u32string(1, c.small)));
    EXPECT_EQ(c.lower, CharLower(c.small));
    EXPECT_EQ(c.upper, CpUpper(c.page, c.small));
  }
  EXPECT_TRUE(CharIsWordChar(U'ж'));
  EXPECT_TRUE(CharIsWordChar(U'ß'));
  EXPECT_FALSE(CharIsWordChar(U'€'));
  EXPECT_FALSE(CharIsWordChar(U' '));
}

// The index is a stored byte, the entry a Unicode character in lower case. 0xDC in 1252 and 0x9A
// in 437 are both Ü, so both entries hold the same ü and texts of different pages can be matched.
TEST(CodePageChars, FoldTablesFoldEachByte) {
  EXPECT_EQ(U'ü', CpFoldTable(CodePage::k1252)[0xDC]);
  EXPECT_EQ(U'š', CpFoldTable(CodePage::k1252)[0x8A]);
  EXPECT_EQ(U'ж', CpFoldTable(CodePage::k1251)[0xC6]);
  EXPECT_EQ(U'ü', CpFoldTable(CodePage::k437)[0x9A]);
}

}  // namespace
}  // namespace zemlak
