// Rebuilding an index from its table (REINDEX): the keys are sorted and the pages
// written bottom-up into a new file, front to back, which then replaces the old
// index by rename. The old file stays complete until that moment. Keys are sorted by
// their order keys; when a key has none, the table is read again and sorted by the
// comparison itself, which gives the same order wherever both apply.
#include <algorithm>
#include <list>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/progress.h"
#include "runtime/table/locate.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/ndx_sorter.h"

namespace zemlak {
namespace {

constexpr std::string_view kTempStem = "@@Qyb@@";
constexpr int kTempVariants = 100;

struct BuildState {
  std::vector<std::string> temps;  // temporary files not yet removed or put in place
  DbIndexMismatchHook mismatch = nullptr;
};
BuildState state;

using Page = std::array<uint8_t, ndx::kPageSize>;

// Writes the pages of a new index from page 1 on, one level at a time growing
// upwards: a full page is written when the next entry arrives, and its last key
// goes up as the separator of an entry for it in the level above.
class PageWriter {
 public:
  PageWriter(const IndexFile& index, int handle) : index_(index), handle_(handle) {
    levels_.emplace_back();
  }
  void Add(uint32_t rec_no, std::string_view key) {
    Page& leaf = levels_[0];
    if (Count(leaf) == index_.max_keys) {
      const std::string sep(LastKey(leaf));
      Push(1, Emit(leaf), sep);
    }
    Append(levels_[0], 0, rec_no, key);
  }
  // Writes what every level holds, leaf first; returns the root page.
  uint32_t Finish() {
    uint32_t page = Emit(levels_[0]);
    for (size_t l = 1; l < levels_.size(); ++l) {
      SetRightmost(levels_[l], page);
      page = Emit(levels_[l]);
    }
    return page;
  }
  uint32_t NextFree() const { return next_page_; }

 private:
  static uint32_t Count(const Page& p) { return dbf::GetU32(p, ndx::kCountOffset); }
  std::string_view LastKey(const Page& p) const {
    return NdxPage{p, index_.entry_size}.Key(Count(p) - 1, index_.key_len);
  }
  void SetRightmost(Page& p, uint32_t child) const {
    dbf::PutU32(p, ndx::EntryAt(index_.entry_size, Count(p)), child);
  }
  void Append(Page& p, uint32_t child, uint32_t rec_no, std::string_view key) const {
    const uint32_t n = Count(p);
    const size_t at = ndx::EntryAt(index_.entry_size, n);
    dbf::PutU32(p, at + ndx::kChildOffset, child);
    dbf::PutU32(p, at + ndx::kRecOffset, rec_no);
    std::copy_n(key.begin(), index_.key_len, p.begin() + static_cast<std::ptrdiff_t>(at + ndx::kKeyOffset));
    dbf::PutU32(p, ndx::kCountOffset, n + 1);
  }
  void Push(size_t level, uint32_t child, const std::string& key) {
    if (level >= ndx::kMaxLevels) ndx_internal::Damaged();
    if (level == levels_.size()) levels_.emplace_back();
    Page& p = levels_[level];
    if (Count(p) == index_.max_keys) {
      SetRightmost(p, child);
      const uint32_t written = Emit(p);
      Push(level + 1, written, key);
      return;
    }
    Append(p, child, 0, key);
  }
  // Writes `p` as the next page and empties it; returns its number.
  uint32_t Emit(Page& p) {
    CacheBufferedWrite(handle_, p);
    p.fill(0);
    return next_page_++;
  }

  const IndexFile& index_;
  int handle_;
  uint32_t next_page_ = 1;
  std::vector<Page> levels_{};
};

// The new index file while it is built: removed unless it was put in place.
class NewIndexFile {
 public:
  explicit NewIndexFile(const IndexFile& index) {
    handle_ = ndx_internal::CreateTemp(PathDirectory(index.full_name), "NDX", name_);
  }
  ~NewIndexFile() {
    if (handle_ < 0) return;
    // The file goes: what still waits for it in the write buffer goes with it.
    CacheDropBufferedWrite(handle_);
    FileClose(handle_);
    FileDelete(name_);
    ndx_internal::ForgetTemp(name_);
  }
  NewIndexFile(const NewIndexFile&) = delete;
  NewIndexFile& operator=(const NewIndexFile&) = delete;
  int handle() const { return handle_; }
  // Puts the file in place of `target`; the handle now belongs to the caller.
  int PutInPlace(std::string_view target) {
    if (!FileRename(name_, target)) RtError(RuntimeError::kWriteFailed);
    ndx_internal::ForgetTemp(name_);
    const int handle = handle_;
    handle_ = -1;
    return handle;
  }

