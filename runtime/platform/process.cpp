// Process end.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "runtime/platform/platform.h"
#include "runtime/platform/signals_internal.h"

namespace zemlak::platform {

void ProcessExit(int status) { std::exit(status); }

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t put = write(STDERR_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

void ProcessExitNow(int status) {
  std::fflush(stderr);
  WriteCrashRestoreBytes();
  _exit(status);
}

}  // namespace zemlak::platform
