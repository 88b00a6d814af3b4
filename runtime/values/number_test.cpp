/*
 * Tests the number formatter, the whole-number helpers, the number reader and the mask. Tables of
 * exact texts fix the layout rules, and random tests cover what tables cannot: agreement with
 * printf, reading a text back through NumVal, and a second model of the digit generation. The
 * generators have fixed seeds, so a failing number comes up again on the next run. The read-back
 * test relies on NumFormat and NumVal together, so a failure there can come from either one. Only
 * the mask test touches the settings, and it resets them itself.
 */
#include "runtime/values/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"

namespace zemlak {
namespace {

// `expected` holds the leading blanks as well, so a comparison checks the width along with the
// digits.
struct FormatCase {
  double x;
  int width;
  int decimals;
  std::string_view expected;
};

// The documented examples of the formatter, each as stated.
TEST(NumFormat, DocumentedExamples) {
  // 99.996 in width 5 shows how decimals give way: with two of them it rounds to 100.00, which
  // needs six characters, so the layout retries with one and gets "100.0". In exponential form the
  // mantissa receives the width less five characters for the point, "e+" and two exponent digits.
  // 9.99999e99 in width 10 starts with five mantissa digits, rounds up to 1e100 and gives one of
  // them to the third exponent digit. 1234567 in width 6 would keep a single mantissa digit, and
  // fewer than two means asterisks.
  const FormatCase cases[] = {
      {3.14159, 10, 2, "      3.14"},
      {3.145, 10, 2, "      3.15"},
      {2.5, 5, 0, "    3"},
      {-2.5, 5, 0, "   -3"},
      {0.0, 10, 2, "      0.00"},
      {-0.0, 10, 2, "     -0.00"},
      {0.0, 3, 2, "0.0"},
      {1234.5678, 10, 2, "   1234.57"},
      {123.456, 6, 5, "123.46"},
      {123.456, 4, 5, " 123"},
      {99.996, 5, 2, "100.0"},
      {9.96, 3, 1, " 10"},
      {0.9996, 5, 3, "1.000"},
      {0.005, 10, 2, "      0.01"},
      {0.0049, 10, 2, "      0.00"},
      {0.5, 1, 0, "1"},
      {0.7, 2, 1, " 1"},
      {1e20, 25, 0, "    100000000000000000000"},
      {1.0 / 3.0, 20, 18, "0.333333333333333000"},
      {123456789, 8, 0, "1.23e+08"},
      {1.5e10, 10, 0, "1.5000e+10"},
      {1e100, 12, 2, "1.00000e+100"},
      {9.99999e99, 10, 0, "1.000e+100"},
      {9999999.6, 7, 0, "1.0e+07"},
      {1234567, 6, 0, "******"},
      {-1234567, 7, 0, "*******"},
      {12, 1, 0, "*"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " in " << c.width << "," << c.decimals);
    EXPECT_EQ(c.expected, NumFormat(c.x, c.width, c.decimals));
  }
}

TEST(NumFormat, EdgeCases) {
  const double inf = std::numeric_limits<double>::infinity();
  // A negative zero loses its sign when the decimals fill the width: -0.0 in width 3 gives "0.0",
  // in width 4 "-0.0". The value 5e-324 is subnormal and is laid out as zero, sign included. For
  // 99.96 in width 4, one decimal would round to 100.0, five characters, so no decimals remain and
  // " 100" appears. A minus sign takes one character from the room, which is why -5 in width 1
  // gives an asterisk.
  const FormatCase cases[] = {
      // Signs and narrow widths.
      {-5, 2, 0, "-5"},
      {-5, 1, 0, "*"},
      {-0.3, 1, 0, "*"},
      {0.0, 2, 1, " 0"},
      {-0.0, 2, 1, "-0"},
      {-0.0, 1, 0, "0"},
      {-0.0, 3, 1, "0.0"},
      {-0.0, 4, 1, "-0.0"},
      {0.0, 5, 0, "    0"},
      {5e-324, 10, 2, "      0.00"},
      {-5e-324, 10, 2, "     -0.00"},
      {0.96, 2, 1, " 1"},
      {0.04, 1, 0, "0"},
      {-0.7, 4, 0, "  -1"},
      // Decimals give way before integer digits.
      {123.456, 7, 5, "123.456"},
      {123.456, 6, 5, "123.46"},
      {123.456, 5, 5, "123.5"},
      {123.456, 4, 5, " 123"},
      {123.456, 3, 5, "123"},
      {123.456, 2, 5, "**"},
      {-123.456, 5, 5, " -123"},
      {0.123456, 5, 9, "0.123"},
      {-0.123456, 5, 9, "-0.12"},
      {0.0004, 8, 3, "   0.000"},
      {0.0005, 8, 3, "   0.001"},
      {0.00049, 8, 3, "   0.000"},
      // Carries into a new leading digit.
      {9.96, 4, 1, "10.0"},
      {99.96, 4, 1, " 100"},
      {9.6, 1, 0, "*"},
      {99999.5, 5, 0, "*****"},
      {999999.5, 10, 0, "   1000000"},
      {-9.96, 4, 1, " -10"},
      {0.96, 3, 1, "1.0"},
      {9.99999999e9, 8, 0, "1.00e+10"},
      // Exponential form.
      {1.5e30, 25, 0, "     1.50000000000000e+30"},
      {1.5e10, 25, 0, "              15000000000"},
      {-1.5e10, 10, 0, "-1.500e+10"},
      {1e300, 10, 0, "1.000e+300"},
      {-1e300, 12, 2, "-1.0000e+300"},
      {123456, 6, 2, "123456"},
      {1234567, 7, 2, "1234567"},
      {12345678, 7, 2, "1.2e+07"},
      {1.7976931348623157e308, 20, 0, "1.7976931348623e+308"},
      // Beyond 15 significant digits everything is zero.
      {123456789012345678.0, 20, 0, "  123456789012346000"},
      {0.1 + 0.2, 20, 18, "0.300000000000000000"},
      {2.0 / 3.0, 20, 17, " 0.66666666666666700"},
      {1.0000000000000002, 20, 17, " 1.00000000000000000"},
      // The 15th digit is rounded first, then the last printed one.
      {0.44499999999999995, 10, 2, "      0.45"},
      {-0.44499999999999995, 10, 2, "     -0.45"},
      // Values no table holds.
      {inf, 5, 0, "*****"},
      {-inf, 3, 1, "***"},
      {std::nan(""), 4, 2, "****"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " in " << c.width << "," << c.decimals);
    EXPECT_EQ(c.expected, NumFormat(c.x, c.width, c.decimals));
  }
}

TEST(NumFormat, WidthIsLimitedAndNeverNegative) {
  EXPECT_EQ("", NumFormat(1, 0, 2));
  EXPECT_EQ("", NumFormat(1, -5, 2));
  // The width is cut to 80, so 76 blanks and the four characters of "1.00" come back, not 100
  // characters.
  EXPECT_EQ(std::string(76, ' ') + "1.00", NumFormat(1, 100, 2));
  EXPECT_EQ(std::string(79, ' ') + "1", NumFormat(1, 81, -3));
  // Huge decimals are limited to 80 before they enter any sum, so the largest int cannot overflow
  // and behaves just like 80.
  EXPECT_EQ(NumFormat(2.5, 10, 80), NumFormat(2.5, 10, std::numeric_limits<int>::max()));
  EXPECT_EQ("0.00000000", NumFormat(0, 10, std::numeric_limits<int>::max()));
  EXPECT_EQ("", NumFormat(1, std::numeric_limits<int>::min(), 2));
  // One digit, the point and 78 decimals fill the 80 characters exactly. The final 1 is the 15th
  // significant digit, and the 64 places after it are filled with zeros.
  EXPECT_EQ("1." + std::string(13, '0') + "1" + std::string(64, '0'),
            NumFormat(1 + 1e-14, 200, 78));
}

// Numbers of at most 15 significant digits that need no rounding read exactly
// like the C library prints them.
TEST(NumFormat, AgreesWithPrintfWhereNoRoundingIsNeeded) {
  std::mt19937_64 rng(4711);
  for (int i = 0; i < 20000; ++i) {
    int decimals = static_cast<int>(rng() % 8);
    // The scale never exceeds the printed decimals, so the last digit of n is always shown and
    // nothing is rounded away.
    int scale = static_cast<int>(rng() % (decimals + 1));
    // At most 15 significant digits printed, padding zeros included.
    int digits = 1 + static_cast<int>(rng() % (15 - (decimals - scale)));
    int64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    // n has at most `digits` digits. With 7 decimals and scale 2, five padding zeros follow, so n
    // is kept to 10 digits and the printed total to 15.
    int64_t n = static_cast<int64_t>(rng() % static_cast<uint64_t>(limit));
    double x = static_cast<double>(n) / std::pow(10.0, scale);
    if (rng() % 2) x = -x;
    // The longest text here has 15 digits, a point and a sign, 17 characters, so a width of 20 or
    // more never forces decimals to be dropped.
    int width = 20 + static_cast<int>(rng() % 10);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%*.*f", width, decimals, x);
    ASSERT_EQ(expected, NumFormat(x, width, decimals)) << n << "/10^" << scale;
  }
}

// Every rendered number reads back to the value rounded to the printed decimals:
// within half a unit of the last printed place, plus the 15-digit limit.
TEST(NumFormat, ReadsBackWithinHalfTheLastPlace) {
  std::mt19937_64 rng(1992);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 50000; ++i) {
    // Exponents from -20 to 19, together with the narrow widths below, reach fixed form,
    // exponential form and asterisks.
    int e = static_cast<int>(rng() % 40) - 20;
    double x = mantissa(rng) * std::pow(10.0, e);
    if (rng() % 2) x = -x;
    int width = 1 + static_cast<int>(rng() % 30);
    int decimals = static_cast<int>(rng() % 12);
    std::string text = NumFormat(x, width, decimals);
    ASSERT_EQ(static_cast<std::size_t>(width), text.size());
    // Asterisks replace the whole field; a mix of asterisks with blanks or digits would be an
    // error. They carry no value, so there is nothing to read back.
    if (text.find('*') != std::string::npos) {
      ASSERT_EQ(std::string(text.size(), '*'), text);
      continue;
    }
    std::size_t point = text.find('.');
    std::size_t e_at = text.find('e');
    double unit;
    if (e_at != std::string::npos) {
      int exponent = std::atoi(text.c_str() + e_at + 1);
      // The last mantissa digit stands as many places below the exponent as there are digits after
      // the point: "1.23e+08" gives 10^(8 - 2), a unit of one million. Leading blanks shift both
      // positions equally and cancel out.
      unit = std::pow(10.0, exponent - static_cast<int>(e_at - point - 1));
    } else {
      unit = point == std::string::npos
                 ? 1.0
                 : std::pow(10.0, -static_cast<int>(text.size() - point - 1));
    }
    double back = NumVal(text);
    // Half a unit is the rounding of the last printed place, widened slightly for the arithmetic
    // of the test. The second term covers the earlier rounding to 15 digits, which can move x by
    // up to about 5e-15 of its size and dominates when many decimals are printed.
    double tolerance = unit / 2 * (1 + 1e-9) + std::fabs(x) * 1e-14;
    ASSERT_LE(std::fabs(back - x), tolerance)
        << x << " in " << width << "," << decimals << ": " << text;
  }
}

// The shift removes the 52 fraction bits and the mask drops the sign. 1.0 gives 1023, and normal
// numbers lie in 1 to 2046.
int BiasedExponent(double v) {
  return static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7FF);
}

