#pragma once
// New table files and the header rewrite of an open table: the file work built on the
// pure header encoding of dbf_header.h. Creates files only under the names given (with
// "DBF"/"DBT" added); writes through the file layer, whose failures raise.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/work_area.h"

namespace zemlak {

// Rewrites the record count, today's date and the end-of-file byte of `area`'s file.
// Positioning and write failures raise kSeekFailed and kWriteFailed (a full disk is
// reported, also for the end-of-file byte).
void DbWriteHeader(WorkArea& area);

// Creates (or truncates) the empty table `name` ("DBF" added when it has no extension)
// with the structure of the current table: all fields for an empty `fields` list
// (its header copied, date today, count 0), else the named fields in the order given
// (references may carry an alias; an unknown one raises kNoField). A memo file ("DBT") of
// 512 bytes with next free block 1 is created when the new table has one. Returns 1
// when a memo file was created, else 0. No current table: kNoTable; a file that
// cannot be created: kOpenFailed.
int DbCreateFrom(std::string_view name, std::span<const std::string_view> fields);
// The memo file of table `name` ("DBF" added when it has no extension): the extension
// replaced by "dbt" when it holds lower-case letters and no capitals, else by "DBT",
// so that the pair matches as other programs look for it.
std::string DbMemoNameFor(std::string_view name);

namespace table_internal {

// The header bytes of a new, empty table with the structure of `area` (its header
// copied, date today, count 0), or of `fields` when not empty (in that order).
std::vector<uint8_t> NewTableHeader(WorkArea& area, const std::vector<const FieldDesc*>& fields);
// Writes the 512-byte header of an empty memo file (next free block 1) to `handle`.
void WriteEmptyMemo(int handle);

}  // namespace table_internal
}  // namespace zemlak
