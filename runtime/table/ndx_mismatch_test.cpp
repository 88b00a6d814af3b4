// Indexes that do not match their table (a key changed while the index was not
// open), what the mismatch hook decides about them, SET ORDER, the rebuild of one
// index, and SORT TO and REINDEX beside an index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/platform/platform.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_test_support.h"

namespace zemlak {
namespace {

using testing::FatalCode;
using testing::NdxSpec;
using testing::NdxWalk;

struct HookState {
  IndexMismatchAnswer answer = IndexMismatchAnswer::kSetAside;
  std::vector<std::string> asked;  // the index of each call
};
HookState hook;

IndexMismatchAnswer Answer(const IndexFile& index) {
  hook.asked.emplace_back(index.full_name);
  return hook.answer;
}

class MismatchTest : public testing::NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    hook = HookState();
  }
  // T.DBF with A..E and T.NDX on NAME; then record `rec` renamed to `name` without
  // the index open, so that its entry keeps the old key.
  void WriteStale(uint32_t rec, std::string_view name, const NdxSpec& spec = {}) {
    WriteFiles({"A", "B", "C", "D", "E"}, spec);
    DbOpen("T.DBF");
    DbGoTo(static_cast<int32_t>(rec));
    DbReplace("NAME", name);
    DbClose();
  }
  // The index's entries on disk, as (first key letter, record).
  std::vector<std::pair<char, uint32_t>> Entries() {
    std::vector<std::pair<char, uint32_t>> entries;
    for (const auto& [key, rec] : Walk().entries) entries.emplace_back(key[0], rec);
    return entries;
  }
};

TEST_F(MismatchTest, WithoutAHookTheMismatchIsRuntimeError2307) {
  WriteStale(3, "Z");
  Open();
  EXPECT_EQ(FatalCode([] { DbGoTo(3); }), RuntimeError::kNotInIndex);
}

TEST_F(MismatchTest, SetAsideTheIndexIsLeftAsItWasAndTheTableGoesOnInRecordOrder) {
  WriteStale(3, "Z");
  DbSetIndexMismatchHook(Answer);
  Open();
  const std::vector<uint8_t> before = testing::ReadBytes(Path("T.NDX"));
  DbGoTo(3);
  EXPECT_EQ(hook.asked, std::vector<std::string>{"T.NDX"});
  EXPECT_EQ(DbRecNo(), 3u) << "the pointer stays on the record met";
  EXPECT_EQ(DbCurrent()->order, nullptr);
  EXPECT_TRUE(Index().set_aside);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  DbGoTo(2);
  DbReplace("NAME", std::string_view("Y"));
  DbAppendBlank();
  DbReplace("NAME", std::string_view("X"));
  EXPECT_EQ(DbReindex(), 0);
  EXPECT_FALSE(DbSetOrder(1)) << "an index set aside controls nothing";
  DbCloseAll();
  EXPECT_EQ(testing::ReadBytes(Path("T.NDX")), before);
  EXPECT_EQ(hook.asked.size(), 1u);
}

TEST_F(MismatchTest, RebuiltTheIndexGoesOnFromTheRecordMet) {
  WriteStale(3, "Z");
  hook.answer = IndexMismatchAnswer::kRebuild;
  DbSetIndexMismatchHook(Answer);
  Open();
  DbGoTo(3);
  EXPECT_EQ(hook.asked.size(), 1u);
  EXPECT_EQ(DbRecNo(), 3u);
  ASSERT_EQ(DbCurrent()->order, &Index());
  DbSkip(-1);
  EXPECT_EQ(DbRecNo(), 5u) << "Z follows E in the rebuilt index";
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{1, 2, 4, 5, 3}));
  const NdxWalk walk = Walk();
  EXPECT_EQ(walk.fault, "");
  EXPECT_EQ(Recs(walk), (std::vector<uint32_t>{1, 2, 4, 5, 3}));
}

