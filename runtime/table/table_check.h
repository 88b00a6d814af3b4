#pragma once
// CHECK of a table with its memo file and index files: reads everything, trusts
// nothing and changes nothing. The report holds the problems by kind: the header
// (version, record count against the file size, header length and terminator,
// record length against the fields, the end mark), the records (deletion flags,
// values that are no number, date or logical of their field), the memo file (next
// free block, pointers past the end or to blocks without a text, blocks several
// records share, texts without end mark; blocks no record uses as a note), and the
// indexes (entries missing, extra, out of order or past the table, after the index's
// structure and key expression were found sound). Each problem has a class: whether
// a repair (table_repair.h) mends it without losing data. The table and memo file
// are read front to back once in large pieces; memory does not grow with the number
// of records (a bit per memo block), except for what the indexes' checks hold.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemlak {

// Lines of one kind beyond this many are only counted.
constexpr uint32_t kCheckLinesPerKind = 20;

enum class CheckKind : uint8_t { kHeader, kRecords, kMemo, kIndexes };
constexpr size_t kCheckKinds = 4;

// What mending a problem costs; the numbers are the exit statuses of --check.
enum class CheckClass : uint8_t {
  kSound = 0,     // no problem
  kMendable = 1,  // a repair mends it without losing data
  kLoses = 3,     // mending it loses data (or it is kept as it is): the line names the record
};

struct CheckLine {
  CheckClass cls = CheckClass::kMendable;
  uint32_t record = 0;  // the record it concerns (from 1); 0 for none
  std::string field;    // the field it concerns; empty for none
  std::string text;     // the line as shown, naming record and field where it has them
};

struct CheckKindReport {
  uint32_t count = 0;              // problems of this kind
  uint32_t losing = 0;             // of them, of class kLoses
  std::vector<CheckLine> lines;    // the first kCheckLinesPerKind problems
  std::vector<std::string> notes;  // facts that are no problem, at most kCheckLinesPerKind
};

struct CheckReport {
  std::string table;  // the table file checked
  std::string memo;   // its memo file; empty when the table has none
  std::array<CheckKindReport, kCheckKinds> kinds;

  const CheckKindReport& Of(CheckKind kind) const { return kinds[static_cast<size_t>(kind)]; }
  CheckKindReport& Of(CheckKind kind) { return kinds[static_cast<size_t>(kind)]; }
  uint32_t Problems() const;
  // kSound without problems, kLoses when any problem is of that class, else kMendable.
  CheckClass Worst() const;
};

// Checks `table` ("DBF" added when it has no extension), its memo file and the index
// files `indexes` (found as DbIndexFileName finds them; one missing is a problem). Opens the files for reading only, denying nobody (with indexes the
// table is opened in the current work area as DbOpen does, and closed again). A table
// or memo file that cannot be opened raises kOpenFailed, a failed read kReadFailed; a
// damaged header is reported, not raised (its indexes are then not checked, which a
// note says).
CheckReport DbCheckFiles(std::string_view table, std::span<const std::string> indexes);

// The name of `kind` in reports: "header", "records", "memo file", "indexes" (catalog
// texts, in English: MsgText translates them).
std::string_view CheckKindName(CheckKind kind);

}  // namespace zemlak
