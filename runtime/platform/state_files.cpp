/*
 * Wraps the system calls for private directories, file stamps, hard links and disk reservations,
 * along with a few lookups of environment, path, clock and process number. The calls that change
 * the disk first ask SeamBegin, and a nonzero answer is handled as the errno of a failed call
 * before the disk is touched. Paths arrive as string views and are copied into strings to get the
 * ending zero the system needs. No state is kept between calls.
 */
#include "runtime/platform/state_files.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/platform/directory.h"
#include "runtime/platform/files_internal.h"

namespace zemlak::platform {
namespace {

constexpr std::string_view kProgramDirectory = "/zemlak";

// A zero byte would end the C string early, and the system call would act on a shorter path than
// the one given.
bool HasZero(std::string_view path) { return path.find('\0') != std::string_view::npos; }

void FillStamp(const struct stat& info, FileStamp& stamp) {
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.modified_ns = int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
  stamp.id = FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

std::string StateDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is ignored, since it would make the directory depend on where the program was
  // started.
  if (state != nullptr && state[0] == '/') return std::string(state) + std::string(kProgramDirectory);
  std::string home = HomeDirectory();
  // One trailing slash goes, so "/home/u/" gives "/home/u/.local/state/zemlak"; a home of "/"
  // becomes empty below, giving "/.local/state/zemlak" without a double slash.
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? std::string() : home) + "/.local/state" + std::string(kProgramDirectory);
}

IoResult MakePrivateDirectories(std::string_view path) {
  if (path.empty() || HasZero(path)) return Failure(FileOp::kOpen, ENOENT);
  // Counts as one operation for the whole path, however many directories get made.
  if (const int injected = SeamBegin(FileOp::kOpen, -1, path)) return Failure(FileOp::kOpen, injected);
  const std::string full(path);
  // Tries each prefix from the top down: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps the
  // leading slash from yielding an empty name. A failure partway leaves the parents already made.
  for (size_t at = 1; at <= full.size(); ++at) {
    if (at != full.size() && full[at] != '/') continue;
    const std::string part = full.substr(0, at);
    if (mkdir(part.c_str(), 0700) == 0) {
      // The umask may have taken bits away; a private directory has exactly these.
      chmod(part.c_str(), 0700);
      continue;
    }
    struct stat info;
    // Must be tested before stat, which may overwrite the errno of mkdir.
    if (errno != EEXIST) return Failure(FileOp::kOpen, errno);
    if (stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Failure(FileOp::kOpen, ENOTDIR);
    }
  }
  return IoResult{};
}

bool StampOf(int fd, FileStamp& stamp) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FillStamp(info, stamp);
  return true;
}

bool StampAt(std::string_view path, FileStamp& stamp) {
  if (HasZero(path)) return false;
  struct stat info;
  if (stat(std::string(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FillStamp(info, stamp);
  return true;
}

LinkOutcome LinkFile(std::string_view from, std::string_view to) {
  if (HasZero(from) || HasZero(to)) return LinkOutcome::kFailed;
  if (const int injected = SeamBegin(FileOp::kRename, -1, to)) {
    Failure(FileOp::kRename, injected);
    return LinkOutcome::kFailed;
  }
  if (link(std::string(from).c_str(), std::string(to).c_str()) == 0) return LinkOutcome::kLinked;
  // Kept in a local because the call to Failure comes before the comparison with EXDEV. An
  // existing target (EEXIST) ends as kFailed.
  const int error = errno;
  Failure(FileOp::kRename, error);
  return error == EXDEV ? LinkOutcome::kOtherFileSystem : LinkOutcome::kFailed;
}

IoResult ReserveFile(int fd, uint64_t offset, uint64_t length) {
  if (const int injected = SeamBegin(FileOp::kWrite, fd)) return Failure(FileOp::kWrite, injected);
  int result;
  do {
    result = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                       static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  // A file system that cannot reserve leaves the writes to find out themselves.
  if (result != 0 && errno != EOPNOTSUPP) return Failure(FileOp::kWrite, errno);
  return IoResult{};
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty() || HasZero(path)) return {};
  // With a null buffer realpath allocates the result, which must be freed here. It also needs the
  // whole path to exist.
  char* resolved = realpath(std::string(path).c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

int64_t UnixSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string LocalTimeText(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return "?";
  char text[96];
  // tm_year counts from 1900 and tm_mon from 0, so January 1970 arrives as 70 and 0.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

int ProcessId() { return static_cast<int>(getpid()); }

// A variable set to nothing looks the same as an unset one.
std::string EnvironmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace zemlak::platform
