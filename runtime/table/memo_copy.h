#pragma once
// Memo texts copied between memo files, for the units that write new tables (COPY TO,
// PACK, the repair, DbMemoCopy). Not part of the engine's interface. A MemoCopier owns the source
// memo file it opens; the target is the caller's.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/work_area.h"

namespace zemlak::table_internal {

// The texts one memo file has given a copy so far: for each, its source blocks and
// where they went. Texts copied in the order of their source blocks take 12 bytes
// each; the others a map node.
class CopiedTexts {
 public:
  struct Text {
    uint32_t from;   // first source block
    uint32_t count;  // source blocks copied
    uint32_t to;     // first target block
  };
  // The copied text whose source blocks hold `block`, or nullptr.
  const Text* Holding(uint32_t block) const;
  // The first source block of a copied text after `block`, UINT32_MAX when none.
  uint32_t NextAfter(uint32_t block) const;
  // Adds a text; its blocks hold no block of another one.
  void Add(const Text& text);

 private:
  std::vector<Text> in_order_;        // ascending, each after the one before
  std::map<uint32_t, Text> others_;  // by first source block
};

// How a copy treats a block that several records' texts hold (the same first block, or
// one text running on into another's blocks).
enum class MemoSharing : uint8_t {
  kKept,       // copied once, and shared in the copy as in the source (COPY TO, PACK)
  kPerRecord,  // copied for each record, ending before the next text starts (the repair)
};

// Copies memo texts into one target memo file, which stays open; the source memo
// file is opened when a text from another one is asked for. Copied blocks are
// collected and written in larger pieces; Finish() writes what waits and the target's
// next free block. The destructor closes the source file (the caller owns the target).
// With MemoSharing::kKept every block of a source file is copied at most once, so the
// copy grows by no more than the source holds (and a block for each text that had to
// be given an end mark its last block had no room for).
class MemoCopier {
 public:
  MemoCopier(int target_handle, MemoSharing sharing);
  ~MemoCopier();
  MemoCopier(const MemoCopier&) = delete;
  MemoCopier& operator=(const MemoCopier&) = delete;
  // The first block after `block` at which another text of the same memo file starts
  // (UINT32_MAX when none); asked once for each text copied.
  using NextStart = std::function<uint32_t(uint32_t block)>;
  // Copies the text at `block` of memo file `source` (whole blocks); returns its
  // first block in the target, 0 for block 0 or a block past the end of the source.
  // A text without terminator ends at the end of the file, before the block
  // `next_start` names, or (kKept) before blocks copied already, and is given a
  // terminator (after its last byte that is not zero, where its last block has room):
  // one text never takes more than the source file's size.
  uint32_t Copy(std::string_view source, uint32_t block, const NextStart& next_start = {});
  // Whether the text the last Copy wrote ended with its own end mark (false: it was
  // given one, or it was shared with a text copied before).
  bool LastEnded() const { return last_ended_; }
  void Finish();

 private:
  void Put(std::span<const uint8_t> block);
  void WriteWaiting();
  // Reads up to block.size() bytes of the source at `position` through read_;
  // returns how many the file holds there.
  size_t ReadSource(uint64_t position, std::span<uint8_t> block);
  void OpenSource(std::string_view source);

  int target_;
  MemoSharing sharing_;
  uint32_t next_free_;
  bool last_ended_ = false;
  std::vector<uint8_t> waiting_;  // blocks for the target from block waiting_first_ on
  uint32_t waiting_first_;
  std::string source_name_;
  int source_ = -1;
  uint64_t source_size_ = 0;
  std::vector<uint8_t> read_;  // bytes of the source from read_start_ on
  uint64_t read_start_ = 0;
  std::map<std::string, CopiedTexts, std::less<>> copied_;  // kKept: by source file
};

// The blocks at which the memo texts of a table's records (all of them, marked ones
// included) start, sorted; made from the records in the cache and the record buffer.
std::vector<uint32_t> MemoStarts(WorkArea& area);

// The memo file of `area`: the one found on open, else the table name with "DBT".
std::string MemoNameOf(const WorkArea& area);

}  // namespace zemlak::table_internal
