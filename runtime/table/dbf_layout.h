#pragma once
// Where the parts of a table file lie when its header may be damaged: the field
// descriptors up to the terminator, where the records start, how far apart they lie
// and how many whole ones the file holds, and what follows them. The check reports
// every difference from the stored header; the repair writes the copy from it. Pure:
// it decides from the first bytes of the file, its size, and the bytes at the places
// `byte_at` is asked for (never more than three).
//
// How it decides (dbf_header.h has the layout itself):
// - The descriptors end at the terminator 0x0D that the header length names; where
//   that byte is something else, at the first 0x0D found at a descriptor boundary
//   after descriptors that look like ones (a name starting with a letter or "_", a
//   letter for the type); without any, after those descriptors, or where the header
//   length says (when it is at least 33).
// - The records start at the stored header length when it leaves room for those
//   descriptors and lies within the file, and lie the stored record length apart when
//   the fields fit into it; otherwise right after the terminator, and as long as the
//   fields. Of these places the one that agrees with the file size and the stored
//   count wins.
// - The records end with the end mark 0x1A at the stored count; without it there, the
//   file's size decides: every whole record counts, and what remains is the end mark
//   (with whatever follows it) or an incomplete record.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "runtime/table/dbf_header.h"

namespace zemlak {

struct DbfLayout {
  bool readable = false;       // false: no descriptors can be found; nothing below holds
  bool short_header = false;   // the file ends inside the 32-byte header or the descriptors
  uint8_t version = 0;
  uint32_t stored_count = 0;
  uint16_t stored_header_len = 0;
  uint16_t stored_rec_len = 0;
  std::vector<FieldDesc> fields;  // in record order; offsets within a record of the file
  bool terminator = false;        // 0x0D found after the descriptors
  int32_t header_fields = -1;     // descriptors the stored header length makes (-1: below 33)
  uint32_t start = 0;             // offset of record 1
  uint32_t rec_len = 0;           // distance between records
  uint32_t data_len = 0;          // 1 + the sum of the field lengths (<= rec_len)
  uint32_t records = 0;           // whole records the file holds
  uint32_t partial = 0;           // bytes of an incomplete record after them
  bool end_mark = false;          // 0x1A after the last record
  uint32_t trailing = 0;          // bytes after the end mark

  // The offset of record `rec` (from 1).
  uint64_t RecordAt(uint32_t rec) const { return start + uint64_t{rec - 1} * rec_len; }
  bool HasMemoField() const;
  // 32 * (fields + 1) + 1: the header length of a sound copy.
  uint32_t SoundHeaderLen() const {
    return static_cast<uint32_t>(dbf::kDescSize * (fields.size() + 1) + 1);
  }
};

// The most bytes from the start of a file that DbfFindLayout looks at: the header,
// the most descriptors a 16-bit header length can name, and the terminator.
constexpr uint32_t kDbfLayoutHead = 65536 + dbf::kDescSize;

// The layout of a table file of `size` bytes whose first bytes are `head` (at least
// min(size, kDbfLayoutHead) of them). `byte_at(offset)` gives the byte there (only
// offsets below `size` are asked for).
DbfLayout DbfFindLayout(std::span<const uint8_t> head, uint64_t size,
                        const std::function<uint8_t(uint64_t offset)>& byte_at);

}  // namespace zemlak
