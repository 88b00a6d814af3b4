/*
 * Checks that StrDup copies texts into the runtime heap and that the heap's size limit reaches the
 * caller. Each test starts on a freshly reset heap, with fatal errors trapped so that they arrive
 * as exceptions.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/errors_testing.h"
#include "runtime/core/start_testing.h"
#include "runtime/values/cp437_testing.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

class StrDupTest : public testing::Test {
 protected:
  void SetUp() override {
    RtResetForTest(1 << 20);
    RtTrapFatalForTest(true);
  }
  // Switched off again so that the trap does not leak into later tests.
  void TearDown() override { RtTrapFatalForTest(false); }
};

TEST_F(StrDupTest, CopiesIntoTheRuntimeHeap) {
  const std::string name = Cp437("Müller & Söhne");
  RtString copy = StrDup(name);
  EXPECT_EQ(name, std::string_view(copy));
  RtString empty = StrDup("");
  EXPECT_TRUE(empty.empty());
  RtString longer = StrDup(std::string(1000, 'x'));
  EXPECT_EQ(1000u, longer.size());
}

TEST_F(StrDupTest, TheHeapLimitsHold) {
  // A chunk larger than a pool block is refused by the heap with error 44.
  const std::string huge(40000, 'x');
  try {
    RtString copy = StrDup(huge);
    // Reached only when the copy succeeds; without it, a missing error would pass unnoticed.
    ADD_FAILURE() << "a copy of " << copy.size() << " bytes was made";
  } catch (const RtFatalForTest& fatal) {
    EXPECT_EQ(RuntimeError::kTooLarge, fatal.code);
  }
}

}  // namespace
}  // namespace zemlak
