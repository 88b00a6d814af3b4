// The disk block cache.
//
// A cache block moves between these states:
//
//          load (victim of the LRU choice)           write access
//   FREE ----------------------------------> CLEAN -------------> DIRTY
//    ^  ^                                      |                    |
//    |  +---- write back: replace, flush ------+--------------------+
//    +------- discard (nothing written) -------+--------------------+
//
// FREE blocks have kind 0 and are not in the search tree; CLEAN and DIRTY blocks
// are in the tree under (first mod 23, first, file). Blocks below the first cache
// block belong to the heap or are lent to the index builder and are never looked
// at here.
//
// Every cache block, free or not, is also on the replacement list, kept in
// ascending order of (stamp, index): its head is the block with the smallest
// stamp, the lowest index winning on equal stamps, so the victim is found without
// a search. A stamped block gets the largest stamp and moves to the tail; a freed
// block (stamp 0) goes among the other stamp-0 blocks by index; renumbering after
// the clock's wrap puts the list back into index order.
//
// The scan buffer holds kScanGroups consecutive record groups of one table exactly as
// the cache would give them at the moment it was filled: the file's bytes, with the
// blocks the cache held for those groups copied over them. It stays exact because a
// block's contents change only through a write access, which marks its group in
// `written` (those reads go to the cache), and because flushing or discarding the
// table's blocks empties the buffer. It never loads, replaces or stamps a block.
#include "runtime/core/cache.h"

#include <cassert>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cache_internal.h"
#include "runtime/core/cache_testing.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/pool.h"
#include "runtime/core/start.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr uint32_t kPageSize = 512;
constexpr uint16_t kNoBlock = 0xFFFF;
constexpr uint32_t kHashModulus = 23;
// Groups the scan buffer reads at a time: with 16 KiB blocks, 256 KiB in one read.
constexpr uint32_t kScanGroups = 16;

enum class Kind : uint8_t { kFree = 0, kRecords = 1, kPages = 2 };

struct Block {
  Kind kind = Kind::kFree;
  bool dirty = false;
  bool in_tree = false;
  uint16_t hash = 0;
  uint16_t count = 0;
  uint32_t first = 0;  // first record - 1, or first page - 1
  void* owner = nullptr;
  int file = -1;
  uint16_t stamp = 0;
  uint16_t lower = kNoBlock;
  uint16_t higher = kNoBlock;
  uint16_t older = kNoBlock;  // neighbours on the replacement list
  uint16_t newer = kNoBlock;
};

struct ScanBuffer {
  std::vector<uint8_t> bytes;         // kScanGroups blocks' data, sized by CacheInit
  CacheTable* owner = nullptr;        // nullptr while empty
  int file = -1;
  uint32_t first = 0;    // first record held - 1, at a group boundary
  uint32_t count = 0;    // records held: kScanGroups groups
  uint32_t per = 0;      // records per group
  uint32_t written = 0;  // bit g: a record of group g was accessed for writing since
};

struct CacheState {
  std::vector<Block> blocks;
  ScanBuffer scan;
  uint16_t root = kNoBlock;
  uint16_t oldest = kNoBlock;  // head and tail of the replacement list
  uint16_t newest = kNoBlock;
  uint16_t placed = kNoBlock;  // the block ListInsertInOrder placed last, while on the list
  uint16_t clock = 0;
  int write_file = -1;
  uint32_t write_fill = 0;
  WriteFailure write_failure = WriteFailure::kFatal;  // what a failed write of write_file does
};
CacheState cache;

uint8_t* Data(uint16_t index) { return PoolBlock(index) + kCacheDataOffset; }

// The search order (hash, first item, file) packed into one number: the hash is
// below 32, the file handle below 2^27.
uint64_t SearchKey(uint16_t hash, uint32_t first, int file) {
  return uint64_t{hash} << 59 | uint64_t{first} << 27 | (static_cast<uint64_t>(file) & 0x7FFFFFF);
}
uint64_t KeyOf(const Block& b) { return SearchKey(b.hash, b.first, b.file); }

