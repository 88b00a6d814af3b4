#pragma once
// Test hooks of the orderly end. With the trap set, RtQuit runs its steps and then
// throws RtQuitForTest instead of ending the process, so that whole-program tests
// can run in-process. Production code never sets it.
#include <cstdint>

namespace zemlak {

struct RtQuitForTest {
  int exit_status;
};

void RtTrapQuitForTest(bool on);

}  // namespace zemlak
