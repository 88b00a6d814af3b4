#include "runtime/table/append_pack.h"

#include <gtest/gtest.h>

#include <map>

#include "runtime/platform/platform_testing.h"
#include "runtime/table/copy_to.h"
#include "runtime/table/pack_swap.h"

#include "runtime/core/settings.h"
#include "runtime/table/fields.h"
#include "runtime/table/locate.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using testing::BuildMemo;
using testing::FatalCode;
using testing::ReadBytes;
using testing::TableSpec;
using testing::U32At;
using testing::WriteBytes;

// The work files of a PACK of T.DBF.
constexpr const char* kWorkFiles[] = {".T.DBF.zemlak-pack", ".T.DBF.zemlak-pack-memo",
                                      ".T.DBF.zemlak-pack-journal"};

class AppendPackTest : public testing::TableTest {
 protected:
  // Records 1..n holding their number in NR and a text in NAME; `deleted` are marked.
  void MakePlain(int n, std::vector<int> deleted = {}) {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 3}, {"NAME", 'C', 6}};
    for (int i = 1; i <= n; ++i) spec.records.push_back(Record(i, deleted));
    Write("T.DBF", spec);
  }
  // As MakePlain with a memo field: record i's memo is "Memo i" with i lines when
  // `with_text[i-1]`, else the field is blank.
  void MakeMemo(int n, std::vector<int> deleted, const std::vector<bool>& with_text) {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NR", 'N', 3}, {"NAME", 'C', 6}, {"NOTIZ", 'M', 10}};
    std::vector<std::string> texts;
    uint32_t block = 1;
    for (int i = 1; i <= n; ++i) {
      std::string field(10, ' ');
      if (with_text[i - 1]) {
        std::string text = MemoText(i);
        const std::string number = std::to_string(block);
        field = std::string(10 - number.size(), ' ') + number;
        block += static_cast<uint32_t>((text.size() + 2) / 512 + 1);
        texts.push_back(text);
      }
      spec.records.push_back(Record(i, deleted) + field);
    }
    Write("T.DBF", spec);
    WriteBytes(Path("t.dbt"), BuildMemo(texts));
  }
  static std::string MemoText(int i) {
    std::string text;
    for (int line = 0; line < i * 40; ++line) text += "Zeile " + std::to_string(line) + " \x84\r\n";
    return text + "Memo " + std::to_string(i);
  }
  static std::string Record(int i, const std::vector<int>& deleted) {
    const bool marked = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
    std::string nr = std::to_string(i);
    return std::string(marked ? "*" : " ") + std::string(3 - nr.size(), ' ') + nr + "Name" +
           std::string(1, static_cast<char>('A' + i % 26)) + " ";
  }
  // 9,900 records of 256 bytes (every tenth marked) and a memo text of 8 KiB for
  // every thirtieth: more than two MiB in each packed copy.
  void MakeLarge() {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NR", 'N', 5}, {"TEXT", 'C', 240}, {"NOTIZ", 'M', 10}};
    std::vector<std::string> texts;
    uint32_t block = 1;
    for (int i = 1; i <= 9900; ++i) {
      const std::string nr = std::to_string(i);
      std::string record = std::string(i % 10 == 0 ? "*" : " ") +
                           std::string(5 - nr.size(), ' ') + nr + std::string(240, 'a' + i % 26);
      std::string field(10, ' ');
      if (i % 30 == 1) {
        const std::string number = std::to_string(block);
        field = std::string(10 - number.size(), ' ') + number;
        texts.push_back(std::string(8192, 'A' + i % 26) + nr);
        block += static_cast<uint32_t>((texts.back().size() + 2) / 512 + 1);
      }
      spec.records.push_back(record + field);
    }
    Write("T.DBF", spec);
    WriteBytes(Path("t.dbt"), BuildMemo(texts));
  }
  std::vector<std::string> NumbersInTable() {
    std::vector<std::string> numbers;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) numbers.push_back(DbFieldGet("NR"));
    return numbers;
  }
  bool NoPackLeftovers() {
    for (const char* name : kWorkFiles) {
      if (std::filesystem::exists(Path(name))) return false;
    }
    return true;
  }
};

