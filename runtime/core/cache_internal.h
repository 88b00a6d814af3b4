#pragma once
// What the rest of the core needs of the cache: setting it up over a new pool,
// and giving its lowest block to the heap.
#include <cstdint>

namespace zemlak {

// Forgets every block and the write buffer's owner; all `count` blocks are free.
void CacheInit(uint16_t count);
// Writes back and frees the first cache block and moves the boundary up by one;
// returns the block's index. The caller checked that another cache block remains.
uint16_t CacheYieldFirstBlock();

}  // namespace zemlak
