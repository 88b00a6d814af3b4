/*
 * Wraps the platform's file calls in the runtime's error rules, change watching and failure
 * records. An open registers its handle with a name, and that register serves both the failure
 * messages and the change hook's list of watched handles. A write first asks whether the handle
 * already failed, then asks the hook, then calls the platform, and reports the change last.
 * Raising forms note the cause before they call RtError, because the banner reads it from there.
 * The sequential reader keeps its single buffer and position in shared state, so only one reader
 * can be active at a time.
 */
#include "runtime/core/file.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file_testing.h"
#include "runtime/core/heap.h"
#include "runtime/core/settings.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

// The bytes still to be delivered are buffer[position] up to buffer[position + left - 1]. The
// buffer belongs to this state and comes from MemAlloc, while the handle is only borrowed unless
// FileReadClose is called.
struct ReaderState {
  int handle = -1;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
  uint32_t left = 0;
};
ReaderState reader;

// The names of the open handles (for the failure record) and the last failure.
struct FailureState {
  // One entry for each registered open handle, holding the path that really opened, which may be
  // one joined from the path list. FileRewatch also uses it as the list of open handles.
  std::vector<std::pair<int, std::string>> names;
  FileFailure last;
};
FailureState failures;

// The change hook and the open handles it watches.
struct WatchState {
  const FileChangeHook* hook = nullptr;
  std::vector<int> watched;
};
WatchState watch;

// Without a hook nothing counts as watched, whatever the list still holds.
bool Watched(int handle) {
  return watch.hook != nullptr &&
         std::find(watch.watched.begin(), watch.watched.end(), handle) != watch.watched.end();
}

// The handle is taken out before the question is put, so asking again neither lists it twice nor
// keeps one the hook no longer wants.
void AskWatch(int handle) {
  std::erase(watch.watched, handle);
  if (watch.hook != nullptr && watch.hook->watches != nullptr && watch.hook->watches(handle)) {
    watch.watched.push_back(handle);
  }
}

void ChangeDone() {
  if (watch.hook != nullptr && watch.hook->after_change != nullptr) watch.hook->after_change();
}

// A negative handle is passed over, so callers can hand in the result of a failed open without
// testing it.
void Remember(int handle, std::string_view name) {
  if (handle < 0) return;
  failures.names.emplace_back(handle, std::string(name));
  AskWatch(handle);
}

void Forget(int handle) {
  std::erase_if(failures.names, [handle](const auto& entry) { return entry.first == handle; });
  std::erase(watch.watched, handle);
}

// The hook's word on writing `bytes` at `offset` (-1: at the file position) of `handle`.
RuntimeError BeforeWrite(int handle, int64_t offset, std::span<const uint8_t> bytes) {
  if (!Watched(handle) || watch.hook->before_write == nullptr) return RuntimeError::kNone;
  if (offset < 0) {
    // Moving by 0 from the current position (origin 1) only asks where the file stands. The hook
    // needs a real offset, because a plain write carries none.
    const platform::IoResult at = platform::SeekFile(handle, 0, 1);
    if (!at.ok()) return RuntimeError::kSeekFailed;
    offset = at.value;
  }
  return watch.hook->before_write(handle, offset, bytes);
}

RuntimeError BeforeTruncate(int handle, uint32_t length) {
  if (!Watched(handle) || watch.hook->before_truncate == nullptr) return RuntimeError::kNone;
  return watch.hook->before_truncate(handle, length);
}

// Records why the last platform call on `handle` failed.
void NoteHandleFailure(int handle) {
  // A handle that is not registered leaves the name empty; RtReasonLine then drops the "Datei
  // NAME:" part and shows the reason alone.
  std::string_view name;
  for (const auto& entry : failures.names) {
    if (entry.first == handle) name = entry.second;
  }
  FileNoteFailure(name, platform::LastFileFault());
}

// Handles whose write failed, until they are closed. The orderly end that a fatal
// error starts writes nothing more to them: the same write would only fail again and
// end the process at once, before the other tables are written and the screen kept.
struct FailedWrites {
  std::vector<int> handles;
};
FailedWrites failed;

// Both conditions count: while no fatal error has begun, a new write to a failed handle is still
// tried. RtError raises the depth before it starts the orderly end, so the skipping begins exactly
// there.
bool SkipAfterFailure(int handle) {
  return RtErrorDepth() != 0 && std::find(failed.handles.begin(), failed.handles.end(),
                                          handle) != failed.handles.end();
}

void MarkFailed(int handle) {
  if (std::find(failed.handles.begin(), failed.handles.end(), handle) == failed.handles.end()) {
    failed.handles.push_back(handle);
  }
}