TEST_F(AppendPackTest, AppendBlankOnAnEmptyTable) {
  MakePlain(0);
  DbOpen("T");
  EXPECT_EQ(1, DbAppendBlank());
  EXPECT_EQ(1u, DbRecCount());
  EXPECT_EQ(1u, DbRecNo());
  EXPECT_FALSE(DbBof());
  EXPECT_FALSE(DbEof());
  // The append fills the whole record buffer with the live flag, which is a blank, so every field
  // reads as spaces and the record counts as not deleted.
  EXPECT_EQ("      ", DbFieldGet("NAME"));
  EXPECT_FALSE(DbDeleted());
}

TEST_F(AppendPackTest, AppendedRecordsReachTheFileWithTheHeaderOnClose) {
  MakePlain(10);
  DbOpen("T");
  DbAppendBlank();
  DbReplace("NAME", "neu");
  DbAppendBlank();
  EXPECT_EQ(12u, DbRecNo());
  DbClose();
  const std::vector<uint8_t> bytes = ReadBytes(Path("T.DBF"));
  // 32 bytes for the table, 32 for each of the two fields and one closing byte: 97. With twelve
  // records of ten bytes and the end-of-file byte the file has 218.
  const size_t header_len = 3 * 32 + 1;
  ASSERT_EQ(header_len + 12 * 10 + 1, bytes.size());
  // The table is not shared, so DbAppendBlank does not write the header itself; the count of 12
  // has to be there once the table is closed.
  EXPECT_EQ(12u, U32At(bytes, 4));
  EXPECT_EQ(0x1A, bytes.back());
  EXPECT_EQ(DbfDateBytes(DateToday()), (std::array<uint8_t, 3>{bytes[1], bytes[2], bytes[3]}));
  // Record 11 starts 100 bytes after the header: a live flag, three blanks for the untouched NR,
  // then "neu" padded to six.
  EXPECT_EQ("    neu   ",
            std::string(bytes.begin() + header_len + 100, bytes.begin() + header_len + 110));
  EXPECT_EQ(std::string(10, ' '), std::string(bytes.begin() + header_len + 110, bytes.end() - 1));
}

