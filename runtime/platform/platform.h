#pragma once
// The operating-system services the runtime uses in place of DOS and the BIOS:
// files with DOS-like sharing among processes of this runtime, the memory budget
// that stands in for "the largest free memory block", the clock and sleeping,
// process end and signal handling. Nothing above this layer makes an OS call.
// File calls retry interrupted system calls themselves and never raise runtime
// errors: they report the runtime code of a failure and the caller decides.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/file_fault.h"

namespace zemlak::platform {

// ---- Process end ---------------------------------------------------------------

// Ends the process with `status` (0..255); exit handlers run, stdio is flushed.
[[noreturn]] void ProcessExit(int status);
// Ends the process with `status` at once: only the terminal's saved modes are put
// back and the crash restore bytes written (so the terminal is usable again), no
// exit handler runs.
[[noreturn]] void ProcessExitNow(int status);

// Writes `text` to standard error at once (unbuffered); failures are ignored.
void WriteStandardError(std::string_view text);
// Whether standard error is a terminal.
bool ErrorOutputIsTerminal();

// ---- Signals -------------------------------------------------------------------

// Every signal whose default action ends the process (SIGHUP, SIGINT, SIGQUIT,
// SIGTERM, SIGUSR1/2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO
// and the real-time signals) only records an end request (installed without
// SA_RESTART, so a blocking poll or sleep returns early with EINTR). SIGPIPE and
// SIGXFSZ are ignored, so that a write to a closed pipe or past the file-size limit
// fails as a write. Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,
// SIGTRAP) put back the terminal modes the session found, write the crash restore
// bytes to standard output and are then handed to the handler they had before
// (normally the default action: the process dies by the signal). Safe to call again.
void InstallSignalHandlers();
// Whether an end was requested by a signal. Key waits test it and then call RtQuit.
bool EndRequested();
// The bytes that put the terminal back into its normal state (the screen module
// precomputes them once it changed the terminal). At most kMaxCrashRestoreBytes;
// longer input is refused (false) and the old bytes stay.
constexpr std::size_t kMaxCrashRestoreBytes = 512;
bool SetCrashRestoreBytes(std::string_view bytes);

// ---- Files ---------------------------------------------------------------------

// A failed call's runtime code: the code of the operation that failed.
enum class FileOp {
  kOpen, kRead, kWrite, kSeek, kTruncate, kClose, kSync, kRename, kDelete, kChmod, kSyncDirectory,
  kWriteBack,  // the start of a write behind (WriteBehind), which never fails a call
};
constexpr int kFileOpCount = static_cast<int>(FileOp::kWriteBack) + 1;
// Maps a failed operation and its errno to the runtime error code the runtime
// reports for it (2 open, 3002 read, 3003 seek, 1410 truncate and close, 3001
// write, sync, rename, delete, permission change and directory sync). The one errno
// translation.
uint16_t RuntimeCodeOf(FileOp op, int error_number);

// Why the last failed file call of this layer failed, from its errno (one of the
// operating-system faults, kOther when none fits); kept until the next failure.
FileFault LastFileFault();

// The critical-error state: device faults (I/O error, no medium, read-only medium,
// device gone) are what DOS reports as critical errors. Every failed OS call of
// this layer passes its errno to NoteOsError, which records such faults with
// their errno; other platform files that make OS calls do the same.
void NoteOsError(int error_number);
bool CriticalErrorRaised();
int CriticalErrorNumber();
void ClearCriticalError();

// The result of a file call: `value` is the descriptor, byte count or position;
// `error` 0 on success, else the runtime code of the failure.
struct IoResult {
  int64_t value = 0;
  uint16_t error = 0;
  bool ok() const { return error == 0; }
};

// DOS sharing, emulated with open-file-description locks on a sentinel byte far
// beyond any data: deny-all takes a write lock, deny-none a read lock, and a lock
// held by another open refuses the open (also within one process).
enum class Sharing { kDenyAll, kDenyNone };

struct OpenRequest {
  bool write = false;     // read-write access; else read only
  bool create = false;    // create the file when it does not exist
  bool truncate = false;  // cut to length 0 once the sharing lock is held
  // Create a new file only: never through a symbolic link, never over an existing
  // name, permissions rw for the owner only (with `usual_mode`: rw for everyone less
  // the umask, as any new file of the user's).
  bool create_new = false;
  bool usual_mode = false;
  Sharing share = Sharing::kDenyNone;
};

// Opens `path`; value is a descriptor of at least 3 (never standard input, output
// or error), close-on-exec. Anything but a regular file (directory, FIFO, device)
// is refused at once without blocking, as is a refused sharing lock (code 2).
IoResult OpenFile(std::string_view path, const OpenRequest& request);
// A new file for reading and writing in directory `dir`, owner-only, that has no name:
// it lives while the descriptor is open and nothing of it is left when the process
// dies.
IoResult OpenScratchFile(std::string_view dir);
IoResult CloseFile(int fd);
// Reads until `buffer` is full or the file ends; value is the count (0 at the end).
IoResult ReadFile(int fd, std::span<uint8_t> buffer);
// Writes all of `bytes`; a short write (a full disk) is a failure.
IoResult WriteFile(int fd, std::span<const uint8_t> bytes);
// As ReadFile and WriteFile, at byte `offset`, leaving the file position alone.
IoResult ReadFileAt(int fd, int64_t offset, std::span<uint8_t> buffer);
IoResult WriteFileAt(int fd, int64_t offset, std::span<const uint8_t> bytes);
// whence: 0 start, 1 current, 2 end. Value is the new position.
IoResult SeekFile(int fd, int64_t offset, int whence);
IoResult TruncateFile(int fd, uint64_t length);
// Flushes the file's data and size to the disk.
IoResult SyncFile(int fd);
// From now until it is closed, what is written to `fd` is sent on its way to the disk
// each time the bytes written pass a multiple of kWriteBehindBytes, without waiting, so
// that a SyncFile at the end waits for little more than the last piece. A hint: it
// changes no byte, never fails and leaves any write error for SyncFile to report.
constexpr uint64_t kWriteBehindBytes = uint64_t{1} << 20;
void WriteBehind(int fd);
// Replaces `to` by `from` atomically (same file system).
IoResult RenameFile(std::string_view from, std::string_view to);
IoResult DeleteFile(std::string_view path);
// Deletes `path` only when it is a regular file (not a symbolic link) of this
// process's user that no open of this runtime holds; anything else is left alone
// and reported as a failure.
IoResult DeleteStaleFile(std::string_view path);
// A file's identity on this machine: its device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
// The identity of the file open as `fd`; false when it cannot be had.
bool IdentityOf(int fd, FileId& id);
// The identity of the regular file `path` names (a symbolic link is not followed and
// names none); false when there is none.
bool IdentityAt(std::string_view path, FileId& id);
// Deletes what a dead run of this runtime left: `path` only when it is a regular file
// (not a symbolic link) of this process's user that no open of this runtime holds
// deny-all and that is the file `expected` or, when `expected` is null, empty.
// Anything else is left alone and reported as a failure.
IoResult DeleteLeftover(std::string_view path, const FileId* expected);
// Whether `path` names something that is not a directory (a DOS file search finds
// normal files only).
bool FileExists(std::string_view path);
// Gives `to` the permission bits of `from` (used when a copy replaces a file).
IoResult CopyPermissions(int from, int to);
// Whether `path` names the very file open as `fd` (same device and inode).
bool SameFile(int fd, std::string_view path);
// What tells one state of a file from another: its device and inode, size and the
// times of its last change.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileVersion&) const = default;
};
// The version of the file at `path`; false when it cannot be looked at.
bool FileVersionOf(std::string_view path, FileVersion& version);
// The directory for scratch files of this user: $TMPDIR when set, else /tmp; with a
// trailing "/".
std::string TempDirectory();
// Gives `to` the permission bits of the file named `from`.
IoResult CopyPermissionsOf(std::string_view from, int to);
// Puts the directory's entries (names created, renamed, removed in it) on the disk.
IoResult SyncDirectory(std::string_view dir);

