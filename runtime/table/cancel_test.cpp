// Cancelling each long job at several points leaves every file byte for byte as it was,
// and the work area where it stood.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/progress.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/locate.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_check.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

using testing::BuildMemo;
using testing::ReadBytes;
using testing::TableSpec;
using testing::WriteBytes;

constexpr int kRecords = 20000;

// A progress hook that cancels at its `cancel_at`-th showing.
struct CancelState {
  int shows = 0;
  int cancel_at = 1;
};
// The hook functions receive no context of their own, so both read and write this one object,
// which Cancelled resets before each run.
CancelState cancel;

void CountShow(JobKind, uint64_t, uint64_t, bool) { ++cancel.shows; }
// Stays true once the count is reached, so a job that asks again later, or asks less often than it
// shows, still gets the cancel.
bool CancelNow() { return cancel.shows >= cancel.cancel_at; }
constexpr RtProgressHook kCancelling = {CountShow, CancelNow, nullptr};

using Files = std::map<std::string, std::vector<uint8_t>>;

// Builds a table with two finished indexes for each test, so that a job's effect can be judged by
// comparing the whole directory before and after.
class CancelTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    // 20,000 records, every tenth marked deleted, every hundredth with a memo text.
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NAME", 'C', 10}, {"NUM", 'N', 6}, {"NOTIZ", 'M', 10}};
    std::vector<std::string> texts;
    // "B\x84" and "cker" are separate literals because a hex escape takes in every hex digit that
    // follows, and 'c' is one.
    const char* names[] = {"M\x81ller", "Schmidt", "Wei\xE1", "B\x84" "cker", "Meyer"};
    for (int i = 1; i <= kRecords; ++i) {
      // Record 1234 gets "Meyer" and 70, padded to "Meyer70   ". There are 5 * 97 = 485 different
      // names, so N1 holds each key about 41 times, while the keys of N2 are unique.
      std::string name = names[i % 5] + std::to_string(i % 97);
      name.resize(10, ' ');
      std::string num = std::to_string(i);
      std::string memo(10, ' ');
      if (i % 100 == 0) {
        texts.push_back("Notiz " + std::to_string(i));
        // Each text fits in one block, so the count of texts is also the block number: record 300
        // has the third text and points at block 3.
        const std::string block = std::to_string(texts.size());
        memo = std::string(10 - block.size(), ' ') + block;
      }
      spec.records.push_back(std::string(i % 10 == 0 ? "*" : " ") + name +
                             std::string(6 - num.size(), ' ') + num + memo);
    }
    Write("T.DBF", spec);
    WriteBytes(Path("T.DBT"), BuildMemo(texts));
    DbOpen("T.DBF", true);
    ASSERT_EQ("", DbIndexOn(Path("N1.NDX"), "NAME", false));
    ASSERT_EQ("", DbIndexOn(Path("N2.NDX"), "NUM", false));
    DbCloseAll();
  }
  void TearDown() override {
    // Repeats the resets of Cancelled, which are skipped when a job throws something other than
    // RtCancelled.
    RtSetProgressHook(nullptr);
    platform::SetClockStepForTest(0);
    TableTest::TearDown();
  }

  // Takes in every file of the directory by name, so a work file left behind or a file gone
  // missing shows up as well as a changed byte.
  Files Snapshot() const {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      files[entry.path().filename().string()] = ReadBytes(entry.path());
    }
    return files;
  }

  // Runs `job` with the hook cancelling at its `at`-th showing (each Step check shows
  // at once: the clock moves a second per reading); true when the job was cancelled.
  static bool Cancelled(int at, const std::function<void()>& job) {
    cancel = CancelState{0, at};
    RtSetProgressHook(&kCancelling);
    platform::SetClockStepForTest(1000);
    bool cancelled = false;
    try {
      job();
    } catch (const RtCancelled&) {
      cancelled = true;
    }
    RtSetProgressHook(nullptr);
    platform::SetClockStepForTest(0);
    return cancelled;
  }

  // Needs the table open as the current one. A failed ASSERT leaves only this function, and the
  // calling test goes on.
  static void OpenWithIndexes() {
    const IndexSpec specs[] = {{"N1.NDX", {}, 'C'}, {"N2.NDX", {}, 'N'}};
    ASSERT_EQ("", DbPrepareIndex(*DbCurrent(), "N1.NDX").problem);
    ASSERT_EQ("", DbPrepareIndex(*DbCurrent(), "N2.NDX").problem);
    DbSetIndex(specs);
  }
};

