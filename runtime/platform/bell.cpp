#include "runtime/platform/bell.h"

#include <ncurses.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runtime/platform/platform.h"
#include "runtime/platform/terminal.h"

namespace zemlak::platform {

std::string ConsoleBellBytes(int32_t frequency_hz, int32_t duration_ms) {
  if (duration_ms <= 0) return {};
  // The console treats a duration of 0 as "never stop" and drops one of 2000 ms or
  // more the same way, and a minus sign would end the sequence early: both are kept
  // within what the console sounds as asked.
  const int32_t hz = std::clamp(frequency_hz, 0, kMaxBellHz);
  const int32_t ms = std::min(duration_ms, kMaxBellMs);
  return "\x1b[10;" + std::to_string(hz) + "]\x1b[11;" + std::to_string(ms) +
         "]\a\x1b[10]\x1b[11]";
}

void TerminalBell(int32_t frequency_hz, int32_t duration_ms) {
  if (!TerminalActive()) return;
  const char* term = std::getenv("TERM");
  if (term == nullptr || !std::string_view(term).starts_with("linux")) {
    beep();
    return;
  }
  // The tone is set for this one bell and put back to the console's default right
  // after it, so that other programs keep their bell; the program waits while it
  // sounds, so that bells in a row stay apart.
  const std::string bell = ConsoleBellBytes(frequency_hz, duration_ms);
  if (bell.empty()) return;
  fflush(stdout);
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, bell.data(), bell.size());
  SleepMillis(static_cast<uint64_t>(std::min(duration_ms, kMaxBellMs)));
}

}  // namespace zemlak::platform
