/*
 * Runs DbfFindLayout on small tables held in memory, sound and damaged. They start from the
 * specification in Three(), altered either before BuildTable or byte by byte through Edited, and
 * go through Find as whole files. One test compares rows of expected layouts; the other looks at
 * field offsets when records are longer than their fields.
 */
#include "runtime/table/dbf_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::BuildTable;
using testing::TableSpec;

// NAME C(4), N N(3); three records; 97 bytes of header, records of 8 bytes.
TableSpec Three() {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 4}, {"N", 'N', 3}};
  // The first character is the deletion flag; the deleted third record still counts in the
  // expected numbers.
  spec.records = {" AAAA  1", " BBBB  2", "*CCCC  3"};
  return spec;
}

std::vector<uint8_t> Edited(TableSpec spec, const std::function<void(std::vector<uint8_t>&)>& edit) {
  std::vector<uint8_t> bytes = BuildTable(spec);
  if (edit) edit(bytes);
  return bytes;
}

// The rows fill these members by position, so their order matters. The members after `readable`
// are not compared when it is false.
struct LayoutCase {
  std::string what;
  std::vector<uint8_t> bytes;
  bool readable;
  size_t fields;
  bool terminator;
  uint32_t start, rec_len, records, partial;
  bool end_mark;
  uint32_t trailing;
};

DbfLayout Find(const std::vector<uint8_t>& bytes) {
  // The whole file serves as `head`. at() throws for an offset past the end, so asking for a byte
  // outside the file fails the test.
  return DbfFindLayout(bytes, bytes.size(), [&](uint64_t at) { return bytes.at(at); });
}

TEST(DbfLayout, FindsTheRecordsOfADamagedHeader) {
  TableSpec more = Three();
  more.stored_count = 5;
  TableSpec fewer = Three();
  fewer.stored_count = 1;
  TableSpec no_end = Three();
  no_end.end_byte = false;
  TableSpec extra = Three();
  extra.extra_header_bytes = 1;
  TableSpec short_header = Three();
  short_header.header_len = 33;
  TableSpec short_records = Three();
  short_records.rec_len = 5;
  // The built file has 97 + 3 * 8 + 1 = 122 bytes. A stored record length of 5 cannot hold the
  // fields, so 8 comes from 1 + 4 + 3; with N shortened to 1 the fields need only 6, and the
  // stored 8 stays.
  const LayoutCase cases[] = {
      {"sound", BuildTable(Three()), true, 2, true, 97, 8, 3, 0, true, 0},
      {"count beyond the file", BuildTable(more), true, 2, true, 97, 8, 3, 0, true, 0},
      {"count short of the file", BuildTable(fewer), true, 2, true, 97, 8, 3, 0, true, 0},
      {"cut inside record 3", Edited(Three(), [](auto& b) { b.resize(b.size() - 4); }), true, 2,
       true, 97, 8, 2, 5, false, 0},
      {"cut after record 2", Edited(Three(), [](auto& b) { b.resize(97 + 16); }), true, 2, true,
       97, 8, 2, 0, false, 0},
      {"no end mark", BuildTable(no_end), true, 2, true, 97, 8, 3, 0, false, 0},
      {"bytes after the end mark",
       Edited(Three(), [](auto& b) { b.insert(b.end(), {'x', 'y', 'z'}); }), true, 2, true, 97, 8,
       3, 0, true, 3},
      {"a zero byte after the terminator", BuildTable(extra), true, 2, true, 98, 8, 3, 0, true, 0},
      {"terminator overwritten", Edited(Three(), [](auto& b) { b[96] = 0; }), true, 2, false, 97,
       8, 3, 0, true, 0},
      {"header length too short", BuildTable(short_header), true, 2, true, 97, 8, 3, 0, true, 0},
      {"record length too short", BuildTable(short_records), true, 2, true, 97, 8, 3, 0, true, 0},
      {"record length beyond the fields", Edited(Three(), [](auto& b) { b[32 + 32 + 16] = 1; }),
       true, 2, true, 97, 8, 3, 0, true, 0},
      {"no terminator, header length too short",
       Edited(short_header, [](auto& b) { b[96] = 0; }), true, 2, false, 97, 8, 3, 0, true, 0},
      {"no terminator, no descriptor, header length below 33",
       Edited(short_header, [](auto& b) {
         // The low byte of the header length: 33 becomes 20, so no field count can be had from it.
         b[8] = 20;
         // The zero at 32 stops the search at the first descriptor, which leaves no other source
         // for a count.
         b[32] = b[64] = b[96] = 0;
       }),
       false, 0, false, 0, 0, 0, 0, false, 0},
      {"shorter than a header", Edited(Three(), [](auto& b) { b.resize(20); }), false, 0, false,
       0, 0, 0, 0, false, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DbfLayout l = Find(c.bytes);
    // A mismatch here ends the whole test, so the rows after it are not run.
    ASSERT_EQ(c.readable, l.readable);
    if (!c.readable) continue;
    EXPECT_EQ(c.fields, l.fields.size());
    EXPECT_EQ(c.terminator, l.terminator);
    EXPECT_EQ(c.start, l.start);
    EXPECT_EQ(c.rec_len, l.rec_len);
    EXPECT_EQ(c.records, l.records);
    EXPECT_EQ(c.partial, l.partial);
    EXPECT_EQ(c.end_mark, l.end_mark);
    EXPECT_EQ(c.trailing, l.trailing);
  }
}

// Records longer than their fields (a descriptor shortened) stay that far apart; the
// fields keep their places in the record.
TEST(DbfLayout, KeepsTheStoredRecordLengthWhenTheFieldsFitIntoIt) {
  // Byte 80 is the length of N, so the fields now need 1 + 4 + 2 = 7 of 8 bytes. At a distance of
  // 7, record 2 would be read from 104 instead of 105, yet 25 / 7 would still count 3 records;
  // only the check of rec_len tells the two apart.
  const std::vector<uint8_t> bytes = Edited(Three(), [](auto& b) { b[64 + 16] = 2; });
  const DbfLayout l = Find(bytes);
  EXPECT_EQ(8u, l.rec_len);
  EXPECT_EQ(7u, l.data_len);
  ASSERT_EQ(2u, l.fields.size());
  EXPECT_EQ(5u, l.fields[1].offset);
  EXPECT_EQ(2u, l.fields[1].len);
  EXPECT_EQ(3u, l.records);
}

}  // namespace
}  // namespace zemlak
