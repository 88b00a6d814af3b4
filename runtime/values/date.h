#pragma once
// Dates: 8-character texts YYYYMMDD (8 blanks when empty) as stored in date
// fields, day numbers (Julian day numbers of the proleptic Gregorian calendar,
// 0 for the empty date), the displayed form of the current date format and
// century setting, and today's date from the local clock. No state of its own;
// a date format outside 0..10 counts as the default 1.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak {

constexpr std::string_view kEmptyDate = "        ";
// Day number of 1 January of year 1.
constexpr int32_t kDayOfYearOne = 1721426;

// Divisible by 4 and not by 100, or divisible by 400.
bool DateIsLeap(int year);

// Day number of day/month/year. 0 when day or month is 0. Months beyond 12 (or
// below 1) roll into the following (previous) years, days beyond the month's end
// run on into the next months, and a year below 100 counts as 1900 + year.
int32_t DateToDays(int day, int month, int year);

// Day number of a date text (year from characters 1-4, month 5-6, day 7-8);
// 0 for the empty date.
int32_t DateTextToDays(std::string_view date8);

// Date text of a day number: 8 blanks for 0, and also for day numbers outside
// the years 1 to 9999, which no 8-character date text can hold.
std::string DaysToDate(int32_t days);

// Date text of a displayed date: the first three runs of digits, taken as day,
// month and year in the order of the current date format and normalised through
// day numbers. Fewer than three runs (whatever the order), or a day or month of
// 0, give 8 blanks.
std::string DateFromChar(std::string_view shown);

// The displayed form of a date text in the current date format (separators from
// the format, year in two or, with century on, four digits). The characters are
// copied as they are, so the empty date shows as blanks and separators. A text
// shorter than 8 counts as filled with blanks.
std::string DateToChar(std::string_view date8);

// Today's date text from the local clock.
std::string DateToday();

// The day (characters 7-8), month (5-6) or year (1-4) of a date text; 0 for the
// empty date.
int DateDay(std::string_view date8);
int DateMonth(std::string_view date8);
int DateYear(std::string_view date8);

}  // namespace zemlak