// The link (root or child field) that holds, or would hold, the block with `key`.
uint16_t* LinkFor(uint64_t key) {
  uint16_t* link = &cache.root;
  while (*link != kNoBlock) {
    Block& node = cache.blocks[*link];
    uint64_t node_key = KeyOf(node);
    if (key == node_key) break;
    link = key < node_key ? &node.lower : &node.higher;
  }
  return link;
}

// Hangs block `index` at `link`, the empty link LinkFor found for its key.
void TreeInsertAt(uint16_t* link, uint16_t index) {
  Block& b = cache.blocks[index];
  *link = index;
  b.lower = b.higher = kNoBlock;
  b.in_tree = true;
}

void TreeRemove(uint16_t index) {
  Block& b = cache.blocks[index];
  uint16_t* link = LinkFor(KeyOf(b));
  assert(*link == index);
  if (b.lower == kNoBlock) {
    *link = b.higher;
  } else if (b.higher == kNoBlock) {
    *link = b.lower;
  } else {
    uint16_t* next_link = &b.higher;
    while (cache.blocks[*next_link].lower != kNoBlock) next_link = &cache.blocks[*next_link].lower;
    uint16_t next = *next_link;
    *next_link = cache.blocks[next].higher;
    cache.blocks[next].lower = b.lower;
    cache.blocks[next].higher = b.higher;
    *link = next;
  }
  b.lower = b.higher = kNoBlock;
  b.in_tree = false;
}

void ListUnlink(uint16_t index) {
  Block& b = cache.blocks[index];
  (b.older == kNoBlock ? cache.oldest : cache.blocks[b.older].newer) = b.newer;
  (b.newer == kNoBlock ? cache.newest : cache.blocks[b.newer].older) = b.older;
  b.older = b.newer = kNoBlock;
  if (cache.placed == index) cache.placed = kNoBlock;
}

// Links `index` in front of `before` (kNoBlock: at the tail).
void ListLinkBefore(uint16_t index, uint16_t before) {
  Block& b = cache.blocks[index];
  b.newer = before;
  b.older = before == kNoBlock ? cache.newest : cache.blocks[before].older;
  (b.older == kNoBlock ? cache.oldest : cache.blocks[b.older].newer) = index;
  (before == kNoBlock ? cache.newest : cache.blocks[before].older) = index;
}

bool Older(uint16_t a, uint16_t b) {
  return std::make_pair(cache.blocks[a].stamp, a) < std::make_pair(cache.blocks[b].stamp, b);
}

// Blocks freed one after another (a flush) go among the stamp-0 blocks in index
// order: the search starts after the block placed last when that one is older, so
// that a flush does not run through the freed blocks again for each one.
void ListInsertInOrder(uint16_t index) {
  const uint16_t placed = cache.placed;
  uint16_t before = placed != kNoBlock && Older(placed, index) ? placed : cache.oldest;
  while (before != kNoBlock && Older(before, index)) before = cache.blocks[before].newer;
  ListLinkBefore(index, before);
  cache.placed = index;
}

// Renumbers every block by index and rebuilds the list in index order.
void Renumber() {
  for (std::size_t i = 0; i < cache.blocks.size(); ++i) {
    cache.blocks[i].stamp = static_cast<uint16_t>(i);
  }
  cache.oldest = cache.newest = kNoBlock;
  for (uint16_t i = PoolFirstCacheBlock(); i < RtBlockCount(); ++i) ListLinkBefore(i, kNoBlock);
  cache.clock = RtBlockCount();
}

void Stamp(uint16_t index) {
  if (cache.clock == 0xFFFF) Renumber();
  cache.blocks[index].stamp = ++cache.clock;
  if (cache.newest != index) {
    ListUnlink(index);
    ListLinkBefore(index, kNoBlock);
  }
}

