// Replacement, the use clock, lending and a randomised run against a model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/cache_testing.h"
#include "runtime/core/core_test_support.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/file.h"
#include "runtime/core/heap.h"
#include "runtime/core/start.h"
#include "runtime/core/start_testing.h"

namespace zemlak {
namespace {

using testing::Pattern;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

using testing::PoolBudgetFor;

// Fixture for tests that depend on which block holds what. Each test sizes the pool with
// RtResetForTest before opening a file, because the expected block indexes follow from the block
// count. Tables made by OneRecordPerBlock are kept in tables_ for TearDown; tests that open files
// themselves close them themselves.
class CachePolicyTest : public ::testing::Test {
 protected:
  void SetUp() override { RtTrapFatalForTest(true); }
  // Discards before closing: a dirty block left behind would still name the handle, and a later
  // write-back would go to a closed file or to one that had taken its number. Fatal errors stay
  // trapped until the tables are gone.
  void TearDown() override {
    for (CacheTable& t : tables_) {
      CacheDiscardTable(t);
      FileClose(t.handle);
    }
    RtTrapFatalForTest(false);
  }

  // A table whose records fill one block each, so that record r is group r - 1.
  CacheTable& OneRecordPerBlock(const std::string& name, uint32_t count) {
    // The file has no header, so record r starts at byte (r - 1) * RtBlockSize(), the offset the
    // tests compare at.
    WriteBytes(dir_ / name, Pattern(uint64_t{RtBlockSize()} * count, count));
    CacheTable& t = tables_.emplace_back();
    t.handle = FileOpen(dir_ / name, kOpenReadWrite, ShareMode::kDenyNone, true);
    t.rec_len = RtBlockSize();
    t.rec_count = count;
    return t;
  }

  // The block that holds group `first` of the cache, or -1.
  static int BlockHolding(uint32_t first) {
    // The owner is not compared, so if two tables held the same group number, the lowest block
    // index would win. Tests with two tables ask for numbers that one of them holds at that
    // moment.
    for (uint16_t i = 0; i < RtBlockCount(); ++i) {
      CacheBlockView b = CacheBlockForTest(i);
      if (b.kind == 1 && b.first == first) return i;
    }
    return -1;
  }

