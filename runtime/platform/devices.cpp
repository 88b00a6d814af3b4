// Output files and devices: opening for writing without following a symbolic link
// into a new file, writes that give up on a stalled device, and port readiness.
#include "runtime/platform/devices.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/platform/files_internal.h"

namespace zemlak::platform {
namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY;

// Opens an existing name for writing; read-write where allowed, so that a sharing
// lock of either kind can be taken on a file.
int OpenExisting(const std::string& name) {
  int fd = OpenRaw(name, O_RDWR | kOpenFlags, 0);
  if (fd < 0 && errno == EACCES) fd = OpenRaw(name, O_WRONLY | kOpenFlags, 0);
  return fd;
}

// A missing name is created only as a new file in its own right: O_EXCL refuses a
// symbolic link (even one pointing nowhere) standing in its place. A name that
// appeared in between is opened as it is now; a dangling link stays refused.
int OpenOrCreate(const std::string& name) {
  int fd = OpenExisting(name);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = OpenRaw(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
  if (fd < 0 && errno == EEXIST) fd = OpenExisting(name);
  return fd;
}

// Closes `fd` keeping errno.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

}  // namespace

IoResult OpenOutputFile(std::string_view path, Sharing share) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return Failure(FileOp::kOpen, ENOENT);
  }
  int fd = OpenOrCreate(std::string(path));
  if (fd < 0) return Failure(FileOp::kOpen, errno);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    CloseKeepingErrno(fd);
    return Failure(FileOp::kOpen, errno);
  }
  if (S_ISREG(info.st_mode)) {
    // Emptied only once the sharing is granted: a refused open destroys nothing.
    if (!LockSharing(fd, share == Sharing::kDenyAll)) {
      close(fd);
      return Failure(FileOp::kOpen, EACCES);
    }
    if (ftruncate(fd, 0) != 0) {
      CloseKeepingErrno(fd);
      return Failure(FileOp::kOpen, errno);
    }
  } else if (!S_ISCHR(info.st_mode)) {
    close(fd);
    return Failure(FileOp::kOpen, EINVAL);
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstOutputFd);
  CloseKeepingErrno(fd);
  if (moved < 0) return Failure(FileOp::kOpen, errno);
  return IoResult{moved, 0};
}

IoResult WriteOutput(int fd, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return Failure(FileOp::kWrite, errno);
    // The device takes nothing now: wait for it (blocked, not spinning), up to the limit.
    struct pollfd wait = {fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&wait, 1, kDeviceStallMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return Failure(FileOp::kWrite, ready < 0 ? errno : EIO);
    }
  }
  return IoResult{static_cast<int64_t>(done), 0};
}

bool DeviceReady(int fd) {
  // A parallel port answers with its status lines: ready when not busy, selected,
  // without error and with paper.
  int status = 0;
  if (ioctl(fd, LPGETSTATUS, &status) == 0) {
    return (status & LP_PBUSY) != 0 && (status & LP_PSELECD) != 0 &&
           (status & LP_PERRORP) != 0 && (status & LP_POUTPA) == 0;
  }
  struct pollfd probe = {fd, POLLOUT, 0};
  return poll(&probe, 1, 0) == 1 && (probe.revents & POLLOUT) != 0 &&
         (probe.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

}  // namespace zemlak::platform
