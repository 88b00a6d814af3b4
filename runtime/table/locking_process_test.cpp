// Shared access between processes: the test is station A, forked children are the
// other stations. Each child opens the table anew (its own open, its own locks) and
// reports through its exit status: 0 when every step went as it should, else the
// number of the step that failed.
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/locking_test_support.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_testing.h"

namespace zemlak {
namespace {

using platform::ChildForTest;
using testing::AsText;
using testing::ReadBytes;

constexpr int kCrashed = 99;

class LockingProcessTest : public testing::SharedTableTest {
 protected:
  // Starts a station in a child process: it forgets the parent's work areas (their
  // opens stay the parent's), opens the table itself and runs `body`.
  ChildForTest Station(const std::function<int(ChildForTest&)>& body) {
    const std::string path = path_;
    return platform::StartChildForTest([path, body](ChildForTest& child) {
      try {
        DbResetForTest();
        DbOpen(path);
        return body(child);
      } catch (...) {
        return kCrashed;
      }
    });
  }
  // A child that runs `hold`, tells the parent and keeps its locks until told to end.
  ChildForTest Holding(const std::function<bool()>& hold) {
    return Station([hold](ChildForTest& child) {
      if (!hold()) return 1;
      platform::SendByteForTest(child.to_parent);
      platform::ReceiveByteForTest(child.from_parent);
      return 0;
    });
  }
  std::string path_;
};

bool LockRecord(int32_t rec_no) {
  DbGoTo(rec_no);
  return DbRLock();
}

TEST_F(LockingProcessTest, AnAppendIsSeenAtTheOtherStationsNextOperation) {
  path_ = WriteNumbers("T.DBF", 3);
  DbOpen(path_);
  ChildForTest child = Station([](ChildForTest&) {
    if (DbAppendBlank() != 4) return 1;
    DbReplace("NR", 99.0);
    return 0;
  });
  ASSERT_EQ(0, platform::WaitChildForTest(child));
  EXPECT_EQ(3u, DbCurrent()->RecCount()) << "nothing read since";
  DbSkip(0);
  EXPECT_EQ(4u, DbCurrent()->RecCount());
  DbGoTo(4);
  EXPECT_EQ("   99", DbFieldGet("NR"));
}

TEST_F(LockingProcessTest, RecordAndFileLocksExcludeOtherProcesses) {
  struct Try {
    int32_t record;  // 0: FLOCK
    bool granted;
  };
  struct Case {
    const char* name;
    std::function<bool()> hold;
    std::vector<Try> tries;
  };
  const Case cases[] = {
      {"other holds record 5", [] { return LockRecord(5); }, {{5, false}, {6, true}, {0, false}}},
      {"other holds the file", [] { return DbFLock(); }, {{1, false}, {0, false}}},
      {"other took the file, then record 3: the file lock is gone",
       [] { return DbFLock() && LockRecord(3); }, {{4, true}, {3, false}, {0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    path_ = WriteNumbers("T.DBF", 8);
    DbOpen(path_);
    ChildForTest child = Holding(c.hold);
    ASSERT_TRUE(platform::ReceiveByteForTest(child.from_child));
    for (const Try& t : c.tries) {
      SCOPED_TRACE(t.record);
      EXPECT_EQ(t.granted, t.record == 0 ? DbFLock() : LockRecord(t.record));
      EXPECT_EQ(t.granted ? t.record : -1, DbCurrent()->locked_rec);
    }
    DbReleaseLocks(true);
    platform::SendByteForTest(child.to_child);
    EXPECT_EQ(0, platform::WaitChildForTest(child));
    EXPECT_TRUE(DbFLock()) << "the other station's locks ended with it";
    DbCloseAll();
  }
}

TEST_F(LockingProcessTest, AKilledStationsLocksAreGoneAndTheSurvivorGoesOn) {
  path_ = WriteNumbers("T.DBF", 4);
  DbOpen(path_);
  // The child keeps record 2 and the access lock, then dies without any clean-up.
  ChildForTest child = Holding([] { return LockRecord(2) && DbAccessLock(*DbCurrent()) == 1; });
  ASSERT_TRUE(platform::ReceiveByteForTest(child.from_child));
  const int handle = DbCurrent()->cache.handle;
  // Any operation would wait for the access lock now; the regions are tried directly.
  EXPECT_FALSE(FileLock(handle, 24, 4)) << "the access lock is held";
  EXPECT_FALSE(FileLock(handle, 0x40000001, 1)) << "record 2 is held";
  EXPECT_EQ(128 + 9, platform::KillChildForTest(child));
  EXPECT_TRUE(LockRecord(2));
  EXPECT_EQ(3, DbSkip(1));
  EXPECT_TRUE(DbFLock());
  EXPECT_EQ(5, DbAppendBlank());
}

TEST_F(LockingProcessTest, AnEditsRecordIsRefusedElsewhereUntilItsHolderEndsOrIsKilled) {
  struct Case {
    const char* name;
    bool killed;  // else the holder ends its edit and waits
  };
  for (const Case c : {Case{"edit ended", false}, Case{"holder killed", true}}) {
    SCOPED_TRACE(c.name);
    path_ = WriteNumbers("T.DBF", 4);
    DbOpen(path_);
    ChildForTest child = Station([killed = c.killed](ChildForTest& station) {
      DbGoTo(3);
      if (!DbLockForEdit(*DbCurrent())) return 1;
      platform::SendByteForTest(station.to_parent);
      platform::ReceiveByteForTest(station.from_parent);
      if (killed) return 2;
      DbEndEdit(*DbCurrent());
      platform::SendByteForTest(station.to_parent);
      platform::ReceiveByteForTest(station.from_parent);
      return 0;
    });
    ASSERT_TRUE(platform::ReceiveByteForTest(child.from_child));
    WorkArea& area = *DbCurrent();
    DbGoTo(3);
    EXPECT_FALSE(DbLockForEdit(area));
    EXPECT_FALSE(DbRLock());
    DbGoTo(4);
    EXPECT_TRUE(DbLockForEdit(area)) << "only the record edited is held";
    DbEndEdit(area);
    if (c.killed) {
      EXPECT_EQ(128 + 9, platform::KillChildForTest(child));
    } else {
      platform::SendByteForTest(child.to_child);
      ASSERT_TRUE(platform::ReceiveByteForTest(child.from_child));
    }
    DbGoTo(3);
    EXPECT_TRUE(DbLockForEdit(area));
    DbReplace("NR", 33.0);
    DbEndEdit(area);
    if (!c.killed) {
      platform::SendByteForTest(child.to_child);
      EXPECT_EQ(0, platform::WaitChildForTest(child));
    }
    EXPECT_EQ("   33", AsText(ReadBytes(path_)).substr(HeaderLength() + 2 * RecordLength() + 1, 5));
    DbCloseAll();
  }
}

TEST_F(LockingProcessTest, IncrementsUnderRecordLocksLoseNoUpdate) {
  constexpr int kRounds = 1000;
  path_ = WriteNumbers("T.DBF", 2);
  // Both open the table, then start together when the test says so.
  auto incrementer = [](ChildForTest& child) {
    platform::SendByteForTest(child.to_parent);
    platform::ReceiveByteForTest(child.from_parent);
    for (int i = 0; i < kRounds; ++i) {
      DbGoTo(1);
      while (!DbRLock()) RtDelay(0.001);
      DbReplace("NR", DbFieldNumber("NR") + 1);
      DbReleaseLocks(true);
    }
    return 0;
  };
  ChildForTest first = Station(incrementer);
  ChildForTest second = Station(incrementer);
  ASSERT_TRUE(platform::ReceiveByteForTest(first.from_child));
  ASSERT_TRUE(platform::ReceiveByteForTest(second.from_child));
  platform::SendByteForTest(first.to_child);
  platform::SendByteForTest(second.to_child);
  EXPECT_EQ(0, platform::WaitChildForTest(first));
  EXPECT_EQ(0, platform::WaitChildForTest(second));
  const std::string bytes = AsText(ReadBytes(path_));
  EXPECT_EQ(" 2001", bytes.substr(HeaderLength() + 1, 5));
  EXPECT_EQ("    2", bytes.substr(HeaderLength() + RecordLength() + 1, 5)) << "record 2 untouched";
}

}  // namespace
}  // namespace zemlak
