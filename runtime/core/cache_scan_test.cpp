// The scan buffer against a model of what the cache gives: the file's bytes with every
// record written through the cache since, whatever the cache holds or writes back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/cache_testing.h"
#include "runtime/core/core_test_support.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/file.h"
#include "runtime/core/start.h"
#include "runtime/core/start_testing.h"

namespace zemlak {
namespace {

using testing::Pattern;
using testing::PoolBudgetFor;
using testing::ScratchDir;
using testing::WriteBytes;

constexpr uint32_t kHeader = 97;
constexpr uint32_t kRecLen = 150;

// A table file and the records the cache must give for it.
struct ModelTable {
  CacheTable table;
  std::vector<std::vector<uint8_t>> records;  // record r at r - 1
  std::string path;

  ModelTable(const ScratchDir& dir, const std::string& name, uint32_t count, uint32_t seed)
      : path(dir / name) {
    const std::vector<uint8_t> bytes = Pattern(kHeader + uint64_t{kRecLen} * count, seed);
    WriteBytes(path, bytes);
    for (uint32_t r = 0; r < count; ++r) {
      const auto at = bytes.begin() + kHeader + int64_t{kRecLen} * r;
      records.emplace_back(at, at + kRecLen);
    }
    table.handle = FileOpen(path, kOpenReadWrite, ShareMode::kDenyNone, true);
    table.header_len = kHeader;
    table.rec_len = kRecLen;
    table.rec_count = count;
  }
  ~ModelTable() {
    CacheDiscardTable(table);
    FileClose(table.handle);
  }
  void Put(uint32_t rec_no, uint32_t seed) {
    records[rec_no - 1] = Pattern(kRecLen, seed);
    CachePutRecord(table, rec_no, records[rec_no - 1]);
  }
  std::vector<uint8_t> Scan(uint32_t rec_no) {
    const std::span<const uint8_t> bytes = CacheScanRecord(table, rec_no);
    return {bytes.begin(), bytes.end()};
  }
};

uint32_t RecordBlocksInUse() {
  uint32_t n = 0;
  for (uint16_t i = 0; i < RtBlockCount(); ++i) n += CacheBlockForTest(i).kind == 1 ? 1 : 0;
  return n;
}

class CacheScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtTrapFatalForTest(true);
    RtResetForTest(PoolBudgetFor(12));
  }
  void TearDown() override {
    EXPECT_EQ("", CacheCheckInvariants());
    RtTrapFatalForTest(false);
  }
  ScratchDir dir_;
};

TEST_F(CacheScanTest, AWalkSeesTheFileWithoutLoadingABlock) {
  ModelTable t(dir_, "t.dbf", 5000, 1);
  for (uint32_t r = 1; r <= 5000; ++r) ASSERT_EQ(t.records[r - 1], t.Scan(r)) << r;
  EXPECT_EQ(0u, RecordBlocksInUse());
}

TEST_F(CacheScanTest, RecordsChangedInTheCacheComeFromIt) {
  ModelTable t(dir_, "t.dbf", 5000, 2);
  const uint32_t per = RtBlockSize() / kRecLen;
  // Dirty blocks before the buffer reads their groups, written ones within its groups
  // after, a record written back by replacement, and one written twice.
  t.Put(per + 3, 10);
  t.Put(40 * per, 11);
  for (uint32_t r = 1; r <= 2 * per; ++r) ASSERT_EQ(t.records[r - 1], t.Scan(r)) << r;
  t.Put(2 * per + 1, 12);
  t.Put(3, 13);
  ASSERT_EQ(t.records[2], t.Scan(3));
  for (uint32_t k = 0; k < 20; ++k) (void)CacheGetRecord(t.table, 1 + (60 + k) * per, false);
  t.Put(3, 14);
  for (uint32_t r = 1; r <= 5000; ++r) ASSERT_EQ(t.records[r - 1], t.Scan(r)) << r;
}

