/*
 * Checks how an item string and its values turn into text, mostly by comparing the result of
 * Format directly, before a device is involved. Tables of cases run through one shared Check;
 * tests of field items first open a small table, because "x" reads the current record. Format puts
 * just the first line of a memo into the text, so the memo tests print for real and read the
 * further lines from the screen rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/output/output_internal.h"
#include "runtime/output/output_test_support.h"
#include "runtime/table/memo.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

using output_internal::Format;
using testing::BuildMemo;
using testing::FatalCode;
using testing::TableSpec;
using testing::WriteBytes;

using std::string_view_literals::operator""sv;

// The views in a case point at string literals, which outlive it. A case that leaves out tabbed
// still demands false.
struct ItemCase {
  const char* name;
  std::string_view items;
  std::vector<OutValue> values;
  std::string text;
  bool tabbed = false;
};

class ItemsTest : public testing::OutputTest {
 protected:
  // KUNDEN with one record of every field type; its memo has three lines.
  void OpenCustomers() {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NAME", 'C', 8},  {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8},
                   {"AKTIV", 'L', 1}, {"NOTIZ", 'M', 10},    {"LEER", 'M', 10}};
    // Cut by the field widths after the leading delete mark: 8 bytes of name, 8 of amount, 8 of
    // date, T, then 10 per memo reference. NOTIZ refers to block 1; LEER is blank and so has no
    // memo.
    spec.records = {" M\x81ller    123.4520261223T         1          "};
    Write("KUNDEN.DBF", spec);
    WriteBytes(Path("KUNDEN.DBT"), BuildMemo({"Hallo\r\nWelt\r\nEnde"}));
    DbOpen("KUNDEN");
    DbMemoInit();
  }
  static void Check(const std::vector<ItemCase>& cases) {
    for (const ItemCase& c : cases) {
      SCOPED_TRACE(c.name);
      const output_internal::Formatted formatted = Format(c.items, c.values);
      EXPECT_EQ(c.text, formatted.text);
      EXPECT_EQ(c.tabbed, formatted.tabbed);
    }
  }
};

// An unknown letter after "@" vanishes without using up a value, so in "@zc" the "c" still gets
// "b".
TEST_F(ItemsTest, EachItemLetterFormatsItsValue) {
  Check({
      {"new line", "\nc", {"Text"sv}, "\r\nText"},
      {"carriage return", "\r", {}, "\r"},
      {"form feed", "\f", {}, "\f"},
      {"tab without margin", "\tc", {"x"sv}, "x"},
      {"text", "c", {"Die Datei ist leer!"sv}, "Die Datei ist leer!"},
      {"upper-case items", "CNL", {"a"sv, int32_t{7}, false}, "a7.F."},
      {"number", "f", {3.14159}, "      3.14"},
      {"negative number", "f", {-2.5}, "     -2.50"},
      {"whole number", "n", {int32_t{-42}}, "-42"},
      {"date", "d", {"20261223"sv}, "23.12.26"},
      {"empty date", "d", {"        "sv}, "  .  .  "},
      {"true", "l", {true}, ".T."},
      {"false", "l", {false}, ".F."},
      {"other characters", "= !", {}, "= !"},
      {"at sign at the end", "c@", {"a"sv}, "a@"},
      {"unknown at letter takes no value", "@zc", {"b"sv}, "b"},
  });
}

TEST_F(ItemsTest, SettingsShapeTabsNumbersAndDates) {
  SetBlock().margin = 3;
  SetBlock().fixed = true;
  SetBlock().decimals = 3;
  SetBlock().century = true;
  Check({
      {"tab gives the margin", "\tc", {"x"sv}, "   x", true},
      {"fixed number", "f", {3.14159}, "      3.142"},
      {"century date", "d", {"20261223"sv}, "23.12.2026"},
  });
}

// "@p" takes a value of its own, the picture, before the item it shapes takes the next one.
TEST_F(ItemsTest, PicturesApplyToTheFollowingValueItems) {
  Check({
      {"text picture", "@pc", {"@!"sv, "abc"sv}, "ABC"},
      {"number picture", "@pf", {"999.9"sv, 3.14159}, "  3.1"},
      {"whole number picture", "@pn", {"9999"sv, int32_t{42}}, "  42"},
      {"picture stays for later items", "@pc c", {"@!"sv, "ab"sv, "cd"sv}, "AB CD"},
      {"picture leaves logicals alone", "@pl", {"@!"sv, true}, ".T."},
  });
}

// The column counts from the last line end in the text, even one inside a value: after "ab\r\nc"
// it is 1, so column 3 adds two blanks. A column already passed adds none, and a fill with no item
// after it is dropped.
TEST_F(ItemsTest, ColumnsFillUpToTheRunningColumn) {
  Check({
      {"column from the start", "@ac", {int32_t{5}, "x"sv}, "     x"},
      {"column after text", "c@ac", {"ab"sv, int32_t{4}, "x"sv}, "ab  x"},
      {"column already passed", "c@ac", {"abcdef"sv, int32_t{2}, "x"sv}, "abcdefx"},
      {"counted from the line start", "c\n@ac", {"abc"sv, int32_t{2}, "x"sv}, "abc\r\n  x"},
      {"line end inside a value", "c@ac", {"ab\r\nc"sv, int32_t{3}, "x"sv}, "ab\r\nc  x"},
      {"no item after the column", "c@a", {"ab"sv, int32_t{9}}, "ab"},
  });
}

TEST_F(ItemsTest, FieldItemsShowTheCurrentRecordByType) {
  OpenCustomers();
  Check({
      {"character", "x", {"NAME"sv}, "M\x81ller  "},
      {"numeric", "x", {"BETRAG"sv}, "  123.45"},
      {"date", "x", {"DATUM"sv}, "23.12.26"},
      {"logical", "x", {"aktiv"sv}, ".T."},
      {"alias", "x", {"KUNDEN->NAME"sv}, "M\x81ller  "},
      {"memo first line", "x", {"NOTIZ"sv}, "Hallo"},
      {"empty memo", "x", {"LEER"sv}, ""},
  });
  const output_internal::Formatted memo = Format("x", std::vector<OutValue>{"NOTIZ"sv});
  ASSERT_EQ(1u, memo.memos.size());
  // Counted from 0, "Hallo" and its carriage return fill bytes 0 to 5, so the rest is taken up
  // from the line feed.
  EXPECT_EQ(6, memo.memos[0].offset);
  EXPECT_TRUE(Format("x", std::vector<OutValue>{"LEER"sv}).memos.empty());
}

TEST_F(ItemsTest, FieldItemNamingNoFieldIsError20) {
  OpenCustomers();
  EXPECT_EQ(RuntimeError::kNoField, FatalCode([] { Format("x", std::vector<OutValue>{"FEHLT"sv}); }));
}

TEST_F(ItemsTest, MemoFieldsPrintLineByLine) {
  OpenCustomers();
  WinSetPos(2, 0);
  Print("\nx", {"NOTIZ"sv});
  EXPECT_EQ("Hallo", Row(3));
  EXPECT_EQ("Welt", Row(4));
  EXPECT_EQ("Ende", Row(5));
  EXPECT_EQ("", Row(6));
  // Width 3 breaks each memo line by itself: "Hallo" gives "Hal" and "lo", and "Welt" starts a new
  // row.
  SetBlock().memo_width = 3;
  WinSetPos(10, 0);
  Print("\nx", {"NOTIZ"sv});
  const std::vector<std::string> rows = {"Hal", "lo", "Wel", "t", "End", "e"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], Row(11 + static_cast<int>(i)));
}

// Output stops asking for memo lines once the offset no longer grows, which ends the loop here.
// The 2 is the CR LF of the new line item alone.
TEST_F(ItemsTest, MemoWidthZeroStillEnds) {
  OpenCustomers();
  SetBlock().memo_width = 0;
  WinSetPos(2, 0);
  EXPECT_EQ(2, Print("\nx", {"NOTIZ"sv}));
}

}  // namespace
}  // namespace zemlak
