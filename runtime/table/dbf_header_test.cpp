/*
 * Checks header decoding and encoding against table images made by BuildTable. The decoding tests
 * run DbfDecodeHeader and then DbfDecodeFields on the bytes from offset 32, over intact, oddly
 * padded, damaged and fieldless tables. The encoding tests go the other way and compare
 * DbfEncodeHeader's output with an image byte for byte.
 */
#include "runtime/table/dbf_header.h"

#include <gtest/gtest.h>

#include "runtime/core/start_testing.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

using testing::BuildTable;
using testing::FieldSpec;
using testing::TableSpec;

constexpr uint32_t kBlock = 16384;

// Field lists live on the runtime heap.
class DbfDecode : public ::testing::Test {
 protected:
  // FieldList allocates through RtAllocator, so the runtime heap is set up afresh before each test
  // that decodes fields.
  void SetUp() override { RtResetForTest(1u << 20); }
};

TableSpec TwoFields() {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 10}, {"BETRAG", 'N', 8, 2}};
  // One blank as deletion flag, 10 bytes of NAME and 8 bytes of BETRAG: 19 bytes, the record
  // length expected below.
  spec.records = {" Meier       123.45"};
  return spec;
}

TEST_F(DbfDecode, ReadsHeaderAndComputesFieldOffsets) {
  const std::vector<uint8_t> bytes = BuildTable(TwoFields());
  DbfHeader header;
  ASSERT_EQ(DbfDamage::kNone, DbfDecodeHeader(bytes, kBlock, header));
  EXPECT_EQ(0x03, header.version);
  EXPECT_EQ(1u, header.rec_count);
  // 32 bytes of header, two descriptors of 32 and the terminator make 97.
  EXPECT_EQ(97, header.header_len);
  EXPECT_EQ(19, header.rec_len);
  EXPECT_EQ(2u, header.FieldCount());
  FieldList fields;
  ASSERT_EQ(DbfDamage::kNone,
            DbfDecodeFields(std::span(bytes).subspan(32), header, nullptr, fields));
  ASSERT_EQ(2u, fields.size());
  EXPECT_EQ("NAME", fields[0].Name());
  EXPECT_EQ('C', fields[0].type);
  EXPECT_EQ(1, fields[0].offset);
  EXPECT_EQ("BETRAG", fields[1].Name());
  EXPECT_EQ(8, fields[1].len);
  EXPECT_EQ(2, fields[1].dec);
  // NAME starts at 1 behind the deletion flag and is 10 long, so BETRAG starts at 11.
  EXPECT_EQ(11, fields[1].offset);
}

