#pragma once
// Test hooks of the error layer. With the trap set, RtError throws RtFatalForTest
// instead of writing the banner and ending the process, so that a unit test can
// observe a fatal error and go on. Production code never sets it.
#include <cstdint>

namespace zemlak {

struct RtFatalForTest {
  uint16_t code;
};

// Turns the trap on or off; also resets the error depth and the status code.
void RtTrapFatalForTest(bool on);
// Resets the error depth and the status code, leaving the trap, the handler and the
// banner writer as they are.
void RtErrorResetForTest();

}  // namespace zemlak
