#pragma once
// What the check's units and the repair share: the collector of a report's lines, the
// facts found about a table and its memo file, and the one reader of a table's
// records. Not part of the engine's interface. Files are opened for reading only,
// denying nobody, and read front to back in large pieces, never through the cache.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/block_bitmap.h"
#include "runtime/table/dbf_layout.h"
#include "runtime/table/table_check.h"

namespace zemlak::table_internal {

// Fills a CheckReport: counts every problem, keeps the lines of the first
// kCheckLinesPerKind of each kind and as many notes.
class Reporter {
 public:
  // `lines` false: only counts (no line is kept, so nothing asks for records' names).
  // Room for every line is made at once: a line Add returns stays where it is.
  explicit Reporter(CheckReport& report, bool lines = true) : report_(report), lines_(lines) {
    for (CheckKindReport& kind : report.kinds) kind.lines.reserve(kCheckLinesPerKind);
  }
  // Whether the next problem of `kind` gets a line (so its text is worth making).
  bool Shows(CheckKind kind) const {
    return lines_ && report_.Of(kind).count < kCheckLinesPerKind;
  }
  // Counts a problem; returns the line kept for it (text still empty; it stays valid
  // while the report lives and no line is added to it from elsewhere), or nullptr.
  CheckLine* Add(CheckKind kind, CheckClass cls, uint32_t record = 0, std::string_view field = {});
  void Problem(CheckKind kind, CheckClass cls, std::string text, uint32_t record = 0,
               std::string_view field = {});
  void Note(CheckKind kind, std::string text);
  // A line of the indexes' checks: a problem a rebuilt index mends. `kind` names the
  // sort of problem and is not shown.
  void Line(std::string_view kind, const std::string& line);

 private:
  CheckReport& report_;
  bool lines_;
};

// `bytes` for a report line: printable ASCII as it is, a quote or backslash escaped,
// every other byte as \xNN (a damaged field name must not reach a terminal as it is).
std::string Printable(std::string_view bytes);
// "record 5 field NAME", or "record 5" without a field.
std::string Where(uint32_t record, std::string_view field = {});
// Printable(bytes) in quotes.
std::string Quoted(std::string_view bytes);

struct MemoFacts {
  bool expected = false;    // the table has memo fields
  std::string name;         // the memo file found; empty when none
  uint32_t size = 0;        // bytes
  uint32_t blocks = 0;      // blocks it holds, the last one perhaps short
  uint32_t next_free = 0;   // as its header says (0 when it has no header)
  bool header = false;      // the file is long enough for its next free block
  uint32_t text_end = 1;    // after the memo check: the block after the texts' last one
  // Blocks where a record's text starts; after the memo check only those holding a
  // text (a pointer past the end sets nothing).
  BlockBitmap starts;
};

struct TableFacts {
  std::string path;  // the table file
  int handle = -1;   // open for reading while the check or repair runs
  uint32_t size = 0;
  DbfLayout layout;
  MemoFacts memo;
};

// Opens the table file (raising kOpenFailed when it cannot be) and finds its layout
// and memo file; the caller closes facts.handle. Reports the header's problems.
TableFacts CheckHeader(std::string_view path, Reporter& out);

// Reads the records of a table file front to back in pieces of about 256 KiB. Use
// either Next() or NextPiece() on one reader.
class RecordReader {
 public:
  RecordReader(int handle, const DbfLayout& layout);
  // The next record's bytes (layout.rec_len of them), empty after the last whole
  // record; valid until the next call. Read failures raise kReadFailed.
  std::span<const uint8_t> Next();
  // The number (from 1) of the record Next() gave last.
  uint32_t rec() const { return rec_; }
  // The next piece of whole records, empty after the last; valid until the next call.
  std::span<const uint8_t> NextPiece();
  // The number (from 1) of the first record of the piece NextPiece() gave last.
  uint32_t first() const { return read_ - static_cast<uint32_t>(held_ / rec_len_) + 1; }

 private:
  int handle_;
  uint64_t start_;
  uint32_t rec_len_;
  uint32_t records_;
  std::vector<uint8_t> piece_;
  size_t at_ = 0;
  size_t held_ = 0;
  uint32_t rec_ = 0;
  uint32_t read_ = 0;  // records read into pieces so far
};

// The memo side of a check: the pointers of the record pass, then one pass over the
// memo file, then the names of the records behind the problems it found.
class MemoCheck {
 public:
  MemoCheck(TableFacts& facts, Reporter& out);
  // A memo field of record `rec` during the record pass.
  void Pointer(uint32_t rec, const FieldDesc& field, std::string_view bytes);
  // After the record pass: reads the memo file, reports its problems and notes, and
  // names the records behind them (another pass over the records when needed).
  void Finish();

 private:
  struct Pending {
    CheckLine* line;
    enum class What { kShared, kRunsInto, kNoText, kNoEnd } what;
    uint32_t block;
    uint32_t other;  // kRunsInto: the block it runs into
  };
  void Scan();
  void NameRecords();

  TableFacts& facts_;
  Reporter& out_;
  std::vector<Pending> pending_;  // at most kCheckLinesPerKind
  uint32_t lost_ = 0;             // pointers into a memo file that is missing
};

// The record pass: every record's flag, its values, the bytes after its last field
// (where records are longer than their fields) and, through `memo`, its memo pointers.
class RecordCheck {
 public:
  RecordCheck(const DbfLayout& layout, MemoCheck& memo, Reporter& out);
  // Checks the records of `piece` (whole ones), the first of them record `first`.
  void Piece(uint32_t first, std::span<const uint8_t> piece);

 private:
  // Whether every record of `piece` passes the tests of the records kind: one field
  // at a time over all the records, the quick way for the common case.
  bool Clean(std::span<const uint8_t> piece) const;
  // The records kind's tests of one record, reporting what fails.
  void Record(uint32_t rec, std::span<const uint8_t> bytes);

  struct Checked {
    const FieldDesc* field;
    char type;  // upper case
  };
  const DbfLayout& layout_;
  MemoCheck& memo_;
  Reporter& out_;
  std::vector<Checked> checked_;  // the fields whose values can be invalid, memo fields apart
  std::vector<const FieldDesc*> memo_fields_;
};

}  // namespace zemlak::table_internal
