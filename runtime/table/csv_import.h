#pragma once
// APPEND FROM a CSV file, and a new table made from one: the header row maps columns
// to fields by name (any case), every value of every row is checked against its field
// before anything is written (too long, no number, more decimals, no date, no
// logical, a character the table's code page lacks), and only a file without a
// problem is appended, all of its rows or none: records, header, memo texts and the
// indexes open on the table go in through one journal (append_journal.h). Problems
// and notices go to a report, one line each; the file is read twice (check, write).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/values/code_page.h"

namespace zemlak {

struct CsvImportOptions {
  char separator = ',';
  CodePage encoding = CodePage::kUtf8;  // of the CSV file
  bool dry_run = false;                 // check and report only
};

// One line of the report (a problem, a skipped column, a field name made), without
// the file's name and without line end.
using CsvReport = std::function<void(std::string_view line)>;

// Problems reported one by one; the rest are counted in one last line.
inline constexpr uint32_t kCsvReportLimit = 20;

struct CsvImportResult {
  uint32_t rows = 0;      // data rows in the file (the header not counted)
  uint32_t problems = 0;  // problems found; nothing was written when not 0
  bool written = false;   // the rows are in the table
};

// Appends the rows of CSV file `csv` to the current table, opened for exclusive use
// (with the indexes to keep), as described above; a column with no field of its name
// is reported and skipped, a field with no column stays blank, and a column
// "_DELETED" marks the rows holding "*" (or a true logical) as deleted. Leaves the
// table on its first record. Raises kNoTable, kReadOnly, kFileLockFailed (the table
// is shared), kOpenFailed (the file cannot be read), kReadFailed (it changed between
// the two readings), and what writing raises; after a raise the orderly end (or the
// next open) puts the old table back.
CsvImportResult DbAppendFromCsv(std::string_view csv, const CsvImportOptions& options,
                                const CsvReport& report);

// Creates table `table` ("DBF" added when it has no extension; it must not exist) in
// code page `page` and appends the rows of `csv` to it. Its fields are those of table
// `structure_of` when that is not empty, else inferred from every row of the file
// (csv_value.h: CsvInferField, CsvFieldNames; each name that differs from its header
// is reported). The new table (and memo file) appear whole or not at all. Raises as
// DbAppendFromCsv, and kOpenFailed when `structure_of` cannot be opened.
CsvImportResult DbCreateFromCsv(std::string_view table, std::string_view csv, CodePage page,
                                std::string_view structure_of, const CsvImportOptions& options,
                                const CsvReport& report);

}  // namespace zemlak
