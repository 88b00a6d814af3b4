// The browser on a shared table: another station is a second open of the file in this
// process, whose locks exclude the browser's as another process's would. It acts from
// hot keys, between the keys of the browse: it holds a record, or changes one (under
// the access lock, counting the change in the header as every station does).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/platform.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/ui/browse_test_support.h"

namespace zemlak::testing {
namespace {

// NUMMERN.DBF: a header of 32 bytes, three descriptors and the terminator; records of
// the flag, NR (5), NAME (12) and DATUM (8).
constexpr int64_t kHeader = 32 * 4 + 1;
constexpr int64_t kRecord = 26;
constexpr int64_t kNameOffset = 6;
constexpr int64_t kRecordLocks = 0x40000000;
constexpr RawKey kHold2 = kKeyF1 + 4;     // F5: the other station holds record 2
constexpr RawKey kRelease2 = kKeyF1 + 5;  // F6: and lets it go
constexpr RawKey kChange1 = kKeyF1 + 6;   // F7: it writes "Anders" into NAME of record 1

int g_other = -1;

// Writes `name` into NAME of record `rec_no` as another station does.
void OtherWritesName(uint32_t rec_no, std::string_view name) {
  ASSERT_TRUE(FileLock(g_other, 24, 4));
  std::string field(name);
  field.resize(12, ' ');
  FileWriteAt(g_other, kHeader + (rec_no - 1) * kRecord + kNameOffset,
              {reinterpret_cast<const uint8_t*>(field.data()), field.size()});
  std::array<uint8_t, 4> counter{};
  FileReadAt(g_other, 24, counter);
  ++counter[0];
  FileWriteAt(g_other, 24, counter);
  FileUnlock(g_other, 24, 4);
}

class BrowseSharedTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    SetBlock().exclusive = false;
    platform::SetNetwork(platform::NetworkMode::kAll);
    DbNetDetect();
    KbdSetKey(KbdToInkey(kHold2), [] {
      EXPECT_TRUE(FileLock(g_other, kRecordLocks + 1, 1));
      return int16_t{0};
    });
    KbdSetKey(KbdToInkey(kRelease2), [] {
      FileUnlock(g_other, kRecordLocks + 1, 1);
      return int16_t{0};
    });
    KbdSetKey(KbdToInkey(kChange1), [] {
      OtherWritesName(1, "Anders");
      return int16_t{0};
    });
  }
  void TearDown() override {
    FileClose(g_other);
    g_other = -1;
    testing::FatalCode([] { DbCloseAll(); });
    platform::SetNetwork(platform::NetworkMode::kNone);
    DbNetDetect();
    BrowseTest::TearDown();
  }
  // NUMMERN.DBF of `count` records, shared, and the other station's open of it.
  void OpenShared(int count) {
    OpenNumbers(count);
    ASSERT_TRUE(DbShared(*DbCurrent()));
    g_other = FileOpen(Path("NUMMERN.DBF"), kOpenReadWrite, ShareMode::kDenyNone, false);
    ASSERT_GE(g_other, 0);
  }
  static std::string NameOf(uint32_t rec_no) {
    DbGoTo(static_cast<int32_t>(rec_no));
    return DbFieldGet("NAME");
  }
};

TEST_F(BrowseSharedTest, ARecordAnotherStationHoldsIsNotEdited) {
  OpenShared(3);
  const uint32_t bells = OutBellCountForTest();
  // In NAME of record 2: typed keys and Del are refused, Right moves on (and empties
  // the typeahead, as it always does: the keys after it wait behind a pause).
  Type({kKeyCtrlRight, kKeyDown, kHold2, 'X', 'Y', kKeyDel, kKeyRight});
  Pause();
  Type({kKeyCtrlHome, kKeyEsc});
  UiDbEdit(1, 0, 23, 79);
  EXPECT_EQ(bells + 3, OutBellCountForTest());
  EXPECT_EQ("Name 2      ", NameOf(2));
  ASSERT_EQ(7u, g_seen.size());
  EXPECT_EQ(2u, g_seen[5].rec_no);
  EXPECT_EQ(20, g_seen[6].cursor_col) << "Right moved on to DATUM";
  // Once the other station lets go, the record is edited as usual.
  Browse({kKeyCtrlRight, kRelease2, 'Z', kKeyEnter});
  EXPECT_EQ("ZName 2     ", NameOf(2));
  EXPECT_EQ(bells + 3, OutBellCountForTest());
  EXPECT_TRUE(FileLock(g_other, kRecordLocks + 1, 1)) << "the edit gave its record back";
}

TEST_F(BrowseSharedTest, AnEditOfARecordChangedSinceItWasShownIsRefusedAndTheNewValueShown) {
  OpenShared(3);
  const uint32_t bells = OutBellCountForTest();
  Browse({kKeyCtrlRight, kChange1, 'X', 'Y', kKeyEnter});
  EXPECT_EQ(bells + 1, OutBellCountForTest()) << "only the first key is refused";
  // The refused 'X' left the new value on the screen; 'Y' then edited it.
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(KbdToInkey('X'), g_seen[2].key);
  EXPECT_EQ("Anders      ", g_seen[2].screen[4].substr(7, 12));
  EXPECT_EQ("YAnders     ", NameOf(1));
}

TEST_F(BrowseSharedTest, AMoveAfterAnotherStationsChangeReadsTheRowsFirst) {
  OpenShared(3);
  Browse({kChange1, kKeyDown, kKeyCtrlHome});
  // The hook heard of the new rows (key 0), then of the move, which the rows read anew
  // are drawn for.
  ASSERT_EQ(3u, g_seen.size());
  EXPECT_EQ(0, g_seen[0].key);
  EXPECT_EQ(KbdToInkey(kKeyDown), g_seen[1].key);
  EXPECT_EQ(2u, g_seen[1].rec_no);
  EXPECT_EQ("Anders      ", g_seen[2].screen[4].substr(7, 12));
}

TEST_F(BrowseSharedTest, AnIdleGridShowsAnotherStationsChange) {
  OpenShared(3);
  // Nothing is typed after the change: the grid finds it while it waits (2 s), and the
  // hook, hearing of it, types a key to see the grid by and ends the browse.
  UiDbEditSetHook([](KeyCode key) {
    RecordingHook(key);
    if (key != 0) return;
    KbdPutKey(kKeyCtrlHome);
    KbdPutKey(kKeyEsc);
  });
  Type({kChange1});
  UiDbEdit(1, 0, 23, 79);
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(0, g_seen[0].key);
  EXPECT_EQ("Anders      ", g_seen[1].screen[4].substr(7, 12));
}

TEST_F(BrowseSharedTest, ATableInExclusiveUseNeverLooksForOthers) {
  SetBlock().exclusive = true;
  OpenNumbers(3);
  ASSERT_FALSE(DbShared(*DbCurrent()));
  Browse({kKeyCtrlRight, kKeyDown, 'X', kKeyEnter});
  EXPECT_EQ("XName 2     ", NameOf(2));
  for (const Seen& seen : g_seen) EXPECT_NE(0, seen.key);
}

}  // namespace
}  // namespace zemlak::testing
