#include "runtime/table/copy_to.h"

#include <gtest/gtest.h>

#include "runtime/core/settings.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using testing::AsText;
using testing::BuildMemo;
using testing::FatalCode;
using testing::ReadBytes;
using testing::TableSpec;
using testing::U32At;

// A scope and output form of a copy compared with the record-by-record walk.
struct WalkCase {
  bool deleted_hidden;
  int32_t start;  // 0: ALL from the top, else NEXT count from this record
  int32_t count;
  uint8_t mode;
};

class CopyToTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 10}, {"AMOUNT", 'N', 6, 2}, {"DATUM", 'D', 8}, {"OK", 'L', 1}};
    spec.records = {" M\x81ller     12.5020260105T", "*Schmidt    -1.0019991231F",
                    "  Weg        0.00        ?"};
    Write("T.DBF", spec);
    DbOpen("T");
  }

  // Table D (and its memo file d.dbt): records 1..n with a `width`-character NAME, every
  // seventh marked; every fifth has a memo text of `text_len` bytes or more, every
  // eleventh else a memo field "0" that refers to no text.
  void WriteWalkTable(int n, uint8_t width, size_t text_len) {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NAME", 'C', width}, {"AMOUNT", 'N', 6, 2}, {"NOTIZ", 'M', 10}};
    std::vector<std::string> texts;
    uint32_t next_block = 1;
    for (int i = 1; i <= n; ++i) {
      std::string memo(10, ' ');
      if (i % 5 == 0) {
        texts.push_back("Text " + std::to_string(i) + std::string(text_len, 't'));
        const std::string block = std::to_string(next_block);
        next_block += static_cast<uint32_t>((texts.back().size() + 2) / 512 + 1);
        memo.replace(10 - block.size(), block.size(), block);
      } else if (i % 11 == 0) {
        memo = "         0";
      }
      std::string name = " K" + std::to_string(i);
      spec.records.push_back(std::string(i % 7 == 0 ? "*" : " ") + name +
                             std::string(width - name.size(), ' ') + "  1.00" + memo);
    }
    Write("D.DBF", spec);
    testing::WriteBytes(Path("d.dbt"), BuildMemo(texts));
  }

  // Copies the open table in each case's scope and form, with and without the field
  // list `some`, straight from the cache and through a condition that accepts every
  // record (which walks record by record); the files written, the count and the
  // position left behind must be the same.
  void ExpectTheWalksResults(const std::vector<WalkCase>& cases,
                             std::span<const std::string_view> some) {
    for (const WalkCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.deleted_hidden) + " " + std::to_string(c.start) + " " +
                   std::to_string(c.count) + " " + std::to_string(c.mode));
      SetBlock().deleted = c.deleted_hidden;
      for (bool with_fields : {false, true}) {
        const std::span<const std::string_view> fields =
            with_fields ? some : std::span<const std::string_view>{};
        struct Outcome {
          int32_t written;
          std::string text;
          std::string memo;
          uint32_t rec_no;
          bool eof;
        };
        auto run = [&](const DbCondition& cond) {
          if (c.start != 0) DbGoTo(c.start);
          const int32_t written = DbCopyTo("AUS", c.count, cond, c.mode, fields);
          const bool table = c.mode == kCopyTable;
          const uint32_t rec_no = DbRecNo();
          const bool eof = DbEof();
          Outcome outcome{written, AsText(ReadBytes(Path(table ? "AUS.DBF" : "AUS.TXT"))),
                          table && !with_fields ? AsText(ReadBytes(Path("AUS.DBT"))) : "",
                          rec_no, eof};
          return outcome;
        };
        const Outcome direct = run({});
        const Outcome walked = run([] { return 1; });
        EXPECT_EQ(walked.written, direct.written);
        EXPECT_EQ(walked.text, direct.text);
        EXPECT_EQ(walked.memo, direct.memo);
        EXPECT_EQ(walked.rec_no, direct.rec_no);
        EXPECT_EQ(walked.eof, direct.eof);
      }
    }
    SetBlock().deleted = false;
  }
};

