#include "runtime/table/memo.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/settings.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/memo_copy.h"
#include "runtime/table/table_create.h"
#include "runtime/table/table_names.h"
#include "runtime/table/table_scope.h"
#include "runtime/table/table_testing.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

using table_internal::MemoBlockOf;
using table_internal::MemoNameOf;

struct MemoState {
  MemoHooks hooks;
  void (*printer)(std::string_view line) = nullptr;
};
MemoState state;

constexpr size_t kReadChunk = 4096;
constexpr size_t kWriteChunk = 64 * 1024;
// A memo file being copied is read in pieces of this size, not block by block.
constexpr size_t kCopyReadChunk = 64 * 1024;
constexpr std::string_view kArrow = "->";

// A memo file opened for one operation (read-only sharing it, or read-write denying
// all other access); closed when the object goes. On a network an open refused because
// another station has the file for its own operation is tried again, as long as the
// lock_wait setting lets it wait. A failed open raises 2, or with `raise` false leaves
// the object without a file.
class MemoFile {
 public:
  MemoFile(std::string_view name, bool write, bool raise = true) : handle_(Open(name, write)) {
    if (handle_ < 0 && raise) Refused();
  }
  ~MemoFile() { FileClose(handle_); }
  bool valid() const { return handle_ >= 0; }
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;
  int handle() const { return handle_; }
  // A refused open: on a network NETERR and the pending code 2 (the service then
  // answers as for an empty memo), else runtime error 2.
  static void Refused() {
    if (!DbNetPresent()) RtError(RuntimeError::kOpenFailed);
    DbSetNetErr();
    RtSetStatus(RuntimeError::kOpenFailed);
  }

 private:
  static int Open(std::string_view name, bool write) {
    int handle = -1;
    const auto attempt = [&] {
      handle = FileOpen(name, write ? kOpenReadWrite : kOpenRead,
                        write ? ShareMode::kDenyAll : ShareMode::kDenyNone, false);
      return handle >= 0 || FileLastFailure().fault != FileFault::kInUse;
    };
    if (DbNetPresent()) {
      DbRetryWhileHeld(DbWaitFor::kMemoFile, name, attempt);
    } else {
      attempt();
    }
    return handle;
  }

  int handle_;
};

uint64_t FileSize(int handle) { return FileSeek(handle, 0, SeekOrigin::kEnd); }

// Reads up to buffer.size() bytes at `offset`; returns how many there were.
size_t ReadAt(int handle, uint64_t offset, std::span<uint8_t> buffer) {
  FileSeek(handle, static_cast<int64_t>(offset), SeekOrigin::kStart);
  return FileRead(handle, buffer);
}

void WriteAt(int handle, uint64_t offset, std::span<const uint8_t> bytes) {
  FileSeek(handle, static_cast<int64_t>(offset), SeekOrigin::kStart);
  FileWrite(handle, bytes);
}

// Where a new text goes in a memo file of `size` bytes: its end. The header's next
// free block says the same in a sound file; a damaged one would make the text
// overwrite the texts behind it (pointing back), leave a hole of any size (pointing
// far ahead) or overwrite the header (0).
uint32_t NewTextBlock(uint64_t size) {
  return static_cast<uint32_t>(
      std::max<uint64_t>((size + memo::kBlockSize - 1) / memo::kBlockSize, 1));
}

// NewTextBlock of the open memo file `handle`; raises 3001 when the file is too long
// for another text.
uint32_t AppendBlock(int handle) {
  const uint64_t size = FileSize(handle);
  if (size / memo::kBlockSize >= UINT32_MAX / 2) RtError(RuntimeError::kWriteFailed);
  return NewTextBlock(size);
}

void WriteNextFree(int handle, uint32_t next_free) {
  std::array<uint8_t, 4> bytes{};
  dbf::PutU32(bytes, 0, next_free);
  WriteAt(handle, memo::kNextFreeOffset, bytes);
}

int MemoWidth() { return std::max<int>(SetBlock().memo_width, 0); }

