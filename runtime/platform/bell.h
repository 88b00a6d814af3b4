#pragma once
// The terminal bell. On the Linux console the tone's frequency and duration are set
// with the console's escape sequences for the one bell and reset to the console's
// default after it, and the bell lasts its duration (sleeping, not spinning); other
// terminals ring their own bell at once. Without a terminal session nothing happens.
#include <cstdint>
#include <string>

namespace zemlak::platform {

// The longest tone the console keeps to its duration (a longer one would not stop).
inline constexpr int32_t kMaxBellMs = 1999;
// The highest frequency the console's escape sequence takes.
inline constexpr int32_t kMaxBellHz = 32767;

// Rings the bell; `frequency_hz` and `duration_ms` matter only on the Linux console.
void TerminalBell(int32_t frequency_hz, int32_t duration_ms);

// The bytes that ring one bell on the Linux console: the tone set (frequency within
// 0..kMaxBellHz, 0 being silent; duration within 1..kMaxBellMs), the bell character,
// the console's defaults put back. Empty for a duration of 0 or less.
std::string ConsoleBellBytes(int32_t frequency_hz, int32_t duration_ms);

}  // namespace zemlak::platform