struct DirEntry {
  std::string name;
  bool is_dir = false;
};
// The entries of directory `dir` ("." and ".." left out), in no particular order;
// empty when it cannot be read.
std::vector<DirEntry> ListDirectory(std::string_view dir);

// ---- Shared access -------------------------------------------------------------

// Byte-range locks of shared access: exclusive open-file-description locks, so two
// opens exclude each other whether they are in two processes or in one, and the
// kernel drops them when the holder ends. Never waits. A range must end below the
// sharing sentinel byte (offsets of 32 bits always do); length 0 locks nothing.
// Locking gives false when another open holds part of the range (or the range is
// refused); unlocking a range not held succeeds and leaves other opens' locks alone.
bool LockRange(int fd, int64_t offset, int64_t length);
bool UnlockRange(int fd, int64_t offset, int64_t length);
// Changes the DOS sharing of the open `fd` in place: deny-all is granted only while no
// other open holds the file (false, the sharing as it was, otherwise); deny-none always.
// The open must be read-write for deny-all.
bool ChangeSharing(int fd, Sharing share);

// Whether a network is present, and which files count as remote on it. Set by the
// environment variable ZEMLAK_NETWORK: unset, empty or "off" none; "all" every file
// is remote; "remote" only files on network file systems (NFS, CIFS/SMB, NCP, 9P,
// AFS, Ceph, Coda). Any other value means none.
enum class NetworkMode { kNone, kRemoteOnly, kAll };
NetworkMode Network();
// Sets the network mode in place of the environment's (for tests and start-up code).
void SetNetwork(NetworkMode mode);
// Whether the file lies on a network file system (statfs); false when unknown.
bool OnNetworkFileSystem(int fd);
// The same for the file named `path`.
bool PathOnNetworkFileSystem(std::string_view path);