// Calls `take` with the bytes of the memo text from `offset` on, in chunks, until it
// returns false or the file ends.
template <typename Take>
void ScanText(int handle, uint64_t offset, Take take) {
  const uint64_t size = FileSize(handle);
  std::vector<uint8_t> chunk(kReadChunk);
  while (offset < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, size - offset));
    const size_t got = ReadAt(handle, offset, std::span(chunk).first(want));
    if (got == 0) return;
    for (size_t i = 0; i < got; ++i) {
      if (!take(chunk[i])) return;
    }
    offset += got;
  }
}

}  // namespace

namespace table_internal {

MemoCopier::MemoCopier(int target_handle, MemoSharing sharing)
    : target_(target_handle),
      sharing_(sharing),
      next_free_(AppendBlock(target_handle)),
      waiting_first_(next_free_) {}

MemoCopier::~MemoCopier() {
  if (source_ >= 0) FileClose(source_);
}

// Waiting blocks are written when they reach a multiple of kWriteChunk into the file:
// whole, aligned pieces, which the system handles in large pages.
void MemoCopier::Put(std::span<const uint8_t> block) {
  waiting_.insert(waiting_.end(), block.begin(), block.end());
  ++next_free_;
  if (next_free_ % (kWriteChunk / memo::kBlockSize) == 0) WriteWaiting();
}

void MemoCopier::WriteWaiting() {
  if (!waiting_.empty()) {
    WriteAt(target_, static_cast<uint64_t>(waiting_first_) * memo::kBlockSize, waiting_);
  }
  waiting_.clear();
  waiting_first_ = next_free_;
}

void MemoCopier::OpenSource(std::string_view source) {
  if (source_ >= 0 && source == source_name_) return;
  if (source_ >= 0) FileClose(source_);
  source_ = -1;
  source_ = FileOpen(source, kOpenRead, ShareMode::kDenyNone, false);
  if (source_ < 0) RtError(RuntimeError::kOpenFailed);
  source_name_ = source;
  source_size_ = FileSize(source_);
  read_start_ = 0;
  read_.clear();
}

uint32_t MemoCopier::Copy(std::string_view source, uint32_t block, const NextStart& next_start) {
  last_ended_ = false;
  if (block == 0) return 0;
  OpenSource(source);
  if (uint64_t{block} * memo::kBlockSize >= source_size_) return 0;
  CopiedTexts* copied = nullptr;
  // Blocks at and past `end` belong to no text of this one: the end of the file, or
  // the start of another text (kPerRecord: as `next_start` says; kKept: one copied
  // already).
  uint64_t end = (source_size_ + memo::kBlockSize - 1) / memo::kBlockSize;
  if (next_start) end = std::min<uint64_t>(end, next_start(block));
  if (sharing_ == MemoSharing::kKept) {
    copied = &copied_.try_emplace(source_name_).first->second;
    if (const CopiedTexts::Text* text = copied->Holding(block)) return text->to + (block - text->from);
    end = std::min<uint64_t>(end, copied->NextAfter(block));
  }
  const uint32_t first = next_free_;
  std::array<uint8_t, memo::kBlockSize> chunk{};
  uint64_t at = block;
  for (;; ++at) {
    if (at >= end) {
      // Cut short without a terminator: it gets one of its own.
      chunk.fill(0);
      chunk[0] = chunk[1] = memo::kEnd;
      Put(chunk);
      break;
    }
    chunk.fill(0);
    const size_t got = ReadSource(at * memo::kBlockSize, chunk);
    // The text ends in the first block holding 0x1A before its first zero byte.
    const auto text_end = std::find(chunk.begin(), chunk.begin() + got, uint8_t{0});
    last_ended_ = std::find(chunk.begin(), text_end, memo::kEnd) != text_end;
    if (!last_ended_ && at + 1 >= end) {
      // The last block the text may take: its end mark goes after its last byte that is
      // not zero when there is room for it.
      const auto last = std::find_if(chunk.rbegin(), chunk.rend(), [](uint8_t b) { return b != 0; });
      const auto used = static_cast<size_t>(chunk.rend() - last);
      if (used + 2 <= chunk.size()) {
        chunk[used] = chunk[used + 1] = memo::kEnd;
        Put(chunk);
        ++at;
        break;
      }
    }
    Put(chunk);
    if (last_ended_) {
      ++at;
      break;
    }
  }
  if (copied != nullptr) copied->Add({block, static_cast<uint32_t>(at - block), first});
  return first;
}

size_t MemoCopier::ReadSource(uint64_t position, std::span<uint8_t> block) {
  const uint64_t held_end = read_start_ + read_.size();
  const bool held = position >= read_start_ && position < held_end &&
                    (position + block.size() <= held_end || held_end >= source_size_);
  if (!held) {
    read_.resize(kCopyReadChunk);
    read_.resize(FileReadAt(source_, static_cast<int64_t>(position), read_));
    read_start_ = position;
  }
  const size_t from = static_cast<size_t>(position - read_start_);
  const size_t got = std::min(block.size(), read_.size() - from);
  std::copy_n(read_.begin() + static_cast<std::ptrdiff_t>(from), got, block.begin());
  return got;
}

void MemoCopier::Finish() {
  WriteWaiting();
  WriteNextFree(target_, next_free_);
}

std::string MemoNameOf(const WorkArea& area) {
  if (area.has_memo) return std::string(area.memo_name);
  return DbMemoNameFor(area.full_name);
}

std::vector<uint32_t> MemoStarts(WorkArea& area) {
  std::vector<uint32_t> starts;
  auto add = [&](std::span<const uint8_t> record) {
    for (const FieldDesc& field : area.fields) {
      if ((field.type & ~0x20) != 'M' || field.offset + field.len > record.size()) continue;
      const uint32_t block = MemoBlockOf(
          {reinterpret_cast<const char*>(record.data()) + field.offset, field.len});
      if (block != 0) starts.push_back(block);
    }
  };
  for (uint32_t r = 1; r <= area.RecCount(); ++r) add(CacheScanRecord(area.cache, r));
  add(area.rec_buf);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

void ResetMemoForTest() { state = MemoState(); }

}  // namespace table_internal

void DbMemoInit() {
  state.hooks.file_name = DbMemoFileName;
  state.hooks.first_line = DbMemoLine;
  state.hooks.next_line = DbMemoOut;
  state.hooks.copy = DbMemoCopy;
}

const MemoHooks& DbMemoHooks() { return state.hooks; }

void DbSetMemoPrinter(void (*print_line)(std::string_view line)) { state.printer = print_line; }

std::string DbMemoFileName(std::string_view ref) {
  const size_t arrow = ref.find(kArrow);
  const std::string_view alias =
      arrow == std::string_view::npos ? std::string_view() : ref.substr(0, arrow);
  WorkArea* area = nullptr;
  if (DbAreaLookup(area, alias.substr(0, 10)) == -1) RtError(RtStatus());
  if (area == nullptr) RtError(RuntimeError::kBadArea);
  return MemoNameOf(*area);
}

int32_t DbMemoLine(std::string& line, std::string_view ref) {
  MemoFile file(DbMemoFileName(ref), false);
  line.clear();
  if (!file.valid()) return -1;
  const uint32_t block = MemoBlockOf(DbFieldGet(ref));
  if (block == 0) return -1;
  const size_t width = static_cast<size_t>(MemoWidth());
  int32_t consumed = 0;
  bool ended = true;  // the file may end before the line does
  if (width == 0) return 0;
  ScanText(file.handle(), static_cast<uint64_t>(block) * memo::kBlockSize, [&](uint8_t c) {
    if (c == memo::kEnd) return false;
    ++consumed;
    if (c == memo::kCr || c == memo::kSoftCr) {
      ended = false;
      return false;
    }
    line.push_back(static_cast<char>(c));
    if (line.size() < width) return true;
    ended = false;
    return false;
  });
  return ended ? -1 : consumed;
}

int32_t DbMemoOutLine(std::string& line, std::string_view ref, int32_t offset) {
  MemoFile file(DbMemoFileName(ref), false);
  line.clear();
  if (!file.valid()) return -1;
  const uint32_t block = MemoBlockOf(DbFieldGet(ref));
  if (block == 0 || offset < 0) return -1;
  const size_t width = static_cast<size_t>(MemoWidth());
  int32_t consumed = 0;
  bool ended = true;
  if (width == 0) return offset;
  ScanText(file.handle(), static_cast<uint64_t>(block) * memo::kBlockSize + offset, [&](uint8_t c) {
    if (c == memo::kEnd) return false;
    ++consumed;
    if (c == memo::kLf) return true;
    if (c == memo::kCr || c == memo::kSoftCr) {
      ended = false;
      return false;
    }
    line.push_back(static_cast<char>(c));
    if (line.size() < width) return true;
    ended = false;
    return false;
  });
  return ended ? -1 : offset + consumed;
}

int32_t DbMemoOut(std::string_view ref, int32_t offset) {
  std::string line;
  const int32_t next = DbMemoOutLine(line, ref, offset);
  if (state.printer != nullptr) state.printer(line);
  return next;
}

uint32_t DbMemoCopy(std::string_view source_table, uint32_t block, std::string_view target_table) {
  if (block == 0) return 0;
  std::string target = PathFindAnyCase(PathWithExtension(target_table, "DBT"));
  if (target.empty()) RtError(RuntimeError::kOpenFailed);
  std::string source = PathFindAnyCase(PathWithExtension(source_table, "DBT"));
  if (source.empty()) RtError(RuntimeError::kOpenFailed);
  MemoFile out(target, true);
  if (!out.valid()) return 0;
  table_internal::MemoCopier copier(out.handle(), table_internal::MemoSharing::kPerRecord);
  const uint32_t first = copier.Copy(source, block);
  copier.Finish();
  return first;
}

std::string DbMemoText(std::string_view ref) {
  MemoFile file(DbMemoFileName(ref), false);
  std::string text;
  if (!file.valid()) return text;
  const uint32_t block = MemoBlockOf(DbFieldGet(ref));
  if (block == 0) return text;
  ScanText(file.handle(), static_cast<uint64_t>(block) * memo::kBlockSize, [&](uint8_t c) {
    if (c == memo::kEnd) return false;
    text.push_back(static_cast<char>(c));
    return true;
  });
  return text;
}

uint32_t DbMemoBlocks(size_t size) {
  return static_cast<uint32_t>((size + 2) / memo::kBlockSize + 1);
}

RuntimeError DbMemoRead(std::string_view memo_file, uint32_t block,
                        const std::function<bool(std::span<const uint8_t>)>& take) {
  // A memo file that may only be read (no write permission, a read-only disk) is
  // still read; an open refused by another program's deny-all is refused both ways.
  std::optional<MemoFile> file(std::in_place, memo_file, true, false);
  if (!file->valid()) {
    const FileFault why = FileLastFailure().fault;
    if (why == FileFault::kNoPermission || why == FileFault::kReadOnlyMedium) {
      file.emplace(memo_file, false, false);
    }
  }
  if (!file->valid()) return RuntimeError::kOpenFailed;
  uint32_t size = 0;
  if (RuntimeError failed = FileTrySize(file->handle(), size); failed != RuntimeError::kNone) {
    return failed;
  }
  std::array<uint8_t, kReadChunk> chunk{};
  for (uint64_t at = uint64_t{block} * memo::kBlockSize; block != 0 && at < size;) {
    uint32_t got = 0;
    const auto want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, size - at));
    if (RuntimeError failed = FileTryReadAt(file->handle(), static_cast<int64_t>(at),
                                            std::span(chunk).first(want), got);
        failed != RuntimeError::kNone) {
      return failed;
    }
    if (got == 0 || !take(std::span<const uint8_t>(chunk).first(got))) break;
    at += got;
  }
  return RuntimeError::kNone;
}

