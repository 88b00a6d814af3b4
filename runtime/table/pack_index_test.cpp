// PACK of a table with indexes open: the indexes are rebuilt from the packed copy and
// go into place with the table, so that on the disk the table and its indexes always
// fit each other, whatever instant a kill cuts the PACK short.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_files_test_support.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/pack_swap.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::FatalCode;
using testing::TableSpec;

void Quiet(const DbNotice&) {}

class PackIndexTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    DbSetNoticeHook(Quiet);
    platform::FileFaultResetForTest();
  }
  void TearDown() override {
    platform::FileFaultResetForTest();
    DbSetNoticeHook(nullptr);
    TableTest::TearDown();
  }

  // Eight records NR 8, 7, ... 1 (2, 5 and 6 marked), with a memo text each when
  // `memo`; the index `index` (in `dir` below the scratch directory when given) on NR.
  void MakeFiles(bool memo, const std::string& index) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(entry.path());
    }
    TableSpec spec;
    spec.fields = {{"NR", 'N', 3}};
    if (memo) {
      spec.version = 0x83;
      spec.fields.push_back({"NOTIZ", 'M', 10});
    }
    std::vector<std::string> texts;
    for (int i = 1; i <= 8; ++i) {
      const bool marked = i == 2 || i == 5 || i == 6;
      std::string record = std::string(marked ? "*" : " ") + "  " + std::to_string(9 - i);
      if (memo) {
        const std::string block = std::to_string(i);
        record += std::string(10 - block.size(), ' ') + block;
        texts.push_back("Text " + std::to_string(9 - i));
      }
      spec.records.push_back(record);
    }
    Write("T.DBF", spec);
    if (memo) testing::WriteBytes(Path("T.DBT"), testing::BuildMemo(texts));
    std::filesystem::create_directories(std::filesystem::path(Path(index)).parent_path());
    DbOpen("T");
    ASSERT_EQ(DbIndexOn(index, "NR", false), "");
    DbCloseAll();
  }

  // Opens T with the index as its controlling one.
  void OpenIndexed(const std::string& index) {
    DbOpen("T");
    DbMemoInit();
    ASSERT_EQ(DbPrepareIndex(*DbCurrent(), index).verdict, IndexVerdict::kUsable);
    const IndexSpec spec{index, {}, 'N'};
    DbSetIndex({&spec, 1});
  }

  // The NR values in record order after a fresh open (which completes an interrupted
  // swap), and whether `index` holds exactly one entry of each record under its NR,
  // in order.
  std::vector<int> Records(const std::string& index, bool& index_fits) {
    DbOpen("T");
    std::vector<std::pair<double, uint32_t>> expected;
    std::vector<int> numbers;
    for (uint32_t r = 1; r <= DbRecCount(); ++r) {
      DbGoTo(static_cast<int32_t>(r));
      numbers.push_back(static_cast<int>(DbFieldNumber("NR")));
      expected.emplace_back(DbFieldNumber("NR"), r);
    }
    DbClose();
    std::sort(expected.begin(), expected.end());
    const testing::NdxWalk walk = testing::WalkNdx(testing::ReadBytes(Path(index)));
    std::vector<std::pair<double, uint32_t>> held;
    for (const auto& [key, rec] : walk.entries) {
      double value = 0;
      std::memcpy(&value, key.data(), sizeof value);
      held.emplace_back(value, rec);
    }
    index_fits = walk.fault.empty() && held == expected;
    return numbers;
  }
};

const std::vector<int> kOld = {8, 7, 6, 5, 4, 3, 2, 1};
const std::vector<int> kNew = {8, 6, 5, 2, 1};

