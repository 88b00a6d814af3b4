/*
 * Checks the cache through its public calls against real files. A test writes a known pattern to a
 * scratch file, reads or changes records or pages through the cache, then reads the file
 * separately to see which bytes arrived and at which call. The fixture sets up a fresh pool for
 * each test and turns fatal errors into exceptions, while TableFile ties a table to the bytes its
 * file began with. The last tests cover the sequential write buffer, whose bytes are flushed or
 * dropped before their file's handle is closed.
 */
#include "runtime/core/cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/core/cache_testing.h"
#include "runtime/core/core_test_support.h"
#include "runtime/core/errors.h"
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

// Far more than the test tables need (the largest has 150,000 bytes of records), so blocks are not
// replaced midway and a change reaches the file through the call under test.
constexpr uint64_t kBudget = 4 * 1024 * 1024;

// A table file of `count` records of `rec_len` bytes behind a header of `header_len`.
struct TableFile {
  std::string path;
  // The contents at creation. Puts do not update them, so they serve as the "before" state.
  std::vector<uint8_t> bytes;
  CacheTable table;

  TableFile(const ScratchDir& dir, const std::string& name, uint32_t header_len, uint32_t rec_len,
            uint32_t count, uint32_t seed)
      : path(dir / name), bytes(Pattern(header_len + uint64_t{rec_len} * count, seed)) {
    WriteBytes(path, bytes);
    table.handle = FileOpen(path, kOpenReadWrite, ShareMode::kDenyNone, true);
    table.header_len = header_len;
    table.rec_len = rec_len;
    table.rec_count = count;
  }
  // The invariants are checked while the table's blocks are still cached. The blocks must then go
  // before the handle closes and the table's address, their owner, ends; discarding leaves the
  // file as the test left it.
  ~TableFile() {
    EXPECT_EQ("", CacheCheckInvariants());
    CacheDiscardTable(table);
    FileClose(table.handle);
  }

  // The record as first written, whatever was put since. With a header of 32 and a length of 150,
  // record 150 starts at 32 + 150 * 149 = 22382.
  std::vector<uint8_t> Record(uint32_t rec_no) const {
    auto begin = bytes.begin() + table.header_len + int64_t{table.rec_len} * (rec_no - 1);
    return {begin, begin + table.rec_len};
  }
  // Reads the file again past the cache, so dirty blocks do not show. The record must lie within
  // the file, as the range is not checked.
  std::vector<uint8_t> OnDisk(uint32_t rec_no) const {
    std::vector<uint8_t> now = ReadBytes(path);
    auto begin = now.begin() + table.header_len + int64_t{table.rec_len} * (rec_no - 1);
    return {begin, begin + table.rec_len};
  }
};

// A span from the cache is valid until the next cache call; the copy outlives it and can be
// compared with ==.
std::vector<uint8_t> Copy(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtTrapFatalForTest(true);
    RtResetForTest(kBudget);
  }
  // Runs after the test's local TableFile objects have given up their blocks, so this checks the
  // cache as they left it.
  void TearDown() override {
    EXPECT_EQ("", CacheCheckInvariants());
    RtTrapFatalForTest(false);
  }
  ScratchDir dir_;
};

TEST_F(CacheTest, RecordsReadMatchTheFile) {
  TableFile file(dir_, "t.dbf", 97, 150, 1000, 1);
  const uint32_t per = RtBlockSize() / 150;
  // Covers both sides of the first group's end, the end of the second group, the last records of
  // the file, and record 1 once more after other groups were used.
  for (uint32_t rec_no : {1u, 2u, per, per + 1, 2 * per, 999u, 1000u, 500u, 1u}) {
    SCOPED_TRACE(rec_no);
    EXPECT_EQ(file.Record(rec_no), Copy(CacheGetRecord(file.table, rec_no, false)));
  }
}

TEST_F(CacheTest, ChangedRecordsReachTheFileOnFlushOnly) {
  TableFile file(dir_, "t.dbf", 32, 150, 300, 2);
  std::vector<uint8_t> changed = Pattern(150, 99);
  for (uint32_t rec_no : {1u, 150u, 300u}) CachePutRecord(file.table, rec_no, changed);
  // The change is still in the cache alone.
  EXPECT_EQ(file.Record(150), file.OnDisk(150));
  CacheFlushTable(file.table);
  // The remembered block was freed, so the shortcut to it must be forgotten too.
  EXPECT_EQ(-1, file.table.cache_slot);
  for (uint32_t rec_no : {1u, 150u, 300u}) {
    SCOPED_TRACE(rec_no);
    EXPECT_EQ(changed, file.OnDisk(rec_no));
  }
  // Record 2 lies beside a changed record and must come through the write-back unharmed. The last
  // group reaches past record 300, yet the file must keep its 45,032 bytes.
  EXPECT_EQ(file.Record(2), file.OnDisk(2));
  EXPECT_EQ(file.bytes.size(), ReadBytes(file.path).size());
}

