#include "runtime/core/pool.h"

#include "runtime/core/errors.h"
#include "runtime/core/start.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

// Operating-system memory held back during start-up, so that allocations made
// after start-up find room.
constexpr uint64_t kStartReserve = 10240;
constexpr uint64_t kMaxBlocks = 65535;
// The write buffer: one fixed size, large enough that sequential output goes out in
// few writes whatever the budget leaves.
constexpr uint32_t kWriteBufferSize = 64 * 1024;

struct PoolState {
  uint32_t block_size = kDefaultBlockSize;
  uint16_t count = 0;
  uint16_t first_cache = 0;
  // The block table: count + 1 entries, entry `count` the write buffer.
  uint8_t** table = nullptr;
  uint64_t table_bytes = 0;
  uint16_t claimed_blocks = 0;
  // The blocks' memory: one area the system fills in as blocks are first used, so
  // that start-up costs nothing per block. Blocks lie `stride` bytes apart.
  uint8_t* blocks = nullptr;
  uint64_t blocks_bytes = 0;
  uint8_t* write_buffer = nullptr;
  void* reserve = nullptr;
};
PoolState pool;

// Bytes from one block to the next: the allocation rounded to keep blocks aligned to 16.
uint64_t Stride() { return (uint64_t{pool.block_size} + kBlockOverhead + 15) / 16 * 16; }

uint64_t BlocksThatFit() {
  uint64_t fit = platform::MemoryLargestFree() / (pool.block_size + kBlockOverhead);
  return fit > kMaxBlocks ? kMaxBlocks : fit;
}

}  // namespace

uint32_t RtBlockSize() { return pool.block_size; }
uint16_t RtBlockCount() { return pool.count; }
uint8_t* PoolBlock(uint16_t index) { return pool.table[index]; }
uint16_t PoolFirstCacheBlock() { return pool.first_cache; }
void PoolSetFirstCacheBlock(uint16_t index) { pool.first_cache = index; }
std::span<uint8_t> PoolWriteBuffer() {
  return {pool.write_buffer, pool.write_buffer == nullptr ? 0 : kWriteBufferSize};
}

uint16_t PoolBuild(uint32_t block_size) {
  if (block_size > 1000 && block_size < 65000) pool.block_size = block_size;
  pool.reserve = platform::MemoryAllocate(kStartReserve);
  if (pool.reserve == nullptr) RtError(RuntimeError::kNoReserve);

  uint64_t entries = BlocksThatFit() + 1;
  pool.table = static_cast<uint8_t**>(platform::MemoryAllocate(entries * sizeof(uint8_t*)));
  if (pool.table == nullptr) RtError(RuntimeError::kNoBlockTable);
  pool.table_bytes = entries * sizeof(uint8_t*);
  for (uint64_t i = 0; i < entries; ++i) pool.table[i] = nullptr;

  uint64_t fit = BlocksThatFit();
  if (fit < 3) RtError(RuntimeError::kTooFewBlocks);
  // One block's worth of the budget stays free, for allocations after start-up.
  uint16_t count = static_cast<uint16_t>(fit - 1);
  for (uint16_t i = 0; i < count; ++i) {
    if (!platform::MemoryClaim(pool.block_size + kBlockOverhead)) RtError(RuntimeError::kNoBlock);
    pool.claimed_blocks = i + 1;
  }

  pool.write_buffer = static_cast<uint8_t*>(platform::MemoryMap(kWriteBufferSize));
  if (pool.write_buffer == nullptr) RtError(RuntimeError::kNoWriteBuffer);
  pool.blocks_bytes = Stride() * count;
  pool.blocks = static_cast<uint8_t*>(platform::MemoryMap(pool.blocks_bytes));
  if (pool.blocks == nullptr) RtError(RuntimeError::kNoBlock);
  for (uint16_t i = 0; i < count; ++i) pool.table[i] = pool.blocks + Stride() * i;
  pool.table[count] = pool.write_buffer;

  platform::MemoryRelease(pool.reserve, kStartReserve);
  pool.reserve = nullptr;
  pool.count = count;
  pool.first_cache = 0;
  return count;
}

void PoolRelease() {
  platform::MemoryUnclaim(uint64_t{pool.claimed_blocks} * (pool.block_size + kBlockOverhead));
  platform::MemoryUnmap(pool.blocks, pool.blocks_bytes);
  platform::MemoryUnmap(pool.write_buffer, kWriteBufferSize);
  platform::MemoryRelease(pool.table, pool.table_bytes);
  platform::MemoryRelease(pool.reserve, kStartReserve);
  pool = PoolState{};
}

}  // namespace zemlak