// A model of the digit generation: the same double-precision scaling steps, with
// the C library's exact printing of the scaled value in place of the fixed-point
// extraction. Gives the 15 significant digits and the power of ten of the first.
std::pair<std::string, int> ModelDigits(double v) {
  int e10 = 0;
  // Thresholds, factors and their order have to match Generate in number.cpp step for step. Each
  // multiplication rounds, so another route to the same power of ten could change the 15th digit
  // and make the comparison fail.
  if (BiasedExponent(v) <= 1019) {
    for (; BiasedExponent(v) < 994; e10 -= 9) v *= 1e9;
    for (; BiasedExponent(v) < 1013; e10 -= 4) v *= 1e4;
  } else {
    for (; BiasedExponent(v) > 1046; e10 += 9) v *= 1e-9;
    for (; BiasedExponent(v) > 1026; e10 += 4) v *= 1e-4;
  }
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.30e", v);
  // Takes the digit before the point and 15 after it, skipping the point at index 1. That is one
  // digit more than is kept, and it decides the rounding.
  std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 15);
  int exp = e10 + std::atoi(std::strchr(exact, 'e') + 1);
  bool up = digits[15] >= '5';
  digits.resize(15);
  // Carries from the right for as long as it meets nines: an ending of 199 becomes 200 and the
  // loop stops at the 1.
  for (int i = 14; up && i >= 0; --i) {
    up = digits[static_cast<std::size_t>(i)] == '9';
    digits[static_cast<std::size_t>(i)] =
        up ? '0' : static_cast<char>(digits[static_cast<std::size_t>(i)] + 1);
  }
  // Only nines were present and all have turned to zeros, so the number becomes 1 followed by
  // zeros, one power of ten higher.
  if (up) digits = "1" + digits.substr(0, 14), ++exp;
  return {digits, exp};
}