TEST_F(CacheTest, WritingATableKeepsItsBlocksCachedAndClean) {
  TableFile file(dir_, "t.dbf", 32, 150, 300, 22);
  std::vector<uint8_t> changed = Pattern(150, 23);
  // Raised before the write, because records beyond rec_count are cut off when written back.
  file.table.rec_count = 301;  // one record appended in the cache
  for (uint32_t rec_no : {2u, 299u, 301u}) CachePutRecord(file.table, rec_no, changed);
  // The block used last, which is the one holding record 301.
  const auto slot = static_cast<uint16_t>(file.table.cache_slot);
  CacheWriteTable(file.table);
  for (uint32_t rec_no : {2u, 299u, 301u}) {
    SCOPED_TRACE(rec_no);
    EXPECT_EQ(changed, file.OnDisk(rec_no));
  }
  EXPECT_EQ(file.Record(3), file.OnDisk(3));
  EXPECT_EQ(32u + 301 * 150, ReadBytes(file.path).size());
  EXPECT_EQ(slot, file.table.cache_slot);
  EXPECT_TRUE(CacheBlockForTest(slot).in_tree);
  EXPECT_FALSE(CacheBlockForTest(slot).dirty);
  // Written once: a later change of the file is not overwritten by a second write.
  std::vector<uint8_t> bytes = ReadBytes(file.path);
  // First byte of record 2, which the first call wrote. The XOR makes it differ for certain, so a
  // block still marked dirty would show by putting the old byte back.
  bytes[32 + 150] ^= 0xFF;
  WriteBytes(file.path, bytes);
  CacheWriteTable(file.table);
  EXPECT_EQ(bytes, ReadBytes(file.path));
}

TEST_F(CacheTest, WriteBackStopsAtTheRecordCount) {
  TableFile file(dir_, "t.dbf", 32, 100, 10, 3);
  std::vector<uint8_t> appended = Pattern(100, 7);
  file.table.rec_count = 12;
  // Record 12 goes in first, so its group is read from a file that ends at record 10; the part
  // beyond reads as 0.
  CachePutRecord(file.table, 12, appended);
  CachePutRecord(file.table, 11, appended);
  file.table.rec_count = 11;  // record 12 was given up before the write-back
  CacheFlushTable(file.table);
  // Record 12 was in the cache too, but the file ends at 32 + 1100 = 1132 bytes.
  EXPECT_EQ(32u + 11 * 100, ReadBytes(file.path).size());
  EXPECT_EQ(appended, file.OnDisk(11));
}

TEST_F(CacheTest, RecordsLongerThanABlockCannotBeRead) {
  // With length 0 no number of records per block can be worked out; with one byte more than the
  // block not even one record fits.
  for (uint32_t rec_len : {0u, RtBlockSize() + 1}) {
    SCOPED_TRACE(rec_len);
    TableFile file(dir_, "t.dbf", 32, 100, 10, 20);
    // Set after the file was made with valid records, so the length alone causes the error.
    file.table.rec_len = rec_len;
    try {
      (void)CacheGetRecord(file.table, 1, false);
      ADD_FAILURE() << "no error";
    } catch (const RtFatalForTest& fatal) {
      EXPECT_EQ(RuntimeError::kReadFailed, fatal.code);
    }
  }
  // A record of exactly the block size is the longest allowed: one per block, with record 3 as the
  // third group.
  TableFile whole(dir_, "w.dbf", 0, RtBlockSize(), 3, 21);
  EXPECT_EQ(whole.Record(3), Copy(CacheGetRecord(whole.table, 3, false)));
}

