// The browse commands of the whole viewer on the headless screen: the frame lines and
// status line, the F10 menu with its record-number input and search, F9 and F1.
#include <string>
#include <vector>

#include "tests/e2e/viewer_fixture.h"

namespace zemlak::testing {
namespace {

constexpr RawKey kF1 = kKeyF1;
constexpr RawKey kF10 = kKeyF10;
// Text-mode attributes hold the background in the high four bits and the foreground in the low
// four: 0x4F is red (4) under bright white (15), 0x70 is white (7) under black (0).
constexpr uint8_t kWhiteOnRed = 0x4F;
constexpr uint8_t kBlackOnWhite = 0x70;

// Columns 43 to 58 of the bottom row. All 16 are compared, so characters left over from a longer
// earlier status would show up as a difference.
std::string Status(const Shot& shot) { return shot.screen[24].substr(43, 16); }
// The status text as it stands in its 16 columns.
std::string StrPad(std::string text) {
  text.resize(16, ' ');
  return text;
}

// KUNDEN.DBF: NAME C20, ORT C15, NOTIZ C200 (the names to search for stand in NOTIZ
// of record 6 only behind 180 characters).
class SearchTest : public ViewerHeadlessTest {
 protected:
  void WriteCustomers() {
    // "meier" stands in records 2, 4 and 5 in different case, once inside a longer name. The
    // search tests count on these record numbers, so a new row belongs at the end, and even then
    // the "/6" totals change.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Schmidt", "Berlin"}, {"MEIER", "Ulm"},       {"Huber", "K\x94ln"},
        {"Meier", "Bonn"},     {"Obermeier", "Jena"},  {"M\x9aLLER", "Trier"},
    };
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 20}, {"ORT", 'C', 15}, {"NOTIZ", 'C', 200}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string note(200, ' ');
      if (i == 5) note.replace(180, 8, "Stammkun");
      // A record is the deletion mark (blank for a live record) and the fields at full width: 1 +
      // 20 + 15 + 200 = 236 bytes. A value must not be longer than its field, or the unsigned
      // subtraction wraps.
      std::string record = " " + rows[i].first + std::string(20 - rows[i].first.size(), ' ') +
                           rows[i].second + std::string(15 - rows[i].second.size(), ' ') + note;
      spec.records.push_back(record);
    }
    Write("KUNDEN.DBF", spec);
  }
  // F10, "Finde ...", the text, Enter, the field name, Enter.
  static std::vector<RawKey> Find(std::string_view text, std::string_view field) {
    return Join({{kF10, 'F'}, Keys(text), {kKeyEnter}, Keys(field), {kKeyEnter}});
  }
};