// The significant digits that a text shows (15 of them, zeros filled in) and the
// power of ten of the first one.
std::pair<std::string, int> ShownDigits(const std::string& text) {
  std::size_t e_at = text.find('e');
  std::string mantissa = text.substr(0, e_at);
  std::string digits;
  int exp = 0;
  bool seen_point = false;
  int before_point = 0;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
    } else if (c >= '0' && c <= '9') {
      if (digits.empty() && c == '0') {
        // Zeros ahead of the first significant digit are not digits of the number, but those
        // behind the point lower its power: "0.0012" counts -2 here and ends as -3 after the loop.
        if (seen_point) --exp;
        continue;
      }
      digits += c;
      if (!seen_point) ++before_point;
    }
  }
  exp = before_point > 0 ? before_point - 1 : exp - 1;
  // In exponential form the written exponent replaces the one counted from the mantissa.
  if (e_at != std::string::npos) exp = std::atoi(text.c_str() + e_at + 1);
  // Short texts are filled up and long ones cut, so both sides of the comparison have 15 digits.
  digits.resize(15, '0');
  return {digits.substr(0, 15), exp};
}

TEST(NumFormat, DigitsFollowTheDoublePrecisionScaling) {
  std::mt19937_64 rng(1234);
  int checked = 0;
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = rng() & ~(uint64_t{0x7FF} << 52);
    // Draws the exponent evenly from 1 to 2046 while the sign and fraction stay random. This
    // spreads the values over the whole range of normal numbers and leaves out zero, subnormals,
    // infinities and NaN.
    bits |= static_cast<uint64_t>(1 + rng() % 2046) << 52;
    double x = std::bit_cast<double>(bits);
    auto [digits, exp] = ModelDigits(std::fabs(x));
    int room = kNumMaxWidth - std::signbit(x);
    // A number below one needs "0." and 14 - exp decimals. A positive one therefore fits down to
    // exp -64, which takes 78 decimals and fills the 80 characters.
    if (exp < 0 && 14 - exp > room - 2) continue;  // too small to show 15 digits
    // Places the 15th significant digit last: exp 2 asks for 12 decimals, exp -3 for 17. From exp
    // 14 on the integer part already holds all 15.
    int decimals = exp < 0 ? 14 - exp : std::max(0, 14 - exp);
    std::string text = NumFormat(x, kNumMaxWidth, decimals);
    auto [shown, shown_exp] = ShownDigits(text);
    ASSERT_EQ(digits, shown) << x << ": " << text;
    ASSERT_EQ(exp, shown_exp) << x << ": " << text;
    ++checked;
  }
  // About two fifths of the draws are too small and get skipped; this bound keeps the test from
  // passing with hardly anything compared.
  EXPECT_GT(checked, 50000);
}

