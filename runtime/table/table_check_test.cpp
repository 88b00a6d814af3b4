#include "runtime/table/table_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/start_testing.h"
#include "runtime/table/ndx_files_test_support.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

using testing::NdxSpec;
using testing::TableSpec;

class CheckTest : public testing::TableTest {
 protected:
  std::vector<std::string> Check(std::vector<std::string> indexes = {}) {
    std::vector<std::string> lines;
    const uint32_t count =
        DbCheckFiles(Path("T.DBF"), indexes, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_GE(count, lines.size());
    return lines;
  }
  // T.DBF: NAME C(4), N N(4,1), D D, L L; records as given (flag byte first).
  void Table(std::vector<std::string> records, int32_t stored_count = -1) {
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 4}, {"N", 'N', 4, 1}, {"D", 'D', 8}, {"L", 'L', 1}};
    spec.records = std::move(records);
    spec.stored_count = stored_count;
    Write("T.DBF", spec);
  }
};

const std::string kGood = " ABCD 1.5" "19920224" "T";

struct ValueCase {
  std::string record;
  std::vector<std::string> lines;
};

TEST_F(CheckTest, ReportsValuesThatAreNotValidForTheirType) {
  const ValueCase cases[] = {
      {kGood, {}},
      {"*ABCD    " "        " " ", {}},
      {" ABCD-1.5" "19920229" "f", {}},
      {" ABCD 1x5" "19920224" "T", {"record 1 field N: \" 1x5\" is not a valid number"}},
      {" ABCD****" "19920224" "T", {"record 1 field N: \"****\" is not a valid number"}},
      {" ABCD 1.5" "19920230" "T", {"record 1 field D: \"19920230\" is not a valid date"}},
      {" ABCD 1.5" "1992 224" "T", {"record 1 field D: \"1992 224\" is not a valid date"}},
      {" ABCD 1.5" "19920224" "X", {"record 1 field L: \"X\" is not a valid logical"}},
      {"xABCD 1.5" "19920224" "T", {"record 1: deletion flag is not blank or *"}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.record);
    Table({c.record});
    EXPECT_EQ(Check(), c.lines);
  }
}

TEST_F(CheckTest, ReportsAHeaderCountThatDoesNotMatchTheFile) {
  Table({kGood, kGood}, 5);
  EXPECT_EQ(Check(), std::vector<std::string>{"header: says 5 records, the file holds 2"});
}

TEST_F(CheckTest, ReportsMemoPointersPastTheFileAndOverlapping) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"M", 'M', 10}};
  // Block 1 holds a text of two blocks; record 2 points into its second block.
  spec.records = {"          1", "          2", "          9", "           "};
  Write("T.DBF", spec);
  testing::WriteBytes(Path("T.DBT"), testing::BuildMemo({std::string(600, 'x')}));
  EXPECT_EQ(Check(), (std::vector<std::string>{
                         "record 3 field M: memo block 9 lies past the memo file",
                         "record 2 field M: memo overlaps the memo of record 1 field M"}));
}

struct IndexCase {
  std::string_view what;
  std::vector<std::pair<std::string, uint32_t>> entries;
  std::vector<std::string> lines;
};

TEST_F(CheckTest, ComparesEveryIndexEntryWithItsRecord) {
  Table({" BBBB 1.0        F", " AAAA 2.0        F", " CCCC 3.0        F"});
  NdxSpec ndx;
  ndx.key_len = 4;
  const IndexCase cases[] = {
      {"consistent", {{"AAAA", 2}, {"BBBB", 1}, {"CCCC", 3}}, {}},
      {"missing", {{"AAAA", 2}, {"CCCC", 3}}, {"T.NDX: record 1 has no entry"}},
      {"extra", {{"AAAA", 2}, {"BBBB", 1}, {"BBBB", 1}, {"CCCC", 3}},
       {"T.NDX: extra entry for record 1 (twice)"}},
      {"wrong key", {{"AAAA", 2}, {"BBBB", 1}, {"CCCD", 3}},
       {"T.NDX: extra entry for record 3 (a key the record does not have)",
        "T.NDX: record 3 has no entry"}},
      {"past the table", {{"AAAA", 2}, {"BBBB", 1}, {"CCCC", 3}, {"DDDD", 7}},
       {"T.NDX: entry 4 points to record 7 past the table"}},
      {"out of order", {{"BBBB", 1}, {"AAAA", 2}, {"CCCC", 3}}, {"T.NDX: keys out of order"}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(ndx, c.entries));
    EXPECT_EQ(Check({"T.NDX"}), c.lines);
  }
  std::vector<uint8_t> damaged = testing::BuildNdx(ndx, cases[0].entries);
  damaged[0] = 50;
  testing::WriteBytes(Path("T.NDX"), damaged);
  EXPECT_EQ(Check({"T.NDX"}),
            std::vector<std::string>{"T.NDX: damaged: the root page lies outside the file"});
}

// A unique index holds one entry per key: a record whose key another record's entry
// holds needs none of its own.
TEST_F(CheckTest, AUniqueIndexNeedsOneEntryPerKey) {
  Table({" BBBB 1.0        F", " AAAA 2.0        F", " BBBB 3.0        F", " CCCC 4.0        F"});
  NdxSpec ndx;
  ndx.key_len = 4;
  ndx.unique = true;
  const IndexCase cases[] = {
      {"first of each key", {{"AAAA", 2}, {"BBBB", 1}, {"CCCC", 4}}, {}},
      {"another of the key", {{"AAAA", 2}, {"BBBB", 3}, {"CCCC", 4}}, {}},
      {"a key missing", {{"AAAA", 2}, {"BBBB", 1}}, {"T.NDX: record 4 has no entry"}},
      {"a key no record has",
       {{"AAAA", 2}, {"BBBB", 1}, {"CCCD", 4}},
       {"T.NDX: extra entry for record 4 (a key the record does not have)",
        "T.NDX: record 4 has no entry"}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(ndx, c.entries));
    EXPECT_EQ(Check({"T.NDX"}), c.lines);
  }
}

// The entries are sorted through the cache's lent blocks and scratch files: an index
// of many more entries than those blocks hold is checked the same, record by record.
TEST_F(CheckTest, AnIndexLargerThanTheSortMemoryIsCheckedEntryByEntry) {
  RtResetForTest(160 * 1024, 4096);
  std::vector<std::string> records;
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (uint32_t r = 1; r <= 30000; ++r) {
    const std::string name = {static_cast<char>('A' + r % 26), static_cast<char>('A' + r / 26 % 26),
                              static_cast<char>('A' + r / 676 % 26), 'X'};
    records.push_back(" " + name + " 1.0        F");
    // Record 777's entry is lost, record 12345 has two.
    if (r != 777) entries.emplace_back(name, r);
    if (r == 12345) entries.emplace_back(name, r);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Table(records);
  NdxSpec ndx;
  ndx.key_len = 4;
  ndx.max_keys = 40;
  testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(ndx, entries));
  EXPECT_EQ(Check({"T.NDX"}), (std::vector<std::string>{
                                  "T.NDX: record 777 has no entry",
                                  "T.NDX: extra entry for record 12345 (twice)"}));
}

TEST_F(CheckTest, ManyProblemsOfOneKindAreSummedUp) {
  std::vector<std::string> records(kCheckLinesPerKind + 5, " ABCD 1x5" "19920224" "T");
  Table(records);
  const std::vector<std::string> lines = Check();
  ASSERT_EQ(lines.size(), kCheckLinesPerKind + 1);
  EXPECT_EQ(lines.back(), "... 5 more: number values");
}

}  // namespace
}  // namespace zemlak
