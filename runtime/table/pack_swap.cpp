#include "runtime/table/pack_swap.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr std::string_view kWorkSuffix = ".zemlak-pack";
constexpr std::string_view kMemoSuffix = "-memo";
constexpr std::string_view kJournalSuffix = "-journal";
constexpr std::string_view kJournalHead = "ZEMLAK PACK 2";
constexpr std::string_view kJournalWithIndexes = "ZEMLAK PACK 3";
constexpr std::string_view kIndexSuffix = "-index-";
constexpr std::string_view kJournalEnd = "END";
constexpr std::size_t kNamingLines = 6;
constexpr std::size_t kCommittedLines = 8;
// The journal of the older version, and the copies it names.
constexpr std::string_view kOldJournal = "@COPY@.JNL";
constexpr std::string_view kOldTable = "@COPY@.DBF";
constexpr std::string_view kOldMemo = "@COPY@.DBT";
constexpr std::string_view kOldHead = "ZEMLAK PACK 1";
constexpr uint32_t kJournalLimit = 16384;  // bytes; a longer file is no journal of ours

// A work file of the PACK under way that is not placed: removed when PACK ends, and at
// the orderly end when a runtime error cut PACK short, while its name still names it.
struct Leftover {
  std::string name;
  FileIdentity identity;
};
struct SwapState {
  std::vector<Leftover> leftovers;
  int journal = -1;  // the journal of the PACK under way, held until it ends
  DbNoticeHook hook = nullptr;
};
SwapState state;

// A table has at most this many indexes, so a PACK makes at most this many copies.
constexpr size_t kMostIndexes = 15;

// The copy of the `n`-th index (from 1) a PACK of `table_path` rebuilds, in `dir`.
std::string IndexCopyName(std::string_view dir, std::string_view table_path, size_t n) {
  return std::string(dir) + "." + PathFileName(table_path) + std::string(kWorkSuffix) +
         std::string(kIndexSuffix) + std::to_string(n);
}

// One index a journal names: its file, its copy (names without directory), the copy's
// identity and, once committed, its size.
struct JournalIndex {
  std::string placed;
  std::string waiting;
  FileIdentity copy;
  uint64_t size = 0;
};

// What a journal says. The older version's names no identities (all of them none).
struct Journal {
  std::string table;  // file names without directory
  std::string memo;
  FileIdentity self;
  FileIdentity table_copy;
  FileIdentity memo_copy;
  bool committed = false;
  uint64_t table_size = 0;
  uint64_t memo_size = 0;
  std::vector<JournalIndex> indexes;
};

std::string IdentityText(const FileIdentity& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode);
}

bool ParseNumber(std::string_view text, uint64_t& n) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "a b": two decimal numbers.
bool ParsePair(std::string_view text, uint64_t& a, uint64_t& b) {
  const size_t blank = text.find(' ');
  return blank != std::string_view::npos && ParseNumber(text.substr(0, blank), a) &&
         ParseNumber(text.substr(blank + 1), b);
}

// The complete lines of `text`; a last line without its end was cut short and is not one.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool PlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos;
}

// The sizes line of a commit: the table's and the memo file's, then one per index.
bool ParseSizes(std::string_view line, Journal& j) {
  std::vector<uint64_t> sizes;
  while (!line.empty()) {
    const size_t blank = std::min(line.find(' '), line.size());
    uint64_t n = 0;
    if (!ParseNumber(line.substr(0, blank), n)) return false;
    sizes.push_back(n);
    line.remove_prefix(std::min(blank + 1, line.size()));
  }
  if (sizes.size() != 2 + j.indexes.size()) return false;
  j.table_size = sizes[0];
  j.memo_size = sizes[1];
  for (size_t i = 0; i < j.indexes.size(); ++i) j.indexes[i].size = sizes[2 + i];
  return true;
}

