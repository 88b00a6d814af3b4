#pragma once
// The system print spooler behind the standard printer: `lp`, found along PATH
// (absolute directories only) and started directly, never through a shell, with
// fixed arguments. A job collects the printed bytes in an anonymous file until it is
// handed over; no argument is ever built from user text.
#include <cstdint>
#include <span>
#include <string>

#include "runtime/platform/platform.h"

namespace zemlak::platform {

// The lp program that SpoolerSubmit would run; empty when PATH holds none.
std::string SpoolerProgram();

// A new, empty job: value is its descriptor (an anonymous file, close-on-exec).
IoResult SpoolerNewJob();
// Appends code page 437 text to the job, converted to UTF-8 as the spooler expects
// it; control characters (form feed, carriage return, line feed ...) pass unchanged.
IoResult SpoolerWrite(int job, std::span<const uint8_t> bytes);
// Hands the job's bytes to lp on its standard input (`lp -s -t ZEMLAK`, its output
// and messages going nowhere), waits for lp to end and closes the job in any case.
// Code 3001 when lp cannot be found or started, or reports a failure.
IoResult SpoolerSubmit(int job);
// Closes the job without printing it.
void SpoolerDiscard(int job);

}  // namespace zemlak::platform