TEST_F(CopyToTest, TextForms) {
  struct Case {
    const char* what;
    uint8_t mode;
    std::vector<std::string_view> fields;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"SDF, all fields",
       kCopySdf,
       {},
       "M\x81ller     12.5020260105T\r\nSchmidt    -1.0019991231F\r\n Weg        0.00        "
       "?\r\n\x1A"},
      {"SDF, a field list",
       kCopySdf,
       {"AMOUNT", "NAME"},
       " 12.50M\x81ller    \r\n -1.00Schmidt   \r\n  0.00 Weg      \r\n\x1A"},
      {"delimited with double quotes",
       '"',
       {},
       "\"M\x81ller\",12.50,20260105,T\r\n\"Schmidt\",-1.00,19991231,F\r\n\"Weg\",0.00,,?\r\n\x1A"},
      {"delimited with a blank",
       kCopyBlank,
       {"NAME", "AMOUNT"},
       "M\x81ller 12.50\r\nSchmidt -1.00\r\nWeg 0.00\r\n\x1A"},
      {"delimited with another character",
       '\'',
       {"AMOUNT", "NAME"},
       "12.50,'M\x81ller'\r\n-1.00,'Schmidt'\r\n0.00,'Weg'\r\n\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(3, DbCopyTo("AUS", 0, {}, c.mode, c.fields));
    EXPECT_EQ(c.text, AsText(ReadBytes(Path("AUS.TXT"))));
  }
}

TEST_F(CopyToTest, ScopeAndCondition) {
  DbGoTo(2);
  EXPECT_EQ(2, DbCopyTo("AUS.SDF", 3, {}, kCopySdf));
  EXPECT_EQ("Schmidt    -1.0019991231F\r\n Weg        0.00        ?\r\n\x1A",
            AsText(ReadBytes(Path("AUS.SDF"))));
  EXPECT_EQ(
      1, DbCopyTo(
             "AUS.SDF", 0, [] { return DbRecNo() == 2   ? 0
                                       : DbRecNo() == 3 ? -1
                                                        : 1; }, kCopySdf));
  EXPECT_EQ("M\x81ller     12.5020260105T\r\n\x1A", AsText(ReadBytes(Path("AUS.SDF"))));
}

// Records are copied straight from the cache when nothing depends on the record
// position; the files written and the position left behind must be those of the
// record-by-record walk that a condition (here one accepting every record) takes.
// The table spans several cache blocks and mixes deleted records, memo texts, blank
// memo fields and a memo field that refers to no text.
TEST_F(CopyToTest, CopiesFromTheCacheMatchTheRecordByRecordWalk) {
  DbClose();
  WriteWalkTable(1500, 10, 0);
  DbOpen("D");
  const std::vector<std::string_view> some = {"AMOUNT", "NAME"};
  ExpectTheWalksResults({{false, 0, 0, kCopySdf}, {true, 0, 0, kCopySdf}, {true, 0, 0, '"'},
                         {true, 0, 0, kCopyTable}, {false, 0, 0, kCopyTable},
                         {true, 7, 700, kCopyTable}, {true, 7, 2, kCopySdf},
                         {true, 3, 9, kCopyBlank}, {false, 4, 1, '\''},
                         {true, 1499, 3, '"'}, {true, 1500, 1, kCopySdf}},
                        some);
}

// Output of many 64 KiB stretches (written piece by piece, each ending on a stretch
// boundary of the file) holds the same bytes as the walk's: runs of records, records
// with a new memo block number and text lines that straddle a boundary are cut there
// and continued, and the new memo file too spans many stretches.
TEST_F(CopyToTest, CopiesOfManyStretchesMatchTheRecordByRecordWalk) {
  DbClose();
  WriteWalkTable(3000, 190, 700);
  DbOpen("D");
  const std::vector<std::string_view> some = {"NOTIZ", "NAME"};
  ExpectTheWalksResults({{true, 0, 0, kCopyTable}, {false, 0, 0, kCopyTable},
                         {true, 0, 0, kCopySdf}, {true, 0, 0, '"'}, {true, 333, 1700, kCopyTable}},
                        some);
}

TEST_F(CopyToTest, TableFormCopiesRecordsWithTheirFlags) {
  EXPECT_EQ(3, DbCopyTo("KOPIE", 0, {}, kCopyTable));
  const std::vector<uint8_t> source = ReadBytes(Path("T.DBF"));
  std::vector<uint8_t> copy = ReadBytes(Path("KOPIE.DBF"));
  ASSERT_EQ(source.size(), copy.size());
  EXPECT_EQ(3u, U32At(copy, 4));
  EXPECT_EQ(std::vector<uint8_t>(source.begin() + 4, source.end()),
            std::vector<uint8_t>(copy.begin() + 4, copy.end()));
  EXPECT_EQ(DbfDateBytes(DateToday()), (std::array<uint8_t, 3>{copy[1], copy[2], copy[3]}));
}

