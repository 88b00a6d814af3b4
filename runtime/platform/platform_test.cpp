/*
 * Exercises the platform layer against the real system: memory budget, signals, process end, file
 * opens and locks, the network setting and the clock. Work that would kill or limit the test
 * process runs in a forked child, mostly through RunForked, and the parent judges it by wait
 * status and output, since a failed expectation inside a child would not reach the parent's
 * results. Tests that change the budget, the end flag or the environment in the test process
 * itself put them back, because later tests share them.
 */
#include "runtime/platform/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <pty.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/platform/platform_test_support.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/platform/signals_internal.h"

namespace zemlak::platform {
namespace {

// Runs `child` in a forked process with its standard output on a pipe; returns the
// wait status and what it wrote.
template <typename Child>
std::pair<int, std::string> RunForked(Child child) {
  int pipe_ends[2];
  EXPECT_EQ(0, pipe(pipe_ends));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    child();
    // Reached only when `child` returns. Without it the child would leave this function and go on
    // running the parent's tests; 100 differs from the statuses the callers expect.
    _exit(100);
  }
  // The read loop ends only when no write end is open. Kept open here, the parent's own copy would
  // make it wait forever after the child has gone.
  close(pipe_ends[1]);
  std::string out;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never end if the
  // parent waited first.
  waitpid(pid, &status, 0);
  return {status, out};
}

// Sets environment variable `name` to `text`, or removes it for nullptr.
void SetEnvironment(const char* name, const char* text) {
  if (text == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, text, 1);
  }
}

TEST(PlatformMemory, BudgetBoundsWhatCanBeAllocated) {
  // The budget belongs to the whole process, so the value found is put back at the end.
  uint64_t saved = MemoryBudget();
  SetMemoryBudget(1000);
  EXPECT_EQ(1000u, MemoryLargestFree());
  void* a = MemoryAllocate(600);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 16);
  // 1000 less 600 leaves 400, so a request for 401 is refused while one for exactly 400 fits and
  // brings the free amount to 0.
  EXPECT_EQ(400u, MemoryLargestFree());
  EXPECT_EQ(nullptr, MemoryAllocate(401));
  void* b = MemoryAllocate(400);
  EXPECT_NE(nullptr, b);
  EXPECT_EQ(0u, MemoryLargestFree());
  MemoryRelease(a, 600);
  MemoryRelease(b, 400);
  EXPECT_EQ(1000u, MemoryLargestFree());
  // Counting starts here: the first call succeeds, the second fails and the third succeeds again,
  // so the injected failure strikes once.
  MemoryFailAllocationForTest(2);
  void* first = MemoryAllocate(10);
  EXPECT_NE(nullptr, first);
  EXPECT_EQ(nullptr, MemoryAllocate(10)) << "the injected failure";
  void* third = MemoryAllocate(10);
  EXPECT_NE(nullptr, third);
  MemoryRelease(first, 10);
  MemoryRelease(third, 10);
  SetMemoryBudget(saved);
}

TEST(PlatformMemory, BudgetComesFromTheEnvironment) {
  struct Case {
    const char* text;
    uint64_t budget;
  };
  // Only a whole, positive number counts. "12k" is not read as 12, and 0, empty text and an unset
  // variable give the default as well.
  for (Case c : {Case{"123456", 123456}, Case{"0", kDefaultMemoryBudget},
                 Case{"12k", kDefaultMemoryBudget}, Case{"", kDefaultMemoryBudget},
                 Case{nullptr, kDefaultMemoryBudget}}) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    SetEnvironment("ZEMLAK_MEMORY_BUDGET", c.text);
    // The budget is remembered once read; without this the later cases would see the first one's
    // value.
    MemoryForgetBudgetForTest();
    EXPECT_EQ(c.budget, MemoryBudget());
  }
  unsetenv("ZEMLAK_MEMORY_BUDGET");
  MemoryForgetBudgetForTest();
}

