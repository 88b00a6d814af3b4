/*
 * Drives the picker end to end against real files in a scratch directory. PickFile does not return
 * until a file is chosen or the user escapes, so each test queues its keys or clicks first and
 * then calls it. Where a test must see the screen or change the disk while the picker waits, it
 * binds a hot key to a probe and places that key in the queue at the right moment. The entry table
 * outlives the call, so some tests read it afterwards.
 */
#include "runtime/input/picker.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/input_test_support.h"
#include "runtime/input/mouse.h"
#include "runtime/platform/directory.h"
#include "runtime/platform/platform_test_support.h"
#include "runtime/screen/color.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;
using testing::CellAt;
using testing::Click;
using testing::InputTest;
using testing::Pause;
using testing::TextAt;
using testing::Type;

constexpr int kTop = 6;
constexpr int kLeft = 8;
// Interior of the picker window at (6, 8): rows 7..16, columns 9..64.
constexpr int kGridRow = kTop + 1;
constexpr int kGridCol = kLeft + 1;
// Standard, enhanced and accent colours in that order: plain cells, the selected cell and the
// first letters.
constexpr std::string_view kColours = "N/W,N/G,R/W";

class PickerTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // MakeSample and Touch use relative names, so the scratch directory has to be current before
    // they run.
    scratch_.Enter();
  }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  void MakeSample() {
    // The sample covers the scan's rules: capitals and small letters, names hidden by a dot, a
    // name too long for its cell, a file called "dbf" that lacks the dot the mask asks for, and a
    // link that counts as a directory.
    for (const char* d : {"alpha", "Beta", ".hidden"}) fs::create_directory(d);
    for (const char* f : {"kunden.dbf", "ARTIKEL.DBF", "notes.txt", "Zeta.Dbf", ".versteckt.dbf",
                          "a_very_long_table_name_2024.dbf", "dbf"}) {
      Touch(f);
    }
    Touch("alpha/konten.dbf");
    fs::create_directory_symlink(root_ / "alpha", "link_to_alpha");
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < PickFileEntryCount(); ++i) names.push_back(PickFileEntry(i).name);
    return names;
  }
  std::string Pick() { return PickFile(kTop, kLeft, "*.dbf", kColours); }

  // Declared before `root_`, whose initialiser reads its path; members are initialised in order of
  // declaration.
  testing::ScratchDir scratch_;  // the working directory during the test
  fs::path root_{scratch_.path()};
};

TEST_F(PickerTest, ScanListsDirectoriesThenMatchingFilesThenPlaces) {
  MakeSample();
  // Four directories, four matching files and two places make 10.
  EXPECT_EQ(PickFileScan("*.DBF"), 10);
  EXPECT_EQ(Names(), (std::vector<std::string>{
                         "/..", "/Beta", "/alpha", "/link_to_alpha", "ARTIKEL.DBF", "Zeta.Dbf",
                         "a_very_long_table_name_2024.dbf", "kunden.dbf", "[/]", "[~]"}));
  EXPECT_EQ(PickFileEntry(1).kind, PickKind::kDirectory);
  EXPECT_EQ(PickFileEntry(4).kind, PickKind::kFile);
  EXPECT_EQ(PickFileEntry(8).kind, PickKind::kDrive);
  // The mask filters files only, so the four directories and two places remain beside the single
  // match: 4 + 1 + 2 = 7.
  EXPECT_EQ(PickFileScan("k?nden.*"), 7);
  EXPECT_EQ(PickFileEntry(4).name, "kunden.dbf");
}

TEST_F(PickerTest, ScanStopsAtTwoHundredEntries) {
  for (int i = 0; i < 205; ++i) Touch("t" + std::to_string(1000 + i) + ".dbf");
  EXPECT_EQ(PickFileScan("*.dbf"), kPickMaxEntries);
  EXPECT_EQ(PickFileEntry(0).name, "/..");
  // "/.." takes the first place, which leaves 199 for files: t1000 to t1198. The equal number of
  // digits makes byte order the same as numeric order.
  EXPECT_EQ(PickFileEntry(kPickMaxEntries - 1).name, "t1198.dbf");
}

TEST_F(PickerTest, SplitMaskEntersItsDirectory) {
  MakeSample();
  EXPECT_EQ(PickFileSplitMask("*.dbf"), "*.dbf");
  EXPECT_EQ(PickFileSplitMask("alpha/*.dbf"), "*.dbf");
  EXPECT_EQ(platform::CurrentDirectory(), (root_ / "alpha").string());
  // A slash at the very start leaves an empty directory part, so the current directory remains
  // alpha.
  EXPECT_EQ(PickFileSplitMask("/x*.dbf"), "x*.dbf");
  EXPECT_EQ(platform::CurrentDirectory(), (root_ / "alpha").string());
}

TEST_F(PickerTest, MaskWithADirectoryListsThatDirectoryAndComesBack) {
  MakeSample();
  // Inside alpha the entries are "/..", "konten.dbf" and the two places, so 'k' finds the file at
  // once.
  Type({'k', kKeyEnter});
  EXPECT_EQ(PickFile(kTop, kLeft, "alpha/*.DBF", kColours), (root_ / "alpha/konten.dbf").string());
  EXPECT_EQ(platform::CurrentDirectory(), root_.string());
}

