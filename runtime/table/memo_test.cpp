/*
 * Exercises the memo services end to end on small tables and memo files built in a test directory.
 * The fixture writes both files, opens the table and installs the hooks and a collecting printer;
 * the tests then read, copy or store texts and compare return values, field contents and the raw
 * bytes on disk. Expected numbers follow from 512-byte blocks, a two-byte terminator and a line
 * width of 50. Bytes can be checked, replaced or removed behind an open table because memo files
 * are opened for each operation and closed again.
 */
#include "runtime/table/memo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::BuildMemo;
using testing::FatalCode;
using testing::ReadBytes;
using testing::TableSpec;
using testing::U32At;
using testing::WriteBytes;

// Global because DbSetMemoPrinter takes a plain function pointer, which can carry no state. Make
// empties it, so each call of Make starts with no lines collected.
std::vector<std::string> printed;
void Collect(std::string_view line) { printed.emplace_back(line); }

// Fixture whose Make leaves table M open with its memo file beside it, the hooks installed and
// output going to `printed`. Tests needing other file names build their own table.
class MemoTest : public testing::TableTest {
 protected:
  // One record per memo field value given; the memo file holds `texts` from block 1.
  void Make(const std::vector<std::string>& fields, const std::vector<std::string>& texts,
            bool terminate = true) {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NOTIZ", 'M', 10}};
    // The leading blank is the record's deletion flag, the byte DbIsDeleted looks at; the memo
    // field's ten characters follow, so each `f` must be exactly ten long.
    for (const std::string& f : fields) spec.records.push_back(" " + f);
    Write("M.DBF", spec);
    WriteBytes(Path("M.DBT"), BuildMemo(texts, terminate));
    // Both files must exist by now, since the memo file's name is looked up when the table is
    // opened.
    DbOpen("M");
    DbMemoInit();
    printed.clear();
    DbSetMemoPrinter(Collect);
  }
};

// Table and memo file differ in letter case on purpose: the expected name is the one on disk, with
// or without an alias in the reference.
TEST_F(MemoTest, FileNameFollowsTheTableAndIsFoundInAnyCase) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NOTIZ", 'M', 10}};
  Write("kunden.dbf", spec);
  WriteBytes(Path("KUNDEN.DBT"), BuildMemo({}));
  DbOpen("kunden.dbf");
  EXPECT_EQ("KUNDEN.DBT", DbMemoFileName("NOTIZ"));
  EXPECT_EQ("KUNDEN.DBT", DbMemoFileName("kunden->NOTIZ"));
  EXPECT_EQ(RuntimeError::kBadArea, FatalCode([] { DbMemoFileName("B->NOTIZ"); }));
}

TEST_F(MemoTest, HooksAreInstalledByInit) {
  // Must come before Make, which calls DbMemoInit and so fills the hooks.
  EXPECT_EQ(nullptr, DbMemoHooks().first_line);
  EXPECT_EQ(nullptr, DbMemoHooks().copy);
  Make({"         1"}, {"Hallo\r\nWelt"});
  const MemoHooks& hooks = DbMemoHooks();
  ASSERT_NE(nullptr, hooks.file_name);
  ASSERT_NE(nullptr, hooks.first_line);
  ASSERT_NE(nullptr, hooks.next_line);
  ASSERT_NE(nullptr, hooks.copy);
  std::string line;
  EXPECT_EQ("M.DBT", hooks.file_name("NOTIZ"));
  // "Hallo" is five bytes and the CR the sixth. The LF at offset 6 is left for the next call,
  // which skips it as a leading line feed before reading "Welt".
  EXPECT_EQ(6, hooks.first_line(line, "NOTIZ"));
  EXPECT_EQ(-1, hooks.next_line("NOTIZ", 6));
  EXPECT_EQ((std::vector<std::string>{"Welt"}), printed);
}

TEST_F(MemoTest, LinesOfATwoLineMemo) {
  Make({"         1"}, {"Hallo\r\nWelt"});
  std::string line;
  EXPECT_EQ(6, DbMemoLine(line, "NOTIZ"));
  EXPECT_EQ("Hallo", line);
  EXPECT_EQ(-1, DbMemoOut("NOTIZ", 6));
  EXPECT_EQ((std::vector<std::string>{"Welt"}), printed);
  EXPECT_EQ("Hallo\r\nWelt", DbMemoText("NOTIZ"));
}

