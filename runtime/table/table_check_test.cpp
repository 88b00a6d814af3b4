/*
 * Writes small tables, memo files and indexes to disk, sound or damaged in chosen ways, runs
 * DbCheckFiles over them and compares the report's lines word for word. Most tests walk a list of
 * cases that reuse the names T.DBF, T.DBT and T.NDX, so a case must replace or remove what the one
 * before it left behind. The Check helper flattens a report to its texts; tests that also look at
 * counts, notes or the worst class read the CheckReport itself. A change to a message's wording or
 * to the order of lines shows up here as a failure.
 */
#include "runtime/table/table_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
  CheckReport Report(std::vector<std::string> indexes = {}) {
    return DbCheckFiles(Path("T.DBF"), indexes);
  }
  // The lines of every kind, in the order of the kinds.
  std::vector<std::string> Check(std::vector<std::string> indexes = {}) {
    const CheckReport report = Report(std::move(indexes));
    std::vector<std::string> lines;
    for (const CheckKindReport& kind : report.kinds) {
      // The count may exceed the lines, because a kind stores a limited number of them, but it may
      // never be smaller. Testing this here covers each report that goes through Check.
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
    // A count of -1 stands for the true number of records: the value cases below pass none and
    // expect no line about the header's count.
    spec.stored_count = stored_count;
    Write("T.DBF", spec);
  }
};

// One record without a fault: the flag byte, 4 characters of NAME, 4 of N, 8 of D and 1 of L make
// 18 bytes. The literals are split where D and L begin, so a changed value must keep its width or
// the later fields shift.
const std::string kGood = " ABCD 1.5" "19920224" "T";

// One record and the lines its check must give; an empty list means that the record is accepted.
struct ValueCase {
  std::string record;
  std::vector<std::string> lines;
};

TEST_F(CheckTest, ReportsValuesThatAreNotValidForTheirType) {
  // The first three records mark the limits of what is valid: blank N, D and L in a record marked
  // as deleted, a negative number, the leap day 19920229 and a lower-case f. The others differ
  // from kGood in a single field or the flag, so exactly one line is due. 19920230 has eight
  // digits but is no day of the calendar, and "1992 224" has a blank where a digit belongs.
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
  // 600 characters do not fit one block of 512 bytes, so the text fills blocks 1 and 2, and with
  // the header block the file has 3. The blank pointer of record 4 means no text and gives no
  // line.
  testing::WriteBytes(Path("T.DBT"), testing::BuildMemo({std::string(600, 'x')}));
  // Record 2 gets no line of its own, since the rest of the text from block 2 on does have an end
  // mark. The fault is reported for record 1, whose text runs into a block where another text
  // starts.
  EXPECT_EQ(Check(), (std::vector<std::string>{
                         "record 3 field M: memo block 9 lies past the end of the memo file (3 "
                         "blocks)",
                         "record 1 field M: the text at block 1 has no end mark before block 2, "
                         "where the text of record 2 field M starts"}));
}

// One way to spoil a sound table. An empty `damage` leaves the bytes as they are, and `worst` is
// the gravest class the whole report may reach.
struct DamageCase {
  std::string what;
  std::function<void(std::vector<uint8_t>&)> damage;  // of the table's bytes
  std::vector<std::string> lines;
  CheckClass worst;
};