TEST_F(AppendPackTest, DeleteScopesAndConditions) {
  struct Case {
    const char* what;
    int start;  // record to stand on (0: EOF)
    int32_t count;
    int stop_at;  // the condition returns -1 on this record (0: never)
    int32_t result;
    std::vector<bool> marked;
    uint32_t rec_no;
    bool eof;
  };
  // The result counts qualifying records, already marked ones included: NEXT 2 from 4 gives 2
  // although only record 5 changes. DbDelete leaves its loop before skipping when the count is
  // used up, so that case ends on 5 without EOF, while NEXT 9 skips past 5 and ends at EOF, where
  // the record number still reads 5. ALL starts from the top whatever the start record; stopped at
  // 3, it has marked 1 and 2 and stays on 3.
  const Case cases[] = {
      {"NEXT 1 on a live record", 2, 1, 0, 1, {false, true, false, true, false}, 2, false},
      {"NEXT 1 on a marked record", 4, 1, 0, 1, {false, false, false, true, false}, 4, false},
      {"NEXT 1 at EOF", 0, 1, 0, 0, {false, false, false, true, false}, 5, true},
      {"NEXT 2 from 4", 4, 2, 0, 2, {false, false, false, true, true}, 5, false},
      {"NEXT 9 from 4", 4, 9, 0, 2, {false, false, false, true, true}, 5, true},
      {"ALL stopped at 3", 5, 0, 3, 2, {true, true, false, true, false}, 3, false},
      {"ALL", 5, 0, 0, 5, {true, true, true, true, true}, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePlain(5, {4});
    DbOpen("T");
    // Record 99 lies beyond the five records, which puts the table at EOF.
    DbGoTo(c.start == 0 ? 99 : c.start);
    const int stop_at = c.stop_at;
    EXPECT_EQ(c.result, DbDelete(c.count, [stop_at] {
                return static_cast<int>(DbRecNo()) == stop_at ? -1 : 1;
              }));
    // Position and EOF are checked before the loop below, because its DbGoTo calls move the
    // pointer.
    EXPECT_EQ(c.rec_no, DbRecNo());
    EXPECT_EQ(c.eof, DbEof());
    for (int i = 1; i <= 5; ++i) {
      SCOPED_TRACE(i);
      DbGoTo(i);
      EXPECT_EQ(c.marked[i - 1], DbDeleted());
    }
    DbClose();
  }
}

TEST_F(AppendPackTest, EvalRunsTheActionOnQualifyingRecords) {
  MakePlain(6);
  DbOpen("T");
  std::vector<uint32_t> seen;
  // The remainder serves as the condition: 1 on odd records runs the action, 0 on even ones passes
  // over them without ending the scope.
  EXPECT_EQ(0, DbEval(
                   0, [] { return static_cast<int>(DbRecNo()) % 2; },
                   [&] { seen.push_back(DbRecNo()); }));
  EXPECT_EQ((std::vector<uint32_t>{1, 3, 5}), seen);
  EXPECT_TRUE(DbEof());
  seen.clear();
  DbGoTo(2);
  // NEXT 3 from record 2 ends on 4, as the starting record counts as the first. An empty condition
  // lets each record qualify.
  DbEval(3, {}, [&] { seen.push_back(DbRecNo()); });
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 4}), seen);
}

TEST_F(AppendPackTest, DeletedCountCountsTheMarksUpToARecord) {
  struct Case {
    uint32_t last;
    uint32_t marked;
  };
  const Case cases[] = {{0, 3}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {99, 3}};
  MakePlain(6, {1, 3, 6});
  DbOpen("T");
  DbGoTo(4);
  DbDelete(1);  // marked in the cache, not yet in the file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    EXPECT_EQ(c.marked + (c.last == 0 || c.last >= 4 ? 1 : 0), DbDeletedCount(c.last));
    EXPECT_EQ(4u, DbRecNo());
  }
}

