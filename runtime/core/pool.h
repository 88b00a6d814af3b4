#pragma once
// The block pool, inside the core: equal blocks of block size + 32 bytes taken
// from the memory budget at start-up (their pages provided by the system on first
// use), and the sequential write buffer of 64 KiB beside them.
// Blocks 0 .. first cache block - 1 serve the heap, the others the cache. The pool
// only holds memory; the heap and the cache give the blocks their meaning.
#include <cstdint>
#include <span>

namespace zemlak {

constexpr uint32_t kDefaultBlockSize = 16384;
// Bytes of every block allocation beyond its data area.
constexpr uint32_t kBlockOverhead = 32;
// Offset of a cache block's data area in its allocation (aligned to 16).
constexpr uint32_t kCacheDataOffset = 32;

// Builds the pool from the memory budget: the work of RtStart. Raises kNoReserve .. kNoWriteBuffer.
uint16_t PoolBuild(uint32_t block_size);
// Gives every allocation back to the budget and forgets the pool.
void PoolRelease();

// The allocation of block `index` (block size + 32 bytes); index < RtBlockCount().
uint8_t* PoolBlock(uint16_t index);
uint16_t PoolFirstCacheBlock();
void PoolSetFirstCacheBlock(uint16_t index);
// The sequential write buffer (empty before start-up).
std::span<uint8_t> PoolWriteBuffer();

}  // namespace zemlak