  ScratchDir dir_;
  // The reserve keeps elements from moving: OneRecordPerBlock hands out references, and a table's
  // address is its identity as owner of cache blocks. A test may therefore make at most eight
  // tables.
  std::vector<CacheTable> tables_ = [] {
    std::vector<CacheTable> v;
    v.reserve(8);
    return v;
  }();
};

TEST_F(CachePolicyTest, LeastRecentlyUsedBlockIsReplaced) {
  RtResetForTest(PoolBudgetFor(6));
  CacheTable& t = OneRecordPerBlock("t.dbf", 20);
  for (uint32_t r = 1; r <= 6; ++r) (void)CacheGetRecord(t, r, false);
  // An empty cache fills in index order: record r sits in block r - 1.
  for (uint32_t r = 1; r <= 6; ++r) EXPECT_EQ(static_cast<int>(r - 1), BlockHolding(r - 1)) << r;
  (void)CacheGetRecord(t, 1, false);
  (void)CacheGetRecord(t, 3, false);
  (void)CacheGetRecord(t, 7, false);
  // After records 1 and 3 are read again, the order from oldest to newest is 2, 4, 5, 6, 1, 3.
  // Record 7 takes block 1 from record 2, which makes record 4 in block 3 the next to go.
  EXPECT_EQ(1, BlockHolding(6)) << "record 2 was the least recently used";
  (void)CacheGetRecord(t, 8, false);
  EXPECT_EQ(3, BlockHolding(7)) << "then record 4";
}

TEST_F(CachePolicyTest, ReplacedDirtyBlockIsWrittenBackFirst) {
  RtResetForTest(PoolBudgetFor(4));
  CacheTable& t = OneRecordPerBlock("t.dbf", 10);
  std::vector<uint8_t> changed = Pattern(RtBlockSize(), 5);
  CachePutRecord(t, 2, changed);
  // Records 3 to 5 fill the other three blocks, so the dirty block becomes the oldest without
  // being replaced yet. The file must still hold the old bytes of record 2, at offset
  // RtBlockSize().
  for (uint32_t r : {3u, 4u, 5u}) (void)CacheGetRecord(t, r, false);
  std::vector<uint8_t> bytes = ReadBytes(dir_ / "t.dbf");
  EXPECT_FALSE(std::equal(changed.begin(), changed.end(), bytes.begin() + RtBlockSize()));
  (void)CacheGetRecord(t, 6, false);  // replaces the block of record 2
  bytes = ReadBytes(dir_ / "t.dbf");
  EXPECT_TRUE(std::equal(changed.begin(), changed.end(), bytes.begin() + RtBlockSize()));
  // Group 1 is record 2; its block now belongs to record 6.
  EXPECT_EQ(-1, BlockHolding(1));
}

TEST_F(CachePolicyTest, EqualStampsGiveTheLowestIndex) {
  RtResetForTest(PoolBudgetFor(6));
  CacheTable& a = OneRecordPerBlock("a.dbf", 10);
  CacheTable& b = OneRecordPerBlock("b.dbf", 10);
  // Blocks 0..5 take b1, a1, b2, a2, b3, b4.
  for (auto [t, r] : {std::pair{&b, 1u}, {&a, 1u}, {&b, 2u}, {&a, 2u}, {&b, 3u}, {&b, 4u}}) {
    (void)CacheGetRecord(*t, r, false);
  }
  CacheFlushTable(a);  // blocks 1 and 3 are free now, both with stamp 0
  // Freeing sets the stamp to 0, which puts a block ahead of the ones in use. With two such blocks
  // the lower index goes first: record 9 takes block 1, record 10 takes block 3.
  EXPECT_EQ(0, CacheBlockForTest(1).stamp);
  EXPECT_EQ(0, CacheBlockForTest(3).stamp);
  (void)CacheGetRecord(b, 9, false);
  EXPECT_EQ(1, BlockHolding(8));
  (void)CacheGetRecord(b, 10, false);
  EXPECT_EQ(3, BlockHolding(9));
}

TEST_F(CachePolicyTest, ClockWrapRenumbersStampsByIndex) {
  RtResetForTest(PoolBudgetFor(5));
  CacheTable& t = OneRecordPerBlock("t.dbf", 10);
  // Reading downwards puts record 5 in block 0, 3 in block 2 and 1 in block 4.
  for (uint32_t r = 5; r >= 1; --r) (void)CacheGetRecord(t, r, false);  // block 0 holds 5 ...
  // The next use gets stamp 65535, the largest 16-bit value, and the one after it forces the
  // renumbering.
  CacheSetClockForTest(65534);
  (void)CacheGetRecord(t, 3, false);
  EXPECT_EQ(65535, CacheBlockForTest(2).stamp);
  (void)CacheGetRecord(t, 1, false);  // held by block 4
  // With 5 blocks the clock restarts at 6. Block i first gets stamp i, then block 4, the one being
  // read, gets 6. Block 2 drops from 65535 to 2, so the earlier order of use is lost and block 0
  // is replaced next.
  EXPECT_EQ(RtBlockCount() + 1, CacheClockForTest());
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(i, CacheBlockForTest(i).stamp) << i;
  EXPECT_EQ(RtBlockCount() + 1, CacheBlockForTest(4).stamp);
  (void)CacheGetRecord(t, 6, false);
  EXPECT_EQ(0, BlockHolding(5)) << "after renumbering the lowest block is the oldest";
}

TEST_F(CachePolicyTest, LentBlocksAreWrittenBackAndReturned) {
  RtResetForTest(PoolBudgetFor(6));
  CacheTable& t = OneRecordPerBlock("t.dbf", 10);
  void* heap_chunk = MemAlloc(100);  // the heap holds block 0
  std::vector<uint8_t> changed = Pattern(RtBlockSize(), 77);
  for (uint32_t r = 1; r <= 5; ++r) CachePutRecord(t, r, changed);
  // The heap has taken one of the six blocks, leaving five in the cache. Keeping six leaves none
  // to lend; keeping one lends blocks 1 to 4.
  EXPECT_EQ(0, CacheLendBlocks(RtBlockCount()));
  uint16_t lent = CacheLendBlocks(1);
  ASSERT_EQ(4, lent);
  EXPECT_EQ("", CacheCheckInvariants());
  // Record 5 is left out: it sits in block 5, which stays in the cache and may still be dirty.
  for (uint32_t r = 1; r <= 4; ++r) {
    std::vector<uint8_t> bytes = ReadBytes(dir_ / "t.dbf");
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), bytes.begin() + (r - 1) * RtBlockSize()))
        << "record " << r << " written back before lending";
  }
  for (uint16_t i = 0; i < lent; ++i) {
    std::span<uint8_t> area = CacheLentBlock(lent, i);
    ASSERT_EQ(RtBlockSize(), area.size());
    std::fill(area.begin(), area.end(), static_cast<uint8_t>(i));
  }
  EXPECT_EQ(nullptr, MemTryAlloc(RtBlockSize())) << "the heap cannot grow while blocks are lent";
  // One block serves all these reads, so each replaces the one before. Reading record 6 pushes out
  // the dirty record 5, whose change must come back from the file at the end. The lent areas were
  // overwritten above, so a read landing in one would show.
  for (uint32_t r : {6u, 1u, 7u, 5u}) {
    SCOPED_TRACE(r);
    std::span<uint8_t> record = CacheGetRecord(t, r, false);
    std::vector<uint8_t> bytes = ReadBytes(dir_ / "t.dbf");
    EXPECT_TRUE(std::equal(record.begin(), record.end(), bytes.begin() + (r - 1) * RtBlockSize()));
  }
  CacheReturnBlocks(lent);
  EXPECT_EQ("", CacheCheckInvariants());
  for (uint32_t r = 1; r <= 10; ++r) (void)CacheGetRecord(t, r, false);
  EXPECT_NE(nullptr, MemTryAlloc(RtBlockSize()));
  MemFree(heap_chunk);
}