TEST_F(AppendPackTest, PackRemovesMarkedRecordsAndKeepsSettings) {
  struct Case {
    const char* what;
    int n;
    std::vector<int> deleted;
    bool deleted_setting;
    std::vector<std::string> kept;
  };
  // PACK switches DELETED on for its copy, so both settings are tried: the result must not depend
  // on the caller's value, and that value must be back afterwards. With everything marked, no
  // record is left to stand on, hence record 0 with both BOF and EOF.
  const std::vector<Case> cases = {
      {"nothing marked", 3, {}, false, {"  1", "  2", "  3"}},
      {"some marked", 6, {1, 3, 6}, false, {"  2", "  4", "  5"}},
      {"with DELETED on", 4, {2}, true, {"  1", "  3", "  4"}},
      {"everything marked", 2, {1, 2}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePlain(c.n, c.deleted);
    DbOpen("T");
    DbGoTo(2);
    SetBlock().deleted = c.deleted_setting;
    EXPECT_EQ(c.kept.size(), DbPack());
    EXPECT_EQ(c.deleted_setting, SetBlock().deleted);
    EXPECT_EQ(c.kept.empty() ? 0u : 1u, DbRecNo());
    EXPECT_EQ(c.kept.empty(), DbBof());
    EXPECT_EQ(c.kept.empty(), DbEof());
    EXPECT_EQ(c.kept, NumbersInTable());
    EXPECT_EQ(std::vector<std::string>(), DbCheckInvariants(*DbCurrent()));
    DbClose();
    // Reset so that a case run with DELETED on does not pass the setting to later code.
    SetBlock().deleted = false;
    const std::vector<uint8_t> bytes = ReadBytes(Path("T.DBF"));
    EXPECT_EQ(3 * 32 + 1 + c.kept.size() * 10 + 1, bytes.size());
    EXPECT_EQ(c.kept.size(), U32At(bytes, 4));
    EXPECT_TRUE(NoPackLeftovers());
  }
}

TEST_F(AppendPackTest, PackAfterDeleteAndEditsKeepsTheEdits) {
  MakePlain(4);
  DbOpen("T");
  DbGoTo(3);
  DbReplace("NAME", "Neu");
  DbAppendBlank();
  DbReplace("NR", 9.0);
  DbGoTo(2);
  DbDelete(1);
  // Five records after the append, less the marked record 2, leave four. The edits must reach the
  // file before the copy reads it, which is why PACK flushes the cached records first.
  EXPECT_EQ(4u, DbPack());
  EXPECT_EQ((std::vector<std::string>{"  1", "  3", "  4", "  9"}), NumbersInTable());
  // The old record 3 has moved up to number 2.
  DbGoTo(2);
  EXPECT_EQ("Neu   ", DbFieldGet("NAME"));
}

TEST_F(AppendPackTest, PackCarriesMemoTextsRenumberedFromBlockOne) {
  MakeMemo(5, {1, 4}, {true, false, true, true, true});
  DbOpen("T");
  DbMemoInit();
  EXPECT_EQ(3u, DbPack());
  const std::string texts[] = {"", MemoText(3), MemoText(5)};
  // Three blocks for the text of record 3, so the one of record 5 starts at block 1 + 3 = 4.
  // Record 2 has no text, and its field must stay blank instead of receiving a block number.
  const uint32_t blocks3 = static_cast<uint32_t>(MemoText(3).size() / 512 + 1);
  const std::string third = std::to_string(1 + blocks3);
  const std::string fields[] = {"          ", "         1",
                                std::string(10 - third.size(), ' ') + third};
  DbGoTo(kDbTop);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i], DbMemoText("NOTIZ"));
    EXPECT_EQ(fields[i], DbFieldGet("NOTIZ"));
    DbSkip(1);
  }
  DbClose();
  const std::vector<uint8_t> memo = ReadBytes(Path("t.dbt"));
  // Whole blocks up to the one holding the terminator are carried over.
  const uint32_t blocks5 = static_cast<uint32_t>(MemoText(5).size() / 512 + 1);
  // One header block, 3 and 5: the header names block 9 as the next free one, and the file is 9 *
  // 512 = 4608 bytes long.
  EXPECT_EQ(1 + blocks3 + blocks5, U32At(memo, 0));
  EXPECT_EQ((1 + blocks3 + blocks5) * 512u, memo.size());
  EXPECT_TRUE(NoPackLeftovers());
}

// Texts without terminator (a damaged memo file) run on into the texts behind them,
// as every reader of the file finds them. PACK and COPY TO copy each block once and
// keep the texts shared as they were, so that every record reads the same text in the
// copy, and the copy holds no more blocks than the source (and one for the end mark
// the last text lacks): a block several records share is never copied twice.
TEST_F(AppendPackTest, UnterminatedTextsStaySharedAsTheSourceHasThem) {
  struct Case {
    const char* what;
    std::function<void()> copy;
    const char* result;  // the table that holds the copies
  };
  const Case cases[] = {
      {"PACK", [] { DbPack(); }, "T"},
      // With DELETED off the marked record is copied too; it shares its block.
      {"COPY TO", [] { DbCopyTo("KOPIE", 0, {}, kCopyTable); }, "KOPIE"},
  };
  const auto letters = [](std::string_view from) {
    std::string text;
    for (char letter : from) text.append(512, letter);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NR", 'N', 3}, {"NOTIZ", 'M', 10}};
    spec.records = {"  1         1", "*  2         3", "  3         3", "  4         6"};
    Write("T.DBF", spec);
    // Six full blocks of letters, no terminator and no zero byte anywhere.
    std::vector<uint8_t> memo(512, 0);
    for (char letter = 'a'; letter <= 'f'; ++letter) memo.insert(memo.end(), 512, letter);
    memo[0] = 7;
    WriteBytes(Path("T.DBT"), memo);
    DbOpen("T");
    DbMemoInit();
    c.copy();
    DbOpen(c.result);
    SetBlock().deleted = true;
    const std::string expected[] = {letters("abcdef"), letters("cdef"), letters("f")};
    int i = 0;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1), ++i) {
      SCOPED_TRACE(i);
      ASSERT_LT(i, 3);
      EXPECT_TRUE(expected[i] == DbMemoText("NOTIZ"));
    }
    EXPECT_EQ(3, i);
    SetBlock().deleted = false;
    DbClose();
    const std::vector<uint8_t> copied = ReadBytes(Path(std::string(c.result) + ".DBT"));
    EXPECT_EQ(8u, U32At(copied, 0));
    EXPECT_EQ(8u * 512, copied.size());
  }
}