TEST_F(MemoTest, LongLinesAreCutAtTheMemoWidth) {
  const std::string long_line(120, 'x');
  // The 120 letters occupy offsets 0 to 119 and the soft return offset 120. Width cuts give 50 and
  // 100; the third line takes the remaining 20 letters plus the soft return, hence 121, and "ende"
  // runs into the terminator, hence -1.
  Make({"         1"}, {long_line + "\x8D" + "ende"});
  std::string line;
  EXPECT_EQ(50, DbMemoLine(line, "NOTIZ"));
  EXPECT_EQ(std::string(50, 'x'), line);
  EXPECT_EQ(100, DbMemoOutLine(line, "NOTIZ", 50));
  EXPECT_EQ(std::string(50, 'x'), line);
  EXPECT_EQ(121, DbMemoOutLine(line, "NOTIZ", 100));
  EXPECT_EQ(std::string(20, 'x'), line);
  EXPECT_EQ(-1, DbMemoOutLine(line, "NOTIZ", 121));
  EXPECT_EQ("ende", line);
  // The width is read on each call, so the same memo now yields 70 bytes without reopening
  // anything.
  SetBlock().memo_width = 70;
  EXPECT_EQ(70, DbMemoLine(line, "NOTIZ"));
}

TEST_F(MemoTest, NoMemoAndMemosPastTheFileReadEmpty) {
  struct Case {
    const char* field;
    const char* what;
  };
  const Case cases[] = {{"          ", "blank"},
                        {"         0", "zero"},
                        {"        -3", "negative"},
                        {"        99", "past the end of the file"},
                        {"4294967295", "at the last block number"}};
  std::vector<std::string> fields;
  for (const Case& c : cases) fields.push_back(c.field);
  Make(fields, {"Hallo"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A leftover value, so the check below proves that the call empties `line` when there is no
    // memo.
    std::string line = "alt";
    EXPECT_EQ(-1, DbMemoLine(line, "NOTIZ"));
    EXPECT_EQ("", line);
    EXPECT_EQ(-1, DbMemoOut("NOTIZ", 0));
    EXPECT_EQ("", DbMemoText("NOTIZ"));
    DbSkip(1);
  }
  // DbMemoOut prints one empty line even where there is no memo, so five cases leave five entries.
  EXPECT_EQ(std::vector<std::string>(5, ""), printed);
}

TEST_F(MemoTest, UnterminatedMemoEndsAtTheEndOfTheFile) {
  // The literal is split after \xE1 because a hex escape takes every hex digit that follows, and
  // the "e" would become part of it. The first line is five bytes plus CR, hence 6.
  Make({"         1"},
       {"Gr\x81\xE1"
        "e\r\nohne Ende"},
       false);
  std::string line;
  EXPECT_EQ(6, DbMemoLine(line, "NOTIZ"));
  EXPECT_EQ(
      "Gr\x81\xE1"
      "e",
      line);
  EXPECT_EQ(-1, DbMemoOutLine(line, "NOTIZ", 6));
  EXPECT_EQ("ohne Ende", line);
  EXPECT_EQ(
      "Gr\x81\xE1"
      "e\r\nohne Ende",
      DbMemoText("NOTIZ"));
}

TEST_F(MemoTest, MissingMemoFileRaisesTwo) {
  Make({"         1"}, {"Hallo"});
  // Removed after the table was opened, so the failure comes from the read opening the memo file
  // itself.
  std::filesystem::remove(Path("M.DBT"));
  std::string line;
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([&] { DbMemoLine(line, "NOTIZ"); }));
}