// The handle must be marked and the cause noted before RtError, which does not return: the banner
// reads the cause, and the orderly end consults the mark.
[[noreturn]] void WriteFailed(int handle) {
  MarkFailed(handle);
  NoteHandleFailure(handle);
  RtError(RuntimeError::kWriteFailed);
}

// A write the change hook refused: nothing was written; the hook noted why.
[[noreturn]] void WriteRefused(int handle) {
  MarkFailed(handle);
  RtError(RuntimeError::kWriteFailed);
}

// Read access is the absence of the write bit, since kOpenRead is 0. For example, flags 0x0102 ask
// for writing and creating but not for cutting.
platform::OpenRequest RequestFor(uint16_t flags, ShareMode share) {
  platform::OpenRequest request;
  request.write = (flags & kOpenReadWrite) != 0;
  request.create = (flags & kOpenCreate) != 0;
  request.truncate = (flags & kOpenTruncate) != 0;
  request.share = share == ShareMode::kDenyAll ? platform::Sharing::kDenyAll
                                               : platform::Sharing::kDenyNone;
  return request;
}

int TryOpen(std::string_view name, const platform::OpenRequest& request) {
  platform::IoResult opened = platform::OpenFile(name, request);
  return opened.ok() ? static_cast<int>(opened.value) : -1;
}

// Resets the whole reader, handle included, but does not close the file.
void ForgetReaderBuffer() {
  MemFree(reader.buffer);
  reader = ReaderState{};
}

}  // namespace

int FileOpen(std::string_view name, uint16_t flags, ShareMode share, bool raise) {
  platform::OpenRequest request = RequestFor(flags, share);
  int handle = TryOpen(name, request);
  if (handle >= 0) {
    Remember(handle, name);
    return handle;
  }
  // The failure is noted once, for the name as given. The tries along the path list note nothing,
  // so after a fruitless search the user still sees the name they typed.
  FileNoteFailure(name, platform::LastFileFault());
  const std::string& path_list = SetBlock().path_list;
  if (request.create || name.find('/') != std::string_view::npos || path_list.empty()) {
    if (raise) RtError(RuntimeError::kOpenFailed);
    return -1;
  }
  std::string_view rest = path_list;
  while (!rest.empty()) {
    // For "A;B" the first round gives end = 1, directory "A" and rest "B". The second finds no
    // ";", takes end = 1 as the length of the rest, and the limit on remove_prefix leaves the rest
    // empty, which ends the loop.
    std::size_t end = std::min(rest.find(';'), rest.size());
    std::string_view dir = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (dir.empty()) continue;
    std::string path(dir);
    if (path.back() != '/') path += '/';
    path += name;
    handle = TryOpen(path, request);
    if (handle >= 0) {
      // The joined path is registered, so later failures on this handle name the file that was
      // really opened.
      Remember(handle, path);
      return handle;
    }
  }
  return -1;
}

int FileCreateNew(std::string_view name, NewFileMode mode) {
  platform::OpenRequest request;
  request.create_new = true;
  request.usual_mode = mode == NewFileMode::kUsual;
  request.share = platform::Sharing::kDenyAll;
  const int handle = TryOpen(name, request);
  if (handle < 0) FileNoteFailure(name, platform::LastFileFault());
  Remember(handle, name);
  return handle;
}

int FileCreateTemp(std::string_view name, NewFileMode mode) {
  int handle = FileCreateNew(name, mode);
  // A leftover of an earlier run is replaced only when it is a plain file of ours
  // that nothing uses any more.
  if (handle < 0 && platform::DeleteStaleFile(name).ok()) handle = FileCreateNew(name, mode);
  return handle;
}

int FileCreateScratch(std::string_view dir) {
  const platform::IoResult opened = platform::OpenScratchFile(dir);
  const int handle = opened.ok() ? static_cast<int>(opened.value) : -1;
  // A scratch file has no name of its own, so its directory stands in for it in messages and in
  // the register.
  if (handle < 0) FileNoteFailure(dir, platform::LastFileFault());
  Remember(handle, dir);
  return handle;
}

// Drops the handle from the register, the watch list and the failed list. A later open may get the
// same number, and a stale mark would make its writes be skipped during an orderly end.
void FileClose(int handle) {
  if (handle < 0) return;
  Forget(handle);
  std::erase(failed.handles, handle);
  platform::CloseFile(handle);
}

