/*
 * Exercises the runtime heap through its public calls and compares the outcome with the block
 * count, free lists and chunk sizes that the test hooks read out of the blocks. The fixture resets
 * the runtime before a test, so the heap starts without blocks and the layout can be predicted: a
 * split carves from the high end of a free chunk, so later chunks lie lower. Fatal runtime errors
 * are trapped and arrive as exceptions, which FatalCode turns back into codes to compare.
 */
#include "runtime/core/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/core_test_support.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/heap_testing.h"
#include "runtime/core/start.h"
#include "runtime/core/start_testing.h"

namespace zemlak {
namespace {

// At the default block size a block takes 16384 + 32 = 16416 bytes, so 16 MiB holds about a
// thousand of them, and the tests of the 129-block limit reach it before the pool runs out.
constexpr uint64_t kBudget = 16 * 1024 * 1024;

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtTrapFatalForTest(true);
    RtResetForTest(kBudget);
  }
  void TearDown() override { RtTrapFatalForTest(false); }

  // Takes a plain function pointer, so the lambdas passed in cannot capture; pointers they need
  // sit in static locals. kNone means that the action returned without raising.
  static RuntimeError FatalCode(void (*action)()) {
    try {
      action();
    } catch (const RtFatalForTest& fatal) {
      return fatal.code;
    }
    return RuntimeError::kNone;
  }

  // Data bytes of the one free chunk of a fresh heap block.
  static uint32_t WholeBlock() { return RtBlockSize() + 16; }
};

TEST_F(HeapTest, ChunkSizesAreRoundedToTheGranule) {
  struct Case {
    uint32_t asked;
    uint16_t chunk;
  };
  for (Case c : {Case{1, 8}, Case{4, 8}, Case{8, 8}, Case{9, 16}, Case{100, 104}}) {
    SCOPED_TRACE(c.asked);
    void* p = MemAlloc(c.asked);
    EXPECT_EQ(c.chunk, HeapChunkSizeForTest(p));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 8);
    MemFree(p);
  }
}

// A free chunk of `size` data bytes is made between two allocated chunks; then a
// request of 8 bytes is served from it.
TEST_F(HeapTest, SplitsOnlyWhenMoreThanTwentyBytesWouldRemain) {
  struct Case {
    uint16_t free_size;
    bool split;
  };
  for (Case c : {Case{24, false}, Case{32, true}, Case{56, true}}) {
    SCOPED_TRACE(c.free_size);
    RtResetForTest(kBudget);
    // After the filler the free chunk has free_size + 24 bytes, and after the hole 16. Splitting
    // for 8 bytes needs more than 28, so `keep` takes all 16 and the free list is empty.
    void* filler = MemAlloc(WholeBlock() - c.free_size - 16 - 8 - 8);
    void* hole = MemAlloc(c.free_size);
    void* keep = MemAlloc(8);
    ASSERT_EQ(1u, HeapBlockCountForTest());
    ASSERT_TRUE(HeapFreeListForTest(0).empty());
    MemFree(hole);
    ASSERT_EQ(1u, HeapFreeListForTest(0).size());
    void* small = MemAlloc(8);
    // A request of 8 splits above 8 + 20 = 28 bytes: 24 is handed out whole, 32 leaves 32 - 8 - 8
    // = 16 bytes free, and 56 leaves 40.
    if (c.split) {
      EXPECT_EQ(8u, HeapChunkSizeForTest(small));
      EXPECT_EQ(static_cast<char*>(hole) + c.free_size - 8, small) << "carved from the end";
      ASSERT_EQ(1u, HeapFreeListForTest(0).size());
      EXPECT_EQ(c.free_size - 16, HeapFreeListForTest(0)[0].size);
    } else {
      EXPECT_EQ(c.free_size, HeapChunkSizeForTest(small));
      EXPECT_EQ(hole, small);
      EXPECT_TRUE(HeapFreeListForTest(0).empty());
    }
    MemFree(filler);
    MemFree(keep);
  }
}

