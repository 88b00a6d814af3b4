// Shared indexes: two opens of one table with its index (work area 1 is station A,
// area 2 station B). A's key insertions reach the index file at once, header
// included, and B's next operation reads the changed index.
#include <string>

#include "runtime/core/settings.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_test_support.h"
#include "runtime/table/table_testing.h"

namespace zemlak {
namespace {

class LockingIndexTest : public testing::NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    SetBlock().exclusive = false;
    platform::SetNetwork(platform::NetworkMode::kAll);
    DbNetDetect();
  }
  void TearDown() override {
    testing::FatalCode([] { DbCloseAll(); });
    platform::SetNetwork(platform::NetworkMode::kNone);
    DbNetDetect();
    NdxTest::TearDown();
  }
  void OpenBoth() {
    DbSelect("1");
    Open();
    DbSelect("2");
    const IndexSpec spec{"./T.NDX", [] { return KeyValue(DbFieldGet("NAME")); }, 'C'};
    DbOpen("./T.DBF", false, "", std::span(&spec, 1));
  }
};

TEST_F(LockingIndexTest, KeysOfOneStationAreFoundByTheOther) {
  WriteFiles({"B", "D", "F", "H"});
  OpenBoth();
  ASSERT_TRUE(DbCurrent()->cache.shared);
  EXPECT_FALSE(DbSeek('C', std::string("E")));
  const uint32_t root_before = testing::U32At(testing::ReadBytes(Path("T.NDX")), 0);
  DbSelect("1");
  for (const char* name : {"E", "A", "C"}) {
    ASSERT_GT(DbAppendBlank(), 0);
    DbReplace("NAME", std::string_view(name));
  }
  // Nothing was flushed: the pages and the header went to the file as they changed.
  const std::vector<uint8_t> file = testing::ReadBytes(Path("T.NDX"));
  EXPECT_NE(root_before, testing::U32At(file, 0)) << "the leaf split and a new root was written";
  const testing::NdxWalk walk = testing::WalkNdx(file);
  EXPECT_EQ("", walk.fault);
  EXPECT_EQ(7u, walk.entries.size());
  DbSelect("2");
  EXPECT_TRUE(DbSeek('C', std::string("E")));
  EXPECT_EQ(5u, DbRecNo());
  EXPECT_EQ(7u, DbRecCount());
  EXPECT_EQ((std::vector<uint32_t>{6, 1, 7, 2, 5, 3, 4}), SkipOrder());
}

TEST_F(LockingIndexTest, InsertionsOfAnotherProcessAreFoundBySeekAndSkip) {
  WriteFiles({"B", "D", "F", "H"});
  Open();
  ASSERT_TRUE(DbCurrent()->cache.shared);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), SkipOrder());
  const std::string dir = dir_.string();
  // The other station is a child process with its own opens; it reports through its
  // exit status (99: a runtime error ended it).
  platform::ChildForTest child = platform::StartChildForTest([dir](platform::ChildForTest&) {
    try {
      DbResetForTest();
      const std::string index = dir + "/T.NDX";
      const IndexSpec spec{index, [] { return KeyValue(DbFieldGet("NAME")); }, 'C'};
      DbOpen(dir + "/T.DBF", false, "", std::span(&spec, 1));
      for (const char* name : {"E", "A", "C"}) {
        if (DbAppendBlank() < 0) return 1;
        DbReplace("NAME", std::string_view(name));
      }
      // A key changed in place moves in the index too.
      DbGoTo(4);
      DbReplace("NAME", std::string_view("G"));
      return 0;
    } catch (...) {
      return 99;
    }
  });
  ASSERT_EQ(0, platform::WaitChildForTest(child));
  EXPECT_TRUE(DbSeek('C', std::string("E")));
  EXPECT_EQ(5u, DbRecNo());
  EXPECT_TRUE(DbSeek('C', std::string("G")));
  EXPECT_EQ(4u, DbRecNo());
  EXPECT_FALSE(DbSeek('C', std::string("H")));
  EXPECT_EQ((std::vector<uint32_t>{6, 1, 7, 2, 5, 3, 4}), SkipOrder());
  EXPECT_EQ("", testing::WalkNdx(testing::ReadBytes(Path("T.NDX"))).fault);
}

TEST_F(LockingIndexTest, APackDoneAloneGivesItsNewIndexBackToSharedUse) {
  WriteFiles({"B", "D", "F", "H"});
  OpenBoth();
  DbClose();
  DbSelect("1");
  WorkArea& a = *DbCurrent();
  ASSERT_TRUE(DbTakeExclusive(a));
  DbGoTo(2);
  DbDelete(1);
  DbPack();
  DbShareAgain(a);
  // B opens the packed table with the rebuilt index, and both keep it up to date.
  DbSelect("2");
  const IndexSpec spec{"./T.NDX", [] { return KeyValue(DbFieldGet("NAME")); }, 'C'};
  DbOpen("./T.DBF", false, "", std::span(&spec, 1));
  ASSERT_NE(nullptr, DbCurrent());
  ASSERT_EQ(1u, DbCurrent()->indexes.size());
  ASSERT_GT(DbAppendBlank(), 0);
  DbReplace("NAME", std::string_view("C"));
  DbSelect("1");
  EXPECT_TRUE(DbSeek('C', std::string("C")));
  EXPECT_EQ(4u, DbRecNo());
  EXPECT_EQ((std::vector<uint32_t>{1, 4, 2, 3}), SkipOrder());
}

}  // namespace
}  // namespace zemlak
