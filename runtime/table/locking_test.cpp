// Shared access with two opens of one table in one process: work area 1 is station A,
// work area 2 (the same file opened again) station B. Their byte-range locks exclude
// each other as two stations' do.
#include "runtime/table/locking.h"

#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/core/start_testing.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/core/file.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/locking_test_support.h"
#include "runtime/table/navigation.h"

namespace zemlak {
namespace {

using testing::ReadBytes;
using testing::U32At;

class LockingTest : public testing::SharedTableTest {
 protected:
  // The path that OpenBoth returns. Tests read the file's bytes through it, so they see what has
  // reached the file and not what a work area has cached.
  std::string path_;
};

// Three families of locks meet here. The program's own locks (kRLock, kFLock, given up by kUnlock)
// show in locked_rec. The temporary locks around a single write (kLockRecord, kLockFile and their
// releases) and the edit locks leave locked_rec as it was, so only the other station's refusals
// reveal them.
enum class Op {
  kGo, kRLock, kFLock, kUnlock, kLockRecord, kLockFile, kReleaseRecord, kReleaseFile,
  kEditLock, kEndEdit,
};

// One operation of one station and the state it must leave. In `locked`, -1 means no lock of the
// program's own, 0 the file lock, and a positive number the record held.
struct LockStep {
  char station;
  Op op;
  int32_t arg;      // record for kGo
  int result;       // expected result of a lock operation (-1: none)
  int32_t locked;   // the station's locked_rec afterwards
};

struct LockCase {
  const char* name;
  std::vector<LockStep> steps;
};

// Carries out one step and returns 1 for granted, 0 for refused and -1 for operations without a
// result. Go, RLOCK, FLOCK and unlock take no area and work on the current one, so the caller must
// select the step's station first; `area` has to be that same area.
int RunStep(WorkArea& area, const LockStep& step) {
  switch (step.op) {
    case Op::kGo: DbGoTo(step.arg); return -1;
    case Op::kRLock: return DbRLock() ? 1 : 0;
    case Op::kFLock: return DbFLock() ? 1 : 0;
    case Op::kUnlock: DbReleaseLocks(true); return -1;
    case Op::kLockRecord: return DbLockFor(area, true) ? 1 : 0;
    case Op::kLockFile: return DbLockFor(area, false) ? 1 : 0;
    case Op::kReleaseRecord: return DbReleaseFor(area, true) ? 1 : 0;
    case Op::kReleaseFile: return DbReleaseFor(area, false) ? 1 : 0;
    case Op::kEditLock: return DbLockForEdit(area) ? 1 : 0;
    case Op::kEndEdit: DbEndEdit(area); return -1;
  }
  // Each listed operation returns from its case, so this only gives the function a value for an Op
  // outside the list.
  return -1;
}

// Each row reads station, operation, record, expected result, expected locked_rec. In the first
// case A locks record 5 (1, 5), B is refused there (0, -1) and then gets record 6 (1, 6). A
// refused RLOCK still costs the lock held before: in "RLOCK gives up the file lock" B holds 4,
// tries 3, and ends with 0 and -1. Temporary and edit locks must leave the third number alone, as
// in {'A', Op::kLockRecord, 0, 1, 4}, where the program's RLOCK of record 4 stays.
const LockCase kLockCases[] = {
    {"record held elsewhere is refused, its neighbour granted",
     {{'A', Op::kGo, 5, -1, -1}, {'A', Op::kRLock, 0, 1, 5},
      {'B', Op::kGo, 5, -1, -1}, {'B', Op::kRLock, 0, 0, -1},
      {'B', Op::kGo, 6, -1, -1}, {'B', Op::kRLock, 0, 1, 6}}},
    {"file lock refused while a record is locked elsewhere",
     {{'A', Op::kGo, 2, -1, -1}, {'A', Op::kRLock, 0, 1, 2}, {'B', Op::kFLock, 0, 0, -1},
      {'A', Op::kUnlock, 0, -1, -1}, {'B', Op::kFLock, 0, 1, 0}}},
    {"file lock refuses every record lock and another file lock",
     {{'A', Op::kFLock, 0, 1, 0}, {'A', Op::kFLock, 0, 1, 0}, {'B', Op::kGo, 1, -1, -1},
      {'B', Op::kRLock, 0, 0, -1}, {'B', Op::kFLock, 0, 0, -1}}},
    {"RLOCK gives up the file lock",
     {{'A', Op::kFLock, 0, 1, 0}, {'A', Op::kGo, 3, -1, 0}, {'A', Op::kRLock, 0, 1, 3},
      {'B', Op::kGo, 4, -1, -1}, {'B', Op::kRLock, 0, 1, 4}, {'B', Op::kGo, 3, -1, 4},
      {'B', Op::kRLock, 0, 0, -1}}},
    {"RLOCK of another record gives up the first",
     {{'A', Op::kGo, 5, -1, -1}, {'A', Op::kRLock, 0, 1, 5}, {'A', Op::kGo, 6, -1, 5},
      {'A', Op::kRLock, 0, 1, 6}, {'B', Op::kGo, 5, -1, -1}, {'B', Op::kRLock, 0, 1, 5}}},
    {"FLOCK gives up the own record lock",
     {{'A', Op::kGo, 5, -1, -1}, {'A', Op::kRLock, 0, 1, 5}, {'A', Op::kFLock, 0, 1, 0},
      {'A', Op::kUnlock, 0, -1, -1}, {'B', Op::kGo, 5, -1, -1}, {'B', Op::kRLock, 0, 1, 5}}},
    {"temporary record lock excludes and is given back",
     {{'A', Op::kGo, 4, -1, -1}, {'A', Op::kLockRecord, 0, 1, -1}, {'B', Op::kGo, 4, -1, -1},
      {'B', Op::kRLock, 0, 0, -1}, {'A', Op::kReleaseRecord, 0, 1, -1},
      {'B', Op::kRLock, 0, 1, 4}}},
    {"temporary lock keeps the program's own locks",
     {{'A', Op::kGo, 4, -1, -1}, {'A', Op::kRLock, 0, 1, 4}, {'A', Op::kLockRecord, 0, 1, 4},
      {'A', Op::kReleaseRecord, 0, 1, 4}, {'B', Op::kGo, 4, -1, -1},
      {'B', Op::kRLock, 0, 0, -1}}},
    {"temporary file lock refused by a record lock elsewhere",
     {{'B', Op::kGo, 7, -1, -1}, {'B', Op::kRLock, 0, 1, 7}, {'A', Op::kLockFile, 0, 0, -1},
      {'B', Op::kUnlock, 0, -1, -1}, {'A', Op::kLockFile, 0, 1, -1}, {'B', Op::kRLock, 0, 0, -1},
      {'A', Op::kReleaseFile, 0, 1, -1}, {'B', Op::kRLock, 0, 1, 7}}},
    {"temporary file lock keeps the own record lock",
     {{'A', Op::kGo, 2, -1, -1}, {'A', Op::kRLock, 0, 1, 2}, {'A', Op::kLockFile, 0, 1, 2},
      {'A', Op::kReleaseFile, 0, 1, 2}, {'B', Op::kGo, 2, -1, -1}, {'B', Op::kRLock, 0, 0, -1},
      {'B', Op::kGo, 3, -1, -1}, {'B', Op::kRLock, 0, 1, 3}}},
    {"the file lock holder's temporary locks succeed at once",
     {{'A', Op::kFLock, 0, 1, 0}, {'A', Op::kGo, 6, -1, 0}, {'A', Op::kLockRecord, 0, 1, 0},
      {'A', Op::kLockFile, 0, 1, 0}, {'A', Op::kReleaseFile, 0, 1, 0},
      {'B', Op::kFLock, 0, 0, -1}}},
    {"an edit lock holds its record until the edit ends, the write's lock within it",
     {{'A', Op::kGo, 3, -1, -1}, {'A', Op::kEditLock, 0, 1, -1}, {'A', Op::kLockRecord, 0, 1, -1},
      {'A', Op::kReleaseRecord, 0, 1, -1}, {'B', Op::kGo, 3, -1, -1}, {'B', Op::kRLock, 0, 0, -1},
      {'B', Op::kEditLock, 0, 0, -1}, {'B', Op::kFLock, 0, 0, -1}, {'A', Op::kEndEdit, 0, -1, -1},
      {'B', Op::kEditLock, 0, 1, -1}, {'A', Op::kEditLock, 0, 0, -1}}},
    {"an edit lock moves with the record edited",
     {{'A', Op::kGo, 2, -1, -1}, {'A', Op::kEditLock, 0, 1, -1}, {'A', Op::kGo, 5, -1, -1},
      {'A', Op::kEditLock, 0, 1, -1}, {'B', Op::kGo, 2, -1, -1}, {'B', Op::kRLock, 0, 1, 2},
      {'B', Op::kGo, 5, -1, 2}, {'B', Op::kRLock, 0, 0, -1}}},
    {"the program's own RLOCK outlives an edit of its record",
     {{'A', Op::kGo, 4, -1, -1}, {'A', Op::kRLock, 0, 1, 4}, {'A', Op::kEditLock, 0, 1, 4},
      {'A', Op::kEndEdit, 0, -1, 4}, {'B', Op::kGo, 4, -1, -1}, {'B', Op::kEditLock, 0, 0, -1}}},
    {"the own FLOCK keeps a running edit's record",
     {{'A', Op::kGo, 6, -1, -1}, {'A', Op::kEditLock, 0, 1, -1}, {'A', Op::kFLock, 0, 1, 0},
      {'A', Op::kUnlock, 0, -1, -1}, {'B', Op::kGo, 6, -1, -1}, {'B', Op::kEditLock, 0, 0, -1},
      {'B', Op::kGo, 7, -1, -1}, {'B', Op::kEditLock, 0, 1, -1}}},
    {"under another station's file lock an edit is refused",
     {{'B', Op::kFLock, 0, 1, 0}, {'A', Op::kGo, 1, -1, -1}, {'A', Op::kEditLock, 0, 0, -1},
      {'B', Op::kUnlock, 0, -1, -1}, {'A', Op::kEditLock, 0, 1, -1}}},
};

TEST_F(LockingTest, LockOperationsFollowTheirResultTable) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.name);
    path_ = OpenBoth(8);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const LockStep& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // Station also makes the area current, which RunStep relies on for the operations that take
      // no area.
      WorkArea& area = Station(step.station);
      const int result = RunStep(area, step);
      // Steps that expect -1 have no result to compare; their effect is checked through locked_rec
      // below.
      if (step.result >= 0) {
        EXPECT_EQ(step.result, result);
      }
      EXPECT_EQ(step.locked, area.locked_rec);
      // Whether granted or refused, an operation must have given back the access lock it took on
      // its way; a depth left above 0 would make the next access lock count as nested.
      EXPECT_EQ(0, area.lock_depth);
    }
    // No step reads NETERR, and reading clears it, so this one check covers all steps of the case.
    EXPECT_FALSE(DbNetErr()) << "lock results alone never set NETERR";
    DbCloseAll();
  }
}