uint32_t FileSeek(int handle, int64_t offset, SeekOrigin origin) {
  // The cast relies on SeekOrigin counting 0, 1, 2 for start, current and end, the same numbers
  // passed directly elsewhere here. Reordering the enum would change where seeks go.
  platform::IoResult moved = platform::SeekFile(handle, offset, static_cast<int>(origin));
  // A position a 32-bit offset cannot express is a failed positioning too.
  if (!moved.ok() || moved.value > int64_t{UINT32_MAX}) {
    NoteHandleFailure(handle);
    RtError(RuntimeError::kSeekFailed);
  }
  return static_cast<uint32_t>(moved.value);
}

uint32_t FileRead(int handle, std::span<uint8_t> buffer) {
  platform::IoResult got = platform::ReadFile(handle, buffer);
  if (!got.ok()) {
    NoteHandleFailure(handle);
    RtError(RuntimeError::kReadFailed);
  }
  return static_cast<uint32_t>(got.value);
}

// Returns either the full size or 0, the latter also for a write skipped during the orderly end.
// The hook runs before the platform call so that it can still see the old contents or refuse.
uint32_t FileWrite(int handle, std::span<const uint8_t> bytes) {
  if (SkipAfterFailure(handle)) return 0;
  if (BeforeWrite(handle, -1, bytes) != RuntimeError::kNone) WriteRefused(handle);
  if (!platform::WriteFile(handle, bytes).ok()) WriteFailed(handle);
  if (Watched(handle)) ChangeDone();
  return static_cast<uint32_t>(bytes.size());
}

uint32_t FileReadAt(int handle, int64_t offset, std::span<uint8_t> buffer) {
  if (offset < 0 || offset > int64_t{UINT32_MAX}) RtError(RuntimeError::kSeekFailed);
  platform::IoResult got = platform::ReadFileAt(handle, offset, buffer);
  if (!got.ok()) {
    NoteHandleFailure(handle);
    RtError(RuntimeError::kReadFailed);
  }
  return static_cast<uint32_t>(got.value);
}

uint32_t FileWriteAt(int handle, int64_t offset, std::span<const uint8_t> bytes) {
  if (offset < 0 || offset > int64_t{UINT32_MAX}) RtError(RuntimeError::kSeekFailed);
  if (SkipAfterFailure(handle)) return 0;
  if (BeforeWrite(handle, offset, bytes) != RuntimeError::kNone) WriteRefused(handle);
  if (!platform::WriteFileAt(handle, offset, bytes).ok()) WriteFailed(handle);
  if (Watched(handle)) ChangeDone();
  return static_cast<uint32_t>(bytes.size());
}

// A failed sync marks the handle just as a failed write does, so the orderly end tries neither on
// it again.
void FileSync(int handle) {
  if (SkipAfterFailure(handle)) return;
  if (!platform::SyncFile(handle).ok()) WriteFailed(handle);
}

int FileTruncReopen(int handle, uint32_t length, std::string_view name) {
  if (BeforeTruncate(handle, length) != RuntimeError::kNone) RtError(RuntimeError::kTruncateFailed);
  if (!platform::TruncateFile(handle, length).ok()) {
    NoteHandleFailure(handle);
    RtError(RuntimeError::kTruncateFailed);
  }
  // The change must be reported before Forget, which takes the handle off the watch list. The
  // reopened handle is registered by FileOpen, which asks the hook about it afresh.
  if (Watched(handle)) ChangeDone();
  Forget(handle);
  if (!platform::CloseFile(handle).ok()) RtError(RuntimeError::kTruncateFailed);
  return FileOpen(name, kOpenReadWrite, ShareMode::kDenyAll, true);
}

namespace {
bool InFileRange(int64_t offset) { return offset >= 0 && offset <= int64_t{UINT32_MAX}; }
}  // namespace

// The byte count is cleared first, so it is defined on every failure path. Reaching the end of the
// file is no failure: it returns kNone with fewer bytes than asked.
RuntimeError FileTryReadAt(int handle, int64_t offset, std::span<uint8_t> buffer, uint32_t& got) {
  got = 0;
  if (!InFileRange(offset)) return RuntimeError::kSeekFailed;
  platform::IoResult read = platform::ReadFileAt(handle, offset, buffer);
  if (!read.ok()) return RuntimeError::kReadFailed;
  got = static_cast<uint32_t>(read.value);
  return RuntimeError::kNone;
}

