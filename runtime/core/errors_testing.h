#pragma once
// Test hooks of the error layer. With the trap set, RtError throws RtFatalForTest
// instead of writing the banner and ending the process, so that a unit test can
// observe a fatal error and go on. Production code never sets it.
#include <cstdint>
#include <ostream>

#include "runtime/core/error_codes.h"

namespace zemlak {

struct RtFatalForTest {
  RuntimeError code;
};

// Test failures show a code as its number.
inline void PrintTo(RuntimeError code, std::ostream* out) { *out << ErrorNumber(code); }

// Turns the trap on or off; also resets the error depth and the status code.
void RtTrapFatalForTest(bool on);
// Resets the error depth and the status code, leaving the trap, the handler and the
// banner writer as they are.
void RtErrorResetForTest();

}  // namespace zemlak
