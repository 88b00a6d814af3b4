/*
 * Checks the stored-byte rules of DbValueValid and DbFlagValid from three sides. A fixed table
 * pairs single values with the expected verdict, a sweep of calendar dates takes its verdict from
 * the date functions instead, and a loop tries the flag check on every byte value. The tests share
 * no state beyond the constant table, so their order is free.
 */
#include "runtime/table/value_check.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/values/date.h"

namespace zemlak {
namespace {

struct ValueCase {
  char type;
  std::string bytes;
  bool valid;
};

// Zero bytes are built with a count because a string made from a literal ends at its first NUL.
// Type 'X' accepts the same "**" that 'N' refuses.
const ValueCase kValueCases[] = {
    {'N', "  12.50", true},     {'N', "-1.5", true},          {'N', "+7", true},
    {'N', "   ", true},         {'N', "5   ", true},          {'N', ".5", true},
    {'N', "5.", true},          {'N', "0007", true},          {'N', "**", false},
    {'N', "****", false},       {'N', std::string(4, '\0'), false}, {'N', "1.E+3", false},
    {'N', "1e3", false},        {'N', "-", false},            {'N', "1.2.3", false},
    {'N', "1 2", false},        {'N', "- 5", false},          {'N', "12,5", false},
    {'n', "x", false},          {'F', "3.25", true},          {'F', "*", false},
    {'D', "20200124", true},    {'D', "        ", true},      {'D', "20000229", true},
    {'D', "19000229", false},   {'D', "00000000", false},     {'D', "24/01/20", false},
    {'D', "2020012 ", false},   {'D', "20201301", false},     {'D', "20200132", false},
    {'D', "00990101", false},   {'D', "01000101", true},      {'D', std::string(8, '\0'), false},
    {'D', "2020", false},       {'D', "    ", true},          {'L', "T", true},
    {'L', "f", true},           {'L', "Y", true},             {'L', "n", true},
    {'L', "J", true},           {'L', "?", true},             {'L', " ", true},
    {'L', "X", false},          {'L', "1", false},            {'L', std::string(1, '\0'), false},
    {'L', "TT", false},         {'L', "   ", true},          {'D', "12345678 ", false},         {'M', "         1", true},    {'M', "          ", true},
    {'M', "12        ", true},  {'M', "0000000012", true},    {'M', "       1.5", false},
    {'M', "        -1", false}, {'M', std::string(10, '\0'), false}, {'C', std::string(3, '\0'), true},
    {'X', "**", true},          {'N', "", true},
};

TEST(ValueCheck, KnowsTheStoredFormOfEachType) {
  for (const ValueCase& c : kValueCases) {
    // The brackets make trailing blanks visible in a failure message.
    SCOPED_TRACE(std::string(1, c.type) + " [" + c.bytes + "]");
    EXPECT_EQ(c.valid, DbValueValid(c.type, c.bytes));
  }
}

// A date is valid exactly when it survives the date functions' round trip through
// its day number, as the grid and the check both rely on.
TEST(ValueCheck, DatesAgreeWithTheDateFunctions) {
  // 1900 and 2100 have no 29 February, 1600 and 2000 do; 100 is the lowest year the table above
  // accepts.
  for (int year : {100, 999, 1582, 1600, 1900, 1999, 2000, 2024, 2100, 9999}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        SCOPED_TRACE(text);
        // Zero days and months are settled first, so DateToDays never receives them.
        const bool round_trip =
            day > 0 && month > 0 && DaysToDate(DateToDays(day, month, year)) == text;
        EXPECT_EQ(round_trip, DbValueValid('D', text));
      }
    }
  }
}

TEST(ValueCheck, FlagsAreBlankOrStar) {
  // The counter is an int because a uint8_t would wrap to 0 after 255 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(b == ' ' || b == '*', DbFlagValid(static_cast<uint8_t>(b)));
  }
}

}  // namespace
}  // namespace zemlak
