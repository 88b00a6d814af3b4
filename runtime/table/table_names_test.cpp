/*
 * Checks the text helpers the table code shares: reading a number from the front of a field,
 * turning it into a memo block number, writing a block number back, and comparing and trimming
 * names without regard to ASCII case.
 */
#include "runtime/table/table_names.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/values/number.h"

namespace zemlak::table_internal {
namespace {

TEST(TableNames, NumbersAndMemoBlocks) {
  struct Case {
    const char* text;
    int64_t number;
    uint32_t block;
  };
  // Reading stops at the first character that does not belong to the number, so "12abc" gives 12.
  // A block must fit 32 bits: -12 and 4294967296 both give block 0, and twenty nines stop at 2^40.
  const Case cases[] = {{"", 0, 0},
                        {"          ", 0, 0},
                        {"         7", 7, 7},
                        {"  -12", -12, 0},
                        {"+5", 5, 5},
                        {"12abc", 12, 12},
                        {"abc", 0, 0},
                        {"4294967295", 4294967295, 4294967295u},
                        {"4294967296", 4294967296, 0},
                        {"99999999999999999999", INT64_C(1) << 40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.number, LeadingNumber(c.text));
    EXPECT_EQ(c.block, MemoBlockOf(c.text));
  }
  EXPECT_EQ("         3", MemoFieldText(3, 10));
  EXPECT_EQ("0", MemoFieldText(0, 1));
}

TEST(TableNames, MemoFieldTextIsStrOfTheBlockNumber) {
  struct Case {
    uint32_t block;
    uint16_t width;
  };
  // The widths cover a number that fits exactly (123 in 3), numbers that are too wide (1234 in 3,
  // 10 in 1) and a width of 0.
  for (Case c : {Case{1, 10}, Case{512, 10}, Case{4294967295u, 10}, Case{123, 3}, Case{1234, 3},
                 Case{7, 1}, Case{10, 1}, Case{99, 12}, Case{5, 0}}) {
    SCOPED_TRACE(std::to_string(c.block) + " in " + std::to_string(c.width));
    EXPECT_EQ(NumFormat(c.block, c.width, 0), MemoFieldText(c.block, c.width));
  }
}

TEST(TableNames, CaseFoldingAndTrimming) {
  EXPECT_TRUE(EqualsIgnoreCase("Kunden", "KUNDEN"));
  EXPECT_FALSE(EqualsIgnoreCase("KUNDEN", "KUNDE"));
  // Only ASCII letters fold: code page 437 umlauts are compared as they are.
  EXPECT_FALSE(EqualsIgnoreCase("\x84", "\x8E"));
  EXPECT_EQ("a b", TrimBlanks("  a b  "));
  EXPECT_EQ("", TrimBlanks("   "));
}

}  // namespace
}  // namespace zemlak::table_internal
