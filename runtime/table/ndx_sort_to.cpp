// SORT TO: the records of a scope, ordered by named fields, copied into a new table
// through the index builder's sort.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/path.h"
#include "runtime/table/copy_job.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_sorter.h"
#include "runtime/table/table_scope.h"
#include "runtime/values/collate.h"

namespace zemlak {
namespace {

constexpr size_t kRecNoLen = 4;

struct SortPart {
  const FieldDesc* field;
  uint16_t flags;
  size_t at;  // where the field's bytes lie in the sort key
};

// Numbers compare by value (a text comparison would put -5 after 3); every other
// field by the collation over its length.
int ComparePart(const SortPart& part, std::string_view a, std::string_view b) {
  int c;
  if ((part.field->type & ~0x20) == 'N') {
    const double x = std::strtod(std::string(a).c_str(), nullptr);
    const double y = std::strtod(std::string(b).c_str(), nullptr);
    c = x < y ? -1 : (y < x ? 1 : 0);
  } else {
    c = StrCompareFixed(a, b, part.field->len);
  }
  return (part.flags & kSortDescending) != 0 ? -c : c;
}

}  // namespace

int32_t DbSortTo(std::string_view target, int32_t count, const DbCondition& cond,
                 std::span<const SortField> fields) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  // Other stations may change the table while it is read: refused as PACK is.
  if (DbShared(*area)) RtError(RuntimeError::kPackShared);
  std::vector<SortPart> parts;
  size_t key_len = 0;
  for (const SortField& f : fields) {
    WorkArea* place = area;
    const FieldDesc* field = DbFieldLookup(place, f.name);
    if (field == nullptr) RtError(RuntimeError::kNoField);
    parts.push_back({field, f.flags, key_len});
    key_len += field->len;
  }
  // Behind the fields the record number (big-endian, so that its bytes compare as
  // the number does) keeps records of equal keys in record order, whatever order the
  // scope is walked in; the whole record follows, so that the copy writes the records
  // in order without reading the table again at random places.
  const size_t rec_at = key_len;
  const size_t sort_len = key_len + kRecNoLen;
  key_len = sort_len + area->RecLen();
  Sorter sorter(
      static_cast<uint16_t>(key_len),
      [&parts, rec_at](std::string_view a, std::string_view b) {
        for (const SortPart& p : parts) {
          const int c = ComparePart(p, a.substr(p.at, p.field->len), b.substr(p.at, p.field->len));
          if (c != 0) return c;
        }
        return a.substr(rec_at, kRecNoLen).compare(b.substr(rec_at, kRecNoLen));
      },
      false, PathDirectory(area->full_name));
  if (count <= 0) {
    DbGoTo(kDbTop);
    count = table_internal::kAllRecords;
  } else if (!area->eof) {
    DbGoTo(static_cast<int32_t>(area->rec_no));
  }
  std::string key;
  while (!area->eof) {
    const int verdict = table_internal::Evaluate(cond);
    if (verdict == -1) break;
    if (verdict != 0) {
      DbSyncBuffer(*area);
      key.assign(reinterpret_cast<const char*>(area->rec_buf.data()), area->rec_buf.size());
      key.insert(0, sort_len, ' ');
      for (size_t i = 0; i < kRecNoLen; ++i) {
        key[rec_at + i] = static_cast<char>(area->rec_no >> (8 * (kRecNoLen - 1 - i)));
      }
      for (const SortPart& p : parts) {
        std::string bytes(DbFieldView(*p.field));
        if ((p.flags & kSortUpper) != 0) bytes = StrUpper(bytes);
        key.replace(p.at, p.field->len, bytes);
      }
      sorter.Add(key, area->rec_no);
    }
    if (count == 1) break;
    DbSkipForward(*area);
    --count;
  }
  WorkArea& source = *area;
  const table_internal::RecordSource sorted = [&](const std::function<void()>& put) {
    sorter.Finish([&](uint32_t rec_no, std::string_view record) {
      std::copy(record.begin() + static_cast<std::ptrdiff_t>(sort_len), record.end(),
                source.rec_buf.begin());
      source.rec_no = rec_no;
      source.buf_rec_no = rec_no;
      put();
    });
  };
  return table_internal::CopyFromSource(target, sorted);
}

}  // namespace zemlak