// The end of the write is checked as well as its start: 10 bytes at 4294967290 would end at
// 4294967300, above 4294967295, and give kSeekFailed with nothing written. The failed list is
// neither consulted nor extended, so these writes go on during an orderly end.
RuntimeError FileTryWriteAt(int handle, int64_t offset, std::span<const uint8_t> bytes) {
  if (!InFileRange(offset) || !InFileRange(offset + static_cast<int64_t>(bytes.size()))) {
    return RuntimeError::kSeekFailed;
  }
  if (const RuntimeError refused = BeforeWrite(handle, offset, bytes);
      refused != RuntimeError::kNone) {
    return refused;
  }
  if (!platform::WriteFileAt(handle, offset, bytes).ok()) return RuntimeError::kWriteFailed;
  if (Watched(handle)) ChangeDone();
  return RuntimeError::kNone;
}

RuntimeError FileTrySync(int handle) {
  return platform::SyncFile(handle).ok() ? RuntimeError::kNone : RuntimeError::kWriteFailed;
}

// Finds the length by seeking to the end and leaves the file position there. Code that goes on
// with FileRead or FileWrite must position again first.
RuntimeError FileTrySize(int handle, uint32_t& size) {
  size = 0;
  platform::IoResult end = platform::SeekFile(handle, 0, 2);
  if (!end.ok() || !InFileRange(end.value)) return RuntimeError::kSeekFailed;
  size = static_cast<uint32_t>(end.value);
  return RuntimeError::kNone;
}

RuntimeError FileTryTruncate(int handle, uint32_t length) {
  if (BeforeTruncate(handle, length) != RuntimeError::kNone) return RuntimeError::kTruncateFailed;
  if (!platform::TruncateFile(handle, length).ok()) return RuntimeError::kTruncateFailed;
  if (Watched(handle)) ChangeDone();
  return RuntimeError::kNone;
}

bool FileExists(std::string_view name) { return platform::FileExists(name); }

// The hook is asked about each rename, whether or not a handle of either file is watched.
// Afterwards the open handles are asked about again, because a name may now stand for a different
// file.
bool FileRename(std::string_view from, std::string_view to) {
  if (watch.hook != nullptr && watch.hook->before_replace != nullptr &&
      watch.hook->before_replace(from, to) != RuntimeError::kNone) {
    return false;
  }
  if (!platform::RenameFile(from, to).ok()) return false;
  if (watch.hook != nullptr) {
    FileRewatch();
    ChangeDone();
  }
  return true;
}

// The hook is stored before the handles are asked, since the asking goes through the stored
// pointer. The pointer is kept, not a copy of the object.
void FileSetChangeHook(const FileChangeHook* hook) {
  watch.hook = hook;
  FileRewatch();
}

// Rebuilds the watch list from nothing. A hook has to call for this when its own set of files
// changes, or handles opened earlier keep their old answer.
void FileRewatch() {
  watch.watched.clear();
  if (watch.hook == nullptr) return;
  for (const auto& entry : failures.names) AskWatch(entry.first);
}

bool FileDelete(std::string_view name) { return platform::DeleteFile(name).ok(); }

bool FileCopyMode(int from, int to) { return platform::CopyPermissions(from, to).ok(); }

bool FileIsAt(int handle, std::string_view name) { return platform::SameFile(handle, name); }

FileIdentity FileIdentityOf(int handle) {
  platform::FileId id;
  // When the platform cannot tell, the result is all zero, for which known() is false. Test that
  // before comparing, because two unknown identities compare equal.
  return platform::IdentityOf(handle, id) ? FileIdentity{id.device, id.inode} : FileIdentity{};
}

FileIdentity FileIdentityAt(std::string_view name) {
  platform::FileId id;
  return platform::IdentityAt(name, id) ? FileIdentity{id.device, id.inode} : FileIdentity{};
}

bool FileDeleteLeftover(std::string_view name, const FileIdentity& identity) {
  const platform::FileId id{identity.device, identity.inode};
  // An unknown identity is passed as a null pointer, which selects the rule for empty files
  // instead of the comparison.
  return platform::DeleteLeftover(name, identity.known() ? &id : nullptr).ok();
}

bool FileCopyModeOf(std::string_view from, int to) {
  return platform::CopyPermissionsOf(from, to).ok();
}

bool FileSyncDirectory(std::string_view dir) { return platform::SyncDirectory(dir).ok(); }

bool FileLock(int handle, int64_t offset, int64_t length) {
  return platform::LockRange(handle, offset, length);
}

bool FileUnlock(int handle, int64_t offset, int64_t length) {
  return platform::UnlockRange(handle, offset, length);
}

bool FileSetSharing(int handle, ShareMode share) {
  return platform::ChangeSharing(handle, share == ShareMode::kDenyAll
                                             ? platform::Sharing::kDenyAll
                                             : platform::Sharing::kDenyNone);
}