TEST_F(MemoTest, CopyAppendsWholeBlocksAndAdvancesTheTarget) {
  const std::string text700(700, 'a');
  Make({"         1"}, {"kurz", text700});
  TableSpec target;
  target.version = 0x83;
  target.fields = {{"NOTIZ", 'M', 10}};
  Write("ZIEL.DBF", target);
  WriteBytes(Path("ziel.dbt"), BuildMemo({}));
  struct Case {
    uint32_t block;
    uint32_t result;
    uint32_t next_free;
  };
  // The cases share one target and build on each other. Block 2 holds 702 bytes with terminator,
  // fills target blocks 1 and 2 and moves the next free block to 3; "kurz" then takes block 3.
  // Blocks 0 and 50 copy nothing and leave the header alone.
  const Case cases[] = {{0, 0, 1}, {2, 1, 3}, {1, 3, 4}, {50, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(c.result, DbMemoCopy("M.DBF", c.block, "ZIEL.DBF"));
    const std::vector<uint8_t> memo = ReadBytes(Path("ziel.dbt"));
    EXPECT_EQ(c.next_free, U32At(memo, 0));
    EXPECT_EQ(c.next_free * 512u, memo.size());
  }
  const std::vector<uint8_t> memo = ReadBytes(Path("ziel.dbt"));
  EXPECT_EQ(text700 + "\x1A\x1A", std::string(memo.begin() + 512, memo.begin() + 512 + 702));
  EXPECT_EQ("kurz\x1A\x1A", std::string(memo.begin() + 3 * 512, memo.begin() + 3 * 512 + 6));
}

TEST_F(MemoTest, CopyOfAnUnterminatedMemoStopsAtTheEndOfTheSource) {
  Make({"         1"}, {std::string(600, 'u')}, false);
  TableSpec target;
  target.version = 0x83;
  target.fields = {{"NOTIZ", 'M', 10}};
  Write("ZIEL.DBF", target);
  WriteBytes(Path("ZIEL.DBT"), BuildMemo({}));
  EXPECT_EQ(1u, DbMemoCopy("M.DBF", 1, "ZIEL.DBF"));
  const std::vector<uint8_t> memo = ReadBytes(Path("ZIEL.DBT"));
  EXPECT_EQ(3u, U32At(memo, 0));
  // 600 letters and the added terminator make 602 bytes from offset 512, ending at 1114.
  EXPECT_EQ(std::string(600, 'u') + "\x1A\x1A",
            std::string(memo.begin() + 512, memo.begin() + 1114));
}

TEST_F(MemoTest, StoreRewritesInPlaceOrMovesToTheNextFreeBlock) {
  Make({"         1", "          "}, {std::string(400, 'a')});
  struct Case {
    const char* what;
    size_t size;
    uint32_t old_blocks;
    const char* field;
    uint32_t next_free;
  };
  // Each case starts from the file the previous one left. 600 bytes need two blocks, so the text
  // moves from block 1 to 2 and the next free block becomes 4; 900 bytes still fit those two
  // blocks.
  const Case cases[] = {
      {"same size stays", 400, 1, "         1", 2},
      {"shrinking stays", 100, 1, "         1", 2},
      {"growing to 600 moves", 600, 1, "         2", 4},
      {"growing within its blocks stays", 900, 2, "         2", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text(c.size, 'b');
    DbMemoStore("NOTIZ", text, c.old_blocks);
    EXPECT_EQ(c.field, DbFieldGet("NOTIZ"));
    EXPECT_EQ(text, DbMemoText("NOTIZ"));
    EXPECT_EQ(c.next_free, U32At(ReadBytes(Path("M.DBT")), 0));
  }
  DbSkip(1);
  EXPECT_EQ(4u, DbMemoStore("NOTIZ", "neu", 0));
  EXPECT_EQ("         4", DbFieldGet("NOTIZ"));
  EXPECT_EQ("neu", DbMemoText("NOTIZ"));
  EXPECT_EQ(5u, U32At(ReadBytes(Path("M.DBT")), 0));
}

// A new text goes to the end of the file whatever a damaged header says: a field
// pointing past the end of the file holds no text to rewrite in place, a next free
// block far ahead must not grow the file to it, and one pointing back must not make
// the text overwrite the texts behind it.
TEST_F(MemoTest, StoreOfANewTextTakesTheEndOfTheFile) {
  struct Case {
    const char* what;
    const char* field;
    uint32_t next_free;  // written into the header
  };
  const Case cases[] = {
      {"field past the end", "    100000", 3},
      {"next free far ahead", "          ", 0x7FFFFFF0},
      {"next free pointing back", "          ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make({c.field, "         1", "         2"}, {"eins", "zwei"});
    std::vector<uint8_t> memo = ReadBytes(Path("M.DBT"));
    // Stores the next free block in little-endian order, lowest byte first.
    for (int i = 0; i < 4; ++i) memo[i] = static_cast<uint8_t>(c.next_free >> (8 * i));
    WriteBytes(Path("M.DBT"), memo);
    EXPECT_EQ(3u, DbMemoStore("NOTIZ", "neu", 1));
    EXPECT_EQ("         3", DbFieldGet("NOTIZ"));
    EXPECT_EQ("neu", DbMemoText("NOTIZ"));
    // Block 0, the two old texts and the new one: the file grows by exactly one block in every
    // case.
    EXPECT_EQ(4u * 512, std::filesystem::file_size(Path("M.DBT")));
    EXPECT_EQ(4u, U32At(ReadBytes(Path("M.DBT")), 0));
    DbSkip(1);
    EXPECT_EQ("eins", DbMemoText("NOTIZ"));
    DbSkip(1);
    EXPECT_EQ("zwei", DbMemoText("NOTIZ"));
    DbClose();
  }
}

TEST_F(MemoTest, StoreWithoutItsMemoFileChangesNothing) {
  Make({"         1"}, {"alt"});
  std::filesystem::remove(Path("M.DBT"));
  EXPECT_EQ(0u, DbMemoStore("NOTIZ", "neu", 1));
  EXPECT_EQ(RuntimeError::kOpenFailed, RtStatus());
  // Clears the pending code so that the checks below start without one.
  RtSetStatus(RuntimeError::kNone);
  EXPECT_EQ("         1", DbFieldGet("NOTIZ"));
  EXPECT_FALSE(std::filesystem::exists(Path("M.DBT")));
}

TEST_F(MemoTest, WriteGoesInPlaceOnlyOverBytesTheFileHolds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t block;
    uint32_t old_blocks;
    size_t size;
    RuntimeError error;
    uint32_t written_at;  // 0: nothing written
    uint32_t next_free;   // the header afterwards
  };
  std::vector<uint8_t> short_end = BuildMemo({"alt"});
  // Five bytes are "alt" and its terminator. Writing 102 bytes at block 1 would end at 614, beyond
  // the file's 517, so the text must move although its block count fits.
  short_end.resize(512 + 5);  // the last text's block is not padded out
  short_end[0] = 2;
  std::vector<uint8_t> far_header = BuildMemo({"alt"});
  far_header[3] = 0x40;  // next free block 2^30
  const Case cases[] = {
      {"within its block and the file", BuildMemo({"alt"}), 1, 1, 100, RuntimeError::kNone, 1, 2},
      {"past the end of a short file moves", short_end, 1, 1, 100, RuntimeError::kNone, 2, 3},
      {"a new text", BuildMemo({"alt"}), 0, 0, 10, RuntimeError::kNone, 2, 3},
      {"a damaged header", far_header, 0, 0, 10, RuntimeError::kNone, 2, 3},
      {"a longer text moves", BuildMemo({"alt"}), 1, 1, 700, RuntimeError::kNone, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("W.DBT"), c.file);
    const std::string text(c.size, 't');
    const MemoWriteResult result = DbMemoWrite(Path("W.DBT"), c.block, c.old_blocks, text);
    EXPECT_EQ(c.error, result.error);
    EXPECT_EQ(c.written_at, result.block);
    EXPECT_EQ(c.written_at != c.block, result.moved);
    const std::vector<uint8_t> after = ReadBytes(Path("W.DBT"));
    EXPECT_EQ(c.next_free, U32At(after, 0));
    ASSERT_GE(after.size(), c.written_at * 512 + c.size + 2);
    EXPECT_EQ(text + "\x1A\x1A",
              std::string(after.begin() + c.written_at * 512,
                          after.begin() + c.written_at * 512 + c.size + 2));
    if (result.moved) {
      EXPECT_EQ(0u, after.size() % 512) << "moved texts fill whole blocks";
    }
  }
}

TEST_F(MemoTest, AWriteThatFailsReportsItAndMovesNothing) {
  // Opening /dev/full succeeds on Linux but every write reports a full disk, which reaches the
  // write failure without filling one.
  std::filesystem::create_symlink("/dev/full", Path("F.DBT"));
  const MemoWriteResult full = DbMemoWrite(Path("F.DBT"), 0, 0, "neu");
  EXPECT_EQ(RuntimeError::kWriteFailed, full.error);
  EXPECT_FALSE(full.moved);
  const MemoWriteResult missing = DbMemoWrite(Path("NONE.DBT"), 1, 1, "neu");
  EXPECT_EQ(RuntimeError::kOpenFailed, missing.error);
  EXPECT_FALSE(std::filesystem::exists(Path("NONE.DBT")));
}

TEST(MemoBlocks, TerminatorCountsIntoTheSize) {
  struct Case {
    size_t size;
    uint32_t blocks;
  };
  // The values follow (size + 2) / 512 + 1: 509 gives 511 and one block, while 510 gives exactly
  // 512 and already counts two.
  const Case cases[] = {{0, 1}, {509, 1}, {510, 2}, {600, 2}, {1021, 2}, {1022, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.blocks, DbMemoBlocks(c.size));
  }
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

// Memo fields pointing anywhere into memo files cut anywhere: every read stays inside
// the file and a copy carries exactly the text the reader sees.
TEST_F(MemoTest, RandomPointersIntoCutFilesStayInsideTheFile) {
  // The fixed seed makes each run use the same cuts and pointers.
  std::mt19937 random(815);
  const std::vector<uint8_t> full =
      BuildMemo({"eins\r\nzwei", std::string(1300, 'l'), "\x8E\x99\x9A", std::string(511, 'r')});
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> memo = full;
    // Cuts to between 512 bytes and the full size, both included, so block 0 always survives.
    memo.resize(512 + random() % (memo.size() - 511));
    std::vector<std::string> fields;
    for (int i = 0; i < 5; ++i) {
      const std::string block = std::to_string(random() % 12);
      fields.push_back(std::string(10 - block.size(), ' ') + block);
    }
    Make(fields, {});
    WriteBytes(Path("M.DBT"), memo);
    TableSpec target;
    target.version = 0x83;
    target.fields = {{"NOTIZ", 'M', 10}};
    Write("ZIEL.DBF", target);
    WriteBytes(Path("ZIEL.DBT"), BuildMemo({}));
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) {
      const uint32_t block = static_cast<uint32_t>(DbFieldNumber("NOTIZ"));
      const std::string text = DbMemoText("NOTIZ");
      const uint64_t start = uint64_t{block} * 512;
      // For a start beyond the file the bound is the start itself, which forces an empty text.
      EXPECT_LE(start + text.size(), std::max<uint64_t>(memo.size(), start));
      std::string line;
      const int32_t consumed = DbMemoLine(line, "NOTIZ");
      EXPECT_LE(line.size(), 50u);
      EXPECT_EQ(text.substr(0, line.size()), line);
      EXPECT_TRUE(consumed == -1 || (consumed > 0 && static_cast<size_t>(consumed) <= text.size()));
      const uint32_t copied = DbMemoCopy("M.DBF", block, "ZIEL.DBF");
      if (copied == 0) {
        EXPECT_TRUE(block == 0 || start >= memo.size());
        continue;
      }
      const std::vector<uint8_t> out = ReadBytes(Path("ZIEL.DBT"));
      // The extra byte guarantees that the terminator checked below can be indexed.
      ASSERT_LE(uint64_t{copied} * 512 + text.size() + 1, out.size());
      EXPECT_EQ(text,
                std::string(out.begin() + copied * 512, out.begin() + copied * 512 + text.size()));
      EXPECT_EQ(0x1A, out[copied * 512 + text.size()]);
    }
    DbClose();
  }
}

}  // namespace
}  // namespace zemlak
