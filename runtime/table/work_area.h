#pragma once
// Work areas: one open table each, kept in one list in opening order, one of them
// the current work area. Owns the list, the current area and the number given to the
// next table opened. Work areas, their fields, names and record buffers live on the
// runtime heap and are freed when the table is closed; nothing here moves a work area.
// Failures that end the program go through RtError; queries set the pending code.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/heap.h"
#include "runtime/table/dbf_header.h"
#include "runtime/values/code_page.h"

namespace zemlak {

// An open index file (ndx.h).
struct IndexFile;

// A condition on the current record: -1 stop (a WHILE part failed), 0 the record
// does not qualify, anything else it qualifies. An empty condition always qualifies.
using DbCondition = std::function<int()>;

// The key a relation computes from its parent's current record: a text for key type
// 'C', a number for 'N', a record number (as a number) for 'I'.
using KeyValue = std::variant<std::string, double>;
using RelationKeyFn = std::function<KeyValue()>;

// One relation. In a parent's `relations` `area` is the child; in a child's
// `child_of` it is the parent.
struct Relation {
  WorkArea* area = nullptr;
  char key_type = 'I';
  RelationKeyFn key;
};

// One entry of the index list given to DbOpen.
struct IndexSpec {
  std::string_view name;
  std::function<KeyValue()> key;  // may be empty when registered before
  char key_type = 'C';
};

struct WorkArea {
  CacheTable cache;    // handle, header length, record length, record count, last block
  RtString full_name;  // the name as given, "DBF" added when it had none
  RtString file_name;  // base name (at most 8 characters) and extension as given
  RtString alias;      // at most 10 characters
  RtString memo_name;  // the memo file as found on disk (any letter case); empty without one
  uint16_t area_no = 0;
  uint8_t version = 0;
  std::array<uint8_t, 3> update{};  // last-update date bytes read on open
  bool has_memo = false;            // version 0x83 and the memo file exists
  uint8_t language_driver = 0;      // header byte 29 as read on open
  // The code page the texts are written in: from the language driver on open (437
  // when it names none); a program may set another one (DbSetCodePage).
  CodePage code_page = CodePage::k437;
  CodePageSource code_page_from = CodePageSource::kDefault;
  uint32_t rec_no = 0;              // current record, 0 in an empty table
  uint32_t buf_rec_no = 0;          // record held in rec_buf; 0 = a blank record
  uint32_t last_read = 0;           // record DbReadRecord read last, 0 before the first
  RtVector<uint8_t> rec_buf;        // exactly rec_len bytes
  RtVector<Relation> child_of;
  RtVector<Relation> relations;
  int32_t change_count = 0;
  int32_t locked_rec = -1;  // -1 none, 0 file lock, r record r
  int32_t lock_depth = 0;
  uint32_t edit_rec = 0;     // record locked for an edit (DbLockForEdit), 0 none
  bool taken_alone = false;  // a shared table taken for exclusive use (DbTakeExclusive)
  RtVector<IndexFile*> indexes;
  IndexFile* order = nullptr;
  FieldList fields;
  int32_t locate_left = 0;
  DbCondition locate_cond;
  bool filter_on = false;
  DbCondition filter_cond;  // nonzero for a visible record
  bool bof = true;
  bool eof = true;
  bool found = false;
  bool dirty = false;  // records were written: the header is rewritten on close
  bool read_only = false;  // the table or its memo file cannot be written: no change
  bool exclusive_use = false;  // opened denying all others

