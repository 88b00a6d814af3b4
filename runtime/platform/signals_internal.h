#pragma once
// Shared between the signal handlers and the immediate process end.
namespace zemlak::platform {

// Writes the crash restore bytes to standard output with write(2); safe inside a
// signal handler.
void WriteCrashRestoreBytes();

}  // namespace zemlak::platform
