#include "runtime/platform/bell.h"

#include <ncurses.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/platform/terminal.h"

namespace zemlak::platform {

void TerminalBell(int32_t frequency_hz, int32_t duration_ms) {
  if (!TerminalActive()) return;
  const char* term = std::getenv("TERM");
  if (term == nullptr || !std::string_view(term).starts_with("linux")) {
    beep();
    return;
  }
  // The console's tone is set for this one bell and put back to the console's
  // default right after it, so that other programs keep their bell.
  const std::string bell = "\x1b[10;" + std::to_string(frequency_hz) + "]\x1b[11;" +
                           std::to_string(duration_ms) + "]\a\x1b[10]\x1b[11]";
  fflush(stdout);
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, bell.data(), bell.size());
}

}  // namespace zemlak::platform
