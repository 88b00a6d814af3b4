#pragma once
// What the two units of the CSV import share: the target a file goes into, the
// reading of the file, the check of its rows (which also builds their records) and
// the inference of a new table's fields. Not part of the engine's interface.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/csv_import.h"
#include "runtime/table/work_area.h"
#include "runtime/values/csv.h"

namespace zemlak::csv_internal {

// What the rows go into: the fields (with their offsets in the record) of a table.
struct Target {
  std::string name;
  std::vector<FieldDesc> fields;  // `area` left null
  uint32_t rec_len = 1;
  CodePage page = CodePage::k437;
  bool memo_file = false;
  // For a table made from the file: the field of each column by position (empty for
  // none); else columns are mapped by their header names.
  std::vector<std::string> column_fields;
};
Target TargetOf(const WorkArea& area);

// Reads CSV file `path` in pieces through the parser; false after a syntax error (in
// `error`) or when `record` stopped. A file that cannot be opened raises kOpenFailed.
bool ReadCsvFile(std::string_view path, const CsvImportOptions& options,
                 const CsvRecordFn& record, CsvSyntaxError& error);

// Problems, reported one by one up to kCsvReportLimit and counted beyond it.
class Problems {
 public:
  explicit Problems(const CsvReport& report) : report_(report) {}
  void Add(const std::string& line);
  void Syntax(const CsvSyntaxError& e);
  // Reports how many went unreported, if any.
  void Close() const;
  uint32_t count() const { return count_; }

 private:
  const CsvReport& report_;
  uint32_t count_ = 0;
};

// Turns the rows of a file into records of the target: each value checked against its
// field and stored in the record's bytes; memo texts kept apart.
class RowBuilder {
 public:
  struct Memo {
    const FieldDesc* field;
    std::string text;
  };
  RowBuilder(const Target& target, const CsvImportOptions& options, Problems& problems);
  // Maps the header's columns (skipped ones to `report`); false when the file cannot
  // go into the target (the problems added).
  bool Header(std::span<const std::string> header, const CsvReport& report);
  // Checks data row `row` and builds its record; false when it has a problem (added).
  bool Row(uint32_t row, std::span<const std::string> values);
  std::string& record() { return record_; }
  const std::vector<Memo>& memos() const { return memos_; }
  uint64_t memo_blocks() const { return memo_blocks_; }

 private:
  char Decimal() const { return options_.separator == ';' ? ',' : '.'; }

  const Target& target_;
  const CsvImportOptions& options_;
  Problems& problems_;
  size_t columns_ = 0;
  std::vector<int> map_;  // per column: the field's index, or kSkipped / kDeletedMark
  std::vector<std::string> names_;  // per column: the header in UTF-8
  std::string record_;
  std::vector<Memo> memos_;
  uint64_t memo_blocks_ = 0;
  std::string text_;
  std::string stored_;
};

// What the check of a whole file found.
struct Checked {
  uint32_t rows = 0;
  uint64_t memo_blocks = 0;  // the memo blocks its texts take
};
// Reads the whole file, checking every row against the target.
Checked CheckFile(std::string_view csv, const Target& target, const CsvImportOptions& options,
                  Problems& problems, const CsvReport& report);

// The fields of a new table in code page `page` for the columns of `csv`, inferred from
// every row; each field name that differs from its header is reported. False (with
// the problems added) when the file cannot make a table.
bool InferTarget(std::string_view csv, CodePage page, const CsvImportOptions& options,
                 Problems& problems, const CsvReport& report, Target& target);

}  // namespace zemlak::csv_internal
