#pragma once
// Test hooks of the block cache.
#include <cstdint>
#include <string>

namespace zemlak {

// The first broken invariant of the cache, or an empty text when all hold.
std::string CacheCheckInvariants();

// What a test may want to know about block `index` of the pool.
struct CacheBlockView {
  int kind;  // 0 free, 1 table records, 2 index pages
  uint32_t first;
  uint16_t count;
  uint16_t stamp;
  bool dirty;
  bool in_tree;
};
CacheBlockView CacheBlockForTest(uint16_t index);
uint16_t CacheClockForTest();
// Sets the use clock, so that tests reach its wrap-around quickly.
void CacheSetClockForTest(uint16_t value);

}  // namespace zemlak
