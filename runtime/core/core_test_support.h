#pragma once
// Small helpers for the core's tests: pool budgets and byte patterns, beside the
// shared scratch directory and whole-file reads and writes.
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/platform/platform_test_support.h"

namespace zemlak::testing {

// The smallest memory budget that gives a pool of `blocks` blocks: the start
// reserve, a block table of blocks + 2 entries and blocks + 1 blocks, one block's
// worth staying free for the write buffer.
inline uint64_t PoolBudgetFor(uint16_t blocks, uint32_t block_size = 16384) {
  return 10240 + 8 * (uint64_t{blocks} + 2) + (uint64_t{blocks} + 1) * (block_size + 32);
}

// Bytes that differ from record to record and from position to position.
inline std::vector<uint8_t> Pattern(std::size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  std::minstd_rand next(seed + 1);
  for (auto& b : bytes) b = static_cast<uint8_t>(next() % 251 + 1);
  return bytes;
}

}  // namespace zemlak::testing
