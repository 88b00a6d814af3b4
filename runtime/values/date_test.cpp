/*
 * Checks the date conversions against the calendar of the standard library and against fixed
 * texts. Day numbers are compared with Julian(), an independent calculation, and then inverted
 * through DaysToDate, so an error shared by both directions is still noticed. The display tests
 * change the process-wide settings block and therefore run in a fixture that resets it; the pure
 * calculations use plain tests. Expected texts include their blanks, since a date text has a fixed
 * length.
 */
#include "runtime/values/date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"

namespace zemlak {
namespace {

// Resets the settings on both sides of a test, so a format or century flag set in one test neither
// depends on an earlier test nor reaches a later one.
class DateTest : public testing::Test {
 protected:
  void SetUp() override { SetResetForTest(); }
  void TearDown() override { SetResetForTest(); }
};

// Julian day number of a Gregorian date, computed by the standard library.
int32_t Julian(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // sys_days counts from 1 January 1970, so the constant is the day number of that date and shifts
  // the count to the numbering of DateToDays.
  return static_cast<int32_t>(sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count() +
                              2440588);
}

TEST(DateIsLeap, CenturyRules) {
  const std::pair<int, bool> cases[] = {{1992, true}, {1993, false}, {1900, false}, {2000, true},
                                        {1600, true}, {2100, false}, {2024, true},  {4, true}};
  for (auto [year, leap] : cases) {
    SCOPED_TRACE(year);
    EXPECT_EQ(leap, DateIsLeap(year));
  }
}

struct DaysCase {
  int day, month, year;
  int y, m, d;  // the calendar date it stands for
};

TEST(DateToDays, NormalisesAndMatchesTheCalendar) {
  // The cases sit on the edges of the rules: year 99 and below moves to 19xx while year 100 stays,
  // and 29 February 1900 becomes 1 March because that year is not a leap year. Month 25 of 1992
  // carries two years, to January 1994. Day 400 of 2001 is 400 - 365 = 35 days into 2002, which is
  // 4 February.
  const DaysCase cases[] = {
      {24, 12, 1992, 1992, 12, 24}, {24, 12, 92, 1992, 12, 24},   {1, 1, 1, 1901, 1, 1},
      {1, 1, 100, 100, 1, 1},       {29, 2, 1900, 1900, 3, 1},    {29, 2, 2000, 2000, 2, 29},
      {1, 13, 1992, 1993, 1, 1},    {31, 2, 1992, 1992, 3, 2},    {1, 25, 1992, 1994, 1, 1},
      {1, 12, 0, 1900, 12, 1},      {31, 12, 9999, 9999, 12, 31}, {1, 3, 1600, 1600, 3, 1},
      {1, -1, 1993, 1992, 11, 1},   {400, 1, 2001, 2002, 2, 4},
  };
  for (const DaysCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year);
    EXPECT_EQ(Julian(c.y, static_cast<unsigned>(c.m), static_cast<unsigned>(c.d)),
              DateToDays(c.day, c.month, c.year));
  }
  // A literal value pins the numbering itself, independently of the constant used in Julian().
  EXPECT_EQ(2448981, DateToDays(24, 12, 1992));
  EXPECT_EQ(0, DateToDays(0, 12, 1992));
  EXPECT_EQ(0, DateToDays(24, 0, 1992));
}

TEST(DateToDays, ExtremeArgumentsStayInRange) {
  const int big = std::numeric_limits<int>::max();
  const int small = std::numeric_limits<int>::min();
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), DateToDays(big, big, big));
  EXPECT_EQ(std::numeric_limits<int32_t>::min(), DateToDays(small, small, small));
  EXPECT_EQ(kEmptyDate, DaysToDate(DateToDays(1, 1, 10000)));
  // Year -5000 is below 100 and becomes -3100. Its day number is still positive but lies before
  // kDayOfYearOne, so the text is blank.
  EXPECT_EQ(kEmptyDate, DaysToDate(DateToDays(1, 1, -5000)));
}

