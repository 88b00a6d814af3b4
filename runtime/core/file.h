#pragma once
// The file layer: opening with access and sharing modes (path list applied),
// reading, writing and positioning that raise runtime errors on failure, cutting a
// file, an existence test, a sequential reader, and the clock.
// Handles are small non-negative integers; -1 stands for no file.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Opens `name`; a name without "/" is searched along the path list when it is not
// found as given. Failure: -1, or runtime error 2 when `raise` and the name was not
// searched along the path list.
int FileOpen(std::string_view name, uint16_t flags, ShareMode share, bool raise);
void FileClose(int handle);
// New position; failure raises 3003.
uint32_t FileSeek(int handle, int64_t offset, SeekOrigin origin);
// Bytes read, 0 at the end of the file; failure raises 3002.
uint32_t FileRead(int handle, std::span<uint8_t> buffer);
// Writes all bytes or raises 3001.
uint32_t FileWrite(int handle, std::span<const uint8_t> bytes);
// Cuts the file to `length`, closes it and opens `name` again read-write deny-all;
// a failure to cut or close raises 1410. Returns the new handle.
int FileTruncReopen(int handle, uint32_t length, std::string_view name);
// Whether `name`, taken unchanged, exists.
bool FileExists(std::string_view name);
// The name without directory and extension, at most 8 characters.
std::string FileBaseName(std::string_view path);

// The one sequential reader. FileReadOpen: handle, or -1 with pending code 2.
int FileReadOpen(std::string_view name, ShareMode share, uint32_t buffer_size);
// Delivers up to `count` bytes into `dest` (or passes over them when dest is
// empty): what the buffer holds plus at most one refill. Returns bytes delivered.
uint32_t FileReadBytes(std::span<uint8_t> dest, uint32_t count);
uint32_t FileReadSkip(uint32_t count);
// Frees the buffer; the handle stays open and belongs to the caller.
void FileReadRelease();
// Closes the reader's file and frees the buffer.
void FileReadClose();

// Seconds since local midnight, with hundredths.
double RtSeconds();
// Sleeps `seconds` (also across midnight); returns early when the orderly end was requested.
void RtDelay(double seconds);

}  // namespace zemlak
