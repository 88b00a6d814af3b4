#include "runtime/table/dbf_header.h"

#include <algorithm>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/table/fields.h"
#include "runtime/table/table_internal.h"
#include "runtime/table/work_area.h"
#include "runtime/values/date.h"

namespace zemlak {

using table_internal::NewTableHeader;
using table_internal::WithDefaultExtension;
using table_internal::WithExtension;
using table_internal::WriteEmptyMemo;

std::string_view FieldDesc::Name() const {
  std::string_view all(name.data(), name.size());
  return all.substr(0, all.find('\0'));
}

DbfDamage DbfDecodeHeader(std::span<const uint8_t> bytes, uint32_t max_rec_len, DbfHeader& out) {
  if (bytes.empty()) return DbfDamage::kShort;
  out.version = bytes[dbf::kVersionOffset];
  if (out.version != dbf::kVersionPlain && out.version != dbf::kVersionMemo) {
    return DbfDamage::kVersion;
  }
  if (bytes.size() < dbf::kHeaderSize) return DbfDamage::kShort;
  std::copy_n(bytes.begin() + dbf::kDateOffset, 3, out.update.begin());
  out.rec_count = dbf::GetU32(bytes, dbf::kRecCountOffset);
  out.header_len = dbf::GetU16(bytes, dbf::kHeaderLenOffset);
  out.rec_len = dbf::GetU16(bytes, dbf::kRecLenOffset);
  out.language_driver = bytes[dbf::kLanguageDriverOffset];
  if (out.header_len < dbf::kMinHeaderLen) return DbfDamage::kHeaderLength;
  if (out.rec_len == 0 || out.rec_len > max_rec_len) return DbfDamage::kRecordLength;
  return DbfDamage::kNone;
}

DbfDamage DbfDecodeFields(std::span<const uint8_t> descriptors, const DbfHeader& header,
                          WorkArea* area, FieldList& out) {
  out.clear();
  const uint32_t count = header.FieldCount();
  if (descriptors.size() < static_cast<size_t>(count) * dbf::kDescSize) return DbfDamage::kShort;
  out.reserve(count);
  uint32_t position = 1;  // the deletion flag comes first
  for (uint32_t i = 0; i < count; ++i) {
    std::span<const uint8_t> d = descriptors.subspan(i * dbf::kDescSize, dbf::kDescSize);
    FieldDesc field;
    field.area = area;
    std::copy_n(d.begin() + dbf::kDescNameOffset, dbf::kDescNameSize, field.name.begin());
    field.type = static_cast<char>(d[dbf::kDescTypeOffset]);
    field.len = d[dbf::kDescLenOffset];
    field.dec = d[dbf::kDescDecOffset];
    field.offset = static_cast<uint16_t>(position);
    position += field.len;
    if (position > header.rec_len) {
      out.clear();
      return DbfDamage::kFieldPastRecord;
    }
    out.push_back(field);
  }
  return DbfDamage::kNone;
}

std::array<uint8_t, 3> DbfDateBytes(std::string_view date8) {
  auto two = [&](size_t at) {
    if (date8.size() < at + 2) return 0;
    return (date8[at] - '0') * 10 + (date8[at + 1] - '0');
  };
  return {static_cast<uint8_t>(two(2)), static_cast<uint8_t>(two(4)), static_cast<uint8_t>(two(6))};
}

std::vector<uint8_t> DbfEncodeHeader(std::span<const FieldDesc> fields, std::string_view today) {
  const size_t header_len = dbf::kDescSize * (fields.size() + 1) + 1;
  std::vector<uint8_t> bytes(header_len, 0);
  uint32_t rec_len = 1;
  bool memo = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    uint8_t* d = bytes.data() + dbf::kHeaderSize + i * dbf::kDescSize;
    std::string_view name = f.Name().substr(0, dbf::kDescNameSize - 1);
    std::copy(name.begin(), name.end(), d + dbf::kDescNameOffset);
    d[dbf::kDescTypeOffset] = static_cast<uint8_t>(f.type);
    d[dbf::kDescLenOffset] = static_cast<uint8_t>(f.len);
    d[dbf::kDescDecOffset] = static_cast<uint8_t>(f.dec);
    rec_len += f.len;
    memo = memo || f.type == 'M' || f.type == 'm';
  }
  bytes[header_len - 1] = dbf::kTerminator;
  bytes[dbf::kVersionOffset] = memo ? dbf::kVersionMemo : dbf::kVersionPlain;
  std::array<uint8_t, 3> date = DbfDateBytes(today);
  std::copy(date.begin(), date.end(), bytes.begin() + dbf::kDateOffset);
  dbf::PutU16(bytes, dbf::kHeaderLenOffset, static_cast<uint16_t>(header_len));
  dbf::PutU16(bytes, dbf::kRecLenOffset, static_cast<uint16_t>(rec_len));
  return bytes;
}