// Frees block `index` without writing anything; it stays on the replacement list.
void Clear(uint16_t index) {
  Block& b = cache.blocks[index];
  if (b.in_tree) TreeRemove(index);
  ListUnlink(index);
  b = Block{};
  ListInsertInOrder(index);
}

// Writes the records of a dirty record block that lie within the table's record
// count; the block stays as it is.
void WriteRecords(const Block& b, uint16_t index) {
  const auto* table = static_cast<const CacheTable*>(b.owner);
  const uint32_t count =
      b.first + b.count > table->rec_count ? (table->rec_count > b.first ? table->rec_count - b.first : 0)
                                           : b.count;
  FileWriteAt(b.file, table->header_len + int64_t{table->rec_len} * b.first,
              {Data(index), count * table->rec_len});
}

void WritePages(const Block& b, uint16_t index) {
  FileWriteAt(b.file, int64_t{kPageSize} * (b.first + 1), {Data(index), b.count * kPageSize});
}

void WriteBackAndFree(uint16_t index) {
  Block& b = cache.blocks[index];
  if (b.kind == Kind::kPages && b.dirty) WritePages(b, index);
  if (b.kind == Kind::kRecords) {
    auto* table = static_cast<CacheTable*>(b.owner);
    if (b.dirty) WriteRecords(b, index);
    if (table->cache_slot == index) table->cache_slot = -1;
  }
  Clear(index);
}

// Finds the group that begins with item `first` of `file`, loading it into the
// least recently used block on a miss. A short read at the end of the file leaves
// the rest of the data area cleared, never stale bytes of the block's earlier use.
uint16_t FindOrLoad(Kind kind, void* owner, int file, uint32_t first, uint16_t count,
                    int64_t base, uint32_t item_size) {
  auto hash = static_cast<uint16_t>(first % kHashModulus);
  const uint64_t key = SearchKey(hash, first, file);
  uint16_t* link = LinkFor(key);
  if (*link != kNoBlock) return *link;

  uint16_t victim = cache.oldest;
  if (cache.blocks[victim].kind != Kind::kFree) {
    // Taking a node out of a search tree keeps every other empty link where it was,
    // except the victim's own links and a link that now holds a node; only then is
    // the place searched again.
    const Block& old = cache.blocks[victim];
    const bool link_was_victims = link == &old.lower || link == &old.higher;
    WriteBackAndFree(victim);
    if (link_was_victims || *link != kNoBlock) link = LinkFor(key);
  }
  uint32_t got = FileReadAt(file, base + int64_t{item_size} * first,
                            {Data(victim), uint32_t{count} * item_size});
  std::memset(Data(victim) + got, 0, RtBlockSize() - got);

  Block& b = cache.blocks[victim];
  b.kind = kind;
  b.owner = owner;
  b.file = file;
  b.count = count;
  b.first = first;
  b.hash = hash;
  TreeInsertAt(link, victim);
  return victim;
}

uint32_t RecordsPerBlock(const CacheTable& table) {
  // A record longer than a block cannot be held; reading it is a failed read.
  if (table.rec_len == 0 || table.rec_len > RtBlockSize()) RtError(RuntimeError::kReadFailed);
  return RtBlockSize() / table.rec_len;
}

bool ScanHolds(const CacheTable& table, uint32_t item) {
  const ScanBuffer& s = cache.scan;
  return s.owner == &table && s.file == table.handle && item - s.first < s.count;
}

// The owner's scan fields name the buffer's records while no group of it was written.
void SetScanFields() {
  ScanBuffer& s = cache.scan;
  if (s.owner == nullptr) return;
  s.owner->scan_bytes = s.bytes.data();
  s.owner->scan_first = s.first;
  s.owner->scan_count = s.written == 0 ? s.count : 0;
}

void NoteScanWrite(const CacheTable& table, uint32_t item) {
  ScanBuffer& s = cache.scan;
  if (!ScanHolds(table, item)) return;
  s.written |= 1u << ((item - s.first) / s.per);
  SetScanFields();
}

