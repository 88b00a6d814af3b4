// Files on POSIX descriptors, with DOS sharing emulated by open-file-description
// locks on one sentinel byte far beyond any data a table can hold.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "runtime/platform/files_internal.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak::platform {
namespace {

constexpr off_t kSharingSentinel = off_t{1} << 62;

struct CriticalState {
  bool raised = false;
  int error_number = 0;
};
CriticalState critical;
FileFault last_reason = FileFault::kOther;

FileFault ReasonOf(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR: return FileFault::kNotFound;
    case EACCES:
    case EPERM: return FileFault::kNoPermission;
    case EROFS: return FileFault::kReadOnlyMedium;
    case EBUSY:
    case ETXTBSY: return FileFault::kInUse;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileFault::kDiskFull;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return FileFault::kDevice;
    default: return FileFault::kOther;
  }
}

// The test seam: counts operations, records them while tracing, and fails or kills
// where a test asked for it. Idle (nothing asked) it only counts.
struct FaultSeam {
  std::array<int, kFileOpCount> fail_at{};  // 0: never
  std::array<int, kFileOpCount> seen{};
  int kill_at = 0;  // 0: never
  int operations = 0;
  bool hit = false;
  bool trace = false;
  std::vector<FileOpRecord> records;
  std::map<int, std::string> paths;  // while tracing: what each descriptor was opened as
};
FaultSeam seam;

// Descriptors written behind (WriteBehind), each with the bytes written to it since.
std::map<int, uint64_t> written_behind;

// Called as each file operation begins: the errno it must fail with, or 0.
int Begin(FileOp op, int fd = -1, std::string_view path = {}) {
  ++seam.operations;
  if (seam.kill_at != 0 && seam.operations == seam.kill_at) raise(SIGKILL);
  if (seam.trace) {
    std::string named(path);
    if (named.empty() && fd >= 0 && seam.paths.count(fd) != 0) named = seam.paths[fd];
    seam.records.push_back(FileOpRecord{op, named, fd});
  }
  const auto i = static_cast<std::size_t>(op);
  if (++seam.seen[i] != seam.fail_at[i]) return 0;
  seam.hit = true;
  switch (op) {
    case FileOp::kWrite: return ENOSPC;
    case FileOp::kSync:
    case FileOp::kSyncDirectory: return EIO;
    default: return EACCES;
  }
}

// A path as the operating system takes it. A name holding a zero byte would name
// another file than asked for, so it names none.
bool ToSystemPath(std::string_view path, std::string& out) {
  if (path.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return false;
  }
  out.assign(path);
  return true;
}

// Files and devices (a printer, /dev/null) open; a FIFO, a socket or a directory named
// like a file would block or make no sense as one and is refused.
bool IsFileOrDevice(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 &&
         (S_ISREG(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
}

// A regular file of no bytes.
bool IsEmptyFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

}  // namespace

// Where the file system has no locks, files open without sharing control rather
// than not at all.
bool LockSharing(int fd, bool exclusive) {
  struct flock lock = {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kSharingSentinel;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    if (errno != EINTR) return true;
  }
  return true;
}

namespace {

// Moves a descriptor out of 0..2, so that no file ever takes the place of a
// standard stream and the handle 0 stays free for the write buffer's flush request.
int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

}  // namespace

int OpenRaw(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? fd : AboveStandardStreams(fd);
}

int SeamBegin(FileOp op, int fd, std::string_view path) { return Begin(op, fd, path); }

IoResult Failure(FileOp op, int error_number) {
  NoteOsError(error_number);
  last_reason = ReasonOf(error_number);
  return IoResult{-1, RuntimeCodeOf(op, error_number)};
}

void NoteOsError(int error_number) {
  switch (error_number) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EROFS:
      critical.raised = true;
      critical.error_number = error_number;
      break;
    default: break;
  }
}

FileFault LastFileFault() { return last_reason; }

bool CriticalErrorRaised() { return critical.raised; }
int CriticalErrorNumber() { return critical.error_number; }
void ClearCriticalError() { critical = CriticalState{}; }

uint16_t RuntimeCodeOf(FileOp op, int error_number) {
  switch (op) {
    case FileOp::kOpen: return 2;
    case FileOp::kRead: return 3002;
    case FileOp::kSeek: return 3003;
    case FileOp::kTruncate:
    case FileOp::kClose: return 1410;
    case FileOp::kWrite:
    case FileOp::kSync:
    case FileOp::kRename:
    case FileOp::kDelete:
    case FileOp::kChmod:
    case FileOp::kSyncDirectory:
    case FileOp::kWriteBack: return 3001;
  }
  return error_number == 0 ? 0 : 3001;
}

