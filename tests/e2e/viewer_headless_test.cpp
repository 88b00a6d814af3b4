// The grid of the whole viewer on the headless screen: geometry, scrolling, editing.
#include "tests/e2e/viewer_fixture.h"

namespace zemlak::testing {
namespace {

TEST_F(ViewerHeadlessTest, GridGeometryAndColoursOnTheFullScreen) {
  WriteNumbers(50);
  RunViewer("zahlen", {kSnap});
  ASSERT_EQ(2u, g_shots.size());
  const Screen& s = g_shots[0].screen;
  EXPECT_EQ('\xDA' + std::string(78, '\xC4') + '\xBF', s[1]);
  EXPECT_EQ(
      "NR  \xB3"
      "NAME      \xB3",
      s[2].substr(1, 16));
  EXPECT_EQ(std::string(4, '\xC4') + '\xC5' + std::string(10, '\xC4') + '\xB4', s[3].substr(1, 16));
  for (int row = 4; row <= 22; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(row - 3, Number(s, row));
    EXPECT_EQ('\xB3', s[static_cast<std::size_t>(row)][0]);
  }
  EXPECT_EQ('\x18', s[4][79]);
  EXPECT_EQ('\x19', s[22][79]);
  EXPECT_EQ('\xC0', s[23][0]);
  EXPECT_EQ('\x1B', s[23][1]);
  EXPECT_EQ('\x1A', s[23][78]);
  EXPECT_EQ('\xD9', s[23][79]);
  // Rows 0 and 24 are the frame lines, not the grid's.
  EXPECT_EQ("ZEMLAK  ", s[0].substr(16, 8));
  EXPECT_EQ("ZAHLEN.DBF", s[24].substr(23, 10));
  // Leaving the grid brings back the title box.
  EXPECT_NE(std::string::npos, g_shots[1].screen[2].find("ZEMLAK - Anzeigen und editieren"));
}

TEST_F(ViewerHeadlessTest, ScrollingByRowsAndPages) {
  WriteNumbers(100);
  std::vector<RawKey> keys(20, kKeyDown);
  for (RawKey k : keys) Type({k});
  RunViewer("ZAHLEN.DBF", {kSnap, kKeyPgDn, kSnap, kKeyPgUp, kKeyPgUp, kSnap, kKeyCtrlPgDn, kSnap,
                           kKeyUp, kKeyUp, kSnap});
  ASSERT_EQ(6u, g_shots.size());
  // Twenty Downs: the highlight went to the last row and the rows scrolled twice.
  EXPECT_EQ(21u, g_shots[0].rec_no);
  EXPECT_EQ(3, Number(g_shots[0].screen, 4));
  EXPECT_EQ(21, Number(g_shots[0].screen, 22));
  // PgDn: 18 records on, the highlight stays on the last row.
  EXPECT_EQ(39u, g_shots[1].rec_no);
  EXPECT_EQ(39, Number(g_shots[1].screen, 22));
  // Two PgUps: back to 3; only 2 records precede it, so the highlight moves up.
  EXPECT_EQ(3u, g_shots[2].rec_no);
  EXPECT_EQ(1, Number(g_shots[2].screen, 4));
  EXPECT_EQ(3, Number(g_shots[2].screen, 6));
  // Ctrl-PgDn: the last record on the highlight's row.
  EXPECT_EQ(100u, g_shots[3].rec_no);
  EXPECT_EQ(100, Number(g_shots[3].screen, 6));
  EXPECT_EQ(std::string(15, ' '), g_shots[3].screen[7].substr(1, 15));
  EXPECT_EQ(98u, g_shots[4].rec_no);
  EXPECT_EQ(98, Number(g_shots[4].screen, 4));
}

TEST_F(ViewerHeadlessTest, PanningAndEditingACell) {
  TableSpec spec;
  spec.fields = {{"KUNDE", 'C', 30}, {"STRASSE", 'C', 30}, {"ORT", 'C', 25}};
  spec.records = {
      " " + std::string(30, 'k') + std::string(30, 's') + "Ulm" + std::string(22, ' '),
      " " + std::string(30, 'K') + std::string(30, 'S') + "Bonn" + std::string(21, ' ')};
  const std::string path = Write("ADRESSEN.DBF", spec);
  const std::vector<uint8_t> before = ReadBytes(path);
  // Ctrl-End pans to ORT; on record 2, Ctrl-Y blanks the cell and "Jena" goes in.
  RunViewer("adressen.dbf",
            {kSnap, kKeyCtrlEnd, kSnap, kKeyDown, 25, 'J', 'e', 'n', 'a', kKeyEnter, kSnap});
  ASSERT_EQ(4u, g_shots.size());
  EXPECT_EQ("KUNDE", g_shots[0].screen[2].substr(1, 5));
  // Panned: STRASSE now starts the grid, ORT follows.
  EXPECT_EQ("STRASSE", g_shots[1].screen[2].substr(1, 7));
  EXPECT_EQ("ORT", g_shots[1].screen[2].substr(32, 3));
  EXPECT_EQ("Ulm", g_shots[1].screen[4].substr(32, 3));
  EXPECT_EQ("Jena ", g_shots[2].screen[5].substr(32, 5));
  // In the file: record 2's ORT changed, everything else apart from the header date kept.
  const std::vector<uint8_t> after = ReadBytes(path);
  ASSERT_EQ(before.size(), after.size());
  const std::size_t ort_of_record_2 = 32 * 4 + 1 + 86 + 1 + 60;
  EXPECT_EQ("Jena" + std::string(21, ' '), AsText(after).substr(ort_of_record_2, 25));
  for (std::size_t i = 0; i < before.size(); ++i) {
    if ((i >= 1 && i <= 3) || (i >= ort_of_record_2 && i < ort_of_record_2 + 25)) continue;
    ASSERT_EQ(before[i], after[i]) << i;
  }
}

}  // namespace
}  // namespace zemlak::testing
