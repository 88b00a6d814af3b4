#include "app/viewer.h"

#include "runtime/runtime.h"

namespace zemlak {

void ViewerMain(int argc, char** argv) {
  RtStart(0, 16384);
  RtQuit();
}

}  // namespace zemlak
