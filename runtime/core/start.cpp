#include "runtime/core/start.h"

#include "runtime/core/cache_internal.h"
#include "runtime/core/errors.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/file_testing.h"
#include "runtime/core/heap_internal.h"
#include "runtime/core/pool.h"
#include "runtime/core/start_testing.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr int kQuitSteps = 4;

struct QuitState {
  void (*steps[kQuitSteps])() = {};
  bool trap = false;
  bool ending = false;
};
QuitState quit_state;

constexpr int kStartSteps = 1;
// Constant-initialised, so that a module may register its step before main runs.
struct StartState {
  void (*steps[kStartSteps])() = {};
};
constinit StartState start_state;

}  // namespace

uint16_t RtStart(uint16_t mode, uint32_t block_size) {
  platform::InstallSignalHandlers();
  platform::ClearCriticalError();
  for (auto step : start_state.steps) {
    if (step) step();
  }
  uint16_t count = PoolBuild(block_size);
  CacheInit(count);
  HeapInit();
  return count;
}

void RtSetStartStep(StartStep step, void (*operation)()) {
  start_state.steps[static_cast<int>(step)] = operation;
}

void RtSetQuitStep(QuitStep step, void (*operation)()) {
  quit_state.steps[static_cast<int>(step)] = operation;
}

bool RtEnding() { return quit_state.ending; }

void RtQuit() {
  quit_state.ending = true;
  for (auto step : quit_state.steps) {
    if (step) step();
  }
  // A failure must never look like success: after a fatal error the exit status is
  // the pending code when it has one, else 1.
  int status = ErrorNumber(RtStatus()) % 256;
  if (RtErrorDepth() != 0 && status == 0) status = 1;
  if (quit_state.trap) {
    quit_state.ending = false;
    throw RtQuitForTest{status};
  }
  platform::ProcessExit(status);
}

void RtTrapQuitForTest(bool on) { quit_state.trap = on; }

void RtResetForTest(uint64_t budget_bytes, uint32_t block_size) {
  FileResetForTest();
  PoolRelease();
  CacheInit(0);
  HeapInit();
  RtErrorResetForTest();
  platform::SetMemoryBudget(budget_bytes);
  RtStart(0, block_size);
}

}  // namespace zemlak
