/*
 * Checks how picture strings are split, parsed and applied. PicSplit separates the function
 * letters from the template, PicParse turns both into a Picture, and PicTransformText and
 * PicTransformNumber render a value with it. The last test takes the same road through ValFormat
 * and ValFormatField once PicInstallHook has run. Expected texts are compared with their padding,
 * so a change of width fails as surely as a change of digits.
 */
#include "runtime/ui/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"
#include "runtime/values/value.h"
#include "runtime/values/value_testing.h"

namespace zemlak {
namespace {

// The default templates depend on the shared settings block, which one test changes, so the reset
// on both sides keeps tests independent of their order.
class PictureTest : public testing::Test {
 protected:
  void SetUp() override { SetResetForTest(); }
  void TearDown() override { SetResetForTest(); }
};

struct SplitCase {
  std::string_view picture;
  std::string_view functions;
  std::string_view tmpl;
};
// The functions end at the first blank, which is dropped alone: "@!  9" leaves the template " 9".
// Byte 1 ends them too. After M the whole rest belongs to the functions, later blanks included, so
// no template remains.
constexpr SplitCase kSplitCases[] = {
    {"", "", ""},
    {"999.99", "", "999.99"},
    {"@!", "!", ""},
    {"@! XXXX", "!", "XXXX"},
    {"@S8 !!!", "S8", "!!!"},
    {"@KB 99", "KB", "99"},
    {"@M Ja,Nein", "MJa,Nein", ""},
    {"@mJa,Nein", "mJa,Nein", ""},
    {"@!M Ja,Nein XX", "!MJa,Nein XX", ""},
    {"@\x01XX", "", "XX"},
    {"@! ", "!", ""},
    {"@!  9", "!", " 9"},
};

TEST_F(PictureTest, SplitsCombinedPictures) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.picture);
    const PictureParts parts = PicSplit(c.picture);
    EXPECT_EQ(c.functions, parts.functions);
    EXPECT_EQ(c.tmpl, parts.tmpl);
  }
}

TEST_F(PictureTest, ParsesFunctionLetters) {
  struct Case {
    std::string_view functions;
    uint8_t alignment;
    bool upper, letters, clear;
    int scroll;
    std::string_view choices;
  };
  constexpr Case kCases[] = {
      {"", kPicAlignNone, false, false, false, 0, ""},
      {"!", kPicAlignNone, true, false, false, 0, ""},
      {"a", kPicAlignNone, false, true, false, 0, ""},
      {"k", kPicAlignNone, false, false, true, 0, ""},
      {"S12", kPicAlignNone, false, false, false, 12, ""},
      {"s7!", kPicAlignNone, true, false, false, 7, ""},
      {"CX", kPicCredit | kPicDebit, false, false, false, 0, ""},
      {"CXB", kPicAlignLeft, false, false, false, 0, ""},
      {"XI", kPicAlignCentre, false, false, false, 0, ""},
      {"CJ", kPicAlignRight, false, false, false, 0, ""},
      {"JC", kPicAlignRight | kPicCredit, false, false, false, 0, ""},
      {"BX", kPicAlignLeft | kPicDebit, false, false, false, 0, ""},
      {"Q?Z", kPicAlignNone, false, false, false, 0, ""},
      {"M Ja,Nein", kPicAlignNone, false, false, false, 0, "Ja,Nein"},
      {"!MA,B!K", kPicAlignNone, true, false, false, 0, "A,B!K"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.functions);
    const Picture pic = PicParse(c.functions, "");
    EXPECT_EQ(c.alignment, pic.alignment);
    EXPECT_EQ(c.upper, pic.upper_all);
    EXPECT_EQ(c.letters, pic.letters_only);
    EXPECT_EQ(c.clear, pic.clear_first);
    EXPECT_EQ(c.scroll, pic.scroll_width);
    EXPECT_EQ(c.choices, pic.choices);
  }
}

TEST_F(PictureTest, SeparateAndCombinedFormsAgree) {
  const Picture a = PicParse("!S4", "XXXX");
  const Picture b = PicParse("@!S4 XXXX");
  // Functions given separately come before those found in the picture, so "!" and "S4" join to
  // "!S4".
  const Picture c = PicParse("!", "@S4 XXXX");
  for (const Picture* p : {&a, &b, &c}) {
    EXPECT_EQ("XXXX", p->tmpl);
    EXPECT_EQ("!S4", p->functions);
    EXPECT_TRUE(p->upper_all);
    EXPECT_EQ(4, p->scroll_width);
  }
  // A template is cut at 255 characters.
  EXPECT_EQ(255u, PicParse(std::string(300, '9')).tmpl.size());
}

// Each disabled letter becomes "-" in place, so the length stays. The digits of S12 remain, and
// the text after M is left alone because it is choices.
TEST_F(PictureTest, EditFunctionsDisableDisplayLetters) {
  EXPECT_EQ("!---K---", PicEditFunctions("!SBIKJCX"));
  EXPECT_EQ("------a", PicEditFunctions("sbijcxa"));
  EXPECT_EQ("!-12MS,B", PicEditFunctions("!S12MS,B"));
}

