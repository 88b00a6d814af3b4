/*
 * Checks the edit helpers with tables of texts, each row carrying a trace that names its input
 * when it fails. The numeric rows compare the whole text after the call, blanks included, while
 * the date rows pass a fixed reference wherever a year has to be chosen, so the results do not
 * depend on the day of the run. Date format and century are global settings, which the fixture
 * resets around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"
#include "runtime/ui/picture.h"

namespace zemlak {
namespace {

// The reset before a test gives the day-first format with dots and two-digit years that the date
// rows expect; the one after it keeps changed settings away from other tests.
class PictureEditTest : public testing::Test {
 protected:
  void SetUp() override { SetResetForTest(); }
  void TearDown() override { SetResetForTest(); }
};

// `before` and `after` are as long as `tmpl`, as the edit helpers expect.
struct EditCase {
  std::string_view tmpl;
  std::string_view before;
  std::string_view after;
};

TEST_F(PictureEditTest, RefreshesThousandsSeparators) {
  // The rows include a separator with a blank before it, which must disappear, and a digit
  // standing in a separator position, which is overwritten.
  constexpr EditCase kCases[] = {
      {"9,999", "1 234", "1,234"},
      {"9,999", "  12 ", "  12 "},
      {"9,999", " ,123", "  123"},
      {"99,999.99", " 1,234.00", " 1,234.00"},
      {"99,999.99", " 12345.00", " 1,345.00"},
      {"9,9,9", "1 2 3", "1,2,3"},
  };
  for (const EditCase& c : kCases) {
    SCOPED_TRACE(std::string(c.tmpl) + " [" + std::string(c.before) + "]");
    std::string text(c.before);
    PicRefreshSeparators(text, c.tmpl);
    EXPECT_EQ(c.after, text);
  }
}

TEST_F(PictureEditTest, NormalisesNumericEditTexts) {
  // In "12,34 .  " the integer digits 1234 move one position to the right across the separator,
  // giving " 1,234.00". The rows with a sign and no digits show the minus kept as "-0" where two
  // positions exist and dropped under "#.##".
  constexpr EditCase kCases[] = {
      {"9999.999", "12 3.4  ", "  12.400"},    {"9999.999", "    .   ", "   0.000"},
      {"9999.999", "5   . 7 ", "   5.700"},    {"9999.999", "-5  .1 2", "  -5.100"},
      {"9999.999", "1234.567", "1234.567"},    {"999999", "12    ", "    12"},
      {"999999", "      ", "     0"},          {"***9.99", "12**.5 ", "**12.50"},
      {"##,###.##", "12,34 .  ", " 1,234.00"}, {"##,###.##", "1 ,234.5 ", "     1.50"},
      {"####.##", "-   .  ", "  -0.00"},        {"####.##", "  + .5 ", "   0.50"},
      {"#.##", "-.  ", "0.00"},
  };
  for (const EditCase& c : kCases) {
    SCOPED_TRACE(std::string(c.tmpl) + " [" + std::string(c.before) + "]");
    std::string text(c.before);
    // The order matters: normalising moves digits past the ',' positions, and only then is it
    // known whether a digit stands before each of them.
    PicNormalizeNumber(text, c.tmpl);
    PicRefreshSeparators(text, c.tmpl);
    EXPECT_EQ(c.after, text);
  }
}

TEST_F(PictureEditTest, ReadsNumbersBack) {
  struct Case {
    std::string_view tmpl;
    std::string_view text;
    double number;
  };
  // "12x34" and "1 x34" show that the template supplies the decimal point. In the second row the
  // blank before it ends the number, so the result is 1.
  constexpr Case kCases[] = {
      {"9999.999", "  12.400", 12.4}, {"99,999.99", "12,345.67", 12345.67},
      {"999999", "    12", 12},       {"***9.99", "**12.50", 12.5},
      {"9999.99", "       ", 0},      {"9999.99", "  -3.25", -3.25},
      {"$9999", "$  42", 42},         {"", " 17.5", 17.5},
      {"99.99", "12x34", 12.34},      {"99.99", "1 x34", 1},
      {"####.##", "  -0.00", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.tmpl) + " [" + std::string(c.text) + "]");
    EXPECT_DOUBLE_EQ(c.number, PicReadNumber(c.text, c.tmpl));
    // EXPECT_DOUBLE_EQ takes 0.0 and -0.0 as equal, so the sign needs a check of its own.
    if (c.number == 0) {
      EXPECT_FALSE(std::signbit(PicReadNumber(c.text, c.tmpl)));
    }
  }
  EXPECT_EQ(std::string::npos, PicDecimalPos("999"));
  EXPECT_EQ(4u, PicDecimalPos("9999.99"));
}

TEST_F(PictureEditTest, CompletesDates) {
  struct Case {
    std::string_view before;
    int k;
    std::string_view after;
    std::string_view reference = {};
  };
  // The rows without a reference never have a blank year filled in: they stop at k < 5, lack a day
  // or month, or already hold a year. The pair "05.3 .  " with k 1 and 4 shows that the second
  // part is padded only once the cursor has moved on.
  constexpr Case kCases[] = {
      {"01.01.  ", 10, "01.01.92", "19921224"}, {"1 .1 .  ", 10, "01.01.92", "19921224"},
      {"01.01.  ", 4, "01.01.  ", "19921224"},  {"01.  .  ", 10, "01.  .  ", "19921224"},
      {"5 .  .  ", 1, "05.  .  "},  {" 5.  .  ", 1, "05.  .  "},  {"05.3 .  ", 1, "05.3 .  "},
      {"05.3 .  ", 4, "05.03.  "},  {"05. 3.  ", 4, "05.03.  "},  {"31.12.1 ", 10, "31.12.01"},
      {"1 .2 .93", 10, "01.02.93"}, {"  .  .  ", 10, "  .  .  "}, {"12.34.56", 10, "12.34.58"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.before) + " k=" + std::to_string(c.k));
    std::string text(c.before);
    PicCompleteDate(text, c.k, c.reference);
    EXPECT_EQ(c.after, text);
  }
}

TEST_F(PictureEditTest, ChecksDates) {
  struct Case {
    std::string_view text;
    std::string_view reference;
    bool valid;
  };
  // "29.02.00" depends on the century chosen: near 2026 it falls in 2000, a leap year, but near
  // 1926 in 1900 and near 2126 in 2100, which have no such day.
  constexpr Case kCases[] = {
      {"  .  .  ", "19921224", true},  {"24.12.92", "19921224", true},
      {"29.02.92", "19921224", true},  {"29.02.93", "19921224", false},
      {"31.04.92", "19921224", false}, {"00.01.92", "19921224", false},
      {"24.12.  ", "19921224", false}, {"  .12.92", "19921224", false},
      {"24/12/92", "19921224", false}, {"29.02.00", "20261223", true},
      {"29.02.00", "19261223", false}, {"29.02.00", "21260101", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " near " + std::string(c.reference));
    EXPECT_EQ(c.valid, PicCheckDate(c.text, c.reference));
  }
  // With four-digit years shown, "24.12.92" still reads as a date in 1992 but shows again as
  // "24.12.1992", so it is no longer valid.
  SetBlock().century = true;
  EXPECT_TRUE(PicCheckDate("24.12.1992", "20261223"));
  EXPECT_TRUE(PicCheckDate("  .  .    ", "20261223"));
  EXPECT_FALSE(PicCheckDate("24.12.92", "20261223"));
}

TEST_F(PictureEditTest, ReadsTwoDigitYearsNearTheReference) {
  struct Case {
    int16_t format;
    std::string_view text;
    std::string_view reference;
    std::string_view date;
  };
  // The rows with 75 and 77 lie on either side of the fifty-year distance from the start of 2026.
  // Near 9999 the next century is out of range, so 01 goes back to 9901 although 10001 would be
  // closer.
  constexpr Case kCases[] = {
      {1, "06.01.26", "20260105", "20260106"}, {1, "01.01.05", "19990101", "20050101"},
      {1, "05.03.24", "18240305", "18240305"}, {1, "05.03.99", "20260101", "19990305"},
      {1, "05.03.75", "20260101", "20750305"}, {1, "05.03.77", "20260101", "19770305"},
      {1, "32.12.99", "19991201", "20000101"}, {1, "  .  .  ", "20260101", "        "},
      {0, "26.01.06", "20260105", "20260106"}, {2, "01/06/26", "20260105", "20260106"},
      {1, "05.03.98", "99990101", "99980305"}, {1, "05.03.01", "99990101", "99010305"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " near " + std::string(c.reference));
    // The format has to be set before the call, as it decides which run of digits is the year: the
    // first in format 0, the last in 1 and 2.
    SetBlock().date_format = c.format;
    EXPECT_EQ(c.date, PicReadDate(c.text, c.reference));
  }
  SetBlock().date_format = 1;
  // A year of four digits is taken as typed, here two centuries away from the reference.
  SetBlock().century = true;
  EXPECT_EQ("18240305", PicReadDate("05.03.1824", "20260101"));
}

TEST_F(PictureEditTest, StepsThroughChoiceLists) {
  struct Case {
    std::string_view choices;
    std::string_view current;
    std::string_view next, prev, by_n, by_j;
  };
  // "Vielleicht" is not in the list, so next gives the first entry and prev the last. From "Nord"
  // the letter n skips "Ost" and finds "Nebel", while j fits nothing and leaves the current text.
  constexpr Case kCases[] = {
      {"Ja,Nein", "Ja", "Nein", "Nein", "Nein", "Ja"},
      {"Ja,Nein", "Nein   ", "Ja", "Ja", "Nein", "Ja"},
      {"Ja,Nein", "Vielleicht", "Ja", "Nein", "Nein", "Ja"},
      {"Nord,Ost,Nebel", "Nord", "Ost", "Nebel", "Nebel", "Nord"},
      {"Nord,Ost,Nebel", "Nebel", "Nord", "Ost", "Nord", "Nebel"},
      {"", "x", "x", "x", "x", "x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.choices) + " / " + std::string(c.current));
    EXPECT_EQ(c.next, PicNextChoice(c.choices, c.current));
    EXPECT_EQ(c.prev, PicPrevChoice(c.choices, c.current));
    // One letter is passed in lower case and one in upper case, so both rely on the comparison
    // ignoring case.
    EXPECT_EQ(c.by_n, PicChoiceByLetter(c.choices, c.current, 'n'));
    EXPECT_EQ(c.by_j, PicChoiceByLetter(c.choices, c.current, 'J'));
  }
}

TEST_F(PictureEditTest, EditablePositions) {
  for (char c : std::string_view("!#*9ALNXYalnxy")) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_TRUE(PicIsEditable(c));
  }
  // Letters such as B and Z and the digit 0 count as literals too, not just punctuation.
  for (char c : std::string_view(".,-/()$ BZz0")) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_FALSE(PicIsEditable(c));
  }
  // An empty template is editable at any position, whereas position 3 of "9.9" lies behind its end
  // and is not.
  EXPECT_TRUE(PicIsEditableAt("", 40));
  EXPECT_TRUE(PicIsEditableAt("9.9", 2));
  EXPECT_FALSE(PicIsEditableAt("9.9", 1));
  EXPECT_FALSE(PicIsEditableAt("9.9", 3));
}

}  // namespace
}  // namespace zemlak
