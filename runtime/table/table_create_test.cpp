/*
 * Creates tables from a small source table and checks the resulting files byte by byte: header,
 * date, count, field descriptors, end-of-file byte and memo file. The fixture leaves the source
 * open, because DbCreateFrom takes its structure from the current table. Further tests cover the
 * errors raised and the letter case of memo file names.
 */
#include "runtime/table/table_create.h"

#include <gtest/gtest.h>

#include "runtime/table/dbf_header.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using testing::FatalCode;
using testing::TableSpec;
using testing::ReadBytes;
using testing::U32At;

class CreateFromTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NAME", 'C', 10}, {"BETRAG", 'N', 8, 2}, {"NOTIZ", 'M', 10}};
    // 29 characters each: flag, 10 for NAME, 8 for BETRAG and 10 for NOTIZ, whose number points to
    // the memo text.
    spec.records = {" Meier       123.45         1", " Huber        -1.00          "};
    Write("QUELLE.DBF", spec);
    testing::WriteBytes(Path("QUELLE.DBT"), testing::BuildMemo({"Text"}));
    DbOpen("QUELLE");
  }
};

TEST_F(CreateFromTest, StructureCopyKeepsTheHeaderWithCountZeroAndAFreshMemo) {
  EXPECT_EQ(1, DbCreateFrom("NEU", {}));
  const std::vector<uint8_t> source = ReadBytes(Path("QUELLE.DBF"));
  const std::vector<uint8_t> copy = ReadBytes(Path("NEU.DBF"));
  // A fixed part of 32 bytes, 32 for each of the three fields and one closing byte: 129. The copy
  // has one byte more, its end-of-file mark.
  const size_t header_len = 4 * 32 + 1;
  ASSERT_EQ(header_len + 1, copy.size());
  EXPECT_EQ(0x83, copy[0]);
  EXPECT_EQ(0u, U32At(copy, 4));
  EXPECT_EQ(DbfDateBytes(DateToday()), (std::array<uint8_t, 3>{copy[1], copy[2], copy[3]}));
  // Compared from byte 8 on, since the date in bytes 1 to 3 and the count in bytes 4 to 7 are
  // meant to differ.
  EXPECT_EQ(std::vector<uint8_t>(source.begin() + 8, source.begin() + header_len),
            std::vector<uint8_t>(copy.begin() + 8, copy.end() - 1));
  EXPECT_EQ(0x1A, copy.back());
  std::vector<uint8_t> fresh_memo(512, 0);
  fresh_memo[0] = 1;
  EXPECT_EQ(fresh_memo, ReadBytes(Path("NEU.DBT")));
}

TEST_F(CreateFromTest, FieldListDecidesStructureAndMemo) {
  struct Case {
    const char* name;
    std::vector<std::string_view> fields;
    int memo;
    uint8_t version;
    uint16_t rec_len;
  };
  // Record lengths are the flag plus the fields: 1 + 8 + 10 = 19, 1 + 10 = 11 and 1 + 8 = 9. The
  // rows also show that a name is found in any letter case and through an alias, and that only a
  // memo field brings a memo file.
  const std::vector<Case> cases = {
      {"OHNE.DBF", {"BETRAG", "name"}, 0, 0x03, 19},
      {"MIT", {"NOTIZ"}, 1, 0x83, 11},
      {"ALIAS.TAB", {"QUELLE->BETRAG"}, 0, 0x03, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.memo, DbCreateFrom(c.name, c.fields));
    const std::string file = std::string(c.name).find('.') == std::string::npos
                                 ? std::string(c.name) + ".DBF"
                                 : std::string(c.name);
    const std::vector<uint8_t> bytes = ReadBytes(Path(file));
    // The 2 stands for the closing 0x0D and the end-of-file byte; two fields give 98 bytes.
    ASSERT_EQ(32 * (c.fields.size() + 1) + 2, bytes.size());
    EXPECT_EQ(c.version, bytes[0]);
    EXPECT_EQ(c.rec_len, dbf::GetU16(bytes, dbf::kRecLenOffset));
    EXPECT_EQ(0x0D, bytes[bytes.size() - 2]);
    EXPECT_EQ(c.memo == 1, std::filesystem::exists(Path(file.substr(0, file.size() - 3) + "DBT")));
  }
  const std::vector<uint8_t> first = ReadBytes(Path("OHNE.DBF"));
  // Descriptors start at 32 and 64, so this shows the order of the list, not that of the source.
  // The zero at 38 ends the six letters of the name.
  EXPECT_EQ("BETRAG", std::string(first.begin() + 32, first.begin() + 38));
  EXPECT_EQ(0, first[38]);
  EXPECT_EQ("NAME", std::string(first.begin() + 64, first.begin() + 68));
}

TEST_F(CreateFromTest, FailuresRaise) {
  // The first name is valid, so the missing X.DBF shows that the whole list is looked up before
  // the file is created.
  const std::vector<std::string_view> unknown = {"NAME", "VORNAME"};
  EXPECT_EQ(RuntimeError::kNoField, FatalCode([&] { DbCreateFrom("X", unknown); }));
  EXPECT_FALSE(std::filesystem::exists(Path("X.DBF")));
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([] { DbCreateFrom("fehlt/X", {}); }));
  DbClose();
  EXPECT_EQ(RuntimeError::kNoTable, FatalCode([] { DbCreateFrom("X", {}); }));
}

TEST(DbfMemoName, FollowsTheLetterCaseOfTheTablesExtension) {
  struct Case {
    std::string_view table;
    std::string_view memo;
  };
  // A name without an extension gets "DBF" first and therefore ends in "DBT", even when the name
  // itself is in small letters. A dot in a directory name does not count as an extension.
  constexpr Case kCases[] = {
      {"kunde.dbf", "kunde.dbt"},       {"KUNDE.DBF", "KUNDE.DBT"},
      {"kunde", "kunde.DBT"},           {"Kunde.Dbf", "Kunde.DBT"},
      {"ver.zeichnis/kunde", "ver.zeichnis/kunde.DBT"}, {"a/b.dbf", "a/b.dbt"},
      {"kunde.tab", "kunde.dbt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.table));
    EXPECT_EQ(c.memo, DbMemoNameFor(c.table));
  }
}

}  // namespace
}  // namespace zemlak