struct TextCase {
  std::string_view value;
  std::string_view picture;
  std::string_view shown;
};
// A literal in the template uses up the value's character at its position: "12345678" under
// "99-99-99" loses the 3 and the 6. Centring "ab   " splits three spare blanks into one before and
// two after.
constexpr TextCase kTextCases[] = {
    {"M\x81ller", "", "M\x81ller"},
    {"abc", "@!", "ABC"},
    {"abc", "!XX", "Abc"},
    {"abcdef", "XXX", "abc"},
    {"ab", "XXXX", "ab  "},
    {"12345678", "99-99-99", "12-45-78"},
    {"24.12.92", "99.99.99", "24.12.92"},
    {"abc", "(XXX)", "(bc )"},
    {"abcdefghijklmnopqrst", "@S8", "abcdefgh"},
    {"abc", "@S5", "abc  "},
    {" ab ", "@J XXXXXX", "    ab"},
    {"ab   ", "@I", " ab  "},
    {"abc   ", "@I", " abc  "},
    {"  ab", "@B", "  ab"},
    {"\x84rger", "@!", "\x8ERGER"},
    {"ab", "@JS6", "    ab"},
};

TEST_F(PictureTest, TransformsTexts) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(std::string(c.value) + " | " + std::string(c.picture));
    EXPECT_EQ(c.shown, PicTransformText(c.value, PicParse(c.picture)));
  }
}

struct NumberCase {
  double value;
  std::string_view picture;
  std::string_view shown;
};
// A number that does not fit turns its digit places into stars and keeps the point. C and X append
// " H" or " S" outside the template, so "999" yields five characters; zero gets neither. X alone
// keeps the minus sign, and X with C drops it.
const NumberCase kNumberCases[] = {
    {3.14159, "", "      3.14"},
    {-3.14159, "", "     -3.14"},
    {1234.5, "999.99", "***.**"},
    {123.456, "999.99", "123.46"},
    {12, "9,999", "   12"},
    {1234, "9,999", "1,234"},
    {1234567, "9,999,999", "1,234,567"},
    {-1234, "99,999", "-1,234"},
    {5, "@CX 999", "  5 H"},
    {-5, "@CX 999", "  5 S"},
    {-5, "@X 999", " -5 S"},
    {5, "@X 999", "  5"},
    {0, "@CX 999", "  0"},
    {42, "***9", "**42"},
    {42, "@B 9999", "42  "},
    {42, "@J 9999", "  42"},
    {42, "@I 999999", "  42  "},
    {-5, "@CB 999", "-5 "},
    {5, "@BC 999", "5 H  "},
    {7, "$999", "$  7"},
    {12345, "9999", "****"},
    {1e15, "9999999999", "**********"},
    {0.5, "9.99", "0.50"},
    {2.5, "9", "3"},
    {1234.5, "#####.#", " 1234.5"},
};

TEST_F(PictureTest, TransformsNumbers) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(std::string(c.picture) + " " + std::to_string(c.value));
    EXPECT_EQ(c.shown, PicTransformNumber(c.value, PicParse(c.picture)));
  }
}

TEST_F(PictureTest, DefaultTemplatesFollowTheSettings) {
  EXPECT_EQ("#######.##", PicNumTemplate(10, 2));
  EXPECT_EQ("######", PicNumTemplate(6, 0));
  // With width 1 there is no room for a point and a decimal, so the decimals are given up.
  EXPECT_EQ("#", PicNumTemplate(1, 1));
  EXPECT_EQ("99.99.99", PicDateTemplate());
  SetBlock().century = true;
  EXPECT_EQ("99.99.9999", PicDateTemplate());
  SetBlock().date_format = 0;
  EXPECT_EQ("9999/99/99", PicDateTemplate());
  SetBlock().number_width = 6;
  SetBlock().decimals = 1;
  // Width 6 with one decimal leaves four places before the point, hence two leading blanks.
  EXPECT_EQ("  12.5", PicTransformNumber(12.5, PicParse("")));
}

TEST_F(PictureTest, HookFormatsValuesForSayAndFields) {
  ValResetForTest();
  PicInstallHook();
  EXPECT_EQ("ABC", ValFormat(Value::Text("abc"), "@!"));
  EXPECT_EQ("ABC", ValFormat(Value::Text("abc"), "XXX", "!"));
  EXPECT_EQ("  1,234.50", ValFormat(Value::Number(1234.5), "999,999.99"));
  EXPECT_EQ("      3.14", ValFormat(Value::Number(3.14159)));
  // An integer without a picture takes the default width of 10 but no decimals.
  EXPECT_EQ("        42", ValFormat(Value::Integer(42)));
  EXPECT_EQ("  42", ValFormat(Value::Integer(42), "9999"));
  const ValField number{ValueType::kNumber, "  12.50", 7, 2};
  EXPECT_EQ("  12.50", ValFormatField(number));
  // The seven template places and " H" make nine characters, and B moves the two leading blanks to
  // the end.
  EXPECT_EQ("12.50 H  ", ValFormatField(number, "@BC 9999.99"));
  const ValField text{ValueType::kText, "m\x94we ", 5, 0};
  EXPECT_EQ("M\x99WE ", ValFormatField(text, "@!"));
}

}  // namespace
}  // namespace zemlak
