/*
 * Exercises field lookup, reading and REPLACE on a real table file. The fixture writes KUNDEN with
 * two records and eight fields, covering the types C, N, L, D and M plus a type X that REPLACE
 * does not handle, and opens it. Tests then move with DbGoTo or DbSkip and check values through
 * the field functions, the raw record buffer or the bytes on disk.
 */
#include "runtime/table/fields.h"

#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::FatalCode;
using testing::TableSpec;

class FieldsTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 5},   {"BETRAG", 'N', 6, 2}, {"AKTIV", 'L', 1},  {"DATUM", 'D', 8},
                   {"NOTIZ", 'M', 10}, {"MENGE", 'N', 4},     {"SUMME", 'N', 12}, {"KENN", 'X', 2}};
    // Each record is 49 bytes: the deletion flag plus 5 + 6 + 1 + 8 + 10 + 4 + 12 + 2. Each
    // literal piece has to fill its field exactly, or the later fields shift.
    spec.records = {std::string(" ") + "M\x81lle" + " 12.50" + "J" + "20260105" + "         7" +
                        "  12" + "   1234567.5" + "XY",
                    std::string(" ") + "Bauer" + " -3.10" + "n" + "19991231" + "         0" +
                        "  -5" + "          12" + "ab"};
    spec.version = 0x83;
    Write("KUNDEN.DBF", spec);
    // The table has an M field and version 0x83, so its memo file is put in place before the open.
    testing::WriteBytes(Path("KUNDEN.DBT"), testing::BuildMemo({}));
    DbOpen("KUNDEN");
  }

  // The record's bytes as they are on disk after the cache has written them back.
  std::string RecordOnDisk(uint32_t rec_no) {
    // Closing makes the cache write its changes out before the file is read. The table is then
    // reopened and positioned on the same record for the caller.
    DbClose();
    const std::vector<uint8_t> bytes = testing::ReadBytes(Path("KUNDEN.DBF"));
    DbOpen("KUNDEN");
    DbGoTo(static_cast<int32_t>(rec_no));
    // Nine blocks of 32 (the header and eight descriptors) and the terminator come before record
    // 1; record 2 starts 49 bytes later.
    const size_t start = 9 * 32 + 1 + (rec_no - 1) * 49;
    return std::string(bytes.begin() + start, bytes.begin() + start + 49);
  }
};

