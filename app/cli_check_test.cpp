#include "app/cli_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli.h"
#include "runtime/platform/platform_test_support.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/ndx_files_test_support.h"
#include "runtime/table/table_test_support.h"

namespace zemlak::testing {
namespace {

CheckReport Sample() {
  CheckReport report;
  report.table = "T.DBF";
  report.memo = "T.DBT";
  CheckKindReport& header = report.Of(CheckKind::kHeader);
  header.count = 1;
  header.lines.push_back({CheckClass::kMendable, 0, {}, "the header says 5 records, the file holds 2"});
  CheckKindReport& records = report.Of(CheckKind::kRecords);
  records.count = 23;
  records.losing = 23;
  records.lines.push_back({CheckClass::kLoses, 2, "N", "record 2 field N: \"\\x00\" is not a valid number"});
  report.Of(CheckKind::kMemo).notes.push_back("block 4 is used by no record");
  return report;
}

TEST(CliCheck, PrintsTheReportByKind) {
  ::testing::internal::CaptureStdout();
  CliFinishCheck(Sample(), "T.DBF", {}, false);
  EXPECT_EQ("header: 1 problem\n"
            "  the header says 5 records, the file holds 2\n"
            "records: 23 problems, 23 lose data when mended\n"
            "  record 2 field N: \"\\x00\" is not a valid number\n"
            "  ... and 22 more\n"
            "memo file T.DBT: no problems\n"
            "  note: block 4 is used by no record\n",
            ::testing::internal::GetCapturedStdout());
}

TEST(CliCheck, PrintsTheReportAsOneJsonObject) {
  CheckReport report = Sample();
  report.Of(CheckKind::kIndexes).lines.push_back({CheckClass::kMendable, 0, {}, "A\x84.NDX: \xC3\xA4"});
  report.Of(CheckKind::kIndexes).count = 1;
  ::testing::internal::CaptureStdout();
  CliFinishCheck(report, "T.DBF", {}, true);
  EXPECT_EQ(
      "{\"table\":\"T.DBF\",\"memo\":\"T.DBT\",\"status\":3,\"problems\":25,\"kinds\":{"
      "\"header\":{\"count\":1,\"losing\":0,\"problems\":[{\"class\":1,\"text\":\"the header "
      "says 5 records, the file holds 2\"}],\"more\":0,\"notes\":[]},"
      "\"records\":{\"count\":23,\"losing\":23,\"problems\":[{\"class\":3,\"record\":2,\"field\":"
      "\"N\",\"text\":\"record 2 field N: \\\"\\\\x00\\\" is not a valid number\"}],\"more\":22,"
      "\"notes\":[]},"
      "\"memo\":{\"count\":0,\"losing\":0,\"problems\":[],\"more\":0,\"notes\":[\"block 4 is used "
      "by no record\"]},"
      "\"indexes\":{\"count\":1,\"losing\":0,\"problems\":[{\"class\":1,\"text\":\"A\\u0084.NDX: "
      "\xC3\xA4\"}],\"more\":0,\"notes\":[]}}}\n",
      ::testing::internal::GetCapturedStdout());
}

// A damaged table with a memo file and an index, repaired into out/.
class RepairKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter();
    std::filesystem::create_directory("out");
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NAME", 'C', 4}, {"NOTIZ", 'M', 10}};
    spec.records = {" ABCD         1", " BCDE         1", " CDEF         2"};
    spec.stored_count = 7;
    WriteBytes("T.DBF", BuildTable(spec));
    WriteBytes("T.DBT", BuildMemo({"eins", "zwei"}));
    NdxSpec ndx;
    ndx.key_len = 4;
    WriteBytes("A.NDX", BuildNdx(ndx, {{"ABCD", 1}, {"BCDE", 2}, {"CDEF", 3}}));
    for (const char* name : kInputs) inputs_.push_back(ReadBytes(name));
  }
  // Runs the repair in a child that the file layer kills as its `nth` file operation
  // begins (0: never); returns the child's wait status.
  static int RunRepair(int nth) {
    const pid_t child = fork();
    if (child == 0) {
      // What the runs print is not looked at here.
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      if (nth > 0) platform::FileKillForTest(nth);
      const char* args[] = {"zemlak", "--repair", "T", "--to", "out/T.DBF", "--index", "A.NDX", nullptr};
      CliMain(7, const_cast<char**>(args));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
  void ExpectInputsUnchanged() {
    for (size_t i = 0; i < std::size(kInputs); ++i) EXPECT_EQ(inputs_[i], ReadBytes(kInputs[i])) << kInputs[i];
  }

  static constexpr const char* kInputs[] = {"T.DBF", "T.DBT", "A.NDX"};
  static constexpr const char* kOutputs[] = {"out/T.DBF", "out/T.DBT", "out/A.NDX"};
  ScratchDir scratch_;
  std::vector<std::vector<uint8_t>> inputs_;
};

// A kill at each file operation, from the first to the last: the table and its files
// are never changed, and out/T.DBF either does not exist or is the whole copy, with its
// memo file and its index beside it.
TEST_F(RepairKillTest, AKillAtAnyMomentLeavesNoOutput) {
  const int status = RunRepair(0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  std::vector<std::vector<uint8_t>> whole;
  for (const char* name : kOutputs) whole.push_back(ReadBytes(name));
  // The header block, "eins" for each of the two records that share it, "zwei".
  ASSERT_EQ(4u * 512, whole[1].size());
  int kills = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // What a kill left (the outputs' temporary files among it) goes before the next run.
    std::filesystem::remove_all("out");
    std::filesystem::create_directory("out");
    const int run = RunRepair(nth);
    ExpectInputsUnchanged();
    if (std::filesystem::exists("out/T.DBF")) {
      for (size_t i = 0; i < std::size(kOutputs); ++i) EXPECT_EQ(whole[i], ReadBytes(kOutputs[i])) << kOutputs[i];
    }
    if (WIFEXITED(run)) {
      EXPECT_EQ(0, WEXITSTATUS(run));
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(run));
    ++kills;
  }
  EXPECT_GT(kills, 20);
}

}  // namespace
}  // namespace zemlak::testing
