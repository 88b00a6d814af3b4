#include "runtime/table/csv_import.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_journal.h"
#include "runtime/table/csv_export.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/pack_swap.h"
#include "runtime/table/table_check.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using platform::FileOp;
using testing::BuildMemo;
using testing::FatalCode;
using testing::ReadBytes;
using testing::TableSpec;
using testing::WriteBytes;

constexpr const char* kFiles[] = {"T.DBF", "T.DBT", "TN.NDX"};

std::vector<std::string> notices;
void Collect(const DbNotice& notice) {
  notices.push_back(DbNoticeText(notice, ErrorLanguage::kEnglish));
}

void WriteText(const std::string& path, std::string_view text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class CsvImportTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    notices.clear();
    DbSetNoticeHook(Collect);
    DbMemoInit();
    platform::FileFaultResetForTest();
  }
  void TearDown() override {
    platform::FileFaultResetForTest();
    DbSetNoticeHook(nullptr);
    TableTest::TearDown();
  }

  // T: NAME C(20), NR N(7,2), SEIT D, AKTIV L, NOTIZ M; two records, the second one
  // marked deleted, one memo text; an index TN.NDX on NAME.
  void MakeTable() {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NAME", 'C', 20}, {"NR", 'N', 7, 2}, {"SEIT", 'D', 8},
                   {"AKTIV", 'L', 1}, {"NOTIZ", 'M', 10}};
    auto pad = [](std::string text, size_t len) { return text.append(len - text.size(), ' '); };
    spec.records = {" " + pad("M\x81ller", 20) + "  12.50" + "20240131" + "T" + "         1",
                    "*" + pad("Der \"Chef\"", 20) + "  -3.00" + "        " + "F" + pad("", 10)};
    Write("T.DBF", spec);
    WriteBytes(Path("T.DBT"), BuildMemo({"Zeile 1\r\nZeile 2"}));
    std::filesystem::remove(Path("TN.NDX"));
    DbOpen("T", true);
    ASSERT_EQ("", DbIndexOn("TN.NDX", "NAME", false));
    DbClose();
  }

  // Opens T for exclusive use with its index, as the command line does.
  void OpenIndexed() {
    DbOpen("T", true);
    ASSERT_EQ("", DbPrepareIndex(*DbCurrent(), "TN.NDX").problem);
    const IndexSpec spec{"TN.NDX", {}, 'C'};
    DbSetIndex(std::span(&spec, 1));
  }

  CsvImportResult Import(std::string_view csv, std::vector<std::string>* lines = nullptr,
                         CsvImportOptions options = {}) {
    return DbAppendFromCsv(csv, options, [lines](std::string_view line) {
      if (lines != nullptr) lines->emplace_back(line);
    });
  }

  std::map<std::string, std::vector<uint8_t>> Files() {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const char* name : kFiles) files[name] = ReadBytes(Path(name));
    return files;
  }

  // CSV rows for the big import: every third with a memo text of two blocks.
  static std::string ManyRows(int rows) {
    std::string csv = "name,nr,seit,aktiv,notiz,fremd\r\n";
    for (int r = 0; r < rows; ++r) {
      csv += "\"K" + std::to_string(r * 7919 % rows) + ", Gr\xC3\xBC\xC3\x9F" "e\"," +
             std::to_string(r) + ".5,2024-01-" + std::to_string(10 + r % 19) + "," +
             (r % 2 ? "T" : "f") + ",";
      if (r % 3 == 0) csv += "\"Text " + std::to_string(r) + "\r\n" + std::string(600, 'x') + "\"";
      csv += ",egal\r\n";
    }
    return csv;
  }
};

// The export writes what a spreadsheet reads: header, quoting, CR LF, UTF-8, ISO dates,
// memo texts; deleted records only with kKeep, then with a first column _DELETED.
TEST_F(CsvImportTest, ExportWritesEveryTypeAsASpreadsheetReadsIt) {
  MakeTable();
  DbOpen("T", true);
  CsvExportOptions options;
  EXPECT_EQ(1, DbCopyToCsv("OUT", options).written);
  EXPECT_EQ("NAME,NR,SEIT,AKTIV,NOTIZ\r\nMüller,12.50,2024-01-31,T,\"Zeile 1\r\nZeile 2\"\r\n",
            ReadText(Path("OUT.csv")));
  options.separator = ';';
  options.style = {',', true};
  options.deleted = CopyDeleted::kKeep;
  options.fields = {"aktiv", "NAME", "NR"};
  options.encoding = CodePage::k1252;
  EXPECT_EQ(2, DbCopyToCsv("OUT2.csv", options).written);
  EXPECT_EQ("_DELETED;AKTIV;NAME;NR\r\n;T;M\xFCller;12,50\r\n*;F;\"Der \"\"Chef\"\"\";-3,00\r\n",
            ReadText(Path("OUT2.csv")));
  // A character the encoding lacks is named, with its record and field.
  options.encoding = CodePage::k1251;
  EXPECT_EQ("record 1, field NAME: the character U+00FC has no form in code page 1251",
            DbCopyToCsv("OUT3.csv", options).problem);
}

