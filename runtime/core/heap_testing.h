#pragma once
// Test hooks of the heap.
#include <cstdint>
#include <vector>

namespace zemlak {

// Number of heap blocks taken so far.
uint16_t HeapBlockCountForTest();
// The free chunks of heap block `block` in list order: (offset, size) pairs.
struct HeapFreeChunk {
  uint16_t offset;
  uint16_t size;
};
std::vector<HeapFreeChunk> HeapFreeListForTest(uint16_t block);
// The size field of an allocated chunk (its data bytes).
uint16_t HeapChunkSizeForTest(const void* chunk);

}  // namespace zemlak