TEST(NumFormatField, WritesOnlyTheField) {
  std::string record = "*abc|xxxxxxxx|def";
  // The field starts at index 5, right behind the first bar, and the bars on both sides reveal a
  // write outside it. The value rounds away from zero, from -12.345 to -12.35.
  NumFormatField(std::span<char>(record).subspan(5, 8), -12.345, 2);
  EXPECT_EQ("*abc|  -12.35|def", record);
  NumFormatField(std::span<char>(record).subspan(5, 0), 1, 0);
  EXPECT_EQ("*abc|  -12.35|def", record);
  std::string wide(100, 'x');
  NumFormatField(wide, 7, 1);
  // Only the first 80 of the 100 bytes are written; the last 20 keep their old content.
  EXPECT_EQ(NumFormat(7, 80, 1) + std::string(20, 'x'), wide);
}

TEST(NumStr, RightAlignedWithZeroDecimals) {
  // 12345 in width 3 comes back whole, since this function does not shorten or use asterisks.
  // Negative decimals add neither a point nor zeros.
  const std::tuple<int32_t, int, int, std::string_view> cases[] = {
      {5, 10, 0, "         5"},
      {7, 10, 2, "      7.00"},
      {-42, 5, 0, "  -42"},
      {0, 3, 0, "  0"},
      {std::numeric_limits<int32_t>::min(), 11, 0, "-2147483648"},
      {std::numeric_limits<int32_t>::max(), 12, 1, "2147483647.0"},
      {12345, 3, 0, "12345"},
      {1, 3, -1, "  1"},
  };
  for (const auto& [n, width, decimals, expected] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(expected, NumStr(n, width, decimals));
  }
}