TEST_F(CacheTest, ShortReadClearsTheRestOfTheBlock) {
  TableFile full(dir_, "full.dbf", 32, 200, 200, 4);
  CachePutRecord(full.table, 1, Pattern(200, 5));
  CacheFlushTable(full.table);  // its block is free again and the next to be used
  TableFile short_file(dir_, "short.dbf", 32, 200, 1, 6);
  EXPECT_EQ(short_file.Record(1), Copy(CacheGetRecord(short_file.table, 1, false)));
  // The file ends after record 1, and rec_count does not limit reading. Bytes left from full.dbf
  // would show here if the rest of the block were not cleared.
  for (uint32_t rec_no : {2u, 3u, 50u}) {
    SCOPED_TRACE(rec_no);
    std::vector<uint8_t> beyond = Copy(CacheGetRecord(short_file.table, rec_no, false));
    EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(CacheTest, DiscardWritesNothing) {
  TableFile file(dir_, "t.dbf", 32, 150, 100, 8);
  CacheIndex index;
  WriteBytes(dir_ / "t.ndx", Pattern(512 * 40, 9));
  index.handle = FileOpen(dir_ / "t.ndx", kOpenReadWrite, ShareMode::kDenyNone, true);
  // Discarding reaches the index pages through this link.
  file.table.first_index = &index;
  CachePutRecord(file.table, 5, Pattern(150, 10));
  CachePutPage(index, 3, Pattern(512, 11));
  CacheDiscardTable(file.table);
  EXPECT_EQ(-1, file.table.cache_slot);
  EXPECT_EQ(file.Record(5), file.OnDisk(5));
  // Both reads miss, since the changed blocks are gone, and bring back what the file held all
  // along.
  EXPECT_EQ(file.Record(5), Copy(CacheGetRecord(file.table, 5, false)));
  std::vector<uint8_t> page = Copy(CacheGetPage(index, 3, false));
  std::vector<uint8_t> index_bytes = Pattern(512 * 40, 9);
  EXPECT_EQ(std::vector<uint8_t>(index_bytes.begin() + 512 * 3, index_bytes.begin() + 512 * 4), page);
  // Frees the blocks those reads took, before the index's handle is closed.
  CacheDiscardTable(file.table);
  FileClose(index.handle);
}

TEST_F(CacheTest, WriteThroughReachesTheFileAtOnceAndLeavesTheBlockClean) {
  TableFile file(dir_, "t.dbf", 32, 150, 100, 12);
  file.table.shared = true;
  std::vector<uint8_t> changed = Pattern(150, 13);
  CachePutRecord(file.table, 7, changed);
  EXPECT_EQ(changed, file.OnDisk(7));
  EXPECT_FALSE(CacheBlockForTest(static_cast<uint16_t>(file.table.cache_slot)).dirty);
  (void)CacheGetRecord(file.table, 8, true);
  // Asking for write access does not mark a shared table's block dirty, so a change made in the
  // span alone would not be written back later. CachePutRecord carries it to the file.
  EXPECT_FALSE(CacheBlockForTest(static_cast<uint16_t>(file.table.cache_slot)).dirty);
}

TEST_F(CacheTest, PagesLieAtTheirPageNumberTimes512) {
  std::vector<uint8_t> bytes = Pattern(512 * 70, 14);
  WriteBytes(dir_ / "i.ndx", bytes);
  CacheIndex index;
  index.handle = FileOpen(dir_ / "i.ndx", kOpenReadWrite, ShareMode::kDenyNone, true);
  // Page 32 ends a group and 33 starts the next when a block holds 32 pages (16384 bytes). Page 69
  // is the last in the file, as the 70 pages count from 0.
  for (uint32_t page : {1u, 2u, 32u, 33u, 69u}) {
    SCOPED_TRACE(page);
    std::vector<uint8_t> expected(bytes.begin() + 512 * page, bytes.begin() + 512 * (page + 1));
    EXPECT_EQ(expected, Copy(CacheGetPage(index, page, false)));
  }
  std::vector<uint8_t> changed = Pattern(512, 15);
  CachePutPage(index, 40, changed);
  std::vector<uint8_t> now = ReadBytes(dir_ / "i.ndx");
  EXPECT_NE(changed, std::vector<uint8_t>(now.begin() + 512 * 40, now.begin() + 512 * 41));
  CacheFlushIndex(index);
  now = ReadBytes(dir_ / "i.ndx");
  EXPECT_EQ(changed, std::vector<uint8_t>(now.begin() + 512 * 40, now.begin() + 512 * 41));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 512 * 39, bytes.begin() + 512 * 40),
            std::vector<uint8_t>(now.begin() + 512 * 39, now.begin() + 512 * 40));
  // From here a put reaches the file without a flush.
  index.write_through = true;
  CachePutPage(index, 2, changed);
  now = ReadBytes(dir_ / "i.ndx");
  EXPECT_EQ(changed, std::vector<uint8_t>(now.begin() + 512 * 2, now.begin() + 512 * 3));
  CacheFlushIndex(index);
  FileClose(index.handle);
}

TEST_F(CacheTest, BufferedWritesWaitForTheFlush) {
  int a = FileOpen(dir_ / "a.txt", kOpenReadWrite | kOpenCreate, ShareMode::kDenyNone, true);
  std::vector<uint8_t> piece = Pattern(100, 1);
  CacheBufferedWrite(a, piece);
  CacheBufferedWrite(a, piece);
  EXPECT_TRUE(ReadBytes(dir_ / "a.txt").empty()) << "small writes are collected";
  CacheBufferedWrite(0, {});
  EXPECT_EQ(200u, ReadBytes(dir_ / "a.txt").size());
  CacheBufferedWrite(0, {});
  EXPECT_EQ(200u, ReadBytes(dir_ / "a.txt").size()) << "a second flush writes nothing";
  // The error comes from the call itself, although 100 bytes would otherwise just be collected.
  EXPECT_THROW(CacheBufferedWrite(-1, piece), RtFatalForTest);
  FileClose(a);
}