// What the export wrote, the import reads back byte for byte, memo texts included.
TEST_F(CsvImportTest, AnExportImportedIntoTheSameStructureGivesTheSameRecords) {
  MakeTable();
  DbOpen("T", true);
  CsvExportOptions options;
  options.deleted = CopyDeleted::kKeep;
  DbCopyToCsv("ALL.csv", options);
  DbClose();
  std::vector<std::string> lines;
  const CsvImportResult made =
      DbCreateFromCsv("COPY", "ALL.csv", CodePage::k437, "T", {}, [&](std::string_view l) {
        lines.emplace_back(l);
      });
  EXPECT_EQ(0u, made.problems) << (lines.empty() ? "" : lines[0]);
  EXPECT_TRUE(made.written);
  const std::vector<uint8_t> old_table = ReadBytes(Path("T.DBF"));
  const std::vector<uint8_t> new_table = ReadBytes(Path("COPY.DBF"));
  // Past the header (the date, the language driver) the records are the same bytes.
  const size_t header = old_table[8] + 256 * old_table[9];
  EXPECT_EQ(std::vector<uint8_t>(old_table.begin() + header, old_table.end()),
            std::vector<uint8_t>(new_table.begin() + header, new_table.end()));
  EXPECT_EQ(ReadBytes(Path("T.DBT")), ReadBytes(Path("COPY.DBT")));
  EXPECT_FALSE(std::filesystem::exists(Path("@ZIMP@COPY.DBF.JNL")));
}

struct RefusalCase {
  const char* what;
  std::string_view csv;
  std::vector<std::string> lines;
};

// Every kind of bad file is refused with its row, column, value and reason, and the
// table, memo file and index stay byte for byte as they were.
TEST_F(CsvImportTest, ABadFileIsRefusedWholeAndChangesNoByte) {
  const RefusalCase cases[] = {
      {"too long", "name\nein Name der viel zu lang ist\n",
       {"row 2, column \"name\": \"ein Name der viel zu lang ist\": longer than the field's 20 "
        "characters (29)"}},
      {"no number, more decimals, too wide", "NR\nzwei\n1.234\n123456\n",
       {"row 2, column \"NR\": \"zwei\": no number",
        "row 3, column \"NR\": \"1.234\": more decimals than N(7,2) holds",
        "row 4, column \"NR\": \"123456\": does not fit N(7,2)"}},
      {"no date, no logical", "seit,aktiv\n2024-13-01,vielleicht\n",
       {"row 2, column \"seit\": \"2024-13-01\": no date (YYYY-MM-DD or TT.MM.JJJJ)",
        "row 2, column \"aktiv\": \"vielleicht\": no logical (T, F, Y, N, J, true, false)"}},
      {"a character code page 437 lacks", "name\n5 \xE2\x82\xAC\n",
       {"row 2, column \"name\": \"5 €\": the character \"€\" (U+20AC) is not in code page 437"}},
      {"no UTF-8", "name\nM\xFCller\n",
       {"row 2, column \"name\": \"M\xFCller\": no UTF-8 (give the file's code page with "
        "--encoding)"}},
      {"a row of other length", "name,nr\nA,1\nB\n", {"row 3: 1 value where the header has 2"}},
      {"an undoubled quote", "name\n\"Der \"Chef\"\"\n",
       {"row 2, column 1: a quote inside a quoted value must be doubled (\"\")"}},
      {"an open quote", "name\n\"offen\n", {"row 2, column 1: the quoted value is not closed"}},
      {"no column names a field", "a;b\n1;2\n",
       {"column \"a;b\" names no field of T.DBF and is skipped",
        "no column of the header names a field of T.DBF (is the separator right? --csv=; or "
        "--csv=tab)"}},
      {"two columns for one field", "NAME,name\nA,B\n",
       {"columns \"NAME\" and \"name\" both name field NAME"}},
      {"Ctrl-Z in a memo", "notiz\nab\x1A" "c\n",
       {"row 2, column \"notiz\": \"ab\x1A" "c\": holds Ctrl-Z (0x1A), which would end the memo "
        "text there"}},
      {"an empty file", "", {"no header row: the file is empty"}},
  };
  MakeTable();
  const auto pristine = Files();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(Path("IN.csv"), c.csv);
    OpenIndexed();
    std::vector<std::string> lines;
    const CsvImportResult result = Import("IN.csv", &lines);
    DbClose();
    EXPECT_EQ(c.lines, lines);
    EXPECT_GT(result.problems, 0u);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(pristine, Files());
  }
}

