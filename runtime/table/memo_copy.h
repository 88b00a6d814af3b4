#pragma once
// Memo texts copied between memo files, for the units that write new tables (COPY TO,
// PACK, DbMemoCopy). Not part of the engine's interface. A MemoCopier owns the source
// memo file it opens; the target is the caller's.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/work_area.h"

namespace zemlak::table_internal {

// Copies memo texts into one target memo file, which stays open; the source memo
// file is opened when a text from another one is asked for. Copied blocks are
// collected and written in larger pieces; Finish() writes what waits and the target's
// next free block. The destructor closes the source file (the caller owns the target).
class MemoCopier {
 public:
  explicit MemoCopier(int target_handle);
  ~MemoCopier();
  MemoCopier(const MemoCopier&) = delete;
  MemoCopier& operator=(const MemoCopier&) = delete;
  // The first block after `block` at which another text of the same memo file
  // starts (UINT32_MAX when none); asked only for a text longer than one block.
  using NextStart = std::function<uint32_t(uint32_t block)>;
  // Copies the text at `block` of memo file `source` (whole blocks); returns its
  // first block in the target, 0 for block 0 or a block past the end of the source.
  // A text without terminator ends at the end of the file, or before the block
  // `next_start` names, and is given a terminator: one text never takes more than
  // the source file's size.
  uint32_t Copy(std::string_view source, uint32_t block, const NextStart& next_start = {});
  void Finish();

 private:
  void Put(std::span<const uint8_t> block);
  void WriteWaiting();
  // Reads up to block.size() bytes of the source at `position` through read_;
  // returns how many the file holds there.
  size_t ReadSource(uint64_t position, std::span<uint8_t> block);

  int target_;
  uint32_t next_free_;
  std::vector<uint8_t> waiting_;  // blocks for the target from block waiting_first_ on
  uint32_t waiting_first_;
  std::string source_name_;
  int source_ = -1;
  uint64_t source_size_ = 0;
  std::vector<uint8_t> read_;  // bytes of the source from read_start_ on
  uint64_t read_start_ = 0;
};

// The blocks at which the memo texts of a table's records (all of them, marked ones
// included) start, sorted; made from the records in the cache and the record buffer.
std::vector<uint32_t> MemoStarts(WorkArea& area);

// The memo file of `area`: the one found on open, else the table name with "DBT".
std::string MemoNameOf(const WorkArea& area);

}  // namespace zemlak::table_internal
