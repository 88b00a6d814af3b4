// The sort of REINDEX and SORT TO. A tree node in the lent blocks:
// | offset | size    | meaning                                  |
// |      0 |       4 | left child node id (0: none)             |
// |      4 |       4 | right child node id                      |
// |      8 |       4 | record number                            |
// |     12 |       1 | balance: height(right) - height(left)    |
// |     13 | key len | key                                      |
// Node ids count from 1; node id i lies in block (i - 1) / per_block. A run entry in
// the temporary file is the record number (4 bytes) and the key.
#include "runtime/table/ndx_sorter.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/start.h"
#include "runtime/table/ndx_internal.h"

namespace zemlak {
namespace {

constexpr uint32_t kLeft = 0;
constexpr uint32_t kRight = 4;
constexpr uint32_t kRec = 8;
constexpr uint32_t kBalance = 12;
constexpr uint32_t kKey = 13;
constexpr uint32_t kMaxHeight = 64;

uint32_t Get(const uint8_t* node, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, node + at, 4);
  return v;
}
void Put(uint8_t* node, uint32_t at, uint32_t v) { std::memcpy(node + at, &v, 4); }
int8_t Balance(const uint8_t* node) { return static_cast<int8_t>(node[kBalance]); }
void SetBalance(uint8_t* node, int b) { node[kBalance] = static_cast<uint8_t>(static_cast<int8_t>(b)); }

}  // namespace

Sorter::Sorter(uint16_t key_len, SortCompare compare, bool unique, std::string dir)
    : key_len_(key_len), compare_(std::move(compare)), unique_(unique), dir_(std::move(dir)) {
  // A node must fit a block; a key that long finds no sort memory.
  if (kKey + key_len_ > RtBlockSize()) RtError(RuntimeError::kNoBlockToLend);
  lent_ = CacheLendBlocks(1);
  if (lent_ == 0) RtError(RuntimeError::kNoBlockToLend);
  for (uint16_t i = 0; i < lent_; ++i) blocks_.push_back(CacheLentBlock(lent_, i).data());
  node_size_ = kKey + key_len_;
  per_block_ = RtBlockSize() / node_size_;
  capacity_ = per_block_ * lent_;
}

Sorter::~Sorter() {
  if (handle_ >= 0) {
    // After a failure or a cancel the waiting bytes are dropped with the file, never
    // written.
    if (std::uncaught_exceptions() == 0) {
      CacheBufferedWrite(0, {});
    } else {
      CacheDropBufferedWrite(handle_);
    }
    FileClose(handle_);
    FileDelete(temp_name_);
    ndx_internal::ForgetTemp(temp_name_);
  }
  CacheReturnBlocks(lent_);
}

uint8_t* Sorter::Node(uint32_t id) const {
  const uint32_t i = id - 1;
  return blocks_[i / per_block_] + size_t{node_size_} * (i % per_block_);
}

uint32_t Sorter::NewNode(std::string_view key, uint32_t rec_no) {
  const uint32_t id = ++used_;
  uint8_t* node = Node(id);
  Put(node, kLeft, 0);
  Put(node, kRight, 0);
  Put(node, kRec, rec_no);
  SetBalance(node, 0);
  std::memcpy(node + kKey, key.data(), key_len_);
  return id;
}

void Sorter::Add(std::string_view key, uint32_t rec_no) {
  if (used_ == capacity_) SpillRun();
  Insert(NewNode(key, rec_no));
}

void Sorter::Insert(uint32_t id) {
  if (root_ == 0) {
    root_ = id;
    return;
  }
  auto key_of = [this](uint32_t n) {
    return std::string_view(reinterpret_cast<const char*>(Node(n) + kKey), key_len_);
  };
  uint32_t path[kMaxHeight];
  uint32_t side[kMaxHeight];
  uint32_t depth = 0;
  const std::string_view key = key_of(id);
  for (uint32_t cur = root_; cur != 0;) {
    const int c = compare_(key, key_of(cur));
    if (unique_ && c == 0) {
      --used_;  // the node just taken is the last one
      return;
    }
    path[depth] = cur;
    side[depth] = c < 0 ? kLeft : kRight;
    cur = Get(Node(cur), side[depth]);
    ++depth;
  }
  Put(Node(path[depth - 1]), side[depth - 1], id);
  for (uint32_t i = depth; i-- > 0;) {
    uint8_t* node = Node(path[i]);
    const int b = Balance(node) + (side[i] == kRight ? 1 : -1);
    SetBalance(node, b);
    if (b == 0) break;
    if (b == 1 || b == -1) continue;
    // The subtree leans two levels to one side: rotate it back into balance.
    const uint32_t heavy = b < 0 ? kLeft : kRight;
    const uint32_t light = b < 0 ? kRight : kLeft;
    const int sign = b < 0 ? -1 : 1;
    const uint32_t child_id = Get(node, heavy);
    uint8_t* child = Node(child_id);
    uint32_t top;
    if (Balance(child) == sign) {
      Put(node, heavy, Get(child, light));
      Put(child, light, path[i]);
      SetBalance(node, 0);
      SetBalance(child, 0);
      top = child_id;
    } else {
      const uint32_t inner_id = Get(child, light);
      uint8_t* inner = Node(inner_id);
      Put(child, light, Get(inner, heavy));
      Put(node, heavy, Get(inner, light));
      Put(inner, heavy, child_id);
      Put(inner, light, path[i]);
      const int ib = Balance(inner);
      SetBalance(node, ib == sign ? -sign : 0);
      SetBalance(child, ib == -sign ? sign : 0);
      SetBalance(inner, 0);
      top = inner_id;
    }
    if (i == 0) {
      root_ = top;
    } else {
      Put(Node(path[i - 1]), side[i - 1], top);
    }
    break;
  }
}

