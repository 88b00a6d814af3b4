/*
 * Imports a text file into a table, either appending to an existing one or creating a new one.
 * Both ways settle the code page first, then let the runtime do the import while ReportFor prints
 * each problem line, and end in Conclude. The subject set along the way names the files that an
 * error line is about, so it is changed before the step it describes.
 */
#include "app/cli_csv.h"

#include <optional>

#include "app/cli_internal.h"
#include "app/code_page_choice.h"
#include "runtime/core/message.h"
#include "runtime/runtime.h"
#include "runtime/table/ndx_user.h"

namespace zemlak {
namespace {

// Opens `table` for exclusive use in its code page (--codepage, .cpg, language driver);
// false after the line that says why not.
bool OpenTable(std::string_view table, std::string_view code_page) {
  CliSetSubject(table);
  DbOpen(table, true);
  const std::string problem = AppChooseCodePage(code_page);
  if (problem.empty()) return true;
  CliPrintLine("zemlak: " + std::string(table) + ": " + problem, true);
  RtSetStatus(RuntimeError::kUsage);
  return false;
}

CsvReport ReportFor(std::string_view from) {
  // The lambda keeps a view of the name, not a copy, so the text behind `from` must outlive the
  // import.
  return [from](std::string_view line) {
    CliPrintLine("zemlak: " + std::string(from) + ": " + std::string(line), true);
  };
}

// The last line of an import: what was written, or why nothing was.
void Conclude(const CliImport& c, const CsvImportResult& result, std::string_view table,
              bool made) {
  // Problems come first, so a dry run that finds any also ends with a failure status.
  if (result.problems > 0) {
    CliPrintLine("zemlak: " + std::string(c.from) + ": " +
                     MsgCount(result.problems, "%s problem, nothing was written to %s",
                              "%s problems, nothing was written to %s",
                              {std::to_string(result.problems), table}),
                 true);
    RtSetStatus(RuntimeError::kCommandFailed);
  } else if (c.options.dry_run) {
    CliPrintLine(std::string(c.from) + ": " +
                 MsgCount(result.rows, "%s row checked, nothing written (--dry-run)",
                          "%s rows checked, nothing written (--dry-run)",
                          {std::to_string(result.rows)}));
  } else if (made) {
    CliPrintLine(std::string(table) + ": " +
                 MsgCount(result.rows, "created with %s record from %s",
                          "created with %s records from %s", {std::to_string(result.rows), c.from}));
  } else {
    CliPrintLine(std::string(table) + ": " +
                 MsgCount(result.rows, "%s record appended from %s", "%s records appended from %s",
                          {std::to_string(result.rows), c.from}));
  }
}

}  // namespace

void CliAppendFrom(const CliImport& c) {
  if (!OpenTable(c.table, c.code_page)) return;
  // An index that cannot be kept up to date is not left behind stale: nothing is done.
  bool usable = true;
  std::vector<std::string> paths;
  for (const std::string& name : c.indexes) {
    // Every index is tried before giving up, so one run names all the unusable ones.
    const IndexPreparation prepared = DbPrepareIndex(*DbCurrent(), name);
    if (prepared.verdict != IndexVerdict::kUsable) {
      CliPrintLine("zemlak: " + name + ": " + prepared.problem, true);
      usable = false;
    }
    paths.push_back(prepared.path);
  }
  if (!usable) {
    CliPrintLine("zemlak: " + std::string(c.from) + ": " +
                     MsgText("nothing was written to %s", {c.table}),
                 true);
    RtSetStatus(RuntimeError::kCommandFailed);
    return;
  }
  std::vector<IndexSpec> specs;
  for (const std::string& path : paths) specs.push_back({path, {}, 'C'});
  // Set before the import, so that the appended records reach the indexes too.
  if (!specs.empty()) DbSetIndex(specs);
  CliSetSubject(std::string(c.from) + " -> " + std::string(c.table));
  const CsvImportResult result = DbAppendFromCsv(c.from, c.options, ReportFor(c.from));
  Conclude(c, result, c.table, false);
}

void CliCreateFrom(const CliImport& c) {
  // The page used when neither a code page nor a table to take the structure from is given. A
  // named code page wins over that table's own.
  std::optional<CodePage> page = CodePage::k437;
  if (!c.code_page.empty()) {
    page = CpByName(c.code_page);
  } else if (!c.structure_of.empty()) {
    // The new table is in the code page of the table it takes its structure from.
    if (!OpenTable(c.structure_of, {})) return;
    page = DbCurrent()->code_page;
    // OpenTable holds the table for exclusive use, so it is released before DbCreateFromCsv gets
    // the same name to read the structure.
    DbClose();
  }
  // Empty when CpByName does not know the name. CliUsage must not return, as *page is read below.
  if (!page) {
    CliUsage(MsgText("unknown code page %s", {c.code_page}));
  }
  CliSetSubject(std::string(c.from) + " -> " + std::string(c.table));
  const CsvImportResult result =
      DbCreateFromCsv(c.table, c.from, *page, c.structure_of, c.options, ReportFor(c.from));
  // Reports the output name that DbCopyOutputName derives, which may differ from the name as
  // typed.
  Conclude(c, result, DbCopyOutputName(c.table, kCopyTable), true);
}

}  // namespace zemlak
