/*
 * Exercises the runtime's file layer against real files in a scratch directory. Handles from one
 * call are passed on to the next, and results are checked both through the handle and by reading
 * the file by name, so that a wrong return value and a wrong effect on disk both show. Failures
 * come in two forms: a quiet result such as -1 or false, or a fatal error, which the trap turns
 * into an exception whose code can be compared. The later groups use no fixture: they cover the
 * device-fault flag, the clock and delay, and syncing, and set up for themselves the process-wide
 * state they need.
 */
#include "runtime/core/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "runtime/core/core_test_support.h"
#include "runtime/core/errors.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"
#include "runtime/core/start_testing.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak {
namespace {

using testing::Pattern;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Fixture for the tests that need a running runtime. GoogleTest builds a new object for each test,
// so each one gets its own `dir_`, while the runtime, its settings and the trap are shared by the
// process and must be put back.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trap goes on before the resets, so that a fatal error in them would already arrive as an
    // exception.
    RtTrapFatalForTest(true);
    RtResetForTest(1024 * 1024);
    SetResetForTest();
  }
  void TearDown() override {
    SetResetForTest();
    RtTrapFatalForTest(false);
  }

  // Runs `action` and returns the code of the fatal error it raised. kNone means that it returned
  // normally; any exception of another type passes through and fails the test.
  template <typename Action>
  static RuntimeError FatalCode(Action action) {
    try {
      action();
    } catch (const RtFatalForTest& fatal) {
      return fatal.code;
    }
    return RuntimeError::kNone;
  }

  ScratchDir dir_;
};

TEST_F(FileTest, MissingFileFailsQuietlyOrRaises2) {
  EXPECT_EQ(-1, FileOpen(dir_ / "none.dbf", kOpenRead, ShareMode::kDenyNone, false));
  EXPECT_EQ(-1, FileOpen(dir_.path(), kOpenRead, ShareMode::kDenyNone, false))
      << "a directory is no file";
  WriteBytes(dir_ / "t.dbf", {1});
  // The name is "t.dbf", a zero byte, then ".x". Handed on as a plain C string it would end at
  // "t.dbf", which exists, and the open would wrongly succeed.
  EXPECT_EQ(-1, FileOpen(dir_ / "t.dbf" + std::string(1, '\0') + ".x", kOpenRead,
                         ShareMode::kDenyNone, false))
      << "a zero byte never cuts a name short";
  EXPECT_EQ(RuntimeError::kNone, RtStatus());
  // The same missing file as in the first check: only the last argument differs, and it turns the
  // -1 into a raised kOpenFailed.
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([&] { FileOpen(dir_ / "none.dbf", kOpenRead, ShareMode::kDenyNone, true); }));
}

TEST_F(FileTest, PathListIsSearchedForPlainNamesOnly) {
  fs::create_directories(dir_ / "one");
  fs::create_directories(dir_ / "two");
  WriteBytes(dir_ / "two/zemlak-probe.dbf", {1, 2, 3});
  // The list holds a missing directory, one without the file, an empty entry and one with a
  // trailing slash. The file lies in the last, so the search has to get past all the others.
  SetBlock().path_list = dir_ / "none" + ";" + dir_ / "one" + ";;" + dir_ / "two/";
  int handle = FileOpen("zemlak-probe.dbf", kOpenRead, ShareMode::kDenyNone, true);
  // Descriptors 0 to 2 belong to the standard streams, so a newly opened file is expected at 3 or
  // above.
  ASSERT_GE(handle, 3);
  std::vector<uint8_t> got(3);
  EXPECT_EQ(3u, FileRead(handle, got));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), got);
  FileClose(handle);
  // The last argument asks for an error, yet -1 is expected. The call runs outside FatalCode, so a
  // raise would escape and fail the test.
  EXPECT_EQ(-1, FileOpen("other.dbf", kOpenRead, ShareMode::kDenyNone, true))
      << "a name searched along the list fails without error";
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([&] {
    FileOpen(dir_ / "one/zemlak-probe.dbf", kOpenRead, ShareMode::kDenyNone, true);
  })) << "a name with a directory is not searched";
}