TEST_F(ViewerHeadlessTest, FrameLinesShowTheTableAndTheMemoMarker) {
  struct Case {
    const char* name;
    bool memo;
    std::string memo_place;
  };
  const Case cases[] = {{"without memo", false, "    "}, {"with memo", true, "Memo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 10}};
    if (c.memo) {
      // 0x83 is the version byte of a dBASE III table with a memo file. The M field holds the
      // number of the memo's first block, right-aligned in 10 characters; texts start at block 1
      // because block 0 is the memo file's header.
      spec.version = 0x83;
      spec.fields.push_back({"TEXT", 'M', 10});
      WriteBytes(Path("liste.dbt"), BuildMemo({"Hallo"}));
    }
    spec.records = {c.memo ? " Anna               1" : " Anna      "};
    Write("liste.dbf", spec);
    RunViewer("liste.dbf", {kSnap});
    // RunViewer leaves one shot more than there are kSnap keys, here and in the tests below.
    // Expecting two in both passes also means that no shots of the previous case remain.
    ASSERT_EQ(2u, g_shots.size());
    const Shot& shot = g_shots[0];
    EXPECT_EQ("ZEMLAK  ", shot.screen[0].substr(16, 8));
    EXPECT_EQ(std::string(16, ' '), shot.screen[0].substr(0, 16));
    const std::string& bottom = shot.screen[24];
    EXPECT_EQ('\xB3', bottom[16]);
    // The marker has the four columns 17 to 20 between two bars, and without a memo they must be
    // blank.
    EXPECT_EQ(c.memo_place, bottom.substr(17, 4));
    EXPECT_EQ('\xB3', bottom[21]);
    EXPECT_EQ("liste.dbf ", bottom.substr(23, 10));
    EXPECT_EQ('\xB3', bottom[41]);
    EXPECT_EQ("1/1" + std::string(13, ' '), bottom.substr(43, 16));
    EXPECT_EQ('\xB3', bottom[66]);
    EXPECT_EQ("<F1>:Hilfe", bottom.substr(68, 10));
    EXPECT_EQ(' ', bottom[0]);
    // Column 1 only has to show something; the test leaves open what.
    EXPECT_NE(' ', bottom[1]);
    for (int col = 0; col < 80; ++col) {
      SCOPED_TRACE(col);
      EXPECT_EQ(kWhiteOnRed, Attribute(shot, 0, col));
      EXPECT_EQ(kWhiteOnRed, Attribute(shot, 24, col));
    }
  }
}

TEST_F(ViewerHeadlessTest, StatusLineFollowsTheHighlightedRecord) {
  WriteNumbers(120);
  // Four steps down from record 1 give 5. Ctrl-PgDn then goes to the last record, 120, and one
  // step up gives 119.
  RunViewer("zahlen", {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kSnap, kKeyCtrlPgDn, kSnap,
                       kKeyUp, kSnap});
  ASSERT_EQ(4u, g_shots.size());
  EXPECT_EQ("5/120" + std::string(11, ' '), Status(g_shots[0]));
  EXPECT_EQ("120/120" + std::string(9, ' '), Status(g_shots[1]));
  EXPECT_EQ("119/120" + std::string(9, ' '), Status(g_shots[2]));
  for (int col = 43; col < 59; ++col) EXPECT_EQ(kWhiteOnRed, Attribute(g_shots[0], 24, col));
}

TEST_F(ViewerHeadlessTest, MenuThenEscRestoresTheScreenExactly) {
  WriteNumbers(30);
  // Shots in order: 0 the grid on record 2, 1 the menu, 2 after Esc, 3 the help window, 4 after
  // the key that closes it. Leaving record 1 first makes a pointer that falls back to the start
  // visible.
  RunViewer("zahlen", {kKeyDown, kSnap, kF10, kSnap, kKeyEsc, kSnap, kF1, kSnap, kKeyEnter, kSnap});
  ASSERT_EQ(6u, g_shots.size());
  const Shot& grid = g_shots[0];
  const Shot& menu = g_shots[1];
  EXPECT_EQ("\xDA\xC4\xC4", menu.screen[1].substr(1, 3));
  EXPECT_EQ('\xD9', menu.screen[8][26]);
  // The longest prompt has 24 characters and the others are filled to that width, so the box spans
  // columns 1 to 26, and six prompts make it rows 1 to 8. The literals are split before "ck" and
  // "chster" because c would be read as another hex digit of the escape.
  const char* prompts[] = {"Erster Satz             ", "Letzter Satz            ",
                           "Satz Nr.:               ", "Finde ...               ",
                           "N\x84" "chster ung\x81" "ltiger Wert", "Zur\x81" "ck                  "};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(prompts[i], menu.screen[2 + i].substr(2, 24));
  }
  EXPECT_EQ(kWhiteOnRed, Attribute(menu, 2, 3));    // the highlighted first prompt
  EXPECT_EQ(kBlackOnWhite, Attribute(menu, 3, 4));  // another prompt
  EXPECT_EQ(kBlackOnWhite, Attribute(menu, 1, 1));  // the box
  // Esc: text and colours as before, the pointer where it was.
  EXPECT_EQ(grid.screen, g_shots[2].screen);
  EXPECT_EQ(grid.attributes, g_shots[2].attributes);
  EXPECT_EQ(2u, g_shots[2].rec_no);
  // F1: the help window in N/W, its title in W+/R; a key puts the screen back.
  const Shot& help = g_shots[3];
  EXPECT_EQ(" Hilfe ", help.screen[10].substr(23, 7));
  EXPECT_EQ(kWhiteOnRed, Attribute(help, 10, 23));
  EXPECT_EQ("F1     - Diese Hilfe anzeigen", help.screen[11].substr(12, 29));
  EXPECT_EQ("F9     - Letzte Suche fortsetzen", help.screen[12].substr(12, 32));
  EXPECT_EQ("F3     - Neuer Datensatz", help.screen[13].substr(12, 24));
  EXPECT_EQ("F4     - Datensatz l\x94schen", help.screen[14].substr(12, 26));
  EXPECT_EQ("F6     - Memo bearbeiten", help.screen[15].substr(12, 24));
  EXPECT_EQ("F10    - Men\x81", help.screen[16].substr(12, 13));
  EXPECT_EQ("Esc    - Tabelle verlassen", help.screen[18].substr(12, 26));
  EXPECT_EQ("Enter  - N\x84" "chstes Feld", help.screen[19].substr(12, 22));
  EXPECT_EQ("Ctrl-PgDn - Letzter Satz", help.screen[18].substr(46, 24));
  // The two corners fix the help window at rows 10 to 21 and columns 10 to 77.
  EXPECT_EQ('\xDA', help.screen[10][10]);
  EXPECT_EQ('\xD9', help.screen[21][77]);
  EXPECT_EQ(kBlackOnWhite, Attribute(help, 11, 12));
  EXPECT_EQ(grid.screen, g_shots[4].screen);
  EXPECT_EQ(grid.attributes, g_shots[4].attributes);
}

