#pragma once
// The disk block cache: the pool blocks above the heap hold groups of consecutive
// table records or 512-byte index pages, found through a search tree ordered by
// (first item mod 23, first item, file handle), replaced least recently used, and
// written back when dirty on replacement, flush or close. Beside it lie the one
// sequential write buffer and the one scan buffer, through which walks in record
// order read a table without loading or restamping its blocks. Single-threaded; no
// allocation after RtStart.
//
// Pointers into the cache and the scan buffer stay valid only until the next cache or
// heap call.
#include <cstdint>
#include <span>

namespace zemlak {

// What the cache needs of an open table; the table engine's work area owns one.
// The object's address is its identity as the owner of cache blocks.
struct CacheTable {
  int handle = -1;            // the table file
  uint32_t header_len = 0;    // byte offset of record 1
  uint32_t rec_len = 0;       // 1..block size
  uint32_t rec_count = 0;     // records written back beyond this are cut off
  int32_t cache_slot = -1;    // block used last for this table, -1 when none
  bool shared = false;        // shared mode on a remote drive: locks, writes through
  struct CacheIndex* first_index = nullptr;  // the table's indexes, for discarding
  // Records scan_first .. scan_first + scan_count - 1 (0-based) lie at scan_bytes in
  // the scan buffer exactly as the cache would give them; only the cache sets these.
  const uint8_t* scan_bytes = nullptr;
  uint32_t scan_first = 0;
  uint32_t scan_count = 0;
};

// What the cache needs of an open index file.
struct CacheIndex {
  int handle = -1;
  CacheIndex* next = nullptr;  // next index of the same table
  bool write_through = false;  // shared mode: every page write also goes to the file
};

// Record `rec_no` (1-based) of `table`, read on a miss (bytes beyond the end of
// the file read as 0). With `for_write` the block is marked dirty (except in shared
// mode for a shared table). Read, seek and write failures raise kReadFailed,
// kSeekFailed and kWriteFailed; a rec_len of 0 or above the block size raises
// kReadFailed. Needs RtStart.
[[nodiscard]] std::span<uint8_t> CacheGetRecord(CacheTable& table, uint32_t rec_no, bool for_write);
// Copies a whole record into the cache; for a shared table it is
// written straight through as well.
void CachePutRecord(CacheTable& table, uint32_t rec_no, std::span<const uint8_t> record);
// Exactly what CacheGetRecord(table, rec_no, false) would give, for walks in record
// order: a record whose group the cache holds comes from that block, any other from
// the scan buffer, which reads about 256 KiB of groups from the record's group on in
// one read when it does not hold the record. No block is loaded, replaced or
// restamped. A write of a record through the cache since the buffer was filled sends
// reads of that record's group to the cache; CacheFlushTable and CacheDiscardTable
// empty the buffer. Errors as CacheGetRecord. The records the table's scan fields
// name come inline; CacheScanRecordFrom serves the rest.
[[nodiscard]] std::span<const uint8_t> CacheScanRecordFrom(CacheTable& table, uint32_t rec_no);
[[nodiscard]] inline std::span<const uint8_t> CacheScanRecord(CacheTable& table, uint32_t rec_no) {
  const uint32_t at = rec_no - 1 - table.scan_first;
  if (at < table.scan_count) return {table.scan_bytes + size_t{at} * table.rec_len, table.rec_len};
  return CacheScanRecordFrom(table, rec_no);
}

// Index page `page_no` (1-based; the file's page p lies at byte 512·p); for
// writing the block is always marked dirty. CachePutPage also writes the page
// straight to the file when the index is `write_through`.
[[nodiscard]] std::span<uint8_t> CacheGetPage(CacheIndex& index, uint32_t page_no, bool for_write);
void CachePutPage(CacheIndex& index, uint32_t page_no, std::span<const uint8_t> page);

// Writes back and frees every block of the table (or index).
void CacheFlushTable(CacheTable& table);
// Writes every dirty record block of the table to its file and marks it clean; the
// blocks stay cached. No fsync. Write failures raise kWriteFailed.
void CacheWriteTable(CacheTable& table);
void CacheFlushIndex(CacheIndex& index);
// Writes every dirty page block of the index to its file and marks it clean; the
// blocks stay cached. Write failures raise kWriteFailed.
void CacheWriteIndex(CacheIndex& index);
// Frees every block of the table and of its indexes without writing anything.
void CacheDiscardTable(CacheTable& table);

// Lends the cache blocks below the last `keep` to the index builder, writing back
// what they held; returns how many were lent (0: none could be). While blocks are
// lent the heap cannot grow.
uint16_t CacheLendBlocks(uint16_t keep);
// Data area (block size bytes) of lent block `i` (0-based) of the `count` lent.
[[nodiscard]] std::span<uint8_t> CacheLentBlock(uint16_t count, uint16_t i);
// Gives the `count` lent blocks back to the cache.
void CacheReturnBlocks(uint16_t count);

// What a failed write of a file in the write buffer does: raise kWriteFailed, or only set
// it as the pending code and go on (for output that must not end the program).
enum class WriteFailure { kFatal, kPending };
// Appends bytes for file `handle` to the sequential write buffer, writing out what
// waits for another file (or when full) first; bytes larger than the whole buffer
// go straight to the file. Handle 0 flushes and frees the buffer: call it before
// closing a file written this way. Returns the length. A failed write of a file's
// bytes does what `on_failure` said when that file took the buffer.
uint32_t CacheBufferedWrite(int handle, std::span<const uint8_t> bytes,
                            WriteFailure on_failure = WriteFailure::kFatal);
// Forgets the bytes waiting for `handle` without writing them: for a file given up
// unfinished, whose handle number may soon name another file.
void CacheDropBufferedWrite(int handle);

}  // namespace zemlak