// Records that share texts in any order: each text is copied once, when the first
// record that has it is copied, and every record reads its own text in the copy.
TEST_F(AppendPackTest, SharedTextsAreCopiedOnceInAnyOrder) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NOTIZ", 'M', 10}};
  const std::vector<int> blocks = {3, 1, 3, 2, 1, 5, 3};
  for (int block : blocks) spec.records.push_back("         " + std::to_string(block));
  Write("T.DBF", spec);
  // Texts at blocks 1 (two blocks), 3, 4 and 5; block 4 is used by no record.
  WriteBytes(Path("T.DBT"), BuildMemo({std::string(600, 'a'), "drei", "vier", "fuenf"}));
  const std::map<int, std::string> texts = {
      {1, std::string(600, 'a')}, {2, std::string(88, 'a')}, {3, "drei"}, {5, "fuenf"}};
  DbOpen("T");
  DbMemoInit();
  DbCopyTo("KOPIE", 0, {}, kCopyTable);
  DbOpen("KOPIE");
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    DbGoTo(static_cast<int32_t>(i + 1));
    EXPECT_EQ(texts.at(blocks[i]), DbMemoText("NOTIZ"));
  }
  DbClose();
  // The header, "drei", both blocks of the first text (the second shared inside it)
  // and "fuenf".
  EXPECT_EQ(5u * 512, std::filesystem::file_size(Path("KOPIE.DBT")));
}

// A sparse memo file of zeros (no text is terminated) under 300 records that point
// at its blocks 1 to 15 in turn: the first text runs to the end of the file and holds
// all the others, so the copy holds the file's blocks once, not once per record.
TEST_F(AppendPackTest, PackOfAMemoFileWithoutTerminatorsStaysBounded) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NOTIZ", 'M', 10}};
  for (int i = 0; i < 300; ++i) {
    const std::string block = std::to_string(1 + i % 15);
    spec.records.push_back(std::string(10 - block.size(), ' ') + block);
  }
  Write("T.DBF", spec);
  std::vector<uint8_t> memo(16 * 512, 0);
  memo[0] = 16;
  WriteBytes(Path("T.DBT"), memo);
  DbOpen("T");
  DbMemoInit();
  EXPECT_EQ(300u, DbPack());
  for (uint32_t rec = 1; rec <= 300; ++rec) {
    SCOPED_TRACE(rec);
    DbGoTo(static_cast<int32_t>(rec));
    EXPECT_EQ(std::string((16 - (1 + (rec - 1) % 15)) * 512 - 512, '\0'), DbMemoText("NOTIZ"));
  }
  DbClose();
  EXPECT_EQ(16u * 512, std::filesystem::file_size(Path("T.DBT")));
}

