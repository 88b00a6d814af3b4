#pragma once
// COPY TO a CSV file that spreadsheets read right: a header row of field names, then
// one row per record with each value as its field type reads (csv_value.h), memo
// fields as their texts, the texts converted from the table's code page to the chosen
// encoding; quoting as RFC 4180 has it, CR LF after every row, no 0x1A. Written front
// to back through the sequential write buffer, as the other COPY TO forms.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/copy_to.h"
#include "runtime/values/code_page.h"
#include "runtime/values/csv_value.h"

namespace zemlak {

struct CsvExportOptions {
  char separator = ',';
  CodePage encoding = CodePage::kUtf8;  // of the file written
  CsvStyle style;
  // kKeep adds the records marked deleted with a first column "_DELETED" ("*" for a
  // marked record, else empty); kSkip leaves them out.
  CopyDeleted deleted = CopyDeleted::kSkip;
  std::vector<std::string> fields;  // the columns in this order; empty: every field
};

// What DbCopyToCsv wrote; `problem` is empty, or names the first record and field
// whose text the encoding cannot hold (the file is then complete but that value wrong:
// the caller does not put it in place).
struct CsvExportResult {
  int32_t written = 0;
  std::string problem;
};

// The file DbCopyToCsv writes for `name`: "csv" added when it has no extension.
std::string DbCsvOutputName(std::string_view name);

// Writes every record of the current table from the top (in the controlling index's
// order, SET DELETED and the filter honoured) to `name`, created or truncated. Raises
// kNoTable, kOpenFailed (cannot create, or the memo file cannot be read), kNoField (a
// listed field does not exist), kWriteFailed, kReadFailed.
CsvExportResult DbCopyToCsv(std::string_view name, const CsvExportOptions& options);

// The name of the column that marks deleted records.
inline constexpr std::string_view kCsvDeletedColumn = "_DELETED";

}  // namespace zemlak
