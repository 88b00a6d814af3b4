// Order keys against the comparison they stand for, and the byte-key sort against the
// comparison's sort.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/core/start_testing.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/ndx_sorter.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using ndx_internal::OrderKey;

// German texts (code page 437) of one key length: umlauts against their spelled-out
// forms, ß, capitals, blanks, and umlauts where the key ends.
const std::vector<std::string> kTexts = {
    "M\x81ller  ", "Mueller ", "Muller  ", "MUELLER ", "M\x9Aller  ", "Mu\x81ller ", "Weiss   ",
    "Wei\xE1    ", "Weis    ", "Weist   ", "B\x84r     ", "Baer    ", "Bar     ", "Bas     ",
    "B\x8Er     ", "BAER    ", "\x84pfel   ", "aepfel  ", "Apfel   ", "\x8Epfel   ",
    "        ", "A       ", "a       ", "\x94l      ", "oel     ", "\x99L      ", "Z\x81rich  ",
    "Zuerich ", "Zu      ", "Z\x81     ", "Gr\x94\xE1" "e   ", "Groesse ", "Gro\xE1" "e   ",
    "B\x84" "cker  ", "Baecker ", "Backer  ", "1234    ", "12 34   ", "x\x84\x84\x84\x84\x84\x84\x84",
    "xaeaeaea", "\x84\x84\x84\x84\x84\x84\x84\x84", "\xA0rger   ", "arger   ", "\x83" "bc     "};

IndexFile TextIndex(uint16_t key_len, bool unique = false) {
  IndexFile index;
  index.key_type = 'C';
  index.key_len = key_len;
  index.unique = unique;
  return index;
}

IndexFile NumberIndex() {
  IndexFile index;
  index.key_type = 'N';
  index.key_len = 8;
  return index;
}

std::string NumberKey(double value) {
  std::string key(8, '\0');
  std::memcpy(key.data(), &value, 8);
  return key;
}

// For each pair of keys, the earlier one added first (a lower record number): the later
// one goes before it in the comparison's sort exactly when its order key is smaller.
void ExpectSameOrder(const IndexFile& index, const std::vector<std::string>& keys) {
  std::vector<std::string> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(OrderKey(index, keys[i], order[i])) << i;
  for (size_t x = 0; x < keys.size(); ++x) {
    for (size_t y = x + 1; y < keys.size(); ++y) {
      SCOPED_TRACE(::testing::Message() << "keys " << x << " and " << y);
      EXPECT_EQ(IndexCompare(index, keys[y], keys[x]) < 0, order[y] < order[x]);
      EXPECT_EQ(IndexCompare(index, keys[x], keys[y]) < 0, order[x] < order[y]);
    }
  }
}

class OrderKeyTest : public testing::TableTest {
 protected:
  void TearDown() override {
    SetBlock().exact = false;
    TableTest::TearDown();
  }
};

TEST_F(OrderKeyTest, TextsOrderAsTheCollationComparesThem) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "EXACT on" : "EXACT off");
    SetBlock().exact = exact;
    ExpectSameOrder(TextIndex(8), kTexts);
  }
}

TEST_F(OrderKeyTest, TextsInByteOrderOrderAsTheirBytes) {
  IndexFile index = TextIndex(8);
  index.order = IndexOrder::kBytes;
  ExpectSameOrder(index, kTexts);
}

TEST_F(OrderKeyTest, NumbersAndDatesOrderByValue) {
  std::vector<std::string> keys;
  // Day numbers of dates are numbers too: 2440588 is 1970-01-01.
  for (const double value : {-1e300, -12345.678, -1.0, -0.5, -0.0, 0.0, 1e-300, 0.25, 0.5, 1.0,
                             3.0, 99999.99, 2440588.0, 2461000.0, 1e300, -0.25, 0.5, -0.0}) {
    keys.push_back(NumberKey(value));
  }
  ExpectSameOrder(NumberIndex(), keys);
}

TEST_F(OrderKeyTest, KeysTheComparisonWeighsOtherwiseHaveNone) {
  std::string out;
  struct Case {
    const char* why;
    IndexFile index;
    std::string key;
  };
  const Case cases[] = {
      {"s before \xE1", TextIndex(8), "Stra\x73\xE1" "e "},
      {"a zero byte", TextIndex(8), std::string("ab\0cd   ", 8)},
      {"more umlauts than room", TextIndex(12), "\x84\x84\x84\x84\x84\x84\x84\x84\x84   "},
      {"umlauts in a unique index", TextIndex(8, true), "M\x81ller  "},
      {"not a number", NumberIndex(), NumberKey(std::nan(""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(OrderKey(c.index, c.key, out));
  }
  EXPECT_TRUE(OrderKey(TextIndex(8, true), "Mueller ", out)) << "no umlaut: unique is fine";
}

// Both sorts over the same keys in the same record order deliver the same entries; the
// pool is small, so that both write several runs.
TEST_F(OrderKeyTest, ByteKeySortDeliversWhatTheComparisonSortDelivers) {
  RtResetForTest(160 * 1024, 4096);
  std::mt19937 random(11);
  for (const bool unique : {false, true}) {
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "unique " << unique << " exact " << exact);
      SetBlock().exact = exact;
      const IndexFile index = TextIndex(8, unique);
      std::vector<std::string> keys;
      std::string order;
      for (int i = 0; i < 12000; ++i) {
        const std::string& key = kTexts[random() % kTexts.size()];
        // Unique sorts take no key with an umlaut: those are left out of both.
        if (OrderKey(index, key, order)) keys.push_back(key);
      }
      // One sorter at a time: each lends the cache's blocks.
      std::vector<std::pair<uint32_t, std::string>> by_comparison;
      {
        Sorter comparison(
            8, [&index](std::string_view a, std::string_view b) { return IndexCompare(index, a, b); },
            unique, Path(""));
        for (uint32_t r = 1; r <= keys.size(); ++r) comparison.Add(keys[r - 1], r);
        comparison.Finish([&](uint32_t r, std::string_view k) { by_comparison.emplace_back(r, k); });
      }
      std::vector<std::pair<uint32_t, std::string>> by_bytes;
      ByteSorter bytes(ndx_internal::OrderKeyWidth(index), 8, unique, Path(""));
      for (uint32_t r = 1; r <= keys.size(); ++r) {
        ASSERT_TRUE(OrderKey(index, keys[r - 1], order));
        bytes.Add(order, keys[r - 1], r);
      }
      bytes.Finish([&](uint32_t r, std::string_view k) { by_bytes.emplace_back(r, k); });
      EXPECT_GE(bytes.RunCount(), 2u);
      EXPECT_EQ(by_bytes.size(), by_comparison.size());
      EXPECT_TRUE(by_bytes == by_comparison);
    }
  }
}

}  // namespace
}  // namespace zemlak