TEST(PlatformSignals, EndSignalsOnlyRecordARequest) {
  InstallSignalHandlers();
  // SIGRTMIN, SIGRTMIN + 5 and SIGRTMAX sample both ends and the inside of the real-time range,
  // which InstallSignalHandlers covers with a loop.
  for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                     SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMIN + 5,
                     SIGRTMAX}) {
    SCOPED_TRACE(number);
    // Cleared in each round, so that the flag seen after raise comes from this signal. raise
    // returns only once the handler has run, so no wait is needed.
    SetEndRequestedForTest(false);
    EXPECT_FALSE(EndRequested());
    raise(number);
    EXPECT_TRUE(EndRequested());
  }
  SetEndRequestedForTest(false);
}

// Writing past the file-size limit or into a closed pipe is a failed write the
// runtime reports (3001), not a signal that kills the process.
TEST(PlatformSignals, WritesPastTheSizeLimitAndIntoClosedPipesFail) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zemlak-fsize-" + std::to_string(getpid())))
          .string();
  struct Case {
    const char* what;
    bool pipe_end;
  };
  for (const Case c : {Case{"file-size limit", false}, Case{"closed pipe", true}}) {
    SCOPED_TRACE(c.what);
    // The size limit cannot be taken back by an ordinary process once its hard value is lowered,
    // so it is set in a child.
    auto [status, out] = RunForked([&] {
      InstallSignalHandlers();
      int fd = -1;
      if (c.pipe_end) {
        int ends[2];
        if (pipe(ends) != 0) _exit(98);
        // With the only read end closed, a write gives EPIPE, and SIGPIPE would kill the child if
        // it were not ignored.
        close(ends[0]);
        fd = ends[1];
      } else {
        // The write below has 4096 bytes, four times this limit, so it cannot complete.
        const rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        OpenRequest request;
        request.write = true;
        request.create = true;
        fd = static_cast<int>(OpenFile(path, request).value);
      }
      const std::string bytes(4096, 'x');
      const IoResult put =
          WriteFile(fd, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      _exit(put.error == 3001 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  std::filesystem::remove(path);
}

TEST(PlatformSignals, EndSignalWakesASleep) {
  InstallSignalHandlers();
  SetEndRequestedForTest(false);
  // The signal is aimed at this thread. Sent to the process, it could be handled on the sender's
  // thread and leave the sleep here undisturbed.
  pthread_t sleeper = pthread_self();
  std::thread sender([sleeper] {
    SleepMillis(20);
    pthread_kill(sleeper, SIGTERM);
  });
  // False means cut short. The ten minutes asked for are far longer than the sender's 20 ms, so
  // the sleep cannot end by itself first.
  EXPECT_FALSE(SleepMillis(600'000));
  sender.join();
  EXPECT_TRUE(EndRequested());
  EXPECT_FALSE(SleepMillis(600'000)) << "a pending request ends a sleep at once";
  SetEndRequestedForTest(false);
  EXPECT_TRUE(SleepMillis(1));
}

TEST(PlatformSignals, CrashRestoresTheTerminalAndDiesByTheSignal) {
  // One byte more than the buffer holds is refused whole, not cut to fit.
  EXPECT_FALSE(SetCrashRestoreBytes(std::string(kMaxCrashRestoreBytes + 1, 'x')));
  for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    SCOPED_TRACE(number);
    auto [status, out] = RunForked([number] {
      signal(number, SIG_DFL);  // a sanitizer's own handler would report instead
      InstallSignalHandlers();
      // This call finds OnCrashSignal already in place. Were that saved as the earlier action,
      // handing the signal on would run our handler again and again instead of ending the child.
      InstallSignalHandlers();  // installing again keeps the earlier handler
      SetCrashRestoreBytes("\x1b[?1049l\x1b[?25h restored");
      // A raised signal has an si_code of 0 or less, so OnCrashSignal raises it once more after
      // putting back the default action, and the child dies by that same number.
      raise(number);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(number, WTERMSIG(status));
    EXPECT_EQ("\x1b[?1049l\x1b[?25h restored", out);
  }
}

// The terminal's modes as found come back on every immediate way out: raised crash
// signals and the immediate end. The child turns its pseudo-terminal raw after
// saving; the parent reads the modes the terminal is left with.
TEST(PlatformSignals, CrashAndImmediateEndPutTheTerminalModesBack) {
  // No signal has number 0, so it can stand for the ProcessExitNow case in the same list.
  constexpr int kExitNow = 0;
  for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, kExitNow}) {
    SCOPED_TRACE(number);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    termios found{};
    ASSERT_EQ(0, tcgetattr(slave, &found));
    // Echo must be on beforehand, or finding it on afterwards would prove nothing.
    ASSERT_NE(0u, found.c_lflag & ECHO);
    auto [status, out] = RunForked([number, slave] {
      if (number != kExitNow) signal(number, SIG_DFL);
      InstallSignalHandlers();
      // Must come before the terminal turns raw: the modes are read at this call, and these are
      // what the way out puts back.
      SetCrashRestoreModes(slave);
      termios raw_modes{};
      tcgetattr(slave, &raw_modes);
      cfmakeraw(&raw_modes);
      tcsetattr(slave, TCSANOW, &raw_modes);
      SetCrashRestoreBytes("restored");
      if (number == kExitNow) ProcessExitNow(9);
      raise(number);
    });
    EXPECT_EQ("restored", out);
    termios left{};
    ASSERT_EQ(0, tcgetattr(slave, &left));
    // cfmakeraw clears these four flags, so finding them set shows that the modes were put back.
    // The parent still holds the terminal open, which keeps its modes readable after the child's
    // end.
    for (tcflag_t flag : {ECHO, ICANON, ISIG, IEXTEN}) EXPECT_NE(0u, left.c_lflag & flag) << flag;
    EXPECT_EQ(found.c_iflag, left.c_iflag);
    EXPECT_EQ(found.c_oflag, left.c_oflag);
    close(master);
    close(slave);
  }
  SetCrashRestoreModes(-1);
}

TEST(PlatformSignals, CrashIsHandedToTheEarlierHandler) {
  auto [status, out] = RunForked([] {
    // SIGILL, as sanitizers keep SIGSEGV for themselves.
    signal(SIGILL, [](int) {
      write(STDOUT_FILENO, " earlier", 8);
      _exit(7);
    });
    // Must follow the signal call above, since the handler found at installation is the one the
    // crash is handed on to.
    InstallSignalHandlers();
    SetCrashRestoreBytes("restored");
    // A fault has a positive si_code, so OnCrashSignal returns without raising. The instruction
    // then faults again, this time under the earlier handler, which ends the child with 7.
    __builtin_trap();  // a real fault, not a raised signal
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(7, WEXITSTATUS(status));
  EXPECT_EQ("restored earlier", out);
}

TEST(PlatformProcess, ExitNowRunsNoExitHandlers) {
  auto [status, out] = RunForked([] {
    SetCrashRestoreBytes("restored");
    std::atexit([] { write(STDOUT_FILENO, " handler", 8); });
    ProcessExitNow(9);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(9, WEXITSTATUS(status));
  EXPECT_EQ("restored", out);
  // The orderly counterpart: ProcessExit goes through std::exit, so here the registered handler
  // does run.
  auto [orderly_status, orderly_out] = RunForked([] {
    std::atexit([] { write(STDOUT_FILENO, "handler", 7); });
    ProcessExit(3);
  });
  EXPECT_EQ(3, WEXITSTATUS(orderly_status));
  EXPECT_EQ("handler", orderly_out);
}

// Gives each test a ten-byte file in a scratch directory of its own. The stream in SetUp is a
// temporary, so the file is written and closed before the test body opens it.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(path_) << "0123456789"; }
  // Declared first because dir_ and path_ are built from it. Unqualified, testing here means
  // zemlak::testing, not the gtest namespace.
  testing::ScratchDir scratch_;
  std::filesystem::path dir_{scratch_.path()};
  std::string path_{scratch_ / "t.dbf"};
};

TEST_F(PlatformFiles, DescriptorsNeverTakeAStandardStream) {
  auto [status, out] = RunForked([this] {
    // Descriptor 0 is now the lowest free one, which a plain open would return. A file there would
    // be taken for standard input.
    close(STDIN_FILENO);
    IoResult opened = OpenFile(path_, OpenRequest{});
    _exit(opened.ok() && opened.value > 2 ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

struct NonRegularCase {
  const char* what;
  bool write;
  Sharing share;
};

// A FIFO with no writer would block a plain open (and a read) forever; a device or a
// directory is no table either. Each open runs in a child that an alarm ends, so a
// blocking open fails the test instead of hanging it.
TEST_F(PlatformFiles, FifosAndDirectoriesAreRefusedWithoutBlocking) {
  const std::string fifo = (dir_ / "fifo.dbf").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const NonRegularCase kCases[] = {
      {"read", false, Sharing::kDenyNone},
      {"write", true, Sharing::kDenyNone},
      {"exclusive", false, Sharing::kDenyAll},
  };
  for (const std::string& path : {fifo, dir_.string()}) {
    for (const NonRegularCase& c : kCases) {
      SCOPED_TRACE(path + " " + c.what);
      auto [status, out] = RunForked([&] {
        alarm(10);
        OpenRequest request;
        request.write = c.write;
        request.share = c.share;
        IoResult opened = OpenFile(path, request);
        _exit(!opened.ok() && opened.error == 2 ? 0 : 1);
      });
      ASSERT_TRUE(WIFEXITED(status)) << "the open blocked";
      EXPECT_EQ(0, WEXITSTATUS(status));
    }
  }
  // Files and devices (a printer, /dev/null) open, and their descriptors block again.
  for (const std::string& path : {path_, std::string("/dev/null")}) {
    for (const NonRegularCase& c : kCases) {
      SCOPED_TRACE(path + " " + c.what);
      OpenRequest request;
      request.write = c.write;
      request.share = c.share;
      IoResult opened = OpenFile(path, request);
      ASSERT_TRUE(opened.ok());
      const int fd = static_cast<int>(opened.value);
      EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
      CloseFile(fd);
    }
  }
}

TEST_F(PlatformFiles, SharingHoldsAcrossProcesses) {
  // `ready` tells the parent that the child's open has been tried; `done` keeps the child, and
  // with it the open file, alive until the parent has made its own attempt.
  int ready[2];
  int done[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(done));
  pid_t holder = fork();
  if (holder == 0) {
    OpenRequest request;
    request.write = true;
    request.share = Sharing::kDenyAll;
    IoResult held = OpenFile(path_, request);
    char c = held.ok() ? 'y' : 'n';
    write(ready[1], &c, 1);
    read(done[0], &c, 1);
    // The file is not closed first, so it is the end of the process that gives up the sharing
    // lock.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c);
  IoResult refused = OpenFile(path_, OpenRequest{});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(2, refused.error);
  write(done[1], "x", 1);
  // The second open must wait for the child's end, or it could still meet the lock.
  waitpid(holder, nullptr, 0);
  IoResult granted = OpenFile(path_, OpenRequest{});
  EXPECT_TRUE(granted.ok()) << "the holder's end gives the file free";
  CloseFile(static_cast<int>(granted.value));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(PlatformFiles, RangeLocksExcludeOtherOpensOnly) {
  struct Case {
    const char* name;
    int64_t held_at, held_len;  // locked by the first open
    int64_t try_at, try_len;    // then tried by the second
    bool granted;
  };
  constexpr int64_t kRecords = 0x40000000;
  // A range covers held_at up to, but not including, held_at + held_len: 24 with length 4 holds 24
  // to 27, so 26 collides and 28 is free. Likewise ten bytes from kRecords reach kRecords + 9,
  // which takes in + 4 but not + 10. The empty case matters because fcntl reads a length of 0 as
  // everything from the offset on.
  const Case cases[] = {
      {"same byte", 24, 4, 26, 1, false},
      {"neighbouring byte", 24, 4, 28, 1, true},
      {"record inside the all-records region", kRecords + 4, 1, kRecords, 10, false},
      {"record past the region", kRecords + 10, 1, kRecords, 10, true},
      {"empty region locks nothing", kRecords, 0, kRecords, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both opens are in one process, so the locks must belong to the open. Classic POSIX record
    // locks belong to the process and would not keep these two apart.
    const IoResult a = OpenFile(path_, {.write = true});
    const IoResult b = OpenFile(path_, {.write = true});
    ASSERT_TRUE(a.ok() && b.ok());
    const int fa = static_cast<int>(a.value);
    const int fb = static_cast<int>(b.value);
    ASSERT_TRUE(LockRange(fa, c.held_at, c.held_len));
    EXPECT_TRUE(LockRange(fa, c.try_at, c.try_len)) << "an open never excludes itself";
    ASSERT_TRUE(UnlockRange(fa, c.try_at, c.try_len));
    // The unlock above may have cut a hole in the held range, as with byte 26 out of 24 to 27, so
    // the whole range is locked again.
    ASSERT_TRUE(LockRange(fa, c.held_at, c.held_len));
    EXPECT_EQ(c.granted, LockRange(fb, c.try_at, c.try_len));
    // Unlocking what another open holds succeeds but changes nothing, which the repeated try below
    // confirms.
    EXPECT_TRUE(UnlockRange(fb, c.held_at, c.held_len)) << "never the other open's lock";
    EXPECT_EQ(c.granted, LockRange(fb, c.try_at, c.try_len));
    CloseFile(fa);
    EXPECT_TRUE(LockRange(fb, c.try_at, c.try_len)) << "closing releases the holder's locks";
    CloseFile(fb);
  }
}

TEST_F(PlatformFiles, RangeLocksNeverReachTheSharingByte) {
  const IoResult a = OpenFile(path_, {.write = true});
  ASSERT_TRUE(a.ok());
  const int fd = static_cast<int>(a.value);
  // Two bytes from 2^62 - 1 would take in byte 2^62, where the sharing lock lies. The one-byte
  // lock further down stops just short of it and is granted.
  EXPECT_FALSE(LockRange(fd, (int64_t{1} << 62) - 1, 2));
  EXPECT_FALSE(UnlockRange(fd, int64_t{1} << 62, 1)) << "the sharing lock stays";
  EXPECT_FALSE(LockRange(fd, -1, 1));
  EXPECT_TRUE(LockRange(fd, (int64_t{1} << 62) - 1, 1));
  const IoResult other = OpenFile(path_, {.write = true, .share = Sharing::kDenyAll});
  EXPECT_FALSE(other.ok()) << "the first open's sharing lock still holds";
  CloseFile(fd);
}

TEST(PlatformNetwork, NetworkComesFromTheEnvironment) {
  struct Case {
    const char* text;
    NetworkMode mode;
  };
  // Only the exact words "all" and "remote" open the network. Other text, such as "yes", gives
  // kNone just as an unset variable does, so a misspelt setting leaves it closed.
  for (Case c : {Case{"all", NetworkMode::kAll}, Case{"remote", NetworkMode::kRemoteOnly},
                 Case{"off", NetworkMode::kNone}, Case{"yes", NetworkMode::kNone},
                 Case{"", NetworkMode::kNone}, Case{nullptr, NetworkMode::kNone}}) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    SetEnvironment("ZEMLAK_NETWORK", c.text);
    NetworkForgetForTest();
    EXPECT_EQ(c.mode, Network());
  }
  unsetenv("ZEMLAK_NETWORK");
  NetworkForgetForTest();
}

TEST_F(PlatformFiles, LocalFilesAreNotOnANetworkFileSystem) {
  const IoResult a = OpenFile(path_, {});
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(OnNetworkFileSystem(static_cast<int>(a.value)));
  CloseFile(static_cast<int>(a.value));
}

TEST(PlatformClock, TimeOfDayHasHundredthsWithinADay) {
  for (int i = 0; i < 5; ++i) {
    double seconds = SecondsSinceMidnight();
    EXPECT_GE(seconds, 0.0);
    // A day has 24 * 60 * 60 = 86400 seconds; that value itself is excluded, as midnight counts as
    // 0 again.
    EXPECT_LT(seconds, 86400.0);
    double hundredths = seconds * 100.0;
    // A time such as 12.34 gives 1234 after scaling. The tolerance is needed because most
    // hundredths have no exact binary form.
    EXPECT_NEAR(hundredths, std::round(hundredths), 1e-6);
  }
  uint64_t before = MonotonicMillis();
  EXPECT_TRUE(SleepMillis(30));
  // Only a lower bound is checked, since a sleep may run longer than asked on a busy machine.
  EXPECT_GE(MonotonicMillis() - before, 30u);
}

}  // namespace
}  // namespace zemlak::platform