TEST_F(AppendPackTest, PackThatCannotCreateItsCopyLeavesTheTableAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> obstruct;
    const char* named;  // the file the notice names
  };
  const auto link = [](const std::string& dir, const char* name) {
    WriteBytes(dir + "/fremd.txt", {'x'});
    std::filesystem::create_symlink(dir + "/fremd.txt", dir + "/" + name);
  };
  const Case cases[] = {
      {"a directory in the copy's place",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/.T.DBF.zemlak-pack");
       },
       ".T.DBF.zemlak-pack"},
      {"a symbolic link in the copy's place",
       [&](const std::string& dir) { link(dir, ".T.DBF.zemlak-pack"); }, ".T.DBF.zemlak-pack"},
      {"a symbolic link in the memo copy's place",
       [&](const std::string& dir) { link(dir, ".T.DBF.zemlak-pack-memo"); },
       ".T.DBF.zemlak-pack-memo"},
      {"a file of the user's in the journal's place",
       [](const std::string& dir) { WriteBytes(dir + "/.T.DBF.zemlak-pack-journal", {'x'}); },
       ".T.DBF.zemlak-pack-journal"},
  };
  static std::vector<std::string> notices;
  DbSetNoticeHook(
      [](const DbNotice& n) { notices.push_back(DbNoticeText(n, ErrorLanguage::kEnglish)); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeMemo(3, {2}, {true, true, false});
    const std::vector<uint8_t> table = ReadBytes(Path("T.DBF"));
    const std::vector<uint8_t> memo = ReadBytes(Path("t.dbt"));
    c.obstruct(dir_.string());
    DbOpen("T");
    notices.clear();
    EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([] { DbPack(); }));
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(std::string(c.named) + " is in the way and is not ours to replace", notices[0]);
    DbClose();
    EXPECT_EQ(table, ReadBytes(Path("T.DBF")));
    EXPECT_EQ(memo, ReadBytes(Path("t.dbt")));
    if (std::filesystem::exists(Path("fremd.txt"))) {
      EXPECT_EQ(std::vector<uint8_t>{'x'}, ReadBytes(Path("fremd.txt")));
    }
    // What was in the way is as it was; nothing else of the PACK is left.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(Path(c.named))));
    for (const char* name : kWorkFiles) {
      if (name != std::string_view(c.named)) EXPECT_FALSE(std::filesystem::exists(Path(name)));
    }
    for (const char* name : kWorkFiles) std::filesystem::remove_all(Path(name));
    std::filesystem::remove_all(Path("fremd.txt"));
  }
  DbSetNoticeHook(nullptr);
}

