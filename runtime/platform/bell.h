#pragma once
// The terminal bell. On the Linux console the tone's frequency and duration are set
// with the console's escape sequences for the one bell and reset to the console's
// default after it; other terminals ring their own bell.
// Without a terminal session nothing happens.
#include <cstdint>

namespace zemlak::platform {

// Rings the bell; `frequency_hz` and `duration_ms` matter only on the Linux console.
void TerminalBell(int32_t frequency_hz, int32_t duration_ms);

}  // namespace zemlak::platform
