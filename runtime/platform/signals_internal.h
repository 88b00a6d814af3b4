#pragma once
// Shared between the signal handlers and the immediate process end.
namespace zemlak::platform {

// Puts back the terminal modes saved by SetCrashRestoreModes (tcsetattr), then
// writes the crash restore bytes to standard output with write(2); safe inside a
// signal handler.
void WriteCrashRestoreBytes();

// Saves the modes terminal `fd` has now, for a crash or an immediate end to put
// back. A negative `fd`, or one that is no terminal, forgets saved modes.
void SetCrashRestoreModes(int fd);

}  // namespace zemlak::platform
