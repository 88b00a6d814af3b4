#pragma once
// CSV text as RFC 4180 writes it and spreadsheets read it: records of fields split by a
// separator (",", ";" or a tab), a field in double quotes when it holds the separator,
// a quote or a line end, a quote inside such a field doubled, CR LF after each record.
// The parser takes the bytes in pieces of any size and hands out whole records; it
// reads CR LF, LF and a lone CR as line ends and passes over empty lines (they still
// count as rows, as a spreadsheet shows them). Pure: no files, no code pages.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemlak {

// The longest field the parser holds (bytes); a longer one is a malformed record.
inline constexpr size_t kCsvMaxField = 16 * 1024 * 1024;

// Where and why a record is not CSV. Rows and columns count from 1 (the header is row 1).
struct CsvSyntaxError {
  uint32_t row = 0;
  uint32_t column = 0;
  std::string reason;
};

// One record: its row (the line it starts on, from 1) and its fields, unquoted.
// Returns false to stop the parse.
using CsvRecordFn = std::function<bool(uint32_t row, std::span<const std::string> fields)>;

class CsvParser {
 public:
  // With `utf8`, a byte order mark at the very start is passed over.
  CsvParser(char separator, bool utf8);
  // Parses the next piece of the input, calling `record` for each record it completes.
  // False once the input is malformed (error() says where; nothing more is parsed) or
  // `record` asked to stop.
  bool Feed(std::string_view bytes, const CsvRecordFn& record);
  // The end of the input: completes a last record without line end. False as Feed.
  bool Finish(const CsvRecordFn& record);
  const CsvSyntaxError& error() const { return error_; }

 private:
  enum class State : uint8_t { kFieldStart, kPlain, kQuoted, kQuoteInQuoted, kAfterCr, kFailed };
  bool Fail(std::string_view reason);
  bool EndRecord(const CsvRecordFn& record);
  void EndField();
  bool Add(char c);

  char separator_;
  bool bom_pending_;
  size_t bom_seen_ = 0;
  State state_ = State::kFieldStart;
  uint32_t line_ = 1;        // the line being read
  uint32_t record_row_ = 1;  // the line the current record began on
  bool record_begun_ = false;
  std::vector<std::string> fields_;
  size_t count_ = 0;  // fields of the current record in fields_ (kept for their capacity)
  std::string field_;
  CsvSyntaxError error_;
};

// Appends `text` as one CSV field: in double quotes, with quotes doubled, when it holds
// `separator`, a quote, CR or LF; else as it is.
void CsvAppendField(std::string& line, std::string_view text, char separator);

}  // namespace zemlak