IoResult OpenScratchFile(std::string_view dir) {
  std::string name;
  if (!ToSystemPath(dir, name)) return Failure(FileOp::kOpen, errno);
  if (const int injected = Begin(FileOp::kOpen, -1, dir)) return Failure(FileOp::kOpen, injected);
  int fd = OpenRaw(name, O_TMPFILE | O_RDWR, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a unique name, removed at once.
    std::string pattern = name + (name.ends_with('/') ? "" : "/") + "zemlakXXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
      unlink(pattern.c_str());
      fd = AboveStandardStreams(fd);
    }
  }
  if (fd < 0) return Failure(FileOp::kOpen, errno);
  return {static_cast<int64_t>(fd), 0};
}

IoResult OpenFile(std::string_view path, const OpenRequest& request) {
  std::string name;
  if (!ToSystemPath(path, name)) return Failure(FileOp::kOpen, errno);
  if (const int injected = Begin(FileOp::kOpen, -1, path)) return Failure(FileOp::kOpen, injected);
  bool exclusive = request.share == Sharing::kDenyAll;
  // A write lock needs a writable descriptor, so deny-all opens read-write when
  // the file allows it; only the runtime's own code ever uses the descriptor.
  bool open_write = request.write || request.create_new || exclusive;
  int flags = open_write ? O_RDWR : O_RDONLY;
  mode_t mode = 0666;
  if (request.create_new) {
    flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    mode = request.usual_mode ? 0666 : 0600;
  } else if (request.create) {
    flags |= O_CREAT;
  }
  // Non-blocking, so that a FIFO named like a file cannot hold the open; what is kept
  // blocks again.
  int fd = OpenRaw(name, flags | O_NONBLOCK, mode);
  if (fd < 0 && exclusive && !request.write && (errno == EACCES || errno == EROFS)) {
    fd = OpenRaw(name, O_RDONLY | O_NONBLOCK, mode);
    exclusive = false;  // a read-only file can only be held against writers
  }
  if (fd < 0) return Failure(FileOp::kOpen, errno);
  if (!IsFileOrDevice(fd)) {
    close(fd);
    return Failure(FileOp::kOpen, EINVAL);
  }
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    int saved = errno;
    close(fd);
    return Failure(FileOp::kOpen, saved);
  }
  if (!LockSharing(fd, exclusive)) {
    close(fd);
    return Failure(FileOp::kOpen, EBUSY);
  }
  // Cutting waits for the lock: an open refused by another holder destroys nothing.
  // An empty file is left alone: cutting it would make its close flush every byte
  // written afterwards (ext4 does so for truncated files), a large cost for nothing.
  if (request.truncate && !IsEmptyFile(fd) && ftruncate(fd, 0) != 0) {
    int saved = errno;
    close(fd);
    return Failure(FileOp::kOpen, saved);
  }
  if (seam.trace) seam.paths[fd] = name;
  return IoResult{fd, 0};
}

IoResult CloseFile(int fd) {
  if (const int injected = Begin(FileOp::kClose, fd)) return Failure(FileOp::kClose, injected);
  written_behind.erase(fd);
  // Linux releases the descriptor even when close reports EINTR: never retry.
  if (close(fd) != 0 && errno != EINTR) return Failure(FileOp::kClose, errno);
  return IoResult{};
}