// Two sound records (161 bytes of header, 18 bytes a record), damaged one way each.
TEST_F(CheckTest, ReportsEachDamageOfTheHeader) {
  // Numbers in the header are stored low byte first. The values here fit one byte, so setting b[4]
  // changes the whole record count, b[8] the header length and b[10] the record length. A length
  // of 97 is 32 bytes of header, 2 descriptors of 32 and the terminator, hence "makes 2 fields"
  // against the real 4. The cut leaves 161 + 18 + 7 = 186 bytes, so one record is whole, and the
  // missing end mark gets no line of its own. The two cuts are the cases classed kLoses, because
  // bytes of the table itself are gone.
  const DamageCase cases[] = {
      {"sound", {}, {}, CheckClass::kSound},
      {"count beyond the file", [](auto& b) { b[4] = 5; },
       {"the header says 5 records, the file holds 2"}, CheckClass::kMendable},
      {"count short of the file", [](auto& b) { b[4] = 1; },
       {"the header says 1 records, the file holds 2"}, CheckClass::kMendable},
      {"cut inside record 2", [](auto& b) { b.resize(161 + 18 + 7); },
       {"the header says 2 records, the file holds 1",
        "the file ends inside record 2 (7 of 18 bytes); a repair leaves it out"},
       CheckClass::kLoses},
      {"no end mark", [](auto& b) { b.pop_back(); },
       {"the end mark 0x1A after the last record is missing"}, CheckClass::kMendable},
      {"bytes after the end mark", [](auto& b) { b.insert(b.end(), 3, 'x'); },
       {"3 bytes follow the end mark"}, CheckClass::kMendable},
      {"terminator overwritten", [](auto& b) { b[160] = ' '; },
       {"the terminator 0x0D after the field descriptors is missing"}, CheckClass::kMendable},
      {"header length too short", [](auto& b) { b[8] = 97; },
       {"the header length 97 makes 2 fields, the descriptors end after 4",
        "the header length is 97, the records start at 161"},
       CheckClass::kMendable},
      {"record length too long", [](auto& b) { b[10] = 19; },
       {"the record length is 19, the fields take 18; the records are read as that long"},
       CheckClass::kMendable},
      {"version byte", [](auto& b) { b[0] = 0x30; },
       {"the version byte 0x30 is neither 0x03 nor 0x83"}, CheckClass::kMendable},
      {"shorter than a header", [](auto& b) { b.resize(20); },
       {"the file ends inside the header (20 bytes)"}, CheckClass::kLoses},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 4}, {"N", 'N', 4, 1}, {"D", 'D', 8}, {"L", 'L', 1}};
    spec.records = {kGood, kGood};
    std::vector<uint8_t> bytes = testing::BuildTable(spec);
    // Calling an empty std::function throws, so the sound case has to skip this step.
    if (c.damage) c.damage(bytes);
    testing::WriteBytes(Path("T.DBF"), bytes);
    EXPECT_EQ(c.lines, Check());
    // Check returns texts without the class, so the files are checked a second time to get it.
    EXPECT_EQ(c.worst, Report().Worst());
  }
}

// T.DBF: NR N(2), M M(10) under the memo file `memo`, one record per pointer.
struct MemoCase {
  // `lines` are problems and count towards Problems(); `notes` are remarks that do not.
  std::string what;
  std::vector<std::string> pointers;
  std::vector<uint8_t> memo;  // empty: no memo file
  std::vector<std::string> lines;
  std::vector<std::string> notes;
  CheckClass worst;
};

// Takes the memo by value, so the caller's bytes, which several cases share, stay unchanged.
// Setting the low byte is enough while the block numbers stay below 256.
std::vector<uint8_t> WithNextFree(std::vector<uint8_t> memo, uint8_t next_free) {
  memo[0] = next_free;
  return memo;
}

// Appends a block of zeros and moves the next free block behind it. Three blocks become four and
// memo[0] becomes 4; with the old value 3 the next free block would lie at the new block instead
// of after it.
std::vector<uint8_t> ZeroBlock(std::vector<uint8_t> memo) {
  memo.insert(memo.end(), 512, 0);
  memo[0] = static_cast<uint8_t>(memo.size() / 512);
  return memo;
}

