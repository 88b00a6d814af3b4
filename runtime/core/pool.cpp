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
constexpr uint64_t kMaxWriteBuffer = 65535;

struct PoolState {
  uint32_t block_size = kDefaultBlockSize;
  uint16_t count = 0;
  uint16_t first_cache = 0;
  // The block table: count + 1 entries, entry `count` the write buffer.
  uint8_t** table = nullptr;
  uint64_t table_bytes = 0;
  uint16_t allocated_blocks = 0;
  uint8_t* write_buffer = nullptr;
  uint16_t write_size = 0;
  void* reserve = nullptr;
};
PoolState pool;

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
std::span<uint8_t> PoolWriteBuffer() { return {pool.write_buffer, pool.write_size}; }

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
  // One block's worth of memory stays free for the write buffer.
  uint16_t count = static_cast<uint16_t>(fit - 1);
  for (uint16_t i = 0; i < count; ++i) {
    auto* block = static_cast<uint8_t*>(platform::MemoryAllocate(pool.block_size + kBlockOverhead));
    if (block == nullptr) RtError(RuntimeError::kNoBlock);
    pool.table[i] = block;
    pool.allocated_blocks = i + 1;
  }

  uint64_t free_bytes = platform::MemoryLargestFree();
  uint64_t write_size = free_bytes < 16 ? 0 : free_bytes - 16;
  if (write_size > kMaxWriteBuffer) write_size = kMaxWriteBuffer;
  pool.write_buffer = static_cast<uint8_t*>(platform::MemoryAllocate(write_size));
  if (pool.write_buffer == nullptr) RtError(RuntimeError::kNoWriteBuffer);
  pool.write_size = static_cast<uint16_t>(write_size);
  pool.table[count] = pool.write_buffer;

  platform::MemoryRelease(pool.reserve, kStartReserve);
  pool.reserve = nullptr;
  pool.count = count;
  pool.first_cache = 0;
  return count;
}

void PoolRelease() {
  for (uint16_t i = 0; i < pool.allocated_blocks; ++i) {
    platform::MemoryRelease(pool.table[i], pool.block_size + kBlockOverhead);
  }
  platform::MemoryRelease(pool.write_buffer, pool.write_size);
  platform::MemoryRelease(pool.table, pool.table_bytes);
  platform::MemoryRelease(pool.reserve, kStartReserve);
  pool = PoolState{};
}

}  // namespace zemlak
