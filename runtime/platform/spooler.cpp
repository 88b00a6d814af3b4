// The print spooler: lp started with posix_spawn (no shell), its standard input the
// job's anonymous file, its standard output and error on /dev/null so that nothing it
// says reaches the terminal the program draws on.
#include "runtime/platform/spooler.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "runtime/platform/cp437.h"
#include "runtime/platform/files_internal.h"

extern char** environ;

namespace zemlak::platform {
namespace {

constexpr const char* kArguments[] = {"lp", "-s", "-t", "ZEMLAK", nullptr};

bool IsControl(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// Runs lp on `job` and waits for it; true when it ended with status 0.
bool RunSpooler(const std::string& program, int job) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, job, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // lp starts with the default handling of the signals this program catches or
  // ignores, and with none blocked.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGQUIT, SIGINT}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                  const_cast<char* const*>(kArguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string SpoolerProgram() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(':'), rest.size());
    const std::string_view dir = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // A relative entry would run whatever "lp" lies in the user's current directory.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate(dir);
    candidate += "/lp";
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

IoResult SpoolerNewJob() {
  const int fd = memfd_create("zemlak-print-job", MFD_CLOEXEC);
  if (fd < 0) return Failure(FileOp::kOpen, errno);
  if (fd > 2) return IoResult{fd, 0};
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  close(fd);
  return moved < 0 ? Failure(FileOp::kOpen, saved) : IoResult{moved, 0};
}

IoResult SpoolerWrite(int job, std::span<const uint8_t> bytes) {
  std::string utf8;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && !IsControl(bytes[i])) continue;
    utf8 += Cp437ToUtf8({reinterpret_cast<const char*>(bytes.data()) + start, i - start});
    if (i < bytes.size()) utf8 += static_cast<char>(bytes[i]);
    start = i + 1;
  }
  return WriteFile(job, {reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()});
}

IoResult SpoolerSubmit(int job) {
  const std::string program = SpoolerProgram();
  const bool printed =
      !program.empty() && lseek(job, 0, SEEK_SET) == 0 && RunSpooler(program, job);
  close(job);
  // A spooler that refused the job is no device fault: the critical-error state stays.
  return printed ? IoResult{} : IoResult{-1, RuntimeCodeOf(FileOp::kWrite, 0)};
}

void SpoolerDiscard(int job) { close(job); }

}  // namespace zemlak::platform
