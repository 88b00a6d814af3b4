#pragma once
// The operating-system services the runtime uses, in place of DOS and the BIOS.
#include <cstdint>

namespace zemlak::platform {

// Ends the process with `status` (0..255) without returning.
[[noreturn]] void ProcessExit(int status);

}  // namespace zemlak::platform
