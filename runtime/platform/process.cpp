// Process end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/platform/signals_internal.h"

namespace zemlak::platform {

// Runs the exit handlers and static destructors and flushes stdio, all of which ProcessExitNow
// skips.
void ProcessExit(int status) { std::exit(status); }

// Each pass drops what write took, so a short write goes on with the rest and an interrupted one
// is retried. Any other failure loses the remaining text silently.
void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t put = write(STDERR_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool ErrorOutputIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::vector<int> OpenDescriptorsForTest() {
  std::vector<int> open;
  for (const DirEntry& entry : ListDirectory("/proc/self/fd")) {
    const int fd = std::atoi(entry.name.c_str());
    // The listing's own descriptor is closed again by now.
    if (fcntl(fd, F_GETFD) != -1) open.push_back(fd);
  }
  return open;
}

void CloseDescriptorForTest(int fd) { close(fd); }

void ProcessExitNow(int status) {
  // _exit flushes no stdio buffers, so pending error text must go out here; text still buffered
  // for stdout is lost.
  std::fflush(stderr);
  WriteCrashRestoreBytes();
  _exit(status);
}

}  // namespace zemlak::platform