struct JobCase {
  const char* name;
  bool indexes;        // opened with N1 and N2
  std::vector<int> at;  // showings to cancel at
  std::function<void()> job;
};

TEST_F(CancelTest, EveryJobCancelledLeavesTheFilesAndThePointerAsTheyWere) {
  // The LOCATE conditions return 0 for every record, so no hit can end the search before the
  // cancel comes.
  const JobCase cases[] = {
      {"LOCATE", false, {1, 3}, [] { DbLocate(0, [] { return 0; }); }},
      {"LOCATE in index order", true, {1, 3}, [] { DbLocate(0, [] { return 0; }); }},
      {"PACK", false, {1, 3}, [] { DbPack(); }},
      {"PACK with indexes", true, {1, 3}, [] { DbPack(); }},
      {"REINDEX", true, {1, 4, 8, 14}, [] { DbReindex(); }},
      {"INDEX ON", false, {1, 4, 8}, [] { DbIndexOn("N3.NDX", "NAME+STR(NUM)", false); }},
      {"--reindex of one file", false, {1, 6}, [] { DbRebuildIndexFile("N1.NDX"); }},
  };
  for (const JobCase& c : cases) {
    for (const int at : c.at) {
      SCOPED_TRACE(::testing::Message() << c.name << ", cancelled at showing " << at);
      // Taken anew for each run while the table is closed, and compared after DbCloseAll, so that
      // anything written on closing counts too.
      const Files before = Snapshot();
      DbOpen("T.DBF", true);
      if (c.indexes) OpenWithIndexes();
      DbGoTo(1234);
      const uint32_t rec_no = DbRecNo();
      const bool found = DbFound();
      EXPECT_TRUE(Cancelled(at, c.job));
      EXPECT_EQ(rec_no, DbRecNo());
      EXPECT_EQ(found, DbFound());
      // A PACK that went through would leave 18,000 records, as every tenth is marked.
      EXPECT_EQ(kRecords, static_cast<int>(DbRecCount()));
      EXPECT_EQ(0, DbSkip(1) < 0);
      DbCloseAll();
      EXPECT_TRUE(Snapshot() == before);
    }
  }
}

TEST_F(CancelTest, CancelledContinueStaysOnTheRecordFound) {
  DbOpen("T.DBF", true);
  ASSERT_TRUE(DbLocate(0, [] { return DbRecNo() == 77 ? 1 : 0; }));
  EXPECT_TRUE(Cancelled(2, [] { DbContinue(); }));
  EXPECT_EQ(77u, DbRecNo());
  EXPECT_TRUE(DbFound());
  // The hook is gone by now, so this search runs to the end. Only record 77 meets the condition,
  // hence false.
  EXPECT_FALSE(DbContinue()) << "the search continued is still the one found";
}

TEST_F(CancelTest, CancelledCheckChangesNothing) {
  const Files before = Snapshot();
  const std::vector<std::string> indexes = {"N1.NDX", "N2.NDX"};
  EXPECT_TRUE(Cancelled(2, [&] { (void)DbCheckFiles("T.DBF", indexes); }));
  DbCloseAll();
  EXPECT_TRUE(Snapshot() == before);
}

TEST_F(CancelTest, AJobThatMayNotBeCancelledRunsToItsEnd) {
  DbOpen("T.DBF", true);
  OpenWithIndexes();
  EXPECT_FALSE(Cancelled(1, [] {
    // Must stay alive around DbReindex: the outer job's last argument, false, is what keeps the
    // reindex inside it from being cancelled.
    const RtJob whole(JobKind::kPack, 0, false);
    DbReindex();
  }));
  // More than one showing means the job went on after CancelNow had begun to return true. The
  // count is still readable because Cancelled clears it only at its start.
  EXPECT_GT(cancel.shows, 1) << "it still shows its progress";
}

}  // namespace
}  // namespace zemlak
