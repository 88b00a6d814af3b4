#pragma once
// Test hooks of start-up and the orderly end. With the trap set, RtQuit runs its
// steps and then throws RtQuitForTest instead of ending the process, so that
// whole-program tests can run in-process. Production code never sets them.
#include <cstdint>

namespace zemlak {

struct RtQuitForTest {
  int exit_status;
};

void RtTrapQuitForTest(bool on);

// Gives the pool back, forgets the heap, the cache, the sequential reader, the
// status code and the error depth, sets the memory budget, then runs
// RtStart(0, block_size). Files stay open; pointers into the old pool are dead.
void RtResetForTest(uint64_t budget_bytes, uint32_t block_size = 16384);

}  // namespace zemlak