  uint32_t RecCount() const { return cache.rec_count; }
  uint32_t RecLen() const { return cache.rec_len; }
  uint32_t HeaderLen() const { return cache.header_len; }
};

// Opens table `name` ("DBF" added when it has no extension; found in any letter case
// when not as given) into the current work area, after closing what was open there;
// an empty name only closes. The table is
// opened read-write, denying all other access (the EXCLUSIVE setting or `exclusive`),
// else denying nobody: shared, on a network's remote drive. A table that may not be
// written (no permission, read-only file system) opens for reading only (DbReadOnly).
// An empty alias means the base name. The listed indexes ("NDX" added when a name has
// none) are opened in order, the first one controlling; see DbOpenIndex for their
// errors. Raises kOpenFailed (cannot open; with a network present NETERR and the
// pending code kOpenFailed are set instead and no table is open), kAlreadyOpen
// (already open in another area), kMemoMissing (announced memo file missing),
// kOutOfMemory, kNotATable (not a table, or a damaged header: length below 33, record
// length 0 or above a cache block, a field past the record, descriptors cut off). A
// stored record count beyond the file is cut to the whole records the file holds.
// Afterwards the table stands on its first visible record, buffer filled.
void DbOpen(std::string_view name, bool exclusive = false, std::string_view alias = {},
            std::span<const IndexSpec> indexes = {});
// SET INDEX TO: closes the current area's indexes and opens the listed ones as DbOpen
// does, the first controlling; the table then stands on its first record in that
// order. With `rebuild` (for files just created) every index is first rebuilt from
// the records (REINDEX). Without a table the pending code is kNoTable and nothing
// happens.
void DbSetIndex(std::span<const IndexSpec> indexes, bool rebuild = false);
// Whether the current table may only be read (false without a table): its file, or
// its memo file, could not be opened for writing for lack of permission or on a
// read-only file system. Every change of such a table raises kReadOnly before
// anything is written; callers that offer changes ask here first.
bool DbReadOnly();
// Closes the current work area (writes back cached records, rewrites the header of a
// changed table, removes its relations both ways); no current area afterwards.
void DbClose();
// Closes every open table, first to last.
void DbCloseAll();
// Lets go of the current table's files for a moment, the area kept as it is (its
// fields, relations, indexes): what is cached is written and dropped, the table and
// its indexes are closed. DbRetakeFiles opens them again under their names (another
// program, such as the undo journal, may have changed or replaced them meanwhile) and
// re-reads the record count and the index headers (DbRefresh). Retaking raises
// kOpenFailed when a file cannot be opened again, kNotATable when the table's layout
// is not what it was.
void DbReleaseFiles();
void DbRetakeFiles();
// Puts the current table's confirmed changes into its file: the dirty cached records
// and, when records were written, the header (record count, date, end mark), and
// the dirty pages and changed headers of its indexes. The blocks stay cached; nothing
// is synced to the disk. A shared table's header is written under the access lock,
// with the record count another station may have raised. Without a table nothing
// happens. Write failures raise kWriteFailed.
void DbCommit();

// Sets the code page of the current table's texts and where it was found; without a
// table nothing happens. The file is not touched.
void DbSetCodePage(CodePage page, CodePageSource from);

namespace table_internal {
// The current work area; only work_area.cpp sets it. Read through DbCurrent.
inline WorkArea* current_area = nullptr;
}  // namespace table_internal

// The current work area, or nullptr.
inline WorkArea* DbCurrent() { return table_internal::current_area; }
// Makes `area` (an open work area, or nullptr) current; the current area number is
// left alone. For operations that work in another area for a moment.
void DbSetCurrent(WorkArea* area);
// The area numbered `no` (0: the current one), or nullptr.
WorkArea* DbAreaByNo(int32_t no);
// Finds a work area by alias (any case), number or letter ("A" is 1); an empty name
// means the current one. Stores it (or nullptr) in `result` and returns its number;
// a letter or number of an unused area returns that number with nullptr. Failure:
// -1 with pending code kNoTable (no table open) or kBadArea (no alias, number or
// letter).
int32_t DbAreaLookup(WorkArea*& result, std::string_view name);
// SELECT: makes the named area current ("0": the next unused number); returns the
// new current area number. A name that is no alias, number or letter raises
// kBadArea.
int32_t DbSelect(std::string_view name);
// Releases a closed area's memory and unlinks it; the last step of DbClose.
void DbFreeArea(WorkArea* area);

// The invariants of `area` that do not hold, one line each (empty when all hold):
// rec_buf is rec_len bytes; rec_no and buf_rec_no lie within 0..record count; an empty
// table stands at both ends on record 0; every field lies inside the record; the area
// is in the list.
std::vector<std::string> DbCheckInvariants(const WorkArea& area);

// Calls `visit` for every open work area in opening order.
void DbForEachArea(const std::function<void(WorkArea&)>& visit);

// The last-update date of area `area_no` (0: current) as "YYYYMMDD" (years 00..79
// are taken as 20xx, the others as 19xx); empty without a table.
std::string DbLastUpdate(int32_t area_no = 0);

}  // namespace zemlak
