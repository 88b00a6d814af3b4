#pragma once
// The undo journal's file format: records of before-images and their grouping into
// changes, encoded and decoded here without any file access. A journal segment is one
// session's records for one table, appended in order; each record is checked by its
// own checksum, and reading stops at the first record that is cut off or does not
// check (a crash while appending, or the reserved zeros behind the last one).
//
// Record, little-endian:
// | offset | size | meaning                                                        |
// |      0 |    4 | magic "ZJR1"                                                   |
// |      4 |    1 | kind (RecordKind)                                              |
// |      5 |    3 | zero                                                           |
// |      8 |    4 | payload length n                                               |
// |     12 |    8 | FNV-1a 64 of bytes 4..11 and the payload                       |
// |     20 |    n | payload: integers, then texts and byte strings as u32 + bytes  |
// Payloads, in this order:
//   kSession  u64 session id, i64 start (s since 1970), u32 process, text table path
//   kFile     u8 file number, u8 role, text absolute path
//   kBegin    u32 group, u8 group kind, u8 change kind, u32 record, i64 time,
//             u64 target session, u32 target group, u8 flags, text field, text old value
//   kRange    u8 file, u64 offset, u64 size before, u64 size after, u64 FNV-1a 64 of the
//             bytes written there, u32 their length, bytes before (those the file had)
//   kReplace  u8 file, u64 kept's device, u64 kept's inode, u64 new device, u64 new
//             inode, u64 kept size, text kept path ("" when nothing was kept)
//   kEnd      u32 group, u32 state count, per state: u8 file, u64 size, i64 mtime ns,
//             u64 device, u64 inode; then text new value
// A group is a kBegin, the records of its changes, and a kEnd; a group without its
// kEnd was cut short.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemlak::undo {

constexpr uint32_t kRecordMagic = 0x31524A5A;  // "ZJR1"
constexpr uint32_t kRecordHead = 20;
constexpr uint32_t kMaxPayload = 64u << 20;  // a longer record is damage

enum class RecordKind : uint8_t { kSession = 1, kFile, kBegin, kRange, kReplace, kEnd };
// What a file is to its table.
enum class FileRole : uint8_t { kTable = 1, kMemo, kIndex };
// kChange: a user's change; kHousekeeping: a write outside any change; kUndo takes back
// its target (an undo of an undo is a redo); kAbandon gives up a cut-short target that
// cannot be taken back, and nothing before it can be either.
enum class GroupKind : uint8_t { kChange = 1, kHousekeeping, kUndo, kAbandon };
// What a user's change was, for its description.
// kMark: F4 on a table others have open, which only marks the record.
enum class ChangeKind : uint8_t { kNone = 0, kCell, kRecall, kAppend, kMemo, kPack, kMark };
// kBegin flags.
constexpr uint8_t kIrreversible = 1;  // the group kept nothing to take it back with
constexpr uint8_t kSettling = 2;      // a take-back of a group cut short: never redone

struct GroupRef {
  uint64_t session = 0;
  uint32_t group = 0;
  bool known() const { return session != 0; }
  friend bool operator==(const GroupRef&, const GroupRef&) = default;
};

struct SessionRecord {
  uint64_t session = 0;
  int64_t started = 0;
  uint32_t process = 0;
  std::string table;
};
struct FileRecord {
  uint8_t file = 0;
  FileRole role = FileRole::kTable;
  std::string path;
};
struct BeginRecord {
  uint32_t group = 0;
  GroupKind kind = GroupKind::kChange;
  ChangeKind change = ChangeKind::kNone;
  uint32_t record = 0;
  int64_t time = 0;
  GroupRef target;
  uint8_t flags = 0;
  std::string field;
  std::string old_value;
};
struct RangeRecord {
  uint8_t file = 0;
  uint64_t offset = 0;
  uint64_t size_before = 0;
  uint64_t size_after = 0;
  uint64_t new_sum = 0;
  uint32_t new_length = 0;
  std::string old_bytes;
};
struct ReplaceRecord {
  uint8_t file = 0;
  uint64_t kept_device = 0, kept_inode = 0;
  uint64_t new_device = 0, new_inode = 0;
  uint64_t kept_size = 0;
  std::string kept;
};
struct FileState {
  uint8_t file = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  uint64_t device = 0, inode = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};
struct EndRecord {
  uint32_t group = 0;
  std::vector<FileState> states;
  std::string new_value;
};

// FNV-1a 64 of `bytes`, continuing from `sum` (start with the default).
uint64_t Checksum(std::span<const uint8_t> bytes, uint64_t sum = 0xcbf29ce484222325ull);
uint64_t Checksum(std::string_view bytes);

// Each record encoded whole (head and payload).
std::string Encode(const SessionRecord& r);
std::string Encode(const FileRecord& r);
std::string Encode(const BeginRecord& r);
std::string Encode(const RangeRecord& r);
std::string Encode(const ReplaceRecord& r);
std::string Encode(const EndRecord& r);

// One decoded record: its kind and the matching member filled.
struct Record {
  RecordKind kind = RecordKind::kSession;
  SessionRecord session;
  FileRecord file;
  BeginRecord begin;
  RangeRecord range;
  ReplaceRecord replace;
  EndRecord end;
};
// The records of a segment's bytes, up to the first one cut off or damaged; `used` is
// the length of what was read (where the next record goes).
struct Decoded {
  std::vector<Record> records;
  uint64_t used = 0;
};
Decoded DecodeAll(std::span<const uint8_t> bytes);

}  // namespace zemlak::undo
