#include "runtime/core/start.h"

#include "runtime/core/start_testing.h"
#include "runtime/core/errors.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr int kQuitSteps = 4;

struct QuitState {
  void (*steps[kQuitSteps])() = {};
  bool trap = false;
};
QuitState quit_state;

}  // namespace

void RtSetQuitStep(QuitStep step, void (*operation)()) {
  quit_state.steps[static_cast<int>(step)] = operation;
}

void RtQuit() {
  for (auto step : quit_state.steps) {
    if (step) step();
  }
  int status = RtStatus() % 256;
  if (RtErrorDepth() != 0 && status == 0) status = 1;
  if (quit_state.trap) throw RtQuitForTest{status};
  platform::ProcessExit(status);
}

void RtTrapQuitForTest(bool on) { quit_state.trap = on; }

}  // namespace zemlak