TEST_F(ViewerHeadlessTest, MenuMovesThePointerAndTheStatusLineFollows) {
  struct Case {
    const char* name;
    std::vector<RawKey> keys;
    uint32_t rec_no;
  };
  // All cases run in one session, so each starts on the record where the one before it ended: 50,
  // 1, 17, 50, 1, 2, 3, 4. Inserting or reordering cases changes the expected numbers after them.
  // The letters pick a prompt by its initial.
  const std::vector<Case> cases = {
      {"last", {kF10, 'L'}, 50},
      {"first", {kF10, 'E'}, 1},
      {"number", Join({{kKeyDown, kF10, 'S', kCtrlY}, Keys("17"), {kKeyEnter}}), 17},
      {"number beyond the last", Join({{kF10, 'S', kCtrlY}, Keys("999"), {kKeyEnter}}), 50},
      {"number 0", Join({{kF10, 'S', kCtrlY}, Keys("0"), {kKeyEnter}}), 1},
      {"Esc in the number", Join({{kKeyDown, kF10, 'S', kCtrlY}, Keys("9"), {kKeyEsc}}), 2},
      {"Zur\x81" "ck", {kKeyDown, kF10, 'Z'}, 3},
      {"Esc", {kKeyDown, kF10, kKeyEsc}, 4},
  };
  WriteNumbers(50);
  std::vector<RawKey> keys;
  // One kSnap after each case makes g_shots[i] the screen after cases[i].
  for (const Case& c : cases) keys = Join({keys, c.keys, {kSnap}});
  RunViewer("zahlen", keys);
  ASSERT_EQ(cases.size() + 1, g_shots.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Shot& shot = g_shots[i];
    EXPECT_EQ(cases[i].rec_no, shot.rec_no);
    EXPECT_EQ(StrPad(std::to_string(cases[i].rec_no) + "/50"), Status(shot));
    // The grid shows the record on the highlighted row.
    bool shown = false;
    // The row is searched for because a jump may place the record on different rows. Number and
    // highlight must meet on the same row, so a record that is merely visible does not count.
    for (int row = 4; row <= 22; ++row) {
      if (Number(shot.screen, row) == static_cast<int>(cases[i].rec_no) &&
          Attribute(shot, row, 2) == 0x4F) {
        shown = true;
      }
    }
    EXPECT_TRUE(shown);
  }
}

TEST_F(SearchTest, FindIgnoresCaseAndF9ContinuesToTheLastHit) {
  WriteCustomers();
  // The search finds "MEIER" (2), then F9 finds "Meier" (4) and "Obermeier" (5), so a hit may lie
  // inside the value. The third F9 has nothing left to find.
  RunViewer("kunden", Join({Find("meier", "name"), {kSnap, kF9, kSnap, kF9, kSnap, kF9, kSnap}}));
  ASSERT_EQ(5u, g_shots.size());
  EXPECT_EQ(2u, g_shots[0].rec_no);
  EXPECT_EQ(StrPad("2/6"), Status(g_shots[0]));
  EXPECT_EQ(4u, g_shots[1].rec_no);
  EXPECT_EQ(StrPad("4/6"), Status(g_shots[1]));
  EXPECT_EQ(5u, g_shots[2].rec_no);
  // Bells are compared as differences between shots, so the two successful F9 searches must stay
  // silent and the failing one must add exactly one.
  EXPECT_EQ(g_shots[0].bells, g_shots[2].bells);
  // No further hit: the alarm, and the pointer stays on the last hit.
  EXPECT_EQ(5u, g_shots[3].rec_no);
  EXPECT_EQ(g_shots[2].bells + 1, g_shots[3].bells);
  EXPECT_EQ(StrPad("5/6"), Status(g_shots[3]));
}

