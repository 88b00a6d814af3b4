/*
 * Writes the current table to a CSV file. DbCopyToCsv resolves the fields, opens the output,
 * writes the header line and gives RunCopy a job whose line_of callback has CsvLines build the
 * line of a record. CsvLines puts a line together in the table's code page, fetches memo texts
 * through MemoTexts and converts the finished line to the output encoding. A character that the
 * encoding lacks raises no error: the first one is described in the result's `problem`, which the
 * caller has to look at.
 */
#include "runtime/table/csv_export.h"

#include <algorithm>
#include <array>
#include <memory>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/table/copy_job.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/memo_copy.h"
#include "runtime/table/table_names.h"
#include "runtime/values/csv.h"

namespace zemlak {
namespace {

constexpr size_t kReadChunk = 4096;

// The memo texts of one table, read through one open memo file. A text ends at its
// first 0x1A, at the first block of the next text or at the end of the file, so that a
// damaged memo file never makes the output larger than the texts it holds.
class MemoTexts {
 public:
  // Text searches starts_ with upper_bound and so relies on its ascending order. The size is taken
  // once, here, and bounds all later reads.
  explicit MemoTexts(WorkArea& area) : starts_(table_internal::MemoStarts(area)) {
    handle_ = FileOpen(table_internal::MemoNameOf(area), kOpenRead, ShareMode::kDenyNone, false);
    if (handle_ < 0) RtError(RuntimeError::kOpenFailed);
    size_ = FileSeek(handle_, 0, SeekOrigin::kEnd);
  }
  ~MemoTexts() { FileClose(handle_); }
  // A copy would close the same handle a second time.
  MemoTexts(const MemoTexts&) = delete;
  MemoTexts& operator=(const MemoTexts&) = delete;

  // The text starting at `block` (0: none); valid until the next call.
  std::string_view Text(uint32_t block) {
    text_.clear();
    if (block == 0) return text_;
    // Finds the first start beyond `block`. With starts 1, 3 and 7, the text at block 3 may run up
    // to block 7, while the one at block 7 may run to the end of the file. A block number past the
    // end of the file gives an empty text, as the loop is not entered.
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), block);
    const uint64_t limit = std::min<uint64_t>(
        size_, next == starts_.end() ? UINT64_MAX : uint64_t{*next} * memo::kBlockSize);
    std::array<uint8_t, kReadChunk> chunk{};
    for (uint64_t at = uint64_t{block} * memo::kBlockSize; at < limit;) {
      const auto want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), limit - at));
      const uint32_t got =
          FileReadAt(handle_, static_cast<int64_t>(at), std::span(chunk).first(want));
      // Searches just the `got` bytes of this read, since the rest of the chunk may hold bytes of
      // the one before. Reading nothing ends the loop too, or `at` would stand still.
      const auto end = std::find(chunk.begin(), chunk.begin() + got, memo::kEnd);
      text_.append(chunk.begin(), end);
      if (got == 0 || end != chunk.begin() + got) break;
      at += got;
    }
    return text_;
  }

 private:
  std::vector<uint32_t> starts_;
  int handle_ = -1;
  uint64_t size_ = 0;
  std::string text_;
};

// Gives four hex digits up to U+FFFF and six above it: 0x20AC becomes U+20AC, and 0x1F600 becomes
// U+01F600.
std::string CharacterName(char32_t ch) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int shift = ch > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) hex += kDigits[(ch >> shift) & 15];
  return "U+" + hex;
}

// The lines of the CSV file, built in the table's code page (the separator, quotes and
// line ends are ASCII, the same in every code page) and converted whole.
class CsvLines {
 public:
  // Keeps references to `area` and `options`, which must outlive this object. The memo file is
  // opened only when a memo field is among the chosen ones; clearing bit 0x20 makes a lower-case
  // type letter count as its capital.
  CsvLines(WorkArea& area, const CsvExportOptions& options, std::vector<const FieldDesc*> fields)
      : area_(area), options_(options), fields_(std::move(fields)) {
    const bool memo = std::any_of(fields_.begin(), fields_.end(),
                                  [](const FieldDesc* f) { return (f->type & ~0x20) == 'M'; });
    if (memo && area.has_memo) memo_ = std::make_unique<MemoTexts>(area);
  }

  void Header(std::string& out) {
    text_.clear();
    if (keep()) text_.append(kCsvDeletedColumn);
    for (size_t i = 0; i < fields_.size(); ++i) {
      // With the deleted column kept, the first field needs a separator as well, because that
      // column stands before it.
      if (i > 0 || keep()) text_.push_back(options_.separator);
      CsvAppendField(text_, fields_[i]->Name(), options_.separator);
    }
    Convert(0, out);
  }