TEST(DaysToDate, InvertsDayNumbersOverFourCenturies) {
  // The range holds 1800, 1900, 2100 and 2200, which are not leap years, and 2000, which is.
  // ASSERT stops at the first mismatch instead of reporting thousands.
  for (int32_t n = Julian(1800, 1, 1); n <= Julian(2200, 12, 31); ++n) {
    std::string text = DaysToDate(n);
    ASSERT_EQ(n, DateTextToDays(text)) << text;
  }
  using namespace std::chrono;
  // The first and the last value are the ends of the range that a date text can hold.
  for (int32_t n : {kDayOfYearOne, 1757585, 2299161, 2448981, 5373484}) {
    SCOPED_TRACE(n);
    year_month_day ymd{sys_days{days{n - 2440588}}};
    char expected[32];
    std::snprintf(expected, sizeof expected, "%04d%02u%02u", int{ymd.year()}, unsigned{ymd.month()},
                  unsigned{ymd.day()});
    EXPECT_EQ(expected, DaysToDate(n));
  }
  EXPECT_EQ("00010101", DaysToDate(kDayOfYearOne));
  EXPECT_EQ(kEmptyDate, DaysToDate(0));
  EXPECT_EQ(kEmptyDate, DaysToDate(kDayOfYearOne - 1));
  EXPECT_EQ(kEmptyDate, DaysToDate(5373485));
  EXPECT_EQ(kEmptyDate, DaysToDate(-7));
}

TEST(DateTextToDays, EmptyAndParts) {
  EXPECT_EQ(0, DateTextToDays(kEmptyDate));
  EXPECT_EQ(2448981, DateTextToDays("19921224"));
  EXPECT_EQ(24, DateDay("19921224"));
  EXPECT_EQ(12, DateMonth("19921224"));
  EXPECT_EQ(1992, DateYear("19921224"));
  EXPECT_EQ(0, DateDay(kEmptyDate));
  EXPECT_EQ(0, DateMonth(kEmptyDate));
  EXPECT_EQ(0, DateYear(kEmptyDate));
}

struct ShownCase {
  int16_t format;
  std::string_view plain;
  std::string_view century;
};

TEST_F(DateTest, ToCharInEveryFormat) {
  const ShownCase cases[] = {
      {0, "92/12/24", "1992/12/24"}, {1, "24.12.92", "24.12.1992"},  {2, "12/24/92", "12/24/1992"},
      {3, "24/12/92", "24/12/1992"}, {4, "24.12.92", "24.12.1992"},  {5, "24-12-92", "24-12-1992"},
      {6, "92/12/24", "1992/12/24"}, {7, "12-24-92", "12-24-1992"},  {8, "12/24/92", "12/24/1992"},
      {9, "24/12/92", "24/12/1992"}, {10, "92/12/24", "1992/12/24"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.format);
    SetBlock().date_format = c.format;
    SetBlock().century = false;
    EXPECT_EQ(c.plain, DateToChar("19921224"));
    // Reading the two-digit form back works because 92 counts as 1992; a date from another century
    // would not return unchanged.
    EXPECT_EQ("19921224", DateFromChar(c.plain));
    SetBlock().century = true;
    EXPECT_EQ(c.century, DateToChar("19921224"));
    EXPECT_EQ("19921224", DateFromChar(c.century));
  }
}

TEST_F(DateTest, EmptyDateShowsSeparatorsOnly) {
  EXPECT_EQ("  .  .  ", DateToChar(kEmptyDate));
  SetBlock().century = true;
  EXPECT_EQ("  .  .    ", DateToChar(kEmptyDate));
  SetBlock().date_format = 0;
  EXPECT_EQ("    /  /  ", DateToChar(kEmptyDate));
  // Century is still on from above, which is why the year shows four digits here.
  SetBlock().date_format = 42;  // out of range: the default format
  EXPECT_EQ("24.12.1992", DateToChar("19921224"));
  EXPECT_EQ("  .  .    ", DateToChar(""));
}

TEST_F(DateTest, FromCharReadsThreeNumbers) {
  // Separators are not checked, only digit runs count, so "x29y2z2000" is a valid date. In "1.2.3"
  // the year 3 becomes 1903, and 31.2.92 runs two days past 29 February to 2 March.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"24.12.92", "19921224"}, {"24.12.1992", "19921224"}, {"1.2.3", "19030201"},
      {"24/12/92", "19921224"}, {"24.12", "        "},      {"24", "        "},
      {"", "        "},         {"  .  .  ", "        "},   {"0.12.92", "        "},
      {"24.0.92", "        "},  {"31.2.92", "19920302"},    {"x29y2z2000", "20000229"},
      {"1.1.100", "01000101"},  {"1.1.99999", "        "},
  };
  for (const auto& [shown, date] : cases) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(date, DateFromChar(shown));
  }
}

TEST(DateToday, IsTheLocalCalendarDate) {
  std::string today = DateToday();
  ASSERT_EQ(8u, today.size());
  // Blanks would pass this round trip too, as they map to 0 and back; the comparison with the
  // clock below rules them out.
  EXPECT_EQ(today, DaysToDate(DateTextToDays(today)));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The clock may pass midnight between the two readings.
  int32_t expected = Julian(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                            static_cast<unsigned>(local.tm_mday));
  EXPECT_LE(std::abs(DateTextToDays(today) - expected), 1);
}

}  // namespace
}  // namespace zemlak
