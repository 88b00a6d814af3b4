/*
 * Table-driven checks of the text operations, with most rows at the edges: empty texts, positions
 * outside the text, negative widths and cuts at a limit. Related functions share one table, so a
 * single row shows where they differ. SCOPED_TRACE names the failing row, since the expectations
 * sit inside loops. Texts with umlauts go through Cp437 first, because the functions count and
 * classify single bytes.
 */
#include "runtime/values/text.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/values/cp437_testing.h"

namespace zemlak {
namespace {

struct SubstrCase {
  std::string_view text;
  int32_t start;
  int32_t length;
  std::string_view expected;
};

TEST(StrSubstr, CutsAndFillsWithBlanks) {
  // Start 10 in "ABC" is clamped to 3, so the result is "C" plus one blank. Starts 0 and -5 both
  // count as 1 and do not shorten the piece.
  const SubstrCase cases[] = {
      {"ABCDEF", 5, 4, "EF  "}, {"ABCDEF", 1, 0, ""},  {"ABC", 10, 2, "C "},
      {"ABCDEF", 2, 3, "BCD"},  {"ABCDEF", 1, -1, ""}, {"ABCDEF", 0, 2, "AB"},
      {"ABCDEF", -5, 2, "AB"},  {"", 1, 3, "   "},     {"ABCDEF", 6, 1, "F"},
  };
  for (const SubstrCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.start << " " << c.length);
    EXPECT_EQ(c.expected, StrSubstr(c.text, c.start, c.length));
  }
}

TEST(StrSubstrPiece, IsAlwaysAViewIntoTheText) {
  // Also an empty piece points into the text, so that copying it is defined.
  const std::string_view text = "ABCDEF";
  // The rows with lengths -1 and -7 take the early return, the others the clamping path. Start 7
  // lies one behind the end and falls back to 6, which leaves one character.
  const SubstrCase cases[] = {
      {text, 5, 4, "EF"}, {text, 1, -1, ""}, {text, 3, 0, ""}, {text, 9, -7, ""}, {text, 7, 2, "F"}};
  for (const SubstrCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.length);
    const std::string_view piece = StrSubstrPiece(c.text, c.start, c.length);
    EXPECT_EQ(piece, c.expected);
    // Equal contents alone would not show a view of other memory; these two bounds do. A null view
    // fails the first one.
    EXPECT_GE(piece.data(), text.data());
    EXPECT_LE(piece.data() + piece.size(), text.data() + text.size());
  }
}

// `at` and `rat` are 1-based, with 0 for no match.
struct SearchCase {
  std::string_view needle;
  std::string_view haystack;
  int32_t at;
  int32_t rat;
  bool contains;
};

TEST(StrSearch, FirstLastAndContained) {
  // The empty needle is where the functions part: both positions are 0, yet it counts as
  // contained, even in an empty haystack.
  const SearchCase cases[] = {
      {"AN", "BANANA", 2, 4, true}, {"", "BANANA", 0, 0, true},  {"X", "BANANA", 0, 0, false},
      {"B", "BANANA", 1, 1, true},  {"A", "BANANA", 2, 6, true}, {"BANANAS", "BANANA", 0, 0, false},
      {"", "", 0, 0, true},         {"A", "", 0, 0, false},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.needle << " in " << c.haystack);
    EXPECT_EQ(c.at, StrAt(c.needle, c.haystack));
    EXPECT_EQ(c.rat, StrRat(c.needle, c.haystack));
    EXPECT_EQ(c.contains, StrContains(c.needle, c.haystack));
  }
}

struct PadCase {
  std::string_view text;
  int32_t width;
  std::string_view left;
  std::string_view right;
};

TEST(StrPad, LeftAndRight) {
  const std::string long_text(300, 'x');
  // Width -1 gives "" on both sides by different routes: StrPadLeft clamps it to 0, StrPadRight
  // returns early. "ABCDEF" at width 3 keeps its end on the left pad and its start on the right
  // pad.
  const PadCase cases[] = {
      {"ABCDEF", 3, "DEF", "ABC"}, {"", 2, "  ", "  "}, {"AB", 4, "  AB", "AB  "},
      {"AB", 0, "", ""},           {"AB", -1, "", ""},  {"AB", 2, "AB", "AB"},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.width);
    EXPECT_EQ(c.left, StrPadLeft(c.text, c.width));
    EXPECT_EQ(c.right, StrPadRight(c.text, c.width));
  }
  // Only StrPadLeft stops at 255, both when cutting 300 characters and when filling up two;
  // StrPadRight goes to the full 400.
  EXPECT_EQ(255u, StrPadLeft(long_text, 400).size());
  EXPECT_EQ(255u, StrPadLeft("ab", 400).size());
  EXPECT_EQ(400u, StrPadRight("ab", 400).size());
}

struct TrimCase {
  std::string_view text;
  std::string_view trim;
  std::string_view ltrim;
  std::string_view alltrim;
};