namespace {

// Where a new text goes: the header's next free block, but never beyond the first
// block past the end of the file (a damaged header must not grow the file to
// gigabytes) and never block 0.
// Rewrites the text at `block` over bytes the file already holds; a failed write or
// flush puts the old bytes back.
RuntimeError WriteInPlace(int handle, uint32_t block, std::span<const uint8_t> bytes) {
  const int64_t at = int64_t{block} * memo::kBlockSize;
  std::vector<uint8_t> old(bytes.size());
  uint32_t got = 0;
  if (RuntimeError failed = FileTryReadAt(handle, at, old, got); failed != RuntimeError::kNone) {
    return failed;
  }
  RuntimeError failed = FileTryWriteAt(handle, at, bytes);
  if (failed == RuntimeError::kNone) failed = FileTrySync(handle);
  if (failed != RuntimeError::kNone) {
    (void)FileTryWriteAt(handle, at, std::span<const uint8_t>(old).first(got));
    (void)FileTrySync(handle);
  }
  return failed;
}

// Writes the text in whole blocks at `block` (past the texts in use), flushes it, and
// only then advances the header; a failure cuts the file back to `size` bytes with
// the old header.
RuntimeError WriteAtEnd(int handle, uint32_t size, uint32_t block, uint32_t need,
                        std::vector<uint8_t>& bytes) {
  bytes.resize(size_t{need} * memo::kBlockSize, 0);
  RuntimeError failed = FileTryWriteAt(handle, int64_t{block} * memo::kBlockSize, bytes);
  if (failed == RuntimeError::kNone) failed = FileTrySync(handle);
  if (failed == RuntimeError::kNone) {
    std::array<uint8_t, 4> header{};
    dbf::PutU32(header, 0, block + need);
    failed = FileTryWriteAt(handle, memo::kNextFreeOffset, header);
    if (failed == RuntimeError::kNone) failed = FileTrySync(handle);
    if (failed != RuntimeError::kNone) {
      dbf::PutU32(header, 0, block);
      (void)FileTryWriteAt(handle, memo::kNextFreeOffset, header);
    }
  }
  if (failed != RuntimeError::kNone) {
    (void)FileTryTruncate(handle, size);
    (void)FileTrySync(handle);
  }
  return failed;
}

}  // namespace