TEST_F(FileTest, SharingModesRefuseWhatDOSWouldRefuse) {
  struct Case {
    ShareMode first;
    ShareMode second;
    bool second_opens;
  };
  const Case cases[] = {
      {ShareMode::kDenyNone, ShareMode::kDenyNone, true},
      {ShareMode::kDenyNone, ShareMode::kDenyAll, false},
      {ShareMode::kDenyAll, ShareMode::kDenyNone, false},
      {ShareMode::kDenyAll, ShareMode::kDenyAll, false},
  };
  WriteBytes(dir_ / "t.dbf", Pattern(100, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first) * 2 + static_cast<int>(c.second));
    int first = FileOpen(dir_ / "t.dbf", kOpenReadWrite, c.first, false);
    ASSERT_GE(first, 0);
    // Both handles belong to this one process, so the sharing rule has to hold between handles and
    // not just between processes.
    int second = FileOpen(dir_ / "t.dbf", kOpenRead, c.second, false);
    EXPECT_EQ(c.second_opens, second >= 0);
    FileClose(second);
    FileClose(first);
    // kDenyAll conflicts with any holder, so this open succeeds only if both closes above gave up
    // their hold.
    int again = FileOpen(dir_ / "t.dbf", kOpenReadWrite, ShareMode::kDenyAll, false);
    EXPECT_GE(again, 0) << "closing gives the file free";
    FileClose(again);
  }
}

TEST_F(FileTest, RefusedOpenNeverCutsTheFile) {
  std::vector<uint8_t> bytes = Pattern(300, 2);
  WriteBytes(dir_ / "t.dbf", bytes);
  int holder = FileOpen(dir_ / "t.dbf", kOpenReadWrite, ShareMode::kDenyAll, true);
  // The sharing check has to come before the truncation: cutting the file while opening it would
  // destroy the holder's 300 bytes even though the open is then refused.
  EXPECT_EQ(-1, FileOpen(dir_ / "t.dbf", kOpenReadWrite | kOpenCreate | kOpenTruncate,
                         ShareMode::kDenyNone, false));
  EXPECT_EQ(bytes, ReadBytes(dir_ / "t.dbf"));
  FileClose(holder);
  int cut = FileOpen(dir_ / "t.dbf", kOpenReadWrite | kOpenTruncate, ShareMode::kDenyAll, true);
  EXPECT_EQ(0u, FileSeek(cut, 0, SeekOrigin::kEnd));
  FileClose(cut);
}

TEST_F(FileTest, FailuresRaiseTheirCodes) {
  WriteBytes(dir_ / "t.dbf", Pattern(10, 3));
  int handle = FileOpen(dir_ / "t.dbf", kOpenReadWrite, ShareMode::kDenyNone, true);
  // On Linux /dev/full opens normally but fails every write with "no space left", which gives a
  // write error without filling a disk.
  int full = FileOpen("/dev/full", kOpenReadWrite, ShareMode::kDenyNone, true);
  std::vector<uint8_t> buffer(10);
  EXPECT_EQ(RuntimeError::kSeekFailed, FatalCode([&] { FileSeek(handle, -1, SeekOrigin::kStart); }));
  // 1 << 33 does not fit in 32 bits. Cut to 32 bits it would become 0, a valid offset, so the
  // range must be checked before any narrowing.
  EXPECT_EQ(RuntimeError::kSeekFailed, FatalCode([&] { FileSeek(handle, int64_t{1} << 33, SeekOrigin::kStart); }));
  EXPECT_EQ(RuntimeError::kWriteFailed, FatalCode([&] { FileWrite(full, buffer); }));
  EXPECT_EQ(RuntimeError::kReadFailed, FatalCode([&] { FileRead(-1, buffer); }));
  EXPECT_EQ(RuntimeError::kTruncateFailed, FatalCode([&] { FileTruncReopen(-1, 0, dir_ / "t.dbf"); }));
  EXPECT_EQ(10u, FileSeek(handle, 0, SeekOrigin::kEnd));
  EXPECT_EQ(0u, FileRead(handle, buffer)) << "the end of the file is no failure";
  FileClose(handle);
  FileClose(full);
}

