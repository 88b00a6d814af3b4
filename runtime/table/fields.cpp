/*
 * Turns field references into field descriptors and moves field bytes between an area's record
 * buffer and the caller. Reads by reference go through RequireField and DbFieldLookup to a
 * descriptor, whose pointer back to its area leads DbFieldView to the current record. Writes run
 * through DbReplace, which brings the buffer to the current record, changes one field there
 * through Store, writes the record and then updates the indexes in the field's index_mask. Both
 * paths share the record buffer and its buf_rec_no, so the buffer must hold record rec_no before
 * Bytes or Store touches it.
 */
#include "runtime/table/fields.h"

#include <algorithm>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/table_names.h"
#include "runtime/table/table_scope.h"
#include "runtime/values/number.h"

namespace zemlak {
namespace {

using table_internal::EqualsIgnoreCase;
using table_internal::TrimBlanks;

constexpr std::string_view kAliasArrow = "->";
constexpr size_t kAliasLength = 10;
constexpr std::string_view kTrueLetters = "TYOJ";
constexpr uint16_t kFractionLength = 10;

struct SplitRef {
  std::string_view alias;
  std::string_view name;
};

SplitRef Split(std::string_view ref) {
  // The first arrow splits, and the alias is cut to kAliasLength: LAGERBESTAND->NR gives
  // LAGERBESTA and NR. Both parts are views into `ref`.
  const size_t arrow = ref.find(kAliasArrow);
  if (arrow == std::string_view::npos) return {{}, ref};
  return {ref.substr(0, arrow).substr(0, kAliasLength), ref.substr(arrow + kAliasArrow.size())};
}

FieldDesc* FindName(WorkArea& area, std::string_view name) {
  for (FieldDesc& field : area.fields) {
    if (EqualsIgnoreCase(field.Name(), name)) return &field;
  }
  return nullptr;
}

FieldDesc& RequireField(std::string_view ref) {
  WorkArea* place = nullptr;
  FieldDesc* field = DbFieldLookup(place, ref);
  if (field == nullptr) RtError(RuntimeError::kNoField);
  return *field;
}

bool IsTrueLetter(char c) {
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return kTrueLetters.find(upper) != std::string_view::npos;
}

std::string_view Bytes(const FieldDesc& field) {
  const WorkArea& area = *field.area;
  return {reinterpret_cast<const char*>(area.rec_buf.data()) + field.offset, field.len};
}

void StoreText(WorkArea& area, const FieldDesc& field, std::string_view text) {
  uint8_t* at = area.rec_buf.data() + field.offset;
  std::fill_n(at, field.len, static_cast<uint8_t>(' '));
  std::copy_n(text.begin(), std::min<size_t>(text.size(), field.len), at);
}

void StoreNumber(WorkArea& area, const FieldDesc& field, double value) {
  std::string text = NumFormat(value, field.len, field.dec);
  // Blanks go in front, so a shorter number ends at the field's right edge; they also give copy_n
  // the field.len characters it reads.
  if (text.size() < field.len) text.insert(0, field.len - text.size(), ' ');
  std::copy_n(text.begin(), field.len, area.rec_buf.data() + field.offset);
}

void Store(WorkArea& area, const FieldDesc& field, const FieldValue& value) {
  const std::string_view* text = std::get_if<std::string_view>(&value);
  // Clearing bit 0x20 lets a lower-case type letter choose the same case as its capital.
  switch (field.type & ~0x20) {
    case 'C':
    case 'D':
    case 'M':
      if (text != nullptr) StoreText(area, field, *text);
      break;
    case 'N':
      if (const double* number = std::get_if<double>(&value)) {
        StoreNumber(area, field, *number);
      } else if (text != nullptr) {
        StoreNumber(area, field, NumVal(*text));
      }
      break;
    case 'L':
      // A logical of length zero owns no byte: storing a letter would overwrite whatever follows
      // it in the record.
      if (field.len == 0) break;
      if (const bool* logical = std::get_if<bool>(&value)) {
        area.rec_buf[field.offset] = *logical ? 'T' : 'F';
      } else if (text != nullptr) {
        area.rec_buf[field.offset] = !text->empty() && IsTrueLetter((*text)[0]) ? 'T' : 'F';
      }
      break;
    default:
      break;
  }
}

}  // namespace

FieldDesc* DbFieldLookup(WorkArea*& place, std::string_view ref) {
  std::string_view name = ref;
  if (place == nullptr) {
    const SplitRef split = Split(ref);
    name = split.name;
    if (DbAreaLookup(place, split.alias) == -1) RtError(RtStatus());
    if (place == nullptr) RtError(RuntimeError::kBadArea);
  }
  // The name is tried as written first; a miss leads to a second search without its blanks.
  if (FieldDesc* field = FindName(*place, name)) return field;
  return FindName(*place, TrimBlanks(name));
}

int32_t DbFieldCount(int32_t area_no) {
  const WorkArea* area = DbAreaByNo(area_no);
  return area == nullptr ? 0 : static_cast<int32_t>(area->fields.size());
}

const FieldDesc* DbFieldByNo(int32_t n, int32_t area_no) {
  const WorkArea* area = DbAreaByNo(area_no);
  // n < 1 is tested before the cast, which would turn a negative n into a huge index.
  if (area == nullptr || n < 1 || static_cast<size_t>(n) > area->fields.size()) return nullptr;
  return &area->fields[n - 1];
}

std::string DbFieldName(int32_t n, int32_t area_no) {
  const FieldDesc* field = DbFieldByNo(n, area_no);
  return field == nullptr ? std::string() : std::string(field->Name());
}

std::string DbType(std::string_view ref) {
  const SplitRef split = Split(ref);
  WorkArea* area = nullptr;
  // Asks DbAreaLookup directly, because DbFieldLookup raises on a rejected alias where this must
  // answer "U".
  if (DbAreaLookup(area, split.alias) <= 0 || area == nullptr) return "U";
  for (const FieldDesc& field : area->fields) {
    if (EqualsIgnoreCase(field.Name(), split.name)) return std::string(1, field.type);
  }
  return "U";
}

std::string_view DbFieldView(const FieldDesc& field) {
  WorkArea& area = *field.area;
  // A record read into the buffer now is viewed where it was copied from (the same
  // bytes, valid until the next table call either way): the view's reader does not wait
  // for the copy to land.
  if (!DbShared(area) && !area.bof && !area.eof && area.buf_rec_no != area.rec_no &&
      area.rec_no >= 1 && area.rec_no <= area.RecCount()) {
    const std::span<const uint8_t> bytes = DbFetchRecord(area);
    return {reinterpret_cast<const char*>(bytes.data()) + field.offset, field.len};
  }
  {
    // The guard covers the sync alone; the view is taken from the buffer after its release.
    const DbAccessGuard lock(area);
    DbSyncBuffer(area);
  }
  return Bytes(field);
}

std::string DbFieldGet(const FieldDesc& field) { return std::string(DbFieldView(field)); }

std::string DbFieldGet(std::string_view ref) { return DbFieldGet(RequireField(ref)); }

uint16_t DbFieldRead(std::string& out, std::string_view ref) {
  const FieldDesc& field = RequireField(ref);
  out = DbFieldGet(field);
  return field.len;
}

bool DbFieldLogical(std::string_view ref) {
  const std::string text = DbFieldGet(ref);
  return !text.empty() && IsTrueLetter(text[0]);
}

double DbFieldNumber(std::string_view ref) {
  const FieldDesc& field = RequireField(ref);
  const std::string text = DbFieldGet(field);
  // A field of length 5 without decimals takes the whole-number path below; one of length 10, or
  // of length 5 with 2 decimals, goes through NumVal.
  if (field.len >= kFractionLength || field.dec > 0) return NumVal(text);
  return static_cast<double>(table_internal::LeadingNumber(text));
}

int DbReplace(const FieldDesc& field, const FieldValue& value) {
  WorkArea& area = *field.area;
  // Tested before RequireWritable, so at either end of the table the call returns 0 without
  // demanding a writable table.
  if (area.bof || area.eof) return 0;
  table_internal::RequireWritable(area);
  const DbAccessGuard lock(area);
  // The whole record is written back, so its other fields must be in the buffer before one of them
  // is changed.
  if (area.buf_rec_no != area.rec_no) DbReadRecord(area);
  std::vector<std::string> keys;
  // The old keys are computed from the buffer, so they must be taken before Store overwrites the
  // field; IndexUpdateKeys needs them after the write.
  if (field.index_mask != 0) keys = IndexKeysBefore(area, field.index_mask);
  Store(area, field, value);
  DbWriteRecord(area);
  if (field.index_mask != 0) IndexUpdateKeys(area, field.index_mask, keys);
  return 0;
}

int DbReplace(std::string_view ref, const FieldValue& value) {
  return DbReplace(RequireField(ref), value);
}

}  // namespace zemlak