TEST_F(HeapTest, FirstFitTakesTheLowestChunkThatIsLargeEnough) {
  auto* a = static_cast<char*>(MemAlloc(64));
  void* b = MemAlloc(64);
  auto* c = static_cast<char*>(MemAlloc(64));
  // Fits the remaining space exactly, so later requests depend on the two holes. `b` stays
  // allocated between them and keeps them from merging.
  void* filler = MemAlloc(WholeBlock() - 3 * (64 + 8));
  ASSERT_LT(c, a) << "chunks are carved from the end of the free space";
  MemFree(a);
  MemFree(c);
  // 64 exceeds 40 + 20, so the hole splits: 64 - 40 - 8 = 16 bytes stay free at its start, and the
  // new data begins at c + 16 + 8.
  auto* first = static_cast<char*>(MemAlloc(40));
  EXPECT_EQ(c + 24, first) << "split from the end of the lower hole";
  auto* second = static_cast<char*>(MemAlloc(64));
  EXPECT_EQ(a, second) << "the rest of the lower hole is too small";
  EXPECT_EQ(1u, HeapBlockCountForTest());
  MemFree(b);
  MemFree(filler);
}

TEST_F(HeapTest, NeighboursMergeInEitherOrder) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    RtResetForTest(kBudget);
    void* a = MemAlloc(40);
    void* b = MemAlloc(40);
    void* c = MemAlloc(40);
    // In address order the chunks are c, b, a, with the free rest below c. Starting with `a`, the
    // last release joins free space on both sides; starting with `c`, each release extends the
    // chunk below it.
    MemFree(forward ? a : c);
    MemFree(b);
    MemFree(forward ? c : a);
    std::vector<HeapFreeChunk> list = HeapFreeListForTest(0);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(WholeBlock(), list[0].size);
  }
}

TEST_F(HeapTest, LargestRequestFillsAWholeBlockAndOneMoreByteIsRefused) {
  void* small = MemAlloc(8);
  // The small chunk occupies block 0, so this opens block 1. Of 16384 + 32 bytes the anchor and
  // one header take 16, leaving 16400; block size + 17 rounds up to block size + 24, which is too
  // large.
  void* whole = MemAlloc(WholeBlock());
  EXPECT_EQ(2u, HeapBlockCountForTest());
  EXPECT_EQ(WholeBlock(), HeapChunkSizeForTest(whole));
  EXPECT_EQ(RuntimeError::kTooLarge, FatalCode([] { (void)MemAlloc(RtBlockSize() + 17); }));
  MemFree(whole);
  MemFree(small);
}

TEST_F(HeapTest, DamagedGuardIsFoundByTheNextVisit) {
  void* whole = MemAlloc(WholeBlock());
  MemFree(whole);
  std::memset(static_cast<char*>(whole) - 8, 0x55, 8);  // the free chunk's header
  EXPECT_EQ(RuntimeError::kHeapDamaged, FatalCode([] { (void)MemAlloc(16); }));
  // The damaged header is still on the free list, so the second half needs a new heap.
  RtResetForTest(kBudget);
  static void* c;
  c = MemAlloc(16);
  std::memset(static_cast<char*>(c) - 8, 0, 2);
  EXPECT_EQ(RuntimeError::kHeapDamaged, FatalCode([] { MemFree(c); }));
}

TEST_F(HeapTest, FreeingAChunkTwiceIsDamage) {
  static void* a;
  a = MemAlloc(16);
  // Lies between `a` and the rest of the free space, so the freed `a` stays a list entry of its
  // own and the second release meets its offset there.
  void* b = MemAlloc(16);
  MemFree(a);
  EXPECT_EQ(RuntimeError::kHeapDamaged, FatalCode([] { MemFree(a); }));
  MemFree(b);
}

