#pragma once
// One bit per memo block, for the units that follow which blocks of a memo file the
// records use (the check and the repair): an eighth of a byte per block of the memo
// file, whatever the number of records. Bits past the size read as clear and are
// never set.
#include <bit>
#include <cstdint>
#include <vector>

namespace zemlak::table_internal {

class BlockBitmap {
 public:
  BlockBitmap() = default;
  explicit BlockBitmap(uint32_t blocks) : words_((uint64_t{blocks} + 63) / 64), size_(blocks) {}

  uint32_t size() const { return size_; }
  bool Test(uint32_t block) const {
    return block < size_ && (words_[block / 64] >> (block % 64) & 1) != 0;
  }
  // Sets the bit of `block` (nothing past the size); returns whether it was set before.
  bool TestAndSet(uint32_t block) {
    if (block >= size_) return false;
    const uint64_t bit = uint64_t{1} << (block % 64);
    const bool was = (words_[block / 64] & bit) != 0;
    words_[block / 64] |= bit;
    return was;
  }
  void Clear(uint32_t block) {
    if (block < size_) words_[block / 64] &= ~(uint64_t{1} << (block % 64));
  }
  // The first set block after `block`, or UINT32_MAX when none.
  uint32_t NextAfter(uint32_t block) const {
    uint64_t at = uint64_t{block} + 1;
    while (at < size_) {
      const uint64_t word = words_[at / 64] >> (at % 64);
      if (word != 0) {
        const uint64_t found = at + static_cast<uint64_t>(std::countr_zero(word));
        return found < size_ ? static_cast<uint32_t>(found) : UINT32_MAX;
      }
      at = (at / 64 + 1) * 64;
    }
    return UINT32_MAX;
  }

 private:
  std::vector<uint64_t> words_;
  uint32_t size_ = 0;
};

}  // namespace zemlak::table_internal