TEST_F(LockingTest, RuntimeStartDetectsTheNetworkSetting) {
  for (const platform::NetworkMode mode : {platform::NetworkMode::kNone, platform::NetworkMode::kAll}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // NETERR is set beforehand, so that the check below can tell a start that clears it from one
    // that leaves it alone.
    DbSetNetErr();
    platform::SetNetwork(mode);
    RtResetForTest(4u << 20);
    EXPECT_EQ(mode != platform::NetworkMode::kNone, DbNetPresent());
    EXPECT_FALSE(DbNetErr()) << "start-up clears NETERR";
  }
}

// Three ways to a table that is not shared. The lock functions then report success, so that
// programs written for a network run unchanged, but they record nothing.
TEST_F(LockingTest, WithoutSharingEveryLockSucceedsAndNothingIsLocked) {
  struct Case {
    const char* name;
    platform::NetworkMode network;
    bool exclusive;
  };
  const Case cases[] = {
      {"no network", platform::NetworkMode::kNone, false},
      {"exclusive use", platform::NetworkMode::kAll, true},
      {"local file, only network file systems remote", platform::NetworkMode::kRemoteOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseNetwork(c.network);
    const std::string path = WriteNumbers("T.DBF", 3);
    DbOpen(path, c.exclusive);
    EXPECT_FALSE(DbCurrent()->cache.shared);
    // In shared mode the outermost call returns 1; here it returns 0 and the depth is back at 0
    // after the paired unlock.
    EXPECT_EQ(0, DbAccessLock(*DbCurrent()));
    DbAccessUnlock(*DbCurrent());
    EXPECT_TRUE(DbRLock());
    EXPECT_TRUE(DbFLock());
    // With sharing, the granted FLOCK would have left 0 here.
    EXPECT_EQ(-1, DbCurrent()->locked_rec);
    EXPECT_EQ(0, DbCurrent()->lock_depth);
    EXPECT_FALSE(DbNetErr());
    // Three records were written, so the new one is number 4. None is marked deleted, and PACK
    // therefore keeps all 4.
    EXPECT_EQ(4, DbAppendBlank());
    EXPECT_EQ(4u, DbPack()) << "PACK is allowed outside shared mode";
    DbCloseAll();
  }
}

TEST_F(LockingTest, AccessLockNestsAndHoldsTheCounterAgainstOthers) {
  path_ = OpenBoth(8);
  WorkArea& a = Station('A');
  // The outermost call takes the lock and returns 1; the nested one only raises the depth and
  // returns 0.
  EXPECT_EQ(1, DbAccessLock(a));
  EXPECT_EQ(0, DbAccessLock(a)) << "nested";
  EXPECT_EQ(2, a.lock_depth);
  // A holds the access lock throughout, so B's DbGoTo can only run into the limit; a short one
  // keeps the test quick.
  SetBlock().lock_wait = 0.25;
  WorkArea& b = Station('B');
  EXPECT_EQ(RuntimeError::kFileLockFailed, testing::FatalCode([&] { DbGoTo(3); }));
  // A failed wait must not leave a depth behind, or B's next access lock would pass for a nested
  // one without holding anything.
  EXPECT_EQ(0, b.lock_depth);
  EXPECT_TRUE(DbNetErr());
  // One unlock for each lock: the first brings the depth from 2 to 1, and the second to 0.
  DbAccessUnlock(a);
  DbAccessUnlock(a);
  EXPECT_EQ(0, a.lock_depth);
  // The program is on its way out: the closing steps try once and do not wait.
  EXPECT_EQ(1, DbAccessLock(b));
  DbAccessUnlock(b);
}

TEST_F(LockingTest, EndRequestDuringTheWaitStartsTheOrderlyEnd) {
  path_ = OpenBoth(8);
  WorkArea& a = Station('A');
  // A's access lock forces B's DbSkip to wait, and it is during this wait that the end request has
  // to be noticed.
  ASSERT_EQ(1, DbAccessLock(a));
  Station('B');
  // With the trap on, the quit arrives as an exception that the test can catch.
  RtTrapQuitForTest(true);
  platform::SetEndRequestedForTest(true);
  bool ended = false;
  try {
    DbSkip(1);
  } catch (const RtQuitForTest&) {
    ended = true;
  }
  // Both switches are process-wide test state and are put back before the checks, so that later
  // tests start without them.
  platform::SetEndRequestedForTest(false);
  RtTrapQuitForTest(false);
  EXPECT_TRUE(ended);
  EXPECT_EQ(nullptr, DbCurrent()) << "the orderly end closed the tables without waiting";
}

TEST_F(LockingTest, AnotherStationsAppendIsSeenAtTheNextOperation) {
  path_ = OpenBoth(3);
  Station('A');
  EXPECT_EQ(4, DbAppendBlank());
  DbReplace("NR", 44.0);
  EXPECT_EQ(4u, U32At(ReadBytes(path_), 4)) << "the header is rewritten at once";
  WorkArea& b = Station('B');
  EXPECT_EQ(3u, b.RecCount()) << "nothing read yet";
  // A skip by 0 moves nothing, but as an operation it makes B take in the count from the changed
  // file.
  DbSkip(0);
  EXPECT_EQ(4u, b.RecCount());
  DbGoTo(4);
  EXPECT_EQ("   44", DbFieldGet("NR"));
}

TEST_F(LockingTest, RecordWritesGoThroughAndCountTheChange) {
  path_ = OpenBoth(3);
  // B holds record 2 in its cache and its buffer.
  Station('B');
  // Reading record 2 first gives B an old copy, so a read that missed A's write would show up as "
  // 2" below.
  DbGoTo(2);
  EXPECT_EQ("    2", DbFieldGet("NR"));
  Station('A');
  const uint32_t before = U32At(ReadBytes(path_), 24);
  DbGoTo(2);
  DbReplace("NR", 77.0);
  const std::vector<uint8_t> bytes = ReadBytes(path_);
  // The number at offset 24 of the header counts changes, and one DbReplace must add exactly one.
  EXPECT_EQ(before + 1, U32At(bytes, 24));
  // Record 2 begins one record length after the header; the 1 skips its deletion flag, and the
  // field NR takes the next 5 bytes.
  EXPECT_EQ("   77", testing::AsText(bytes).substr(HeaderLength() + RecordLength() + 1, 5));
  Station('B');
  EXPECT_EQ("   77", DbFieldGet("NR")) << "the read noticed the change";
  // B's write is based on the record as A left it.
  DbReplace("NR", 78.0);
  Station('A');
  EXPECT_EQ("   78", DbFieldGet("NR"));
  // One for A's write and one for B's; the reads in between do not count.
  EXPECT_EQ(before + 2, U32At(ReadBytes(path_), 24));
}

TEST_F(LockingTest, RefreshKeepsTheEndThePointerStoodAt) {
  path_ = OpenBoth(3);
  WorkArea& b = Station('B');
  // Record 9 lies beyond the 3 there are, so B stands at the end of the file.
  DbGoTo(9);
  ASSERT_TRUE(b.eof);
  Station('A');
  DbAppendBlank();
  Station('B');
  // This read makes B notice A's append. B must stay at the end even though a record 4 now exists
  // behind the old last one.
  EXPECT_FALSE(DbDeleted(0));
  EXPECT_TRUE(b.eof);
  EXPECT_EQ(4u, b.RecCount());
}

TEST_F(LockingTest, RefusedLocksOfAppendAndDeleteSetNetErrAndThePendingCode) {
  struct Case {
    const char* name;
    int32_t b_record;  // B's RLOCK (0: FLOCK)
    std::function<int32_t()> operation;
    RuntimeError code;
  };
  // The last case evaluates only three records, and record 7 is not among those A would reach from
  // the top. It is refused all the same, since a scope of several records asks for the file lock,
  // whereas DELETE NEXT 1 needs just its record.
  const Case cases[] = {
      {"APPEND BLANK under another file lock", 0, [] { return DbAppendBlank(); },
       RuntimeError::kFileLockFailed},
      {"DELETE NEXT 1 of a record locked elsewhere", 2,
       [] {
         DbGoTo(2);
         return DbDelete(1);
       },
       RuntimeError::kRecordLockFailed},
      {"DELETE ALL while a record is locked elsewhere", 5, [] { return DbDelete(0); },
       RuntimeError::kFileLockFailed},
      {"scoped evaluation of NEXT 3 while a record is locked elsewhere", 7,
       [] { return DbEval(3, {}, [] {}); }, RuntimeError::kFileLockFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    path_ = OpenBoth(8);
    Station('B');
    // For the FLOCK case the position does not matter; 0 is no record number, so B goes to 1.
    DbGoTo(c.b_record == 0 ? 1 : c.b_record);
    ASSERT_TRUE(c.b_record == 0 ? DbFLock() : DbRLock());
    WorkArea& a = Station('A');
    // Cleared so that the code checked below can only come from the refused operation.
    RtSetStatus(RuntimeError::kNone);
    EXPECT_EQ(-1, c.operation());
    EXPECT_EQ(c.code, RtStatus());
    EXPECT_TRUE(DbNetErr());
    EXPECT_EQ(8u, a.RecCount());
    EXPECT_TRUE(DbCheckInvariants(a).empty());
    // One character for each of the 8 records, all blank: the refusal came before anything was
    // marked.
    EXPECT_EQ(std::string(8, ' '), DeletionFlags());
    DbCloseAll();
  }
}

TEST_F(LockingTest, DeleteUnderItsLockMarksAndGivesTheLockBack) {
  path_ = OpenBoth(4);
  Station('A');
  DbGoTo(3);
  EXPECT_EQ(1, DbDelete(1));
  EXPECT_EQ("  * ", DeletionFlags());
  Station('B');
  DbGoTo(3);
  EXPECT_TRUE(DbDeleted(0)) << "seen by the other station at once";
  // A record lock left at A would refuse B the file lock, so the grant is the proof.
  EXPECT_TRUE(DbFLock()) << "the temporary lock was given back";
}

TEST_F(LockingTest, PackInSharedModeIsRefused) {
  path_ = OpenBoth(2);
  Station('A');
  // Unlike a refused append or delete, which returns -1 and sets NETERR, this is a fatal error.
  EXPECT_EQ(RuntimeError::kPackShared, testing::FatalCode([] { DbPack(); }));
}

TEST_F(LockingTest, FailedOpenOnANetworkSetsNetErrInsteadOfEnding) {
  const std::string path = WriteNumbers("T.DBF", 2);
  DbOpen(path, true);
  DbSelect("2");
  // Held exclusively elsewhere: the second open is refused.
  EXPECT_EQ(RuntimeError::kNone, testing::FatalCode([] { DbOpen("./T.DBF"); }));
  EXPECT_EQ(nullptr, DbCurrent());
  EXPECT_EQ(RuntimeError::kOpenFailed, RtStatus());
  EXPECT_TRUE(DbNetErr());
  EXPECT_FALSE(DbNetErr()) << "reading NETERR clears it";
  // The same refused open is fatal once there is no network.
  UseNetwork(platform::NetworkMode::kNone);
  EXPECT_EQ(RuntimeError::kOpenFailed, testing::FatalCode([] { DbOpen("./T.DBF"); }));
}

TEST_F(LockingTest, RefusedMemoFileOnANetworkSetsNetErrAndReadsAsEmpty) {
  OpenMemoTable("Hallo");
  ASSERT_EQ("Hallo", DbMemoText("TEXT"));
  // Another program holds the memo file for itself.
  const int holder = FileOpen(Path("M.DBT"), kOpenReadWrite, ShareMode::kDenyAll, false);
  ASSERT_GE(holder, 0);
  RtSetStatus(RuntimeError::kNone);
  EXPECT_EQ("", DbMemoText("TEXT"));
  EXPECT_EQ(RuntimeError::kOpenFailed, RtStatus());
  EXPECT_TRUE(DbNetErr());
  // A non-empty start value shows that the refused read empties the line.
  std::string line = "x";
  EXPECT_EQ(-1, DbMemoLine(line, "TEXT"));
  EXPECT_EQ("", line);
  // Each read of NETERR clears it, so this one and the next each belong to the operation just
  // before.
  EXPECT_TRUE(DbNetErr());
  EXPECT_EQ(0u, DbMemoStore("TEXT", "Neu", 1));
  EXPECT_TRUE(DbNetErr());
  UseNetwork(platform::NetworkMode::kNone);
  EXPECT_EQ(RuntimeError::kOpenFailed, testing::FatalCode([] { DbMemoText("TEXT"); }));
  FileClose(holder);
  EXPECT_EQ("Hallo", DbMemoText("TEXT")) << "nothing was written meanwhile";
}

TEST_F(LockingTest, UnlockOfAllAreasReleasesEveryStationsLock) {
  path_ = OpenBoth(4);
  Station('A');
  DbGoTo(1);
  ASSERT_TRUE(DbRLock());
  WorkArea& b = Station('B');
  DbGoTo(2);
  ASSERT_TRUE(DbRLock());
  // With false the release covers all work areas: B is current here, yet A's lock on record 1 goes
  // too.
  DbReleaseLocks(false);
  EXPECT_EQ(-1, b.locked_rec);
  EXPECT_EQ(-1, Station('A').locked_rec);
  // The check above made A current. Its FLOCK would be refused if B's lock on record 2 were still
  // in the file, so the locks themselves are gone and not just the locked_rec values.
  EXPECT_TRUE(DbFLock());
}

}  // namespace
}  // namespace zemlak
