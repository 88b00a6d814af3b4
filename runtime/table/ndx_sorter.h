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
  struct Run {
    uint64_t first = 0;  // entry number in the file
    uint64_t count = 0;
  };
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
  std::vector<Run> runs_;
  uint64_t run_entries_ = 0;
  int handle_ = -1;
  std::string temp_name_;
};

}  // namespace zemlak
