/*
 * Checks the case tables, the collating weights and the two comparisons. Texts with accents are
 * written readably and passed through Cp437, since the functions work on single bytes of code page
 * 437. Chosen examples are backed by wider checks: a walk over all 256 codes, a sort of names, and
 * random pairs judged by a simpler model. StrCompare also depends on the exact setting, so the
 * tests that need a certain value set it themselves.
 */
#include "runtime/values/collate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"
#include "runtime/values/cp437_testing.h"

namespace zemlak {
namespace {

// Only the comparison tests need this fixture; the case and weight tables are constant and read no
// setting.
class CollateTest : public testing::Test {
 protected:
  void SetUp() override { SetResetForTest(); }
  void TearDown() override { SetResetForTest(); }
};

// Reduces a result to -1, 0 or 1, because the comparisons return weight distances and many cases
// fix only the direction.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Cp437Helper, MapsTheHighHalfInCodeOrder) {
  EXPECT_EQ("\x80\x81\x8E\x99\x9A\xE1\xFF", Cp437("ÇüÄÖÜß\u00A0"));
  EXPECT_EQ("abc", Cp437("abc"));
}

struct CaseCase {
  std::string_view text;
  std::string_view upper;
  std::string_view lower;
};

TEST(StrCase, GermanAndAccentedLetters) {
  // Upper case is not always reversible: "à" becomes "A", which lowers to "a". "ß" stays as it is,
  // so a text keeps its length.
  const CaseCase cases[] = {
      {"àéî", "AÉI", "àéî"},
      {"ÄÖÜ", "ÄÖÜ", "äöü"},
      {"", "", ""},
      {"Straße", "STRAßE", "straße"},
      {"çæåñ", "ÇÆÅÑ", "çæåñ"},
      {"âàá êëè ïîìí ôòó ûùú ÿ", "AAA EEE IIII OOO UUU Y", "âàá êëè ïîìí ôòó ûùú ÿ"},
      {"Ab1-_ ÇÅÉÆ", "AB1-_ ÇÅÉÆ", "ab1-_ çåéæ"},
      {"αΣ£¿½", "αΣ£¿½", "αΣ£¿½"},
  };
  for (const CaseCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Cp437(c.upper), StrUpper(Cp437(c.text)));
    EXPECT_EQ(Cp437(c.lower), StrLower(Cp437(c.text)));
  }
}

TEST(StrCase, OnlyLettersChange) {
  int changed_by_lower = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    char c = static_cast<char>(code);
    if (StrLowerChar(c) != c) {
      ++changed_by_lower;
      // Lowering touches only letters that have a partner, so raising the result must give the
      // capital back.
      EXPECT_EQ(c, StrUpperChar(StrLowerChar(c)));
    }
    if (code < 128 && (code < 'a' || code > 'z')) {
      EXPECT_EQ(code >= 'A' && code <= 'Z', StrLowerChar(c) != c);
      EXPECT_EQ(c, StrUpperChar(c));
    }
  }
  // The 26 plain capitals and the eight pairs Ç, Ä, Å, É, Æ, Ö, Ü and Ñ.
  EXPECT_EQ(26 + 8, changed_by_lower);
}

// The sort order, written out as in the documentation of the weights.
TEST(StrWeight, FollowsTheDocumentedOrder) {
  std::string order = std::string(1, '\0') + " 0123456789" +
                      Cp437("AÄÅBCÇDEÉFGHIJKLMNÑOÖPQRSTUÜVWXYZ") +
                      Cp437("aäáàâåbcçdeéèêëfghiíìîïjklmnñoöóòôpqrsßtuüúùûvwxyÿz") +
                      Cp437("()[]{}<>=+-%*.,;:¿?!/\\|@&#$¢£¥ƒ₧æÆ\"`'^~_ªº");
  for (int code = 1; code <= 31; ++code) order += static_cast<char>(code);
  order += '\x7F';
  for (int code = 169; code <= 255; ++code) {
    if (code != 0xE1) order += static_cast<char>(code);
  }
  // The zero byte, 137 characters from blank to "º", 31 control codes, code 127 and 86 codes from
  // 169 up make 256. "ß" is left out of the last group because it already stands after "s".
  ASSERT_EQ(256u, order.size());
  for (std::size_t w = 0; w < order.size(); ++w) {
    SCOPED_TRACE(testing::Message() << "weight " << w);
    EXPECT_EQ(w, StrWeight(order[w]));
  }
}