// Empties the buffer; its owner is alive (a table's blocks and scan are given up
// before the table's object ends).
void ForgetScan() {
  ScanBuffer& s = cache.scan;
  if (s.owner != nullptr) s.owner->scan_count = 0;
  s.owner = nullptr;
}

void ForgetScan(const CacheTable& table) {
  if (cache.scan.owner == &table) ForgetScan();
}

// Fills the scan buffer with the groups from the one holding `item` on: one read of
// the file (bytes beyond its end read as 0, as a block's do), then the data of every
// block the cache holds for those groups over it.
void ScanFill(CacheTable& table, uint32_t item) {
  ScanBuffer& s = cache.scan;
  const uint32_t per = RecordsPerBlock(table);
  const uint32_t first = per * (item / per);
  const uint32_t group_bytes = per * table.rec_len;
  const uint32_t want = kScanGroups * group_bytes;
  ForgetScan();
  const uint32_t got = FileReadAt(table.handle, table.header_len + int64_t{table.rec_len} * first,
                                  {s.bytes.data(), want});
  std::memset(s.bytes.data() + got, 0, want - got);
  for (uint32_t g = 0; g < kScanGroups; ++g) {
    const uint32_t group = first + g * per;
    const uint16_t found =
        *LinkFor(SearchKey(static_cast<uint16_t>(group % kHashModulus), group, table.handle));
    if (found != kNoBlock && cache.blocks[found].owner == &table) {
      std::memcpy(s.bytes.data() + size_t{g} * group_bytes, Data(found), group_bytes);
    }
  }
  s.owner = &table;
  s.file = table.handle;
  s.first = first;
  s.count = kScanGroups * per;
  s.per = per;
  s.written = 0;
  SetScanFields();
}

// Writes bytes of the buffer's file. A file written with WriteFailure::kPending loses
// the bytes of a failed write and gets the pending code; any other raises 3001.
void WriteForBuffer(std::span<const uint8_t> bytes) {
  if (cache.write_failure == WriteFailure::kFatal) {
    FileWrite(cache.write_file, bytes);
  } else if (!platform::WriteFile(cache.write_file, bytes).ok()) {
    RtSetStatus(RuntimeError::kWriteFailed);
  }
}

void FlushWriteBuffer() {
  if (cache.write_file >= 0 && cache.write_fill > 0) {
    WriteForBuffer(PoolWriteBuffer().first(cache.write_fill));
  }
  cache.write_fill = 0;
}

void AppendToWriteBuffer(std::span<const uint8_t> bytes) {
  std::span<uint8_t> buffer = PoolWriteBuffer();
  if (bytes.size() > buffer.size() - cache.write_fill) {
    // Only reached with an empty buffer: bytes larger than the whole buffer go
    // straight to the file, in order.
    WriteForBuffer(bytes);
    return;
  }
  std::copy(bytes.begin(), bytes.end(), buffer.begin() + cache.write_fill);
  cache.write_fill += static_cast<uint32_t>(bytes.size());
}

template <typename Owner>
void FlushOwned(Kind kind, const Owner& owner) {
  for (uint16_t i = PoolFirstCacheBlock(); i < RtBlockCount(); ++i) {
    const Block& b = cache.blocks[i];
    if (b.kind == kind && b.owner == &owner) WriteBackAndFree(i);
  }
  assert(CacheCheckInvariants().empty());
}

void DiscardOwned(Kind kind, const void* owner) {
  for (uint16_t i = PoolFirstCacheBlock(); i < RtBlockCount(); ++i) {
    const Block& b = cache.blocks[i];
    if (b.kind == kind && b.owner == owner) Clear(i);
  }
}

}  // namespace

void CacheInit(uint16_t count) {
  // A table left over from before (only tests start again) no longer holds the scan.
  cache.scan.owner = nullptr;
  cache = CacheState{};
  cache.blocks.assign(count, Block{});
  if (count > 0) cache.scan.bytes.assign(size_t{kScanGroups} * RtBlockSize(), 0);
  Renumber();
}

