// The record pass of the check: the records read front to back in large pieces, each
// one's flag and values tested where the format knows their form.
#include <algorithm>

#include "runtime/core/file.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/value_check.h"

namespace zemlak::table_internal {
namespace {

constexpr size_t kPiece = 256 * 1024;

std::string_view TypeName(char type) {
  switch (type) {
    case 'D': return "date";
    case 'L': return "logical";
    default: return "number";
  }
}

}  // namespace

RecordReader::RecordReader(int handle, const DbfLayout& layout)
    : handle_(handle),
      start_(layout.start),
      rec_len_(layout.rec_len),
      records_(layout.records),
      piece_(std::max<size_t>(kPiece / std::max<uint32_t>(layout.rec_len, 1), 1) *
             std::max<uint32_t>(layout.rec_len, 1)) {}

std::span<const uint8_t> RecordReader::Next() {
  if (rec_ >= records_ || rec_len_ == 0) return {};
  if (at_ + rec_len_ > held_) {
    const uint32_t count =
        std::min<uint32_t>(static_cast<uint32_t>(piece_.size() / rec_len_), records_ - read_);
    const auto want = static_cast<size_t>(count) * rec_len_;
    const uint32_t got = FileReadAt(handle_, static_cast<int64_t>(start_ + uint64_t{read_} * rec_len_),
                                    std::span(piece_).first(want));
    // A file that shrank under the check ends its records.
    held_ = got - got % rec_len_;
    read_ += static_cast<uint32_t>(held_ / rec_len_);
    at_ = 0;
    if (held_ == 0) {
      records_ = rec_;
      return {};
    }
  }
  const std::span<const uint8_t> record(piece_.data() + at_, rec_len_);
  at_ += rec_len_;
  ++rec_;
  return record;
}

RecordCheck::RecordCheck(const DbfLayout& layout, MemoCheck& memo, Reporter& out)
    : layout_(layout), memo_(memo), out_(out) {
  for (const FieldDesc& field : layout.fields) {
    if (DbTypeChecked(field.type) && field.len > 0) {
      checked_.push_back({&field, static_cast<char>(field.type & ~0x20)});
    }
  }
}

void RecordCheck::Record(uint32_t rec, std::span<const uint8_t> bytes) {
  const std::string_view record(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!DbFlagValid(bytes[0])) {
    if (CheckLine* line = out_.Add(CheckKind::kRecords, CheckClass::kLoses, rec)) {
      line->text = Where(rec) + ": the deletion flag " + Quoted(record.substr(0, 1)) +
                   " is neither blank nor *";
    }
  }
  for (const Checked& c : checked_) {
    const std::string_view value = record.substr(c.field->offset, c.field->len);
    if (c.type == 'M') {
      memo_.Pointer(rec, *c.field, value);
    } else if (!DbValueValid(c.type, value)) {
      const std::string_view name = c.field->Name();
      if (CheckLine* line = out_.Add(CheckKind::kRecords, CheckClass::kLoses, rec, name)) {
        line->text = Where(rec, name) + ": " + Quoted(value) + " is not a valid " +
                     std::string(TypeName(c.type));
      }
    }
  }
  if (layout_.rec_len > layout_.data_len) {
    const std::string_view rest = record.substr(layout_.data_len);
    if (rest.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos) {
      if (CheckLine* line = out_.Add(CheckKind::kRecords, CheckClass::kLoses, rec)) {
        line->text = Where(rec) + ": " + std::to_string(rest.size()) +
                     " bytes after the last field hold " + Quoted(rest) +
                     "; a repair leaves them out";
      }
    }
  }
}

}  // namespace zemlak::table_internal
