#pragma once
// Test support for index files: index files written byte by byte (independently of
// the engine's encoder) and an independent walk of an index file's bytes that checks
// the page layout and the tree's order and returns its entries in order.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zemlak::testing {

struct NdxSpec {
  uint16_t key_len = 6;
  uint16_t max_keys = 4;
  bool numeric = false;
  bool unique = false;
  uint16_t entry_size = 0;  // 0: 8 + key length rounded up to a multiple of 4
  std::string expression = "NAME";
};
// Page 0 and the tree of `entries` (key bytes and record, in order): full leaves
// from page 1 on, then each level of branches above them; without entries one empty
// leaf as page 1 (root 1, next free 2).
std::vector<uint8_t> BuildNdx(const NdxSpec& spec,
                              const std::vector<std::pair<std::string, uint32_t>>& entries = {});

struct NdxWalk {
  std::vector<std::pair<std::string, uint32_t>> entries;  // key bytes, record, in order
  uint32_t root = 0;
  uint32_t next_free = 0;
  uint32_t levels = 0;   // pages on the path from the root to a leaf
  std::string fault;     // the first broken rule, empty when all hold
};
// Walks `file`: every page within the file and below next free, key counts within
// the page's maximum, leaves with child 0 and a record, branches with children and
// no record, every leaf at the same depth, keys ascending (bytes, or doubles for a
// numeric index), and each branch key equal to the greatest key of its child.
NdxWalk WalkNdx(const std::vector<uint8_t>& file);

}  // namespace zemlak::testing
