/*
 * Checks how the memory budget and the requested block size become a pool, how a failed start
 * reports its code, and how the orderly end runs its steps. Most tests restart the runtime
 * in-process through StartCode, with traps that turn a fatal error or the end of the process into
 * an exception. The last test runs the real program instead, to see the printed message and the
 * exit status.
 */
#include "runtime/core/start.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/core_test_support.h"
#include "runtime/core/cache_testing.h"
#include "runtime/core/errors.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/heap.h"
#include "runtime/core/pool.h"
#include "runtime/core/start_testing.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak {
namespace {

constexpr uint64_t kBudget = 16 * 1024 * 1024;
constexpr uint64_t kReserve = 10240;

using testing::PoolBudgetFor;

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override { RtTrapFatalForTest(true); }
  void TearDown() override {
    // The injected allocation failure must be off before the reset below, which builds a whole
    // pool again for the next test. Fatal errors stay trapped until that is done.
    platform::MemoryFailAllocationForTest(0);
    RtResetForTest(kBudget);
    RtTrapFatalForTest(false);
  }

  // Restarts the runtime with this budget and gives the code of the fatal error that stopped it,
  // or kNone when the pool was built. The exception leaves RtStart half done, which the next reset
  // clears up.
  static RuntimeError StartCode(uint64_t budget, uint32_t block_size = 16384) {
    try {
      RtResetForTest(budget, block_size);
    } catch (const RtFatalForTest& fatal) {
      return fatal.code;
    }
    return RuntimeError::kNone;
  }
};