std::string_view DbfDamageText(DbfDamage damage) {
  switch (damage) {
    case DbfDamage::kNone: return {};
    case DbfDamage::kShort: return "Datei endet im Tabellenkopf";
    case DbfDamage::kVersion: return "unbekannte Versionskennung";
    case DbfDamage::kHeaderLength: return "Kopflänge zu klein";
    case DbfDamage::kRecordLength: return "Satzlänge ungültig";
    case DbfDamage::kFieldPastRecord: return "Feld reicht über das Satzende";
  }
  return {};
}

void DbWriteHeader(WorkArea& area) {
  const int handle = area.cache.handle;
  std::array<uint8_t, 4> count{};
  dbf::PutU32(count, 0, area.RecCount());
  FileSeek(handle, dbf::kRecCountOffset, SeekOrigin::kStart);
  FileWrite(handle, count);
  std::array<uint8_t, 3> date = DbfDateBytes(DateToday());
  FileSeek(handle, dbf::kDateOffset, SeekOrigin::kStart);
  FileWrite(handle, date);
  const uint64_t end = area.HeaderLen() + static_cast<uint64_t>(area.RecCount()) * area.RecLen();
  const uint8_t eof = dbf::kEndOfFile;
  FileSeek(handle, static_cast<int64_t>(end), SeekOrigin::kStart);
  FileWrite(handle, std::span<const uint8_t>(&eof, 1));
}

std::string DbMemoNameFor(std::string_view name) {
  const std::string table = WithDefaultExtension(name, "DBF");
  const size_t dot = table.rfind('.');
  const std::string_view ext = std::string_view(table).substr(dot + 1);
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const bool lower_case = std::any_of(ext.begin(), ext.end(), lower) &&
                          std::none_of(ext.begin(), ext.end(), upper);
  return WithExtension(table, lower_case ? "dbt" : "DBT");
}

int DbCreateFrom(std::string_view name, std::span<const std::string_view> fields) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  std::vector<const FieldDesc*> listed;
  for (std::string_view ref : fields) {
    WorkArea* place = nullptr;
    const FieldDesc* field = DbFieldLookup(place, ref);
    if (field == nullptr) RtError(RuntimeError::kNoField);
    listed.push_back(field);
  }
  std::vector<uint8_t> header = NewTableHeader(*area, listed);
  header.push_back(dbf::kEndOfFile);
  const std::string table_name = WithDefaultExtension(name, "DBF");
  const int handle =
      FileOpen(table_name, kOpenReadWrite | kOpenCreate | kOpenTruncate, ShareMode::kDenyAll, true);
  if (handle < 0) RtError(RuntimeError::kOpenFailed);
  FileWrite(handle, header);
  FileClose(handle);
  if (header[dbf::kVersionOffset] != dbf::kVersionMemo) return 0;
  const int memo =
      FileOpen(DbMemoNameFor(table_name), kOpenReadWrite | kOpenCreate | kOpenTruncate,
               ShareMode::kDenyAll, true);
  if (memo < 0) RtError(RuntimeError::kOpenFailed);
  WriteEmptyMemo(memo);
  FileClose(memo);
  return 1;
}

}  // namespace zemlak