// False for a file that is no journal of ours (or a torn one that proves nothing).
bool ParseJournal(std::string_view text, Journal& j) {
  const std::vector<std::string_view> lines = Lines(text);
  const bool with_indexes = !lines.empty() && lines[0] == kJournalWithIndexes;
  if (lines.size() < kNamingLines || (lines[0] != kJournalHead && !with_indexes)) return false;
  j.table = lines[1];
  j.memo = lines[2];
  FileIdentity* ids[] = {&j.self, &j.table_copy, &j.memo_copy};
  for (size_t i = 0; i < 3; ++i) {
    if (!ParsePair(lines[3 + i], ids[i]->device, ids[i]->inode)) return false;
  }
  if (!PlainName(j.table) || (!j.memo.empty() && !PlainName(j.memo))) return false;
  size_t naming = kNamingLines;
  if (with_indexes) {
    uint64_t count = 0;
    if (lines.size() < naming + 1 || !ParseNumber(lines[naming], count) || count == 0 ||
        lines.size() < naming + 1 + 3 * count) {
      return false;
    }
    for (size_t at = naming + 1; at < naming + 1 + 3 * count; at += 3) {
      JournalIndex index{std::string(lines[at]), std::string(lines[at + 1]), {}, 0};
      if (!PlainName(index.placed) || !PlainName(index.waiting) ||
          !ParsePair(lines[at + 2], index.copy.device, index.copy.inode)) {
        return false;
      }
      j.indexes.push_back(std::move(index));
    }
    naming += 1 + 3 * count;
  }
  if (lines.size() > naming + kCommittedLines - kNamingLines) return false;
  j.committed = lines.size() == naming + 2 && lines[naming + 1] == kJournalEnd &&
                ParseSizes(lines[naming], j);
  return true;
}

// The older version's journal: committed ones only.
bool ParseOldJournal(std::string_view text, Journal& j) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() != 6 || lines[0] != kOldHead || lines[5] != kJournalEnd) return false;
  j.table = lines[1];
  j.memo = lines[2];
  j.committed = true;
  return PlainName(j.table) && PlainName(j.memo) && ParseNumber(lines[3], j.table_size) &&
         ParseNumber(lines[4], j.memo_size);
}

// The size of file `name`, or -1 when it cannot be opened.
int64_t SizeOf(const std::string& name) {
  const int handle = FileOpen(name, kOpenRead, ShareMode::kDenyNone, false);
  if (handle < 0) return -1;
  const int64_t size = FileSeek(handle, 0, SeekOrigin::kEnd);
  FileClose(handle);
  return size;
}

// The journal's bytes, read while no other open holds it; false when one does (a PACK
// under way), or it cannot be read as a plain file. `self` is its identity.
bool ReadJournal(const std::string& name, std::string& text, FileIdentity& self) {
  const int handle = FileOpen(name, kOpenReadWrite, ShareMode::kDenyAll, false);
  if (handle < 0) return false;
  std::array<uint8_t, kJournalLimit> bytes{};
  const uint32_t got = FileRead(handle, bytes);
  self = FileIdentityOf(handle);
  FileClose(handle);
  if (got >= kJournalLimit) return false;
  text.assign(reinterpret_cast<const char*>(bytes.data()), got);
  return true;
}

void WriteStandardErrorNotice(const DbNotice& notice) {
  platform::WriteStandardError("zemlak: " + DbNoticeText(notice, MsgLanguage()) + "\n");
}

void Placed(std::string_view name) {
  std::erase_if(state.leftovers, [name](const Leftover& l) { return l.name == name; });
}

void SyncOrNotice(const std::string& dir) {
  if (!FileSyncDirectory(dir)) {
    table_internal::DbNotify(DbNoticeKind::kNotDurable, dir.empty() ? "." : dir);
  }
}