// Files of the user's with the names older versions gave their work files are never
// touched, and stand in the way of no PACK.
TEST_F(AppendPackTest, PackLeavesTheUsersFilesOfOldWorkNamesAlone) {
  for (const char* name : {"@COPY@.DBF", "@COPY@.DBT", "@COPY@.JNL"}) {
    WriteBytes(Path(name), {'m', 'e', 'i', 'n'});
  }
  MakeMemo(3, {2}, {true, true, true});
  DbOpen("T");
  EXPECT_EQ(2u, DbPack());
  DbClose();
  for (const char* name : {"@COPY@.DBF", "@COPY@.DBT", "@COPY@.JNL"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ((std::vector<uint8_t>{'m', 'e', 'i', 'n'}), ReadBytes(Path(name)));
  }
  EXPECT_TRUE(NoPackLeftovers());
}

// A memo file that an older build moved aside as "@COPY@.OLD" may hold the only copy
// of its texts: it is never touched, and it no longer stands in the way of PACK.
TEST_F(AppendPackTest, PackLeavesAnOldAsideMemoAlone) {
  MakeMemo(3, {2}, {true, true, true});
  WriteBytes(Path("@COPY@.OLD"), {'x'});
  DbOpen("T");
  DbMemoInit();
  EXPECT_EQ(2u, DbPack());
  // The old record 3, now second since record 2 was marked.
  DbGoTo(2);
  EXPECT_EQ(MemoText(3), DbMemoText("NOTIZ"));
  EXPECT_EQ(std::vector<uint8_t>{'x'}, ReadBytes(Path("@COPY@.OLD")));
}

TEST_F(AppendPackTest, PackThatFailsLateRestoresTheOriginalPair) {
  MakeMemo(3, {2}, {true, true, true});
  const std::vector<uint8_t> table = ReadBytes(Path("T.DBF"));
  const std::vector<uint8_t> memo = ReadBytes(Path("t.dbt"));
  DbOpen("T");
  // The table's name is taken by a directory while the table is open: the copy is
  // built, but it cannot be put in place.
  std::filesystem::rename(Path("T.DBF"), Path("T.SAV"));
  std::filesystem::create_directory(Path("T.DBF"));
  WriteBytes(Path("T.DBF/inhalt"), {'x'});
  EXPECT_EQ(RuntimeError::kWriteFailed, FatalCode([] { DbPack(); }));
  EXPECT_EQ(memo, ReadBytes(Path("t.dbt")));
  // The original table is found under the name it was moved to; the open handle kept reaching it
  // there.
  EXPECT_EQ(table, ReadBytes(Path("T.SAV")));
  EXPECT_TRUE(NoPackLeftovers());
  // DbPack takes over the new count only after the copy is in place, so the failed run still
  // reports three records, the marked one included.
  EXPECT_EQ(3u, DbRecCount());
}

TEST_F(AppendPackTest, PackThatFailsWhileCopyingLeavesNoLeftovers) {
  MakeMemo(3, {2}, {true, true, true});
  const std::vector<uint8_t> table = ReadBytes(Path("T.DBF"));
  DbOpen("T");
  // The memo file disappears after the table was opened, so the failure comes from inside PACK and
  // not from DbOpen.
  std::filesystem::remove(Path("t.dbt"));
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([] { DbPack(); }));
  // BuildAndPlace creates the table's copy before it turns to the memo file. On the way out its
  // copies are closed first and the temporary files removed after that, an order that rests on how
  // its locals are declared.
  EXPECT_TRUE(NoPackLeftovers());
  DbClose();
  EXPECT_EQ(table, ReadBytes(Path("T.DBF")));
}

// PACK starts the write of both its copies while it makes them, and of nothing else.
// A start that fails changes nothing: PACK succeeds with the very files of a PACK
// without a fault.
TEST_F(AppendPackTest, PackWritesItsCopiesBehind) {
  struct FaultCase {
    const char* what;
    int failing_start;  // 0: none
  };
  constexpr FaultCase kCases[] = {
      {"no fault", 0}, {"the first start fails", 1}, {"the third start fails", 3}};
  std::vector<uint8_t> packed_table;
  std::vector<uint8_t> packed_memo;
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeLarge();
    DbOpen("T");
    DbMemoInit();
    platform::FileTraceForTest(true);
    platform::FileFailForTest(platform::FileOp::kWriteBack, c.failing_start);
    EXPECT_EQ(RuntimeError::kNone, FatalCode([] { DbPack(); }));
    EXPECT_EQ(c.failing_start != 0, platform::FileFaultHitForTest());
    std::map<std::string, int> starts;  // by file name
    for (const platform::FileOpRecord& r : platform::FileTraceTakeForTest()) {
      if (r.op == platform::FileOp::kWriteBack) {
        ++starts[std::filesystem::path(r.path).filename().string()];
      }
    }
    platform::FileTraceForTest(false);
    platform::FileFaultResetForTest();
    EXPECT_EQ(8910u, DbRecCount());
    DbClose();
    EXPECT_EQ((std::map<std::string, int>{{".T.DBF.zemlak-pack", 2},
                                          {".T.DBF.zemlak-pack-memo", 2}}),
              starts);
    if (packed_table.empty()) {
      packed_table = ReadBytes(Path("T.DBF"));
      packed_memo = ReadBytes(Path("t.dbt"));
    }
    EXPECT_EQ(packed_table, ReadBytes(Path("T.DBF")));
    EXPECT_EQ(packed_memo, ReadBytes(Path("t.dbt")));
    EXPECT_TRUE(NoPackLeftovers());
  }
}

}  // namespace
}  // namespace zemlak