TEST(StrTrim, OnlyBlanksGo) {
  const TrimCase cases[] = {
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"  a b  ", "  a b", "a b  ", "a b"},
      {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},
      {"x", "x", "x", "x"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.text << "]");
    EXPECT_EQ(c.trim, StrTrim(c.text));
    EXPECT_EQ(c.ltrim, StrLTrim(c.text));
    EXPECT_EQ(c.alltrim, StrAllTrim(c.text));
    // Ties StrEmpty to trimming: a text is empty exactly when nothing is left of it.
    EXPECT_EQ(c.alltrim.empty(), StrEmpty(c.text));
  }
}

TEST(StrBuild, CharactersSpacesCopiesAndJoins) {
  // 0x141 & 0xFF = 0x41, which is "A".
  EXPECT_EQ("A", StrChr(0x141));
  EXPECT_EQ(std::string(1, '\xE1'), StrChr(225));
  EXPECT_EQ("   ", StrSpace(3));
  EXPECT_EQ("", StrSpace(-2));
  EXPECT_EQ("abababab", StrReplicate("ab", 4));
  EXPECT_EQ("", StrReplicate("ab", 0));
  EXPECT_EQ("", StrReplicate("ab", -3));
  EXPECT_EQ(Cp437("Mädchen"), StrConcat({Cp437("Mäd"), "", "chen"}));
  // "ä" is a single byte in code page 437, so the seven letters count as 7.
  EXPECT_EQ(7, StrLen(Cp437("Mädchen")));
  const std::string part(300, 'y');
  // 300 + 300 = 600 characters, of which the second part only adds 211 to reach 511.
  std::string joined = StrConcat({part, part});
  EXPECT_EQ(kStrConcatMax, joined.size());
  EXPECT_EQ(std::string(kStrConcatMax, 'y'), joined);
}

TEST(StrDigits, ReadsAtMostCountDigits) {
  EXPECT_EQ(1992, StrDigits("19921224", 0, 4));
  EXPECT_EQ(12, StrDigits("19921224", 4, 2));
  EXPECT_EQ(24, StrDigits("19921224", 6, 2));
  EXPECT_EQ(0, StrDigits("        ", 0, 4));
  // Stops at "x" with 12 and does not go on to the 4.
  EXPECT_EQ(12, StrDigits("12x4", 0, 4));
  // An offset behind the end gives 0 instead of an error.
  EXPECT_EQ(0, StrDigits("12", 5, 2));
  EXPECT_EQ(3, StrDigits("123", 2, 5));
}

TEST(StrNames, NameCharactersAndRuns) {
  for (char c : Cp437("azAZ09_ßäÄéÿÆ")) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_TRUE(StrIsNameChar(c));
  }
  // The Greek letters must fail too: they count as names only if their case forms differ.
  for (char c : Cp437(" -.>*£αΣ\x01")) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_FALSE(StrIsNameChar(c));
  }
  StrName first = StrNextName("KUNDE->NAME + 1");
  EXPECT_EQ("KUNDE", first.name);
  EXPECT_EQ("NAME + 1", first.rest);
  // substr(5) leaves "+ 1", a text starting with a separator, so the name is empty and `rest`
  // moves on to "1".
  StrName last = StrNextName(first.rest.substr(5));
  EXPECT_EQ("", last.name);
  EXPECT_EQ("1", last.rest);
  StrName end = StrNextName("ABC  ");
  EXPECT_EQ("ABC", end.name);
  EXPECT_EQ("", end.rest);
}

TEST(StrNames, SplitAlias) {
  StrAlias a = StrSplitAlias("KUNDEN->NAME");
  EXPECT_EQ("KUNDEN", a.alias);
  EXPECT_EQ(8u, a.name_offset);
  // The arrow stands at offset 13, so the name starts at 15 although the alias is cut to 10
  // characters.
  StrAlias cut = StrSplitAlias("ABCDEFGHIJKLM->X");
  EXPECT_EQ("ABCDEFGHIJ", cut.alias);
  EXPECT_EQ(15u, cut.name_offset);
  StrAlias none = StrSplitAlias("NAME");
  EXPECT_EQ("", none.alias);
  EXPECT_EQ(0u, none.name_offset);
}

TEST(StrDefaultExt, AddsOnlyWhereTheNameHasNone) {
  EXPECT_EQ("KUNDEN.dbf", StrDefaultExt("KUNDEN", "dbf"));
  EXPECT_EQ("KUNDEN.DAT", StrDefaultExt("KUNDEN.DAT", "dbf"));
  // The dot in the directory must not count as an extension.
  EXPECT_EQ("data.v2/KUNDEN.dbf", StrDefaultExt("data.v2/KUNDEN", "dbf"));
  EXPECT_EQ("a/b.c", StrDefaultExt("a/b.c", "dbf"));
}

}  // namespace
}  // namespace zemlak