TEST_F(CacheScanTest, AppendedRecordsAndTheEndOfTheFileReadAsTheCacheReadsThem) {
  ModelTable t(dir_, "t.dbf", 300, 3);
  ASSERT_EQ(t.records[299], t.Scan(300));
  // Records beyond the file read as 0, as a block's bytes beyond the file do.
  t.table.rec_count = 302;
  EXPECT_EQ(std::vector<uint8_t>(kRecLen, 0), t.Scan(301));
  t.records.emplace_back();
  t.records.emplace_back();
  t.Put(301, 20);
  t.Put(302, 21);
  EXPECT_EQ(t.records[300], t.Scan(301));
  EXPECT_EQ(t.records[301], t.Scan(302));
  CacheFlushTable(t.table);
  EXPECT_EQ(t.records[301], t.Scan(302)) << "written to the file, read again";
}

TEST_F(CacheScanTest, SharedTablesSeeTheirWritesAndAnotherStationsAfterARefresh) {
  ModelTable t(dir_, "t.dbf", 3000, 4);
  t.table.shared = true;
  ASSERT_EQ(t.records[10], t.Scan(11));
  t.Put(12, 30);
  EXPECT_EQ(t.records[11], t.Scan(12));
  // Another station writes a record of the next group; the cache's refresh drops what
  // both hold.
  const uint32_t other = 13 + RtBlockSize() / kRecLen;
  const std::vector<uint8_t> theirs = Pattern(kRecLen, 31);
  FileWriteAt(t.table.handle, kHeader + int64_t{kRecLen} * (other - 1), theirs);
  EXPECT_EQ(t.records[other - 1], t.Scan(other)) << "until the refresh, what was read stands";
  CacheDiscardTable(t.table);
  EXPECT_EQ(theirs, t.Scan(other));
}

TEST_F(CacheScanTest, ARandomRunMatchesTheModel) {
  ModelTable a(dir_, "a.dbf", 4000, 5);
  ModelTable b(dir_, "b.dbf", 4000, 6);
  std::mt19937 random(9);
  for (int step = 0; step < 20000; ++step) {
    ModelTable& t = random() % 3 == 0 ? b : a;
    const uint32_t rec = 1 + random() % 4000;
    switch (random() % 10) {
      case 0: t.Put(rec, step + 100); break;
      case 1: (void)CacheGetRecord(t.table, rec, false); break;
      case 2:
        if (random() % 50 == 0) CacheFlushTable(t.table);
        break;
      default:
        // Mostly walks: a run of records from `rec` on.
        for (uint32_t r = rec; r < std::min(rec + 40, 4001u); ++r) {
          ASSERT_EQ(t.records[r - 1], t.Scan(r)) << "step " << step << " record " << r;
        }
    }
    if (step % 1000 == 0) ASSERT_EQ("", CacheCheckInvariants());
  }
}

TEST_F(CacheScanTest, AScanLeavesTheBlocksOfOtherTablesInPlace) {
  ModelTable a(dir_, "a.dbf", 300, 7);
  ModelTable big(dir_, "big.dbf", 20000, 8);
  for (uint32_t r = 1; r <= 300; r += 50) (void)CacheGetRecord(a.table, r, false);
  std::vector<CacheBlockView> before;
  for (uint16_t i = 0; i < RtBlockCount(); ++i) before.push_back(CacheBlockForTest(i));
  for (uint32_t r = 1; r <= 20000; ++r) ASSERT_EQ(big.records[r - 1], big.Scan(r));
  for (uint16_t i = 0; i < RtBlockCount(); ++i) {
    EXPECT_EQ(before[i].kind, CacheBlockForTest(i).kind) << i;
    EXPECT_EQ(before[i].first, CacheBlockForTest(i).first) << i;
    EXPECT_EQ(before[i].stamp, CacheBlockForTest(i).stamp) << i;
  }
}

}  // namespace
}  // namespace zemlak