// StrCompare looks for a spelled-out umlaut only when two weights differ by exactly one, so moving
// a letter between such a pair would break "ä" equal to "ae".
TEST(StrWeight, UmlautsFollowTheirBaseLetter) {
  const std::string_view pairs[] = {"AÄ", "OÖ", "UÜ", "aä", "oö", "uü", "sß"};
  for (std::string_view pair : pairs) {
    SCOPED_TRACE(pair);
    std::string p = Cp437(pair);
    EXPECT_EQ(StrWeight(p[0]) + 1, StrWeight(p[1]));
  }
}

struct CompareCase {
  std::string_view left;
  std::string_view right;
  int sign;  // of the result with exact off
  int exact_sign;
};

TEST_F(CollateTest, CompareExamples) {
  // "Ärger" sorts before "Aerger" because "Ä" stands for "AE" and the capital "E" weighs less than
  // "e". With exact off only the end of the right text matters, so "ABC " equals "ABC" but not the
  // other way round; with exact on both are equal.
  const CompareCase cases[] = {
      {"Mädchen", "Maedchen", 0, 0},
      {"Maedchen", "Mädchen", 0, 0},
      {"Straße", "Strasse", 0, 0},
      {"Strasse", "Straße", 0, 0},
      {"Ärger", "AErger", 0, 0},
      {"Ärger", "Aerger", -1, -1},
      {"Aerger", "Ärger", 1, 1},
      {"ABC", "AB", 0, 1},
      {"AB", "ABC", -1, -1},
      {"ABC ", "ABC", 0, 0},
      {"ABC", "ABC ", -1, 0},
      {"ABC  x", "ABC", 0, 1},
      {"Z", "a", -1, -1},
      {"ä", "b", -1, -1},
      {"äf", "af", -1, -1},
      {"af", "äf", 1, 1},
      {"A", "Ä", -1, -1},
      {"Ä", "A", 1, 1},
      {"", "", 0, 0},
      {"", "A", -1, -1},
      {"A", "", 0, 1},
      {"9", "A", -1, -1},
      {" ", "0", -1, -1},
      {"ab", "aß", -1, -1},
      {"Müller", "Muller", -1, -1},
      // The letter after the base letter meets the expansion letter unspelled.
      {"sßu", "ßz", 1, 1},
  };
  for (bool exact : {false, true}) {
    SetBlock().exact = exact;
    for (const CompareCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.left << " / " << c.right << (exact ? " exact" : ""));
      EXPECT_EQ(exact ? c.exact_sign : c.sign, Sign(StrCompare(Cp437(c.left), Cp437(c.right))));
    }
  }
}

TEST_F(CollateTest, CompareResultIsTheWeightDistance) {
  // Distant characters give their weight difference; neighbours give one step.
  EXPECT_EQ(StrWeight('A') - StrWeight('z'), StrCompare("A", "z"));
  // The left text ends where the "e" of "ä" is expected, and the end reads as the zero byte of
  // weight 0, so the result is 0 minus the weight of "e".
  EXPECT_EQ(-StrWeight('e'), StrCompare("a", Cp437("äx")));
  EXPECT_EQ(-1, StrCompare("B", "C"));
  // An umlaut against its base letter and a wrong expansion letter.
  EXPECT_EQ(StrWeight('d') - StrWeight('e'), StrCompare("Mad", Cp437("Mä")));
  EXPECT_EQ(StrWeight('e') - StrWeight('d'), StrCompare(Cp437("Mä"), "Mad"));
}

TEST_F(CollateTest, SortsGermanNamesLikeThePhoneBook) {
  // "Ärger" stands before "Aachen" because its "E" weighs less than "a", and "Müller" before
  // "Mulder" because "ue" precedes "ul".
  const std::vector<std::string> expected = {
      "4711",   "A B",    "AB",     "Ärger",  "Aachen", "Abel",  "Backer", "Bader", "Bäcker",
      "Müller", "Mulder", "Muller", "Straße", "Straub", "Zebra", "äpfel",  "apfel"};
  std::vector<std::string> sorted;
  for (const std::string& name : expected) sorted.push_back(Cp437(name));
  // A fixed shuffle gives the sort real work and the same input in every run.
  std::reverse(sorted.begin(), sorted.end());
  std::rotate(sorted.begin(), sorted.begin() + 5, sorted.end());
  SetBlock().exact = true;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return StrCompare(a, b) < 0; });
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(Cp437(expected[i]), sorted[i]);
  }
}