uint16_t CacheYieldFirstBlock() {
  uint16_t index = PoolFirstCacheBlock();
  if (cache.blocks[index].kind != Kind::kFree) WriteBackAndFree(index);
  ListUnlink(index);
  PoolSetFirstCacheBlock(index + 1);
  return index;
}

std::span<uint8_t> CacheGetRecord(CacheTable& table, uint32_t rec_no, bool for_write) {
  uint32_t item = rec_no - 1;
  int32_t last = table.cache_slot;
  uint16_t index;
  // The table's last block holds the record's group exactly when the record falls
  // within its items: no division and no tree search for neighbouring records.
  if (last >= 0 && item - cache.blocks[last].first < cache.blocks[last].count &&
      cache.blocks[last].owner == &table) {
    index = static_cast<uint16_t>(last);
  } else {
    uint32_t per = RecordsPerBlock(table);
    index = FindOrLoad(Kind::kRecords, &table, table.handle, per * (item / per),
                       static_cast<uint16_t>(per), table.header_len, table.rec_len);
    table.cache_slot = index;
  }
  Block& b = cache.blocks[index];
  Stamp(index);
  if (for_write) {
    if (!table.shared) b.dirty = true;
    NoteScanWrite(table, item);
  }
  return {Data(index) + table.rec_len * (item - b.first), table.rec_len};
}

std::span<const uint8_t> CacheScanRecordFrom(CacheTable& table, uint32_t rec_no) {
  const uint32_t item = rec_no - 1;
  if (!ScanHolds(table, item)) {
    // The table's last block serves the records of its group, as in CacheGetRecord.
    const int32_t last = table.cache_slot;
    if (last >= 0 && item - cache.blocks[last].first < cache.blocks[last].count &&
        cache.blocks[last].owner == &table) {
      return {Data(static_cast<uint16_t>(last)) + table.rec_len * (item - cache.blocks[last].first),
              table.rec_len};
    }
    ScanFill(table, item);
  }
  const ScanBuffer& s = cache.scan;
  const uint32_t at = item - s.first;
  if (s.written != 0 && (s.written >> (at / s.per) & 1) != 0) {
    return CacheGetRecord(table, rec_no, false);
  }
  return {s.bytes.data() + size_t{at} * table.rec_len, table.rec_len};
}

void CachePutRecord(CacheTable& table, uint32_t rec_no, std::span<const uint8_t> record) {
  std::span<uint8_t> place = CacheGetRecord(table, rec_no, true);
  std::copy_n(record.begin(), std::min(place.size(), record.size()), place.begin());
  if (table.shared) {
    FileWriteAt(table.handle, table.header_len + int64_t{table.rec_len} * (rec_no - 1), place);
  }
}

std::span<uint8_t> CacheGetPage(CacheIndex& index, uint32_t page_no, bool for_write) {
  uint32_t per = RtBlockSize() / kPageSize;
  uint32_t first = per * ((page_no - 1) / per);
  uint16_t slot = FindOrLoad(Kind::kPages, &index, index.handle, first, static_cast<uint16_t>(per),
                             kPageSize, kPageSize);
  Stamp(slot);
  if (for_write) cache.blocks[slot].dirty = true;
  return {Data(slot) + kPageSize * (page_no - 1 - first), kPageSize};
}

void CachePutPage(CacheIndex& index, uint32_t page_no, std::span<const uint8_t> page) {
  std::span<uint8_t> place = CacheGetPage(index, page_no, true);
  std::copy_n(page.begin(), std::min(place.size(), page.size()), place.begin());
  if (index.write_through) FileWriteAt(index.handle, int64_t{kPageSize} * page_no, place);
}

void CacheFlushTable(CacheTable& table) {
  ForgetScan(table);
  FlushOwned(Kind::kRecords, table);
}