void WriteText(int handle, const std::string& text) {
  FileWrite(handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void CloseJournal() {
  FileClose(state.journal);
  state.journal = -1;
}

// Removes the journal (and says so when it cannot); the swap is complete.
void DropJournal(const std::string& dir, const std::string& journal, const FileIdentity& self) {
  const bool removed =
      self.known() ? FileDeleteLeftover(journal, self) : FileDelete(journal);
  if (!removed) table_internal::DbNotify(DbNoticeKind::kNotRemoved, journal);
  SyncOrNotice(dir);
}

// Completes a committed swap: each copy still waiting must be the one the journal
// names (identity and size), each one gone must be in place already.
void Complete(const std::string& dir, const std::string& journal, const Journal& j,
              const std::string& new_table, const std::string& new_memo) {
  const std::string old_table = dir + j.table;
  struct Step {
    std::string waiting;
    std::string placed;
    FileIdentity identity;
    uint64_t size;
  };
  // In the order SwapIn puts them in place: memo file, indexes, table.
  std::vector<Step> steps;
  if (!j.memo.empty()) steps.push_back({new_memo, dir + j.memo, j.memo_copy, j.memo_size});
  for (const JournalIndex& index : j.indexes) {
    steps.push_back({dir + index.waiting, dir + index.placed, index.copy, index.size});
  }
  steps.push_back({new_table, old_table, j.table_copy, j.table_size});
  const auto is = [](const std::string& name, const FileIdentity& id) {
    return !id.known() || FileIdentityAt(name) == id;
  };
  for (const Step& s : steps) {
    const bool ready = FileExists(s.waiting)
                           ? is(s.waiting, s.identity) &&
                                 SizeOf(s.waiting) == static_cast<int64_t>(s.size)
                           : is(s.placed, s.identity);
    if (!ready) {
      table_internal::DbNotify(DbNoticeKind::kSwapStuck, old_table);
      RtError(RuntimeError::kOpenFailed);
    }
  }
  for (const Step& s : steps) {
    if (!FileExists(s.waiting)) continue;
    if (!FileRename(s.waiting, s.placed)) {
      table_internal::DbNotify(DbNoticeKind::kSwapStuck, old_table);
      RtError(RuntimeError::kOpenFailed);
    }
    SyncOrNotice(dir);
  }
  DropJournal(dir, journal, j.self);
  table_internal::DbNotify(DbNoticeKind::kSwapCompleted, old_table);
}

// Removes the work files of a PACK cut short before its commit: those the journal
// names, or empty ones when it named none yet; the journal goes last, once they are gone.
void Undo(const table_internal::PackFiles& files, const Journal& j) {
  bool all = true;
  std::vector<std::pair<std::string, FileIdentity>> copies = {{files.new_table, j.table_copy},
                                                              {files.new_memo, j.memo_copy}};
  for (const JournalIndex& index : j.indexes) copies.emplace_back(files.dir + index.waiting, index.copy);
  // Copies of indexes beside the table the journal does not name (yet) go when empty.
  for (size_t n = 1; n <= kMostIndexes; ++n) {
    const std::string name = IndexCopyName(files.dir, files.table, n);
    const bool named = std::any_of(j.indexes.begin(), j.indexes.end(), [&](const JournalIndex& i) {
      return files.dir + i.waiting == name;
    });
    if (!named) copies.emplace_back(name, FileIdentity{});
  }
  for (const auto& [name, id] : copies) {
    if (name.empty() || !FileExists(name)) continue;
    if (!FileDeleteLeftover(name, id)) all = false;
  }
  if (all && FileDeleteLeftover(files.journal, j.self)) SyncOrNotice(files.dir);
  table_internal::DbNotify(DbNoticeKind::kSwapUndone, files.table);
}

// The older version's committed swap of this table, completed.
void SettleOldSwap(const std::string& dir, std::string_view table_name) {
  const std::string journal = dir + std::string(kOldJournal);
  if (!FileExists(journal)) return;
  std::string text;
  FileIdentity self;
  Journal j;
  if (!ReadJournal(journal, text, self) || !ParseOldJournal(text, j) || j.table != table_name) {
    return;
  }
  Complete(dir, journal, j, dir + std::string(kOldTable), dir + std::string(kOldMemo));
}

}  // namespace

void DbSetNoticeHook(DbNoticeHook hook) { state.hook = hook; }

std::string DbNoticeText(const DbNotice& notice, ErrorLanguage language) {
  const std::string file(notice.file);
  const bool de = language == ErrorLanguage::kGerman;
  switch (notice.kind) {
    case DbNoticeKind::kSwapCompleted:
      return de ? "Unterbrochenes Packen von " + file + " wurde abgeschlossen."
                : file + ": an interrupted PACK was completed";
    case DbNoticeKind::kSwapUndone:
      return de ? "Unterbrochenes Packen von " + file + " wurde rückgängig gemacht."
                : file + ": an interrupted PACK was undone, the table is as before";
    case DbNoticeKind::kSwapStuck:
      return de ? "Unterbrochenes Packen von " + file + " kann nicht abgeschlossen werden."
                : file + ": an interrupted PACK cannot be completed (the files do not match " +
                      "its journal)";
    case DbNoticeKind::kImportCompleted:
      return de ? "Unterbrochener Import in " + file + " wurde abgeschlossen."
                : file + ": an interrupted import was completed";
    case DbNoticeKind::kImportUndone:
      return de ? "Unterbrochener Import in " + file + " wurde rückgängig gemacht."
                : file + ": an interrupted import was undone, the table is as before";
    case DbNoticeKind::kImportStuck:
      return de ? "Unterbrochener Import in " + file + " kann nicht beendet werden."
                : file + ": an interrupted import cannot be settled (the files do not match "
                         "its journal, or cannot be changed)";
    case DbNoticeKind::kInTheWay:
      return de ? "Die Datei " + file + " ist im Weg und darf nicht ersetzt werden."
                : file + " is in the way and is not ours to replace";
    case DbNoticeKind::kNotRemoved:
      return de ? "Die Datei " + file + " konnte nicht gelöscht werden."
                : "the temporary file " + file + " could not be removed";
    case DbNoticeKind::kModeNotSet:
      return de ? "Die Zugriffsrechte von " + file + " konnten nicht gesetzt werden."
                : "the permission bits of " + file + " could not be set";
    case DbNoticeKind::kNotDurable:
      return de ? "Das Verzeichnis " + file + " konnte nicht auf die Platte geschrieben werden."
                : "the directory " + file + " could not be flushed to the disk";
  }
  return file;
}

namespace table_internal {

void DbNotify(DbNoticeKind kind, std::string_view file) {
  const DbNotice notice{kind, file};
  (state.hook != nullptr ? state.hook : WriteStandardErrorNotice)(notice);
}

namespace {

// The work files of a PACK of the table `table_path`, named after it.
PackFiles PackFilesFor(std::string_view table_path) {
  PackFiles files;
  files.dir = PathDirectory(table_path);
  files.table = table_path;
  const std::string work = files.dir + "." + PathFileName(table_path) + std::string(kWorkSuffix);
  files.new_table = work;
  files.new_memo = work + std::string(kMemoSuffix);
  files.journal = work + std::string(kJournalSuffix);
  return files;
}

// The indexes of `files` that the journal names: those beside the table.
std::vector<const PackIndex*> Beside(const PackFiles& files) {
  std::vector<const PackIndex*> beside;
  for (const PackIndex& index : files.indexes) {
    if (PathDirectory(index.index) == files.dir && PathDirectory(index.new_index) == files.dir) {
      beside.push_back(&index);
    }
  }
  return beside;
}

}  // namespace

PackFiles PackFilesOf(const WorkArea& area) {
  PackFiles files = PackFilesFor(area.full_name);
  if (area.has_memo) {
    files.memo = area.memo_name;
  } else {
    files.new_memo.clear();
  }
  return files;
}

void SettleSwap(std::string_view table_path) {
  const PackFiles files = PackFilesFor(table_path);
  const std::string table_name = PathFileName(table_path);
  // A PACK under way holds its table for itself: then nothing here is a dead one's.
  const int probe = FileOpen(table_path, kOpenRead, ShareMode::kDenyNone, false);
  if (probe < 0) return;
  SettleOldSwap(files.dir, table_name);
  std::string text;
  Journal j;
  if (FileExists(files.journal) && ReadJournal(files.journal, text, j.self)) {
    if (text.empty()) {
      // Cut short right after the journal was made: its copies, if any, are empty too.
      Undo(files, j);
    } else {
      FileIdentity self = j.self;
      if (ParseJournal(text, j) && j.self == self && j.table == table_name) {
        if (j.committed) {
          Complete(files.dir, files.journal, j, files.new_table, files.new_memo);
        } else {
          Undo(files, j);
        }
      }
    }
  }
  FileClose(probe);
}

int CreatePackTemp(const std::string& name, const std::string& mode_of, int mode_of_handle) {
  if (mode_of_handle < 0 && !FileExists(mode_of)) RtError(RuntimeError::kOpenFailed);
  const int handle = FileCreateNew(name);
  if (handle < 0) {
    DbNotify(DbNoticeKind::kInTheWay, name);
    RtError(RuntimeError::kOpenFailed);
  }
  state.leftovers.push_back({name, FileIdentityOf(handle)});
  // The copy replaces `mode_of` and must stay exactly as readable to others as it was.
  const bool mode_set = mode_of_handle >= 0 ? FileCopyMode(mode_of_handle, handle)
                                            : FileCopyModeOf(mode_of, handle);
  if (!mode_set) {
    FileClose(handle);
    DbNotify(DbNoticeKind::kModeNotSet, name);
    RtError(RuntimeError::kWriteFailed);
  }
  return handle;
}

void BeginJournal(const PackFiles& files, int table_handle) {
  state.journal = CreatePackTemp(files.journal, files.table, table_handle);
}

void AddIndexCopy(PackFiles& files, const std::string& index, int index_handle) {
  const std::string dir = PathDirectory(index);
  size_t n = files.indexes.size() + 1;
  // Beside the table the name is free: the open removed what a dead PACK left there.
  // Elsewhere nothing proves such a copy a dead PACK's, so it stays and the next free
  // name is taken.
  if (dir != files.dir) {
    constexpr size_t kTries = 100;
    const size_t last = n + kTries;
    while (n < last && FileExists(IndexCopyName(dir, files.table, n))) ++n;
  }
  const std::string name = IndexCopyName(dir, files.table, n);
  files.indexes.push_back({index, name, CreatePackTemp(name, index, index_handle)});
}

void NameCopies(const PackFiles& files, int new_table, int new_memo) {
  const std::string memo = files.memo.empty() ? std::string() : PathFileName(files.memo);
  const std::vector<const PackIndex*> beside = Beside(files);
  std::string text(beside.empty() ? kJournalHead : kJournalWithIndexes);
  text.append("\n").append(PathFileName(files.table)).append("\n").append(memo).append("\n");
  text.append(IdentityText(FileIdentityOf(state.journal))).append("\n");
  text.append(IdentityText(FileIdentityOf(new_table))).append("\n");
  text.append(IdentityText(new_memo < 0 ? FileIdentity{} : FileIdentityOf(new_memo))).append("\n");
  if (!beside.empty()) {
    text.append(std::to_string(beside.size())).append("\n");
    for (const PackIndex* index : beside) {
      text.append(PathFileName(index->index)).append("\n");
      text.append(PathFileName(index->new_index)).append("\n");
      text.append(IdentityText(FileIdentityOf(index->handle))).append("\n");
    }
  }
  WriteText(state.journal, text);
  FileSync(state.journal);
}

void SwapIn(const PackFiles& files, int old_table, int new_table, int new_memo) {
  // The pair must still be where the table was opened: a name taken by something else
  // meanwhile is not replaced.
  if (!FileIsAt(old_table, files.table) || (!files.memo.empty() && !FileExists(files.memo))) {
    RtError(RuntimeError::kWriteFailed);
  }
  for (const PackIndex& index : files.indexes) {
    if (!FileExists(index.index)) RtError(RuntimeError::kWriteFailed);
  }
  const std::vector<const PackIndex*> beside = Beside(files);
  // The copies' names must be on the disk before anything refers to them.
  if (!FileSyncDirectory(files.dir)) RtError(RuntimeError::kWriteFailed);
  for (const PackIndex& index : files.indexes) {
    if (!FileSyncDirectory(PathDirectory(index.index))) RtError(RuntimeError::kWriteFailed);
  }
  const uint64_t memo_size = new_memo < 0 ? 0 : FileSeek(new_memo, 0, SeekOrigin::kEnd);
  std::string sizes = std::to_string(FileSeek(new_table, 0, SeekOrigin::kEnd)) + " " +
                      std::to_string(memo_size);
  for (const PackIndex* index : beside) {
    sizes += " " + std::to_string(FileSeek(index->handle, 0, SeekOrigin::kEnd));
  }
  WriteText(state.journal, sizes + "\n" + std::string(kJournalEnd) + "\n");
  FileSync(state.journal);
  if (!FileSyncDirectory(files.dir)) RtError(RuntimeError::kWriteFailed);
  // Committed: the copies are no leftovers any more but the files' next state, and the
  // journal stays until all are in place. It stays open (and held) meanwhile, so that
  // no other process takes the swap for an interrupted one; closed before a failure is
  // raised, so that the next open completes it.
  const FileIdentity self = FileIdentityOf(state.journal);
  Placed(files.journal);
  Placed(files.new_table);
  Placed(files.new_memo);
  std::vector<std::pair<std::string, std::string>> renames;  // waiting, placed
  if (!files.memo.empty()) renames.emplace_back(files.new_memo, files.memo);
  for (const PackIndex* index : beside) {
    Placed(index->new_index);
    renames.emplace_back(index->new_index, index->index);
  }
  renames.emplace_back(files.new_table, files.table);
  for (const auto& [waiting, placed] : renames) {
    if (!FileRename(waiting, placed)) {
      CloseJournal();
      RtError(RuntimeError::kWriteFailed);
    }
    SyncOrNotice(files.dir);
  }
  CloseJournal();
  DropJournal(files.dir, files.journal, self);
  // An index in another directory follows the table's swap.
  for (const PackIndex& index : files.indexes) {
    if (std::find(beside.begin(), beside.end(), &index) != beside.end()) continue;
    if (!FileRename(index.new_index, index.index)) RtError(RuntimeError::kWriteFailed);
    Placed(index.new_index);
    SyncOrNotice(PathDirectory(index.index));
  }
}

void RemovePackLeftovers() {
  // The journal is the last: while a copy stays it proves the copy a PACK's own.
  std::stable_partition(state.leftovers.begin(), state.leftovers.end(),
                        [](const Leftover& l) { return !l.name.ends_with(kJournalSuffix); });
  bool all = true;
  for (const Leftover& l : state.leftovers) {
    if (FileIdentityAt(l.name) != l.identity) continue;  // gone, or no longer the file made
    const bool journal = l.name.ends_with(kJournalSuffix);
    if (journal && !all) continue;
    if (!FileDelete(l.name)) {
      all = false;
      DbNotify(DbNoticeKind::kNotRemoved, l.name);
    }
  }
  state.leftovers.clear();
  CloseJournal();
}

}  // namespace table_internal
}  // namespace zemlak
