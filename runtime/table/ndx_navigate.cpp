// Opening and closing indexes, checked page access, moving along the keys,
// searching and SEEK.
#include <algorithm>
#include <cassert>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/settings.h"
#include "runtime/table/locate.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/table_names.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using ndx_internal::DescendEdge;
using ndx_internal::EnterChild;
using ndx_internal::ReadPage;
using ndx_internal::RecordAtPosition;
using ndx_internal::WriteHeaderNumbers;

// WordChar tests this byte by its value, so it counts as part of a word whether or not the case
// functions change it.
constexpr uint8_t kSharpS = 0xE1;

// A byte is a letter here when upper- or lowercasing changes it, so letters outside ASCII belong
// to words as far as the case functions know them. Operators, brackets, quotes and blanks end a
// word.
bool WordChar(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return (c >= '0' && c <= '9') || c == '_' || byte == kSharpS || StrUpperChar(c) != c ||
         StrLowerChar(c) != c;
}

// Sets the index's bit in every field the key expression names; in every field
// when it names none.
void MarkFields(WorkArea& area, std::string_view expression, uint16_t position) {
  // Position 0 gives bit 1 and position 3 gives bit 8. The mask has 16 bits, so a position must
  // stay below 16 to leave a bit in it.
  const auto bit = static_cast<uint16_t>(1u << position);
  bool named = false;
  size_t at = 0;
  while (at < expression.size()) {
    if (!WordChar(expression[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < expression.size() && WordChar(expression[end])) ++end;
    // Whole words are compared: UPPER(NAME)+CITY yields UPPER, NAME and CITY, and a field called
    // NAM gets no bit. Function names are looked up too and simply match no field, unless a field
    // has the same name.
    const std::string_view word = expression.substr(at, end - at);
    for (FieldDesc& field : area.fields) {
      if (table_internal::EqualsIgnoreCase(field.Name(), word)) {
        field.index_mask |= bit;
        named = true;
      }
    }
    at = end;
  }
  // An expression that names no field of this table would otherwise leave the index tied to none
  // of them.
  if (!named) {
    for (FieldDesc& field : area.fields) field.index_mask |= bit;
  }
}

// Refuses an index before it is linked anywhere: closes its file (its owner frees
// it), then raises `code`.
[[noreturn]] void Refuse(IndexFile* index, RuntimeError code) {
  FileClose(index->cache.handle);
  RtError(code);
}

// Moves the path to the first entry of the next leaf when no entry of the current
// leaf lies at or after its position. False (path unchanged) at the end of the index.
bool ClimbNext(IndexFile& index) {
  // The walk starts at the leaf's parent. When the root is itself the leaf, depth is 0, the body
  // does not run and there is no next leaf.
  for (uint32_t l = index.depth; l-- > 0;) {
    const NdxPage page = ReadPage(index, index.path_page[l]);
    // A branch of n keys has children 0 to n, so a position below n still has a child to its
    // right. With 3 keys, position 2 moves on to the rightmost child 3, while position 3 sends the
    // loop one level up.
    if (index.path_pos[l] < page.Count()) {
      ++index.path_pos[l];
      EnterChild(index, l, page.Child(index.path_pos[l]));
      DescendEdge(index, l + 1, false);
      return true;
    }
  }
  return false;
}

// Mirror of ClimbNext: goes to the last entry of the leaf before. The nearest level whose position
// is above 0 has a child to the left; when there is none, the path stays as it was.
bool ClimbPrev(IndexFile& index) {
  for (uint32_t l = index.depth; l-- > 0;) {
    if (index.path_pos[l] > 0) {
      const NdxPage page = ReadPage(index, index.path_page[l]);
      --index.path_pos[l];
      EnterChild(index, l, page.Child(index.path_pos[l]));
      DescendEdge(index, l + 1, true);
      return true;
    }
  }
  return false;
}

uint32_t LeafCount(IndexFile& index) { return ReadPage(index, index.path_page[index.depth]).Count(); }

// The key at the path's leaf position (which must be on an entry).
std::string KeyAtPosition(IndexFile& index) {
  // The page is only a view of the cache's bytes; the key is copied out so that it outlives later
  // page reads.
  const NdxPage page = ReadPage(index, index.path_page[index.depth]);
  return std::string(page.Key(index.path_pos[index.depth], index.key_len));
}

}  // namespace

namespace ndx_internal {

// Only the first 8 bytes of page 0 are rewritten, the root and the next free page. Key length,
// entry size and expression stay on disk as they are.
void WriteHeaderNumbers(IndexFile& index) {
  std::array<uint8_t, 8> numbers{};
  dbf::PutU32(numbers, ndx::kRootOffset, index.root);
  dbf::PutU32(numbers, ndx::kNextFreeOffset, index.next_free);
  FileWriteAt(index.cache.handle, 0, numbers);
  index.header_dirty = false;
}

void Damaged() { RtError(RuntimeError::kIndexDamaged); }

// Each page read passes through here and is checked again, even if it was read before. Callers can
// therefore use Count and Child without range checks of their own. Page 0 is the header and is
// refused as a tree page.
NdxPage ReadPage(IndexFile& index, uint32_t page) {
  if (page == 0 || page >= index.page_limit) Damaged();
  const std::span<uint8_t> bytes = CacheGetPage(index.cache, page, false);
  if (NdxCheckPage(bytes, index.entry_size, index.page_limit) != NdxDamage::kNone) Damaged();
  return {bytes, index.entry_size};
}

// The buffer may be the larger one of a split; only its first 512 bytes are stored. The assertion
// checks child numbers against page_limit, so pages the new bytes point to must have come from
// NewPage first.
void WritePage(IndexFile& index, uint32_t page, std::span<const uint8_t> bytes) {
  assert(NdxCheckInvariants(bytes.first(ndx::kPageSize), index.entry_size, index.max_keys,
                            index.page_limit)
             .empty());
  CachePutPage(index.cache, page, bytes.first(ndx::kPageSize));
}

// Only reserves a number; the caller must still write the page. With next_free and page_limit both
// 7 it returns 7 and raises both to 8, without which ReadPage would refuse the new page. A
// page_limit already higher, as in a file with spare pages, is kept.
uint32_t NewPage(IndexFile& index) {
  const uint32_t page = index.next_free++;
  index.page_limit = std::max(index.page_limit, index.next_free);
  index.header_dirty = true;
  return page;
}

// Keeps descents finite: a child may not repeat a page of the path above it, and levels run from 0
// to 14. The caller sets the position within the child and the depth.
void EnterChild(IndexFile& index, uint32_t level, uint32_t child) {
  if (level + 1 >= ndx::kMaxLevels) Damaged();
  for (uint32_t l = 0; l <= level; ++l) {
    if (index.path_page[l] == child) Damaged();
  }
  index.path_page[level + 1] = child;
}

// The caller must have set path_page at the starting level; the levels above it are left alone.
// Going to the last edge, a branch of 3 keys takes child 3 and a leaf of 5 entries stops at 4. An
// empty leaf gets position 0, which RecordAtPosition reports as no record.
void DescendEdge(IndexFile& index, uint32_t level, bool last) {
  for (uint32_t l = level;; ++l) {
    const NdxPage page = ReadPage(index, index.path_page[l]);
    const uint32_t n = page.Count();
    if (page.IsLeaf()) {
      index.path_pos[l] = static_cast<uint16_t>(last && n > 0 ? n - 1 : 0);
      index.depth = static_cast<uint16_t>(l);
      break;
    }
    index.path_pos[l] = static_cast<uint16_t>(last ? n : 0);
    EnterChild(index, l, page.Child(index.path_pos[l]));
  }
  index.positioned = true;
}

// Returns 0 when the position is past the leaf's last entry, as in an empty index or after a
// search beyond the greatest key. An entry that names record 0 or one beyond the table raises an
// error instead.
uint32_t RecordAtPosition(IndexFile& index) {
  const NdxPage page = ReadPage(index, index.path_page[index.depth]);
  const uint32_t pos = index.path_pos[index.depth];
  if (pos >= page.Count()) return 0;
  const uint32_t rec = page.Rec(pos);
  if (rec == 0 || (index.area != nullptr && rec > index.area->RecCount())) {
    RtError(RuntimeError::kNotInIndex);
  }
  return rec;
}

}  // namespace ndx_internal

std::string DbIndexFileName(std::string_view name) {
  return PathFindAnyCase(PathWithDefaultExtension(name, "NDX"));
}

// Returns an index the caller owns and must link into the area; here only the field marks of the
// area change. The checks run in order of need: the header gives the root and entry size, without
// which the root page cannot be checked.
IndexFile* DbOpenIndex(WorkArea& area, std::string_view name, uint16_t position, char key_type,
                       IndexKeyFn key) {
  MemPtr<IndexFile> owned = MemMake<IndexFile>();
  IndexFile* index = owned.get();
  index->full_name = name;
  index->file_name = PathFileName(name);
  index->area = &area;
  index->position = position;
  // A table that may only be read changes nothing: its indexes are only read too.
  const uint16_t access = area.read_only ? kOpenRead : kOpenReadWrite;
  index->cache.handle = FileOpen(name, access, ShareMode::kDenyNone, false);
  if (index->cache.handle < 0) RtError(RuntimeError::kOpenFailed);
  std::array<uint8_t, ndx::kPageSize> page0{};
  const uint32_t got = FileReadAt(index->cache.handle, 0, page0);
  // Only whole pages count: a file of 1300 bytes has 2, and a page number of 2 or more is then
  // refused.
  const uint32_t file_pages = FileSeek(index->cache.handle, 0, SeekOrigin::kEnd) / ndx::kPageSize;
  NdxHeader header;
  if (NdxDecodeHeader(std::span(page0).first(got), file_pages, header) != NdxDamage::kNone) {
    Refuse(index, RuntimeError::kIndexDamaged);
  }
  std::array<uint8_t, ndx::kPageSize> root{};
  FileReadAt(index->cache.handle, int64_t{ndx::kPageSize} * header.root, root);
  if (NdxCheckPage(root, header.entry_size, file_pages) != NdxDamage::kNone) {
    Refuse(index, RuntimeError::kIndexDamaged);
  }
  // A key passed here is the one; else one registered for this very file (as
  // DbPrepareIndex does) before one registered for its name alone.
  if (key) DbRegisterIndexKey(index->file_name, std::move(key), key_type);
  const auto look_up = [index](std::string_view registered) {
    return ndx_internal::LookUpKey(registered, index->key_function, index->key_type, index->order);
  };
  if (!((!key && look_up(index->full_name)) || look_up(index->file_name))) {
    Refuse(index, RuntimeError::kNoKeyFunction);
  }
  // A numeric key is read as 8 bytes: a shorter stored key cannot hold one.
  if (index->key_type != 'C' && header.key_len != ndx::kNumericKeyLen) {
    Refuse(index, RuntimeError::kIndexDamaged);
  }
  index->key_len = header.key_len;
  index->entry_size = header.entry_size;
  index->max_keys = header.max_keys;
  index->unique = header.unique;
  index->root = header.root;
  index->next_free = header.next_free;
  // The limit comes from the file's size, not from next_free, since a page must be on disk to be
  // read. NewPage raises it later for pages that so far exist only in memory.
  index->page_limit = file_pages;
  index->cache.write_through = area.cache.shared;
  index->path_page[0] = header.root;
  MarkFields(area, header.expression, position);
  return owned.release();
}

// Pages go before the header, whose new root may be one of them.
void IndexFlush(IndexFile& index) {
  CacheFlushIndex(index.cache);
  if (index.header_dirty) ndx_internal::WriteHeaderNumbers(index);
}

// Takes over the header as it now stands on disk and drops unwritten root and next free numbers,
// so pending changes must be flushed before. Key length and entry size must be unchanged, because
// pages are decoded with the values kept since opening. The old path may no longer fit the tree,
// so the position goes to the first entry.
void IndexReread(IndexFile& index) {
  std::array<uint8_t, ndx::kPageSize> page0{};
  const uint32_t got = FileReadAt(index.cache.handle, 0, page0);
  const uint32_t file_pages = FileSeek(index.cache.handle, 0, SeekOrigin::kEnd) / ndx::kPageSize;
  NdxHeader header;
  if (NdxDecodeHeader(std::span(page0).first(got), file_pages, header) != NdxDamage::kNone ||
      header.key_len != index.key_len || header.entry_size != index.entry_size) {
    ndx_internal::Damaged();
  }
  index.root = header.root;
  index.next_free = header.next_free;
  index.page_limit = file_pages;
  index.header_dirty = false;
  index.positioned = false;
  IndexTop(index);
}

void IndexCommit(IndexFile& index) {
  CacheWriteIndex(index.cache);
  if (index.header_dirty) ndx_internal::WriteHeaderNumbers(index);
}

// Each index is flushed while its handle is open and freed last. The order and the cache's first
// index are then cleared because they would point to freed memory.
void DbCloseIndexes(WorkArea& area) {
  DbAccessLock(area);
  for (IndexFile* index : area.indexes) {
    IndexFlush(*index);
    FileClose(index->cache.handle);
    MemDelete(index);
  }
  area.indexes.clear();
  area.order = nullptr;
  area.cache.first_index = nullptr;
  for (FieldDesc& field : area.fields) field.index_mask = 0;
  DbAccessUnlock(area);
}

// The root is taken from the index each time, since it can change while the index is open. An
// empty index gives 0.
uint32_t IndexTop(IndexFile& index) {
  index.path_page[0] = index.root;
  DescendEdge(index, 0, false);
  return RecordAtPosition(index);
}

uint32_t IndexBottom(IndexFile& index) {
  index.path_page[0] = index.root;
  DescendEdge(index, 0, true);
  return RecordAtPosition(index);
}

// At the end it sets eof and returns the last entry's record again, so the position stays on an
// entry. A loop must stop on eof, not on a return of 0.
uint32_t IndexNext(IndexFile& index) {
  if (!index.positioned) return IndexTop(index);
  if (index.path_pos[index.depth] + 1u < LeafCount(index)) {
    ++index.path_pos[index.depth];
    return RecordAtPosition(index);
  }
  if (ClimbNext(index)) return RecordAtPosition(index);
  if (index.area != nullptr) index.area->eof = true;
  return IndexBottom(index);
}

uint32_t IndexPrev(IndexFile& index) {
  if (!index.positioned) return IndexBottom(index);
  if (index.path_pos[index.depth] > 0) {
    // A position past the leaf's last entry (left by a search) steps onto that entry.
    const uint32_t pos = std::min<uint32_t>(index.path_pos[index.depth], LeafCount(index));
    index.path_pos[index.depth] = static_cast<uint16_t>(pos > 0 ? pos - 1 : 0);
    return RecordAtPosition(index);
  }
  if (ClimbPrev(index)) return RecordAtPosition(index);
  if (index.area != nullptr) index.area->bof = true;
  return IndexTop(index);
}

// Finds the first entry not below the key or, with first_equal false, the first one above it. For
// stored B, D, D, F and key D that is position 1 or position 3. In a branch the same position is
// the child to enter, with n meaning the rightmost. With first_equal false only the path matters:
// the result is 0 and the area's found flag is untouched.
uint32_t IndexSearch(IndexFile& index, std::string_view key, bool first_equal) {
  index.path_page[0] = index.root;
  for (uint32_t l = 0;; ++l) {
    const NdxPage page = ReadPage(index, index.path_page[l]);
    uint32_t lo = 0;
    uint32_t hi = page.Count();
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const int c = IndexCompare(index, page.Key(mid, index.key_len), key);
      if (first_equal ? c >= 0 : c > 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    index.path_pos[l] = static_cast<uint16_t>(lo);
    if (page.IsLeaf()) {
      index.depth = static_cast<uint16_t>(l);
      break;
    }
    EnterChild(index, l, page.Child(lo));
  }
  index.positioned = true;
  if (!first_equal) return 0;
  // A position past a leaf's last entry stands before the next leaf's first one.
  if (index.path_pos[index.depth] >= LeafCount(index)) ClimbNext(index);
  // When ClimbNext found no further leaf, the position is still past the last entry and this gives
  // 0. The test of rec below then keeps KeyAtPosition from reading where no entry lies.
  const uint32_t rec = RecordAtPosition(index);
  const bool equal = rec != 0 && IndexCompare(index, KeyAtPosition(index), key) == 0;
  if (index.area != nullptr) index.area->found = equal;
  // With SOFTSEEK on, the record of the next greater key is returned although found is false, so
  // callers that need an equal key must look at found or compare again.
  if (equal || SetBlock().softseek) return rec;
  return 0;
}

// IndexSearch writes the area's found flag, which belongs to the last SEEK, so it is saved and put
// back. The time taken grows with the number of entries that share the key.
bool IndexFindEntry(IndexFile& index, std::string_view key, uint32_t rec_no) {
  const bool found = index.area != nullptr && index.area->found;
  uint32_t rec = IndexSearch(index, key, true);
  if (index.area != nullptr) index.area->found = found;
  // Entries of one key are passed in order; the record lies among them or nowhere.
  while (rec != rec_no) {
    if (rec == 0 || IndexCompare(index, KeyAtPosition(index), key) != 0) return false;
    // IndexNext will not do here: at the end it sets eof and returns to the last entry, whose key
    // may still be equal, and the loop would not end.
    if (index.path_pos[index.depth] + 1u < LeafCount(index)) {
      ++index.path_pos[index.depth];
    } else if (!ClimbNext(index)) {
      return false;
    }
    rec = RecordAtPosition(index);
  }
  return true;
}

namespace ndx_internal {

// The answer is read from the area's found flag, because the record returned may be a SOFTSEEK
// neighbour. The path is left where the search ended, which PositionOnRecord relies on.
bool KeyHeld(IndexFile& index, std::string_view key) {
  WorkArea* area = index.area;
  const bool found = area != nullptr && area->found;
  IndexSearch(index, key, true);
  const bool held = area != nullptr && area->found;
  if (area != nullptr) area->found = found;
  return held;
}

}  // namespace ndx_internal

namespace {

// Positions `index` on the entry of record `rec_no`, whose key is `key`; a unique
// index that kept another record of the key instead stands on that record's entry.
// False when there is neither.
bool PositionOnRecord(IndexFile& index, std::string_view key, uint32_t rec_no) {
  return IndexFindEntry(index, key, rec_no) || (index.unique && ndx_internal::KeyHeld(index, key));
}

}  // namespace

// Puts the index on the area's current record by computing that record's key and looking it up.
// Nothing is read from the table when the position is already right.
void IndexSync(WorkArea& area, IndexFile& index) {
  if (index.positioned && RecordAtPosition(index) == area.rec_no) return;
  const bool bof = area.bof;
  const bool eof = area.eof;
  // Both flags are off while the record is read and its key computed, and then restored, so the
  // caller sees them unchanged.
  area.bof = area.eof = false;
  if (area.buf_rec_no != area.rec_no) DbReadRecord(area);
  const std::string key = IndexKeyOf(index);
  area.bof = bof;
  area.eof = eof;
  if (PositionOnRecord(index, key, area.rec_no)) return;
  // The record's key leads to no entry of it: the index does not match the table.
  if (ndx_internal::Mismatch(area, index) && !PositionOnRecord(index, key, area.rec_no)) {
    RtError(RuntimeError::kNotInIndex);
  }
}

// Orders count from 1 in the sequence of area.indexes; 0 returns to record order. The current
// record stays the same, only the way onward from it changes.
bool DbSetOrder(int32_t n) {
  WorkArea* area = DbCurrent();
  if (area == nullptr || n < 0 || static_cast<size_t>(n) > area->indexes.size()) return false;
  IndexFile* index = n == 0 ? nullptr : area->indexes[static_cast<size_t>(n - 1)];
  if (index != nullptr && index->set_aside) return false;
  const DbAccessGuard lock(*area);
  area->order = index;
  if (index == nullptr) return true;
  if (area->rec_no >= 1 && area->rec_no <= area->RecCount()) {
    IndexSync(*area, *index);
  } else {
    IndexTop(*index);
  }
  // IndexSync can meet a mismatch that takes the order away again, so success is read back from
  // the area.
  return area->order == index;
}

bool DbSeek(char type, const KeyValue& key) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return false;
  }
  DbAccessLock(*area);
  IndexFile* order = area->order;
  uint32_t rec = 0;
  std::string sought;
  area->found = false;
  if (order != nullptr) {
    const std::string* text = std::get_if<std::string>(&key);
    const bool date = type == 'd' || type == 'D';
    // Date text becomes a day number here for any index that is not of character type.
    // IndexSearchKey converts it only for key type D and would otherwise read the text as a plain
    // number.
    sought = IndexSearchKey(*order, date && text != nullptr && order->key_type != 'C'
                                        ? KeyValue(static_cast<double>(DateTextToDays(*text)))
                                        : key);
    rec = IndexSearch(*order, sought, true);
  }
  // Also reached without a controlling index, as rec is then still 0. The eof flag is set after
  // DbGoTo, which moves to a real record.
  if (rec == 0) {
    DbGoTo(kDbBottom);
    area->eof = true;
    area->found = false;
  } else {
    area->rec_no = rec;
    area->bof = area->eof = false;
    if (!DbIsVisible(*area)) {
      DbSkipForward(*area);
      // A hidden record may be followed by a visible one with the same key, which still counts as
      // found. The stored key is compared with the text sought, not with the hidden record's key:
      // in byte order with EXACT off, AB matches both ABLE and ABOUT.
      const bool still = !area->eof && IndexCompare(*order, IndexKeyOf(*order), sought) == 0;
      area->found = still;
      if (!still && !SetBlock().softseek) {
        DbGoTo(kDbBottom);
        area->eof = true;
      }
    }
  }
  // Related areas follow only now, when the final record is settled.
  if (!area->relations.empty()) DbRelate(*area);
  DbAccessUnlock(*area);
  return area->found;
}

bool DbSeek(std::string_view key) { return DbSeek('C', KeyValue(std::string(key))); }

}  // namespace zemlak
