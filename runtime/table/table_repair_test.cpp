/*
 * Builds tables with known damage, repairs them and compares the reported lines and the copy as
 * the engine reads it back. The main test sends a list of cases through one loop, which also makes
 * sure that the source files keep their bytes, that the check accepts the copy and that its memo
 * file has the expected size. Two more tests cover a memo field too narrow for its block number
 * and a file too short to hold a header. The cases share the same relative file names in the
 * fixture's scratch directory.
 */
#include "runtime/table/table_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

using testing::BuildMemo;
using testing::BuildTable;
using testing::ReadBytes;
using testing::TableSpec;
using testing::WriteBytes;

// T.DBF: NR N(4,1), M M(10); the records are NR's text and M's block number.
struct Row {
  std::string nr;
  std::string block;
};

// A record is 15 bytes: the flag, 4 for NR and 10 for M with the block number set to the right.
// `nr` must have exactly 4 characters and `block` at most 10, since a longer one would wrap the
// unsigned count of padding blanks.
std::vector<uint8_t> Table(const std::vector<Row>& rows) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NR", 'N', 4, 1}, {"M", 'M', 10}};
  for (const Row& r : rows) {
    spec.records.push_back(" " + r.nr + std::string(10 - r.block.size(), ' ') + r.block);
  }
  return BuildTable(spec);
}

// What a record of the copy holds: NR's bytes and its memo's text.
struct Copied {
  std::string nr;
  std::string text;
  // Lets EXPECT_EQ compare whole vectors of rows.
  friend bool operator==(const Copied&, const Copied&) = default;
};

// GoogleTest prints the rows through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Copied& c) {
  return out << "[" << c.nr << "|" << c.text << "]";
}

// One damaged table with the copy and the lines expected from it. The lines about the header come
// first, then those about record values, then those about memo texts.
struct RepairCase {
  std::string what;
  std::vector<uint8_t> table;
  std::vector<uint8_t> memo;  // empty: no memo file
  bool blank_invalid;
  std::vector<Copied> copy;
  std::vector<std::string> changes;  // of every kind, in the order of the kinds
};

class RepairTest : public testing::TableTest {
 protected:
  // The records of OUT.DBF; fails the test when the engine does not open it.
  std::vector<Copied> ReadCopy() {
    std::vector<Copied> rows;
    DbOpen("OUT");
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) rows.push_back({DbFieldGet("NR"), DbMemoText("M")});
    DbClose();
    return rows;
  }
};

// Takes the bytes by value, so an edit does not reach `sound`, `memo` or `open`, which several
// cases share.
std::vector<uint8_t> Edited(std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& edit) {
  edit(bytes);
  return bytes;
}