// A model of the comparison: spell every umlaut and ß out (ä as ae, Ä as AE, ß as
// ss) and compare the spelled-out texts character by character by weight.
int ModelCompare(const std::string& left, const std::string& right) {
  auto spell = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      std::string two = Cp437("äöüÄÖÜß");
      std::size_t at = two.find(c);
      if (at == std::string::npos) {
        out += c;
      } else {
        // Both views are indexed by the position in "äöüÄÖÜß"; "ß" at 6 yields "s" twice.
        out += std::string_view("aouAOUs")[at];
        out += std::string_view("eeeEEEs")[at];
      }
    }
    return out;
  };
  std::string l = spell(left);
  std::string r = spell(right);
  for (std::size_t i = 0; i < l.size() && i < r.size(); ++i) {
    if (l[i] != r[i]) return Sign(StrWeight(l[i]) - StrWeight(r[i]));
  }
  // When one spelled text begins the other, the longer one sorts last. StrCompare agrees with
  // exact on only because these texts hold no blanks, which it would pass over.
  return Sign(static_cast<int>(l.size()) - static_cast<int>(r.size()));
}

// With exact on and no blanks the comparison orders texts as their spelled-out forms,
// except that the letter after a base letter is compared unspelled (see "sß" in
// the examples), so the random texts avoid "sß".
TEST_F(CollateTest, CompareAgreesWithSpelledOutUmlauts) {
  SetBlock().exact = true;
  // "á" and "Å" weigh one more than "ä" and "Ä" but have no spelling of their own, so they test
  // neighbours that must not be expanded.
  const std::string alphabet = Cp437("aeEsoOuAbzäöüÄÖÜßáÅ");
  // The fixed seed makes a failing pair appear again in the next run.
  std::mt19937 rng(5007);
  auto random_text = [&]() {
    std::string t;
    for (std::size_t n = rng() % 6; n > 0; --n) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  // For "sßu" against "ßz" the model compares "sssu" with "ssz" and finds the left smaller, while
  // StrCompare sets "ß" against the expansion "s" and finds it greater.
  const std::string s_sharp_s = Cp437("sß");
  for (int i = 0; i < 20000; ++i) {
    std::string left = random_text();
    std::string right = random_text();
    if (left.find(s_sharp_s) != std::string::npos || right.find(s_sharp_s) != std::string::npos) {
      continue;
    }
    ASSERT_EQ(ModelCompare(left, right), Sign(StrCompare(left, right)))
        << "[" << left << "] [" << right << "]";
  }
}

struct FixedCase {
  std::string_view left;
  std::string_view right;
  int length;
  int expected;
};

TEST_F(CollateTest, CompareFixedCountsWhatWasConsumed) {
  // "Mädchen " has used 7 characters when "Maedchen" has used all 8, so the result is 8 - 7 = 1,
  // and swapping the texts gives -1. In "AB" with length 3 the missing byte reads as a blank and
  // matches the real one.
  const FixedCase cases[] = {
      {"Mädchen ", "Maedchen", 8, 1}, {"Maedchen", "Mädchen ", 8, -1},
      {"ABCDEF", "ABCXYZ", 3, 0},     {"AB", "AB ", 3, 0},
      {"Straße  ", "Strasse ", 8, 1}, {"", "", 0, 0},
  };
  SetBlock().exact = true;  // the fixed comparison has its own ending rule
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " / " << c.right);
    EXPECT_EQ(c.expected, StrCompareFixed(Cp437(c.left), Cp437(c.right), c.length));
  }
  EXPECT_EQ(StrWeight('C') - StrWeight('D'), StrCompareFixed("ABC", "ABD", 3));
  EXPECT_GT(StrCompareFixed("ab", "Ab", 2), 0);
}

}  // namespace
}  // namespace zemlak