TEST_F(CheckTest, ReportsEachDamageOfTheMemoFile) {
  // Header block, "Hallo" in block 1 and "Welt" in block 2: three blocks, so the first number past
  // the end is 3.
  const std::vector<uint8_t> two = testing::BuildMemo({"Hallo", "Welt"});
  // "Hallo" ended, then "offen" without end mark up to the end of the file.
  std::vector<uint8_t> open_end = testing::BuildMemo({"Hallo"});
  open_end.insert(open_end.end(), {'o', 'f', 'f', 'e', 'n'});
  // The five bytes added start block 2, so the next free block has to be 3; otherwise the case
  // would also report a next free block that points back.
  open_end[0] = 3;
  // An unused block is a note and leaves the table sound, since replacing a text may leave its old
  // block behind. When two records share a block, the later one is reported. The pointer "x2"
  // names no block, so besides its own line it leaves block 2 without a user. A missing memo file
  // is kLoses if records point to texts, and merely kMendable if none does.
  const MemoCase cases[] = {
      {"sound", {"1", "2", ""}, two, {}, {}, CheckClass::kSound},
      {"a replaced text", {"2"}, two, {}, {"block 1 is used by no record"}, CheckClass::kSound},
      {"past the end", {"1", "2", "7"}, two,
       {"record 3 field M: memo block 7 lies past the end of the memo file (3 blocks)"}, {},
       CheckClass::kMendable},
      {"shared", {"1", "2", "1"}, two,
       {"record 3 field M: shares memo block 1 with record 1 field M"}, {}, CheckClass::kMendable},
      {"no text", {"1", "2", "3"}, ZeroBlock(two),
       {"record 3 field M: memo block 3 holds no text (it begins with a zero byte)"}, {},
       CheckClass::kMendable},
      {"no end before the end", {"1", "2"}, open_end,
       {"record 2 field M: the text at block 2 has no end mark before the end of the memo file"},
       {}, CheckClass::kMendable},
      {"runs into another text", {"1", "2"}, testing::BuildMemo({"Hallo", "Welt"}, false),
       {"record 1 field M: the text at block 1 has no end mark before block 2, where the text of "
        "record 2 field M starts",
        "record 2 field M: the text at block 2 has no end mark before the end of the memo file"},
       {}, CheckClass::kMendable},
      {"next free pointing back", {"1", "2"}, WithNextFree(two, 2),
       {"the next free block is 2, the texts reach up to block 2"}, {}, CheckClass::kMendable},
      {"next free past the end", {"1", "2"}, WithNextFree(two, 9),
       {"the next free block 9 lies past the end of the file (3 blocks)"}, {},
       CheckClass::kMendable},
      {"no block number", {"1", "x2"}, two,
       {"record 2 field M: \"        x2\" is not a valid memo block number"},
       {"block 2 is used by no record"}, CheckClass::kMendable},
      {"memo file missing", {"1", "", "2"}, {},
       {"record 1 field M: its text (block 1) is lost: the memo file is missing",
        "record 3 field M: its text (block 2) is lost: the memo file is missing"},
       {"T.DBT is missing: 2 texts are lost"}, CheckClass::kLoses},
      {"memo file missing, no text", {"", ""}, {}, {"T.DBT is missing (no record has a text)"}, {},
       CheckClass::kMendable},
  };
  for (const MemoCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The last two cases write no memo file and depend on its absence; a T.DBT from the case
    // before would be found instead. Removing a file that does not exist is no error.
    std::filesystem::remove(Path("T.DBT"));
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NR", 'N', 2}, {"M", 'M', 10}};
    for (const std::string& p : c.pointers) {
      // The flag byte, two characters for NR, then the pointer set to the right in its 10
      // characters. A pointer text longer than 10 would make the size subtraction wrap around.
      spec.records.push_back(" 1 " + std::string(10 - p.size(), ' ') + p);
    }
    Write("T.DBF", spec);
    if (!c.memo.empty()) testing::WriteBytes(Path("T.DBT"), c.memo);
    const CheckReport report = DbCheckFiles("T.DBF", {});
    std::vector<std::string> lines;
    for (const CheckLine& line : report.Of(CheckKind::kMemo).lines) lines.push_back(line.text);
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ(c.notes, report.Of(CheckKind::kMemo).notes);
    EXPECT_EQ(c.worst, report.Worst());
    // Problems() covers the kinds together, so equality with the memo lines shows that no other
    // kind reported anything and that notes were not counted.
    EXPECT_EQ(c.lines.size(), report.Problems());
  }
}

