/*
 * Checks banners, signals, the exit status of fatal errors and the steps that run while the
 * program ends. Banner and signal tests install recording functions and compare what reached them.
 * Tests of fatal errors run in a child process, whose exit status and standard error are matched,
 * so what the child changes never reaches the parent. The fixture puts the error layer back to a
 * known state around each test, while quit steps are cleared by the tests that set them.
 */
#include "runtime/core/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/errors_testing.h"
#include "runtime/core/file.h"
#include "runtime/core/start.h"
#include "runtime/core/start_testing.h"
#include "runtime/platform/cp437.h"

namespace zemlak {
namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint64_t kBudget = 2 * 1024 * 1024;

// The writer and the handler are plain function pointers and cannot capture anything, so their
// records live at namespace scope and SetUp has to empty them.
std::vector<std::pair<std::string, bool>> written;
void RecordWrite(std::string_view text, bool new_row) { written.emplace_back(text, new_row); }

std::vector<RuntimeError> handled;
void RecordSignal(RuntimeError code) { handled.push_back(code); }

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style starts the test program anew for the child and runs the test again up
    // to its EXPECT_EXIT. Quit steps set before that line are therefore set in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A test that fails with the trap on returns before it can turn the trap off. Doing it here
    // keeps the next test from getting exceptions where it expects an exit.
    RtTrapFatalForTest(false);
    RtResetForTest(kBudget);
    written.clear();
    handled.clear();
  }
  void TearDown() override {
    // The null pointer brings back the standard error writer, which the death tests need to see
    // the banner.
    RtSetBannerWriter(nullptr);
    RtSetErrorHandler(nullptr);
    RtErrorResetForTest();
  }
};

TEST_F(ErrorsTest, BannerIsTwoLinesWithTheCodeRightBehindTheText) {
  RtSetBannerWriter(RecordWrite);
  // The banner prints the bare number, so a number without a name such as 65535 works as well.
  // Codes 2 and 3001 are file errors, so three writes are right only while no file failure is
  // recorded.
  for (uint16_t code : {uint16_t{2}, uint16_t{3001}, uint16_t{65535}}) {
    SCOPED_TRACE(code);
    written.clear();
    RtBanner(RuntimeError{code});
    std::vector<std::pair<std::string, bool>> expected = {
        {"Qyb Laufzeitfehler! Fehlercode ist ", true},
        {std::to_string(code), false},
        {"Programm beendet.", true},
    };
    EXPECT_EQ(expected, written);
  }
}

TEST_F(ErrorsTest, AFileErrorGetsAThirdLineNamingTheFileAndTheReason) {
  struct Case {
    RuntimeError code;
    std::string_view name;
    FileFault fault;
    std::string_view detail;
    std::string_view line;  // UTF-8; empty: no third line
  };
  // The last two cases cover both ways to get no reason line: a code that no file causes although
  // a fault is recorded, and a file error without a recorded fault.
  const Case cases[] = {
      {RuntimeError::kOpenFailed, "kunden.dbf", FileFault::kInUse, "",
       "Datei kunden.dbf: wird von einem anderen Programm benutzt"},
      {RuntimeError::kOpenFailed, "kunden.dbf", FileFault::kNoPermission, "",
       "Datei kunden.dbf: keine Zugriffsberechtigung"},
      {RuntimeError::kMemoMissing, "kunden.DBT", FileFault::kMemoMissing, "",
       "Datei kunden.DBT: Memodatei fehlt"},
      {RuntimeError::kNotATable, "k.dbf", FileFault::kDamaged, "Satzlänge ungültig",
       "Datei k.dbf: Tabelle ist beschädigt (Satzlänge ungültig)"},
      {RuntimeError::kWriteFailed, "k.dbf", FileFault::kDiskFull, "",
       "Datei k.dbf: Datenträger ist voll"},
      {RuntimeError::kReadOnly, "k.dbf", FileFault::kReadOnly, "",
       "Datei k.dbf: Datei ist schreibgeschützt"},
      {RuntimeError::kNoField, "k.dbf", FileFault::kInUse, "", ""},
      {RuntimeError::kWriteFailed, "", FileFault::kNone, "", ""},
  };
  RtSetBannerWriter(RecordWrite);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    written.clear();
    // Without this the failure of the case before would still be there for the case that records
    // none.
    FileClearFailure();
    if (c.fault != FileFault::kNone) FileNoteFailure(c.name, c.fault, c.detail);
    EXPECT_EQ(c.line, RtReasonLine(c.code));
    RtBanner(c.code);
    // The two banner lines take three writes, because the number is written separately. The reason
    // line makes it four.
    ASSERT_EQ(c.line.empty() ? 3u : 4u, written.size());
    if (!c.line.empty()) {
      EXPECT_EQ(std::make_pair(platform::Cp437FromUtf8(c.line), true), written.back());
    }
  }
}

TEST_F(ErrorsTest, SignalReachesOnlyAnInstalledHandler) {
  RtSetStatus(RuntimeError{5});
  EXPECT_EQ(0, RtSignal(RuntimeError::kNoSavedScreen));
  EXPECT_EQ(RuntimeError{5}, RtStatus()) << "without a handler nothing happens";
  RtSetErrorHandler(RecordSignal);
  EXPECT_EQ(0, RtSignal(RuntimeError::kNoWindow));
  EXPECT_EQ(RuntimeError::kNoWindow, RtStatus());
  EXPECT_EQ(std::vector<RuntimeError>{RuntimeError::kNoWindow}, handled);
  EXPECT_EQ(0, RtErrorDepth()) << "a signal is no fatal error";
}

