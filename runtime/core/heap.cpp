// The runtime heap inside pool blocks.
//
// A heap block, at offsets from its start:
//   offset | size | meaning
//   0      | 8    | anchor: guard 4711, block number, offset of the first free chunk, 0
//   8      | ...  | chunks: an 8-byte header (guard, block number, next free, size)
//                   followed by `size` data bytes
// Free chunks are linked in ascending order of their offsets; `next` 0 ends the list.
// Chunk sizes are multiples of 8, so every chunk's data is aligned for any object
// the runtime keeps here.
#include "runtime/core/heap.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/cache_internal.h"
#include "runtime/core/errors.h"
#include "runtime/core/heap_internal.h"
#include "runtime/core/heap_testing.h"
#include "runtime/core/pool.h"
#include "runtime/core/start.h"

namespace zemlak {
namespace {

constexpr uint16_t kGuard = 4711;
constexpr uint16_t kHeaderSize = 8;
constexpr uint16_t kFirstChunk = 8;
constexpr uint16_t kMaxHeapBlocks = 129;
constexpr uint32_t kGranule = 8;
// A free chunk is split only when more than this many bytes would be left over.
constexpr uint32_t kSplitSlack = 20;

struct Header {
  uint16_t guard;
  uint16_t block;
  uint16_t next;
  uint16_t size;
};
static_assert(sizeof(Header) == kHeaderSize);

struct HeapState {
  uint16_t blocks = 0;
};
HeapState heap;

// Data bytes of the one free chunk of an empty heap block.
uint32_t EmptyChunkSize() {
  return (RtBlockSize() + kBlockOverhead - kFirstChunk - kHeaderSize) / kGranule * kGranule;
}

Header Read(const uint8_t* base, uint16_t offset) {
  Header h;
  std::memcpy(&h, base + offset, sizeof h);
  return h;
}

void Write(uint8_t* base, uint16_t offset, const Header& h) {
  std::memcpy(base + offset, &h, sizeof h);
}

Header ReadGuarded(const uint8_t* base, uint16_t offset) {
  Header h = Read(base, offset);
  if (h.guard != kGuard) RtError(RuntimeError::kHeapDamaged);
  return h;
}

void SetUpBlock(uint16_t number) {
  uint8_t* base = PoolBlock(number);
  Write(base, 0, Header{kGuard, number, kFirstChunk, 0});
  Write(base, kFirstChunk, Header{kGuard, number, 0, static_cast<uint16_t>(EmptyChunkSize())});
}

// Takes the next pool block for the heap; false when only one cache block is left
// or blocks are lent to the index builder.
bool Grow() {
  if (heap.blocks >= kMaxHeapBlocks) RtError(RuntimeError::kHeapFull);
  uint16_t first = PoolFirstCacheBlock();
  if (first != heap.blocks || first + 1 >= RtBlockCount()) return false;
  uint16_t number = CacheYieldFirstBlock();
  SetUpBlock(number);
  heap.blocks = number + 1;
  return true;
}

// First fit in heap block `number`: the data of a chunk of at least `size` bytes,
// or nullptr.
void* TakeFrom(uint16_t number, uint32_t size) {
  uint8_t* base = PoolBlock(number);
  uint16_t previous = 0;
  Header prev = ReadGuarded(base, 0);
  while (prev.next != 0) {
    uint16_t offset = prev.next;
    Header chunk = ReadGuarded(base, offset);
    if (chunk.size >= size) {
      if (chunk.size > size + kSplitSlack) {
        chunk.size = static_cast<uint16_t>(chunk.size - size - kHeaderSize);
        Write(base, offset, chunk);
        auto carved = static_cast<uint16_t>(offset + kHeaderSize + chunk.size);
        Write(base, carved, Header{kGuard, number, 0, static_cast<uint16_t>(size)});
        return base + carved + kHeaderSize;
      }
      prev.next = chunk.next;
      Write(base, previous, prev);
      return base + offset + kHeaderSize;
    }
    previous = offset;
    prev = chunk;
  }
  return nullptr;
}

}  // namespace

void HeapInit() { heap = HeapState{}; }

namespace {

// The request rounded up to the granule; one larger than a block can hold raises 44.
uint32_t Rounded(uint32_t size) {
  uint64_t rounded = (uint64_t{size} + kGranule - 1) / kGranule * kGranule;
  if (rounded > EmptyChunkSize()) RtError(RuntimeError::kTooLarge);
  return static_cast<uint32_t>(rounded);
}

// A chunk from the heap blocks there are, else from a new one (`grow` decides).
template <typename Grows>
void* Take(uint32_t size, Grows grow) {
  const uint32_t wanted = Rounded(size);
  for (uint16_t number = 0; number < heap.blocks; ++number) {
    if (void* chunk = TakeFrom(number, wanted)) return chunk;
  }
  if (!grow()) return nullptr;
  return TakeFrom(heap.blocks - 1, wanted);
}

}  // namespace

uint32_t MemLargestChunk() { return EmptyChunkSize(); }

void* MemTryAlloc(uint32_t size) { return Take(size, Grow); }

void* MemTryAllocWithinLimit(uint32_t size) {
  return Take(size, [] { return heap.blocks < kMaxHeapBlocks && Grow(); });
}

void* MemAlloc(uint32_t size) {
  void* chunk = MemTryAlloc(size);
  if (chunk == nullptr) RtError(RuntimeError::kOutOfMemory);
  return chunk;
}

void* MemAllocZero(uint32_t size) {
  void* chunk = MemAlloc(size);
  std::memset(chunk, 0, size);
  return chunk;
}

void MemFree(void* chunk) {
  if (chunk == nullptr) return;
  auto* data = static_cast<uint8_t*>(chunk);
  Header freed = Read(data - kHeaderSize, 0);
  if (freed.guard != kGuard) RtError(RuntimeError::kHeapDamaged);
  if (freed.block >= heap.blocks) RtError(RuntimeError::kFreeOutsideHeap);
  uint8_t* base = PoolBlock(freed.block);
  Header anchor = ReadGuarded(base, 0);
  auto distance = reinterpret_cast<uintptr_t>(data - kHeaderSize) - reinterpret_cast<uintptr_t>(base);
  if (reinterpret_cast<uintptr_t>(data) < reinterpret_cast<uintptr_t>(base) + kHeaderSize +
                                              kFirstChunk ||
      distance > RtBlockSize() + 24) {
    RtError(RuntimeError::kFreeOutsideHeap);
  }
  auto offset = static_cast<uint16_t>(distance);

  uint16_t previous = 0;
  Header prev = anchor;
  while (prev.next != 0 && prev.next < offset) {
    previous = prev.next;
    prev = ReadGuarded(base, previous);
  }
  // A chunk already on the free list would be linked twice: the heap is damaged.
  if (prev.next == offset) RtError(RuntimeError::kHeapDamaged);

  uint16_t current = offset;
  Header cur = freed;
  if (previous != 0 && previous + kHeaderSize + prev.size == offset) {
    prev.size = static_cast<uint16_t>(prev.size + freed.size + kHeaderSize);
    current = previous;
    cur = prev;
  } else {
    cur.next = prev.next;
    prev.next = offset;
    Write(base, previous, prev);
  }
  if (cur.next != 0 && current + kHeaderSize + cur.size == cur.next) {
    Header following = ReadGuarded(base, cur.next);
    cur.size = static_cast<uint16_t>(cur.size + following.size + kHeaderSize);
    cur.next = following.next;
  }
  Write(base, current, cur);
}

void* MemResize(void* chunk, uint32_t size) {
  if (size == 0) return nullptr;
  void* fresh = MemAlloc(size);
  if (chunk != nullptr) {
    Header old = Read(static_cast<uint8_t*>(chunk) - kHeaderSize, 0);
    std::memcpy(fresh, chunk, std::min<uint32_t>(old.size, size));
    MemFree(chunk);
  }
  return fresh;
}

uint16_t HeapBlockCountForTest() { return heap.blocks; }

std::vector<HeapFreeChunk> HeapFreeListForTest(uint16_t block) {
  std::vector<HeapFreeChunk> list;
  const uint8_t* base = PoolBlock(block);
  for (uint16_t offset = Read(base, 0).next; offset != 0; offset = Read(base, offset).next) {
    list.push_back({offset, Read(base, offset).size});
  }
  return list;
}

uint16_t HeapChunkSizeForTest(const void* chunk) {
  return Read(static_cast<const uint8_t*>(chunk) - kHeaderSize, 0).size;
}

}  // namespace zemlak