void CacheWriteTable(CacheTable& table) {
  for (uint16_t i = PoolFirstCacheBlock(); i < RtBlockCount(); ++i) {
    Block& b = cache.blocks[i];
    if (b.kind != Kind::kRecords || b.owner != &table || !b.dirty) continue;
    WriteRecords(b, i);
    b.dirty = false;
  }
}
void CacheFlushIndex(CacheIndex& index) { FlushOwned(Kind::kPages, index); }

void CacheWriteIndex(CacheIndex& index) {
  for (uint16_t i = PoolFirstCacheBlock(); i < RtBlockCount(); ++i) {
    Block& b = cache.blocks[i];
    if (b.kind != Kind::kPages || b.owner != &index || !b.dirty) continue;
    WritePages(b, i);
    b.dirty = false;
  }
}

void CacheDiscardTable(CacheTable& table) {
  for (CacheIndex* index = table.first_index; index != nullptr; index = index->next) {
    DiscardOwned(Kind::kPages, index);
  }
  DiscardOwned(Kind::kRecords, &table);
  ForgetScan(table);
  table.cache_slot = -1;
  assert(CacheCheckInvariants().empty());
}

uint16_t CacheLendBlocks(uint16_t keep) {
  uint16_t first = PoolFirstCacheBlock();
  if (keep >= RtBlockCount() || RtBlockCount() - keep <= first) return 0;
  uint16_t end = RtBlockCount() - keep;
  for (uint16_t i = first; i < end; ++i) {
    if (cache.blocks[i].kind != Kind::kFree) WriteBackAndFree(i);
    ListUnlink(i);
  }
  PoolSetFirstCacheBlock(end);
  assert(CacheCheckInvariants().empty());
  return end - first;
}

std::span<uint8_t> CacheLentBlock(uint16_t count, uint16_t i) {
  return {Data(PoolFirstCacheBlock() - count + i), RtBlockSize()};
}

void CacheReturnBlocks(uint16_t count) {
  uint16_t first = PoolFirstCacheBlock() - count;
  PoolSetFirstCacheBlock(first);
  for (uint16_t i = first; i < first + count; ++i) ListInsertInOrder(i);
  assert(CacheCheckInvariants().empty());
}

uint32_t CacheBufferedWrite(int handle, std::span<const uint8_t> bytes, WriteFailure on_failure) {
  if (handle < 0) RtError(RuntimeError::kWriteFailed);
  if (handle == cache.write_file) {
    if (cache.write_fill + bytes.size() > PoolWriteBuffer().size()) FlushWriteBuffer();
    AppendToWriteBuffer(bytes);
  } else {
    FlushWriteBuffer();
    cache.write_file = handle == 0 ? -1 : handle;
    cache.write_failure = on_failure;
    if (handle != 0) AppendToWriteBuffer(bytes);
  }
  return static_cast<uint32_t>(bytes.size());
}

void CacheDropBufferedWrite(int handle) {
  if (handle != cache.write_file) return;
  cache.write_fill = 0;
  cache.write_file = -1;
}