// Bytes of a file given up unfinished are forgotten: they never reach a file that
// takes its handle number later. Bytes of another file wait on.
TEST_F(CacheTest, DroppedBufferedWritesReachNoFile) {
  int a = FileOpen(dir_ / "a.txt", kOpenReadWrite | kOpenCreate, ShareMode::kDenyNone, true);
  CacheBufferedWrite(a, Pattern(100, 1));
  CacheDropBufferedWrite(a + 1);
  CacheDropBufferedWrite(a);
  FileClose(a);
  int b = FileOpen(dir_ / "b.txt", kOpenReadWrite | kOpenCreate, ShareMode::kDenyNone, true);
  // Without the same number the flush below could not hit b.txt, and the test would prove nothing.
  ASSERT_EQ(a, b) << "the handle number is taken again";
  CacheBufferedWrite(0, {});
  EXPECT_TRUE(ReadBytes(dir_ / "b.txt").empty());
  EXPECT_TRUE(ReadBytes(dir_ / "a.txt").empty());
  CacheBufferedWrite(b, Pattern(10, 2));
  // Dropping for another handle leaves these 10 bytes waiting, and the flush writes them.
  CacheDropBufferedWrite(b + 1);
  CacheBufferedWrite(0, {});
  EXPECT_EQ(10u, ReadBytes(dir_ / "b.txt").size());
  FileClose(b);
}

// A file that took the buffer asking for pending failures keeps that answer when
// another file's write or the flush writes its bytes out; any other file's failure
// is fatal.
TEST_F(CacheTest, BufferedWriteFailuresFollowTheFilesChoice) {
  // On Linux this device opens normally but fails each write as if the disk were full.
  int full = FileOpen("/dev/full", kOpenReadWrite, ShareMode::kDenyNone, true);
  int a = FileOpen(dir_ / "a.txt", kOpenReadWrite | kOpenCreate, ShareMode::kDenyNone, true);
  std::vector<uint8_t> piece = Pattern(100, 2);
  CacheBufferedWrite(full, piece, WriteFailure::kPending);
  // Writing to a pushes out the bytes of `full`. Their failure sets the pending code, and the
  // piece for a is still accepted.
  EXPECT_NO_THROW(CacheBufferedWrite(a, piece));
  EXPECT_EQ(RuntimeError::kWriteFailed, RtStatus());
  CacheBufferedWrite(0, {});
  EXPECT_EQ(piece, ReadBytes(dir_ / "a.txt"));
  // Cleared so that the next check sees a new failure.
  RtSetStatus(RuntimeError::kNone);
  CacheBufferedWrite(full, piece, WriteFailure::kPending);
  EXPECT_NO_THROW(CacheBufferedWrite(0, {}));
  EXPECT_EQ(RuntimeError::kWriteFailed, RtStatus());
  // The flush freed the buffer, so `full` takes it anew with the default; the earlier kPending no
  // longer counts.
  CacheBufferedWrite(full, piece);
  EXPECT_THROW(CacheBufferedWrite(0, {}), RtFatalForTest);
  FileClose(a);
  FileClose(full);
}

TEST_F(CacheTest, BufferedWritesArriveInOrder) {
  int a = FileOpen(dir_ / "a.txt", kOpenReadWrite | kOpenCreate, ShareMode::kDenyNone, true);
  int b = FileOpen(dir_ / "b.txt", kOpenReadWrite | kOpenCreate, ShareMode::kDenyNone, true);
  std::vector<uint8_t> expected_a, expected_b;
  std::mt19937 random(16);
  for (int i = 0; i < 200; ++i) {
    bool to_a = random() % 3 != 0;
    // Step 100 may give a piece of up to 199,999 bytes. One larger than the buffer goes straight
    // to the file and must not overtake bytes already waiting. Pieces can also be empty.
    std::vector<uint8_t> piece = Pattern(random() % (i == 100 ? 200000 : 3000), i);
    auto& expected = to_a ? expected_a : expected_b;
    expected.insert(expected.end(), piece.begin(), piece.end());
    // Each change of file forces out what waits for the other one, so both files must still grow
    // in call order.
    EXPECT_EQ(piece.size(), CacheBufferedWrite(to_a ? a : b, piece));
  }
  CacheBufferedWrite(0, {});
  EXPECT_EQ(expected_a, ReadBytes(dir_ / "a.txt"));
  EXPECT_EQ(expected_b, ReadBytes(dir_ / "b.txt"));
  FileClose(a);
  FileClose(b);
}

}  // namespace
}  // namespace zemlak
