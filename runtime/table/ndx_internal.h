#pragma once
// What the units of the index code share: checked page access through the cache,
// page allocation, the key registry's lookup, and the temporary files of a rebuild.
// Not part of the table engine's interface.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/table/ndx.h"

namespace zemlak::ndx_internal {

[[noreturn]] void Damaged();

// Page `page` of `index` through the cache, checked (NdxCheckPage). The view is
// valid until the next cache or heap call.
NdxPage ReadPage(IndexFile& index, uint32_t page);
// Writes a whole page through the cache.
void WritePage(IndexFile& index, uint32_t page, std::span<const uint8_t> bytes);
// Takes the next free page.
uint32_t NewPage(IndexFile& index);
// Writes the root and next free page numbers into the header (page 0).
void WriteHeaderNumbers(IndexFile& index);
// Child `child` of the page at `level` of the path, checked before it becomes level
// `level + 1`: a level beyond the fifteenth, or a page already on the path above,
// is damage.
void EnterChild(IndexFile& index, uint32_t level, uint32_t child);
// Descends from path level `level` to a leaf, taking the first entry (or, with
// `last`, the rightmost child and the last entry) at every level below it.
void DescendEdge(IndexFile& index, uint32_t level, bool last);
// The record number of the leaf entry the path ends on; 0 past the last entry of a
// leaf. Checks it against the table.
uint32_t RecordAtPosition(IndexFile& index);

// Whether a unique index holds an entry of `key` (of whichever record); the area's
// found is kept. The index is left positioned there.
bool KeyHeld(IndexFile& index, std::string_view key);
// `index` of `area` was found not to match its table: without a mismatch hook raises
// kNotInIndex; else, as the hook answers, rebuilds it keeping the area's position
// (true) or sets it aside (false: `area.order` is then no longer it).
bool Mismatch(WorkArea& area, IndexFile& index);
// The registered function, type and order for `file_name`; false when none is
// registered.
bool LookUpKey(std::string_view file_name, IndexKeyFn& key, char& key_type, IndexOrder& order);
// Forgets every registered key function (DbResetForTest).
void ResetKeysForTest();
// Forgets the scans DbPrepareIndex keeps (DbResetForTest).
void ResetPreparedForTest();

// The length of OrderKey's bytes for `index`: 8 for numbers and dates, the key length
// for keys in byte order, else the key length with room for 8 umlauts spelled out and,
// with EXACT off, a byte for their number.
uint16_t OrderKeyWidth(const IndexFile& index);
// The order key of `key` (a stored key of `index`) into `out`: OrderKeyWidth bytes whose
// memcmp order, with the record number after them, is the order REINDEX gives the
// entries by IndexCompare (equal keys in record order). False when no such bytes
// exist: a text with a zero byte or "s" before "ß", with more umlauts than the width
// holds, or with umlauts in a unique index (whose comparison need not find such keys
// equal both ways); a number that is NaN.
bool OrderKey(const IndexFile& index, std::string_view key, std::string& out);

// Rebuilds `index` from every record of `area` into the new, empty file `handle` (the
// old file made complete first and left as it is): the pages, the header and the old
// file's permission bits, flushed to the disk. Returns where the new tree lies.
struct BuiltIndex {
  uint32_t root = 0;
  uint32_t next_free = 0;
};
BuiltIndex BuildIndexInto(WorkArea& area, IndexFile& index, int handle);
// Makes `handle`, a file BuildIndexInto filled and the caller has put in the place of
// the index's file, the index's own: the old handle is closed.
void TakeBuiltIndex(IndexFile& index, int handle, const BuiltIndex& built);

// Creates a new file in `dir` named "@@Qyb@@.<ext>" or, when that name exists, one
// of the numbered variants of the name; the created name is kept in `name` and
// removed at the orderly end unless Forget()-ten. When none can be made raises
// kOpenFailed, or without `raise` returns -1.
int CreateTemp(std::string_view dir, std::string_view ext, std::string& name, bool raise = true);
// A scratch file without a name in `dir` (FileCreateScratch): for directories others
// share, such as $TMPDIR, where a process that dies must leave nothing. Raises
// kOpenFailed when none can be made.
int CreateScratch(std::string_view dir);
// `name` no longer needs removing at the orderly end.
void ForgetTemp(std::string_view name);
// Closes nothing; deletes every temporary file still registered.
void RemoveTempFiles();

}  // namespace zemlak::ndx_internal