// More problems than the report shows are counted in its last line.
TEST_F(CsvImportTest, TheReportShowsTwentyProblemsAndCountsTheRest) {
  MakeTable();
  std::string csv = "nr\n";
  for (int i = 0; i < 25; ++i) csv += "x\n";
  WriteText(Path("IN.csv"), csv);
  DbOpen("T", true);
  std::vector<std::string> lines;
  EXPECT_EQ(25u, Import("IN.csv", &lines).problems);
  ASSERT_EQ(21u, lines.size());
  EXPECT_EQ("... 5 more problems, 25 in all", lines.back());
}

// A good file goes in whole: records, memo texts and the index, which then holds every
// record; a dry run only checks.
TEST_F(CsvImportTest, AGoodFileGoesInWithItsMemoTextsAndTheIndex) {
  MakeTable();
  WriteText(Path("IN.csv"), ManyRows(50));
  const auto pristine = Files();
  OpenIndexed();
  std::vector<std::string> lines;
  CsvImportOptions dry;
  dry.dry_run = true;
  EXPECT_EQ(50u, Import("IN.csv", &lines, dry).rows);
  DbClose();
  EXPECT_EQ(pristine, Files());
  EXPECT_EQ(std::vector<std::string>{"column \"fremd\" names no field of T.DBF and is skipped"},
            lines);
  OpenIndexed();
  const CsvImportResult result = Import("IN.csv");
  EXPECT_TRUE(result.written);
  EXPECT_EQ(52u, DbRecCount());
  DbGoTo(3);
  EXPECT_EQ("Text 0\r\n" + std::string(600, 'x'), DbMemoText("NOTIZ"));
  EXPECT_EQ("K0, Gr\x81\xE1" "e" + std::string(11, ' '), DbFieldGet("NAME"));
  DbClose();
  const std::vector<std::string> indexes = {"TN.NDX"};
  const CheckReport check = DbCheckFiles("T", indexes);
  EXPECT_EQ(0u, check.Problems());
  for (const CheckKindReport& kind : check.kinds) {
    for (const CheckLine& line : kind.lines) ADD_FAILURE() << line.text;
  }
}