namespace {

// Counts the blocks reachable from `node`, checking their fields; an empty `fault`
// means all held so far.
uint32_t CheckSubtree(uint16_t node, std::string& fault) {
  if (node == kNoBlock || !fault.empty()) return 0;
  if (node < PoolFirstCacheBlock() || node >= RtBlockCount()) {
    fault = "tree reaches block " + std::to_string(node) + " outside the cache";
    return 0;
  }
  const Block& b = cache.blocks[node];
  if (!b.in_tree || b.kind == Kind::kFree || b.owner == nullptr) {
    fault = "block " + std::to_string(node) + " in the tree is not in use";
  } else if (b.hash != b.first % kHashModulus) {
    fault = "block " + std::to_string(node) + " has a wrong hash";
  }
  return 1 + CheckSubtree(b.lower, fault) + CheckSubtree(b.higher, fault);
}

// Walks the replacement list: every cache block once, in (stamp, index) order.
std::string CheckReplacementList() {
  uint32_t seen = 0;
  uint16_t previous = kNoBlock;
  for (uint16_t i = cache.oldest; i != kNoBlock; i = cache.blocks[i].newer) {
    if (i < PoolFirstCacheBlock() || i >= RtBlockCount() || ++seen > RtBlockCount()) {
      return "replacement list reaches block " + std::to_string(i);
    }
    if (cache.blocks[i].older != previous) return "replacement list broken at " + std::to_string(i);
    if (previous != kNoBlock && !Older(previous, i)) {
      return "replacement list out of order at " + std::to_string(i);
    }
    previous = i;
  }
  if (previous != cache.newest) return "replacement list ends elsewhere than its tail";
  if (seen != uint32_t{RtBlockCount()} - PoolFirstCacheBlock()) {
    return "replacement list holds " + std::to_string(seen) + " blocks";
  }
  return "";
}

bool SubtreeOrdered(uint16_t node, const Block* low, const Block* high) {
  if (node == kNoBlock) return true;
  const Block& b = cache.blocks[node];
  if (low != nullptr && !(KeyOf(*low) < KeyOf(b))) return false;
  if (high != nullptr && !(KeyOf(b) < KeyOf(*high))) return false;
  return SubtreeOrdered(b.lower, low, &b) && SubtreeOrdered(b.higher, &b, high);
}

}  // namespace

std::string CacheCheckInvariants() {
  std::string fault;
  uint32_t in_use = 0;
  for (uint16_t i = PoolFirstCacheBlock(); i < RtBlockCount() && fault.empty(); ++i) {
    const Block& b = cache.blocks[i];
    if (b.kind == Kind::kFree) {
      if (b.in_tree || b.dirty || b.owner != nullptr) {
        fault = "free block " + std::to_string(i) + " keeps state";
      }
      continue;
    }
    ++in_use;
    if (!b.in_tree) fault = "block " + std::to_string(i) + " in use is not in the tree";
    if (b.kind == Kind::kRecords) {
      int32_t slot = static_cast<const CacheTable*>(b.owner)->cache_slot;
      if (slot >= 0 && (slot < PoolFirstCacheBlock() || slot >= RtBlockCount() ||
                        cache.blocks[slot].owner != b.owner)) {
        fault = "the last block of the owner of block " + std::to_string(i) + " is not its own";
      }
    }
  }
  uint32_t reachable = CheckSubtree(cache.root, fault);
  if (fault.empty() && reachable != in_use) {
    fault =
        std::to_string(reachable) + " blocks in the tree, " + std::to_string(in_use) + " in use";
  }
  if (fault.empty() && !SubtreeOrdered(cache.root, nullptr, nullptr)) fault = "tree out of order";
  if (fault.empty()) fault = CheckReplacementList();
  if (fault.empty() && cache.write_fill > PoolWriteBuffer().size()) fault = "write buffer overfull";
  const ScanBuffer& s = cache.scan;
  if (fault.empty() && s.owner != nullptr &&
      (s.owner->scan_bytes != s.bytes.data() || s.owner->scan_first != s.first ||
       s.owner->scan_count != (s.written == 0 ? s.count : 0))) {
    fault = "the scan buffer's owner names other records";
  }
  if (fault.empty() && s.owner != nullptr &&
      (s.per == 0 || s.count != kScanGroups * s.per || s.first % s.per != 0 ||
       size_t{s.count} * s.owner->rec_len > s.bytes.size())) {
    fault = "scan buffer out of shape";
  }
  return fault;
}

CacheBlockView CacheBlockForTest(uint16_t index) {
  const Block& b = cache.blocks[index];
  return {static_cast<int>(b.kind), b.first, b.count, b.stamp, b.dirty, b.in_tree};
}

uint16_t CacheClockForTest() { return cache.clock; }
void CacheSetClockForTest(uint16_t value) { cache.clock = value; }

}  // namespace zemlak