// ---- Memory budget -------------------------------------------------------------

// The budget the block pool is built from. Default 16 MiB, or the byte count in the
// environment variable ZEMLAK_MEMORY_BUDGET when that holds a positive number.
constexpr uint64_t kDefaultMemoryBudget = 16 * 1024 * 1024;
uint64_t MemoryBudget();
// Sets the budget; takes effect for allocations made after the call. Nothing
// already allocated is touched.
void SetMemoryBudget(uint64_t bytes);
// The budget less what is allocated from it: "the largest free memory block".
uint64_t MemoryLargestFree();
// `bytes` of memory aligned to 16, or nullptr when they exceed MemoryLargestFree.
[[nodiscard]] void* MemoryAllocate(uint64_t bytes);
// Gives back a MemoryAllocate result of `bytes`; nullptr does nothing.
void MemoryRelease(void* block, uint64_t bytes);
// Counts `bytes` against the budget as MemoryAllocate would, without memory; false
// when they exceed MemoryLargestFree. MemoryUnclaim gives them back.
[[nodiscard]] bool MemoryClaim(uint64_t bytes);
void MemoryUnclaim(uint64_t bytes);
// `bytes` of zeroed memory, page-aligned and outside the budget, that the system
// provides page by page when first touched (for what was claimed, and for buffers
// that do not model conventional memory); nullptr when the system has none.
[[nodiscard]] void* MemoryMap(uint64_t bytes);
// Gives back a MemoryMap result of `bytes`; nullptr does nothing.
void MemoryUnmap(void* area, uint64_t bytes);

// ---- Clock ---------------------------------------------------------------------

// Local time of day in seconds since midnight, with hundredths.
double SecondsSinceMidnight();
// A steady clock in milliseconds, unaffected by changes of the time of day.
uint64_t MonotonicMillis();
// Sleeps `millis` without using the processor; returns false when it ended early
// because an end was requested, else true.
bool SleepMillis(uint64_t millis);

}  // namespace zemlak::platform