void Sorter::Walk(const SortSink& sink) const {
  std::vector<uint32_t> stack;
  uint32_t cur = root_;
  while (cur != 0 || !stack.empty()) {
    while (cur != 0) {
      stack.push_back(cur);
      cur = Get(Node(cur), kLeft);
    }
    cur = stack.back();
    stack.pop_back();
    const uint8_t* node = Node(cur);
    sink(Get(node, kRec), {reinterpret_cast<const char*>(node + kKey), key_len_});
    cur = Get(node, kRight);
  }
}

void Sorter::SpillRun() {
  if (handle_ < 0) handle_ = ndx_internal::CreateTemp(dir_, "@@@", temp_name_);
  std::vector<uint8_t> entry(4 + key_len_);
  Walk([&](uint32_t rec_no, std::string_view key) {
    Put(entry.data(), 0, rec_no);
    std::memcpy(entry.data() + 4, key.data(), key_len_);
    CacheBufferedWrite(handle_, entry);
  });
  CacheBufferedWrite(0, {});
  runs_.push_back({run_entries_, used_});
  run_entries_ += used_;
  used_ = 0;
  root_ = 0;
}

void Sorter::Finish(const SortSink& sink) {
  if (runs_.empty()) {
    Walk(sink);
    return;
  }
  if (used_ > 0) SpillRun();
  Merge(sink);
}

RunReader::RunReader(const std::vector<uint8_t*>& blocks, int handle,
                     const std::vector<SortRun>& runs, uint32_t entry_size)
    : handle_(handle), runs_(runs), entry_size_(entry_size) {
  const auto count = static_cast<uint32_t>(runs.size());
  const auto lent = static_cast<uint32_t>(blocks.size());
  const uint32_t per_block_runs = (count + lent - 1) / lent;
  const uint32_t chunk = RtBlockSize() / per_block_runs / entry_size;
  const uint32_t use_chunk = chunk > 0 ? chunk : 64;
  if (chunk == 0) spare_.resize(size_t{count} * use_chunk * entry_size);
  cursors_.resize(count);
  for (uint32_t j = 0; j < count; ++j) {
    uint8_t* place = chunk > 0 ? blocks[j / per_block_runs] +
                                     size_t{j % per_block_runs} * chunk * entry_size
                               : spare_.data() + size_t{j} * use_chunk * entry_size;
    cursors_[j] = {place, use_chunk, 0, 0, 0};
  }
}

const uint8_t* RunReader::Peek(uint32_t j) {
  Cursor& c = cursors_[j];
  if (c.at == c.fill) {
    const uint64_t left = runs_[j].count - c.read;
    if (left == 0) return nullptr;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, c.chunk));
    const uint32_t got =
        FileReadAt(handle_, static_cast<int64_t>((runs_[j].first + c.read) * entry_size_),
                   {c.buffer, size_t{n} * entry_size_});
    if (got != n * entry_size_) RtError(RuntimeError::kReadFailed);
    c.read += n;
    c.at = 0;
    c.fill = n;
  }
  return c.buffer + size_t{c.at} * entry_size_;
}

// The smallest next key of all runs, of equal ones the earlier run's. Every key looks at
// every run: the comparison need not be consistent (EXACT off finds "Baer" before
// "B\x84r" but not the other way round), and this is the order such keys always got;
// the rebuild's sort on order keys merges through a heap.
void Sorter::Merge(const SortSink& sink) {
  const uint32_t entry = 4u + key_len_;
  const auto count = static_cast<uint32_t>(runs_.size());
  RunReader reader(blocks_, handle_, runs_, entry);
  const auto key_at = [&](const uint8_t* e) {
    return std::string_view(reinterpret_cast<const char*>(e + 4), key_len_);
  };
  std::string last;
  bool emitted = false;
  for (;;) {
    int best = -1;
    const uint8_t* best_entry = nullptr;
    for (uint32_t j = 0; j < count; ++j) {
      const uint8_t* e = reader.Peek(j);
      if (e != nullptr && (best < 0 || compare_(key_at(e), key_at(best_entry)) < 0)) {
        best = static_cast<int>(j);
        best_entry = e;
      }
    }
    if (best < 0) break;
    reader.Take(static_cast<uint32_t>(best));
    if (unique_ && emitted && compare_(key_at(best_entry), last) == 0) continue;
    if (unique_) last.assign(key_at(best_entry));
    emitted = true;
    sink(Get(best_entry, 0), key_at(best_entry));
  }
}

}  // namespace zemlak
