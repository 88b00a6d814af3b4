// Signal handling. Handlers do no real work: the end signals set a flag that key
// waits and sleeps test, and the crash handler puts back the saved terminal modes,
// writes precomputed bytes and hands the signal on to whatever handled it before
// (the default action: the process dies by the signal; a sanitizer's handler: its
// report).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/platform/signals_internal.h"

namespace zemlak::platform {
namespace {

struct SignalState {
  volatile sig_atomic_t end_requested = 0;
  std::array<char, kMaxCrashRestoreBytes> restore = {};
  volatile sig_atomic_t restore_length = 0;
  termios modes = {};
  volatile sig_atomic_t modes_fd = -1;  // -1: no modes saved
};
SignalState signals;

// Every signal whose default action would end the process takes the orderly end,
// except the faults below and SIGPIPE/SIGXFSZ, which become failed writes.
constexpr int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM,   SIGUSR1, SIGUSR2,
                               SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,   SIGPWR,  SIGSTKFLT,
                               SIGIO};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::size_t kCrashCount = std::size(kCrashSignals);

// The handlers the crash signals had before ours, to hand each signal on to.
std::array<struct sigaction, kCrashCount> previous_crash_actions;

void OnEndSignal(int) { signals.end_requested = 1; }

// Installed without deferral. A signal sent by a process (abort, kill) is raised
// again under the earlier handler; a real fault returns and faults again there.
void OnCrashSignal(int number, siginfo_t* info, void*) {
  WriteCrashRestoreBytes();
  for (std::size_t i = 0; i < kCrashCount; ++i) {
    if (kCrashSignals[i] == number) sigaction(number, &previous_crash_actions[i], nullptr);
  }
  if (info == nullptr || info->si_code <= 0) raise(number);
}

void Install(int number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

void InstallCrashHandler(std::size_t i) {
  struct sigaction action = {};
  action.sa_sigaction = OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  struct sigaction earlier;
  sigaction(kCrashSignals[i], &action, &earlier);
  bool ours = (earlier.sa_flags & SA_SIGINFO) != 0 && earlier.sa_sigaction == OnCrashSignal;
  if (!ours) previous_crash_actions[i] = earlier;
}

}  // namespace

void WriteCrashRestoreBytes() {
  if (signals.modes_fd >= 0) tcsetattr(signals.modes_fd, TCSANOW, &signals.modes);
  std::size_t length = static_cast<std::size_t>(signals.restore_length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t put = write(STDOUT_FILENO, signals.restore.data() + done, length - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
}

void InstallSignalHandlers() {
  for (int number : kEndSignals) Install(number, OnEndSignal);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) Install(number, OnEndSignal);
  for (std::size_t i = 0; i < kCrashCount; ++i) InstallCrashHandler(i);
  // A write to a closed pipe or past the file-size limit fails as a write (EPIPE,
  // EFBIG): the runtime reports it and ends in order, temporary files removed.
  Install(SIGPIPE, SIG_IGN);
  Install(SIGXFSZ, SIG_IGN);
}

bool EndRequested() { return signals.end_requested != 0; }

bool SetCrashRestoreBytes(std::string_view bytes) {
  if (bytes.size() > signals.restore.size()) return false;
  signals.restore_length = 0;
  std::copy(bytes.begin(), bytes.end(), signals.restore.begin());
  signals.restore_length = static_cast<sig_atomic_t>(bytes.size());
  return true;
}

void SetCrashRestoreModes(int fd) {
  signals.modes_fd = -1;
  if (fd >= 0 && tcgetattr(fd, &signals.modes) == 0) signals.modes_fd = fd;
}

void SetEndRequestedForTest(bool requested) { signals.end_requested = requested ? 1 : 0; }

namespace {
std::array<struct sigaction, 65> saved_actions;
}  // namespace

void SaveSignalActionsForTest() {
  for (int number = 1; number <= SIGRTMAX && number < 65; ++number) {
    sigaction(number, nullptr, &saved_actions[number]);
  }
}

void RestoreSignalActionsForTest() {
  for (int number = 1; number <= SIGRTMAX && number < 65; ++number) {
    if (number != SIGKILL && number != SIGSTOP) sigaction(number, &saved_actions[number], nullptr);
  }
}

}  // namespace zemlak::platform
