// Changes of a table made through the undo journal (runtime/core/undo_journal.h), as
// the viewer makes them: each kind taken back byte for byte, and each killed (SIGKILL)
// at every file operation from the journal's first record to the change's end: the
// next open leaves the old pair, or the new one, which the journal then takes back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/undo_history.h"
#include "runtime/core/undo_journal.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/pack_swap.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::BuildMemo;
using testing::ReadBytes;
using testing::TableSpec;
using testing::WriteBytes;

struct Pair {
  std::vector<uint8_t> table;
  std::vector<uint8_t> memo;
  friend bool operator==(const Pair&, const Pair&) = default;
};

struct ChangeCase {
  const char* name;
  undo::ChangeKind kind;
  std::function<void()> change;  // on T, journaled, committed
};

UndoChange Described(const ChangeCase& c) {
  UndoChange change;
  change.change = c.kind;
  return change;
}

void NoNotice(const DbNotice&) {}

class JournaledChangeTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    DbSetNoticeHook(NoNotice);
    platform::FileFaultResetForTest();
  }
  void TearDown() override {
    platform::FileFaultResetForTest();
    UndoDisable();
    DbSetNoticeHook(nullptr);
    TableTest::TearDown();
  }

  // Five records, 2 and 4 marked, each with a memo text.
  void MakePair() {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NR", 'N', 3}, {"NOTIZ", 'M', 10}};
    for (int i = 1; i <= 5; ++i) {
      spec.records.push_back(std::string(i == 2 || i == 4 ? "*" : " ") + "  " +
                             std::to_string(i) + "         " + std::to_string(i));
    }
    Write("T.DBF", spec);
    WriteBytes(Path("T.DBT"), BuildMemo({"eins", "zwei", "drei", "vier", "f\x81nf"}));
  }
  Pair Files() { return {ReadBytes(Path("T.DBF")), ReadBytes(Path("T.DBT"))}; }

  void Enable() {
    UndoConfig config;
    config.dir = Path("state");
    UndoEnable(config);
  }
  // Opens T (settling what a kill left) with its memo file journaled.
  void Open() {
    DbOpen("T");
    DbMemoInit();
    UndoAttach(DbCurrent()->full_name, DbCurrent()->memo_name);
  }
  void Journaled(const ChangeCase& c) {
    Open();
    ASSERT_EQ(RuntimeError::kNone, UndoBegin(Described(c), 64 * 1024));
    c.change();
    DbCommit();
    UndoEnd();
    DbClose();
  }
  // Takes back the newest change with T closed.
  UndoRefusal TakeBack() {
    UndoAttach(Path("T.DBF"), Path("T.DBT"));
    return UndoTakeBack().refusal;
  }

  static std::vector<ChangeCase> Cases() {
    return {
        {"cell", undo::ChangeKind::kCell, [] { DbGoTo(3); DbReplace(*DbFieldByNo(1), std::string_view("333")); }},
        {"recall", undo::ChangeKind::kRecall, [] { DbGoTo(2); DbRecall(1); }},
        {"append", undo::ChangeKind::kAppend, [] { DbAppendBlank(); }},
        {"memo", undo::ChangeKind::kMemo, [] {
           DbGoTo(1);
           const MemoWriteResult w = DbMemoWrite(DbCurrent()->memo_name, 1, 1,
                                                 std::string(700, 'x'));
           ASSERT_EQ(RuntimeError::kNone, w.error);
           if (w.moved) DbReplace(*DbFieldByNo(2), std::to_string(w.block));
         }},
        {"pack", undo::ChangeKind::kPack, [] { DbGoTo(1); DbDelete(1); DbPack(); }},
    };
  }
};

TEST_F(JournaledChangeTest, EachKindIsTakenBackAndRedoneByteForByte) {
  for (const ChangeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MakePair();
    Enable();
    const Pair before = Files();
    Journaled(c);
    const Pair after = Files();
    ASSERT_NE(before, after);
    EXPECT_EQ(UndoRefusal::kNone, TakeBack());
    EXPECT_EQ(before, Files());
    EXPECT_EQ(UndoRefusal::kNone, UndoTakeBack(true).refusal);
    EXPECT_EQ(after, Files());
    EXPECT_EQ(UndoRefusal::kNone, TakeBack());
    EXPECT_EQ(before, Files());
    UndoDisable();
    std::filesystem::remove_all(Path("state"));
  }
}

// A kill at each file operation of a journaled change: afterwards (the next open having
// settled what it left) the pair is the old one or the new one, and the new one is
// taken back to the old.
TEST_F(JournaledChangeTest, AKillAtEveryFileOperationLeavesTheOldPairOrOneTakenBack) {
  for (const ChangeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MakePair();
    const Pair before = Files();
    Enable();
    Journaled(c);
    const Pair after = Files();
    UndoDisable();
    std::map<std::string, int> outcomes;
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MakePair();
      std::filesystem::remove_all(Path("state"));
      const pid_t child = fork();
      if (child == 0) {
        Enable();
        Open();
        platform::FileKillForTest(nth);
        if (UndoBegin(Described(c), 64 * 1024) != RuntimeError::kNone) _exit(3);
        c.change();
        DbCommit();
        UndoEnd();
        platform::FileKillForTest(0);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      const bool finished = WIFEXITED(status);
      if (finished) {
        ASSERT_EQ(0, WEXITSTATUS(status));
      }
      Enable();
      DbOpen("T");
      DbClose();
      const Pair settled = Files();
      ASSERT_TRUE(settled == before || settled == after);
      if (settled == after) {
        ++outcomes["new, taken back"];
        EXPECT_EQ(UndoRefusal::kNone, TakeBack());
      } else {
        ++outcomes["old"];
      }
      EXPECT_EQ(before, Files());
      UndoDisable();
      if (finished) break;
    }
    EXPECT_GT(outcomes["old"], 0);
    EXPECT_GT(outcomes["new, taken back"], 0);
    std::printf("[ figures  ] %s: old %d, new and taken back %d\n", c.name, outcomes["old"],
                outcomes["new, taken back"]);
  }
}

TEST_F(JournaledChangeTest, AChangeOfAnotherProgramIsNeverTakenBack) {
  MakePair();
  Enable();
  Journaled(Cases()[0]);
  // Another program writes the same record's byte: the same size, another time.
  std::vector<uint8_t> table = ReadBytes(Path("T.DBF"));
  table[table.size() - 2] ^= 1;
  WriteBytes(Path("T.DBF"), table);
  EXPECT_EQ(UndoRefusal::kChangedTime, TakeBack());
  EXPECT_EQ(table, ReadBytes(Path("T.DBF")));
}

}  // namespace
}  // namespace zemlak
