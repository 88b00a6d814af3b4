#pragma once
// The bytes of an index file: a B-tree of 512-byte pages ordering record numbers by
// a key. Page n lies at byte 512 * n; page 0 is the header. Decoding is pure and
// checks every number read from the file before it is used, so a damaged index is
// refused, never trusted: no access outside a page, no endless descent.
//
// Header, page 0 (numbers little-endian, unsigned):
// | offset | size | meaning                                                     |
// |      0 |    4 | root page number                                            |
// |      4 |    4 | next free page number (one past the highest page in use)    |
// |      8 |    4 | reserved                                                    |
// |     12 |    2 | key length                                                  |
// |     14 |    2 | most keys a page holds (the low byte is used)               |
// |     16 |    2 | key type: 0 character, nonzero numeric (the low byte)       |
// |     18 |    2 | entry size: 8 + key length, rounded up (the low byte)       |
// |     20 |    3 | reserved                                                    |
// |     23 |    1 | unique flag: nonzero = no two entries with equal keys       |
// |     24 |  100 | key expression, text, zero-terminated                       |
// |    124 |  388 | reserved                                                    |
// Page (512 bytes):
// | offset             | size       | meaning                                  |
// |                  0 |          4 | key count n (the low byte is used)       |
// | 4 + i * entry size | entry size | entry i, 0 <= i < n:                     |
// |                    |            |   +0 child page (4; 0 in a leaf)         |
// |                    |            |   +4 record number (4; 0 in a branch)    |
// |                    |            |   +8 key (entry size - 8)                |
// | 4 + n * entry size |          4 | branch only: the rightmost child page    |
// A page is a leaf when the four bytes at offset 4 are zero (the first entry's
// child, or for n = 0 the rightmost child). In a branch the child of entry i holds
// the keys not greater than key i, which is the greatest key of that subtree; the
// rightmost child holds the keys greater than key n - 1. Character keys are padded
// with blanks to the key length; numeric and date keys are 8-byte IEEE doubles (a
// date as its day number).
//
// Page states:   leaf   (child 0 everywhere)   --split-->  two leaves + separator
//                branch (n keys, n+1 children) --split-->  two branches + separator
// An emptied page is never merged; it stays in the file, unreferenced.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/little_endian.h"

namespace zemlak {

namespace ndx {
constexpr uint32_t kPageSize = 512;
constexpr size_t kRootOffset = 0;
constexpr size_t kNextFreeOffset = 4;
constexpr size_t kKeyLenOffset = 12;
constexpr size_t kMaxKeysOffset = 14;
constexpr size_t kKeyTypeOffset = 16;
constexpr size_t kEntrySizeOffset = 18;
constexpr size_t kUniqueOffset = 23;
constexpr size_t kExprOffset = 24;
constexpr size_t kExprSize = 100;

constexpr size_t kCountOffset = 0;
constexpr size_t kEntriesOffset = 4;
constexpr size_t kChildOffset = 0;   // within an entry
constexpr size_t kRecOffset = 4;     // within an entry
constexpr size_t kKeyOffset = 8;     // within an entry
constexpr uint32_t kNumericKeyLen = 8;
constexpr uint32_t kMaxKeyLen = 100;
// Levels of the path from the root to a leaf, root included.
constexpr uint32_t kMaxLevels = 15;

// Entries a page can hold with its rightmost child: (512 - 4 - 4) / entry size.
constexpr uint32_t Capacity(uint32_t entry_size) {
  return entry_size == 0 ? 0 : (kPageSize - 8) / entry_size;
}
// Byte offset of entry `i` (0-based) in a page.
constexpr size_t EntryAt(uint32_t entry_size, uint32_t i) {
  return kEntriesOffset + size_t{entry_size} * i;
}
}  // namespace ndx

// What page 0 says.
struct NdxHeader {
  uint32_t root = 0;
  uint32_t next_free = 0;
  uint16_t key_len = 0;
  uint16_t max_keys = 0;
  bool numeric = false;
  uint16_t entry_size = 0;
  bool unique = false;
  std::string expression;  // up to its first zero byte, at most 100 characters
};

// Why an index is refused. Every kind but kNone makes the operation fail with
// runtime error kIndexDamaged.
enum class NdxDamage {
  kNone,
  kShort,         // the file ends inside the header
  kKeyLength,     // key length 0, above 100, or not 8 for a numeric key
  kEntrySize,     // entry size below 8 + key length, or no two entries fit a page
  kMaxKeys,       // most keys per page below 2 or above what a page holds
  kRoot,          // root 0, beyond the file, or not below the next free page
  kKeyCount,      // a page says it holds more keys than it can
  kChild,         // a child page 0 in a branch, beyond the file, or a mix of leaf and branch
  kCycle,         // a child page is already on the path above it
  kTooDeep,       // the path would need more than 15 levels
  kRecord,        // a leaf entry names a record outside the table
};

// Decodes page 0 (512 bytes or fewer when the file is short); `file_pages` is the
// number of whole pages the file holds. Pure.
NdxDamage NdxDecodeHeader(std::span<const uint8_t> page0, uint32_t file_pages, NdxHeader& out);
// The 512 bytes of page 0 for `header` (its expression cut to 99 characters).
std::array<uint8_t, ndx::kPageSize> NdxEncodeHeader(const NdxHeader& header);

// Read access to one page's bytes; `bytes` is the whole 512-byte page (or the larger
// work buffer of a split).
struct NdxPage {
  std::span<const uint8_t> bytes;
  uint16_t entry_size;

  uint32_t Count() const { return le::GetU32(bytes, ndx::kCountOffset); }
  bool IsLeaf() const { return le::GetU32(bytes, ndx::kEntriesOffset) == 0; }
  // Child of entry i; for i = n the rightmost child (it sits where entry n would).
  uint32_t Child(uint32_t i) const {
    return le::GetU32(bytes, ndx::EntryAt(entry_size, i) + ndx::kChildOffset);
  }
  uint32_t Rec(uint32_t i) const {
    return le::GetU32(bytes, ndx::EntryAt(entry_size, i) + ndx::kRecOffset);
  }
  // The key of entry i, `key_len` bytes.
  std::string_view Key(uint32_t i, uint16_t key_len) const {
    return {reinterpret_cast<const char*>(bytes.data()) + ndx::EntryAt(entry_size, i) +
                ndx::kKeyOffset,
            key_len};
  }
};

// Checks what navigation relies on in one page: a key count the page can hold and,
// in a branch, every child (rightmost included) within 1 .. page_limit - 1. Pure.
NdxDamage NdxCheckPage(std::span<const uint8_t> page, uint16_t entry_size, uint32_t page_limit);

// The first broken layout rule of a page, or an empty text: NdxCheckPage's rules,
// at most `max_keys` keys, leaf children and branch record numbers all zero. For tests
// and debug checks.
std::string NdxCheckInvariants(std::span<const uint8_t> page, uint16_t entry_size,
                               uint16_t max_keys, uint32_t page_limit);

}  // namespace zemlak
