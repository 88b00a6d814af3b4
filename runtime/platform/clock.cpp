// The clock: local time of day, a steady clock and sleeping that never spins.
#include <time.h>

#include <cerrno>

#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak::platform {
namespace {

struct ClockState {
  uint64_t step = 0;    // added at each reading (tests only)
  uint64_t offset = 0;  // added so far
};
ClockState clock_state;

}  // namespace

double SecondsSinceMidnight() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  // Cut off, not rounded: 129,999,999 ns give 12 hundredths, and the value cannot reach the next
  // second early.
  long hundredths = now.tv_nsec / 10'000'000;
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + hundredths / 100.0;
}

uint64_t MonotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_state.offset += clock_state.step;
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000 +
         clock_state.offset;
}

void SetClockStepForTest(uint64_t step) { clock_state.step = step; }

bool SleepMillis(uint64_t millis) {
  if (EndRequested()) return false;
  struct timespec left;
  left.tv_sec = static_cast<time_t>(millis / 1000);
  left.tv_nsec = static_cast<long>(millis % 1000) * 1'000'000;
  // After a signal nanosleep leaves the remaining time in `left`, so the loop sleeps only the
  // rest.
  while (nanosleep(&left, &left) != 0) {
    if (errno != EINTR) return !EndRequested();
    if (EndRequested()) return false;
  }
  return !EndRequested();
}

}  // namespace zemlak::platform
