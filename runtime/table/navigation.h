#pragma once
// Record navigation: moves the record pointer of a work area and keeps its record
// buffer. Moving only changes rec_no; the bytes are read lazily through the block
// cache when a field, the deletion flag or the record is needed. Moves respect the
// visibility rule (DELETED setting and filter) except when a record is named by its
// number. Related child areas are repositioned after every move.
//
// Pointer states:   rec_no                    bof  eof  fields read as
//   on a record     1..count                   0    0   the record's bytes
//   before first    first visible record       1    0   blanks
//   past the last   last visible record        0    1   blanks
//   empty table     0                          1    1   blanks
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/table/work_area.h"

namespace zemlak {

constexpr int32_t kDbTop = -1;
constexpr int32_t kDbBottom = -2;

// GO: kDbBottom (or a number above the count, which also sets EOF), kDbTop (or any
// other number below 1), or record n. Returns the new record number; -1 with pending
// code kNoTable without a current work area. The record buffer is not read.
int32_t DbGoTo(int32_t rec_no);
// SKIP n (negative: backwards, 0: re-validate). Returns the new record number; -1
// with pending code kNoTable without a current work area.
int32_t DbSkip(int32_t count);
// One step forward / backward, and SKIP 0, on `area`; each returns the new rec_no.
uint32_t DbSkipForward(WorkArea& area);
uint32_t DbSkipBackward(WorkArea& area);
uint32_t DbSkipNone(WorkArea& area);

// BOF(), EOF(), RECNO(), RECCOUNT(), DELETED() of area `area_no` (0: current).
// Without a table there: true, true, 0, 0, false. DELETED() is false at BOF or EOF.
bool DbBof(int32_t area_no = 0);
bool DbEofOf(int32_t area_no);
inline bool DbEof(int32_t area_no = 0) {
  if (area_no != 0) return DbEofOf(area_no);
  const WorkArea* area = DbCurrent();
  return area == nullptr || area->eof;
}
uint32_t DbRecNo(int32_t area_no = 0);
uint32_t DbRecCount(int32_t area_no = 0);
bool DbDeletedOf(int32_t area_no);
inline bool DbDeleted(int32_t area_no = 0);
// DBF(): the area's file name (base name and extension), empty without a table.
std::string DbDbf(int32_t area_no = 0);

// Reads record rec_no into rec_buf (blanks when the table is empty); returns rec_no.
// Precondition: rec_no within 1..record count. Cache failures raise kReadFailed/kSeekFailed.
uint32_t DbReadRecord(WorkArea& area);
// DbReadRecord on a record (rec_no within 1..record count), returning the bytes it
// copied into rec_buf: the same bytes where the cache or its scan buffer holds them,
// valid until the next cache call.
std::span<const uint8_t> DbFetchRecord(WorkArea& area);
// Writes rec_buf to record rec_no through the cache and marks the table changed;
// nothing happens in an empty table. Returns 0.
int DbWriteRecord(WorkArea& area);
// Brings rec_buf up to date as field reads see it: blanks at BOF or EOF, otherwise
// record rec_no when the buffer holds another one.
void DbSyncBuffer(WorkArea& area);
// The current record's bytes as field reads see them (blanks at BOF or EOF), brought
// up to date under the access lock: on a shared table another station's change shows.
// Valid until the next table call.
std::string_view DbRecordView(WorkArea& area);
// Whether record rec_no is marked deleted (reads it when needed).
bool DbIsDeleted(WorkArea& area);
// Whether record rec_no is visible: not (DELETED on and marked) and passing the filter.
bool DbIsVisible(WorkArea& area);

// The bytes of record rec_no (within 1..record count) as the cache gives them, valid
// until the next cache call. The record read last, or the one after it, continues a
// walk in record order: it comes through the cache's scan buffer, leaving the cache's
// blocks as they are.
inline std::span<const uint8_t> DbRecordBytes(WorkArea& area) {
  const bool in_order = area.rec_no - area.last_read <= 1;
  area.last_read = area.rec_no;
  return in_order ? CacheScanRecord(area.cache, area.rec_no)
                  : CacheGetRecord(area.cache, area.rec_no, false);
}

// DELETED() of the current area on a record not in its buffer, walking in record order
// on a table not shared, takes only the flag: the record is not copied to the buffer.
inline bool DbDeleted(int32_t area_no) {
  WorkArea* area = DbCurrent();
  if (area_no != 0 || area == nullptr || area->cache.shared || area->bof || area->eof ||
      area->buf_rec_no == area->rec_no || area->rec_no == 0 || area->rec_no > area->RecCount()) {
    return DbDeletedOf(area_no);
  }
  return DbRecordBytes(*area)[0] == dbf::kDeletedFlag;
}

// SEEK of a text on the controlling index of the current area (DbSeek with type 'C',
// ndx.h). Returns FOUND(); false with pending code kNoTable without a table.
bool DbSeek(std::string_view key);

}  // namespace zemlak
