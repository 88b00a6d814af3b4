#pragma once
// Index files of open tables: opening and closing them, moving along their keys,
// searching, keeping them up to date entry by entry, rebuilding them (REINDEX) and
// the sort that SORT TO shares with the rebuild. An IndexFile lives on the runtime
// heap, owned by its work area, from DbOpenIndex to DbCloseIndexes; its pages go
// through the block cache. This unit never computes keys from the expression in the
// file: a key function registered under the index file's name does (ndx_user.h makes
// one from that expression).
// A damaged index raises kIndexDamaged instead of being trusted.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/heap.h"
#include "runtime/table/ndx_layout.h"
#include "runtime/table/work_area.h"

namespace zemlak {

// Computes the key of the current record: a text for type 'C', a number for 'N',
// a date ("YYYYMMDD" text, or its day number) for 'D'.
using IndexKeyFn = std::function<KeyValue()>;

// How an index orders its character keys: by the runtime's collation (the files this
// runtime creates), or by plain byte value (as some other programs write them).
enum class IndexOrder : uint8_t { kCollation, kBytes };

struct IndexFile {
  CacheIndex cache;    // handle, next index of the same table, write-through
  RtString full_name;  // as given, "NDX" added when it had none
  RtString file_name;  // the last part of full_name: name and extension, any length
  WorkArea* area = nullptr;
  uint16_t position = 0;  // 1 for the first index of the table, 2 for the next ...
  char key_type = 'C';    // 'C', 'N' or 'D' as registered
  IndexOrder order = IndexOrder::kCollation;  // how character keys are ordered
  IndexKeyFn key_function;
  uint16_t key_len = 0;
  uint16_t entry_size = 0;
  uint16_t max_keys = 0;
  bool unique = false;
  uint32_t root = 0;
  uint32_t next_free = 0;
  uint32_t page_limit = 0;      // pages 1 .. page_limit - 1 may be referenced
  bool header_dirty = false;    // root or next free changed since page 0 was written
  uint16_t depth = 0;           // levels below the root (0: the root is a leaf)
  std::array<uint32_t, ndx::kMaxLevels> path_page{};  // root first
  std::array<uint16_t, ndx::kMaxLevels> path_pos{};   // entry index at each level
  bool positioned = false;  // the path names an entry (or the end) of the current tree
  // Found not to match its table and set aside (DbIndexMismatchHook): it controls
  // nothing and is not kept up to date; its file stays as it was then.
  bool set_aside = false;
};

// What the program wants done with an index found not to match its table.
enum class IndexMismatchAnswer : uint8_t {
  kRebuild,   // rebuild it from the records now, then go on with it as before
  kSetAside,  // go on without it (in record order when it was controlling)
};
// Called when the engine meets an index that does not match its table: a record
// whose key leads to no entry of that record, met while moving to it or changing
// it. The hook may ask the user; it must not move the pointer or change a table.
using DbIndexMismatchHook = IndexMismatchAnswer (*)(const IndexFile& index);
// Installs `hook`; without one (the default) such an index raises kNotInIndex.
void DbSetIndexMismatchHook(DbIndexMismatchHook hook);

// Registers `key` under index file name `name` (a file name, or the path of one file;
// compared whole, ignoring case); a name registered before gets the new function,
// type and order.
void DbRegisterIndexKey(std::string_view name, IndexKeyFn key, char key_type,
                        IndexOrder order = IndexOrder::kCollation);

// The file index name `name` stands for: "NDX" added when it has no extension, then
// found as given or else in any letter case; "" when there is no such file.
std::string DbIndexFileName(std::string_view name);

// Opens index `name` (with its extension) for `area` as its `position`-th index
// (1..15) with `key` when given (also registered under the file name), else the key
// registered under `name` itself or else under its file name, and marks the fields
// the stored key expression names in their index_mask. Raises kOpenFailed, kNoKeyFunction, and
// kIndexDamaged for a damaged header or root page. The caller links it in.
IndexFile* DbOpenIndex(WorkArea& area, std::string_view name, uint16_t position,
                       char key_type, IndexKeyFn key);
// Writes back and drops every index page of `area`, rewrites changed headers, closes
// and frees the indexes; `indexes` and `order` become empty.
void DbCloseIndexes(WorkArea& area);
// Writes back and drops the index's cached pages and, when changed, writes its
// header; the index stays open.
void IndexFlush(IndexFile& index);
// Reads the header again after another station changed the shared index (its cached
// pages already dropped) and goes to the first key. A header that no longer fits
// the index raises kIndexDamaged.
void IndexReread(IndexFile& index);
// As IndexFlush, but the pages stay cached.
void IndexCommit(IndexFile& index);

// Move along the keys; each returns the record number at the new position, 0 in an
// empty index. Next past the last key sets the area's eof and stays on the last key;
// Prev before the first sets bof and stays on the first. Damage raises kIndexDamaged.
uint32_t IndexTop(IndexFile& index);
uint32_t IndexBottom(IndexFile& index);
uint32_t IndexNext(IndexFile& index);
uint32_t IndexPrev(IndexFile& index);
// Positions on the first entry equal to `key` (first_equal) or after the last entry
// not greater than it. Sets the area's found; returns the record number when equal,
// the next greater entry's under SOFTSEEK, else 0. Character keys compare by the
// collation and the EXACT rule (a shorter key equals every key beginning with it).
uint32_t IndexSearch(IndexFile& index, std::string_view key, bool first_equal);
// Positions the index on the entry of the area's current record; raises kNotInIndex
// when the record's key does not lead to it. A unique index that kept another
// record of the key instead stands on that record's entry.
void IndexSync(WorkArea& area, IndexFile& index);
// Positions on the entry (key, rec_no); false (position unspecified) when there is none.
bool IndexFindEntry(IndexFile& index, std::string_view key, uint32_t rec_no);
// Adds (key, record) after the entries with equal keys, splitting pages upwards, and
// positions on it; a unique index keeps an existing equal key instead. `key` is a
// stored key (IndexKeyOf). Raises kIndexDamaged beyond 15 levels.
void IndexInsert(IndexFile& index, std::string_view key, uint32_t rec_no);
// Removes the entry the index is positioned on (IndexSync first). Pages are never
// merged: an emptied page is left unreferenced.
void IndexDelete(IndexFile& index);

// Keeping every index of a table up to date. `mask` names indexes by the bit
// 1 << position (a field's index_mask). KeysBefore takes the current record's keys
// before a change; UpdateKeys then moves the entries whose key changed.
std::vector<std::string> IndexKeysBefore(WorkArea& area, uint16_t mask);
void IndexUpdateKeys(WorkArea& area, uint16_t mask, const std::vector<std::string>& before);
// Adds the current (new) record to every index of the area.
void IndexAddRecord(WorkArea& area);

// The stored key (key_len bytes) of the area's current record.
std::string IndexKeyOf(IndexFile& index);
// `value` as a search key of the index: texts as they are, numbers and dates as
// their 8 bytes.
std::string IndexSearchKey(const IndexFile& index, const KeyValue& value);
// Compares a stored key with a search key or another stored key: < 0, 0, > 0.
// Character keys follow the index's order; either way a key that ends where the
// other goes on counts as equal when EXACT is off, and trailing blanks are passed
// over when it is on.
int IndexCompare(const IndexFile& index, std::string_view stored, std::string_view key);
// The same comparison of two character keys in `order`.
int IndexCompareText(IndexOrder order, std::string_view stored, std::string_view key);

// SEEK on the controlling index: `type` 'C' (a text), 'D' (a date text or day
// number), 'N' (a number). Returns FOUND(); without a table pending kNoTable and
// false; without a controlling index the pointer goes to the bottom with EOF set.
bool DbSeek(char type, const KeyValue& key);

// REINDEX: rebuilds every index of the current area from all its records (those set
// aside stay as they are), each into a new file; when all are complete they replace the
// old ones, and the table goes to the top. Returns 0; without a table pending kNoTable
// and -1. A table shared with other stations raises kPackShared, as PACK does. A cancel
// (RtCancelled passes through) removes the new files and leaves the indexes and the
// pointer as they were.
int32_t DbReindex();
// Rebuilds one index of `area` as REINDEX does (a set-aside one is taken up again,
// not controlling); the pointer stays on its record.
void DbRebuildIndex(WorkArea& area, IndexFile& index);
// SET ORDER TO: the `n`-th index of the current area (1-based, in opening order)
// controls it, 0 the record order; the pointer stays on its record. False, and
// nothing changes, without a table, for no such index or one set aside.
bool DbSetOrder(int32_t n);

// One sort field of SORT TO: its name, and flags (kSortDescending, kSortUpper).
struct SortField {
  std::string_view name;
  uint16_t flags = 0;
};
constexpr uint16_t kSortDescending = 1;
constexpr uint16_t kSortUpper = 4;
// SORT TO: writes the records of the scope (count 0: all from the top, n: NEXT n)
// that pass `cond` and the filter into the new table `target` (structure of the
// current one), ordered by `fields`; records of equal keys keep record-number order,
// also when an index controls the scope. Returns the records written. No table raises
// kNoTable; an unknown field raises kNoField; a table shared with other stations
// raises kPackShared.
int32_t DbSortTo(std::string_view target, int32_t count, const DbCondition& cond,
                 std::span<const SortField> fields);

}  // namespace zemlak
