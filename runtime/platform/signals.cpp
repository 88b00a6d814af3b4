// Signal handling. Handlers do no real work: the end signals set a flag that key
// waits and sleeps test, and the crash handler writes precomputed bytes and dies.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <algorithm>

#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/platform/signals_internal.h"

namespace zemlak::platform {
namespace {

struct SignalState {
  volatile sig_atomic_t end_requested = 0;
  std::array<char, kMaxCrashRestoreBytes> restore = {};
  volatile sig_atomic_t restore_length = 0;
};
SignalState signals;

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnEndSignal(int) { signals.end_requested = 1; }

// Installed one-shot and without deferral: raising the signal again inside the
// handler meets the default action at once and ends the process with it.
void OnCrashSignal(int number) {
  WriteCrashRestoreBytes();
  raise(number);
}

void Install(int number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

}  // namespace

void WriteCrashRestoreBytes() {
  std::size_t length = static_cast<std::size_t>(signals.restore_length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t put = write(STDOUT_FILENO, signals.restore.data() + done, length - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
}

void InstallSignalHandlers() {
  for (int number : kEndSignals) Install(number, OnEndSignal, 0);
  for (int number : kCrashSignals) Install(number, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
  Install(SIGPIPE, SIG_IGN, 0);
}

bool EndRequested() { return signals.end_requested != 0; }

bool SetCrashRestoreBytes(std::string_view bytes) {
  if (bytes.size() > signals.restore.size()) return false;
  signals.restore_length = 0;
  std::copy(bytes.begin(), bytes.end(), signals.restore.begin());
  signals.restore_length = static_cast<sig_atomic_t>(bytes.size());
  return true;
}

void SetEndRequestedForTest(bool requested) { signals.end_requested = requested ? 1 : 0; }

}  // namespace zemlak::platform
