#pragma once
// The command line's CSV import:
//   zemlak --append-from IN.csv [--csv[=SEP]] [--encoding E] [--index A.NDX,...] [--dry-run] T
//   zemlak --create T --from IN.csv [--structure-of S] [--csv[=SEP]] [--encoding E]
//          [--codepage NAME] [--dry-run]
// Problems go to standard error as "zemlak: IN.csv: ..." lines, then a last line that
// says nothing was written, with exit status 1; the count of records appended (or
// checked) goes to standard output.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/csv_import.h"

namespace zemlak {

struct CliImport {
  std::string_view from;          // the CSV file
  std::string_view table;         // the table appended to or made
  std::string_view structure_of;  // --create: the table whose structure to take
  std::vector<std::string> indexes;  // --append-from: the indexes to keep up to date
  std::string_view code_page;     // --codepage, empty when not given
  CsvImportOptions options;
};

// --append-from (the runtime started); returns with the exit status set.
void CliAppendFrom(const CliImport& c);
// --create (the runtime started); returns with the exit status set.
void CliCreateFrom(const CliImport& c);

}  // namespace zemlak