TEST_F(RepairTest, WritesASoundCopyAndLeavesTheTableAlone) {
  // The texts sit at blocks 1 and 2 behind the first block, so the file has 3 blocks and block 9
  // lies past its end.
  const std::vector<uint8_t> memo = BuildMemo({"Hallo", "Welt"});
  // "Hallo" and "Welt" without end marks, "Welt" running to the end of the file.
  const std::vector<uint8_t> open = BuildMemo({"Hallo", "Welt"}, false);
  // The file has 97 bytes of header with the terminator at offset 96, two records of 15 bytes and
  // the end mark: 128 in all. The edits below use fixed offsets: 4 is the low byte of the record
  // count, 8 that of the header length. Cutting 4 bytes leaves 27 after the header, one record and
  // the 12 bytes reported as incomplete.
  const std::vector<uint8_t> sound = Table({{" 1.5", "1"}, {" 2.0", "2"}});
  const RepairCase cases[] = {
      {"sound", sound, memo, false, {{" 1.5", "Hallo"}, {" 2.0", "Welt"}}, {}},
      {"count beyond the file", Edited(sound, [](auto& b) { b[4] = 9; }), memo, false,
       {{" 1.5", "Hallo"}, {" 2.0", "Welt"}}, {"the record count is 2 (the header said 9)"}},
      {"cut inside record 2", Edited(sound, [](auto& b) { b.resize(b.size() - 4); }), memo, false,
       {{" 1.5", "Hallo"}},
       {"the record count is 1 (the header said 2)", "the incomplete record 2 (12 bytes) is left out"}},
      {"no end mark", Edited(sound, [](auto& b) { b.pop_back(); }), memo, false,
       {{" 1.5", "Hallo"}, {" 2.0", "Welt"}}, {"the end mark 0x1A after the last record is written"}},
      {"terminator overwritten", Edited(sound, [](auto& b) { b[96] = ' '; }), memo, false,
       {{" 1.5", "Hallo"}, {" 2.0", "Welt"}},
       {"the terminator 0x0D after the field descriptors is written"}},
      {"header length too short", Edited(sound, [](auto& b) { b[8] = 40; }), memo, false,
       {{" 1.5", "Hallo"}, {" 2.0", "Welt"}}, {"the header length is 97 (was 40)"}},
      {"invalid value kept", Table({{"1x5 ", "1"}, {"****", ""}}), memo, false,
       {{"1x5 ", "Hallo"}, {"****", ""}}, {}},
      {"invalid values blanked", Table({{"1x5 ", "1"}, {"****", ""}}), memo, true,
       {{"    ", "Hallo"}, {"    ", ""}},
       {"record 1 field NR: \"1x5 \" is blanked", "record 2 field NR: \"****\" is blanked"}},
      {"past the end", Table({{" 1.5", "1"}, {" 2.0", "9"}}), memo, false,
       {{" 1.5", "Hallo"}, {" 2.0", ""}},
       {"record 2 field M: memo block 9 lies past the end of the memo file: blanked"}},
      {"shared", Table({{" 1.5", "1"}, {" 2.0", "1"}}), memo, false,
       {{" 1.5", "Hallo"}, {" 2.0", "Hallo"}},
       {"record 2 field M: the text at memo block 1, shared with an earlier record, is copied for it"}},
      {"texts without end marks", Table({{" 1.5", "1"}, {" 2.0", "2"}}), open, false,
       {{" 1.5", "Hallo"}, {" 2.0", "Welt"}},
       {"record 1 field M: the text at memo block 1 is given the end mark it lacked",
        "record 2 field M: the text at memo block 2 is given the end mark it lacked"}},
      {"no text", Table({{" 1.5", "1"}, {" 2.0", "3"}}),
       Edited(memo, [](auto& b) { b.insert(b.end(), 512, 0); }), false, {{" 1.5", "Hallo"}, {" 2.0", ""}},
       {"record 2 field M: memo block 3 holds no text: blanked"}},
      {"next free pointing back", sound, Edited(memo, [](auto& b) { b[0] = 1; }), false,
       {{" 1.5", "Hallo"}, {" 2.0", "Welt"}}, {"the next free block is set right (it was 1)"}},
      {"memo file missing", sound, {}, false, {{" 1.5", ""}, {" 2.0", ""}},
       {"record 1 field M: its text (block 1) is lost with the missing memo file: blanked",
        "record 2 field M: its text (block 2) is lost with the missing memo file: blanked",
        "the memo file T.DBT is missing: the copy's memo file is empty"}},
      {"all at once",
       Edited(Table({{" 1.5", "1"}, {"****", "1"}, {" 3.0", "7"}, {" 4.0", "2"}}),
              [](auto& b) {
                // The expected lines are grouped by kind and not by time: the memo line of record
                // 1 is made before the NR line of record 2 but is listed after it.
                b[4] = 7;
                b[96] = ' ';
                b.pop_back();
              }),
       Edited(open, [](auto& b) { b[0] = 0; }), true,
       {{" 1.5", "Hallo"}, {"    ", "Hallo"}, {" 3.0", ""}, {" 4.0", "Welt"}},
       {"the terminator 0x0D after the field descriptors is written",
        "the record count is 4 (the header said 7)",
        "the end mark 0x1A after the last record is written",
        "record 2 field NR: \"****\" is blanked",
        "record 1 field M: the text at memo block 1 is given the end mark it lacked",
        "record 2 field M: the text at memo block 1, shared with an earlier record, is copied for it",
        "record 3 field M: memo block 7 lies past the end of the memo file: blanked",
        "record 4 field M: the text at memo block 2 is given the end mark it lacked",
        "the next free block is set right (it was 0)"}},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier case may have left its memo file here, and the case without one would then find
    // it.
    std::filesystem::remove("T.DBT");
    WriteBytes("T.DBF", c.table);
    if (!c.memo.empty()) WriteBytes("T.DBT", c.memo);
    RepairOptions options;
    options.blank_invalid = c.blank_invalid;
    const RepairResult result = DbRepairTable("T", "OUT.DBF", "OUT.DBT", options);
    ASSERT_TRUE(result.written);
    // True for the missing memo file as well, because the table has a memo field and the copy gets
    // an empty memo file.
    EXPECT_TRUE(result.memo);
    EXPECT_EQ(c.copy.size(), result.records);
    std::vector<std::string> changes;
    for (const CheckKindReport& kind : result.changes.kinds) {
      for (const CheckLine& line : kind.lines) changes.push_back(line.text);
    }
    EXPECT_EQ(c.changes, changes);
    EXPECT_EQ(c.table, ReadBytes("T.DBF"));
    if (!c.memo.empty()) {
      EXPECT_EQ(c.memo, ReadBytes("T.DBT"));
    }
    EXPECT_EQ(c.copy, ReadCopy());
    // The copy is sound, but for the invalid values a repair keeps.
    const CheckReport check = DbCheckFiles("OUT", {});
    // The two numbers agree only if the problems left are all about record values. A kept "1x5 "
    // may remain, but a header or memo problem would raise the total alone.
    EXPECT_EQ(check.Of(CheckKind::kRecords).count, check.Problems());
    if (c.blank_invalid) {
      EXPECT_EQ(0u, check.Problems());
    }
    // A copy never holds more memo blocks than its records' texts take.
    uint64_t blocks = 1;
    // The count starts at 1 for the file's first block. A text takes size / 512 + 1 blocks, which
    // leaves room for an end mark: 5 bytes take one block, 512 would take two. Two short texts
    // make 3 blocks or 1536 bytes, and with both texts lost 512 bytes remain.
    for (const Copied& row : c.copy) blocks += row.text.empty() ? 0 : row.text.size() / 512 + 1;
    EXPECT_EQ(blocks * 512, std::filesystem::file_size("OUT.DBT"));
  }
}

