// Process end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/platform/platform.h"
#include "runtime/platform/signals_internal.h"

namespace zemlak::platform {

void ProcessExit(int status) { std::exit(status); }

void ProcessExitNow(int status) {
  std::fflush(stderr);
  WriteCrashRestoreBytes();
  _exit(status);
}

}  // namespace zemlak::platform
