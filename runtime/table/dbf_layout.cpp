/*
 * Works out fields, record places and the end of the records from a header whose numbers may
 * contradict the file. DbfFindLayout first settles how many descriptors there are and decodes
 * them, which fixes the least record length. Candidates then lists possible starts and distances,
 * Choose picks one by file size and stored count, and the end is measured from there. Each step
 * needs the result of the one before. An early return leaves `readable` false.
 */
#include "runtime/table/dbf_layout.h"

#include <algorithm>

namespace zemlak {
namespace {

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name that starts with a letter or "_", and a letter for the type.
bool LooksLikeDescriptor(std::span<const uint8_t> d) {
  const uint8_t first = d[dbf::kDescNameOffset];
  return (IsLetter(first) || first == '_') && IsLetter(d[dbf::kDescTypeOffset]);
}

struct Place {
  uint32_t start;
  uint32_t rec_len;
};

// The places records may start and lie apart, the stored ones first.
std::vector<Place> Candidates(const DbfLayout& l, uint64_t size, uint32_t after_terminator) {
  std::vector<uint32_t> starts;
  if (l.stored_header_len >= after_terminator && l.stored_header_len <= size) {
    starts.push_back(l.stored_header_len);
  }
  starts.push_back(after_terminator);
  // Some writers leave one zero byte after the terminator.
  starts.push_back(after_terminator + 1);
  std::vector<uint32_t> lengths;
  // data_len includes the deletion flag, so it is at least 1 and no place gets record length 0, by
  // which DbfFindLayout would divide.
  if (l.stored_rec_len >= l.data_len) lengths.push_back(l.stored_rec_len);
  lengths.push_back(l.data_len);
  std::vector<Place> places;
  for (uint32_t start : starts) {
    for (uint32_t len : lengths) {
      const Place p{start, len};
      if (std::none_of(places.begin(), places.end(), [&](const Place& q) {
            return q.start == p.start && q.rec_len == p.rec_len;
          })) {
        places.push_back(p);
      }
    }
  }
  return places;
}

// The first place whose records fill the file exactly as the stored count says (an
// end mark allowed), else the first one.
Place Choose(const std::vector<Place>& places, uint64_t size, uint32_t count) {
  for (const Place& p : places) {
    if (p.start > size) continue;
    const uint64_t bytes = uint64_t{count} * p.rec_len;
    const uint64_t held = size - p.start;
    // Three records of 8 bytes from 97 fit a size of 121 or, with an end mark, 122. Only sizes are
    // compared; the extra byte is not read here.
    if (held == bytes || held == bytes + 1) return p;
  }
  // Candidates adds after_terminator and data_len unconditionally, so there is a first place, and
  // it starts within the file because the caller has compared after_terminator with the size.
  return places.front();
}

}  // namespace

bool DbfLayout::HasMemoField() const {
  // Clearing bit 0x20 lets 'm' count as 'M'.
  return std::any_of(fields.begin(), fields.end(),
                     [](const FieldDesc& f) { return (f.type & ~0x20) == 'M'; });
}

DbfLayout DbfFindLayout(std::span<const uint8_t> head, uint64_t size,
                        const std::function<uint8_t(uint64_t offset)>& byte_at) {
  DbfLayout l;
  const uint64_t seen = std::min<uint64_t>(size, head.size());
  if (seen < dbf::kHeaderSize) {
    l.short_header = true;
    return l;
  }
  l.version = head[dbf::kVersionOffset];
  l.stored_count = dbf::GetU32(head, dbf::kRecCountOffset);
  l.stored_header_len = dbf::GetU16(head, dbf::kHeaderLenOffset);
  l.stored_rec_len = dbf::GetU16(head, dbf::kRecLenOffset);
  if (l.stored_header_len >= dbf::kMinHeaderLen) {
    l.header_fields = static_cast<int32_t>((l.stored_header_len - dbf::kMinHeaderLen) / dbf::kDescSize);
  }
  const auto boundary = [&](uint64_t k) { return dbf::kHeaderSize + k * dbf::kDescSize; };
  const auto terminator_at = [&](uint64_t k) {
    return boundary(k) < seen && head[boundary(k)] == dbf::kTerminator;
  };
  int64_t fields = -1;
  uint64_t looking = 0;  // descriptors in a row from the first one that look like some
  // A terminator where the header length puts it (byte 96 for length 97) settles the count,
  // whatever the descriptors look like.
  if (l.header_fields >= 0 && terminator_at(static_cast<uint64_t>(l.header_fields))) {
    fields = l.header_fields;
  } else {
    // The descriptors up to the first place that holds none: a terminator there ends them.
    for (uint64_t k = 0; boundary(k) < seen; ++k) {
      // Tested before the descriptor's looks, so a terminator at offset 32 gives a table without
      // fields.
      if (terminator_at(k)) {
        fields = static_cast<int64_t>(k);
        break;
      }
      if (boundary(k + 1) > seen || !LooksLikeDescriptor(head.subspan(boundary(k), dbf::kDescSize))) {
        break;
      }
      looking = k + 1;
    }
  }
  l.terminator = fields >= 0;
  if (!l.terminator) {
    if (looking > 0) {
      fields = static_cast<int64_t>(looking);
    } else if (l.header_fields >= 0) {
      fields = l.header_fields;
    } else {
      return l;
    }
  }
  // A count taken from the header length alone may reach past the bytes seen; the subspans below
  // must not.
  if (boundary(static_cast<uint64_t>(fields)) > seen) {
    l.short_header = true;
    return l;
  }
  uint32_t position = 1;
  for (int64_t i = 0; i < fields; ++i) {
    l.fields.push_back(DbfDecodeField(head.subspan(boundary(static_cast<uint64_t>(i)), dbf::kDescSize),
                                      static_cast<uint16_t>(position)));
    position += l.fields.back().len;
  }
  l.data_len = position;
  // The terminator's byte is counted even when it was overwritten: two fields give 97 either way.
  const auto after_terminator = static_cast<uint32_t>(boundary(static_cast<uint64_t>(fields)) + 1);
  if (after_terminator > size) {
    l.short_header = true;
    return l;
  }
  const Place place = Choose(Candidates(l, size, after_terminator), size, l.stored_count);
  l.start = place.start;
  l.rec_len = place.rec_len;
  l.readable = true;
  const uint64_t held = size > l.start ? size - l.start : 0;
  const uint64_t whole = std::min<uint64_t>(held / l.rec_len, UINT32_MAX);
  const uint64_t at_count = l.start + uint64_t{l.stored_count} * l.rec_len;
  // An end mark at the stored count wins over the size: with 3 records of 8 from 97 in 125 bytes,
  // the mark is at 121 and 3 bytes trail. A count beyond the whole records is not followed.
  if (l.stored_count <= whole && at_count < size && byte_at(at_count) == dbf::kEndOfFile) {
    l.records = l.stored_count;
    l.end_mark = true;
    l.trailing = static_cast<uint32_t>(size - at_count - 1);
    return l;
  }
  // Here the size decides. For 122 bytes, 25 / 8 gives 3 records and one byte left for the mark;
  // for 118 bytes, 21 / 8 gives 2 records and 5 bytes of a partial one.
  l.records = static_cast<uint32_t>(whole);
  const uint64_t rest = held - whole * l.rec_len;
  const uint64_t after = l.start + whole * l.rec_len;
  if (rest > 0 && byte_at(after) == dbf::kEndOfFile) {
    l.end_mark = true;
    l.trailing = static_cast<uint32_t>(rest - 1);
  } else {
    l.partial = static_cast<uint32_t>(rest);
  }
  return l;
}

}  // namespace zemlak