TEST_F(HeapTest, ChunkOutsideItsBlockIsRefused) {
  static uint8_t fake[64];
  // A well-formed header that names heap block 0 but lies elsewhere.
  const uint16_t header[4] = {4711, 0, 0, 16};
  (void)MemAlloc(8);
  // The guard is right and block 0 exists after the allocation above, so only the address check
  // can refuse this chunk.
  std::memcpy(fake + 16, header, sizeof header);
  EXPECT_EQ(RuntimeError::kFreeOutsideHeap, FatalCode([] { MemFree(fake + 24); }));
}

TEST_F(HeapTest, NeverMoreThan129HeapBlocks) {
  for (int i = 0; i < 129; ++i) (void)MemAlloc(WholeBlock());
  EXPECT_EQ(129u, HeapBlockCountForTest());
  EXPECT_EQ(RuntimeError::kHeapFull, FatalCode([] { (void)MemAlloc(8); }));
}

TEST_F(HeapTest, WithinLimitAnswersNullWhereTheLimitWouldRaise) {
  void* last = nullptr;
  for (int i = 0; i < 129; ++i) last = MemAlloc(WholeBlock());
  EXPECT_EQ(nullptr, MemTryAllocWithinLimit(8));
  EXPECT_EQ(129u, HeapBlockCountForTest());
  MemFree(last);
  EXPECT_NE(nullptr, MemTryAllocWithinLimit(8)) << "a free chunk is still served";
}

TEST_F(HeapTest, HeapLeavesOneBlockToTheCache) {
  for (uint16_t blocks : {uint16_t{2}, uint16_t{5}}) {
    SCOPED_TRACE(blocks);
    RtResetForTest(testing::PoolBudgetFor(blocks));
    ASSERT_EQ(blocks, RtBlockCount());
    // With 5 blocks the heap may take 4; the next request finds only the cache's block left and
    // gets nullptr, which MemAlloc turns into kOutOfMemory.
    for (int i = 0; i < blocks - 1; ++i) EXPECT_NE(nullptr, MemTryAlloc(WholeBlock()));
    EXPECT_EQ(nullptr, MemTryAlloc(WholeBlock()));
    EXPECT_EQ(RuntimeError::kOutOfMemory, FatalCode([] { (void)MemAlloc(RtBlockSize()); }));
  }
}

TEST_F(HeapTest, AllocZeroClearsReusedBytes) {
  void* a = MemAlloc(64);
  std::memset(a, 0xAB, 64);
  // The chunk merges back and the next request is carved from the same place, so the 0xAB bytes
  // are really reused.
  MemFree(a);
  auto* b = static_cast<uint8_t*>(MemAllocZero(64));
  EXPECT_EQ(a, b);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(0, b[i]) << i;
  MemFree(b);
}

TEST_F(HeapTest, ResizeKeepsWhatFits) {
  auto* a = static_cast<char*>(MemAlloc(10));
  std::memcpy(a, "abcdefghij", 10);
  auto* bigger = static_cast<char*>(MemResize(a, 100));
  EXPECT_EQ(0, std::memcmp(bigger, "abcdefghij", 10));
  auto* smaller = static_cast<char*>(MemResize(bigger, 3));
  EXPECT_EQ(0, std::memcmp(smaller, "abc", 3));
  EXPECT_EQ(nullptr, MemResize(smaller, 0));
  EXPECT_EQ('a', smaller[0]) << "size 0 leaves the chunk alone";
  MemFree(smaller);
  EXPECT_NE(nullptr, MemResize(nullptr, 5));
}