// A kill at each file operation of PACK, the index beside the table, with and without
// memo file: the table is the old one or the new one, and its index fits it. An index
// in a folder of its own follows the table's swap (a journal names files beside the
// table only): a kill between the two leaves it behind the table, and its next open
// finds that.
TEST_F(PackIndexTest, KillAtEveryFileOperationLeavesTheIndexFittingTheTable) {
  struct Case {
    bool memo;
    std::string index;
    bool beside;
  };
  const Case cases[] = {{true, "T.NDX", true},
                        {false, "T.NDX", true},
                        {true, "indexe/nummern_langer_name.ndx", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index + (c.memo ? " with memo" : " without memo"));
    std::map<std::string, int> outcomes;
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MakeFiles(c.memo, c.index);
      const pid_t child = fork();
      if (child == 0) {
        OpenIndexed(c.index);
        platform::FileKillForTest(nth);
        const RuntimeError code = FatalCode([] { DbPack(); });
        _exit(code == RuntimeError::kNone ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      bool fits = false;
      const std::vector<int> now = Records(c.index, fits);
      if (c.beside || WIFEXITED(status)) {
        EXPECT_TRUE(fits) << "the index does not fit the table";
      } else if (!fits) {
        DbOpen("T");
        EXPECT_EQ(DbPrepareIndex(*DbCurrent(), c.index).verdict, IndexVerdict::kStale);
        DbClose();
        ++outcomes["index behind"];
      }
      if (WIFEXITED(status)) {
        ASSERT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ(kNew, now);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_TRUE(now == kOld || now == kNew) << "neither the old nor the new table";
      ++outcomes[now == kOld ? "old" : "new"];
      if (c.beside) {
        // The open removed what the PACK left, its index copy too.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
          left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = {"T.DBF", "T.NDX"};
        if (c.memo) expected.insert(expected.begin() + 1, "T.DBT");
        EXPECT_EQ(left, expected);
      }
      EXPECT_FALSE(std::filesystem::exists(Path(".T.DBF.zemlak-pack-journal"))) << "the open settled the swap";
      // Whatever the kill left does not stop the next PACK.
      if (now == kOld) {
        EXPECT_EQ(FatalCode([&] {
                    OpenIndexed(c.index);
                    DbPack();
                    DbCloseAll();
                  }),
                  RuntimeError::kNone);
        bool packed_fits = false;
        EXPECT_EQ(kNew, Records(c.index, packed_fits));
        EXPECT_TRUE(packed_fits);
      }
    }
    std::printf("[ figures  ] PACK with %s%s, kills: old %d, new %d, index behind %d\n",
                c.index.c_str(), c.memo ? " and memo" : "", outcomes["old"], outcomes["new"],
                outcomes["index behind"]);
    EXPECT_GT(outcomes["old"], 0);
    EXPECT_GT(outcomes["new"], 0);
  }
}

// Each file operation of PACK fails in turn: the table and its index still fit each
// other, and what is left for the next PACK does not stop it.
TEST_F(PackIndexTest, EveryFailedFileOperationLeavesTheIndexFittingTheTable) {
  const platform::FileOp ops[] = {platform::FileOp::kWrite, platform::FileOp::kRename,
                                  platform::FileOp::kSync, platform::FileOp::kOpen,
                                  platform::FileOp::kRead};
  int tried = 0;
  for (const platform::FileOp op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MakeFiles(true, "T.NDX");
      OpenIndexed("T.NDX");
      platform::FileFaultResetForTest();
      platform::FileFailForTest(op, nth);
      FatalCode([] { DbPack(); });
      const bool hit = platform::FileFaultHitForTest();
      platform::FileFaultResetForTest();
      FatalCode([] { DbCloseAll(); });
      bool fits = false;
      const std::vector<int> now = Records("T.NDX", fits);
      EXPECT_TRUE(fits);
      EXPECT_TRUE(now == kOld || now == kNew);
      if (!hit) break;
      ++tried;
    }
  }
  std::printf("[ figures  ] PACK with an index, failed file operations: %d\n", tried);
  OpenIndexed("T.NDX");
  DbPack();
  DbCloseAll();
  bool fits = false;
  EXPECT_EQ(kNew, Records("T.NDX", fits));
  EXPECT_TRUE(fits);
}

// Index files beside the table that PACK did not rebuild are named afterwards: those
// whose key names only the table's fields, with fitting key type and length.
TEST_F(PackIndexTest, IndexFilesBesideTheTableAreFound) {
  MakeFiles(false, "T.NDX");
  DbOpen("T");
  ASSERT_EQ(DbIndexOn("zahl", "STR(NR,3)", false), "");
  ASSERT_EQ(DbIndexOn("Nr_Mit_Langem_Namen.Ndx", "NR", false), "");
  DbCloseAll();
  testing::NdxSpec other;
  other.expression = "KUNDE";  // a field of another table
  testing::WriteBytes(Path("fremd.ndx"), testing::BuildNdx(other));
  testing::NdxSpec constant;
  constant.expression = "\"X\"";  // names no field at all
  testing::WriteBytes(Path("fest.ndx"), testing::BuildNdx(constant));
  testing::NdxSpec wide;
  wide.expression = "STR(NR,3)";  // keys of 6 characters: not the ones of this table
  testing::WriteBytes(Path("breit.ndx"), testing::BuildNdx(wide));
  testing::WriteBytes(Path("kaputt.ndx"), {1, 2, 3});
  OpenIndexed("T.NDX");
  const std::vector<std::string> expected = {"Nr_Mit_Langem_Namen.Ndx", "zahl.NDX"};
  EXPECT_EQ(expected, DbIndexFilesBeside(*DbCurrent()));
  // One set aside is not kept up to date either.
  DbCurrent()->indexes.front()->set_aside = true;
  const std::vector<std::string> with_set_aside = {"Nr_Mit_Langem_Namen.Ndx", "T.NDX", "zahl.NDX"};
  EXPECT_EQ(with_set_aside, DbIndexFilesBeside(*DbCurrent()));
  DbCurrent()->indexes.front()->set_aside = false;
  DbSetIndex({});
  const std::vector<std::string> all = {"Nr_Mit_Langem_Namen.Ndx", "T.NDX", "zahl.NDX"};
  EXPECT_EQ(all, DbIndexFilesBeside(*DbCurrent()));
}

}  // namespace
}  // namespace zemlak
