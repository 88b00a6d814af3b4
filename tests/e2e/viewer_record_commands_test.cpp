// The record commands of the whole viewer on the headless screen: F3 appends, F4
// deletes and packs, F6 edits the memo; the files are read back byte by byte.
#include <string>
#include <vector>

#include "tests/e2e/viewer_fixture.h"

namespace zemlak::testing {
namespace {

// The fixed part of 32 bytes, two field descriptors of 32 and the end byte make 97.
constexpr std::size_t kNumbersHeader = 32 * 3 + 1;
// Deletion flag, NR of 4 and NAME of 10.
constexpr std::size_t kNumbersRecord = 15;

std::string StrAllTrimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // A text of blanks has no first character; without this test substr would get npos as its start
  // and throw.
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TEST_F(ViewerHeadlessTest, EscAndNeinChangeNothing) {
  struct Case {
    const char* name;
    std::vector<RawKey> keys;
  };
  const Case cases[] = {
      {"F3 Esc", {kF3, kKeyEsc}}, {"F3 Nein", {kF3, 'N'}},
      {"F4 Esc", {kF4, kKeyEsc}}, {"F4 Nein", {kF4, 'N'}},
      // F4's question starts on Nein, whatever was answered before.
      {"F4 Enter", {kF3, 'J', kKeyUp, kF4, kKeyEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const std::string path = WriteNumbers(5);
    const std::vector<uint8_t> before = ReadBytes(path);
    RunViewer("zahlen", Join({{kKeyDown, kSnap}, c.keys, {kSnap}}));
    ASSERT_EQ(3u, g_shots.size());
    const bool appended = c.keys[0] == kF3 && c.keys.size() > 2;
    if (!appended) {
      EXPECT_EQ(g_shots[0].screen, g_shots[1].screen);
      EXPECT_EQ(g_shots[0].attributes, g_shots[1].attributes);
      EXPECT_EQ(before, ReadBytes(path));
    }
    EXPECT_EQ(appended ? 6u : 5u, g_shots[1].rec_count);
  }
}

TEST_F(ViewerHeadlessTest, AppendPutsTheGridOnTheNewBlankRecord) {
  const std::string path = WriteNumbers(30);
  // With a watched file the pictures also hold its bytes at that moment, which shows what was
  // written before the viewer ended.
  g_watched_file = path;
  RunViewer("zahlen", {kKeyDown, kF3, 'J', kSnap, kF3, kSnap, kKeyEnter, kSnap});
  ASSERT_EQ(4u, g_shots.size());
  EXPECT_EQ(31u, g_shots[0].rec_no);
  EXPECT_EQ(31u, g_shots[0].rec_count);
  EXPECT_EQ("31/31" + std::string(11, ' '), g_shots[0].screen[24].substr(43, 16));
  // The highlighted row is the blank new record, below record 30.
  bool found = false;
  // Starts at 5 because the row above is read as well and the data begin in row 4.
  for (int row = 5; row <= 22; ++row) {
    if (Number(g_shots[0].screen, row - 1) == 30 && Attribute(g_shots[0], row, 2) == 0x4F) {
      found = g_shots[0].screen[static_cast<std::size_t>(row)].substr(1, 4) == "    ";
    }
  }
  EXPECT_TRUE(found);
  // The new record is in the file while the grid waits for the next key.
  EXPECT_EQ(31u, U32At(g_shots[0].file, 4));
  // 97 + 31 * 15 + 1 = 563, the last byte being the end mark 0x1A behind the records.
  EXPECT_EQ(kNumbersHeader + 31 * kNumbersRecord + 1, g_shots[0].file.size());
  // The second question starts on Ja; Enter takes it.
  EXPECT_EQ(0x4F, Attribute(g_shots[1], 12, 35));
  EXPECT_EQ(32u, g_shots[2].rec_count);
  const std::vector<uint8_t> after = ReadBytes(path);
  EXPECT_EQ(32u, U32At(after, 4));
  ASSERT_EQ(kNumbersHeader + 32 * kNumbersRecord + 1, after.size());
  // Records 31 and 32 start at 97 + 30 * 15 = 547; their 30 bytes are blank, deletion flags
  // included.
  EXPECT_EQ(std::string(2 * kNumbersRecord, ' '),
            AsText(after).substr(kNumbersHeader + 30 * kNumbersRecord, 2 * kNumbersRecord));
  EXPECT_EQ('\x1A', static_cast<char>(after.back()));
}

// LISTE.DBF: NAME C10, TEXT M; record n holds "Name n" and memo "Notiz n".
class MemoTableTest : public ViewerHeadlessTest {
 protected:
  std::string WriteNotes(int count) {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NAME", 'C', 10}, {"TEXT", 'M', 10}};
    std::vector<std::string> memos;
    for (int i = 1; i <= count; ++i) {
      char record[40];
      std::snprintf(record, sizeof record, " Name %-4d%10d", i, i);
      spec.records.push_back(record);
      memos.push_back("Notiz " + std::to_string(i));
    }
    WriteBytes(Path("LISTE.DBT"), BuildMemo(memos));
    return Write("LISTE.DBF", spec);
  }
  // The records of the table file as NAME and memo text, read byte by byte.
  std::vector<std::string> Records() {
    // Follows the block number in each record into the memo file. Record 2 starts at 97 + 21 = 118
    // and its number at 129; block 2 begins at byte 1024 and its text runs up to 0x1A. A block
    // beyond the end of the file gives "?", and a blank number would make stoul throw. The
    // deletion flag stays in front of the name, so a record still marked as deleted would not
    // match the expected text.
    const std::vector<uint8_t> dbf = ReadBytes(Path("LISTE.DBF"));
    const std::string dbt = AsText(ReadBytes(Path("LISTE.DBT")));
    std::vector<std::string> out;
    const std::size_t header = 32 * 3 + 1;
    for (uint32_t i = 0; i < U32At(dbf, 4); ++i) {
      const std::string record = AsText(dbf).substr(header + i * 21, 21);
      const std::size_t block = std::stoul(record.substr(11, 10));
      const std::size_t at = block * 512;
      std::string memo = at < dbt.size() ? dbt.substr(at, dbt.find('\x1A', at) - at) : "?";
      out.push_back(record.substr(0, 11) + "|" + memo);
    }
    return out;
  }
};

TEST_F(MemoTableTest, DeletePacksAndKeepsEveryMemoWithItsRecord) {
  g_watched_file = WriteNotes(4);
  RunViewer("liste", {kKeyDown, kF4, 'J', kSnap});
  ASSERT_EQ(2u, g_shots.size());
  EXPECT_EQ(3u, U32At(g_shots[0].file, 4));
  ASSERT_EQ(2u, g_shots.size());
  // The grid stands on the record that followed the deleted one.
  EXPECT_EQ(2u, g_shots[0].rec_no);
  EXPECT_EQ(3u, g_shots[0].rec_count);
  EXPECT_EQ("2/3" + std::string(13, ' '), g_shots[0].screen[24].substr(43, 16));
  EXPECT_EQ("Name 1    ", g_shots[0].screen[4].substr(1, 10));
  EXPECT_EQ("Name 3    ", g_shots[0].screen[5].substr(1, 10));
  EXPECT_EQ((std::vector<std::string>{" Name 1    |Notiz 1", " Name 3    |Notiz 3",
                                      " Name 4    |Notiz 4"}),
            Records());
  for (const char* name : {".liste.dbf.zemlak-pack", ".liste.dbf.zemlak-pack-memo",
                           ".liste.dbf.zemlak-pack-journal"}) {
    EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
  }
}

TEST_F(MemoTableTest, DeletingTheOnlyRecordLeavesAnEmptyTable) {
  WriteNotes(1);
  // The grid has no record to show and ends: the title box and the picker come back.
  Type({kF4, 'J', kSnap, kKeyEsc});
  // Not run through RunViewer, because its first added Esc is meant for the grid. Here the grid
  // has already ended, so that Esc would end the program in the picker before the added picture.
  EXPECT_THROW(ViewerLoop("liste"), RtQuitForTest);
  EXPECT_EQ(std::vector<std::string>{}, Records());
  EXPECT_EQ(0u, U32At(ReadBytes(Path("LISTE.DBF")), 4));
  ASSERT_EQ(1u, g_shots.size());
  EXPECT_NE(std::string::npos, g_shots[0].screen[2].find("ZEMLAK - Anzeigen und editieren"));
}

TEST_F(ViewerHeadlessTest, MemoKeyWithoutAMemoFieldSaysSo) {
  const std::string path = WriteNumbers(5);
  const std::vector<uint8_t> before = ReadBytes(path);
  // The x ends the first notice. The second notice takes up one F3 and the next F3 opens the
  // question; the last Esc closes that, so that the Esc added by RunViewer can leave the grid.
  RunViewer("zahlen", {kSnap, kF6, kSnap, 'x', kSnap, kF6, kF3, kF3, kSnap, kKeyEsc});
  ASSERT_EQ(5u, g_shots.size());
  const Shot& notice = g_shots[1];
  EXPECT_EQ("Kein Memofeld gefunden !", notice.screen[12].substr(4, 24));
  EXPECT_EQ("[Speichern:Ctrl/W]  [Abbruch:ESC]", notice.screen[9].substr(3, 33));
  EXPECT_EQ('\xDA', notice.screen[9][1]);
  EXPECT_EQ('\xD9', notice.screen[23][78]);
  EXPECT_EQ(std::string(76, ' '), notice.screen[10].substr(2, 76));
  EXPECT_EQ(0x70, Attribute(notice, 12, 4));
  // A key ends the notice; the screen is back as it was.
  EXPECT_EQ(g_shots[0].screen, g_shots[2].screen);
  EXPECT_EQ(g_shots[0].attributes, g_shots[2].attributes);
  // F3 during the notice only ends it; the next F3 is bound again.
  EXPECT_NE(std::string::npos, g_shots[3].screen[11].find("Neuen Datensatz anf\x81gen ?"));
  EXPECT_EQ(before, ReadBytes(path));
}

TEST_F(MemoTableTest, MemoKeyEditsTheMemoOfTheHighlightedRecord) {
  struct Case {
    const char* name;
    std::vector<RawKey> keys;  // inside the editor
    std::string memo_2;
  };
  // Typed text goes in front of the old memo without overwriting it, so "Neu " and "Notiz 2" give
  // "Neu Notiz 2".
  const std::vector<Case> cases = {
      {"Ctrl-W stores", Join({Keys("Neu "), {kKeyCtrlW}}), "Neu Notiz 2"},
      {"Esc stores nothing", Join({Keys("Neu "), {kKeyEsc}}), "Notiz 2"},
      {"F3 and F4 do nothing there", Join({{kF3, kF4}, Keys("X"), {kKeyCtrlW}}), "XNotiz 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    g_watched_file = WriteNotes(3);
    const std::vector<uint8_t> dbf = ReadBytes(Path("LISTE.DBF"));
    const std::vector<uint8_t> dbt = ReadBytes(Path("LISTE.DBT"));
    RunViewer("liste", Join({{kKeyDown, kSnap, kF6, kSnap}, c.keys, {kSnap}}));
    ASSERT_EQ(4u, g_shots.size());
    const Shot& editor = g_shots[1];
    EXPECT_EQ("[Speichern:Ctrl/W]  [Abbruch:ESC]", editor.screen[9].substr(3, 33));
    EXPECT_EQ("Notiz 2", editor.screen[10].substr(2, 7));
    EXPECT_EQ(g_shots[0].screen, g_shots[2].screen);
    EXPECT_EQ(g_shots[0].attributes, g_shots[2].attributes);
    EXPECT_EQ(3u, g_shots[2].rec_count);
    EXPECT_EQ((std::vector<std::string>{" Name 1    |Notiz 1", " Name 2    |" + c.memo_2,
                                        " Name 3    |Notiz 3"}),
              Records());
    if (c.memo_2 == "Notiz 2") {
      // Byte for byte, which is stricter than the comparison of names and memos above.
      EXPECT_EQ(dbf, ReadBytes(Path("LISTE.DBF")));
      EXPECT_EQ(dbt, ReadBytes(Path("LISTE.DBT")));
    } else {
      // Stored in the file while the grid waits for the next key.
      EXPECT_NE(dbt, ReadBytes(Path("LISTE.DBT")));
    }
  }
}

// The typed text has 120 * 5 = 600 characters, more than a block of 512 bytes holds, so in block 2
// it would run into the memo of record 3. It goes to block 4 instead, behind the three short
// memos, and the table must name that block by the time of the picture, not just at the end.
TEST_F(MemoTableTest, AMemoThatMovesHasItsNewBlockInTheTableBeforeTheNextKey) {
  g_watched_file = WriteNotes(3);
  // The memo number of record 2: header 97, one record of 21, then flag and NAME with 11 bytes.
  const std::string field_before = AsText(ReadBytes(Path("LISTE.DBF"))).substr(97 + 21 + 11, 10);
  std::vector<RawKey> text;
  for (int i = 0; i < 120; ++i) text = Join({text, Keys("Wort ")});
  RunViewer("liste", Join({{kKeyDown, kF6}, text, {kKeyCtrlW, kSnap}}));
  ASSERT_EQ(2u, g_shots.size());
  const std::string field_then = AsText(g_shots[0].file).substr(97 + 21 + 11, 10);
  EXPECT_NE(field_before, field_then);
  EXPECT_EQ(std::to_string(4), StrAllTrimmed(field_then));
  const std::vector<std::string> records = Records();
  ASSERT_EQ(3u, records.size());
  EXPECT_NE(std::string::npos, records[1].find("Wort Wort"));
  // The neighbour's memo in block 3 must survive the longer text.
  EXPECT_EQ(" Name 3    |Notiz 3", records[2]);
}

}  // namespace
}  // namespace zemlak::testing
