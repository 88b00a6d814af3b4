#include "runtime/table/work_area.h"

#include <algorithm>
#include <new>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/table/append_journal.h"
#include "runtime/table/locate.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/pack_swap.h"
#include "runtime/table/table_create.h"
#include "runtime/table/table_names.h"
#include "runtime/table/table_scope.h"
#include "runtime/table/table_testing.h"

namespace zemlak {
namespace {

using table_internal::current_area;
using table_internal::EqualsIgnoreCase;
using table_internal::TrimBlanks;

constexpr size_t kAliasLength = 10;
constexpr size_t kOpenNameCompare = 10;
// Index positions 1..15 name the bits of a field's 16-bit index mask.
constexpr size_t kMaxIndexes = 15;

struct AreaState {
  std::vector<WorkArea*> areas;  // opening order
  int32_t current_no = 1;        // number given to the next table opened
  bool end_registered = false;
};
AreaState state;

void ReleaseCurrentLocks() { DbReleaseLocks(true); }

void CloseTablesAtEnd() {
  DbCloseAll();
  // With its table closed, an append that a runtime error cut short is undone.
  table_internal::SettleAppendAtEnd();
  table_internal::RemovePackLeftovers();
  ndx_internal::RemoveTempFiles();
}

// Called by every DbOpen, but the flag lets only the first call set the steps, so a program that
// opens no table gets none.
void RegisterTableEnd() {
  if (state.end_registered) return;
  state.end_registered = true;
  RtSetQuitStep(QuitStep::kReleaseLocks, ReleaseCurrentLocks);
  RtSetQuitStep(QuitStep::kCloseTables, CloseTablesAtEnd);
}

// Closes the file of a table that failed to open before its area was linked into the
// list (the area's owner frees it), then raises `code`.
[[noreturn]] void RefuseOpen(WorkArea* area, RuntimeError code) {
  FileClose(area->cache.handle);
  RtError(code);
}

// Refuses a table whose header is damaged, noting what is damaged for the user.
[[noreturn]] void RefuseDamaged(WorkArea* area, DbfDamage damage) {
  FileNoteFailure(area->full_name, FileFault::kDamaged, DbfDamageText(damage));
  RefuseOpen(area, RuntimeError::kNotATable);
}

// Reads and checks the header and the field descriptors; refuses a damaged table.
void ReadStructure(WorkArea* area) {
  const int handle = area->cache.handle;
  std::array<uint8_t, dbf::kHeaderSize> head{};
  const uint32_t got = FileRead(handle, head);
  DbfHeader header;
  // Only the bytes really read are decoded, so a file shorter than a header is judged by its true
  // length and not as if padded with zeros.
  if (const DbfDamage damage = DbfDecodeHeader(std::span(head).first(got), RtBlockSize(), header);
      damage != DbfDamage::kNone) {
    RefuseDamaged(area, damage);
  }
  std::vector<uint8_t> descriptors(static_cast<size_t>(header.FieldCount()) * dbf::kDescSize);
  const uint32_t read = FileRead(handle, descriptors);
  // Cut to what was read, so that descriptors missing from a short file are not taken for
  // zero-filled ones.
  descriptors.resize(read);
  if (const DbfDamage damage = DbfDecodeFields(descriptors, header, area, area->fields);
      damage != DbfDamage::kNone) {
    RefuseDamaged(area, damage);
  }
  const uint64_t size = FileSeek(handle, 0, SeekOrigin::kEnd);
  // Counts the complete records the file has room for; the test keeps the unsigned subtraction
  // from wrapping. With a header of 97 bytes, records of 20 and a size of 300, 203 / 20 gives 10,
  // so a stored count of 12 is lowered to 10 below. A stored count of 8 would stay 8.
  const uint64_t whole = size > header.header_len ? (size - header.header_len) / header.rec_len : 0;
  area->version = header.version;
  area->update = header.update;
  area->language_driver = header.language_driver;
  if (const std::optional<CodePage> page = CpByLanguageDriver(header.language_driver)) {
    area->code_page = *page;
    area->code_page_from = CodePageSource::kLanguageDriver;
  }
  area->cache.header_len = header.header_len;
  area->cache.rec_len = header.rec_len;
  area->cache.rec_count = static_cast<uint32_t>(std::min<uint64_t>(header.rec_count, whole));
  area->rec_buf.assign(header.rec_len, dbf::kLiveFlag);
}

// Whether the last failed open was refused for lack of permission or on a read-only
// file system: the file may still be opened for reading.
bool MayOnlyRead() {
  // Ask this directly after the failed open, before another failure takes its place.
  const FileFault fault = FileLastFailure().fault;
  return fault == FileFault::kNoPermission || fault == FileFault::kReadOnlyMedium;
}

void FindMemo(WorkArea* area) {
  if (area->version != dbf::kVersionMemo) return;
  std::string memo = PathFindAnyCase(PathWithExtension(area->full_name, "DBT"));
  if (memo.empty()) {
    FileNoteFailure(PathWithExtension(area->full_name, "DBT"), FileFault::kMemoMissing);
    RefuseOpen(area, RuntimeError::kMemoMissing);
  }
  area->memo_name = memo;
  area->has_memo = true;
  // Memo texts are written in place: a memo file that may only be read makes the
  // whole table one that may only be read.
  const int probe = FileOpen(memo, kOpenReadWrite, ShareMode::kDenyNone, false);
  if (probe < 0 && MayOnlyRead()) area->read_only = true;
  FileClose(probe);
}

void SetNames(WorkArea* area, std::string_view alias) {
  area->file_name = PathShortName(area->full_name);
  area->alias = alias.substr(0, kAliasLength);
  if (area->alias.empty()) area->alias = FileBaseName(area->full_name);
}

// Opens the listed indexes, each linked into the area (and the cache's list of the
// table's indexes) as soon as it is open, so that closing the area closes it.
void OpenIndexes(WorkArea& area, std::span<const IndexSpec> indexes) {
  if (indexes.size() > kMaxIndexes) RtError(RuntimeError::kOpenFailed);
  for (const IndexSpec& spec : indexes) {
    const std::string found = DbIndexFileName(spec.name);
    IndexFile* index =
        DbOpenIndex(area, found.empty() ? PathWithDefaultExtension(spec.name, "NDX") : found,
                    static_cast<uint16_t>(area.indexes.size() + 1), spec.key_type, spec.key);
    if (!area.indexes.empty()) area.indexes.back()->cache.next = &index->cache;
    area.indexes.push_back(index);
    area.cache.first_index = &area.indexes.front()->cache;
    IndexTop(*index);
  }
}

void Unlink(WorkArea* area) {
  std::erase(state.areas, area);
  if (current_area == area) current_area = nullptr;
}

}  // namespace

void DbOpen(std::string_view name, bool exclusive, std::string_view alias,
            std::span<const IndexSpec> indexes) {
  RegisterTableEnd();
  DbClose();
  if (name.empty()) return;
  // Names are found in any letter case, as DOS finds them; the name as given first.
  const std::string given = PathWithDefaultExtension(name, "DBF");
  const std::string found = PathFindAnyCase(given);
  const std::string full = found.empty() ? given : found;
  for (WorkArea* open : state.areas) {
    if (std::string_view(full).substr(0, kOpenNameCompare) ==
        std::string_view(open->file_name).substr(0, kOpenNameCompare)) {
      RtError(RuntimeError::kAlreadyOpen);
    }
  }
  // A PACK, an append or a journaled change of this table that was interrupted is
  // settled (a dead PACK's leftovers removed) before anything reads it.
  // A change cut short goes first: taking back an F4 also gives up its PACK's swap.
  table_internal::SettleChange(full);
  table_internal::SettleSwap(full);
  table_internal::SettleAppend(full);
  MemPtr<WorkArea> owned = MemMake<WorkArea>();
  WorkArea* area = owned.get();
  area->full_name = full;
  const bool exclusive_use = exclusive || SetBlock().exclusive;
  area->area_no = static_cast<uint16_t>(state.current_no);
  area->exclusive_use = exclusive_use;
  const ShareMode share = exclusive_use ? ShareMode::kDenyAll : ShareMode::kDenyNone;
  area->cache.handle = FileOpen(full, kOpenReadWrite, share, false);
  if (area->cache.handle < 0 && MayOnlyRead()) {
    area->cache.handle = FileOpen(full, kOpenRead, share, false);
    area->read_only = area->cache.handle >= 0;
  }
  if (area->cache.handle < 0) {
    owned.reset();
    // On a network a table in use elsewhere is an answer, not the end of the program.
    if (!DbNetPresent()) RtError(RuntimeError::kOpenFailed);
    DbSetNetErr();
    RtSetStatus(RuntimeError::kOpenFailed);
    return;
  }
  // Only a table shared on a remote drive needs locking.
  area->cache.shared = !exclusive_use && DbIsRemote(area->cache.handle);
  area->cache.cache_slot = -1;
  area->locked_rec = -1;
  ReadStructure(area);
  FindMemo(area);
  SetNames(area, alias);
  state.areas.push_back(owned.release());
  current_area = area;
  const DbAccessGuard lock(*area);
  OpenIndexes(*area, indexes);
  area->order = area->indexes.empty() ? nullptr : area->indexes.front();
  area->found = false;
  DbGoTo(kDbTop);
  DbReadRecord(*area);
}

void DbSetIndex(std::span<const IndexSpec> indexes, bool rebuild) {
  WorkArea* area = current_area;
  if (area == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return;
  }
  // The old indexes are closed even when the new list is empty, which leaves the table open
  // without an order.
  DbCloseIndexes(*area);
  DbAccessLock(*area);
  OpenIndexes(*area, indexes);
  area->order = area->indexes.empty() ? nullptr : area->indexes.front();
  if (rebuild) {
    DbReindex();
  } else {
    DbGoTo(kDbTop);
  }
  DbAccessUnlock(*area);
}

void DbClose() {
  WorkArea* area = current_area;
  if (area == nullptr) return;
  // Without the access lock (only on the way out after a wait gave up) the cached
  // blocks are dropped and the header is left alone: another station may have changed
  // what they hold. A shared table holds nothing unwritten.
  {
    // The inner block ends before FileClose, so the lock is given up while the handle is still
    // open.
    const DbAccessGuard lock(*area);
    if (!lock.held()) CacheDiscardTable(area->cache);
    CacheFlushTable(area->cache);
    if (area->dirty && lock.held()) DbWriteHeader(*area);
    DbCloseIndexes(*area);
    DbClearRelations(*area);
    // A parent must never keep a relation to a closed table.
    for (Relation& back : area->child_of) {
      std::erase_if(back.area->relations, [area](const Relation& r) { return r.area == area; });
    }
    area->child_of.clear();
  }
  FileClose(area->cache.handle);
  DbFreeArea(area);
}

void DbCommit() {
  WorkArea* area = current_area;
  if (area == nullptr) return;
  // Without the access lock another station's append could be cut off again: its
  // count lost from the header and its first record overwritten by the end mark.
  const DbAccessGuard lock(*area);
  CacheWriteTable(area->cache);
  if (area->dirty && lock.held()) DbWriteHeader(*area);
  area->dirty = false;
  for (IndexFile* index : area->indexes) IndexCommit(*index);
}

void DbReleaseFiles() {
  WorkArea* area = current_area;
  if (area == nullptr || area->cache.handle < 0) return;
  DbCommit();
  CacheFlushTable(area->cache);
  for (IndexFile* index : area->indexes) {
    IndexFlush(*index);
    FileClose(index->cache.handle);
    index->cache.handle = -1;
  }
  FileClose(area->cache.handle);
  area->cache.handle = -1;
}

void DbRetakeFiles() {
  WorkArea* area = current_area;
  if (area == nullptr || area->cache.handle >= 0) return;
  const ShareMode share = area->exclusive_use ? ShareMode::kDenyAll : ShareMode::kDenyNone;
  area->cache.handle =
      FileOpen(area->full_name, area->read_only ? kOpenRead : kOpenReadWrite, share, true);
  std::array<uint8_t, dbf::kHeaderSize> head{};
  const uint32_t got = FileReadAt(area->cache.handle, 0, head);
  DbfHeader header;
  if (DbfDecodeHeader(std::span(head).first(got), RtBlockSize(), header) != DbfDamage::kNone ||
      header.header_len != area->HeaderLen() || header.rec_len != area->RecLen()) {
    FileNoteFailure(area->full_name, FileFault::kDamaged);
    RtError(RuntimeError::kNotATable);
  }
  area->update = header.update;
  for (IndexFile* index : area->indexes) {
    index->cache.handle = FileOpen(index->full_name, kOpenReadWrite, ShareMode::kDenyNone, true);
  }
  DbRefresh(*area);
}

void DbCloseAll() {
  // The loop ends because DbClose unlinks the area it closes, so the front is a different area
  // each time.
  while (!state.areas.empty()) {
    current_area = state.areas.front();
    DbClose();
  }
}

void DbFreeArea(WorkArea* area) {
  // Unlinking comes first so that neither the list nor current_area is left pointing at freed
  // memory.
  Unlink(area);
  MemDelete(area);
}

void DbSetCodePage(CodePage page, CodePageSource from) {
  if (current_area == nullptr) return;
  current_area->code_page = page;
  current_area->code_page_from = from;
}

bool DbReadOnly() { return current_area != nullptr && current_area->read_only; }

// Leaves the number for the next table opened as it was, unlike DbSelect.
void DbSetCurrent(WorkArea* area) { current_area = area; }

WorkArea* DbAreaByNo(int32_t no) {
  if (no == 0) return current_area;
  for (WorkArea* area : state.areas) {
    if (area->area_no == no) return area;
  }
  return nullptr;
}

// There are three outcomes: an open area with its number, a null result with the number of an area
// that has no table, or -1 with the status set. Callers must therefore check `result` as well as
// the number.
int32_t DbAreaLookup(WorkArea*& result, std::string_view name) {
  if (name.empty()) {
    result = current_area;
    if (result != nullptr) return result->area_no;
    RtSetStatus(RuntimeError::kNoTable);
    return -1;
  }
  name = TrimBlanks(name);
  result = nullptr;
  if (state.areas.empty()) {
    RtSetStatus(RuntimeError::kNoTable);
    return -1;
  }
  const int64_t number = table_internal::LeadingNumber(name);
  const bool letter = name.size() == 1 &&
                      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  // Clearing bit 0x20 makes the letter upper case, so both 'b' (98) and 'B' (66) give 66 - 64 = 2.
  const int32_t letter_no = letter ? (name[0] & ~0x20) - 64 : 0;
  for (WorkArea* area : state.areas) {
    // Alias, number and letter are tried together on each area, so the area opened first wins when
    // two match in different ways.
    if (EqualsIgnoreCase(area->alias, name) || (number != 0 && area->area_no == number) ||
        (letter && area->area_no == letter_no)) {
      result = area;
      return area->area_no;
    }
  }
  if (letter) return letter_no;
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') return static_cast<int32_t>(number);
  RtSetStatus(RuntimeError::kBadArea);
  return -1;
}

int32_t DbSelect(std::string_view name) {
  name = TrimBlanks(name);
  // Declared out here because `name` is only a view and goes on pointing into this string after
  // the branch.
  std::string next_free;
  if (name == "0") {
    int32_t highest = 1;
    // Gaps are not filled: with areas 1 and 4 open, "0" selects 5.
    for (WorkArea* area : state.areas) highest = std::max<int32_t>(highest, area->area_no);
    next_free = std::to_string(highest + 1);
    name = next_free;
  }
  WorkArea* found = nullptr;
  int32_t no = DbAreaLookup(found, name);
  // With no table open the lookup fails even for a valid number or letter, so both are worked out
  // again here. Anything else raises the status the lookup has set.
  if (no == -1) {
    const int64_t number = table_internal::LeadingNumber(name);
    const bool letter = name.size() == 1 &&
                        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    if (number >= 1) {
      no = static_cast<int32_t>(number);
    } else if (letter) {
      no = (name[0] & ~0x20) - 64;
    } else {
      RtError(RtStatus());
    }
  }
  // For an area without a table this is null, so the next DbOpen has nothing to close and takes
  // the number stored below.
  current_area = found;
  state.current_no = no;
  return no;
}

// Returns one text for each rule found broken, and an empty list for a sound area. It changes
// nothing, so it can be called between any two operations on an open table.
std::vector<std::string> DbCheckInvariants(const WorkArea& area) {
  std::vector<std::string> broken;
  const uint32_t count = area.RecCount();
  if (area.rec_buf.size() != area.RecLen()) broken.push_back("record buffer size");
  if (area.rec_no > count) broken.push_back("record number beyond the count");
  if (area.buf_rec_no > count) broken.push_back("buffered record beyond the count");
  if (count == 0 && (area.rec_no != 0 || !area.bof || !area.eof)) {
    broken.push_back("empty table off record 0 or not at both ends");
  }
  if (count != 0 && area.rec_no == 0) broken.push_back("record 0 in a table with records");
  for (const FieldDesc& field : area.fields) {
    if (field.offset + field.len > area.RecLen()) broken.push_back("field past the record");
    if (field.area != &area) broken.push_back("field of another area");
  }
  if (std::find(state.areas.begin(), state.areas.end(), &area) == state.areas.end()) {
    broken.push_back("area not in the list");
  }
  return broken;
}

void DbForEachArea(const std::function<void(WorkArea&)>& visit) {
  // The copy lets `visit` close the area it is given, which would otherwise upset the iteration.
  // Areas still to be visited must stay open, since their pointers are already in the copy.
  const std::vector<WorkArea*> areas = state.areas;
  for (WorkArea* area : areas) visit(*area);
}

std::string DbLastUpdate(int32_t area_no) {
  const WorkArea* area = DbAreaByNo(area_no);
  if (area == nullptr) return {};
  const int yy = area->update[0] % 100;
  // Years below 80 fall in the 2000s and the rest in the 1900s: 26 gives 2026 and 85 gives 1985.
  // With month 12 and day 23 the first becomes "20261223".
  const int year = yy + (yy < 80 ? 2000 : 1900);
  std::string text = std::to_string(year);
  for (const int part : {area->update[1] % 100, area->update[2] % 100}) {
    text.push_back(static_cast<char>('0' + part / 10));
    text.push_back(static_cast<char>('0' + part % 10));
  }
  return text;
}

void DbResetForTest() {
  state = AreaState();
  current_area = nullptr;
  table_internal::ResetMemoForTest();
  table_internal::ResetAppendForTest();
  ndx_internal::ResetKeysForTest();
  ndx_internal::ResetPreparedForTest();
  ndx_internal::RemoveTempFiles();
  DbSetIndexMismatchHook(nullptr);
  DbSetLockWaitHook(nullptr);
}

namespace table_internal {

void RequireWritable(const WorkArea& area) {
  // The flag is set while opening, when either the table or its memo file could be opened only for
  // reading.
  if (!area.read_only) return;
  FileNoteFailure(area.full_name, FileFault::kReadOnly);
  RtError(RuntimeError::kReadOnly);
}

}  // namespace table_internal
}  // namespace zemlak
