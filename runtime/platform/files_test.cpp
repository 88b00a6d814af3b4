#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"
#include "runtime/platform/platform_test_support.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak::platform {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

class FileWriteBehind : public ::testing::Test {
 protected:
  void SetUp() override { FileTraceForTest(true); }
  void TearDown() override {
    FileTraceForTest(false);
    FileFaultResetForTest();
  }

  int Create(const std::string& name) {
    OpenRequest request;
    request.write = true;
    request.create = true;
    request.truncate = true;
    const IoResult opened = OpenFile(scratch_ / name, request);
    EXPECT_TRUE(opened.ok());
    return static_cast<int>(opened.value);
  }
  // Writes `total` bytes in pieces of `piece` (the last one shorter), at the file
  // position or, with `at_offset`, each at its own offset; returns what was written.
  static std::vector<uint8_t> WriteInPieces(int fd, size_t total, size_t piece, bool at_offset) {
    std::vector<uint8_t> bytes(total);
    for (size_t i = 0; i < total; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    for (size_t at = 0; at < total; at += piece) {
      const std::span<const uint8_t> part =
          std::span<const uint8_t>(bytes).subspan(at, std::min(piece, total - at));
      const IoResult put = at_offset ? WriteFileAt(fd, static_cast<int64_t>(at), part)
                                     : WriteFile(fd, part);
      EXPECT_TRUE(put.ok());
    }
    return bytes;
  }
  // Write-back starts recorded for descriptor `fd` since the last call.
  static int StartsOn(int fd) {
    int starts = 0;
    for (const FileOpRecord& r : FileTraceTakeForTest()) {
      if (r.op == FileOp::kWriteBack) {
        EXPECT_EQ(fd, r.fd) << "write-back started on a descriptor not written behind";
        ++starts;
      }
    }
    return starts;
  }

  testing::ScratchDir scratch_;
};

struct WriteBehindCase {
  const char* what;
  bool behind;
  size_t total;
  size_t piece;
  bool at_offset;
  int starts;
};
constexpr WriteBehindCase kWriteBehindCases[] = {
    {"a file not written behind", false, 3 * kMiB, 64 * 1024, false, 0},
    {"one byte short of the first MiB", true, kMiB - 1, 64 * 1024, false, 0},
    {"exactly one MiB", true, kMiB, 64 * 1024, false, 1},
    {"two and a half MiB", true, 5 * kMiB / 2, 64 * 1024, false, 2},
    {"in uneven pieces", true, 3 * kMiB, 16'350, false, 3},
    {"at offsets", true, 2 * kMiB, 512 * 1024, true, 2},
    {"three MiB in one write", true, 3 * kMiB, 3 * kMiB, false, 1},
};

// A file written behind has the write of what it holds started after each MiB
// written to it (one start however large the write that passed the mark); the bytes
// are the ones written, and a file not written behind is left to the system.
TEST_F(FileWriteBehind, StartsTheWriteAfterEveryMiB) {
  for (const WriteBehindCase& c : kWriteBehindCases) {
    SCOPED_TRACE(c.what);
    const int fd = Create("behind.dat");
    if (c.behind) WriteBehind(fd);
    FileTraceTakeForTest();
    const std::vector<uint8_t> bytes = WriteInPieces(fd, c.total, c.piece, c.at_offset);
    EXPECT_EQ(c.starts, StartsOn(fd));
    EXPECT_TRUE(SyncFile(fd).ok());
    EXPECT_TRUE(CloseFile(fd).ok());
    EXPECT_EQ(bytes, testing::ReadBytes(scratch_ / "behind.dat"));
  }
}

// Closing a descriptor ends its writing behind: the next file given the same number
// is written as any other.
TEST_F(FileWriteBehind, EndsWhenTheFileIsClosed) {
  const int first = Create("first.dat");
  WriteBehind(first);
  WriteInPieces(first, kMiB / 2, 64 * 1024, false);
  EXPECT_TRUE(CloseFile(first).ok());
  const int second = Create("second.dat");
  ASSERT_EQ(first, second) << "the test needs the number given again";
  FileTraceTakeForTest();
  WriteInPieces(second, 2 * kMiB, 64 * 1024, false);
  EXPECT_EQ(0, StartsOn(second));
  EXPECT_TRUE(CloseFile(second).ok());
}

// A start that fails is only a hint not taken: every write succeeds, the sync after
// them too, and the file holds every byte.
TEST_F(FileWriteBehind, AFailedStartFailsNothing) {
  for (const int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    const int fd = Create("failing.dat");
    WriteBehind(fd);
    FileFailForTest(FileOp::kWriteBack, nth);
    const std::vector<uint8_t> bytes = WriteInPieces(fd, 2 * kMiB, 64 * 1024, false);
    EXPECT_TRUE(FileFaultHitForTest());
    EXPECT_TRUE(SyncFile(fd).ok());
    EXPECT_TRUE(CloseFile(fd).ok());
    EXPECT_EQ(bytes, testing::ReadBytes(scratch_ / "failing.dat"));
    FileFaultResetForTest();
  }
}

}  // namespace
}  // namespace zemlak::platform