// Random allocations, releases and resizes: contents survive, and every block's
// free list stays ascending, fully merged and inside its block, with free and
// allocated bytes adding up to the block.
TEST_F(HeapTest, RandomRunKeepsContentsAndAWellFormedFreeList) {
  struct Live {
    uint8_t* data;
    uint32_t size;
    uint8_t fill;
  };
  std::vector<Live> live;
  // The fixed seed makes a failing step repeatable.
  std::mt19937 random(4711);
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    uint32_t choice = random() % 10;
    if (choice < 5 || live.empty()) {
      uint32_t size = random() % 3 == 0 ? random() % 4000 : random() % 64;
      auto* data = static_cast<uint8_t*>(MemAlloc(size));
      auto fill = static_cast<uint8_t>(step);
      std::fill_n(data, size, fill);
      live.push_back({data, size, fill});
    } else {
      std::size_t i = random() % live.size();
      Live& l = live[i];
      ASSERT_TRUE(std::all_of(l.data, l.data + l.size, [&](uint8_t b) { return b == l.fill; }));
      if (choice < 9) {
        MemFree(l.data);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        // At least 1, because MemResize answers size 0 with nullptr and keeps the old chunk.
        uint32_t size = random() % 200 + 1;
        l.data = static_cast<uint8_t*>(MemResize(l.data, size));
        // Fills just the added tail, so the later check still proves what MemResize copied:
        // growing from 50 to 120 bytes writes 70, shrinking writes none.
        std::fill_n(l.data + std::min(l.size, size), size - std::min(l.size, size), l.fill);
        l.size = size;
      }
    }
  }
  // A block counts as its largest chunk plus that chunk's 8-byte header; the anchor is left out.
  const uint64_t capacity = uint64_t{HeapBlockCountForTest()} * (WholeBlock() + 8);
  uint64_t in_use = 0;
  for (const Live& l : live) in_use += HeapChunkSizeForTest(l.data) + 8;
  for (uint16_t block = 0; block < HeapBlockCountForTest(); ++block) {
    SCOPED_TRACE(block);
    std::vector<HeapFreeChunk> list = HeapFreeListForTest(block);
    for (std::size_t i = 0; i < list.size(); ++i) {
      in_use += list[i].size + 8;
      EXPECT_GE(list[i].offset, 8u);
      EXPECT_LE(list[i].offset + 8u + list[i].size, RtBlockSize() + 32) << "inside the block";
      if (i > 0) {
        // Equality would mean two adjacent free chunks that were not merged.
        EXPECT_GT(list[i].offset, list[i - 1].offset + 8u + list[i - 1].size)
            << "ascending, and neighbours merged";
      }
    }
  }
  EXPECT_EQ(capacity, in_use) << "free and allocated chunks cover every block";
  for (const Live& l : live) MemFree(l.data);
  for (uint16_t block = 0; block < HeapBlockCountForTest(); ++block) {
    EXPECT_EQ(1u, HeapFreeListForTest(block).size()) << "everything merges back";
  }
}

TEST_F(HeapTest, StandardContainersLiveOnTheHeap) {
  using Text = std::basic_string<char, std::char_traits<char>, RtAllocator<char>>;
  std::map<int, Text, std::less<int>, RtAllocator<std::pair<const int, Text>>> names;
  std::vector<int, RtAllocator<int>> numbers;
  for (int i = 0; i < 2000; ++i) {
    numbers.push_back(i * 3);
    names.emplace(i, Text(40, static_cast<char>('a' + i % 26)));
  }
  EXPECT_GT(HeapBlockCountForTest(), 1u);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(i * 3, numbers[i]);
    ASSERT_EQ(Text(40, static_cast<char>('a' + i % 26)), names.at(i));
  }
  names.clear();
  numbers.clear();
  // clear() keeps the vector's buffer; it has to go back too before the block can be one free
  // chunk again.
  numbers.shrink_to_fit();
  for (uint16_t block = 0; block < HeapBlockCountForTest(); ++block) {
    SCOPED_TRACE(block);
    std::vector<HeapFreeChunk> list = HeapFreeListForTest(block);
    ASSERT_EQ(1u, list.size()) << "everything freed merges back";
    EXPECT_EQ(WholeBlock(), list[0].size);
  }
}

TEST_F(HeapTest, ContainerBeyondOneBlockIsRefused) {
  EXPECT_EQ(RuntimeError::kTooLarge, FatalCode([] {
    std::vector<char, RtAllocator<char>> big;
    big.resize(RtBlockSize() + 100);
  }));
}

}  // namespace
}  // namespace zemlak