TEST_F(PickerTest, EscapeGivesNothingAndDrawsTitleAndColours) {
  MakeSample();
  Type({kKeyF1 + 8, kKeyEsc});
  std::string title;
  std::string first_cell;
  uint8_t selected_attr = 0, letter_attr = 0, other_attr = 0;
  // Read the screen from within the picker's wait, through a hot key.
  static std::function<void()> probe;
  // KbdSetKey gets a lambda without captures, which can reach `probe` only because it is static.
  // The probe itself captures locals by reference and may run only while this test is active.
  probe = [&] {
    title = TextAt(kTop, kLeft, 58);
    first_cell = TextAt(kGridRow, kGridCol, 14);
    selected_attr = CellAt(kGridRow, kGridCol).attribute;
    // The second cell shows "/Beta", which is not selected: its "/" has the standard colour and
    // the letter after it the accent.
    letter_attr = CellAt(kGridRow, kGridCol + 14 + 1).attribute;
    other_attr = CellAt(kGridRow, kGridCol + 14).attribute;
  };
  KbdSetKey(-8, []() -> int16_t {
    probe();
    return 0;
  });
  EXPECT_EQ(Pick(), "");
  EXPECT_EQ(platform::CurrentDirectory(), root_.string());
  EXPECT_EQ(first_cell, "/..           ");
  EXPECT_EQ(selected_attr, 0x20);  // N/G
  EXPECT_EQ(other_attr, 0x70);     // N/W
  EXPECT_EQ(letter_attr, 0x74);    // accent R/W
  std::string path = root_.string() + "/*.DBF";
  // Repeats the cut of the title to its last 36 characters, since the length of the scratch path
  // varies.
  if (path.size() > 36) path.erase(0, path.size() - 36);
  EXPECT_NE(title.find(" " + path + " "), std::string::npos) << title;
}