TEST_F(CopyToTest, TableFormWithAFieldListMakesLiveRecords) {
  const std::vector<std::string_view> fields = {"OK", "NAME"};
  EXPECT_EQ(3, DbCopyTo("KOPIE", 0, {}, kCopyTable, fields));
  DbOpen("KOPIE");
  EXPECT_EQ(2, DbFieldCount());
  EXPECT_EQ("OK", DbFieldName(1));
  EXPECT_EQ(12u, DbCurrent()->RecLen());
  DbGoTo(2);
  EXPECT_FALSE(DbDeleted());
  EXPECT_EQ("Schmidt   ", DbFieldGet("NAME"));
  EXPECT_EQ("F", DbFieldGet("OK"));
}

TEST_F(CopyToTest, EmptyTableCopiesToHeaderAndEndByte) {
  DbClose();
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 10}};
  Write("LEER.DBF", spec);
  DbOpen("LEER");
  EXPECT_EQ(0, DbCopyTo("KOPIE", 0, {}, kCopyTable));
  const std::vector<uint8_t> copy = ReadBytes(Path("KOPIE.DBF"));
  EXPECT_EQ(65u + 1u, copy.size());
  EXPECT_EQ(0u, U32At(copy, 4));
  EXPECT_EQ(0x1A, copy.back());
}

TEST_F(CopyToTest, FailuresRaise) {
  EXPECT_EQ(RuntimeError::kNoField, FatalCode([] {
              const std::vector<std::string_view> fields = {"NAME", "VORNAME"};
              DbCopyTo("AUS", 0, {}, kCopySdf, fields);
            }));
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([&] { DbCopyTo(Path("fehlt/AUS"), 0, {}, kCopySdf); }));
  DbClose();
  EXPECT_EQ(RuntimeError::kNoTable, FatalCode([] { DbCopyTo("AUS", 0, {}, kCopySdf); }));
}

TEST_F(CopyToTest, CopyOntoTheOpenTableLeavesItIntact) {
  const std::vector<uint8_t> before = ReadBytes(Path("T.DBF"));
  EXPECT_NE(RuntimeError::kNone, FatalCode([] { DbCopyTo("T", 0, {}, kCopyTable); }));
  EXPECT_EQ(before, ReadBytes(Path("T.DBF")));
}

TEST_F(CopyToTest, TableFormCarriesMemos) {
  DbClose();
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NR", 'N', 2}, {"NOTIZ", 'M', 10}};
  spec.records = {"  1         2", "  2          ", "  3         1"};
  Write("M.DBF", spec);
  testing::WriteBytes(Path("m.dbt"), BuildMemo({"erste", "zweite"}));
  DbOpen("M");
  EXPECT_EQ(3, DbCopyTo("KOPIE", 0, {}, kCopyTable));
  DbOpen("KOPIE");
  ASSERT_TRUE(DbCurrent()->has_memo);
  const char* fields[] = {"         1", "          ", "         2"};
  const char* texts[] = {"zweite", "", "erste"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields[i], DbFieldGet("NOTIZ"));
    EXPECT_EQ(texts[i], DbMemoText("NOTIZ"));
    DbSkip(1);
  }
  DbOpen("M");
  const std::vector<std::string_view> list = {"NOTIZ"};
  EXPECT_EQ(3, DbCopyTo("NURMEMO", 0, {}, kCopyTable, list));
  DbOpen("NURMEMO");
  DbGoTo(3);
  EXPECT_EQ("erste", DbMemoText("NOTIZ"));
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

TEST_F(CopyToTest, FieldListReachesIntoAnotherArea) {
  TableSpec places;
  places.fields = {{"ORT", 'C', 6}};
  places.records = {" Bonn", " K\x94ln"};
  Write("ORTE.DBF", places);
  DbSelect("2");
  DbOpen("ORTE");
  DbGoTo(2);
  DbSelect("1");
  const std::vector<std::string_view> fields = {"NAME", "ORTE->ORT"};
  EXPECT_EQ(3, DbCopyTo("AUS", 0, {}, kCopySdf, fields));
  EXPECT_EQ("M\x81ller    K\x94ln  \r\nSchmidt   K\x94ln  \r\n Weg      K\x94ln  \r\n\x1A",
            AsText(ReadBytes(Path("AUS.TXT"))));
  EXPECT_EQ(3, DbCopyTo("AUS", 0, {}, kCopyBlank, fields));
  EXPECT_EQ("M\x81ller K\x94ln\r\nSchmidt K\x94ln\r\nWeg K\x94ln\r\n\x1A",
            AsText(ReadBytes(Path("AUS.TXT"))));
}

}  // namespace
}  // namespace zemlak