TEST_F(ErrorsTest, TrapTurnsAFatalErrorIntoAnException) {
  RtTrapFatalForTest(true);
  // The trap throws before depth or status change, so 9 would still be pending. The check at the
  // end shows that switching the trap off resets the status.
  RtSetStatus(RuntimeError{9});
  try {
    RtError(RuntimeError::kTooLarge);
    FAIL() << "RtError returned";
  } catch (const RtFatalForTest& fatal) {
    EXPECT_EQ(RuntimeError::kTooLarge, fatal.code);
  }
  RtTrapFatalForTest(false);
  EXPECT_EQ(RuntimeError::kNone, RtStatus());
}

// The exit status after a fatal error is the pending code, and never 0.
TEST_F(ErrorsTest, FatalErrorNeverExitsWithZero) {
  struct Case {
    RuntimeError pending;
    int exit_status;
  };
  // The banner names kNoField, but the exit status comes from the pending code. 256 has a
  // remainder of 0 modulo 256 and becomes 1, as does kNone; 3002 becomes 186.
  for (Case c : {Case{RuntimeError::kNone, 1}, Case{RuntimeError{2}, 2}, Case{RuntimeError{41}, 41},
                 Case{RuntimeError{256}, 1}, Case{RuntimeError{3002}, 3002 % 256}}) {
    SCOPED_TRACE(ErrorNumber(c.pending));
    EXPECT_EXIT(
        {
          RtSetStatus(c.pending);
          RtError(RuntimeError::kNoField);
        },
        ExitedWithCode(c.exit_status), "Qyb Laufzeitfehler! Fehlercode ist 20\nProgramm beendet.");
  }
}

TEST_F(ErrorsTest, FullDiskEndsWith3001ThroughTheBannerAndTheOrderlyEnd) {
  RtSetQuitStep(QuitStep::kRestoreScreen, [] { fputs("screen restored\n", stderr); });
  EXPECT_EXIT(
      {
        int full = FileOpen("/dev/full", kOpenReadWrite, ShareMode::kDenyNone, true);
        std::vector<uint8_t> bytes(100, 'x');
        FileWrite(full, bytes);
      },
      ExitedWithCode(1), "Fehlercode ist 3001\nProgramm beendet.\nDatei /dev/full: Datenträger ist voll\nscreen restored");
  RtSetQuitStep(QuitStep::kRestoreScreen, nullptr);
}

// The end of a failed write writes nothing more to that file (the same failure would
// end the process at once), but still reaches its last step; other files are written.
TEST_F(ErrorsTest, FailedFileIsLeftAloneByTheEndItStarts) {
  // Static, so that the quit step, a lambda without captures, can reach them.
  static int full = -1;
  static int other = -1;
  RtSetQuitStep(QuitStep::kCloseTables, [] {
    const std::vector<uint8_t> bytes(10, 'x');
    // These three calls on the failed handle must do nothing. If one were tried again, it would
    // raise a second fatal error and "tables closed" would never appear.
    FileWrite(full, bytes);
    FileWriteAt(full, 0, bytes);
    FileSync(full);
    FileWrite(other, bytes);
    fputs("tables closed\n", stderr);
  });
  RtSetQuitStep(QuitStep::kRestoreScreen, [] { fputs("screen restored\n", stderr); });
  EXPECT_EXIT(
      {
        full = FileOpen("/dev/full", kOpenReadWrite, ShareMode::kDenyNone, true);
        other = FileOpen("/dev/null", kOpenReadWrite, ShareMode::kDenyNone, true);
        FileWrite(full, std::vector<uint8_t>(100, 'x'));
      },
      ExitedWithCode(1), "Fehlercode ist 3001\nProgramm beendet.\nDatei /dev/full: Datenträger ist voll\ntables closed\nscreen restored");
  RtSetQuitStep(QuitStep::kCloseTables, nullptr);
  RtSetQuitStep(QuitStep::kRestoreScreen, nullptr);
}

TEST_F(ErrorsTest, SecondFatalErrorDuringTheEndExitsAtOnce) {
  // The depth is already 1 when this step runs, so the second error skips banner and remaining
  // steps and exits with 3002 % 256 = 186.
  RtSetQuitStep(QuitStep::kCloseTables, [] { RtError(RuntimeError::kReadFailed); });
  RtSetQuitStep(QuitStep::kRestoreScreen, [] { fputs("screen restored\n", stderr); });
  EXPECT_EXIT(RtError(RuntimeError::kWriteFailed), ExitedWithCode(3002 % 256),
              AllOf(HasSubstr("Fehlercode ist 3001"), Not(HasSubstr("3002")),
                    Not(HasSubstr("screen restored"))));
  RtSetQuitStep(QuitStep::kCloseTables, nullptr);
  RtSetQuitStep(QuitStep::kRestoreScreen, nullptr);
}

TEST_F(ErrorsTest, InstalledHandlerReplacesTheBanner) {
  RtSetErrorHandler([](RuntimeError code) {
    // Shows that depth and status are set before the handler is called. The status set there also
    // becomes the exit status, 41.
    fprintf(stderr, "handler %u depth %u status %u\n", ErrorNumber(code), RtErrorDepth(),
            ErrorNumber(RtStatus()));
  });
  EXPECT_EXIT(RtError(RuntimeError::kMemoMissing), ExitedWithCode(41),
              AllOf(HasSubstr("handler 41 depth 1 status 41"), Not(HasSubstr("Laufzeitfehler"))));
}

}  // namespace
}  // namespace zemlak
