#include "runtime/table/table_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/table/ndx_files_test_support.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

using testing::NdxSpec;
using testing::TableSpec;

class CheckTest : public testing::TableTest {
 protected:
  CheckReport Report(std::vector<std::string> indexes = {}) {
    return DbCheckFiles(Path("T.DBF"), indexes);
  }
  // The lines of every kind, in the order of the kinds.
  std::vector<std::string> Check(std::vector<std::string> indexes = {}) {
    const CheckReport report = Report(std::move(indexes));
    std::vector<std::string> lines;
    for (const CheckKindReport& kind : report.kinds) {
      EXPECT_GE(kind.count, kind.lines.size());
      for (const CheckLine& line : kind.lines) lines.push_back(line.text);
    }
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
      {"xABCD 1.5" "19920224" "T", {"record 1: the deletion flag \"x\" is neither blank nor *"}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.record);
    Table({c.record});
    EXPECT_EQ(Check(), c.lines);
  }
}

TEST_F(CheckTest, ReportsAHeaderCountThatDoesNotMatchTheFile) {
  Table({kGood, kGood}, 5);
  EXPECT_EQ(Check(), std::vector<std::string>{"the header says 5 records, the file holds 2"});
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
                         "record 3 field M: memo block 9 lies past the end of the memo file (3 "
                         "blocks)",
                         "record 1 field M: the text at block 1 has no end mark before block 2, "
                         "where the text of record 2 field M starts"}));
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

TEST_F(CheckTest, ManyProblemsOfOneKindAreCountedBeyondTheirLines) {
  std::vector<std::string> records(kCheckLinesPerKind + 5, " ABCD 1x5" "19920224" "T");
  Table(records);
  const CheckReport report = Report();
  const CheckKindReport& kind = report.Of(CheckKind::kRecords);
  EXPECT_EQ(kCheckLinesPerKind + 5, kind.count);
  EXPECT_EQ(kCheckLinesPerKind + 5, kind.losing);
  ASSERT_EQ(kCheckLinesPerKind, kind.lines.size());
  EXPECT_EQ(kCheckLinesPerKind, kind.lines.back().record);
  EXPECT_EQ("N", kind.lines.back().field);
  EXPECT_EQ(kCheckLinesPerKind + 5, report.Problems());
  EXPECT_EQ(CheckClass::kLoses, report.Worst());
}

}  // namespace
}  // namespace zemlak