// `entries` are pairs of key and record number, written to the index in the order given, which
// lets a case put keys out of order.
struct IndexCase {
  std::string_view what;
  std::vector<std::pair<std::string, uint32_t>> entries;
  std::vector<std::string> lines;
};

TEST_F(CheckTest, ComparesEveryIndexEntryWithItsRecord) {
  Table({" BBBB 1.0        F", " AAAA 2.0        F", " CCCC 3.0        F"});
  NdxSpec ndx;
  ndx.key_len = 4;
  // An entry counts as a record's own only if both key and record number agree. CCCD for record 3
  // therefore gives two lines: the entry is extra, and the record still has none. A second
  // identical entry gives one line with "twice", and an entry for record 7 of a table of 3 is
  // reported by its place in the index.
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
  // Changes the root page number in the index's first bytes to a page this small file does not
  // have. The entries cannot be reached then, and the single line expected shows that the records
  // are not reported as missing as well.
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
  // Records 1 and 3 share the key BBBB, and an entry for either satisfies both. CCCC belongs to
  // record 4 alone, so without that key the record is reported as in an ordinary index.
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
    // The three letters repeat after 26 * 26 * 26 = 17576 records, so many keys occur twice.
    // Record 777 gets "XDBX", and so does record 18353, whose entry must not pass for the lost
    // one.
    const std::string name = {static_cast<char>('A' + r % 26), static_cast<char>('A' + r / 26 % 26),
                              static_cast<char>('A' + r / 676 % 26), 'X'};
    records.push_back(" " + name + " 1.0        F");
    // Record 777's entry is lost, record 12345 has two.
    if (r != 777) entries.emplace_back(name, r);
    if (r == 12345) entries.emplace_back(name, r);
  }
  // An index holds its keys in ascending order. The stable sort keeps records of equal key in the
  // order of their numbers.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Table(records);
  NdxSpec ndx;
  ndx.key_len = 4;
  ndx.max_keys = 40;
  testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(ndx, entries));
  // The lines follow the record numbers and not the keys: 12345 has the key "VGSX", which sorts
  // before the "XDBX" of 777.
  EXPECT_EQ(Check({"T.NDX"}), (std::vector<std::string>{
                                  "T.NDX: record 777 has no entry",
                                  "T.NDX: extra entry for record 12345 (twice)"}));
}

TEST_F(CheckTest, ManyProblemsOfOneKindAreCountedBeyondTheirLines) {
  std::vector<std::string> records(kCheckLinesPerKind + 5, " ABCD 1x5" "19920224" "T");
  Table(records);
  const CheckReport report = Report();
  const CheckKindReport& kind = report.Of(CheckKind::kRecords);
  EXPECT_EQ(kCheckLinesPerKind + 5, kind.count);
  EXPECT_EQ(kCheckLinesPerKind + 5, kind.losing);
  // An assertion that ends the test, because back() on an empty list is undefined. The last line
  // kept belongs to record kCheckLinesPerKind, so the first problems are the ones stored and the
  // later ones are merely counted.
  ASSERT_EQ(kCheckLinesPerKind, kind.lines.size());
  EXPECT_EQ(kCheckLinesPerKind, kind.lines.back().record);
  EXPECT_EQ("N", kind.lines.back().field);
  EXPECT_EQ(kCheckLinesPerKind + 5, report.Problems());
  EXPECT_EQ(CheckClass::kLoses, report.Worst());
}

}  // namespace
}  // namespace zemlak