TEST(NumInt, RoundsTowardMinusInfinity) {
  // Even -1e-300 goes down to -1, because the fraction is floored and not cut off. Values at or
  // beyond a 32-bit limit give that limit without being converted, as such a conversion would be
  // undefined.
  const std::pair<double, int32_t> cases[] = {
      {2.7, 2},
      {-2.5, -3},
      {-0.0, 0},
      {3.0, 3},
      {-1e-300, -1},
      {2147483647.9, 2147483647},
      {-2147483648.0, std::numeric_limits<int32_t>::min()},
      {1e10, std::numeric_limits<int32_t>::max()},
      {-1e10, std::numeric_limits<int32_t>::min()},
      {9007199254740993.0, std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
      {std::nan(""), 0},
  };
  for (auto [x, expected] : cases) {
    SCOPED_TRACE(x);
    EXPECT_EQ(expected, NumInt(x));
  }
}

TEST(NumVal, ReadsTheLeadingNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  // An exponent counts only if a digit follows, so "1e+" is 1 and "2E-x" is 2. Only blanks are
  // skipped in front, so a tab gives 0, and a blank behind the sign ends the number before it has
  // a digit. "0.0000e99999" is 0 whatever its exponent says.
  const std::pair<std::string_view, double> cases[] = {
      {"  12.5", 12.5},
      {"-3", -3},
      {"+4", 4},
      {"1e3", 1000},
      {"1.5E-2", 0.015},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {".", 0},
      {"-", 0},
      {"-.", 0},
      {"1e", 1},
      {"1e+", 1},
      {"2E-x", 2},
      {".5", 0.5},
      {"5.", 5},
      {"1,5", 1},
      {"  -0.25xyz", -0.25},
      {"1 2", 1},
      {"\t5", 0},
      {"- 5", 0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"0.0000e99999", 0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.1", 0.1},
      {"   1234.57", 1234.57},
      {"1.23e+08", 1.23e8},
      {"000000000000000000000000000001e-330", 0.0},
      {"0.00000000000000000000000000000000001e300", 1e265},
      {"1e308", 1e308},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(expected, NumVal(text));
  }
  // Negative zero compares equal to zero, so only its sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(NumVal("-0.00")));
  // Without an exponent, the position of the first non-zero digit tells overflow from underflow:
  // 400 nines start at 10^399 and give infinity, while the text below starts at 10^-401 and gives
  // 0.
  EXPECT_EQ(inf, NumVal(std::string(400, '9')));
  EXPECT_EQ(0, NumVal("0." + std::string(400, '0') + "1"));
}

TEST(NumMask, PointAtLengthMinusDecimals) {
  // With length 10 and 2 decimals the point is the 8th character. Length 3 puts it first, and
  // length 2 would put it at position 0, outside the mask, so it is left out.
  const std::tuple<int, int, std::string_view> cases[] = {
      {10, 2, "#######.##"}, {5, 0, "#####"}, {1, 1, "#"}, {3, 2, ".##"},
      {2, 2, "##"},          {0, 0, ""},      {-3, 1, ""}, {4, -1, "####"},
  };
  for (const auto& [length, decimals, expected] : cases) {
    SCOPED_TRACE(testing::Message() << length << "," << decimals);
    EXPECT_EQ(expected, NumMask(length, decimals));
  }
  SetBlock().decimal_point = ',';
  EXPECT_EQ("#####,##", NumMask(8, 2));
  // This test has no fixture, so the changed decimal point has to be undone here, or it would stay
  // for later tests in the same process.
  SetResetForTest();
}

}  // namespace
}  // namespace zemlak
