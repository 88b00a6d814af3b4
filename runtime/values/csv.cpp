/*
 * Reads CSV text that arrives in pieces of any size and hands each finished record to a callback,
 * and writes single fields in the same quoting. Feed drives a state machine one byte at a time;
 * the state, the open field and the line count live in the parser, so a piece may end anywhere,
 * even between CR and LF. Finish must follow the last piece, as a record without a line end is
 * delivered only there. Once failed, by bad input or by a callback returning false, the parser
 * refuses everything further.
 */
#include "runtime/values/csv.h"

#include <algorithm>

#include "runtime/core/message.h"

namespace zemlak {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

CsvParser::CsvParser(char separator, bool utf8) : separator_(separator), bom_pending_(utf8) {}

bool CsvParser::Fail(std::string_view reason) {
  error_.row = record_row_;
  // Counts from 1: with two fields complete, the fault lies in column 3.
  error_.column = static_cast<uint32_t>(count_ + 1);
  error_.reason = reason;
  state_ = State::kFailed;
  return false;
}

bool CsvParser::Add(char c) {
  if (field_.size() >= kCsvMaxField) return Fail(MsgText("a value longer than 16 MiB"));
  field_.push_back(c);
  return true;
}

void CsvParser::EndField() {
  if (count_ == fields_.size()) fields_.emplace_back();
  // Swapping lets the strings of earlier records be used again with their memory. Entries from
  // count_ on are leftovers, and the callback's span is good only during the call.
  fields_[count_].swap(field_);
  field_.clear();
  ++count_;
  record_begun_ = true;
}

// A blank line has begun no record, so it is passed over without a call.
bool CsvParser::EndRecord(const CsvRecordFn& record) {
  const bool go_on =
      !record_begun_ || record(record_row_, std::span<const std::string>(fields_.data(), count_));
  count_ = 0;
  record_begun_ = false;
  if (!go_on) state_ = State::kFailed;
  return go_on;
}

bool CsvParser::Feed(std::string_view bytes, const CsvRecordFn& record) {
  if (state_ == State::kFailed) return false;
  // A byte order mark may arrive split over pieces; what is no mark is read as text.
  while (bom_pending_ && !bytes.empty()) {
    if (bytes[0] != kByteOrderMark[bom_seen_]) {
      bom_pending_ = false;
      // The flag is cleared first, so this inner call goes straight to the text. For EF BB 41 it
      // reads EF BB as text, then the loop below goes on with 41.
      if (bom_seen_ > 0 && !Feed(kByteOrderMark.substr(0, bom_seen_), record)) return false;
      break;
    }
    bytes.remove_prefix(1);
    if (++bom_seen_ == kByteOrderMark.size()) bom_pending_ = false;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::kAfterCr:
        // An LF right after CR belongs to the same line end and is swallowed; any other byte
        // starts the next record.
        state_ = State::kFieldStart;
        if (c == '\n') break;
        [[fallthrough]];
      case State::kFieldStart:
        if (c == '"') {
          record_begun_ = true;
          state_ = State::kQuoted;
        } else if (c == separator_) {
          EndField();
        } else if (c == '\r' || c == '\n') {
          // A separator just before the line end leaves an empty last field: "a," gives "a" and
          // "".
          if (record_begun_) EndField();
          if (!EndRecord(record)) return false;
          record_row_ = ++line_;
          state_ = c == '\r' ? State::kAfterCr : State::kFieldStart;
        } else {
          record_begun_ = true;
          state_ = State::kPlain;
          if (!Add(c)) return false;
        }
        break;
      // After a closing quote, a separator or line end acts as it does after plain text. A second
      // quote instead means one literal quote: "a""b" reads as a"b. In a plain value a quote is an
      // ordinary character.
      case State::kPlain:
      case State::kQuoteInQuoted:
        if (c == separator_) {
          EndField();
          state_ = State::kFieldStart;
        } else if (c == '\r' || c == '\n') {
          EndField();
          if (!EndRecord(record)) return false;
          record_row_ = ++line_;
          state_ = c == '\r' ? State::kAfterCr : State::kFieldStart;
        } else if (state_ == State::kQuoteInQuoted) {
          if (c != '"') return Fail(MsgText("a quote inside a quoted value must be doubled (\"\")"));
          state_ = State::kQuoted;
          if (!Add(c)) return false;
        } else if (!Add(c)) {
          return false;
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          state_ = State::kQuoteInQuoted;
        } else {
          // Only line_ moves on; record_row_ keeps the line where the record began, which is the
          // row reported.
          if (c == '\n') ++line_;
          if (!Add(c)) return false;
        }
        break;
      case State::kFailed: return false;
    }
  }
  return true;
}

bool CsvParser::Finish(const CsvRecordFn& record) {
  if (bom_pending_) {
    bom_pending_ = false;
    if (bom_seen_ > 0 && !Feed(kByteOrderMark.substr(0, bom_seen_), record)) return false;
  }
  switch (state_) {
    case State::kFailed: return false;
    case State::kQuoted: return Fail(MsgText("the quoted value is not closed"));
    case State::kPlain:
    case State::kQuoteInQuoted: EndField(); break;
    case State::kFieldStart:
      if (record_begun_) EndField();
      break;
    // The CR has already delivered its record, so EndRecord finds nothing begun.
    case State::kAfterCr: break;
  }
  return EndRecord(record);
}

// The text a"b is written as "a""b", which CsvParser reads back as a"b.
void CsvAppendField(std::string& line, std::string_view text, char separator) {
  const bool quoted = std::any_of(text.begin(), text.end(), [separator](char c) {
    return c == separator || c == '"' || c == '\r' || c == '\n';
  });
  if (!quoted) {
    line.append(text);
    return;
  }
  line.push_back('"');
  for (const char c : text) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

}  // namespace zemlak