TEST_F(FieldsTest, StructureQueries) {
  EXPECT_EQ(8, DbFieldCount());
  EXPECT_EQ(0, DbFieldCount(2));
  struct Case {
    int32_t n;
    const char* name;
  };
  const Case cases[] = {{0, ""}, {1, "NAME"}, {5, "NOTIZ"}, {8, "KENN"}, {9, ""}, {-1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(c.name, DbFieldName(c.n));
  }
  const FieldDesc* betrag = DbFieldByNo(2);
  ASSERT_NE(nullptr, betrag);
  EXPECT_EQ(6, betrag->len);
  EXPECT_EQ(2, betrag->dec);
  // NAME takes positions 1 to 5, so BETRAG begins at 6.
  EXPECT_EQ(6, betrag->offset);
  EXPECT_EQ("", DbFieldName(1, 2));
}

TEST_F(FieldsTest, ReferencesFindFieldsInAnyCaseWithAliasAndBlanks) {
  // The area can be named by alias, letter or number, and blanks around the field name are
  // dropped.
  const char* refs[] = {"name",         "NAME",         "Name",    " NAME",   "NAME ",
                        "kunden->name", "KUNDEN->NAME", "A->NAME", "1->name", "kunden-> name "};
  for (const char* ref : refs) {
    SCOPED_TRACE(ref);
    WorkArea* place = nullptr;
    const FieldDesc* field = DbFieldLookup(place, ref);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ("NAME", field->Name());
    EXPECT_EQ(DbCurrent(), place);
  }
  WorkArea* place = nullptr;
  EXPECT_EQ(nullptr, DbFieldLookup(place, "VORNAME"));
  // The lookup stores the area it found in `place`. Without the reset, the next reference would be
  // taken whole as a field name of that area and its alias never examined.
  place = nullptr;
  EXPECT_EQ(RuntimeError::kBadArea, FatalCode([&] { DbFieldLookup(place, "LIEFER->NAME"); }));
  place = nullptr;
  EXPECT_EQ(RuntimeError::kBadArea, FatalCode([&] { DbFieldLookup(place, "B->NAME"); }));
}

TEST_F(FieldsTest, TypeOfReferences) {
  struct Case {
    const char* ref;
    const char* type;
  };
  // " NAME" is "U" here although DbFieldLookup accepts it, because DbType compares the name
  // untrimmed.
  const Case cases[] = {{"NAME", "C"},  {"notiz", "M"},          {"DATUM", "D"},
                        {"AKTIV", "L"}, {"KENN", "X"},           {"VORNAME", "U"},
                        {" NAME", "U"}, {"KUNDEN->BETRAG", "N"}, {"B->NAME", "U"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(c.type, DbType(c.ref));
  }
  // DbType returns "U" without clearing a status the alias lookup may have left, so the test
  // clears it.
  RtSetStatus(RuntimeError::kNone);
}

TEST_F(FieldsTest, ReadsStoredBytesAndValues) {
  EXPECT_EQ("M\x81lle", DbFieldGet("NAME"));
  std::string out;
  EXPECT_EQ(6, DbFieldRead(out, "BETRAG"));
  EXPECT_EQ(" 12.50", out);
  // These three take different paths: BETRAG has decimals, MENGE is short and has none, and SUMME
  // has none but its length of 12 still keeps the fraction.
  EXPECT_DOUBLE_EQ(12.5, DbFieldNumber("BETRAG"));
  EXPECT_DOUBLE_EQ(12, DbFieldNumber("MENGE"));
  EXPECT_DOUBLE_EQ(1234567.5, DbFieldNumber("SUMME"));
  EXPECT_TRUE(DbFieldLogical("AKTIV"));
  DbGoTo(2);
  EXPECT_DOUBLE_EQ(-3.1, DbFieldNumber("BETRAG"));
  EXPECT_DOUBLE_EQ(-5, DbFieldNumber("MENGE"));
  EXPECT_FALSE(DbFieldLogical("AKTIV"));
  EXPECT_EQ(RuntimeError::kNoField, FatalCode([] { DbFieldGet("VORNAME"); }));
}

TEST_F(FieldsTest, LogicalLettersInEitherCase) {
  struct Case {
    const char* letter;
    bool value;
  };
  const Case cases[] = {{"T", true},  {"t", true},  {"Y", true},  {"y", true},
                        {"O", true},  {"o", true},  {"J", true},  {"j", true},
                        {"F", false}, {"N", false}, {"?", false}, {" ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    WorkArea* area = DbCurrent();
    // Position 12 is AKTIV, after the flag, NAME and BETRAG (1 + 5 + 6). Patching the buffer works
    // because it already holds the current record, so the read does not fetch it again.
    area->rec_buf[12] = static_cast<uint8_t>(c.letter[0]);
    EXPECT_EQ(c.value, DbFieldLogical("AKTIV"));
  }
}

TEST_F(FieldsTest, ReplaceStoresEachTypeAndWritesTheRecordBack) {
  struct Case {
    const char* field;
    // A string literal becomes the string_view alternative; under C++20 rules a pointer does not
    // convert to the variant's bool.
    FieldValue value;
    const char* stored;
  };
  // The rows run in order on record 1 and build on each other: the final NAME row expects the text
  // of the third row, since a number given to a C field changes nothing. KENN keeps "XY" because
  // Store has no case for type X. 123456.0 fills all six places, so its decimals are dropped.
  const Case cases[] = {
      {"NAME", "ABCDEFG", "ABCDE"},
      {"NAME", "AB", "AB   "},
      {"NAME", "\x8E\x99\x9A\xE1", "\x8E\x99\x9A\xE1 "},
      {"BETRAG", 3.14159, "  3.14"},
      {"BETRAG", -0.005, " -0.01"},
      {"BETRAG", 123456.0, "123456"},
      {"BETRAG", " 7.5", "  7.50"},
      {"AKTIV", true, "T"},
      {"AKTIV", false, "F"},
      {"AKTIV", "j", "T"},
      {"DATUM", "20260228", "20260228"},
      {"NOTIZ", "        42", "        42"},
      {"MENGE", 17.0, "  17"},
      {"KENN", "ZZ", "XY"},
      {"NAME", 5.0, "\x8E\x99\x9A\xE1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    DbGoTo(1);
    DbReplace(c.field, c.value);
    EXPECT_EQ(c.stored, DbFieldGet(c.field));
  }
  const std::string record = RecordOnDisk(1);
  // The last successful store of each field must be on disk, while SUMME and KENN keep their first
  // bytes.
  EXPECT_EQ(std::string(" ") + "\x8E\x99\x9A\xE1 " + "  7.50" + "T" + "20260228" + "        42" +
                "  17" + "   1234567.5" + "XY",
            record);
}

TEST_F(FieldsTest, NumberNeverSpillsIntoTheNextField) {
  DbReplace("BETRAG", 99999999.0);
  // Eight digits cannot fit six places, so the field is filled with asterisks. AKTIV, the very
  // next byte, must survive.
  EXPECT_EQ("******", DbFieldGet("BETRAG"));
  EXPECT_EQ("J", DbFieldGet("AKTIV"));
}

TEST_F(FieldsTest, ReplaceOffEitherEndChangesNothing) {
  // Record 9 lies past the two that exist, which puts the area at EOF, where fields read as
  // blanks.
  DbGoTo(9);
  EXPECT_EQ("     ", DbFieldGet("NAME"));
  DbReplace("NAME", "XXXXX");
  EXPECT_FALSE(DbCurrent()->dirty);
  DbGoTo(1);
  // Stepping back from record 1 reaches BOF, the other state in which DbReplace returns before
  // touching the buffer.
  DbSkip(-1);
  DbReplace("NAME", "XXXXX");
  EXPECT_FALSE(DbCurrent()->dirty);
  DbGoTo(kDbTop);
  EXPECT_EQ("M\x81lle", DbFieldGet("NAME"));
  DbGoTo(kDbBottom);
  EXPECT_EQ("Bauer", DbFieldGet("NAME"));
  EXPECT_EQ(RuntimeError::kNoField, FatalCode([] { DbReplace("VORNAME", "x"); }));
}

TEST_F(FieldsTest, ReplaceInAnotherAreaThroughItsAlias) {
  // Area 2 has no table, so both calls must reach KUNDEN through the alias alone, and the
  // selection must still be area 2 afterwards.
  DbSelect("2");
  EXPECT_EQ("M\x81lle", DbFieldGet("KUNDEN->NAME"));
  DbReplace("KUNDEN->NAME", "Wolf");
  EXPECT_EQ("Wolf ", DbFieldGet("A->NAME"));
  EXPECT_EQ(nullptr, DbCurrent());
}

}  // namespace
}  // namespace zemlak