TEST_F(PickerTest, LettersArrowsAndEnterWalkDirectoriesAndChooseTheWholeName) {
  MakeSample();
  struct Case {
    const char* what;
    std::vector<RawKey> keys;
    std::string result;  // relative to root_
  };
  // The keys count on the order "/..", "/Beta", "/alpha", "/link_to_alpha", "ARTIKEL.DBF",
  // "Zeta.Dbf", the long name, "kunden.dbf", "[/]", "[~]". 'a' from the top reaches "/alpha"
  // before the two files with that letter, and End, Up, Left goes 9, 5, 4.
  const std::vector<Case> cases = {
      {"first letter k", {'k', kKeyEnter}, "kunden.dbf"},
      {"letter in any case", {'Z', kKeyEnter}, "Zeta.Dbf"},
      {"into alpha and choose", {'a', kKeyEnter, 'k', kKeyEnter}, "alpha/konten.dbf"},
      {"into alpha and back up",
       {'a', kKeyEnter, kKeyHome, kKeyEnter, 'k', kKeyEnter},
       "kunden.dbf"},
      {"arrows", {kKeyDown, kKeyRight, kKeyLeft, kKeyRight, kKeyEnter}, "Zeta.Dbf"},
      {"long name whole",
       {kKeyDown, kKeyRight, kKeyRight, kKeyEnter},
       "a_very_long_table_name_2024.dbf"},
      {"End, Up, Left", {kKeyEnd, kKeyUp, kKeyLeft, kKeyEnter}, "ARTIKEL.DBF"},
      {"Enter on the root", {kKeyEnd, kKeyLeft, kKeyEnter, kKeyEsc}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (RawKey k : c.keys) Type({k});
    const std::string got = Pick();
    EXPECT_EQ(got, c.result.empty() ? "" : (root_ / c.result).string());
    EXPECT_EQ(platform::CurrentDirectory(), root_.string());
    // Each case must use up its keys, or the rest would run into the next one.
    EXPECT_EQ(platform::KeyScriptRemaining(), 0);
  }
}

TEST_F(PickerTest, SameLetterTwiceTakesTheNextEntry) {
  MakeSample();
  Touch("kasse.dbf");
  Type({'K', 'K', kKeyEnter});
  EXPECT_EQ(Pick(), (root_ / "kunden.dbf").string());
  // "kasse.dbf" and "kunden.dbf" are the only entries under K, so the third press wraps round to
  // the first of them.
  Type({'K', 'K', 'K', kKeyEnter});
  EXPECT_EQ(Pick(), (root_ / "kasse.dbf").string());
}

TEST_F(PickerTest, LongNamesAreCutInTheirCell) {
  MakeSample();
  std::string cell;
  static std::function<void()> probe;
  // The long name is entry 6, in row 1 and column 2 of the grid; 28 columns take in its neighbour
  // as well.
  probe = [&] { cell = TextAt(kGridRow + 1, kGridCol + 2 * 14, 28); };
  KbdSetKey(-8, []() -> int16_t {
    probe();
    return 0;
  });
  Type({kKeyF1 + 8, kKeyEsc});
  Pick();
  // The cut name keeps a blank before its neighbour, which is shown whole.
  EXPECT_EQ(cell, "a_very_long_~ kunden.dbf    ");
}

TEST_F(PickerTest, Utf8NamesAreShownInCodePage437AndChosenAsTheyAre) {
  Touch("M\xC3\xBCller.dbf");  // Müller.dbf
  Touch("\xE2\x82\xAC.dbf");   // €.dbf: no code page 437 form
  std::string cells;
  static std::function<void()> probe;
  probe = [&] { cells = TextAt(kGridRow, kGridCol + 14, 28); };
  KbdSetKey(-8, []() -> int16_t {
    probe();
    return 0;
  });
  Type({kKeyF1 + 8, 'm', kKeyEnter});
  EXPECT_EQ(Pick(), (root_ / "M\xC3\xBCller.dbf").string());
  // The umlaut is two bytes on disk but one column on screen, so the padding still ends at 14. The
  // returned path keeps the bytes from the disk.
  EXPECT_EQ(cells, "M\x81ller.dbf    ?.dbf         ");
}

TEST_F(PickerTest, PagesScrollByRowAndByEntry) {
  for (int i = 0; i < 60; ++i) Touch("f" + std::to_string(100 + i) + ".dbf");
  // entries: "/..", f100..f159, [/], [~]  -> 63
  std::vector<std::string> firsts;
  static std::function<void()> probe;
  probe = [&] { firsts.push_back(TextAt(kGridRow, kGridCol, 14)); };
  KbdSetKey(-8, []() -> int16_t {
    probe();
    return 0;
  });
  std::vector<RawKey> keys;
  // Nine rows down from entry 0 is entry 36, still on the first page; the tenth Down selects 40
  // and moves `first` to 4, which is f103.
  for (int i = 0; i < 9; ++i) keys.push_back(kKeyDown);  // to the last row of the page
  keys.push_back(kKeyF1 + 8);
  keys.push_back(kKeyDown);  // page moves by one row
  keys.push_back(kKeyF1 + 8);
  keys.push_back(kKeyHome);
  // Entry 39 is the last cell of the page. One more Right selects 40, which is f139, and moves
  // `first` to 1, which is f100.
  for (int i = 0; i < 39; ++i) keys.push_back(kKeyRight);
  keys.push_back(kKeyF1 + 8);
  keys.push_back(kKeyRight);  // page moves by one entry
  keys.push_back(kKeyF1 + 8);
  keys.push_back(kKeyEnter);
  for (RawKey k : keys) Type({k});
  EXPECT_EQ(Pick(), (root_ / "f139.dbf").string());
  EXPECT_EQ(firsts, (std::vector<std::string>{"/..           ", "f103.dbf      ", "/..           ",
                                              "f100.dbf      "}));
}

TEST_F(PickerTest, ClicksSelectChooseAndPage) {
  MakeSample();
  // Comes before MouseSet, which would otherwise ask the terminal whether there is a mouse.
  MouseSetPresentForTest(true);
  MouseSet(true);
  Click(0x02, kGridRow + 1, kGridCol + 3 * 14 + 2);  // kunden.dbf: selected
  Pause();
  // Another column of the same cell: 44 / 14 and 47 / 14 both give 3, so both clicks mean entry 7.
  Click(0x02, kGridRow + 1, kGridCol + 3 * 14 + 5);  // again: chosen
  EXPECT_EQ(Pick(), (root_ / "kunden.dbf").string());
  Click(0x02, kTop, kGridCol + 3);  // frame above: page up, nothing to page
  Pause();
  Click(0x08, kGridRow, kGridCol);  // right button: escape
  EXPECT_EQ(Pick(), "");
  // The mouse state is global to the process, so it is switched off again here.
  MouseSet(false);
}

TEST_F(PickerTest, DirectoryThatCannotBeEnteredLeavesTheDirectoryAndRescans) {
  fs::create_directory("weg");
  Touch("zahlen.dbf");
  static std::function<void()> probe;
  // Removes the directory after the picker has listed and selected it, so that Enter meets a name
  // that no longer exists.
  probe = [&] { fs::remove("weg"); };
  KbdSetKey(-8, []() -> int16_t {
    probe();
    return 0;
  });
  Type({'w', kKeyF1 + 8, kKeyEnter, 'z', kKeyEnter});
  EXPECT_EQ(Pick(), (root_ / "zahlen.dbf").string());
  EXPECT_EQ(platform::CurrentDirectory(), root_.string());
  EXPECT_EQ(PickFileEntryCount(), 4);  // "/..", the file, the root and the home
}

TEST_F(PickerTest, EmptyDirectoryStillOffersTheWayOut) {
  Type({kKeyEsc});
  EXPECT_EQ(Pick(), "");
  // With no files, "/..", "[/]" and "[~]" remain.
  EXPECT_EQ(PickFileEntryCount(), 3);
  EXPECT_EQ(platform::CurrentDirectory(), root_.string());
}

}  // namespace
}  // namespace zemlak