TEST_F(SearchTest, FindTakesTheWholeFieldNameAndTheFirstFieldWhenBlank) {
  struct Case {
    const char* name;
    std::vector<RawKey> keys;
    uint32_t rec_no;
    uint32_t bells;
  };
  // Each case runs in a viewer of its own, so the bell counts are absolute. For "NAM" the pointer
  // has to stay on 1: if it were taken for NAME, record 2 would be found. The umlaut case looks
  // for 0x81 (ü) where the record has 0x9A (Ü), and "stammkun" lies behind character 180 of NOTIZ.
  const std::vector<Case> cases = {
      {"blank field: the first field", Find("huber", ""), 3, 0},
      {"another field", Find("ULM", "ort"), 2, 0},
      {"umlauts in any case", Find("m\x81ller", "NAME"), 6, 0},
      {"value longer than 100", Find("stammkun", "notiz"), 6, 0},
      {"only the beginning of a name", Find("meier", "NAM"), 1, 1},
      {"no such field", Find("meier", "STADT"), 1, 1},
      {"Esc cancels", Join({{kF10, 'F'}, Keys("meier"), {kKeyEsc}}), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    WriteCustomers();
    RunViewer("kunden", Join({c.keys, {kSnap}}));
    ASSERT_EQ(2u, g_shots.size());
    EXPECT_EQ(c.rec_no, g_shots[0].rec_no);
    EXPECT_EQ(c.bells, g_shots[0].bells);
    EXPECT_EQ(StrPad(std::to_string(c.rec_no) + "/6"), Status(g_shots[0]));
  }
}

TEST_F(SearchTest, FindWithoutHitSaysSoAndGoesBack) {
  WriteCustomers();
  // Starting on record 3 tells a restored pointer from one left at either end of the table. The
  // message stays until Enter, and only then is the screen compared with the one before the
  // search.
  RunViewer("kunden", Join({{kKeyDown, kKeyDown, kSnap}, Find("zzz", ""), {kSnap, kKeyEnter, kSnap,
                            kF9, kSnap}}));
  ASSERT_EQ(5u, g_shots.size());
  EXPECT_EQ("Suchbegriff nicht gefunden !", g_shots[1].screen[8].substr(6, 28));
  EXPECT_EQ(3u, g_shots[2].rec_no);
  EXPECT_EQ(g_shots[0].screen, g_shots[2].screen);
  EXPECT_EQ(g_shots[0].attributes, g_shots[2].attributes);
  // F9 after a search without hit finds nothing either: the alarm, the pointer stays.
  EXPECT_EQ(3u, g_shots[3].rec_no);
  EXPECT_EQ(g_shots[2].bells + 1, g_shots[3].bells);
}

TEST_F(ViewerHeadlessTest, MenuDuringACellEditComesAfterTheEditIsStored) {
  const std::string path = WriteNumbers(30);
  // Set before the run, since the check of g_shots[1].file needs the table's bytes as they were
  // while the menu was open.
  g_watched_file = path;
  // A typed digit opens the cell editor on NR of record 1; F10 there stores the edit in
  // record 1 first, then shows the menu, whose "Letzter Satz" moves to record 30.
  RunViewer("zahlen", {kSnap, '7', '8', kF10, kSnap, 'l', kSnap});
  ASSERT_EQ(4u, g_shots.size());
  EXPECT_NE(std::string::npos, g_shots[1].screen[3].find("Letzter Satz"));
  EXPECT_EQ(1u, g_shots[1].rec_no);
  // The data starts after a 32-byte header, two 32-byte field descriptors and one end byte, at 97.
  // One more byte skips the deletion mark, so NR of record 1 is at 98, four characters wide and
  // right-aligned.
  EXPECT_EQ("  78", AsText(g_shots[1].file).substr(32 * 3 + 1 + 1, 4));
  EXPECT_EQ(30u, g_shots[2].rec_no);
  EXPECT_EQ("  78", AsText(ReadBytes(path)).substr(32 * 3 + 1 + 1, 4));
  // Records are 15 bytes long, so NR of record 30 is at 98 + 29 * 15 = 533. It still reads 30,
  // which shows that the edit did not follow the pointer to the new record.
  EXPECT_EQ("  30", AsText(ReadBytes(path)).substr(32 * 3 + 1 + 29 * 15 + 1, 4));
}

TEST_F(ViewerHeadlessTest, F9WithoutASearchSoundsTheAlarm) {
  WriteNumbers(5);
  // The step to record 2 shows that F9 leaves the pointer alone instead of sending it to the first
  // record.
  RunViewer("zahlen", {kKeyDown, kSnap, kF9, kSnap});
  ASSERT_EQ(3u, g_shots.size());
  EXPECT_EQ(2u, g_shots[1].rec_no);
  EXPECT_EQ(g_shots[0].bells + 1, g_shots[1].bells);
}

}  // namespace
}  // namespace zemlak::testing
