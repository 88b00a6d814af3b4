/*
 * Converts between stored date texts, day numbers and displayed dates, with the day number as the
 * common middle form. A displayed date is split into three numbers, put in order by the current
 * format, turned into a day number and then into a text, which is how an overrunning day or month
 * gets normalised. Showing a date takes a shorter path and only rearranges characters. The format
 * and century settings are read afresh on each call, so a text has to be read under the same
 * format it was shown in.
 */
#include "runtime/values/date.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <limits>

#include "runtime/core/settings.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

// Days before each month (1..12) in a common and in a leap year; index 0 is unused.
constexpr std::array<int, 13> kDaysBefore = {0,   0,   31,  59,  90,  120, 151,
                                             181, 212, 243, 273, 304, 334};
constexpr std::array<int, 13> kDaysBeforeLeap = {0,   0,   31,  60,  91,  121, 152,
                                                 182, 213, 244, 274, 305, 335};
// Separator of each date format 0..10.
constexpr std::string_view kSeparators = "/.//.-/-///";
// 31 December 9999, the last day an 8-character date text can hold.
constexpr int32_t kLastDay = 5373484;
// Digit runs of a displayed date are read as 16-bit numbers and stop growing there.
constexpr int32_t kRunMax = 32767;

enum class Order { kYearMonthDay, kDayMonthYear, kMonthDayYear };

// The date format in force; a number outside 0..10 counts as the default 1.
int Format() {
  int f = SetBlock().date_format;
  return f >= 0 && f <= 10 ? f : 1;
}

Order OrderOf(int format) {
  switch (format) {
    case 0:
    case 6:
    case 10:
      return Order::kYearMonthDay;
    case 2:
    case 7:
    case 8:
      return Order::kMonthDayYear;
    default:
      return Order::kDayMonthYear;
  }
}

// Rounds toward minus infinity where plain division truncates toward zero, so months below 1 land
// in the previous year: month -1 gives FloorDiv(-2, 12) = -1 and from that month 11.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Fills from the right and drops digits beyond `count`, so callers keep `value` non-negative and
// short enough; 7 in two places gives "07".
std::string Digits(int value, int count) {
  std::string out(static_cast<std::size_t>(count), '0');
  for (int i = count - 1; i >= 0; --i, value /= 10)
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  return out;
}

}  // namespace

bool DateIsLeap(int year) { return IsLeap(year); }

int32_t DateToDays(int day, int month, int year) {
  if (day == 0 || month == 0) return 0;
  int64_t carry = FloorDiv(int64_t{month} - 1, 12);
  int64_t m = int64_t{month} - 12 * carry;  // 1..12
  int64_t y = year + carry;
  if (y < 100) y += 1900;
  int64_t prior = y - 1;
  const auto& before = IsLeap(y) ? kDaysBeforeLeap : kDaysBefore;
  // Adds the day, the days before the month, 365 for each earlier year and the leap days among
  // those years. 24.12.1992 gives 24 + 335 + 365 * 1991 + 497 - 19 + 4 = 727556, and 1721425 more
  // makes 2448981.
  int64_t days = int64_t{day} + before[static_cast<std::size_t>(m)] + 365 * prior +
                 FloorDiv(prior, 4) - FloorDiv(prior, 100) + FloorDiv(prior, 400) +
                 (kDayOfYearOne - 1);
  // The sum is formed in 64 bits because extreme years exceed 32 bits; the result then stops at
  // the nearer limit.
  return static_cast<int32_t>(std::clamp<int64_t>(days, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t DateTextToDays(std::string_view date8) {
  return DateToDays(StrDigits(date8, 6, 2), StrDigits(date8, 4, 2), StrDigits(date8, 0, 4));
}

std::string DaysToDate(int32_t days) {
  if (days < kDayOfYearOne || days > kLastDay) return std::string(kEmptyDate);
  // Civil date from a day count, in 400-year eras starting on 1 March.
  int64_t z = int64_t{days} - kDayOfYearOne + 306;  // days since 1 March of year 0
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes out the leap days so that a year counts 365 days. The last term matters on the final day
  // of an era: 146096 - 100 + 4 - 1 = 145999 still gives year 399, while 146000 would give 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months counted from March span 153 days, and March is 0. Day number 2448981 arrives here
  // with doy 298, so mp is 1492 / 153 = 9, the day 298 - 275 + 1 = 24 and the month 12.
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  int year = static_cast<int>(yoe + era * 400 + (month <= 2));
  return Digits(year, 4) + Digits(month, 2) + Digits(day, 2);
}

std::string DateFromChar(std::string_view shown) {
  std::array<int32_t, 3> runs{};
  std::size_t found = 0;
  for (std::size_t i = 0; i < shown.size() && found < runs.size();) {
    if (shown[i] < '0' || shown[i] > '9') {
      ++i;
      continue;
    }
    int32_t value = 0;
    for (; i < shown.size() && shown[i] >= '0' && shown[i] <= '9'; ++i) {
      // The cap keeps a long run from overflowing. A year of 99999 becomes 32767, which lies past
      // kLastDay and ends as blanks.
      value = std::min(value * 10 + (shown[i] - '0'), kRunMax);
    }
    runs[found++] = value;
  }
  if (found < runs.size()) return std::string(kEmptyDate);
  int day = 0, month = 0, year = 0;
  switch (OrderOf(Format())) {
    case Order::kYearMonthDay:
      year = runs[0], month = runs[1], day = runs[2];
      break;
    case Order::kDayMonthYear:
      day = runs[0], month = runs[1], year = runs[2];
      break;
    case Order::kMonthDayYear:
      month = runs[0], day = runs[1], year = runs[2];
      break;
  }
  return DaysToDate(DateToDays(day, month, year));
}

std::string DateToChar(std::string_view date8) {
  std::string d(date8.substr(0, 8));
  d.resize(8, ' ');
  int format = Format();
  char sep = kSeparators[static_cast<std::size_t>(format)];
  bool century = SetBlock().century;
  std::string year = century ? d.substr(0, 4) : d.substr(2, 2);
  std::string month = d.substr(4, 2);
  std::string day = d.substr(6, 2);
  switch (OrderOf(format)) {
    case Order::kYearMonthDay:
      return year + sep + month + sep + day;
    case Order::kMonthDayYear:
      return month + sep + day + sep + year;
    case Order::kDayMonthYear:
      break;
  }
  return day + sep + month + sep + year;
}

std::string DateToday() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // Should the conversion fail, `local` stays zero, and day 0 leads to the blank date.
  if (const std::tm* t = std::localtime(&now)) local = *t;
  return DaysToDate(DateToDays(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900));
}

int DateDay(std::string_view date8) { return StrDigits(date8, 6, 2); }
int DateMonth(std::string_view date8) { return StrDigits(date8, 4, 2); }
int DateYear(std::string_view date8) { return StrDigits(date8, 0, 4); }

}  // namespace zemlak