// Blocks freed one after another are placed from the one placed last; a block that
// has since left the list (lent) must not be where the search starts.
TEST_F(CachePolicyTest, BlocksFreedAfterLendingAreReplacedFirst) {
  RtResetForTest(PoolBudgetFor(6));
  CacheTable& a = OneRecordPerBlock("a.dbf", 4);
  CacheTable& b = OneRecordPerBlock("b.dbf", 4);
  // The heap holds block 0; a's records 1..3 go to blocks 1..3, which are then freed
  // and lent.
  void* heap_chunk = MemAlloc(100);
  for (uint32_t r = 1; r <= 3; ++r) (void)CacheGetRecord(a, r, false);
  // Keeping two of the five cache blocks lends 1 to 3, so records 4 of a and 1 of b go to blocks 4
  // and 5.
  const uint16_t lent = CacheLendBlocks(2);
  ASSERT_EQ(3, lent);
  (void)CacheGetRecord(a, 4, false);
  (void)CacheGetRecord(b, 1, false);
  ASSERT_EQ(4, BlockHolding(3));
  ASSERT_EQ(5, BlockHolding(0));
  CacheFlushTable(b);
  EXPECT_EQ("", CacheCheckInvariants());
  (void)CacheGetRecord(a, 2, false);
  EXPECT_EQ(5, BlockHolding(1)) << "the freed block is the oldest";
  CacheReturnBlocks(lent);
  EXPECT_EQ("", CacheCheckInvariants());
  MemFree(heap_chunk);
}

TEST_F(CachePolicyTest, PageGroupWritesNeverReachTheNextGroup) {
  // A block holds whole pages and may have bytes to spare: 1001 holds one page and 489 spare
  // bytes, 1600 three pages and 64. Writing the spare bytes back would damage the page that
  // follows in the file.
  for (uint32_t block_size : {16384u, 1001u, 1600u}) {
    SCOPED_TRACE(block_size);
    RtResetForTest(PoolBudgetFor(4, block_size), block_size);
    std::vector<uint8_t> bytes = Pattern(512 * 20, block_size);
    WriteBytes(dir_ / "i.ndx", bytes);
    CacheIndex index;
    index.handle = FileOpen(dir_ / "i.ndx", kOpenReadWrite, ShareMode::kDenyNone, true);
    std::vector<uint8_t> changed = Pattern(512, 5);
    CachePutPage(index, 2, changed);
    // Also frees the block, whose owner is the address of an index that ends with this pass of the
    // loop.
    CacheFlushIndex(index);
    std::vector<uint8_t> now = ReadBytes(dir_ / "i.ndx");
    std::copy(changed.begin(), changed.end(), bytes.begin() + 1024);
    // Brings the file to the 20 pages compared, since writing back a group may lengthen it.
    now.resize(bytes.size());
    EXPECT_EQ(bytes, now);
    FileClose(index.handle);
  }
}

