// The record pass of the check: the records read front to back in large pieces, each
// one's flag and values tested where the format knows their form.
#include <algorithm>

#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/value_check.h"

namespace zemlak::table_internal {
namespace {

// Upper bound for one read, rounded down to whole records by the constructor: records of 100 bytes
// give 655 of them, 65500 bytes. A record longer than this gets a buffer of exactly its own
// length.
constexpr size_t kPiece = 64 * 1024;

// The line of an invalid value of a field of type `type` (upper case).
std::string Invalid(char type, std::string_view where, std::string_view value) {
  switch (type) {
    case 'D': return MsgText("%s: %s is not a valid date", {where, value});
    case 'L': return MsgText("%s: %s is not a valid logical", {where, value});
    default: return MsgText("%s: %s is not a valid number", {where, value});
  }
}

}  // namespace

// A record length of 0 is taken as 1 here only to keep the divisions defined; NextPiece then
// refuses to read at all.
RecordReader::RecordReader(int handle, const DbfLayout& layout)
    : handle_(handle),
      start_(layout.start),
      rec_len_(layout.rec_len),
      records_(layout.records),
      piece_(std::max<size_t>(kPiece / std::max<uint32_t>(layout.rec_len, 1), 1) *
             std::max<uint32_t>(layout.rec_len, 1)) {}

// Fills the one buffer with the next run of whole records. The span points into that buffer, so it
// holds only until the next read; an empty span means the end.
std::span<const uint8_t> RecordReader::NextPiece() {
  if (read_ >= records_ || rec_len_ == 0) return {};
  const uint32_t count =
      std::min<uint32_t>(static_cast<uint32_t>(piece_.size() / rec_len_), records_ - read_);
  const auto want = static_cast<size_t>(count) * rec_len_;
  // The record count is widened to 64 bits before the multiplication, as a table's byte offset can
  // exceed 32 bits.
  const uint32_t got = FileReadAt(handle_, static_cast<int64_t>(start_ + uint64_t{read_} * rec_len_),
                                  std::span(piece_).first(want));
  // A file that shrank under the check ends its records.
  held_ = got - got % rec_len_;
  read_ += static_cast<uint32_t>(held_ / rec_len_);
  // With records of 100 bytes, a read that yields 250 keeps 200, counts two records and makes them
  // the last, so the next call returns empty.
  if (held_ < want) records_ = read_;
  return std::span<const uint8_t>(piece_).first(held_);
}

// Hands out single records from the same buffer, refilling it once the next record would reach
// past the bytes held. A returned record is overwritten by that refill.
std::span<const uint8_t> RecordReader::Next() {
  if (at_ + rec_len_ > held_) {
    if (NextPiece().empty()) return {};
    at_ = 0;
  }
  const std::span<const uint8_t> record(piece_.data() + at_, rec_len_);
  at_ += rec_len_;
  ++rec_;
  return record;
}

// Keeps pointers to the layout's field descriptors, so the layout must outlive this object with
// its fields unmoved.
RecordCheck::RecordCheck(const DbfLayout& layout, MemoCheck& memo, Reporter& out)
    : layout_(layout), memo_(memo), out_(out) {
  for (const FieldDesc& field : layout.fields) {
    if (!DbTypeChecked(field.type) || field.len == 0) continue;
    // Clearing bit 0x20 turns a lower-case letter into upper case: 'd' (0x64) becomes 'D' (0x44).
    const auto type = static_cast<char>(field.type & ~0x20);
    if (type == 'M') {
      memo_fields_.push_back(&field);
    } else {
      checked_.push_back({&field, type});
    }
  }
}

// `first` is the record number of the piece's first record. Memo pointers are passed on in record
// order whether or not the piece had faults, and for deleted records too.
void RecordCheck::Piece(uint32_t first, std::span<const uint8_t> piece) {
  const uint32_t len = layout_.rec_len;
  const auto count = static_cast<uint32_t>(piece.size() / len);
  // The quick test builds no text; only a piece that fails it is walked record by record to name
  // the faults. Clean must therefore reject whatever Record reports, or a fault would go
  // unreported.
  if (!Clean(piece)) {
    for (uint32_t i = 0; i < count; ++i) Record(first + i, piece.subspan(size_t{i} * len, len));
  }
  if (memo_fields_.empty()) return;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view record(reinterpret_cast<const char*>(piece.data()) + size_t{i} * len, len);
    for (const FieldDesc* field : memo_fields_) {
      memo_.Pointer(first + i, *field, record.substr(field->offset, field->len));
    }
  }
}

bool RecordCheck::Clean(std::span<const uint8_t> piece) const {
  const size_t len = layout_.rec_len;
  const std::string_view all(reinterpret_cast<const char*>(piece.data()), piece.size());
  // Tests one column down the whole piece and stops at the first bad value: with records of 100
  // bytes, offset 1 visits 1, 101, 201 and so on.
  const auto each = [&](size_t offset, size_t width, auto valid) {
    for (size_t at = offset; at < all.size(); at += len) {
      if (!valid(all.substr(at, width))) return false;
    }
    return true;
  };
  if (!each(0, 1, [](std::string_view flag) { return DbFlagValid(static_cast<uint8_t>(flag[0])); })) {
    return false;
  }
  for (const Checked& c : checked_) {
    const size_t at = c.field->offset;
    const size_t width = c.field->len;
    const bool clean =
        c.type == 'D'   ? each(at, width, [](std::string_view v) { return DbDateValid(v); })
        : c.type == 'L' ? each(at, width, [](std::string_view v) { return DbLogicalValid(v); })
                        : each(at, width, [](std::string_view v) { return DbNumberValid(v); });
    if (!clean) return false;
  }
  if (len == layout_.data_len) return true;
  // Bytes past the last field may be blanks or zeros. The explicit length 2 keeps the zero in the
  // set, which a plain C string would end at.
  return each(layout_.data_len, len - layout_.data_len, [](std::string_view rest) {
    return rest.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
  });
}

void RecordCheck::Record(uint32_t rec, std::span<const uint8_t> bytes) {
  const std::string_view record(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!DbFlagValid(bytes[0])) {
    // Add returns null when there is no line to fill, so the text is built only for a line that is
    // kept.
    if (CheckLine* line = out_.Add(CheckKind::kRecords, CheckClass::kLoses, rec)) {
      line->text = MsgText("%s: the deletion flag %s is neither blank nor *",
                           {Where(rec), Quoted(record.substr(0, 1))});
    }
  }
  for (const Checked& c : checked_) {
    const std::string_view value = record.substr(c.field->offset, c.field->len);
    if (!DbValueValid(c.type, value)) {
      const std::string_view name = c.field->Name();
      if (CheckLine* line = out_.Add(CheckKind::kRecords, CheckClass::kLoses, rec, name)) {
        line->text = Invalid(c.type, Where(rec, name), Quoted(value));
      }
    }
  }
  if (layout_.rec_len > layout_.data_len) {
    const std::string_view rest = record.substr(layout_.data_len);
    if (rest.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos) {
      // No field name is given, since these bytes belong to no field.
      if (CheckLine* line = out_.Add(CheckKind::kRecords, CheckClass::kLoses, rec)) {
        line->text = MsgText("%s: %s bytes after the last field hold %s; a repair leaves them out",
                             {Where(rec), std::to_string(rest.size()), Quoted(rest)});
      }
    }
  }
}

}  // namespace zemlak::table_internal