bool FileNetworkPresent() { return platform::Network() != platform::NetworkMode::kNone; }

bool FileIsRemote(int handle) {
  switch (platform::Network()) {
    case platform::NetworkMode::kNone: return false;
    case platform::NetworkMode::kAll: return true;
    case platform::NetworkMode::kRemoteOnly: return platform::OnNetworkFileSystem(handle);
  }
  return false;
}

bool FileNameIsRemote(std::string_view name) {
  switch (platform::Network()) {
    case platform::NetworkMode::kNone: return false;
    case platform::NetworkMode::kAll: return true;
    case platform::NetworkMode::kRemoteOnly: return platform::PathOnNetworkFileSystem(name);
  }
  return false;
}

// The old reader is given up only once the new file is open, so a failed open leaves it usable.
// Its buffer is freed before the new one is allocated, so the heap need not hold both.
int FileReadOpen(std::string_view name, ShareMode share, uint32_t buffer_size) {
  int handle = FileOpen(name, kOpenReadWrite, share, false);
  if (handle < 0) {
    RtSetStatus(RuntimeError::kOpenFailed);
    return -1;
  }
  ForgetReaderBuffer();
  reader.buffer = static_cast<uint8_t*>(MemAlloc(buffer_size));
  reader.size = buffer_size;
  reader.handle = handle;
  return handle;
}

// Empties the buffer first, then refills at most once. With 4 bytes left, a buffer of 16 and count
// 50, a long file gives 4 + 16 = 20, so a short result does not prove the end of the file; callers
// who need more must call again.
uint32_t FileReadBytes(std::span<uint8_t> dest, uint32_t count) {
  if (!dest.empty()) count = std::min<uint32_t>(count, static_cast<uint32_t>(dest.size()));
  // Position and remaining count advance even without a destination, which is how FileReadSkip
  // passes over bytes.
  auto deliver = [&dest](uint32_t at, uint32_t n) {
    if (!dest.empty()) std::copy_n(reader.buffer + reader.position, n, dest.begin() + at);
    reader.position += n;
    reader.left -= n;
  };
  if (reader.left >= count) {
    deliver(0, count);
    return count;
  }
  uint32_t done = reader.left;
  deliver(0, done);
  // Without an open reader there is nothing to refill from; after a release this returns 0.
  if (reader.handle < 0) return done;
  reader.position = 0;
  // At the end of the file this sets the remaining count to 0, so only the bytes already delivered
  // are counted.
  reader.left = FileRead(reader.handle, {reader.buffer, reader.size});
  uint32_t more = std::min(count - done, reader.left);
  deliver(done, more);
  return done + more;
}

uint32_t FileReadSkip(uint32_t count) { return FileReadBytes({}, count); }

void FileReadRelease() { ForgetReaderBuffer(); }

void FileReadClose() {
  // The close must come first, because resetting the reader loses the handle.
  FileClose(reader.handle);
  ForgetReaderBuffer();
}

bool FileCriticalError() { return platform::CriticalErrorRaised(); }
uint16_t FileCriticalErrorNumber() {
  return static_cast<uint16_t>(platform::CriticalErrorNumber());
}
void FileClearCriticalError() { platform::ClearCriticalError(); }

double RtSeconds() { return platform::SecondsSinceMidnight(); }

bool RtDelay(double seconds) {
  constexpr double kLongest = 1e9;  // seconds; longer waits are cut to this
  // Written as a negated comparison so that a NaN, like zero or a negative time, returns at once
  // instead of reaching the conversion.
  if (!(seconds > 0)) return true;
  // Adding 0.5 rounds to the nearest millisecond: 0.0006 s becomes 1.1 and sleeps 1 ms, while
  // 0.0004 s becomes 0.9 and sleeps 0. The upper limit keeps the product, at most 1e12, well
  // within 64 bits.
  return platform::SleepMillis(static_cast<uint64_t>(std::min(seconds, kLongest) * 1000.0 + 0.5));
}

const FileFailure& FileLastFailure() { return failures.last; }

// The new record is built in full before it replaces the old one, so the arguments may point into
// the current failure.
void FileNoteFailure(std::string_view name, FileFault fault, std::string_view detail) {
  failures.last = FileFailure{std::string(name), fault, std::string(detail)};
}

void FileClearFailure() { failures.last = FileFailure{}; }

// Only forgets: no handle is closed, no buffer is freed, and a hook has to be installed again
// afterwards.
void FileResetForTest() {
  reader = ReaderState{};
  failures = FailureState{};
  failed = FailedWrites{};
  watch = WatchState{};
}

}  // namespace zemlak
