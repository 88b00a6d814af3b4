#include <cstdlib>

#include "runtime/platform/platform.h"

namespace zemlak::platform {

void ProcessExit(int status) { std::exit(status); }

}  // namespace zemlak::platform
