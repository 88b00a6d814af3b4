// The sort of REINDEX on order keys. An entry in a lent block or in the temporary file:
// | offset          | size      | meaning                              |
// |               0 | order len | order key (memcmp order)             |
// |       order len |         4 | record number, big-endian            |
// |   order len + 4 |   key len | stored key                           |
// Blocks hold whole entries only; block i's entries lie at its start.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/start.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/ndx_sorter.h"

namespace zemlak {
namespace {

uint32_t RecordOf(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// A binary min-heap of sources, each standing on its next entry; `compare_len` leading
// bytes decide (order key and record number: never equal for two entries). The first 8
// bytes are kept beside each head as a number, so that most comparisons need no memcmp.
class EntryHeap {
 public:
  explicit EntryHeap(uint32_t compare_len) : compare_len_(compare_len) {}
  void Push(const uint8_t* head, uint32_t source) {
    items_.push_back({Prefix(head), head, source});
    size_t i = items_.size() - 1;
    while (i > 0 && Less(items_[i], items_[(i - 1) / 2])) {
      std::swap(items_[i], items_[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  }
  bool Empty() const { return items_.empty(); }
  const uint8_t* TopEntry() const { return items_.front().head; }
  uint32_t TopSource() const { return items_.front().source; }
  // The top source's next entry (nullptr: it has no more) takes its place.
  void ReplaceTop(const uint8_t* head) {
    if (head == nullptr) {
      items_.front() = items_.back();
      items_.pop_back();
    } else {
      items_.front().head = head;
      items_.front().prefix = Prefix(head);
    }
    const size_t n = items_.size();
    size_t i = 0;
    for (;;) {
      size_t least = i;
      const size_t left = 2 * i + 1;
      if (left < n && Less(items_[left], items_[least])) least = left;
      if (left + 1 < n && Less(items_[left + 1], items_[least])) least = left + 1;
      if (least == i) return;
      std::swap(items_[i], items_[least]);
      i = least;
    }
  }

 private:
  struct Item {
    uint64_t prefix;
    const uint8_t* head;
    uint32_t source;
  };
  uint64_t Prefix(const uint8_t* head) const {
    uint64_t value = 0;
    for (uint32_t k = 0; k < 8; ++k) value = value << 8 | (k < compare_len_ ? head[k] : 0);
    return value;
  }
  bool Less(const Item& a, const Item& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return compare_len_ > 8 && std::memcmp(a.head + 8, b.head + 8, compare_len_ - 8) < 0;
  }
  uint32_t compare_len_;
  std::vector<Item> items_;
};

}  // namespace

ByteSorter::ByteSorter(uint16_t order_len, uint16_t key_len, bool unique, std::string dir,
                       bool scratch)
    : order_len_(order_len), key_len_(key_len), entry_size_(order_len + 4u + key_len),
      unique_(unique), dir_(std::move(dir)), scratch_(scratch) {
  if (entry_size_ > RtBlockSize()) RtError(RuntimeError::kNoBlockToLend);
  lent_ = CacheLendBlocks(1);
  if (lent_ == 0) RtError(RuntimeError::kNoBlockToLend);
  for (uint16_t i = 0; i < lent_; ++i) blocks_.push_back(CacheLentBlock(lent_, i).data());
  per_block_ = RtBlockSize() / entry_size_;
}

ByteSorter::~ByteSorter() {
  if (handle_ >= 0) {
    // After a failure or a cancel the waiting bytes are dropped with the file, never
    // written.
    if (std::uncaught_exceptions() == 0) {
      CacheBufferedWrite(0, {});
    } else {
      CacheDropBufferedWrite(handle_);
    }
    FileClose(handle_);
    if (!scratch_) {
      FileDelete(temp_name_);
      ndx_internal::ForgetTemp(temp_name_);
    }
  }
  CacheReturnBlocks(lent_);
}

uint8_t* ByteSorter::Entry(uint32_t block, uint32_t i) const {
  return blocks_[block] + size_t{entry_size_} * i;
}

void ByteSorter::Add(std::string_view order, std::string_view key, uint32_t rec_no) {
  if (in_block_ == per_block_) {
    SortBlock(block_, in_block_);
    in_block_ = 0;
    if (++block_ == lent_) SpillRun(lent_, per_block_);
  }
  uint8_t* at = Entry(block_, in_block_++);
  std::memcpy(at, order.data(), order_len_);
  at[order_len_] = static_cast<uint8_t>(rec_no >> 24);
  at[order_len_ + 1] = static_cast<uint8_t>(rec_no >> 16);
  at[order_len_ + 2] = static_cast<uint8_t>(rec_no >> 8);
  at[order_len_ + 3] = static_cast<uint8_t>(rec_no);
  std::memcpy(at + order_len_ + 4, key.data(), key_len_);
}

// Sorts the block's entries through an array of their positions, then moves them into
// that order through a copy of the block.
void ByteSorter::SortBlock(uint32_t block, uint32_t count) {
  std::vector<uint16_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = static_cast<uint16_t>(i);
  const uint32_t compare_len = order_len_ + 4u;
  std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
    return std::memcmp(Entry(block, a), Entry(block, b), compare_len) < 0;
  });
  std::vector<uint8_t> copy(Entry(block, 0), Entry(block, count));
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(Entry(block, i), copy.data() + size_t{entry_size_} * order[i], entry_size_);
  }
}

void ByteSorter::MergeBlocks(uint32_t filled, uint32_t last_count,
                             const std::function<void(const uint8_t*)>& put) {
  const auto count_of = [&](uint32_t b) { return b + 1 == filled ? last_count : per_block_; };
  EntryHeap heap(order_len_ + 4u);
  std::vector<uint32_t> next(filled, 1);
  for (uint32_t b = 0; b < filled; ++b) {
    if (count_of(b) > 0) heap.Push(Entry(b, 0), b);
  }
  while (!heap.Empty()) {
    const uint32_t b = heap.TopSource();
    put(heap.TopEntry());
    heap.ReplaceTop(next[b] < count_of(b) ? Entry(b, next[b]++) : nullptr);
  }
}

void ByteSorter::SpillRun(uint32_t filled, uint32_t last_count) {
  if (handle_ < 0) {
    handle_ = scratch_ ? ndx_internal::CreateScratch(dir_)
                       : ndx_internal::CreateTemp(dir_, "@@@", temp_name_);
  }
  uint64_t written = 0;
  MergeBlocks(filled, last_count, [&](const uint8_t* entry) {
    CacheBufferedWrite(handle_, {entry, entry_size_});
    ++written;
  });
  CacheBufferedWrite(0, {});
  runs_.push_back({run_entries_, written});
  run_entries_ += written;
  block_ = 0;
  in_block_ = 0;
}

void ByteSorter::MergeRuns(const std::function<void(const uint8_t*)>& put) {
  RunReader reader(blocks_, handle_, runs_, entry_size_);
  EntryHeap heap(order_len_ + 4u);
  for (uint32_t j = 0; j < runs_.size(); ++j) {
    if (const uint8_t* e = reader.Peek(j)) heap.Push(e, j);
  }
  while (!heap.Empty()) {
    const uint32_t j = heap.TopSource();
    put(heap.TopEntry());
    reader.Take(j);
    heap.ReplaceTop(reader.Peek(j));
  }
}

void ByteSorter::Deliver(const SortSink& sink, const uint8_t* entry) {
  if (unique_) {
    const std::string_view order(reinterpret_cast<const char*>(entry), order_len_);
    if (delivered_ && order == last_) return;
    last_.assign(order);
    delivered_ = true;
  }
  sink(RecordOf(entry + order_len_),
       {reinterpret_cast<const char*>(entry + order_len_ + 4), key_len_});
}

void ByteSorter::Finish(const SortSink& sink) {
  // Only the block being filled can be part full, and it is not sorted yet.
  if (in_block_ > 0) SortBlock(block_, in_block_);
  const uint32_t filled = block_ + (in_block_ > 0 ? 1 : 0);
  const auto deliver = [&](const uint8_t* entry) { Deliver(sink, entry); };
  if (runs_.empty()) {
    MergeBlocks(filled, in_block_, deliver);
    return;
  }
  if (filled > 0) SpillRun(filled, in_block_);
  MergeRuns(deliver);
}

}  // namespace zemlak