// Random reads and writes of several tables and an index through a small cache,
// checked against a model of the files after every step.
TEST_F(CachePolicyTest, RandomRunMatchesAModel) {
  RtResetForTest(PoolBudgetFor(7), 4096);
  // `bytes` is what the file must hold once everything is flushed; each put changes it in step.
  struct Model {
    CacheTable table;
    std::vector<uint8_t> bytes;
    std::string path;
  };
  std::vector<Model> models;
  const uint32_t lengths[] = {150, 1000, 77};
  for (uint32_t i = 0; i < 3; ++i) {
    // Growing the vector may move earlier tables. That is harmless here, as no block is cached yet
    // and no address serves as an owner.
    Model& m = models.emplace_back();
    m.path = dir_ / ("t" + std::to_string(i));
    m.bytes = Pattern(64 + uint64_t{lengths[i]} * 300, i);
    WriteBytes(m.path, m.bytes);
    m.table.handle = FileOpen(m.path, kOpenReadWrite, ShareMode::kDenyNone, true);
    m.table.header_len = 64;
    m.table.rec_len = lengths[i];
    m.table.rec_count = 300;
  }
  std::vector<uint8_t> pages = Pattern(512 * 101, 9);
  WriteBytes(dir_ / "i.ndx", pages);
  CacheIndex index;
  index.handle = FileOpen(dir_ / "i.ndx", kOpenReadWrite, ShareMode::kDenyNone, true);
  models[0].table.first_index = &index;

  std::mt19937 random(2024);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    uint32_t choice = random() % 10;
    if (choice < 7) {
      Model& m = models[random() % 3];
      uint32_t r = random() % 300 + 1;
      // In a 4096-byte block, 27 records of 150 bytes fit, 4 of 1000 and 53 of 77, each with bytes
      // to spare.
      auto at = m.bytes.begin() + m.table.header_len + int64_t{m.table.rec_len} * (r - 1);
      if (random() % 3 == 0) {
        std::vector<uint8_t> record = Pattern(m.table.rec_len, step);
        CachePutRecord(m.table, r, record);
        std::copy(record.begin(), record.end(), at);
      } else {
        std::span<uint8_t> got = CacheGetRecord(m.table, r, false);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), at));
      }
    } else if (choice < 9) {
      uint32_t p = random() % 100 + 1;
      if (random() % 2 == 0) {
        std::vector<uint8_t> page = Pattern(512, step + 1);
        CachePutPage(index, p, page);
        std::copy(page.begin(), page.end(), pages.begin() + 512 * p);
      } else {
        std::span<uint8_t> got = CacheGetPage(index, p, false);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), pages.begin() + 512 * p));
      }
    } else if (random() % 2 == 0) {
      CacheFlushTable(models[random() % 3].table);
    } else {
      // Keeps a single cache block, so the read below must work with that one while the others are
      // lent.
      uint16_t lent = CacheLendBlocks(1);
      Model& m = models[random() % 3];
      std::span<uint8_t> got = CacheGetRecord(m.table, 1, false);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), m.bytes.begin() + m.table.header_len));
      CacheReturnBlocks(lent);
    }
    if (step % 700 == 0) CacheSetClockForTest(65500);  // the clock wraps now and then
    ASSERT_EQ("", CacheCheckInvariants());
  }
  for (Model& m : models) {
    CacheFlushTable(m.table);
    // Compared without a resize: the write-back stops at rec_count, so the length must match too.
    // The index needs one, because its last group has room for pages past 100.
    EXPECT_EQ(m.bytes, ReadBytes(m.path));
    FileClose(m.table.handle);
  }
  CacheFlushIndex(index);
  std::vector<uint8_t> now = ReadBytes(dir_ / "i.ndx");
  now.resize(pages.size());
  EXPECT_EQ(pages, now);
  FileClose(index.handle);
}

}  // namespace
}  // namespace zemlak