// A memo field one digit wide holds the block numbers 1 to 9 only: a shared text
// copied per record to block 10 cannot be pointed at, so that record loses it (said),
// and the copy is sound.
TEST_F(RepairTest, BlanksACopiedTextWhoseBlockNumberDoesNotFitTheField) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NR", 'N', 4, 1}, {"M", 'M', 1}};
  // Every record holds NR "   1" and points at block 1. The copies take blocks 1 to 10 in turn, so
  // the tenth is the first whose number needs two digits.
  for (int i = 1; i <= 10; ++i) spec.records.push_back(" " + std::string(3, ' ') + "1" + "1");
  WriteBytes("T.DBF", BuildTable(spec));
  WriteBytes("T.DBT", BuildMemo({"Hallo"}));
  const RepairResult result = DbRepairTable("T", "OUT.DBF", "OUT.DBT", {});
  ASSERT_TRUE(result.written);
  const CheckKindReport& memo = result.changes.Of(CheckKind::kMemo);
  // Stops the test on an empty list, for which back() below would be undefined.
  ASSERT_FALSE(memo.lines.empty());
  // Record 10 gets two lines, first that its text is shared and then that the number does not fit,
  // so the loss comes last.
  EXPECT_EQ("record 10 field M: the block number of its text's copy (10) does not fit the field: "
            "blanked",
            memo.lines.back().text);
  // The lines about shared texts are only mendable; the loss at record 10 sets the worst class.
  EXPECT_EQ(CheckClass::kLoses, result.changes.Worst());
  std::vector<Copied> expected(9, {"   1", "Hallo"});
  expected.push_back({"   1", ""});
  EXPECT_EQ(expected, ReadCopy());
  EXPECT_EQ(0u, DbCheckFiles("OUT", {}).Problems());
}

TEST_F(RepairTest, WritesNothingForATableWithoutFieldDescriptors) {
  // Twenty bytes do not even fill the fixed 32-byte part of a header, so no descriptor can follow
  // it.
  WriteBytes("T.DBF", std::vector<uint8_t>(20, 0x03));
  const RepairResult result = DbRepairTable("T", "OUT.DBF", "OUT.DBT", {});
  EXPECT_FALSE(result.written);
  EXPECT_FALSE(std::filesystem::exists("OUT.DBF"));
}

}  // namespace
}  // namespace zemlak
