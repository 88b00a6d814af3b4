// The memo editor on a shared table: another station is a second open of the files in
// this process, acting from hot keys between the editor's keys. The record is locked
// from the first key that changes the text until the editor ends; a record another
// station holds, or a memo another station saved since it was loaded, is refused.
#include <string>
#include <vector>

#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/platform.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/memo.h"
#include "runtime/ui/memo_edit.h"
#include "runtime/ui/memo_edit_testing.h"
#include "runtime/ui/ui_test_support.h"

namespace zemlak::testing {
namespace {

constexpr int64_t kRecord1Lock = 0x40000000;
constexpr RawKey kHold = kKeyF1 + 4;     // F5: the other station holds record 1
constexpr RawKey kRelease = kKeyF1 + 5;  // F6: and lets it go
constexpr RawKey kTry = kKeyF1 + 6;      // F7: it tries to lock record 1 (and lets go)
constexpr RawKey kRewrite = kKeyF1 + 7;  // F8: it saves "neu" as record 1's memo, in place

int g_other = -1;
std::vector<bool> g_tries;  // what each F7 got

class MemoEditSharedTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    MemoEditResetForTest();
    DbMemoInit();
    SetBlock().memo_width = 70;
    SetBlock().exclusive = false;
    platform::SetNetwork(platform::NetworkMode::kAll);
    DbNetDetect();
    g_tries.clear();
    KbdSetKey(KbdToInkey(kHold), [] {
      EXPECT_TRUE(FileLock(g_other, kRecord1Lock, 1));
      return int16_t{0};
    });
    KbdSetKey(KbdToInkey(kRelease), [] {
      FileUnlock(g_other, kRecord1Lock, 1);
      return int16_t{0};
    });
    KbdSetKey(KbdToInkey(kTry), [] {
      g_tries.push_back(FileLock(g_other, kRecord1Lock, 1));
      FileUnlock(g_other, kRecord1Lock, 1);
      return int16_t{0};
    });
    KbdSetKey(KbdToInkey(kRewrite), [] {
      const int memo = FileOpen("M.DBT", kOpenReadWrite, ShareMode::kDenyAll, false);
      EXPECT_GE(memo, 0);
      const std::string text = "neu\x1a\x1a";
      FileWriteAt(memo, 512, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      FileClose(memo);
      return int16_t{0};
    });
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NOTIZ", 'M', 10}};
    spec.records = {"          1"};
    Write("M.DBF", spec);
    WriteBytes(Path("M.DBT"), BuildMemo({"alt"}));
    DbOpen("M");
    ASSERT_TRUE(DbShared(*DbCurrent()));
    g_other = FileOpen(Path("M.DBF"), kOpenReadWrite, ShareMode::kDenyNone, false);
    ASSERT_GE(g_other, 0);
  }
  void TearDown() override {
    FileClose(g_other);
    g_other = -1;
    UiMemoEditEnd();
    testing::FatalCode([] { DbCloseAll(); });
    platform::SetNetwork(platform::NetworkMode::kNone);
    DbNetDetect();
    UiTest::TearDown();
  }
  static void Edit(std::initializer_list<RawKey> keys) {
    Type(keys);
    EXPECT_EQ(1, UiMemoEdit(10, 2, 22, 77, "NOTIZ", 1));
    UiMemoEditEnd();
  }
};

TEST_F(MemoEditSharedTest, TheRecordIsHeldFromTheFirstChangeUntilTheEditorEnds) {
  Edit({kTry, kKeyRight, kKeyHome, kTry, 'x', kTry, kKeyCtrlW});
  EXPECT_EQ((std::vector<bool>{true, true, false}), g_tries)
      << "moving holds nothing; the first change takes the record";
  EXPECT_EQ("xalt", DbMemoText("NOTIZ"));
  EXPECT_TRUE(FileLock(g_other, kRecord1Lock, 1)) << "the record is free again";
  FileUnlock(g_other, kRecord1Lock, 1);
  Edit({'y', kKeyEsc});
  EXPECT_TRUE(FileLock(g_other, kRecord1Lock, 1)) << "an edit left with Esc gives it back too";
}

TEST_F(MemoEditSharedTest, AMemoWhoseRecordAnotherStationHoldsIsNotChanged) {
  const uint32_t bells = OutBellCountForTest();
  Edit({kHold, 'x', 'y', kKeyCtrlW});
  EXPECT_EQ(bells + 2, OutBellCountForTest());
  EXPECT_EQ("alt", DbMemoText("NOTIZ"));
  Edit({kRelease, 'z', kKeyCtrlW});
  EXPECT_EQ("zalt", DbMemoText("NOTIZ"));
  EXPECT_EQ(bells + 2, OutBellCountForTest());
}

TEST_F(MemoEditSharedTest, AMemoAnotherStationSavedSinceItWasLoadedIsShownAnewNotOverwritten) {
  const uint32_t bells = OutBellCountForTest();
  Edit({kRewrite, 'x', 'y', kKeyCtrlW});
  EXPECT_EQ(bells + 1, OutBellCountForTest()) << "only the first key is refused";
  EXPECT_EQ("yneu", DbMemoText("NOTIZ")) << "the second key edited the new text";
  EXPECT_EQ("", MemoEditCheckInvariants());
}

}  // namespace
}  // namespace zemlak::testing