  // Appends the line without a line end. When deleted records are kept, the line of a live record
  // starts with a separator, its first column being empty.
  void Line(uint32_t rec_no, std::string_view record, std::string& out) {
    text_.clear();
    if (keep() && record[0] == dbf::kDeletedFlag) text_.push_back('*');
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (i > 0 || keep()) text_.push_back(options_.separator);
      value_.clear();
      Value(*fields_[i], record, value_);
      CsvAppendField(text_, value_, options_.separator);
    }
    // A row of one empty value would be an empty line, which readers pass over.
    if (text_.empty()) text_ = "\"\"";
    Convert(rec_no, out, record);
  }

  const std::string& problem() const { return problem_; }

 private:
  bool keep() const { return options_.deleted == CopyDeleted::kKeep; }

  // Appends the plain value, without quotes. A memo field gives an empty value when the table has
  // no memo file.
  void Value(const FieldDesc& field, std::string_view record, std::string& out) {
    const std::string_view bytes = record.substr(field.offset, field.len);
    if ((field.type & ~0x20) != 'M') {
      CsvFieldText(static_cast<char>(field.type & ~0x20), bytes, options_.style, out);
    } else if (memo_) {
      CsvMemoText(memo_->Text(table_internal::MemoBlockOf(bytes)), out);
    }
  }

  // Appends `text` in the file's encoding; false (with `failed` set) when it lacks a character.
  bool Encode(std::string_view text, std::string& out, char32_t& failed) const {
    const CodePage page = area_.code_page;
    if (options_.encoding == page) {
      out.append(text);
      return true;
    }
    if (options_.encoding == CodePage::kUtf8) {
      CpAppendUtf8(page, text, out);
      return true;
    }
    // Two different single-byte pages have no direct path here, so the text takes a detour through
    // UTF-8.
    return CpFromUtf8(options_.encoding, CpToUtf8(page, text), out, failed);
  }

  // Converts text_ whole, and on the first failure encodes the values one by one to find the field
  // to name. Later failures return early, so problem_ keeps describing the first. A rec_no of 0
  // stands for the header, where the field names are tried instead of values.
  void Convert(uint32_t rec_no, std::string& out, std::string_view record = {}) {
    char32_t failed = 0;
    if (Encode(text_, out, failed) || !problem_.empty()) return;
    std::string where =
        rec_no == 0 ? MsgText("the header") : MsgText("record %s", {std::to_string(rec_no)});
    for (const FieldDesc* field : fields_) {
      std::string value;
      std::string ignored;
      if (rec_no == 0) {
        value = field->Name();
      } else {
        Value(*field, record, value);
      }
      // The result is thrown away; the call serves to find the field and to set `failed` to the
      // character in it.
      if (!Encode(value, ignored, failed)) {
        where = MsgText("%s, field %s", {where, field->Name()});
        break;
      }
    }
    problem_ = MsgText("%s: the character %s has no form in code page %s",
                       {where, CharacterName(failed), CpName(options_.encoding)});
  }

  WorkArea& area_;
  const CsvExportOptions& options_;
  std::vector<const FieldDesc*> fields_;
  std::unique_ptr<MemoTexts> memo_;
  std::string text_;
  std::string value_;
  std::string problem_;
};

}  // namespace

std::string DbCsvOutputName(std::string_view name) { return PathWithDefaultExtension(name, "csv"); }

CsvExportResult DbCopyToCsv(std::string_view name, const CsvExportOptions& options) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  std::vector<const FieldDesc*> fields;
  for (const std::string& ref : options.fields) {
    WorkArea* place = area;
    const FieldDesc* field = DbFieldLookup(place, ref);
    if (field == nullptr) RtError(RuntimeError::kNoField);
    fields.push_back(field);
  }
  if (options.fields.empty()) {
    for (const FieldDesc& field : area->fields) fields.push_back(&field);
  }
  // Field names are resolved and the memo file is opened before the output is truncated, so an
  // error in either leaves an existing CSV file as it was.
  CsvLines lines(*area, options, std::move(fields));
  table_internal::OutputFiles outputs;
  table_internal::CopyJob job;
  job.mode = kCopySdf;
  job.handle = outputs.Add(FileOpen(DbCsvOutputName(name),
                                    kOpenReadWrite | kOpenCreate | kOpenTruncate,
                                    ShareMode::kDenyAll, false));
  if (job.handle < 0) RtError(RuntimeError::kOpenFailed);
  job.skip_deleted = options.deleted == CopyDeleted::kSkip;
  // Holds a reference to `lines`, which therefore has to live until RunCopy returns.
  job.line_of = [&lines](uint32_t rec_no, std::string_view record, std::string& line) {
    lines.Line(rec_no, record, line);
  };
  std::string header;
  // Converted like the records, and before them, so a field name that cannot be encoded is the
  // problem reported.
  lines.Header(header);
  header += "\r\n";
  CacheBufferedWrite(job.handle, {reinterpret_cast<const uint8_t*>(header.data()), header.size()});
  // Has to match the bytes just written, or the records would overlap the header or leave a gap.
  // It is the length after conversion: an umlaut in a field name counts as two bytes in UTF-8.
  job.position = header.size();
  CsvExportResult result;
  result.written = table_internal::RunCopy(*area, 0, {}, job);
  // Read after RunCopy, because converting the records may set it.
  result.problem = lines.problem();
  return result;
}

}  // namespace zemlak