namespace {

// Reads until `buffer` is full or the file ends; `offset` < 0 reads at the file
// position, else at `offset`.
IoResult ReadLoop(int fd, int64_t offset, std::span<uint8_t> buffer) {
  if (const int injected = Begin(FileOp::kRead, fd)) return Failure(FileOp::kRead, injected);
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t got = offset < 0 ? read(fd, buffer.data() + done, buffer.size() - done)
                             : pread(fd, buffer.data() + done, buffer.size() - done,
                                     static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure(FileOp::kRead, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return IoResult{static_cast<int64_t>(done), 0};
}

// Counts `bytes` written to `fd` and, when a descriptor written behind passes a mark
// of kWriteBehindBytes written, starts the write of everything it holds unwritten. The
// call only starts: waiting for the write would take its error away from the SyncFile
// that must report it, and a start that fails leaves the data for that SyncFile.
void WroteBehind(int fd, std::size_t bytes) {
  const auto place = written_behind.find(fd);
  if (place == written_behind.end()) return;
  const uint64_t marks_before = place->second / kWriteBehindBytes;
  place->second += bytes;
  if (place->second / kWriteBehindBytes == marks_before) return;
  if (Begin(FileOp::kWriteBack, fd) != 0) return;
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

IoResult WriteLoop(int fd, int64_t offset, std::span<const uint8_t> bytes) {
  if (const int injected = Begin(FileOp::kWrite, fd)) return Failure(FileOp::kWrite, injected);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = offset < 0 ? write(fd, bytes.data() + done, bytes.size() - done)
                             : pwrite(fd, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return Failure(FileOp::kWrite, errno);
    }
    if (put == 0) return Failure(FileOp::kWrite, ENOSPC);
    done += static_cast<std::size_t>(put);
  }
  WroteBehind(fd, done);
  return IoResult{static_cast<int64_t>(done), 0};
}

}  // namespace

IoResult ReadFile(int fd, std::span<uint8_t> buffer) { return ReadLoop(fd, -1, buffer); }
IoResult WriteFile(int fd, std::span<const uint8_t> bytes) { return WriteLoop(fd, -1, bytes); }

IoResult ReadFileAt(int fd, int64_t offset, std::span<uint8_t> buffer) {
  if (offset < 0) return Failure(FileOp::kSeek, EINVAL);
  return ReadLoop(fd, offset, buffer);
}

IoResult WriteFileAt(int fd, int64_t offset, std::span<const uint8_t> bytes) {
  if (offset < 0) return Failure(FileOp::kSeek, EINVAL);
  return WriteLoop(fd, offset, bytes);
}

IoResult SeekFile(int fd, int64_t offset, int whence) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (whence < 0 || whence > 2) return Failure(FileOp::kSeek, EINVAL);
  if (const int injected = Begin(FileOp::kSeek, fd)) return Failure(FileOp::kSeek, injected);
  off_t position = lseek(fd, offset, kWhence[whence]);
  if (position < 0) return Failure(FileOp::kSeek, errno);
  return IoResult{position, 0};
}

IoResult TruncateFile(int fd, uint64_t length) {
  if (const int injected = Begin(FileOp::kTruncate, fd)) return Failure(FileOp::kTruncate, injected);
  while (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return Failure(FileOp::kTruncate, errno);
  }
  return IoResult{};
}

IoResult SyncFile(int fd) {
  if (const int injected = Begin(FileOp::kSync, fd)) return Failure(FileOp::kSync, injected);
  while (fsync(fd) != 0) {
    if (errno != EINTR) return Failure(FileOp::kSync, errno);
  }
  return IoResult{};
}

void WriteBehind(int fd) { written_behind.try_emplace(fd, 0); }

IoResult RenameFile(std::string_view from, std::string_view to) {
  std::string source, target;
  if (const int injected = Begin(FileOp::kRename, -1, from)) {
    return Failure(FileOp::kRename, injected);
  }
  if (!ToSystemPath(from, source) || !ToSystemPath(to, target) ||
      rename(source.c_str(), target.c_str()) != 0) {
    return Failure(FileOp::kRename, errno);
  }
  return IoResult{};
}

IoResult DeleteFile(std::string_view path) {
  if (const int injected = Begin(FileOp::kDelete, -1, path)) {
    return Failure(FileOp::kDelete, injected);
  }
  std::string name;
  if (!ToSystemPath(path, name) || unlink(name.c_str()) != 0) {
    return Failure(FileOp::kDelete, errno);
  }
  return IoResult{};
}

namespace {

// Deletes `path` when it is a regular file (not a symbolic link) of this process's user
// that `fits`, while no open of this runtime uses it: none at all with `no_reader`, else
// none that holds it for itself (deny-all). A read-only check needs no write permission,
// which a file carrying the permission bits of a read-only one lacks.
template <typename Fits>
IoResult DeleteOwnUnused(std::string_view path, bool no_reader, Fits fits) {
  std::string name;
  if (!ToSystemPath(path, name)) return Failure(FileOp::kDelete, errno);
  int fd = OpenRaw(name, (no_reader ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return Failure(FileOp::kDelete, errno);
  struct stat info;
  const bool ours = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_uid == geteuid() && fits(info);
  // The sharing lock tells whether an open of this runtime still uses the file.
  const bool unused = ours && LockSharing(fd, no_reader);
  IoResult removed = unused ? DeleteFile(name) : Failure(FileOp::kDelete, EPERM);
  close(fd);
  return removed;
}

}  // namespace

IoResult DeleteStaleFile(std::string_view path) {
  return DeleteOwnUnused(path, true, [](const struct stat&) { return true; });
}

bool IdentityOf(int fd, FileId& id) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  id = FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool IdentityAt(std::string_view path, FileId& id) {
  std::string name;
  struct stat info;
  if (!ToSystemPath(path, name) || lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  id = FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

IoResult DeleteLeftover(std::string_view path, const FileId* expected) {
  return DeleteOwnUnused(path, false, [expected](const struct stat& info) {
    const FileId id{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return expected != nullptr ? *expected == id : info.st_size == 0;
  });
}

namespace {

// Sets (F_WRLCK) or clears (F_UNLCK) an open-file-description lock on a range that
// ends below the sharing sentinel, without waiting.
bool SetRangeLock(int fd, int64_t offset, int64_t length, short type) {
  if (offset < 0 || length < 0 || length > kSharingSentinel - offset) {
    errno = EINVAL;
    return false;
  }
  if (length == 0) return true;
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) NoteOsError(errno);
    return false;
  }
  return true;
}

}  // namespace

bool LockRange(int fd, int64_t offset, int64_t length) {
  return SetRangeLock(fd, offset, length, F_WRLCK);
}

bool UnlockRange(int fd, int64_t offset, int64_t length) {
  return SetRangeLock(fd, offset, length, F_UNLCK);
}

bool ChangeSharing(int fd, Sharing share) { return LockSharing(fd, share == Sharing::kDenyAll); }

bool FileExists(std::string_view path) {
  struct stat info;
  std::string name;
  return ToSystemPath(path, name) && stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

IoResult ChangeMode(const struct stat& from, int to) {
  if (const int injected = Begin(FileOp::kChmod, to)) return Failure(FileOp::kChmod, injected);
  if (fchmod(to, from.st_mode & 07777) != 0) return Failure(FileOp::kChmod, errno);
  return IoResult{};
}

}  // namespace

IoResult CopyPermissions(int from, int to) {
  struct stat info;
  if (fstat(from, &info) != 0) return Failure(FileOp::kChmod, errno);
  return ChangeMode(info, to);
}

bool SameFile(int fd, std::string_view path) {
  struct stat open_file, named;
  std::string name;
  return ToSystemPath(path, name) && fstat(fd, &open_file) == 0 &&
         stat(name.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

bool FileVersionOf(std::string_view path, FileVersion& version) {
  struct stat info;
  std::string name;
  if (!ToSystemPath(path, name) || stat(name.c_str(), &info) != 0) return false;
  version = {static_cast<uint64_t>(info.st_dev),
             static_cast<uint64_t>(info.st_ino),
             static_cast<uint64_t>(info.st_size),
             int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
             int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec};
  return true;
}

std::string TempDirectory() {
  const char* given = std::getenv("TMPDIR");
  std::string dir = given != nullptr && given[0] != '\0' ? given : "/tmp";
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

IoResult CopyPermissionsOf(std::string_view from, int to) {
  struct stat info;
  std::string name;
  if (!ToSystemPath(from, name) || stat(name.c_str(), &info) != 0) {
    return Failure(FileOp::kChmod, errno);
  }
  return ChangeMode(info, to);
}

IoResult SyncDirectory(std::string_view dir) {
  std::string name;
  if (!ToSystemPath(dir.empty() ? std::string_view(".") : dir, name)) {
    return Failure(FileOp::kSyncDirectory, errno);
  }
  if (const int injected = Begin(FileOp::kSyncDirectory, -1, name)) {
    return Failure(FileOp::kSyncDirectory, injected);
  }
  const int fd = OpenRaw(name, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return Failure(FileOp::kSyncDirectory, errno);
  int result;
  while ((result = fsync(fd)) != 0 && errno == EINTR) {
  }
  const int saved = errno;
  close(fd);
  return result == 0 ? IoResult{} : Failure(FileOp::kSyncDirectory, saved);
}

void FileFailForTest(FileOp op, int nth) {
  const auto i = static_cast<std::size_t>(op);
  seam.fail_at[i] = nth;
  seam.seen[i] = 0;
}

void FileKillForTest(int nth) { seam.kill_at = nth == 0 ? 0 : seam.operations + nth; }

void FileFaultResetForTest() {
  const bool trace = seam.trace;
  seam = FaultSeam{};
  seam.trace = trace;
}

int FileOperationsForTest() { return seam.operations; }
bool FileFaultHitForTest() { return seam.hit; }

void FileTraceForTest(bool on) {
  seam.trace = on;
  seam.records.clear();
  seam.paths.clear();
}

std::vector<FileOpRecord> FileTraceTakeForTest() { return std::exchange(seam.records, {}); }

std::vector<DirEntry> ListDirectory(std::string_view dir) {
  std::vector<DirEntry> entries;
  std::string name;
  if (!ToSystemPath(dir.empty() ? std::string_view(".") : dir, name)) return entries;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(name.c_str()), closedir);
  if (!stream) {
    NoteOsError(errno);
    return entries;
  }
  while (dirent* entry = readdir(stream.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info;
      std::string full = name + "/" + std::string(entry_name);
      is_dir = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back(DirEntry{std::string(entry_name), is_dir});
  }
  return entries;
}

}  // namespace zemlak::platform