TEST_F(FileTest, PositionedTransfersLeaveThePositionAlone) {
  std::vector<uint8_t> bytes = Pattern(1000, 6);
  WriteBytes(dir_ / "t.dbf", bytes);
  int handle = FileOpen(dir_ / "t.dbf", kOpenReadWrite, ShareMode::kDenyNone, true);
  // Position 10 is the marker: after all the positioned reads and the write below, a seek by 0
  // from the current position must still report 10.
  FileSeek(handle, 10, SeekOrigin::kStart);
  std::vector<uint8_t> got(100);
  EXPECT_EQ(100u, FileReadAt(handle, 500, got));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 500));
  // The buffer has room for 100 bytes, but only 1000 - 950 = 50 are left in the file.
  EXPECT_EQ(50u, FileReadAt(handle, 950, got)) << "short at the end of the file";
  EXPECT_EQ(0u, FileReadAt(handle, 5000, got));
  std::vector<uint8_t> changed = Pattern(20, 7);
  // The write starts 200 bytes past the old end of 1000, so the file grows to 1200 + 20 = 1220
  // bytes.
  EXPECT_EQ(20u, FileWriteAt(handle, 1200, changed));
  EXPECT_EQ(10u, FileSeek(handle, 0, SeekOrigin::kCurrent));
  std::vector<uint8_t> now = ReadBytes(dir_ / "t.dbf");
  // An assertion that stops the test, because the comparison below starts at byte 1200 of `now`.
  ASSERT_EQ(1220u, now.size());
  EXPECT_TRUE(std::equal(changed.begin(), changed.end(), now.begin() + 1200));
  EXPECT_EQ(RuntimeError::kSeekFailed, FatalCode([&] { FileReadAt(handle, -1, got); }));
  // 1 << 32 is the first offset beyond 32 bits; narrowed it would be 0, and the write would land
  // on the start of the file.
  EXPECT_EQ(RuntimeError::kSeekFailed, FatalCode([&] { FileWriteAt(handle, int64_t{1} << 32, changed); }));
  FileClose(handle);
}

TEST_F(FileTest, CopyModeGivesTheOriginalsPermissions) {
  WriteBytes(dir_ / "t.dbf", {1});
  // The mode is set explicitly to 0644, so the umask has no say. A file from FileCreateTemp is
  // readable and writable by its owner alone, so the two modes match only if FileCopyMode carries
  // over the read bits for group and others.
  fs::permissions(dir_ / "t.dbf", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
  int original = FileOpen(dir_ / "t.dbf", kOpenRead, ShareMode::kDenyNone, true);
  int copy = FileCreateTemp(dir_ / "@COPY@.DBF");
  EXPECT_TRUE(FileCopyMode(original, copy));
  EXPECT_EQ(fs::status(dir_ / "t.dbf").permissions(), fs::status(dir_ / "@COPY@.DBF").permissions());
  FileClose(original);
  FileClose(copy);
}

TEST_F(FileTest, TruncReopenCutsAndHoldsTheFileAlone) {
  WriteBytes(dir_ / "t.dbf", Pattern(1000, 4));
  int handle = FileOpen(dir_ / "t.dbf", kOpenReadWrite, ShareMode::kDenyAll, true);
  // The returned handle takes the place of `handle`, which is not used or closed again here.
  int reopened = FileTruncReopen(handle, 123, dir_ / "t.dbf");
  EXPECT_EQ(123u, fs::file_size(dir_ / "t.dbf"));
  // The file must still be held alone after the reopening, so even a kDenyNone reader is refused.
  EXPECT_EQ(-1, FileOpen(dir_ / "t.dbf", kOpenRead, ShareMode::kDenyNone, false));
  EXPECT_EQ(123u, FileSeek(reopened, 0, SeekOrigin::kEnd));
  FileClose(reopened);
}

// Each false case is a near miss of the existing file: a trailing space, other letter case, a
// directory, or a zero byte after the right name. The letter-case row needs a case-sensitive file
// system.
TEST_F(FileTest, ExistsTakesTheNameUnchanged) {
  WriteBytes(dir_ / "t.dbf", {1});
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {dir_ / "t.dbf", true}, {dir_ / "t.dbf ", false}, {dir_ / "T.DBF", false},
      {dir_.path(), false},   {dir_ / "none", false},
      {dir_ / "t.dbf" + std::string(1, '\0') + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.exists, FileExists(c.name));
  }
}

