#pragma once
// APPEND BLANK, DELETE, scoped evaluation and PACK on the current work area.
// PACK builds the packed copy and its memo file completely beside the table, flushes
// them to disk and only then puts them in place; the pair on disk is always the old or
// the new one, or a swap the next open completes.
#include <cstdint>
#include <functional>

#include "runtime/table/work_area.h"

namespace zemlak {

// Appends a blank record and moves the pointer to it (buffer filled, BOF/EOF clear).
// Returns the new record count. No current table: kNoTable.
int32_t DbAppendBlank();

// DELETE: count 0 (or below) means ALL from the top, n >= 1 NEXT n from the current record.
// Marks every record for which `cond` returns a value other than 0 and -1 (-1 stops).
// Returns how many records qualified (already marked ones included). The pointer stays
// on the last record examined (past the last, with EOF, when the scope ran out).
// No current table: kNoTable.
int32_t DbDelete(int32_t count, const DbCondition& cond = {});
// RECALL: as DbDelete, taking the mark off the records of the scope that pass `cond`.
int32_t DbRecall(int32_t count, const DbCondition& cond = {});

// How many of records 1 .. `last` (every record for 0, or a `last` beyond the count)
// are marked deleted, as the file holds them; the pointer and the record buffer stay
// as they are. No current table: kNoTable.
uint32_t DbDeletedCount(uint32_t last = 0);

// Runs `action` on every record of the scope (as for DbDelete; count <= 0 is ALL) for
// which `cond` qualifies. Returns 0. No current table: kNoTable.
int DbEval(int32_t count, const DbCondition& cond, const std::function<void()>& action);

// PACK: removes the records marked deleted, memo texts of the kept records carried
// along (renumbered from block 1). Leaves the pointer on the first record (BOF and
// EOF when none is left) and the DELETED setting and filter as they were. Returns the
// new record count. The table on disk is first brought up to date (cached records,
// header); the copy is built in work files named after the table beside it (created
// safely, each with the permission bits of the file it replaces), flushed, every index
// kept up to date is rebuilt from it, and all are swapped in together (see
// pack_swap.h). Raises
// kNoTable, kOpenFailed (a work file cannot be created or a file of that name is
// in the way: named in a notice), kWriteFailed/kReadFailed/kSeekFailed (writing,
// reading, positioning, or putting the copy in place failed; the original pair is then
// in place, untouched, or, once the swap was committed, the next open completes it).
// The copy and the rebuild of the indexes may be cancelled (RtCancelled passes
// through): the copies are removed and the table, its indexes and the pointer stay as
// they were.
uint32_t DbPack();

}  // namespace zemlak