// A kill (as by SIGKILL, or a power cut after every flush) at each file operation of an
// import: afterwards the table, its memo file and its index are byte for byte the old
// ones or the new ones, the new ones possibly only after the next open settled the
// import and said so.
TEST_F(CsvImportTest, KillAtEveryFileOperationLeavesTheOldOrTheNewFiles) {
  MakeTable();
  WriteText(Path("IN.csv"), ManyRows(3000));
  const auto pristine = Files();
  OpenIndexed();
  ASSERT_TRUE(Import("IN.csv").written);
  DbClose();
  const auto imported = Files();
  std::map<std::string, int> outcomes;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    MakeTable();
    ASSERT_EQ(pristine, Files());
    const pid_t child = fork();
    if (child == 0) {
      OpenIndexed();
      platform::FileKillForTest(nth);
      const RuntimeError code = FatalCode([this] { Import("IN.csv"); });
      _exit(code == RuntimeError::kNone ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    if (WIFEXITED(status)) {
      ASSERT_EQ(0, WEXITSTATUS(status));
      EXPECT_EQ(imported, Files());
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    notices.clear();
    DbOpen("T", true);
    DbClose();
    const auto now = Files();
    const bool settled = !notices.empty();
    if (now == pristine) {
      ++outcomes[settled ? "old files after the open undid it" : "old files"];
    } else {
      EXPECT_EQ(imported, now) << "neither the old nor the new files";
      ++outcomes[settled ? "new files after the open completed it" : "new files"];
    }
    EXPECT_FALSE(std::filesystem::exists(Path("@ZIMP@T.DBF.JNL")));
    EXPECT_FALSE(std::filesystem::exists(Path("@ZIMP@TN.NDX")));
  }
  std::string line;
  int total = 0;
  for (const auto& [what, n] : outcomes) {
    line += ", " + what + " " + std::to_string(n);
    total += n;
  }
  std::printf("[ figures  ] import of 3000 rows, kills: %d%s\n", total, line.c_str());
  EXPECT_GT(outcomes["old files after the open undid it"], 0);
  EXPECT_GT(outcomes["new files after the open completed it"], 0);
}

// Each write, sync, rename, open, read, seek, truncate and delete of an import fails in
// turn: the failure is a runtime error, and once the orderly end has settled the
// import, the files are the old ones (or, for a failure after the commit, the new ones).
TEST_F(CsvImportTest, EveryFailedFileOperationIsReportedAndLosesNothing) {
  const FileOp ops[] = {FileOp::kWrite, FileOp::kSync,  FileOp::kRename, FileOp::kOpen,
                        FileOp::kRead,  FileOp::kSeek,  FileOp::kSyncDirectory,
                        FileOp::kDelete};
  MakeTable();
  WriteText(Path("IN.csv"), ManyRows(200));
  const auto pristine = Files();
  OpenIndexed();
  ASSERT_TRUE(Import("IN.csv").written);
  DbClose();
  const auto imported = Files();
  int failures = 0;
  int reported = 0;
  for (const FileOp op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MakeTable();
      OpenIndexed();
      platform::FileFaultResetForTest();
      platform::FileFailForTest(op, nth);
      const RuntimeError code = FatalCode([this] { Import("IN.csv"); });
      const bool hit = platform::FileFaultHitForTest();
      platform::FileFaultResetForTest();
      // The orderly end: the tables closed, then the append settled.
      FatalCode([] { DbCloseAll(); });
      table_internal::SettleAppendAtEnd();
      FatalCode([] { DbOpen("T", true); DbClose(); });
      if (!hit) break;
      ++failures;
      const auto now = Files();
      if (code != RuntimeError::kNone) {
        ++reported;
        EXPECT_TRUE(now == pristine || now == imported);
      } else {
        EXPECT_EQ(imported, now) << "a failure passed silently";
      }
      EXPECT_FALSE(std::filesystem::exists(Path("@ZIMP@T.DBF.JNL")));
    }
  }
  std::printf("[ figures  ] import, failed file operations: %d, reported as runtime errors: %d\n",
              failures, reported);
  EXPECT_GT(reported, 0);
}

// A new table is made from the values of every row, and appears whole or not at all.
TEST_F(CsvImportTest, CreateInfersTheFieldsFromEveryRow) {
  WriteText(Path("NEU.csv"),
            "Kunden-Nr.;Straße;Betrag;Datum;Aktiv;PLZ;Notiz\r\n"
            "1;Hauptstr. 1;12,5;31.12.2024;J;01067;\"Zeile 1\r\nZeile 2\"\r\n"
            "22;Am Markt 7;-3;01.01.2025;n;50667;\r\n");
  CsvImportOptions options;
  options.separator = ';';
  std::vector<std::string> lines;
  const CsvImportResult result = DbCreateFromCsv(
      "NEU", "NEU.csv", CodePage::k437, {}, options,
      [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(result.written);
  EXPECT_EQ((std::vector<std::string>{"column \"Kunden-Nr.\" becomes field KUNDEN_NR",
                                      "column \"Straße\" becomes field STRASSE"}),
            lines);
  DbOpen("NEU");
  std::string structure;
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    const FieldDesc* f = DbFieldByNo(n);
    structure += DbFieldName(n) + " " + f->type + std::to_string(f->len) + "," +
                 std::to_string(f->dec) + "; ";
  }
  EXPECT_EQ("KUNDEN_NR N2,0; STRASSE C11,0; BETRAG N5,1; DATUM D8,0; AKTIV L1,0; PLZ C5,0; "
            "NOTIZ M10,0; ",
            structure);
  EXPECT_EQ(2u, DbRecCount());
  EXPECT_EQ("Zeile 1\r\nZeile 2", DbMemoText("NOTIZ"));
  DbClose();
  // A second create of the same table is refused and changes nothing.
  const std::vector<uint8_t> made = ReadBytes(Path("NEU.DBF"));
  lines.clear();
  EXPECT_EQ(1u, DbCreateFromCsv("NEU", "NEU.csv", CodePage::k437, {}, options,
                                [&](std::string_view l) { lines.emplace_back(l); })
                    .problems);
  EXPECT_EQ(std::vector<std::string>{"NEU.DBF exists already"}, lines);
  EXPECT_EQ(made, ReadBytes(Path("NEU.DBF")));
}

}  // namespace
}  // namespace zemlak
