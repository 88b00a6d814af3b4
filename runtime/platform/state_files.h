#pragma once
// What the undo journal needs of the system beyond the DOS-like file calls: the user's
// state directory, directories made private, a file's size, time of change and
// identity, hard links, space reserved ahead of writes, absolute paths, the wall clock
// and the process's number. Every call that changes something passes the file layer's
// fault seam (a link counts as a rename, a reservation as a write, a directory made as
// an open). Nothing here raises runtime errors.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/platform/platform.h"

namespace zemlak::platform {

// The user's state directory for this program: $XDG_STATE_HOME/zemlak when that is
// an absolute path, else HOME/.local/state/zemlak (HomeDirectory). Not created here.
std::string StateDirectory();
// Creates directory `path` and every missing parent; each one made gets mode 0700 (less
// nothing: the umask is not applied). An existing directory is left as it is. Fails
// when something not a directory is in the way.
IoResult MakePrivateDirectories(std::string_view path);

// A file's size, last modification in nanoseconds since 1970, and identity.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;
  FileId id;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of the file open as `fd`, or of the regular file `path` names (a symbolic
// link is followed here: a table may be reached through one); false when there is none.
bool StampOf(int fd, FileStamp& stamp);
bool StampAt(std::string_view path, FileStamp& stamp);

// Makes `to` a second name of the file `from` names (never over an existing `to`).
enum class LinkOutcome { kLinked, kOtherFileSystem, kFailed };
LinkOutcome LinkFile(std::string_view from, std::string_view to);

// Makes sure that `length` bytes from `offset` of the file open as `fd` are allocated
// on the disk, so that writes there cannot fail for want of space; the file's size
// is not changed. A full disk fails as a write would (code 3001, fault kDiskFull).
IoResult ReserveFile(int fd, uint64_t offset, uint64_t length);

// `path` made absolute with every symbolic link resolved; "" when it names nothing.
std::string AbsolutePath(std::string_view path);

// Seconds since 1970 by the wall clock, and such a time as local "YYYY-MM-DD HH:MM:SS".
int64_t UnixSeconds();
std::string LocalTimeText(int64_t seconds);
// This process's number.
int ProcessId();
// The environment variable `name`, "" when unset.
std::string EnvironmentValue(std::string_view name);

}  // namespace zemlak::platform
