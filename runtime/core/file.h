#pragma once
// The file layer: opening with access and sharing modes (path list applied),
// reading, writing and positioning that raise runtime errors on failure, cutting a
// file, safe temporary files, durable flushing, renaming, deleting, an existence
// test, the one sequential reader, and the clock. Handles are small non-negative
// integers (never 0..2); -1 stands for no file. Sharing holds among processes of this
// runtime (and among opens within one). Names are taken apart and found in any letter
// case by path.h.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/error_codes.h"

namespace zemlak {

enum OpenFlags : uint16_t {
  kOpenRead = 0x0000,
  kOpenReadWrite = 0x0002,
  kOpenCreate = 0x0100,
  kOpenTruncate = 0x0200,
};
// Sharing among processes of this runtime: deny-all refuses any other open.
enum class ShareMode { kDenyAll, kDenyNone };
enum class SeekOrigin { kStart, kCurrent, kEnd };

// Opens `name`; a name without "/" is searched along the path list (directories
// separated by ";") when it is not found as given and the flags do not create.
// Create makes a missing file (rw for everyone, less the umask); truncate cuts it
// to 0 only once the sharing is granted. Failure: -1, or kOpenFailed when
// `raise` and the name was not searched along the path list.
int FileOpen(std::string_view name, uint16_t flags, ShareMode share, bool raise);
// Permissions of a file made new: rw for the owner only (work files), or rw for
// everyone less the umask (what a user's new file gets, as cp gives it).
enum class NewFileMode { kOwnerOnly, kUsual };
// Creates the temporary file `name` read-write, deny-all, rw for the owner only (or
// with `mode`): never through a symbolic link and never over a file of another owner
// (a leftover plain file of this user that no open holds is replaced). Returns the
// handle or -1 (no error raised).
int FileCreateTemp(std::string_view name, NewFileMode mode = NewFileMode::kOwnerOnly);
// A scratch file without a name in directory `dir` (owner-only): it lives while the
// handle is open and a process that dies leaves nothing. Returns the handle or -1 (no
// error raised).
int FileCreateScratch(std::string_view dir);
// Creates the new file `name` read-write, deny-all, rw for the owner only (or with
// `mode`): never through a symbolic link and never over any existing file. Returns the
// handle or -1.
int FileCreateNew(std::string_view name, NewFileMode mode = NewFileMode::kOwnerOnly);
// -1 does nothing.
void FileClose(int handle);
// New position; failure (or a position beyond 32 bits) raises kSeekFailed.
uint32_t FileSeek(int handle, int64_t offset, SeekOrigin origin);
// Reads until `buffer` is full or the file ends: bytes read, 0 at the end of the
// file; failure raises kReadFailed.
uint32_t FileRead(int handle, std::span<uint8_t> buffer);
// Writes all bytes or raises kWriteFailed (a full disk included). After a failed
// write, sync
// or positioned write a handle stays failed until it is closed: during the orderly
// end of a fatal error the writes and syncs to it do nothing (they return 0).
uint32_t FileWrite(int handle, std::span<const uint8_t> bytes);
// Reads at byte `offset` without moving the file position, as FileRead; an offset
// outside 0 .. 2^32 - 1 raises kSeekFailed.
uint32_t FileReadAt(int handle, int64_t offset, std::span<uint8_t> buffer);
// Writes at byte `offset` without moving the file position, as FileWrite; an
// offset outside 0 .. 2^32 - 1 raises kSeekFailed.
uint32_t FileWriteAt(int handle, int64_t offset, std::span<const uint8_t> bytes);
// Puts the file's data on the disk before returning; failure raises kWriteFailed.
void FileSync(int handle);
// Cuts the file to `length`, closes it and opens `name` again read-write deny-all;
// a failure to cut or close raises kTruncateFailed, a failure to open raises
// kOpenFailed. Returns the new handle.
int FileTruncReopen(int handle, uint32_t length, std::string_view name);
// Forms that report a failure instead of raising it, for callers that must keep
// going (a save that puts the old state back): kNone on success, else the code the
// raising form would raise. Offsets outside 0 .. 2^32 - 1 give kSeekFailed.
RuntimeError FileTryReadAt(int handle, int64_t offset, std::span<uint8_t> buffer,
                           uint32_t& got);
RuntimeError FileTryWriteAt(int handle, int64_t offset, std::span<const uint8_t> bytes);
RuntimeError FileTrySync(int handle);
// The file's length in `size`.
RuntimeError FileTrySize(int handle, uint32_t& size);
// Cuts (or extends with zeros) the file to `length` bytes; kTruncateFailed on failure.
RuntimeError FileTryTruncate(int handle, uint32_t length);
// Whether `name`, taken unchanged (trailing blanks included), is an existing file
// that is not a directory.
bool FileExists(std::string_view name);
// Puts `from` in the place of `to` in one step (the old `to` is replaced); false
// when that failed, and then both stay as they were. No error is raised.
bool FileRename(std::string_view from, std::string_view to);
// Removes `name`; false when that failed. No error is raised.
bool FileDelete(std::string_view name);
// Gives file `to` the permission bits of file `from`; false when that failed.
bool FileCopyMode(int from, int to);
// Whether `name` still names the file open as `handle`.
bool FileIsAt(int handle, std::string_view name);
// A file's identity (device and inode), to tell later whether a name still names it.
// All zero stands for none.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known() const { return device != 0 || inode != 0; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file open as `handle`; none when it cannot be had.
FileIdentity FileIdentityOf(int handle);
// The identity of the plain file `name` names (a symbolic link is not followed); none
// when it names no plain file.
FileIdentity FileIdentityAt(std::string_view name);
// Removes a file a dead run of this program left: `name` only when it is a plain file
// of this user that no open of this runtime holds for itself (deny-all) and that is the
// file `identity` or, for none, empty (it then holds nothing to lose). False, nothing
// removed, otherwise.
bool FileDeleteLeftover(std::string_view name, const FileIdentity& identity);
// Gives file `to` the permission bits of the file named `from`; false when that failed.
bool FileCopyModeOf(std::string_view from, int to);
// Puts the entries of directory `dir` (empty: the working directory) on the disk, so
// that names created, renamed or removed in it survive a power loss; false when that
// failed. No error is raised.
bool FileSyncDirectory(std::string_view dir);

// The last file failure worth explaining to the user: the file's name as given, why,
// and for a damaged table what is damaged. Every failing call of this layer records
// it (open and the calls on a handle alike); the table engine records the faults it
// finds itself. Kept until the next failure or FileClearFailure.
struct FileFailure {
  std::string name;
  FileFault fault = FileFault::kNone;
  std::string detail;
};
const FileFailure& FileLastFailure();
void FileNoteFailure(std::string_view name, FileFault fault, std::string_view detail = {});
void FileClearFailure();
// Byte-range locks between opens of this runtime (in other processes or in this one):
// exclusive, never waiting, released by the system when the holder ends. A region
// must end below 2^62, where the opens' own sharing byte lies (a table's lock regions
// end below 2^33); length 0 locks nothing. Lock: false when another open holds part of the range. Unlock: false when
// the system refused.
bool FileLock(int handle, int64_t offset, int64_t length);
bool FileUnlock(int handle, int64_t offset, int64_t length);
// Changes how the open `handle` (read-write) is shared with other opens of this runtime:
// deny-all only while no other open holds the file (false, nothing changed, otherwise);
// deny-none always.
bool FileSetSharing(int handle, ShareMode share);
// Whether a network is present (the platform's network setting), and whether the
// open file counts as lying on a remote drive on it (false without a network).
bool FileNetworkPresent();
bool FileIsRemote(int handle);
// The same for the file named `name`, before it is opened.
bool FileNameIsRemote(std::string_view name);

// Watching of changes: a hook (the undo journal's) that sees every change of a file it
// watches before the change reaches the operating system. `watches` is asked for each
// handle when it is opened, and again for every open handle after a rename or
// FileRewatch. `before_write` (offset of the first byte; the bytes as they will be
// written) and `before_truncate` run before a watched write or cut; `before_replace`
// runs before every rename, naming both files. A hook's code other than kNone refuses
// the change: nothing is changed, the raising forms raise kWriteFailed (kTruncateFailed
// for a cut) with the failure the hook noted, the other forms return the code.
// `after_change` runs once a watched write, cut or rename is done.
struct FileChangeHook {
  bool (*watches)(int handle) = nullptr;
  RuntimeError (*before_write)(int handle, int64_t offset, std::span<const uint8_t> bytes) = nullptr;
  RuntimeError (*before_truncate)(int handle, uint32_t length) = nullptr;
  RuntimeError (*before_replace)(std::string_view from, std::string_view to) = nullptr;
  void (*after_change)() = nullptr;
};
// Installs `hook` (nullptr: none; then nothing is watched). The object must outlive its
// use. Every open handle is asked at once.
void FileSetChangeHook(const FileChangeHook* hook);
// Asks `watches` again for every open handle (after the hook's set of files changed).
void FileRewatch();

// The one sequential reader. FileReadOpen opens read-write with `share`; handle, or
// -1 with pending code kOpenFailed. The buffer comes from the heap; opening again forgets the
// previous reader's buffer (its file stays open, belonging to the caller).
int FileReadOpen(std::string_view name, ShareMode share, uint32_t buffer_size);
// Delivers up to `count` bytes into `dest` (or passes over them when dest is
// empty; a shorter dest limits count): what the buffer holds plus at most one
// refill. Returns bytes delivered. A failed refill raises kReadFailed.
uint32_t FileReadBytes(std::span<uint8_t> dest, uint32_t count);
uint32_t FileReadSkip(uint32_t count);
// Frees the buffer; the handle stays open and belongs to the caller.
void FileReadRelease();
// Closes the reader's file and frees the buffer.
void FileReadClose();

// The critical-error state: whether a device fault (drive not ready, medium
// write-protected, I/O error) happened since start-up or the last clear, and the
// operating system's error number of the last one. The failing call itself goes on
// as the operating system answered.
bool FileCriticalError();
uint16_t FileCriticalErrorNumber();
void FileClearCriticalError();

// Seconds since local midnight, with hundredths.
double RtSeconds();
// Sleeps `seconds` without using the processor (also across midnight); returns
// early, with false, when the orderly end was requested by a signal.
bool RtDelay(double seconds);

}  // namespace zemlak
