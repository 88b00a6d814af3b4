#pragma once
// The sort shared by REINDEX and SORT TO: (key, record number) pairs go into a
// balanced binary tree (AVL) held in cache blocks lent for the sort; when the lent
// memory is full the tree is written in key order to a temporary file as one sorted
// run, and at the end the runs are merged. Equal keys keep the order they were added
// in; a unique sort keeps only the first of equal keys. The blocks go back to the
// cache and the temporary file is removed however the sorter's life ends.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zemlak {

// < 0, 0, > 0 for two keys of the sorter's key length.
using SortCompare = std::function<int(std::string_view, std::string_view)>;
// Receives the pairs in order.
using SortSink = std::function<void(uint32_t rec_no, std::string_view key)>;

// One sorted run in a sorter's temporary file.
struct SortRun {
  uint64_t first = 0;  // entry number in the file
  uint64_t count = 0;
};

// Reads the runs of a sorter's temporary file side by side for a merge: each run through
// its own piece of the lent blocks (pieces never cross a block) or, with more runs than
// the blocks can serve, through memory of its own. A failed or short read raises
// kReadFailed.
class RunReader {
 public:
  RunReader(const std::vector<uint8_t*>& blocks, int handle, const std::vector<SortRun>& runs,
            uint32_t entry_size);
  // The next entry of run `j`, not taken; nullptr when the run is done. Valid until
  // run `j` is read again.
  const uint8_t* Peek(uint32_t j);
  // Takes the entry Peek gave.
  void Take(uint32_t j) { ++cursors_[j].at; }

 private:
  struct Cursor {
    uint8_t* buffer;
    uint32_t chunk;  // entries the buffer holds
    uint64_t read;   // entries of the run read so far
    uint32_t at;     // next entry in the buffer
    uint32_t fill;   // entries in the buffer
  };
  int handle_;
  const std::vector<SortRun>& runs_;
  uint32_t entry_size_;
  std::vector<uint8_t> spare_;
  std::vector<Cursor> cursors_;
};

class Sorter {
 public:
  // Lends all cache blocks but one (kNoBlockToLend when none can be lent, or when a
  // node of 13 + key_len bytes exceeds a block). Runs go to a temporary file created
  // in `dir` when memory is full.
  Sorter(uint16_t key_len, SortCompare compare, bool unique, std::string dir);
  ~Sorter();
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

  // `key` must be key_len bytes.
  void Add(std::string_view key, uint32_t rec_no);
  // Delivers every pair kept, in order; call once.
  void Finish(const SortSink& sink);
  // Runs written to the temporary file so far (for tests).
  uint32_t RunCount() const { return static_cast<uint32_t>(runs_.size()); }

 private:
  uint8_t* Node(uint32_t id) const;
  uint32_t NewNode(std::string_view key, uint32_t rec_no);
  void Insert(uint32_t id);
  void Walk(const SortSink& sink) const;
  void SpillRun();
  void Merge(const SortSink& sink);

  uint16_t key_len_;
  SortCompare compare_;
  bool unique_;
  std::string dir_;
  uint16_t lent_ = 0;
  std::vector<uint8_t*> blocks_;
  uint32_t node_size_;
  uint32_t per_block_;
  uint32_t capacity_;
  uint32_t used_ = 0;
  uint32_t root_ = 0;
  std::vector<SortRun> runs_;
  uint64_t run_entries_ = 0;
  int handle_ = -1;
  std::string temp_name_;
};

// The sort of REINDEX on order keys (ndx_internal::OrderKey). An entry is the order
// key, the record number (big-endian: memcmp keeps equal keys in record order) and the
// stored key. Entries fill the lent cache blocks; each full block is sorted on its own,
// and when all are full the blocks are merged through a heap into one sorted run of the
// temporary file. At the end the runs (or, with none written, the blocks) are merged
// through a heap. A unique sort keeps the first of equal order keys. The blocks go back
// to the cache and the temporary file is removed however the sorter's life ends.
class ByteSorter {
 public:
  // Lends all cache blocks but one (kNoBlockToLend when none can be lent, or when an
  // entry exceeds a block). Runs go to a temporary file created in `dir`; with
  // `scratch` a file without a name (ndx_internal::CreateScratch).
  ByteSorter(uint16_t order_len, uint16_t key_len, bool unique, std::string dir,
             bool scratch = false);
  ~ByteSorter();
  ByteSorter(const ByteSorter&) = delete;
  ByteSorter& operator=(const ByteSorter&) = delete;

  // `order` must be order_len bytes and `key` key_len bytes.
  void Add(std::string_view order, std::string_view key, uint32_t rec_no);
  // Delivers every entry kept, in order; call once.
  void Finish(const SortSink& sink);
  // Runs written to the temporary file so far (for tests).
  uint32_t RunCount() const { return static_cast<uint32_t>(runs_.size()); }

 private:
  uint8_t* Entry(uint32_t block, uint32_t i) const;
  void SortBlock(uint32_t block, uint32_t count);
  // Merges the first `filled` blocks (all full but the last, which holds `last_count`)
  // in order into `put`, called with each entry.
  void MergeBlocks(uint32_t filled, uint32_t last_count,
                   const std::function<void(const uint8_t*)>& put);
  // Writes the first `filled` blocks, merged, as the next run; the blocks are empty then.
  void SpillRun(uint32_t filled, uint32_t last_count);
  void MergeRuns(const std::function<void(const uint8_t*)>& put);
  // Hands `entry` to `sink` unless it repeats the last order key in a unique sort.
  void Deliver(const SortSink& sink, const uint8_t* entry);

  uint16_t order_len_;
  uint16_t key_len_;
  uint32_t entry_size_;
  bool unique_;
  std::string dir_;
  uint16_t lent_ = 0;
  std::vector<uint8_t*> blocks_;
  uint32_t per_block_ = 0;
  uint32_t block_ = 0;     // the block being filled
  uint32_t in_block_ = 0;  // entries in it
  std::vector<SortRun> runs_;
  uint64_t run_entries_ = 0;
  bool scratch_;
  int handle_ = -1;
  std::string temp_name_;  // empty for a scratch file
  std::string last_;       // the order key delivered last (unique sorts)
  bool delivered_ = false;
};

}  // namespace zemlak