TEST_F(FileTest, TemporaryFileNeverFollowsALinkNorTakesAForeignFile) {
  WriteBytes(dir_ / "victim", {7, 7, 7});
  // The link stands where the temporary file should go. Following it would empty `victim`, so the
  // call must fail and leave both the link and its target as they are.
  fs::create_symlink(dir_ / "victim", dir_ / "@COPY@.DBF");
  EXPECT_EQ(-1, FileCreateTemp(dir_ / "@COPY@.DBF"));
  EXPECT_EQ((std::vector<uint8_t>{7, 7, 7}), ReadBytes(dir_ / "victim"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "@COPY@.DBF"));

  WriteBytes(dir_ / "left.dbf", {1, 2});
  int handle = FileCreateTemp(dir_ / "left.dbf");
  ASSERT_GE(handle, 0) << "a leftover of our own is replaced";
  EXPECT_EQ(0u, fs::file_size(dir_ / "left.dbf"));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(dir_ / "left.dbf").permissions());
  EXPECT_EQ(-1, FileOpen(dir_ / "left.dbf", kOpenRead, ShareMode::kDenyNone, false));
  EXPECT_EQ(-1, FileCreateTemp(dir_ / "left.dbf")) << "a temporary file in use stays";
  std::vector<uint8_t> byte = {9};
  EXPECT_EQ(1u, FileWrite(handle, byte));
  // The byte written through `handle` shows up under the name, so the refused second creation
  // neither replaced nor removed the file in use.
  EXPECT_EQ(byte, ReadBytes(dir_ / "left.dbf"));
  FileClose(handle);
}

TEST_F(FileTest, RenameReplacesAndDeleteRemoves) {
  WriteBytes(dir_ / "new", {1});
  WriteBytes(dir_ / "old", {2, 2});
  EXPECT_TRUE(FileRename(dir_ / "new", dir_ / "old"));
  EXPECT_EQ((std::vector<uint8_t>{1}), ReadBytes(dir_ / "old"));
  // The first rename used up the source name, so repeating it fails, and "old" is still there for
  // the delete below.
  EXPECT_FALSE(FileRename(dir_ / "new", dir_ / "old"));
  EXPECT_TRUE(FileDelete(dir_ / "old"));
  EXPECT_FALSE(FileDelete(dir_ / "old"));
  EXPECT_FALSE(FileExists(dir_ / "old"));
}

TEST_F(FileTest, SequentialReaderDeliversAtMostOneRefill) {
  std::vector<uint8_t> bytes = Pattern(5000, 5);
  WriteBytes(dir_ / "t.dbf", bytes);
  int handle = FileReadOpen(dir_ / "t.dbf", ShareMode::kDenyNone, 1024);
  ASSERT_GE(handle, 0);
  struct Step {
    uint32_t count;
    bool skip;
    uint32_t delivered;
  };
  // The buffer starts empty; each step gets the rest of the buffer and one refill.
  const Step steps[] = {{32, false, 32},  {2000, false, 2000},      {100, true, 100},
                        {900, false, 900}, {3000, true, 40 + 1024}, {5000, false, 904},
                        {10, false, 0}};
  std::size_t position = 0;
  // Traced with the 1024-byte buffer: 32 leaves 992; 2000 takes these and 1008 of a refill,
  // leaving 16; skipping 100 leaves 940; 900 leaves 40. Skipping 3000 then yields only 40 + 1024 =
  // 1064, which brings the position to 4096, and the last 904 bytes follow. A short count
  // therefore does not mean the end of the file; 0 does.
  for (const Step& s : steps) {
    SCOPED_TRACE(position);
    if (s.skip) {
      EXPECT_EQ(s.delivered, FileReadSkip(s.count));
    } else {
      std::vector<uint8_t> dest(s.count);
      // Stops on a wrong count, since the comparison below relies on that many bytes of `dest`.
      ASSERT_EQ(s.delivered, FileReadBytes(dest, s.count));
      EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + s.delivered, bytes.begin() + position));
    }
    position += s.delivered;
  }
  FileReadRelease();
  EXPECT_EQ(5000u, FileSeek(handle, 0, SeekOrigin::kCurrent)) << "the handle stays open";
  FileClose(handle);
}