TEST_F(DbfDecode, ToleratesWhatWritersLeaveAround) {
  struct Case {
    const char* what;
    size_t extra_bytes;
    int32_t rec_len;
    uint32_t fields;
  };
  // FieldCount truncates, so up to 31 spare header bytes add no field: (98 - 33) / 32 and (128 -
  // 33) / 32 are both 2. In the last row the fields fill 19 of 40 record bytes, which is accepted
  // since only a field reaching past the record is damage.
  const Case cases[] = {
      {"one zero byte after the terminator", 1, -1, 2},
      {"31 bytes after the terminator", 31, -1, 2},
      {"record length above the field sum", 0, 40, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableSpec spec = TwoFields();
    spec.extra_header_bytes = c.extra_bytes;
    spec.rec_len = c.rec_len;
    const std::vector<uint8_t> bytes = BuildTable(spec);
    DbfHeader header;
    ASSERT_EQ(DbfDamage::kNone, DbfDecodeHeader(bytes, kBlock, header));
    EXPECT_EQ(c.fields, header.FieldCount());
    FieldList fields;
    EXPECT_EQ(DbfDamage::kNone,
              DbfDecodeFields(std::span(bytes).subspan(32), header, nullptr, fields));
    EXPECT_EQ(c.fields, fields.size());
  }
}

TEST_F(DbfDecode, RefusesDamagedHeaders) {
  struct Case {
    const char* what;
    uint8_t version;
    int32_t header_len;
    int32_t rec_len;
    size_t keep_bytes;  // 0: all
    DbfDamage damage;
  };
  // Rows from "field past the record" on: with record length 12, NAME ends at 11 but BETRAG would
  // end at 19. Cutting at 20 bytes fails the header size check; cutting at 70 leaves 38 descriptor
  // bytes where 64 are needed. A header length of 289 claims 8 descriptors, 256 bytes, and only
  // two are there.
  const Case cases[] = {
      {"version 0x04", 0x04, -1, -1, 0, DbfDamage::kVersion},
      {"version 0x8B", 0x8B, -1, -1, 0, DbfDamage::kVersion},
      {"header length 32", 0x03, 32, -1, 0, DbfDamage::kHeaderLength},
      {"header length 0", 0x03, 0, -1, 0, DbfDamage::kHeaderLength},
      {"record length 0", 0x03, -1, 0, 0, DbfDamage::kRecordLength},
      {"record length above a block", 0x03, -1, kBlock + 1, 0, DbfDamage::kRecordLength},
      {"field past the record", 0x03, -1, 12, 0, DbfDamage::kFieldPastRecord},
      {"file ends inside the header", 0x03, -1, -1, 20, DbfDamage::kShort},
      {"file ends inside the descriptors", 0x03, -1, -1, 70, DbfDamage::kShort},
      {"descriptors beyond the file", 0x03, 32 * 9 + 1, -1, 0, DbfDamage::kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableSpec spec = TwoFields();
    spec.version = c.version;
    spec.header_len = c.header_len;
    spec.rec_len = c.rec_len;
    std::vector<uint8_t> bytes = BuildTable(spec);
    // Without the records, so that descriptors claimed by the header length are missing.
    bytes.resize(c.keep_bytes != 0 ? c.keep_bytes : 97);
    DbfHeader header;
    DbfDamage damage = DbfDecodeHeader(bytes, kBlock, header);
    // Fields are decoded only after a good header, since FieldCount would wrap around for a header
    // length below 33.
    if (damage == DbfDamage::kNone) {
      FieldList fields;
      damage = DbfDecodeFields(std::span(bytes).subspan(32), header, nullptr, fields);
      // The record length 12 case matters here: NAME has already been added when BETRAG fails, so
      // the list must be cleared again.
      EXPECT_TRUE(damage == DbfDamage::kNone || fields.empty());
    }
    EXPECT_EQ(c.damage, damage);
  }
}

TEST_F(DbfDecode, TableWithoutFields) {
  TableSpec spec;
  const std::vector<uint8_t> bytes = BuildTable(spec);
  DbfHeader header;
  ASSERT_EQ(DbfDamage::kNone, DbfDecodeHeader(bytes, kBlock, header));
  EXPECT_EQ(33, header.header_len);
  EXPECT_EQ(0u, header.FieldCount());
  FieldList fields;
  EXPECT_EQ(DbfDamage::kNone,
            DbfDecodeFields(std::span(bytes).subspan(32), header, nullptr, fields));
  // With a count of 0 the size check needs no descriptor bytes, so the lone terminator behind the
  // header is not mistaken for a short file.
  EXPECT_TRUE(fields.empty());
}

TEST(DbfEncode, WritesTheHeaderOfANewTable) {
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    uint8_t version;
    uint16_t rec_len;
  };
  // Record lengths include the deletion flag: 1 + 30 + 10 = 41, 1 + 6 + 10 = 17 and 1 + 8 = 9. The
  // M field alone switches the version to 0x83.
  const std::vector<Case> cases = {
      {"no field", {}, 0x03, 1},
      {"text and number", {{"NAME", 'C', 30}, {"PREIS", 'N', 10, 2}}, 0x03, 41},
      {"with a memo", {{"KUNDNR", 'N', 6}, {"NOTIZ", 'M', 10}}, 0x83, 17},
      {"ten-letter name", {{"LIEFERDATU", 'D', 8}}, 0x03, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FieldDesc> fields;
    for (const FieldSpec& f : c.fields) {
      FieldDesc d;
      // The rest of the name array stays zero from its initializer, which ends the name.
      std::copy(f.name.begin(), f.name.end(), d.name.begin());
      d.type = f.type;
      d.len = f.len;
      d.dec = f.dec;
      fields.push_back(d);
    }
    const std::vector<uint8_t> bytes = DbfEncodeHeader(fields, "20050307");
    TableSpec expected;
    expected.fields = c.fields;
    expected.version = c.version;
    expected.date = {5, 3, 7};
    // The encoder stops at the descriptor terminator, so the expected image must not carry the
    // end-of-file byte.
    expected.end_byte = false;
    EXPECT_EQ(BuildTable(expected), bytes);
    // Checks the length against the number written in the table above, independently of the sum
    // BuildTable forms.
    EXPECT_EQ(c.rec_len, dbf::GetU16(bytes, dbf::kRecLenOffset));
  }
}

TEST(DbfEncode, DateBytesAreYearModuloHundredMonthDay) {
  struct Case {
    const char* date;
    std::array<uint8_t, 3> bytes;
  };
  // The last row shows that the digits are only split, not checked against a calendar: 2100 has no
  // 29 February.
  const Case cases[] = {
      {"20050307", {5, 3, 7}},
      {"19991231", {99, 12, 31}},
      {"20260101", {26, 1, 1}},
      {"21000229", {0, 2, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(c.bytes, DbfDateBytes(c.date));
  }
}

}  // namespace
}  // namespace zemlak