// A REPLACE of a record whose entry holds another key: the index is found out, and
// whatever the answer no record gets a second entry.
TEST_F(MismatchTest, AReplaceNeverAddsASecondEntry) {
  for (const bool unique : {false, true}) {
    for (const IndexMismatchAnswer answer :
         {IndexMismatchAnswer::kRebuild, IndexMismatchAnswer::kSetAside}) {
      SCOPED_TRACE(std::string(unique ? "unique, " : "") +
                   (answer == IndexMismatchAnswer::kRebuild ? "rebuilt" : "set aside"));
      NdxSpec spec;
      spec.unique = unique;
      WriteStale(3, "Z", spec);
      hook = HookState();
      hook.answer = answer;
      DbSetIndexMismatchHook(Answer);
      // In record order, with the index only kept up to date.
      OpenUnordered();
      DbGoTo(3);
      DbReplace("NAME", std::string_view("Q"));
      EXPECT_EQ(hook.asked.size(), 1u);
      const auto entries = Entries();
      if (answer == IndexMismatchAnswer::kRebuild) {
        EXPECT_EQ(entries, (std::vector<std::pair<char, uint32_t>>{
                               {'A', 1}, {'B', 2}, {'D', 4}, {'E', 5}, {'Q', 3}}));
      } else {
        EXPECT_EQ(entries, (std::vector<std::pair<char, uint32_t>>{
                               {'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}, {'E', 5}}));
      }
      DbCloseAll();
    }
  }
}

// A unique index that kept another record of a key holds no entry of this one: that
// is no mismatch, and a REPLACE gives the record its one entry.
TEST_F(MismatchTest, AUniqueIndexWithoutTheRecordOfADoubleKeyMatches) {
  NdxSpec spec;
  spec.unique = true;
  WriteFiles({"A", "B", "A"}, spec);
  DbSetIndexMismatchHook(Answer);
  Open();
  DbGoTo(3);
  EXPECT_EQ(DbRecNo(), 3u);
  DbReplace("NAME", std::string_view("C"));
  EXPECT_TRUE(hook.asked.empty());
  EXPECT_EQ(Recs(Walk()), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(MismatchTest, SetOrderKeepsTheRecordAndRebuildKeepsThePosition) {
  WriteFiles({"D", "B", "E", "A", "C"});
  Open();
  DbGoTo(3);
  ASSERT_TRUE(DbSetOrder(0));
  EXPECT_EQ(DbRecNo(), 3u);
  DbSkip(1);
  EXPECT_EQ(DbRecNo(), 4u) << "record order";
  ASSERT_TRUE(DbSetOrder(1));
  EXPECT_EQ(DbRecNo(), 4u);
  DbSkip(1);
  EXPECT_EQ(DbRecNo(), 2u) << "A, then B in index order";
  EXPECT_FALSE(DbSetOrder(2));
  EXPECT_FALSE(DbSetOrder(-1));
  DbRebuildIndex(*DbCurrent(), Index());
  EXPECT_EQ(DbRecNo(), 2u);
  DbSkip(1);
  EXPECT_EQ(DbRecNo(), 5u);
  EXPECT_EQ(Recs(Walk()), (std::vector<uint32_t>{4, 2, 5, 1, 3}));
}

TEST_F(MismatchTest, SortToKeepsEqualKeysInRecordOrderUnderAnIndex) {
  // The index orders the records by NAME; SORT TO by NUM, whose values repeat.
  WriteFiles({"D", "B", "E", "A", "C"});
  Open();
  const double nums[] = {2, 1, 2, 1, 2};
  for (int r = 1; r <= 5; ++r) {
    DbGoTo(r);
    DbReplace("NUM", nums[r - 1]);
  }
  const SortField by_num[] = {{"NUM", 0}};
  ASSERT_EQ(DbSortTo("S", 0, {}, by_num), 5);
  DbSelect("9");
  DbOpen("S");
  std::vector<std::string> names;
  for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) names.push_back(DbFieldGet("NAME").substr(0, 1));
  EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "D", "E", "C"}));
}

TEST_F(MismatchTest, ReindexAndSortToOfASharedTableAreRefusedAsPackIs) {
  WriteFiles({"B", "A"});
  platform::SetNetwork(platform::NetworkMode::kAll);
  DbNetDetect();
  SetBlock().exclusive = false;
  Open();
  ASSERT_TRUE(DbShared(*DbCurrent()));
  const SortField by_name[] = {{"NAME", 0}};
  EXPECT_EQ(FatalCode([] { DbReindex(); }), RuntimeError::kPackShared);
  EXPECT_EQ(FatalCode([&] { DbSortTo("S", 0, {}, by_name); }), RuntimeError::kPackShared);
  EXPECT_EQ(FatalCode([] { DbPack(); }), RuntimeError::kPackShared);
  FatalCode([] { DbCloseAll(); });
  platform::SetNetwork(platform::NetworkMode::kNone);
  DbNetDetect();
  EXPECT_FALSE(std::filesystem::exists(Path("S.DBF")));
}

}  // namespace
}  // namespace zemlak
