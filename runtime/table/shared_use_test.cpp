// What the viewer's shared use asks of the table engine, with two opens of one table
// in one process (work area 1 station A, area 2 station B): the table taken for
// exclusive use while nobody else has it open and shared again, the change counter
// read without a lock, a commit beside another station's append, and the bounded waits
// that say what they wait for.
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/locking_test_support.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"

namespace zemlak {
namespace {

using testing::AsText;
using testing::ReadBytes;
using testing::U32At;

// What the wait hook heard, one entry per call: "what name waited" or "done".
std::vector<std::string> g_waits;
// Counted from 1 within a test, because SetUp empties the list of calls that it is compared with.
int g_release_at_call = 0;  // the hook call that closes g_holder (0: none)
int g_holder = -1;

// Reduces a call to text that can be compared exactly: the name after its last slash and the wait
// rounded to tenths of a second, so both 0.25 and 0.3 read as 3.
void RecordingWaitHook(DbWaitFor what, std::string_view name, double waited, bool done) {
  std::string entry = what == DbWaitFor::kTable ? "table " : "memo ";
  entry += std::string(name.substr(name.rfind('/') + 1)) + " ";
  entry += done ? std::string("done") : std::to_string(static_cast<int>(waited * 10 + 0.5));
  g_waits.push_back(entry);
  // Closing the holder from inside the hook makes the other station let go at a known point of the
  // wait, without a thread or a timer.
  if (static_cast<int>(g_waits.size()) == g_release_at_call) {
    FileClose(g_holder);
    g_holder = -1;
  }
}

class SharedUseTest : public testing::SharedTableTest {
 protected:
  void SetUp() override {
    SharedTableTest::SetUp();
    g_waits.clear();
    g_release_at_call = 0;
    DbSetLockWaitHook(RecordingWaitHook);
  }
  // The hook goes first, so nothing later in the teardown is recorded. The holder is closed here
  // in case a test ended before the hook released it.
  void TearDown() override {
    DbSetLockWaitHook(nullptr);
    FileClose(g_holder);
    g_holder = -1;
    SharedTableTest::TearDown();
  }
  // The NR field of record `rec_no` as the file holds it.
  std::string NumberOnDisk(uint32_t rec_no) const {
    // The added 1 skips the deletion flag, and 5 is the width of NR; record 1 thus starts right
    // after the header.
    return AsText(ReadBytes(path_)).substr(HeaderLength() + (rec_no - 1) * RecordLength() + 1, 5);
  }
  std::string path_;
};

TEST_F(SharedUseTest, ATableIsTakenAloneOnlyWhileNobodyElseHasItOpen) {
  path_ = OpenBoth(4);
  WorkArea& a = Station('A');
  EXPECT_TRUE(DbOpenElsewhere(a));
  EXPECT_FALSE(DbTakeExclusive(a));
  EXPECT_TRUE(DbShared(a)) << "refused: nothing changed";
  Station('B');
  DbClose();
  Station('A');
  EXPECT_FALSE(DbOpenElsewhere(a));
  EXPECT_TRUE(DbShared(a)) << "asking changed nothing";
  ASSERT_TRUE(DbTakeExclusive(a));
  EXPECT_FALSE(DbShared(a));
  // Even a reader that denies nothing to others is refused, so the table is really held alone and
  // not just marked so.
  EXPECT_LT(FileOpen(path_, kOpenRead, ShareMode::kDenyNone, false), 0)
      << "no other open while the table is taken";
  // Record 2 of the four is deleted and packed away, which leaves 3 records and moves number 3
  // into record 2, as station B reads further down.
  DbGoTo(2);
  DbDelete(1);
  EXPECT_EQ(3u, DbPack()) << "the whole-table work of exclusive use";
  DbShareAgain(a);
  EXPECT_TRUE(DbShared(a));
  // A's remembered count equals the file's, so its own pack does not look like another station's
  // change.
  EXPECT_EQ(a.change_count, DbChangeCountNow(a));
  DbSelect("2");
  DbOpen("./T.DBF");
  ASSERT_NE(nullptr, DbCurrent()) << "the packed table is open for others again";
  EXPECT_EQ(3u, DbCurrent()->RecCount());
  DbGoTo(2);
  EXPECT_EQ("    3", DbFieldGet("NR"));
  // B's lock on record 2 must make A's fail. That works only if both lock the same byte of the
  // same file after the pack.
  ASSERT_TRUE(DbRLock());
  Station('A');
  DbGoTo(2);
  EXPECT_FALSE(DbRLock()) << "the two share the packed file's locks";
}

// No second station has the table open here, so a refusal can come only from the lock the station
// itself holds.
TEST_F(SharedUseTest, ATableIsNotTakenAloneWhileItsStationHoldsALock) {
  struct Case {
    const char* name;
    std::function<void(WorkArea&)> hold;
  };
  // These locks are kept in different places: RLOCK and FLOCK in locked_rec, an edit's in
  // edit_rec, an access lock in lock_depth. A check of one would miss the others. A failed ASSERT
  // leaves only its lambda, not the test.
  const Case cases[] = {
      {"RLOCK", [](WorkArea&) { ASSERT_TRUE(DbRLock()); }},
      {"FLOCK", [](WorkArea&) { ASSERT_TRUE(DbFLock()); }},
      {"an edit's lock", [](WorkArea& a) { ASSERT_TRUE(DbLockForEdit(a)); }},
      {"an operation's access lock", [](WorkArea& a) { ASSERT_EQ(1, DbAccessLock(a)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    path_ = WriteNumbers("T.DBF", 3);
    DbOpen(path_);
    WorkArea& a = *DbCurrent();
    c.hold(a);
    EXPECT_FALSE(DbTakeExclusive(a));
    EXPECT_TRUE(DbShared(a));
    while (a.lock_depth > 0) DbAccessUnlock(a);
    // Every case runs all the releases; those for locks it did not take find nothing to do. The
    // take that then succeeds shows that the lock was the reason for the refusal.
    DbEndEdit(a);
    DbReleaseLocks(true);
    EXPECT_TRUE(DbTakeExclusive(a));
    DbShareAgain(a);
    DbCloseAll();
  }
}

TEST_F(SharedUseTest, TheChangeCounterReadWithoutALockShowsAnotherStationsWrite) {
  path_ = OpenBoth(3);
  WorkArea& a = Station('A');
  EXPECT_EQ(a.change_count, DbChangeCountNow(a));
  Station('B');
  DbGoTo(2);
  DbReplace("NR", 20.0);
  Station('A');
  // Compared before A moves or reads, since its next access lock would bring the remembered count
  // up to date and hide the difference.
  EXPECT_NE(a.change_count, DbChangeCountNow(a));
  DbGoTo(2);
  EXPECT_EQ("   20", DbRecordView(a).substr(1, 5)) << "the next access lock reads it";
  EXPECT_EQ(a.change_count, DbChangeCountNow(a));
  DbReplace("NR", 21.0);
  EXPECT_EQ(a.change_count, DbChangeCountNow(a)) << "the own write is no other's change";
}

// A opened the table with 3 records and commits after B has added a fourth. Writing back A's older
// count or an end mark behind record 3 would destroy B's record.
TEST_F(SharedUseTest, ACommitLeavesAnotherStationsAppendInTheHeader) {
  path_ = OpenBoth(3);
  Station('A');
  DbGoTo(1);
  DbReplace("NR", 10.0);
  Station('B');
  ASSERT_EQ(4, DbAppendBlank());
  DbReplace("NR", 99.0);
  Station('A');
  DbCommit();
  const std::vector<uint8_t> bytes = ReadBytes(path_);
  EXPECT_EQ(4u, U32At(bytes, 4)) << "the count B raised";
  // This is the first byte of record 4, just where the end mark of a table with 3 records would
  // stand.
  EXPECT_EQ(' ', bytes.at(HeaderLength() + 3 * RecordLength())) << "no end mark in record 4";
  EXPECT_EQ("   99", NumberOnDisk(4));
  EXPECT_EQ("   10", NumberOnDisk(1));
  EXPECT_EQ(0x1A, bytes.back());
}

TEST_F(SharedUseTest, AWaitForAnotherStationIsBoundedAndToldToTheHook) {
  struct Case {
    const char* name;
    double lock_wait;
    int done_at;  // the attempt that succeeds (0: none)
    bool result;
    int attempts;
    std::vector<std::string> told;
  };
  // The first try comes before any wait, so four waits make five attempts. "done" is told after a
  // wait whether it succeeded or ran out, but not when there was no wait.
  const std::vector<Case> cases = {
      {"no bound: tried once", 0, 0, false, 1, {}},
      {"done at once: nothing to tell", 5, 1, true, 1, {}},
      {"done at the third try", 5, 3, true, 3, {"memo M.DBT 1", "memo M.DBT 2", "memo M.DBT done"}},
      {"the bound runs out",
       0.35,
       0,
       false,
       5,
       {"memo M.DBT 1", "memo M.DBT 2", "memo M.DBT 3", "memo M.DBT 4", "memo M.DBT done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_waits.clear();
    SetBlock().lock_wait = c.lock_wait;
    // Attempts count from 1, so a done_at of 0 is never reached and the try keeps failing.
    int attempts = 0;
    const bool result = DbRetryWhileHeld(DbWaitFor::kMemoFile, "/dir/M.DBT",
                                         [&] { return ++attempts == c.done_at; });
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.attempts, attempts);
    EXPECT_EQ(c.told, g_waits);
  }
}

TEST_F(SharedUseTest, TheWaitForAnAccessLockIsToldToTheHook) {
  path_ = OpenBoth(3);
  ASSERT_EQ(1, DbAccessLock(Station('A')));
  SetBlock().lock_wait = 0.25;
  Station('B');
  // B needs the access lock that A holds. The bound of 0.25 seconds runs out during the third
  // wait, and the move ends in a fatal error instead of hanging.
  EXPECT_EQ(RuntimeError::kFileLockFailed, testing::FatalCode([] { DbGoTo(2); }));
  EXPECT_EQ((std::vector<std::string>{"table T.DBF 1", "table T.DBF 2", "table T.DBF 3",
                                      "table T.DBF done"}),
            g_waits);
  const std::string reason = RtReasonLine(RuntimeError::kFileLockFailed);
  EXPECT_NE(std::string::npos, reason.find("T.DBF: wird von einem anderen Programm benutzt"))
      << "the banner names the table that stayed locked: " << reason;
  DbAccessUnlock(Station('A'));
}

TEST_F(SharedUseTest, AMemoFileAnotherStationHoldsForAMomentIsWaitedFor) {
  OpenMemoTable("Hallo");
  // Denying all others makes the memo file unavailable to the table's own read until this handle
  // is closed.
  g_holder = FileOpen(Path("M.DBT"), kOpenReadWrite, ShareMode::kDenyAll, false);
  ASSERT_GE(g_holder, 0);
  // The other station lets go while this one waits.
  g_release_at_call = 2;
  // Far more than the two short waits needed, so the release ends the wait and not the bound.
  SetBlock().lock_wait = 5;
  EXPECT_EQ("Hallo", DbMemoText("TEXT"));
  EXPECT_FALSE(DbNetErr());
  EXPECT_EQ((std::vector<std::string>{"memo M.DBT 1", "memo M.DBT 2", "memo M.DBT done"}), g_waits);
}

// The answer by file name must match the one by open handle in each network mode. The scratch file
// is local, so only kAll makes it count as remote.
TEST_F(SharedUseTest, AFileNamedCountsAsRemoteAsItsOpenWould) {
  const std::string path = WriteNumbers("T.DBF", 1);
  for (const platform::NetworkMode mode :
       {platform::NetworkMode::kNone, platform::NetworkMode::kAll,
        platform::NetworkMode::kRemoteOnly}) {
    SCOPED_TRACE(static_cast<int>(mode));
    UseNetwork(mode);
    DbOpen(path);
    EXPECT_EQ(DbIsRemote(DbCurrent()->cache.handle), DbIsRemoteFile(path));
    EXPECT_EQ(mode == platform::NetworkMode::kAll, DbIsRemoteFile(path)) << "a local scratch file";
    // Closed in each round, so that the next open happens under the next mode.
    DbCloseAll();
  }
}

}  // namespace
}  // namespace zemlak
