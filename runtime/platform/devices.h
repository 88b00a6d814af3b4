#pragma once
// Output files and devices of the line output: opening a printer, alternate or extra
// file for writing, writing to it without hanging on a stalled device, and the
// readiness of a printer port. Names are used as paths only, never handed to a shell.
// Failures are reported by result (runtime codes as in platform.h); nothing raises.
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/platform/platform.h"

namespace zemlak::platform {

// Descriptors of output files start here, so that none equals the standard printer's
// handle 4 of the output settings.
inline constexpr int kFirstOutputFd = 5;

// Opens `path` for writing with `share`: an existing regular file is emptied once the
// sharing lock is held, a character device (a printer port, /dev/null) is taken as it
// is, and a missing name is created (rw for everyone less the umask) as a new file,
// never through a symbolic link left in its place. Directories, FIFOs and sockets are
// refused. Value: a close-on-exec descriptor of at least kFirstOutputFd; close it with
// CloseFile. Failure: code 2.
IoResult OpenOutputFile(std::string_view path, Sharing share);

// Writes all of `bytes` to an output descriptor. A device that takes no byte for
// kDeviceStallMs fails the write (code 3001) rather than blocking the program.
inline constexpr int kDeviceStallMs = 30'000;
IoResult WriteOutput(int fd, std::span<const uint8_t> bytes);

// Whether the device open on `fd` takes a write now without blocking (a printer port
// that is switched on and selected, a serial line that can send).
bool DeviceReady(int fd);

}  // namespace zemlak::platform
