// The viewer's record commands on a shared table, on the headless screen: the table
// lies on a network where every file is remote, and another station is a second open
// of the file in this process (its locks exclude the viewer's as another process's
// would). F4 only marks while another station has the table open and packs when the
// viewer has it alone; F3 is refused while another station holds the table.
#include <string>
#include <vector>

#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/platform/platform.h"
#include "runtime/table/locking.h"
#include "tests/e2e/viewer_fixture.h"

namespace zemlak::testing {
namespace {

constexpr std::size_t kNumbersHeader = 32 * 3 + 1;
constexpr std::size_t kNumbersRecord = 15;
constexpr RawKey kTryOpen = kKeyF1 + 6;     // F7: another station tries to open the table
constexpr RawKey kBottomLine = kKeyF1 + 7;  // F8: the bottom row, as characters (UTF-8)
constexpr int64_t kSemaphore = 0x3FFFFFFF;

std::vector<bool> g_opened;               // what each F7 got
std::vector<std::string> g_bottom_lines;  // what each F8 read

class ViewerSharedTest : public ViewerHeadlessTest {
 protected:
  void SetUp() override {
    ViewerHeadlessTest::SetUp();
    platform::SetNetwork(platform::NetworkMode::kAll);
    DbNetDetect();
    g_opened.clear();
    g_bottom_lines.clear();
    KbdSetKey(KbdToInkey(kBottomLine), [] {
      g_bottom_lines.push_back(Utf8At(24, 0, 80));
      return int16_t{0};
    });
    KbdSetKey(KbdToInkey(kTryOpen), [] {
      const int handle = FileOpen("ZAHLEN.DBF", kOpenReadWrite, ShareMode::kDenyNone, false);
      g_opened.push_back(handle >= 0);
      FileClose(handle);
      return int16_t{0};
    });
  }
  void TearDown() override {
    FileClose(other_);
    platform::SetNetwork(platform::NetworkMode::kNone);
    DbNetDetect();
    SetBlock().exclusive = true;
    ViewerHeadlessTest::TearDown();
  }
  // The other station's open of the table.
  void OpenElsewhere(const std::string& path) {
    other_ = FileOpen(path, kOpenReadWrite, ShareMode::kDenyNone, false);
    ASSERT_GE(other_, 0);
  }
  static std::string Flags(const std::vector<uint8_t>& file) {
    std::string flags;
    for (uint32_t r = 0; r < U32At(file, 4); ++r) {
      flags.push_back(static_cast<char>(file.at(kNumbersHeader + r * kNumbersRecord)));
    }
    return flags;
  }
  int other_ = -1;
};

TEST_F(ViewerSharedTest, F4MarksOnlyWhileAnotherStationHasTheTableOpen) {
  const std::string path = WriteNumbers(5);
  OpenElsewhere(path);
  RunViewer("zahlen", {kKeyDown, kF4, kSnap, kBottomLine, 'J', kSnap});
  ASSERT_EQ(3u, g_shots.size());
  EXPECT_NE(std::string::npos, g_shots[0].screen[11].find("Datensatz als gel\x94scht markieren ?"));
  ASSERT_EQ(1u, g_bottom_lines.size());
  EXPECT_EQ(
      "Tabelle wird von anderen benutzt \u2013 L\u00f6schen erst, wenn sie allein "
      "ge\u00f6ffnet ist",
      g_bottom_lines[0].substr(0, g_bottom_lines[0].find_last_not_of(' ') + 1));
  EXPECT_EQ(5u, g_shots[1].rec_count) << "nothing packed";
  EXPECT_NE(std::string::npos, g_shots[1].screen[24].find("2/5 gel\x94scht"));
  EXPECT_EQ(" *   ", Flags(ReadBytes(path)));
}

TEST_F(ViewerSharedTest, F4PacksWithTheTableAloneAndSharesItAgain) {
  const std::string path = WriteNumbers(5);
  RunViewer("zahlen", {kKeyDown, kTryOpen, kF4, kSnap, 'J', kTryOpen, kSnap});
  ASSERT_EQ(3u, g_shots.size());
  EXPECT_NE(std::string::npos, g_shots[0].screen[11].find("wirklich l\x94schen"));
  EXPECT_EQ(4u, g_shots[1].rec_count);
  EXPECT_EQ((std::vector<bool>{true, true}), g_opened) << "shared before and after the pack";
  const std::vector<uint8_t> after = ReadBytes(path);
  EXPECT_EQ(4u, U32At(after, 4));
  EXPECT_EQ("   1Zeile 1       3Zeile 3   ", AsText(after).substr(kNumbersHeader + 1, 29));
}

TEST_F(ViewerSharedTest, F3IsRefusedWhileAnotherStationHoldsTheTable) {
  const std::string path = WriteNumbers(5);
  OpenElsewhere(path);
  ASSERT_TRUE(FileLock(other_, kSemaphore, 1)) << "the other station's file lock";
  const std::vector<uint8_t> before = ReadBytes(path);
  const uint32_t bells = OutBellCountForTest();
  RunViewer("zahlen", {kF3, 'J', kSnap});
  EXPECT_EQ(bells + 1, OutBellCountForTest());
  EXPECT_EQ(5u, g_shots[0].rec_count);
  EXPECT_EQ(before, ReadBytes(path));
  FileUnlock(other_, kSemaphore, 1);
  Fresh();
  platform::SetNetwork(platform::NetworkMode::kAll);
  DbNetDetect();
  WriteNumbers(5);
  RunViewer("zahlen", {kF3, 'J', kSnap});
  EXPECT_EQ(6u, g_shots[0].rec_count) << "appended once the table is free";
}

}  // namespace
}  // namespace zemlak::testing