TEST_F(FileTest, SequentialReaderOpenFailureIsPending) {
  EXPECT_EQ(-1, FileReadOpen(dir_ / "none", ShareMode::kDenyNone, 1024));
  // Unlike FileOpen with a false last argument, which leaves the status at kNone, a failed
  // FileReadOpen records its code there without raising it.
  EXPECT_EQ(RuntimeError::kOpenFailed, RtStatus());
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

TEST(FileCritical, DeviceFaultsRaiseTheFlagUntilCleared) {
  struct Case {
    int error_number;
    bool critical;
  };
  const Case cases[] = {{EIO, true},     {EROFS, true},   {ENOMEDIUM, true}, {ENXIO, true},
                        {EACCES, false}, {ENOSPC, false}, {ENOENT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_number);
    // Clearing first keeps a fault noted for one case from showing in the next, as ENXIO would in
    // the EACCES case.
    FileClearCriticalError();
    platform::NoteOsError(c.error_number);
    EXPECT_EQ(c.critical, FileCriticalError());
    EXPECT_EQ(c.critical ? c.error_number : 0, FileCriticalErrorNumber());
  }
  RtResetForTest(1024 * 1024);
  EXPECT_FALSE(FileCriticalError()) << "start-up clears the flag";
  FileClearCriticalError();
  EXPECT_EQ(-1, FileOpen("/nonexistent/x", kOpenRead, ShareMode::kDenyNone, false));
  EXPECT_FALSE(FileCriticalError()) << "a missing file is no device fault";
}

TEST(FileClock, SecondsFollowTheLocalTimeOfDay) {
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local = *std::localtime(&now);
  double expected = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  double seconds = RtSeconds();
  // Skips the seconds around midnight: the count falls from 86399 back to 0 there, and the two
  // clock readings could lie on either side.
  if (expected > 10 && expected < 86390) {
    EXPECT_NEAR(expected, seconds, 2.0);
  }
}

TEST(FileClock, DelaySleepsAtLeastItsTimeAndEndsOnAnEndRequest) {
  auto before = std::chrono::steady_clock::now();
  RtDelay(0.05);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  platform::SetEndRequestedForTest(true);
  RtDelay(1e7);  // would sleep for months without the request
  // The request is process-wide and would cut short later delays, so it is withdrawn at once.
  platform::SetEndRequestedForTest(false);
  // Zero and negative times must simply return; nothing is compared, a hang would be the failure.
  RtDelay(-1);
  RtDelay(0);
}

TEST(FileSyncing, SyncFlushesFilesAndFailsOnAPipe) {
  ScratchDir dir;
  RtTrapFatalForTest(true);
  int handle = FileOpen(dir / "t", kOpenReadWrite | kOpenCreate, ShareMode::kDenyAll, true);
  std::vector<uint8_t> bytes = Pattern(100, 1);
  FileWrite(handle, bytes);
  FileSync(handle);
  // Read by name while the handle is still open, so the bytes must have reached the file without
  // the help of FileClose.
  EXPECT_EQ(bytes, ReadBytes(dir / "t"));
  FileClose(handle);
  // A pipe has no storage to flush, so the system refuses to sync it; this yields a real failure
  // on a valid descriptor.
  FILE* pipe_end = popen("cat >/dev/null", "w");
  RuntimeError code = RuntimeError::kNone;
  // FatalCode belongs to the fixture, so the error is caught by hand here. Catching it before
  // pclose makes sure the child process is still waited for.
  try {
    FileSync(fileno(pipe_end));
  } catch (const RtFatalForTest& fatal) {
    code = fatal.code;
  }
  pclose(pipe_end);
  EXPECT_EQ(RuntimeError::kWriteFailed, code);
  RtTrapFatalForTest(false);
}

}  // namespace
}  // namespace zemlak