MemoWriteResult DbMemoWrite(std::string_view memo_file, uint32_t block, uint32_t old_blocks,
                            std::string_view text) {
  MemoWriteResult result;
  MemoFile file(memo_file, true, false);
  if (!file.valid()) {
    result.error = RuntimeError::kOpenFailed;
    return result;
  }
  uint32_t size = 0;
  result.error = FileTrySize(file.handle(), size);
  if (result.error != RuntimeError::kNone) return result;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(memo::kEnd);
  bytes.push_back(memo::kEnd);
  const uint32_t need = DbMemoBlocks(text.size());
  const uint64_t end = uint64_t{block} * memo::kBlockSize + bytes.size();
  if (block != 0 && need <= old_blocks && end <= size) {
    result.block = block;
    result.error = WriteInPlace(file.handle(), block, bytes);
    return result;
  }
  result.block = NewTextBlock(size);
  result.error = WriteAtEnd(file.handle(), size, result.block, need, bytes);
  result.moved = result.error == RuntimeError::kNone;
  return result;
}

uint32_t DbMemoStore(std::string_view ref, std::string_view text, uint32_t old_blocks) {
  WorkArea* place = nullptr;
  const FieldDesc* field = DbFieldLookup(place, ref);
  if (field == nullptr) RtError(RuntimeError::kNoField);
  WorkArea& area = *field->area;
  if (area.bof || area.eof) return 0;
  table_internal::RequireWritable(area);
  const MemoWriteResult written =
      DbMemoWrite(MemoNameOf(area), MemoBlockOf(DbFieldGet(*field)), old_blocks, text);
  if (written.error != RuntimeError::kNone) {
    if (written.error == RuntimeError::kOpenFailed && DbNetPresent()) DbSetNetErr();
    RtSetStatus(written.error);
    return 0;
  }
  if (written.moved) DbReplace(*field, table_internal::MemoFieldText(written.block, field->len));
  return written.block;
}

}  // namespace zemlak
