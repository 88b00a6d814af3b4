/*
 * Checks a CSV file against a table's fields, or works out the fields of a new table, without
 * writing to any table. Both ways read through ReadCsvFile, which hands the parsed rows one at a
 * time to a callback; the first row is the header. CheckFile lets a RowBuilder map that header and
 * then turn each data row into record bytes and memo texts, while InferTarget gathers a shape per
 * column and lays out the fields afterwards. Complaints collect in a Problems object, whose count
 * decides whether the header or the inferred target is accepted.
 */
#include <algorithm>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/table/csv_export.h"
#include "runtime/table/csv_import_internal.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/memo.h"
#include "runtime/table/table_names.h"
#include "runtime/values/csv_value.h"

namespace zemlak::csv_internal {
namespace {

using table_internal::EqualsIgnoreCase;

constexpr size_t kReadPiece = 64 * 1024;
constexpr size_t kShownValue = 60;  // bytes of a value a problem shows
// Both marks are negative, so they cannot collide with a field index in RowBuilder's map_. Row
// must sort them out before it uses an entry as an index.
constexpr int kSkipped = -1;
constexpr int kDeletedMark = -2;
// dBASE III's limits for a new table.
constexpr size_t kMaxFields = 128;
// Includes the deletion flag byte, since rec_len starts at 1.
constexpr uint32_t kMaxRecordLength = 4000;

bool IsMemo(const FieldDesc& field) { return (field.type & ~0x20) == 'M'; }

// Strips blanks only, not tabs. The result is a view into `text` and must not outlive it; text of
// blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text of the file's bytes in UTF-8, for messages, line ends as blanks; `cut` to
// a length a line of the report can show.
std::string Shown(std::string_view bytes, CodePage encoding, bool cut = true) {
  // Bytes declared as UTF-8 pass through unchecked, so a malformed value shows up in the report as
  // it stands in the file.
  std::string text = encoding == CodePage::kUtf8 ? std::string(bytes) : CpToUtf8(encoding, bytes);
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  if (!cut || text.size() <= kShownValue) return text;
  // The cut steps back over continuation bytes (10xxxxxx) so as not to split a character: when a
  // two-byte character fills bytes 59 and 60, `end` moves from 60 to 59 and the whole character
  // goes.
  size_t end = kShownValue;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// `ch` as the report names it: the character in quotes and its number.
std::string CharacterText(char32_t ch) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // Four digits up to U+FFFF, six above: 0x20AC starts at shift 12 and gives 20AC, 0x1F600 starts
  // at shift 20 and gives 01F600.
  for (int shift = ch > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) hex += kDigits[(ch >> shift) & 15];
  std::string utf8;
  // UTF-8 by hand, one to four bytes by size: U+20AC falls in the three-byte case and becomes E2
  // 82 AC.
  if (ch < 0x80) {
    utf8.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    utf8 = {static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F))};
  } else if (ch < 0x10000) {
    utf8 = {static_cast<char>(0xE0 | (ch >> 12)), static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
            static_cast<char>(0x80 | (ch & 0x3F))};
  } else {
    utf8 = {static_cast<char>(0xF0 | (ch >> 18)), static_cast<char>(0x80 | ((ch >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((ch >> 6) & 0x3F)), static_cast<char>(0x80 | (ch & 0x3F))};
  }
  return "\"" + utf8 + "\" (U+" + hex + ")";
}

// Bytes of the file's encoding as bytes of the table's code page; false with the
// character that has no form there (or kCpMalformed) in `failed`.
bool ToTable(CodePage from, CodePage to, std::string_view in, std::string& out, char32_t& failed) {
  out.clear();
  // Equal code pages need no conversion. UTF-8 is kept out of this shortcut so that its bytes
  // still go through CpFromUtf8 and its check.
  if (from == to && from != CodePage::kUtf8) {
    out.assign(in);
    return true;
  }
  if (from == CodePage::kUtf8) return CpFromUtf8(to, in, out, failed);
  // Two different code pages meet by way of UTF-8, so a character missing in `to` is reported in
  // the same way for every source encoding.
  return CpFromUtf8(to, CpToUtf8(from, in), out, failed);
}

std::string OtherLength(uint32_t row, size_t values, size_t columns) {
  return MsgCount(values, "row %s: %s value where the header has %s",
                  "row %s: %s values where the header has %s",
                  {std::to_string(row), std::to_string(values), std::to_string(columns)});
}

// Malformed input has no character to name, so it gets its own message, with a hint at the
// likelier cause: a wrong encoding option.
std::string NotConverted(char32_t failed, CodePage page) {
  if (failed == kCpMalformed) return MsgText("no UTF-8 (give the file's code page with --encoding)");
  return MsgText("the character %s is not in code page %s", {CharacterText(failed), CpName(page)});
}

}  // namespace

// The fields are copies with `area` cleared, so the target does not lean on the work area.
// column_fields stays empty, which makes RowBuilder::Header map columns by their header names.
Target TargetOf(const WorkArea& area) {
  Target t;
  t.name = area.full_name;
  t.fields.assign(area.fields.begin(), area.fields.end());
  for (FieldDesc& field : t.fields) field.area = nullptr;
  t.rec_len = area.RecLen();
  t.page = area.code_page;
  t.memo_file = area.has_memo;
  return t;
}

bool ReadCsvFile(std::string_view path, const CsvImportOptions& options,
                 const CsvRecordFn& record, CsvSyntaxError& error) {
  const int handle = FileOpen(path, kOpenRead, ShareMode::kDenyNone, false);
  if (handle < 0) RtError(RuntimeError::kOpenFailed);
  CsvParser parser(options.separator, options.encoding == CodePage::kUtf8);
  std::vector<uint8_t> piece(kReadPiece);
  bool sound = true;
  // Ends at the end of the file (0 bytes read) or as soon as Feed returns false.
  for (uint32_t got; sound && (got = FileRead(handle, piece)) > 0;) {
    sound = parser.Feed({reinterpret_cast<const char*>(piece.data()), got}, record);
  }
  FileClose(handle);
  // An unclosed quote shows only at the end of the input, so Finish can still fail. It is skipped
  // after an earlier stop, which leaves that result as it was.
  if (sound) sound = parser.Finish(record);
  // Copied whatever the outcome. A false result alone does not tell a syntax error from a callback
  // that stopped, so a caller whose callback can stop must remember that itself.
  error = parser.error();
  return sound;
}

// The limit silences lines but not the count: 25 problems give 20 lines, and Close then reports 5
// more, 25 in all.
void Problems::Add(const std::string& line) {
  if (count_ < kCsvReportLimit) report_(line);
  ++count_;
}

void Problems::Syntax(const CsvSyntaxError& e) {
  Add(MsgText("row %s, column %s: %s",
              {std::to_string(e.row), std::to_string(e.column), e.reason}));
}

void Problems::Close() const {
  if (count_ > kCsvReportLimit) {
    report_(MsgText("... %s more problems, %s in all",
                    {std::to_string(count_ - kCsvReportLimit), std::to_string(count_)}));
  }
}

// Keeps references only, and memos() points into the target's fields: target, options and problems
// must outlive the builder, and the field list must not change meanwhile.
RowBuilder::RowBuilder(const Target& target, const CsvImportOptions& options, Problems& problems)
    : target_(target), options_(options), problems_(problems) {}

// Call once, before the first Row: names_ and map_ grow by one entry per column and Row indexes
// them by column. Success means that the problem count did not rise here, so problems added
// earlier do not matter.
bool RowBuilder::Header(std::span<const std::string> header, const CsvReport& report) {
  columns_ = header.size();
  const uint32_t before = problems_.count();
  bool mapped = false;
  for (size_t c = 0; c < header.size(); ++c) {
    const std::string name = Shown(Trimmed(header[c]), options_.encoding, false);
    names_.push_back(name);
    if (EqualsIgnoreCase(name, kCsvDeletedColumn)) {
      map_.push_back(kDeletedMark);
      continue;
    }
    // In a table made from the file, a field name can differ from its header (Straße becomes
    // STRASSE), so the column's position gives the name. column_fields then needs an entry for
    // every column. An empty key matches no field.
    const std::string_view key = target_.column_fields.empty() ? std::string_view(name)
                                                               : target_.column_fields[c];
    int field = kSkipped;
    for (size_t f = 0; f < target_.fields.size(); ++f) {
      if (!key.empty() && EqualsIgnoreCase(key, target_.fields[f].Name())) field = static_cast<int>(f);
    }
    map_.push_back(field);
    if (field == kSkipped) {
      report(MsgText("column \"%s\" names no field of %s and is skipped", {name, target_.name}));
      continue;
    }
    mapped = true;
    const std::string field_name(target_.fields[field].Name());
    // Two columns for one field would overwrite each other in the record. `field` is not negative
    // here, so skipped and deletion columns do not count as duplicates.
    for (size_t earlier = 0; earlier < c; ++earlier) {
      if (map_[earlier] == field) {
        problems_.Add(MsgText("columns \"%s\" and \"%s\" both name field %s",
                              {names_[earlier], name, field_name}));
      }
    }
    if (IsMemo(target_.fields[field]) && !target_.memo_file) {
      problems_.Add(MsgText("column \"%s\": %s has no memo file for field %s",
                            {name, target_.name, field_name}));
    }
  }
  // A wrong separator typically leaves the header as one long column, such as "a;b" read with
  // commas. A deletion column alone does not count as mapped.
  if (!mapped) {
    problems_.Add(MsgText("no column of the header names a field of %s (is the separator right? "
                          "--csv=; or --csv=tab)",
                          {target_.name}));
  }
  return problems_.count() == before;
}

// Starts from a blank record, so fields without a column stay blank and byte 0 says not deleted.
// record(), memos() and memo_blocks() hold this row until the next call; after false they are
// incomplete.
bool RowBuilder::Row(uint32_t row, std::span<const std::string> values) {
  record_.assign(target_.rec_len, ' ');
  memos_.clear();
  memo_blocks_ = 0;
  if (values.size() != columns_) {
    problems_.Add(OtherLength(row, values.size(), columns_));
    return false;
  }
  // A bad value does not end the loop, so one pass reports the problems of all columns in the row.
  bool sound = true;
  for (size_t c = 0; c < values.size(); ++c) {
    if (map_[c] == kSkipped) continue;
    const auto fail = [&](const std::string& why) {
      problems_.Add(MsgText("row %s, column \"%s\": \"%s\": %s",
                            {std::to_string(row), names_[c], Shown(values[c], options_.encoding),
                             why}));
      sound = false;
    };
    char32_t failed = 0;
    if (!ToTable(options_.encoding, target_.page, values[c], text_, failed)) {
      fail(NotConverted(failed, target_.page));
      continue;
    }
    if (map_[c] == kDeletedMark) {
      const std::string_view mark = Trimmed(text_);
      const bool logical = CsvStoredValue('L', 1, 0, mark, '.', stored_).empty();
      // "*" is accepted before the test for a logical, as it need not be one. A false logical
      // passes without setting the flag.
      if (mark == "*" || (logical && stored_ == "T")) {
        record_[0] = static_cast<char>(dbf::kDeletedFlag);
      } else if (!logical) {
        fail(MsgText("no deletion mark (*, T or F)"));
      }
      continue;
    }
    const FieldDesc& field = target_.fields[map_[c]];
    if (IsMemo(field)) {
      if (text_.find(static_cast<char>(memo::kEnd)) != std::string::npos) {
        fail(MsgText("holds Ctrl-Z (0x1A), which would end the memo text there"));
      } else if (!text_.empty()) {
        // The text is kept beside its field, and the field's bytes in the record stay blank here.
        // An empty text adds neither a memo nor blocks.
        memo_blocks_ += DbMemoBlocks(text_.size());
        memos_.push_back({&field, text_});
      }
      continue;
    }
    const std::string why = CsvStoredValue(static_cast<char>(field.type & ~0x20), field.len,
                                           field.dec, text_, Decimal(), stored_);
    if (!why.empty()) {
      fail(why);
      continue;
    }
    // Copies as many bytes as stored_ has, so this relies on CsvStoredValue keeping to field.len;
    // a longer value would run into the next field.
    std::copy(stored_.begin(), stored_.end(), record_.begin() + field.offset);
  }
  return sound;
}

Checked CheckFile(std::string_view csv, const Target& target, const CsvImportOptions& options,
                  Problems& problems, const CsvReport& report) {
  Checked checked;
  RowBuilder rows(target, options, problems);
  bool header_seen = false;
  bool usable = true;
  CsvSyntaxError error;
  const bool read = ReadCsvFile(
      csv, options,
      [&](uint32_t row, std::span<const std::string> values) {
        if (!header_seen) {
          header_seen = true;
          // An unusable header stops the reading, as its rows could not be mapped. `usable` then
          // keeps that stop from being reported as a syntax error below.
          usable = rows.Header(values, report);
          return usable;
        }
        // Counts bad rows too, while memo blocks are added only for rows without a problem.
        // Returning true after a bad row lets the rest of the file be checked.
        ++checked.rows;
        if (rows.Row(row, values)) checked.memo_blocks += rows.memo_blocks();
        return true;
      },
      error);
  if (!read && usable) problems.Syntax(error);
  if (read && !header_seen) problems.Add(MsgText("no header row: the file is empty"));
  problems.Close();
  return checked;
}

bool InferTarget(std::string_view csv, CodePage page, const CsvImportOptions& options,
                 Problems& problems, const CsvReport& report, Target& target) {
  std::vector<std::string> headers;
  std::vector<CsvColumnShape> shapes;
  // Must follow the same rule as RowBuilder::Decimal, or a column inferred as a number here could
  // fail the later check against its own field.
  const char decimal = options.separator == ';' ? ',' : '.';
  bool header_seen = false;
  std::string text;
  CsvSyntaxError error;
  const bool read = ReadCsvFile(
      csv, options,
      [&](uint32_t row, std::span<const std::string> values) {
        if (!header_seen) {
          header_seen = true;
          for (const std::string& h : values) headers.push_back(Shown(Trimmed(h), options.encoding, false));
          shapes.resize(values.size());
          return true;
        }
        if (values.size() != headers.size()) {
          problems.Add(OtherLength(row, values.size(), headers.size()));
          return true;
        }
        for (size_t c = 0; c < values.size(); ++c) {
          char32_t failed = 0;
          if (!ToTable(options.encoding, page, values[c], text, failed)) {
            problems.Add(MsgText("row %s, column \"%s\": \"%s\": %s",
                                 {std::to_string(row), headers[c],
                                  Shown(values[c], options.encoding), NotConverted(failed, page)}));
            continue;
          }
          // The shape is taken from the converted text, the form the field will hold: "ü" is one
          // byte in code page 437 but two in UTF-8.
          CsvObserve(shapes[c], text, decimal);
        }
        return true;
      },
      error);
  // The callback above does not stop the reading, so false can only mean a syntax error.
  if (!read) problems.Syntax(error);
  if (read && !header_seen) problems.Add(MsgText("no header row: the file is empty"));
  // The deletion mark is no field.
  std::vector<std::string> named;
  for (const std::string& h : headers) {
    if (!EqualsIgnoreCase(h, kCsvDeletedColumn)) named.push_back(h);
  }
  const std::vector<std::string> names = CsvFieldNames(named);
  if (header_seen && names.empty()) problems.Add(MsgText("the header names no column"));
  if (names.size() > kMaxFields) {
    problems.Add(MsgText("%s columns: a table holds at most %s fields",
                         {std::to_string(names.size()), std::to_string(kMaxFields)}));
  }
  target.fields.clear();
  target.column_fields.clear();
  // The first byte of a record is the deletion flag, so the first field starts at offset 1; after
  // a C(20) the next starts at 21.
  target.rec_len = 1;
  target.page = page;
  target.memo_file = false;
  // `n` runs over names, which lacks the deletion column, while `c` runs over all columns: with A,
  // _DELETED, B, column 2 takes name 1. This needs one name from CsvFieldNames for each header
  // given.
  size_t n = 0;
  for (size_t c = 0; c < headers.size(); ++c) {
    if (EqualsIgnoreCase(headers[c], kCsvDeletedColumn)) {
      // The empty entry keeps column_fields in step with the columns of the file.
      target.column_fields.emplace_back();
      continue;
    }
    const CsvFieldShape shape = CsvInferField(shapes[c]);
    FieldDesc field;
    std::copy_n(names[n].begin(), names[n].size(), field.name.begin());
    field.type = shape.type;
    field.len = shape.len;
    field.dec = shape.dec;
    // rec_len has 32 bits and the offset 16, so the offset is capped instead of wrapping round. A
    // record that long is refused below, so a capped offset does not reach an accepted table.
    field.offset = static_cast<uint16_t>(std::min<uint32_t>(target.rec_len, UINT16_MAX));
    target.rec_len += shape.len;
    target.memo_file = target.memo_file || shape.type == 'M';
    target.fields.push_back(field);
    target.column_fields.push_back(names[n]);
    if (!EqualsIgnoreCase(names[n], headers[c])) {
      report(MsgText("column \"%s\" becomes field %s", {headers[c], names[n]}));
    }
    ++n;
  }
  if (target.rec_len > kMaxRecordLength) {
    problems.Add(MsgText("the records would be %s bytes long: a table holds at most %s",
                         {std::to_string(target.rec_len), std::to_string(kMaxRecordLength)}));
  }
  problems.Close();
  // Looks at the total count, so `problems` must come in empty. The target is filled in even when
  // this is false and must not be used then.
  return problems.count() == 0;
}

}  // namespace zemlak::csv_internal