TEST_F(StartTest, BlockSizeIsTakenOnlyStrictlyBetweenTheBounds) {
  struct Case {
    uint32_t asked;
    uint32_t taken;
  };
  for (Case c : {Case{0, 16384}, Case{1000, 16384}, Case{1001, 1001}, Case{4096, 4096},
                 Case{64999, 64999}, Case{65000, 16384}, Case{100000, 16384}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_EQ(RuntimeError::kNone, StartCode(kBudget, c.asked));
    EXPECT_EQ(c.taken, RtBlockSize());
  }
}

TEST_F(StartTest, PoolTakesTheBudgetLessOneBlockForTheWriteBuffer) {
  struct Case {
    uint16_t blocks;
    uint32_t block_size;
  };
  // PoolBudgetFor gives the smallest budget for that many blocks, so one byte less must lose
  // exactly one. The cases with 3 blocks show that a pool of 2 still starts.
  for (Case c : {Case{3, 16384}, Case{4, 16384}, Case{40, 16384}, Case{7, 1001}, Case{3, 64999}}) {
    SCOPED_TRACE(c.blocks);
    ASSERT_EQ(RuntimeError::kNone, StartCode(PoolBudgetFor(c.blocks, c.block_size), c.block_size));
    EXPECT_EQ(c.blocks, RtBlockCount());
    ASSERT_EQ(RuntimeError::kNone, StartCode(PoolBudgetFor(c.blocks, c.block_size) - 1, c.block_size));
    EXPECT_EQ(c.blocks - 1, RtBlockCount()) << "one byte less costs a block";
  }
}

TEST_F(StartTest, WriteBufferHoldsSixtyFourKiBWhateverTheBudget) {
  struct Case {
    uint64_t budget;
    uint32_t block_size;
  };
  // A budget just enough for three blocks, the same with blocks near the upper size bound, and 64
  // MiB must all give the same buffer size.
  for (Case c : {Case{PoolBudgetFor(3), 16384}, Case{PoolBudgetFor(3, 64999), 64999},
                 Case{uint64_t{64} << 20, 16384}}) {
    SCOPED_TRACE(c.budget);
    ASSERT_EQ(RuntimeError::kNone, StartCode(c.budget, c.block_size));
    EXPECT_EQ(64u * 1024, PoolWriteBuffer().size());
  }
}

TEST_F(StartTest, StartFailuresEndWithTheirCodes) {
  EXPECT_EQ(RuntimeError::kNoReserve, StartCode(kReserve - 1));
  EXPECT_EQ(RuntimeError::kTooFewBlocks, StartCode(PoolBudgetFor(2) - 1));
  // After the reserve 20000 bytes remain, which hold one whole block of 16384 and not a second.
  EXPECT_EQ(RuntimeError::kTooFewBlocks, StartCode(kReserve + 20000));
  struct Case {
    int failing_allocation;  // 1 the reserve, 2 the table, 3.. the blocks, last the buffer
    RuntimeError code;
  };
  // With three blocks the allocations run 1 reserve, 2 table, 3 to 5 blocks, 6 write buffer, so 3
  // and 5 are the first and last block.
  for (Case c : {Case{1, RuntimeError::kNoReserve}, Case{2, RuntimeError::kNoBlockTable},
                 Case{3, RuntimeError::kNoBlock}, Case{5, RuntimeError::kNoBlock},
                 Case{6, RuntimeError::kNoWriteBuffer}}) {
    SCOPED_TRACE(c.failing_allocation);
    platform::MemoryFailAllocationForTest(c.failing_allocation);
    EXPECT_EQ(c.code, StartCode(PoolBudgetFor(3)));
  }
}

TEST_F(StartTest, QuitRunsItsStepsInOrderAndExitsWithTheStatus) {
  // Static, so that the captureless lambdas below can reach it; cleared because it would keep its
  // contents if the test were repeated.
  static std::vector<int> order;
  order.clear();
  // The steps are registered out of order to show that RtQuit follows the enum. This one logs -4
  // if RtEnding is not yet true while the steps run.
  RtSetQuitStep(QuitStep::kRestoreScreen, [] { order.push_back(RtEnding() ? 4 : -4); });
  RtSetQuitStep(QuitStep::kCloseAlternate, [] { order.push_back(3); });
  RtSetQuitStep(QuitStep::kReleaseLocks, [] { order.push_back(1); });
  RtSetQuitStep(QuitStep::kCloseTables, [] { order.push_back(2); });
  RtTrapQuitForTest(true);
  RtSetStatus(RuntimeError::kNoTable);
  EXPECT_FALSE(RtEnding());
  int status = -1;
  try {
    RtQuit();
  } catch (const RtQuitForTest& quit) {
    status = quit.exit_status;
  }
  RtTrapQuitForTest(false);
  // RtResetForTest does not remove quit steps, so they are taken out here, or a later RtQuit in
  // this process would run them.
  for (QuitStep step : {QuitStep::kReleaseLocks, QuitStep::kCloseTables, QuitStep::kCloseAlternate,
                        QuitStep::kRestoreScreen}) {
    RtSetQuitStep(step, nullptr);
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
  EXPECT_EQ(7, status);
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

// The real program with a budget too small for three blocks.
TEST(StartProgram, BudgetTooSmallForThreeBlocksEndsWith4305) {
  const char* binary = std::getenv("ZEMLAK_BINARY");
  if (binary == nullptr) GTEST_SKIP() << "ZEMLAK_BINARY names the program under ctest";
  // Of 40000 bytes 29760 remain after the reserve, room for one block of 16384. Standard error is
  // merged into the pipe so that the message is caught wherever it is written.
  std::string command = "ZEMLAK_MEMORY_BUDGET=40000 '" + std::string(binary) + "' 2>&1 </dev/null";
  FILE* program = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, program);
  std::string out;
  char buffer[256];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, program)) out.append(buffer, got);
  int status = pclose(program);
  EXPECT_NE(std::string::npos, out.find("Qyb Laufzeitfehler! Fehlercode ist 4305\nProgramm beendet."))
      << out;
  ASSERT_TRUE(WIFEXITED(status));
  // 4305 modulo 256 would be 209; the 1 is what RtQuit puts in place of 0 after a fatal error.
  EXPECT_EQ(1, WEXITSTATUS(status));
}

}  // namespace
}  // namespace zemlak
