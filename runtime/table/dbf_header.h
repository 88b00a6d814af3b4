#pragma once
// The bytes of a table file: the 32-byte header, one 32-byte descriptor per field,
// the records one after another and the end-of-file byte; the model for the layouts of
// the other files. Pure: decoding and encoding touch no file (table_create.h writes
// them), and decoding checks every length read from a file before it is used, so a
// damaged header is refused, never trusted.
//
// Header (multi-byte numbers little-endian, unsigned):
// | offset | size | meaning                                                     |
// |      0 |    1 | version: 0x03 without memo file, 0x83 with memo file        |
// |      1 |    3 | date of last update: year mod 100, month 1..12, day 1..31   |
// |      4 |    4 | record count                                                |
// |      8 |    2 | header length = 32 * (fields + 1) + 1                       |
// |     10 |    2 | record length = 1 + sum of the field lengths                |
// |     12 |   12 | reserved, zero                                              |
// |     24 |    4 | change counter of shared access                             |
// |     28 |    1 | reserved, zero                                              |
// |     29 |    1 | language driver: the code page the texts are written in     |
// |     30 |    2 | reserved, zero                                              |
// Field descriptor (32 bytes each, the first at offset 32, in record order):
// | offset | size | meaning                                                     |
// |      0 |   11 | name, ASCII, padded with zero bytes                         |
// |     11 |    1 | type letter                                                 |
// |     12 |    4 | reserved (written zero; the field's position is computed)   |
// |     16 |    1 | field length 0..255                                         |
// |     17 |    1 | decimals                                                    |
// |     18 |   14 | reserved (written zero)                                     |
// The byte 0x0D ends the descriptors; record r (from 1) starts at
// header length + (r - 1) * record length: a deletion flag (' ' live, '*' deleted)
// and the field values without separators. 0x1A follows the last record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/core/heap.h"
#include "runtime/core/little_endian.h"

namespace zemlak {

namespace dbf {
constexpr size_t kHeaderSize = 32;
constexpr size_t kVersionOffset = 0;
constexpr size_t kDateOffset = 1;
constexpr size_t kRecCountOffset = 4;
constexpr size_t kHeaderLenOffset = 8;
constexpr size_t kRecLenOffset = 10;
constexpr size_t kChangeCounterOffset = 24;
constexpr size_t kLanguageDriverOffset = 29;

constexpr size_t kDescSize = 32;
constexpr size_t kDescNameOffset = 0;
constexpr size_t kDescNameSize = 11;
constexpr size_t kDescTypeOffset = 11;
constexpr size_t kDescLenOffset = 16;
constexpr size_t kDescDecOffset = 17;

constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionMemo = 0x83;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kLiveFlag = ' ';
constexpr uint8_t kDeletedFlag = '*';
constexpr uint32_t kMinHeaderLen = 33;  // header and terminator, no field

// The byte order of every number in the file.
using le::GetU16;
using le::GetU32;
using le::PutU16;
using le::PutU32;
}  // namespace dbf

struct WorkArea;

// One field of an open table, owned by its work area (in descriptor order).
struct FieldDesc {
  WorkArea* area = nullptr;     // the table the field belongs to
  std::array<char, 12> name{};  // the 11 name bytes as read and a terminating zero
  char type = 0;                // the type letter as stored (any letter is accepted)
  uint16_t len = 0;             // field length
  uint16_t dec = 0;             // decimals
  uint16_t offset = 0;          // position in the record buffer; the first field is at 1
  uint16_t index_mask = 0;      // one bit per open index whose key uses the field

  // The name up to its first zero byte.
  std::string_view Name() const;
};

using FieldList = std::vector<FieldDesc, RtAllocator<FieldDesc>>;

// What the first 32 bytes of a table file say.
struct DbfHeader {
  uint8_t version = 0;
  std::array<uint8_t, 3> update{};  // year mod 100, month, day as stored
  uint32_t rec_count = 0;
  uint16_t header_len = 0;
  uint16_t rec_len = 0;
  uint8_t language_driver = 0;  // as stored; 0 names no code page

  // (header length - 33) / 32, truncating; needs header_len >= 33.
  uint32_t FieldCount() const { return (header_len - dbf::kMinHeaderLen) / dbf::kDescSize; }
};

// Why a header is refused. Every kind but kNone makes the open fail with kNotATable.
enum class DbfDamage {
  kNone,
  kShort,            // the file ends inside the header or the descriptors
  kVersion,          // version byte neither 0x03 nor 0x83
  kHeaderLength,     // header length below 33
  kRecordLength,     // record length 0 or larger than a cache block
  kFieldPastRecord,  // a field reaches past the record length
};

// What `damage` means to a user: a short German phrase (UTF-8); empty for kNone.
std::string_view DbfDamageText(DbfDamage damage);

// Decodes the first 32 bytes; `max_rec_len` is the cache block size.
DbfDamage DbfDecodeHeader(std::span<const uint8_t> bytes, uint32_t max_rec_len, DbfHeader& out);
// Decodes one 32-byte descriptor into a field at `offset` in the record (no area).
FieldDesc DbfDecodeField(std::span<const uint8_t> descriptor, uint16_t offset);
// Decodes the header.FieldCount() descriptors from `descriptors` (the bytes from
// offset 32 on) into `out` (replaced), computing each field's offset. `area` is
// stored in every descriptor. On damage `out` is left empty.
DbfDamage DbfDecodeFields(std::span<const uint8_t> descriptors, const DbfHeader& header,
                          WorkArea* area, FieldList& out);
// The header bytes (header length of them) of a new, empty table holding `fields`
// in this order: version 0x83 when one of them has type M, else 0x03; date `today`
// as "YYYYMMDD"; record count 0; terminator after the last descriptor.
std::vector<uint8_t> DbfEncodeHeader(std::span<const FieldDesc> fields, std::string_view today);
// The three date bytes of `date8` ("YYYYMMDD"): year mod 100, month, day.
std::array<uint8_t, 3> DbfDateBytes(std::string_view date8);

}  // namespace zemlak