 private:
  int handle_ = -1;
  std::string name_;
};

// Every record of the table in record order, made current with its relations followed
// and handed to `use` until it returns false; false then.
template <typename Use>
bool EachRecord(WorkArea& area, Use use) {
  const uint32_t count = area.RecCount();
  area.bof = area.eof = false;
  for (uint32_t rec = 1; rec <= count; ++rec) {
    area.rec_no = rec;
    DbReadRecord(area);
    if (!area.relations.empty()) DbRelate(area);
    if (!use(rec)) return false;
  }
  return true;
}

// Progress of a rebuild: for each index, its records read and then its entries written.
struct BuildProgress {
  RtJob& job;
  uint64_t base;  // units of the indexes built before
  uint32_t count; // records of the table
  void Read(uint32_t rec) { job.Step(base + rec); }
  void Wrote(uint64_t entries) { job.Step(base + count + entries); }
};

// Sorts the keys by their order keys into `pages`; false, with nothing written, when a
// key has none (the comparison's sort must do then).
bool SortByOrderKeys(WorkArea& area, IndexFile& index, PageWriter& pages,
                     BuildProgress& progress) {
  ByteSorter sorter(ndx_internal::OrderKeyWidth(index), index.key_len, index.unique,
                    PathDirectory(area.full_name));
  std::string order;
  const bool all = EachRecord(area, [&](uint32_t rec) {
    const std::string key = IndexKeyOf(index);
    if (!ndx_internal::OrderKey(index, key, order)) return false;
    sorter.Add(order, key, rec);
    progress.Read(rec);
    return true;
  });
  if (!all) return false;
  uint64_t wrote = 0;
  sorter.Finish([&](uint32_t rec_no, std::string_view key) {
    pages.Add(rec_no, key);
    progress.Wrote(++wrote);
  });
  return true;
}

void SortByComparison(WorkArea& area, IndexFile& index, PageWriter& pages,
                      BuildProgress& progress) {
  const IndexFile& key_source = index;
  Sorter sorter(index.key_len,
                [&key_source](std::string_view a, std::string_view b) {
                  return IndexCompare(key_source, a, b);
                },
                index.unique, PathDirectory(area.full_name));
  EachRecord(area, [&](uint32_t rec) {
    sorter.Add(IndexKeyOf(index), rec);
    progress.Read(rec);
    return true;
  });
  uint64_t wrote = 0;
  sorter.Finish([&](uint32_t rec_no, std::string_view key) {
    pages.Add(rec_no, key);
    progress.Wrote(++wrote);
  });
}

void Rebuild(WorkArea& area, IndexFile& index) {
  NewIndexFile file(index);
  const ndx_internal::BuiltIndex built = ndx_internal::BuildIndexInto(area, index, file.handle());
  ndx_internal::TakeBuiltIndex(index, file.PutInPlace(index.full_name), built);
}

}  // namespace

namespace ndx_internal {

BuiltIndex BuildIndexInto(WorkArea& area, IndexFile& index, int handle) {
  // The old index is made complete on disk first: it stays if the rebuild fails or is
  // cancelled.
  IndexFlush(index);
  std::array<uint8_t, ndx::kPageSize> header{};
  FileReadAt(index.cache.handle, 0, header);
  dbf::PutU32(header, ndx::kRootOffset, 0);
  CacheBufferedWrite(handle, header);
  PageWriter pages(index, handle);
  const uint32_t count = area.RecCount();
  RtJob job(JobKind::kIndex, uint64_t{2} * count);
  BuildProgress progress{job, 0, count};
  if (!SortByOrderKeys(area, index, pages, progress)) {
    SortByComparison(area, index, pages, progress);
  }
  const BuiltIndex built{pages.Finish(), pages.NextFree()};
  CacheBufferedWrite(0, {});
  dbf::PutU32(header, ndx::kRootOffset, built.root);
  dbf::PutU32(header, ndx::kNextFreeOffset, built.next_free);
  FileWriteAt(handle, 0, header);
  FileCopyMode(index.cache.handle, handle);
  FileSync(handle);
  return built;
}

void TakeBuiltIndex(IndexFile& index, int handle, const BuiltIndex& built) {
  FileClose(index.cache.handle);
  index.cache.handle = handle;
  index.root = built.root;
  index.next_free = built.next_free;
  index.page_limit = index.next_free;
  index.header_dirty = false;
  index.positioned = false;
  index.depth = 0;
}

int CreateTemp(std::string_view dir, std::string_view ext, std::string& name, bool raise) {
  for (int i = 0; i < kTempVariants; ++i) {
    std::string stem(kTempStem);
    if (i > 0) {
      const std::string number = std::to_string(i);
      stem.replace(stem.size() - number.size(), number.size(), number);
    }
    name = std::string(dir) + stem + "." + std::string(ext);
    // An existing file of the name is left alone: the next variant is tried.
    const int handle = FileCreateNew(name);
    if (handle >= 0) {
      state.temps.push_back(name);
      return handle;
    }
  }
  if (raise) RtError(RuntimeError::kOpenFailed);
  return -1;
}

int CreateScratch(std::string_view dir) {
  const int handle = FileCreateScratch(dir);
  if (handle < 0) RtError(RuntimeError::kOpenFailed);
  return handle;
}

bool Mismatch(WorkArea& area, IndexFile& index) {
  if (state.mismatch == nullptr) RtError(RuntimeError::kNotInIndex);
  if (state.mismatch(index) == IndexMismatchAnswer::kRebuild) {
    // Asked in the middle of a move: the move goes on with the index rebuilt, so the
    // rebuild cannot be cancelled.
    const RtJob move(JobKind::kIndex, 0, false);
    DbRebuildIndex(area, index);
    return true;
  }
  index.set_aside = true;
  index.positioned = false;
  if (area.order == &index) area.order = nullptr;
  return false;
}

void ForgetTemp(std::string_view name) { std::erase(state.temps, name); }

void RemoveTempFiles() {
  for (const std::string& name : state.temps) FileDelete(name);
  state.temps.clear();
}

}  // namespace ndx_internal

void DbSetIndexMismatchHook(DbIndexMismatchHook hook) { state.mismatch = hook; }

int32_t DbReindex() {
  WorkArea* area = DbCurrent();
  if (area == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return -1;
  }
  // Other stations may hold the indexes open: they cannot be replaced under them.
  if (DbShared(*area)) RtError(RuntimeError::kPackShared);
  IndexFile* order = area->order;
  const uint32_t rec_no = area->rec_no;
  const bool bof = area->bof;
  const bool eof = area->eof;
  area->order = nullptr;
  {
    // Every index is built before any is put in place: a cancel leaves them all as
    // they were.
    std::list<NewIndexFile> files;
    std::vector<ndx_internal::BuiltIndex> built;
    try {
      for (IndexFile* index : area->indexes) {
        if (index->set_aside) continue;
        built.push_back(
            ndx_internal::BuildIndexInto(*area, *index, files.emplace_back(*index).handle()));
      }
    } catch (const RtCancelled&) {
      area->order = order;
      area->rec_no = rec_no;
      area->bof = bof;
      area->eof = eof;
      throw;
    }
    auto file = files.begin();
    auto made = built.begin();
    for (IndexFile* index : area->indexes) {
      if (index->set_aside) continue;
      ndx_internal::TakeBuiltIndex(*index, (file++)->PutInPlace(index->full_name), *made++);
    }
  }
  area->order = order;
  for (IndexFile* index : area->indexes) {
    if (!index->set_aside) IndexTop(*index);
  }
  DbGoTo(kDbTop);
  return 0;
}

void DbRebuildIndex(WorkArea& area, IndexFile& index) {
  if (DbShared(area)) RtError(RuntimeError::kPackShared);
  const uint32_t rec_no = area.rec_no;
  const bool bof = area.bof;
  const bool eof = area.eof;
  const bool found = area.found;
  IndexFile* order = area.order;
  area.order = nullptr;
  try {
    Rebuild(area, index);
  } catch (const RtCancelled&) {
    // The old index stays, set aside as it was; the pointer where it stood.
    area.order = order;
    area.rec_no = rec_no;
    area.bof = bof;
    area.eof = eof;
    area.found = found;
    throw;
  }
  index.set_aside = false;
  area.order = order;
  area.rec_no = rec_no;
  area.bof = bof;
  area.eof = eof;
  area.found = found;
  DbReadRecord(area);
  if (!area.relations.empty()) DbRelate(area);
}

}  // namespace zemlak
