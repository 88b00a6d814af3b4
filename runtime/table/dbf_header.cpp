/*
 * Turns the header and descriptor bytes of a table file into DbfHeader and FieldDesc values, and
 * builds such bytes for a new table. Decoding takes two steps: a header accepted by
 * DbfDecodeHeader gives DbfDecodeFields the field count and the record length that bounds the
 * fields. Encoding makes one pass over the fields and takes its date from DbfDateBytes. No state
 * is kept between calls.
 */
#include "runtime/table/dbf_header.h"

#include <algorithm>

namespace zemlak {

std::string_view FieldDesc::Name() const {
  std::string_view all(name.data(), name.size());
  // The view points into this field's own array, so it holds only while the FieldDesc stays alive
  // and in place.
  return all.substr(0, all.find('\0'));
}

// The version is tested before the full size, so a single wrong byte gives kVersion, while ten
// bytes beginning with 0x03 give kShort. On damage `out` keeps what was decoded so far.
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
  // FieldCount() subtracts 33 in unsigned arithmetic; a smaller length would wrap round to a huge
  // count.
  if (out.header_len < dbf::kMinHeaderLen) return DbfDamage::kHeaderLength;
  if (out.rec_len == 0 || out.rec_len > max_rec_len) return DbfDamage::kRecordLength;
  return DbfDamage::kNone;
}

FieldDesc DbfDecodeField(std::span<const uint8_t> d, uint16_t offset) {
  FieldDesc field;
  std::copy_n(d.begin() + dbf::kDescNameOffset, dbf::kDescNameSize, field.name.begin());
  field.type = static_cast<char>(d[dbf::kDescTypeOffset]);
  field.len = d[dbf::kDescLenOffset];
  field.dec = d[dbf::kDescDecOffset];
  field.offset = offset;
  return field;
}

DbfDamage DbfDecodeFields(std::span<const uint8_t> descriptors, const DbfHeader& header,
                          WorkArea* area, FieldList& out) {
  out.clear();
  const uint32_t count = header.FieldCount();
  // Header length 97 gives (97 - 33) / 32 = 2 fields, so 64 bytes must be there. The terminator is
  // not looked at.
  if (descriptors.size() < static_cast<size_t>(count) * dbf::kDescSize) return DbfDamage::kShort;
  out.reserve(count);
  uint32_t position = 1;  // the deletion flag comes first
  for (uint32_t i = 0; i < count; ++i) {
    FieldDesc field = DbfDecodeField(descriptors.subspan(i * dbf::kDescSize, dbf::kDescSize),
                                     static_cast<uint16_t>(position));
    field.area = area;
    position += field.len;
    // Lengths 4 and 3 give offsets 1 and 5 and end at position 8, which a record length of 8 just
    // allows.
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
    // A missing pair counts as 0: "20240315" gives 24, 3, 15 and "202403" gives 24, 3, 0.
    if (date8.size() < at + 2) return 0;
    return (date8[at] - '0') * 10 + (date8[at + 1] - '0');
  };
  return {static_cast<uint8_t>(two(2)), static_cast<uint8_t>(two(4)), static_cast<uint8_t>(two(6))};
}

std::vector<uint8_t> DbfEncodeHeader(std::span<const FieldDesc> fields, std::string_view today) {
  const size_t header_len = dbf::kDescSize * (fields.size() + 1) + 1;
  // The zero fill supplies the record count, the language driver, the reserved bytes and the
  // padding of the names.
  std::vector<uint8_t> bytes(header_len, 0);
  uint32_t rec_len = 1;
  bool memo = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    uint8_t* d = bytes.data() + dbf::kHeaderSize + i * dbf::kDescSize;
    // At most ten characters are taken, so the eleventh name byte stays zero.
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

}  // namespace zemlak
