// Adding and removing single index entries: leaf and branch splits with a new root,
// and removal with its three answers (done, last key changed, page emptied).
#include <algorithm>
#include <cstring>

#include "runtime/core/errors.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"

namespace zemlak {
namespace {

using ndx::EntryAt;
using ndx_internal::ReadPage;
using ndx_internal::WritePage;

// A page being changed, with room for one entry beyond a full page while it splits.
using WorkPage = std::array<uint8_t, 2 * ndx::kPageSize>;

struct Entry {
  uint32_t child = 0;
  uint32_t rec = 0;
  std::string_view key;
};

void CopyPage(IndexFile& index, uint32_t page_no, WorkPage& work) {
  const NdxPage page = ReadPage(index, page_no);
  work.fill(0);
  std::copy_n(page.bytes.begin(), ndx::kPageSize, work.begin());
}

void PutEntry(const IndexFile& index, std::span<uint8_t> page, uint32_t i, const Entry& e) {
  const size_t at = EntryAt(index.entry_size, i);
  std::fill_n(page.begin() + at, index.entry_size, 0);
  dbf::PutU32(page, at + ndx::kChildOffset, e.child);
  dbf::PutU32(page, at + ndx::kRecOffset, e.rec);
  std::copy_n(e.key.begin(), std::min<size_t>(e.key.size(), index.key_len),
              page.begin() + at + ndx::kKeyOffset);
}

// Inserts `e` as entry `pos` of a page of n entries (and a rightmost child in a
// branch), shifting the rest right; returns the new count.
uint32_t InsertAt(const IndexFile& index, WorkPage& work, uint32_t pos, const Entry& e) {
  const uint32_t n = dbf::GetU32(work, ndx::kCountOffset);
  const size_t from = EntryAt(index.entry_size, pos);
  const size_t end = EntryAt(index.entry_size, n) + 4;
  std::memmove(work.data() + from + index.entry_size, work.data() + from, end - from);
  PutEntry(index, work, pos, e);
  dbf::PutU32(work, ndx::kCountOffset, n + 1);
  return n + 1;
}

// Removes entry `pos` of a page, shifting the rest (rightmost child included) left.
void RemoveAt(const IndexFile& index, WorkPage& work, uint32_t pos) {
  const uint32_t n = dbf::GetU32(work, ndx::kCountOffset);
  const size_t to = EntryAt(index.entry_size, pos);
  const size_t end = EntryAt(index.entry_size, n) + 4;
  std::memmove(work.data() + to, work.data() + to + index.entry_size, end - to - index.entry_size);
  std::fill(work.begin() + static_cast<std::ptrdiff_t>(end - index.entry_size), work.end(), 0);
  dbf::PutU32(work, ndx::kCountOffset, n - 1);
}

std::string_view KeyIn(const IndexFile& index, const WorkPage& work, uint32_t i) {
  return NdxPage{work, index.entry_size}.Key(i, index.key_len);
}

// Whether adding one entry at the leaf makes every page of the path split, the root
// included, and the tree then needs more levels than the path can hold.
bool WouldOverflowPath(IndexFile& index) {
  if (index.depth + 1u < ndx::kMaxLevels) return false;
  for (uint32_t l = 0; l <= index.depth; ++l) {
    if (ReadPage(index, index.path_page[l]).Count() < index.max_keys) return false;
  }
  return true;
}

// Splits the overfull page at path level `level` (held in `work`, `total` entries):
// the first total / 2 entries move to a new left page. Returns the separator
// entry for the level above (its child the new page).
Entry Split(IndexFile& index, uint32_t level, WorkPage& work, uint32_t total, std::string& sep) {
  const bool leaf = NdxPage{work, index.entry_size}.IsLeaf();
  const uint32_t left_n = total / 2;
  WorkPage left{};
  std::copy_n(work.begin() + ndx::kEntriesOffset, size_t{index.entry_size} * left_n,
              left.begin() + ndx::kEntriesOffset);
  sep.assign(KeyIn(index, work, left_n - 1));
  // In a branch the last moved entry's child becomes the left page's rightmost child
  // and its key the separator; its record and key bytes are cleared.
  const uint32_t left_keys = leaf ? left_n : left_n - 1;
  if (!leaf) {
    std::fill_n(left.begin() + static_cast<std::ptrdiff_t>(EntryAt(index.entry_size, left_keys)) + 4,
                index.entry_size - 4, 0);
  }
  dbf::PutU32(left, ndx::kCountOffset, left_keys);
  const size_t moved = size_t{index.entry_size} * left_n;
  const size_t end = EntryAt(index.entry_size, total) + 4;
  std::memmove(work.data() + ndx::kEntriesOffset, work.data() + ndx::kEntriesOffset + moved,
               end - ndx::kEntriesOffset - moved);
  std::fill(work.begin() + static_cast<std::ptrdiff_t>(end - moved), work.end(), 0);
  dbf::PutU32(work, ndx::kCountOffset, total - left_n);
  const uint32_t left_page = ndx_internal::NewPage(index);
  WritePage(index, left_page, left);
  WritePage(index, index.path_page[level], work);
  return {left_page, 0, sep};
}

// Positions on the entry just added: the last one not greater than `key`.
void PositionOnLast(IndexFile& index, std::string_view key) {
  IndexSearch(index, key, false);
  const bool found = index.area != nullptr && index.area->found;
  const bool bof = index.area != nullptr && index.area->bof;
  IndexPrev(index);
  if (index.area != nullptr) {
    index.area->found = found;
    index.area->bof = bof;
  }
}

}  // namespace

void IndexInsert(IndexFile& index, std::string_view key, uint32_t rec_no) {
  if (index.unique) {
    const bool found = index.area != nullptr && index.area->found;
    IndexSearch(index, key, true);
    const bool present = index.area != nullptr && index.area->found;
    if (index.area != nullptr) index.area->found = found;
    if (present) return;
  }
  IndexSearch(index, key, false);
  if (WouldOverflowPath(index)) ndx_internal::Damaged();
  WorkPage work{};
  std::string sep;
  Entry entry{0, rec_no, key};
  for (uint32_t level = index.depth;; --level) {
    CopyPage(index, index.path_page[level], work);
    const uint32_t total = InsertAt(index, work, index.path_pos[level], entry);
    if (total <= index.max_keys) {
      WritePage(index, index.path_page[level], work);
      break;
    }
    entry = Split(index, level, work, total, sep);
    if (level == 0) {
      WorkPage root{};
      PutEntry(index, root, 0, entry);
      dbf::PutU32(root, EntryAt(index.entry_size, 1), index.root);
      dbf::PutU32(root, ndx::kCountOffset, 1);
      index.root = ndx_internal::NewPage(index);
      WritePage(index, index.root, root);
      break;
    }
  }
  // In shared access other stations read the pages from the file: the header too.
  if (index.cache.write_through && index.header_dirty) ndx_internal::WriteHeaderNumbers(index);
  PositionOnLast(index, key);
}

void IndexDelete(IndexFile& index) {
  const uint32_t leaf = index.depth;
  WorkPage work{};
  CopyPage(index, index.path_page[leaf], work);
  uint32_t n = dbf::GetU32(work, ndx::kCountOffset);
  const uint32_t pos = index.path_pos[leaf];
  if (pos >= n) return;
  const std::string deleted(KeyIn(index, work, pos));
  index.positioned = false;
  if (n > 1 && pos + 1 < n) {
    RemoveAt(index, work, pos);
    WritePage(index, index.path_page[leaf], work);
    return;
  }
  enum class Answer { kDone, kLastChanged, kEmptied };
  Answer answer = n == 1 ? Answer::kEmptied : Answer::kLastChanged;
  std::string replacement;
  if (answer == Answer::kLastChanged) replacement.assign(KeyIn(index, work, n - 2));
  RemoveAt(index, work, pos);
  WritePage(index, index.path_page[leaf], work);
  for (uint32_t level = leaf; level-- > 0 && answer != Answer::kDone;) {
    CopyPage(index, index.path_page[level], work);
    n = dbf::GetU32(work, ndx::kCountOffset);
    const uint32_t at = index.path_pos[level];
    if (answer == Answer::kLastChanged) {
      // Only the rightmost child carries a page's greatest key upwards; an entry's
      // key is the separator of its child and takes the replacement.
      if (at >= n) continue;
      if (KeyIn(index, work, at) == deleted) {
        std::copy_n(replacement.begin(), index.key_len,
                    work.begin() + static_cast<std::ptrdiff_t>(EntryAt(index.entry_size, at)) +
                        ndx::kKeyOffset);
        WritePage(index, index.path_page[level], work);
      }
      answer = Answer::kDone;
    } else if (n > 0) {
      if (at < n) {
        RemoveAt(index, work, at);
        answer = Answer::kDone;
      } else {
        // The rightmost child goes: the last entry's child takes its place, and the
        // page's greatest key is now that entry's key.
        replacement.assign(KeyIn(index, work, n - 1));
        const uint32_t child = NdxPage{work, index.entry_size}.Child(n - 1);
        RemoveAt(index, work, n - 1);
        dbf::PutU32(work, EntryAt(index.entry_size, n - 1), child);
        answer = Answer::kLastChanged;
      }
      WritePage(index, index.path_page[level], work);
    }
  }
  if (answer == Answer::kEmptied && leaf > 0) {
    // The whole tree is empty: the root becomes an empty leaf again.
    WorkPage empty{};
    WritePage(index, index.root, empty);
    index.depth = 0;
  }
}

namespace {

// An index set aside is no longer kept up to date.
bool Named(const IndexFile& index, uint16_t mask) {
  return !index.set_aside && (mask & (1u << index.position)) != 0;
}

}  // namespace

std::vector<std::string> IndexKeysBefore(WorkArea& area, uint16_t mask) {
  std::vector<std::string> keys;
  for (IndexFile* index : area.indexes) keys.push_back(Named(*index, mask) ? IndexKeyOf(*index) : "");
  return keys;
}

void IndexUpdateKeys(WorkArea& area, uint16_t mask, const std::vector<std::string>& before) {
  for (size_t i = 0; i < area.indexes.size() && i < before.size(); ++i) {
    IndexFile& index = *area.indexes[i];
    if (!Named(index, mask)) continue;
    const std::string key = IndexKeyOf(index);
    // An unchanged key keeps its entry, and the index its position.
    if (key == before[i]) continue;
    if (IndexFindEntry(index, before[i], area.rec_no)) {
      IndexDelete(index);
    } else if (!(index.unique && ndx_internal::KeyHeld(index, before[i]))) {
      // The record's old key leads to no entry of it: the index does not match the
      // table. Rebuilt, it holds the record's new key already; set aside, nothing.
      // Either way no second entry is added for the record.
      ndx_internal::Mismatch(area, index);
      continue;
    }
    IndexInsert(index, key, area.rec_no);
  }
}

void IndexAddRecord(WorkArea& area) {
  for (IndexFile* index : area.indexes) {
    if (!index->set_aside) IndexInsert(*index, IndexKeyOf(*index), area.rec_no);
  }
}

}  // namespace zemlak
