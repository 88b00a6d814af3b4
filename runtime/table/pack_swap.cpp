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

constexpr std::string_view kNewTable = "@COPY@.DBF";
constexpr std::string_view kNewMemo = "@COPY@.DBT";
constexpr std::string_view kJournal = "@COPY@.JNL";
constexpr std::string_view kJournalHead = "ZEMLAK PACK 1";
constexpr std::string_view kJournalWithIndexes = "ZEMLAK PACK 2";
constexpr std::string_view kJournalEnd = "END";
constexpr uint32_t kJournalLimit = 16384;  // bytes; a longer file is no journal of ours

// Temporary files of a PACK under way that are not in place and not committed. They
// are removed when PACK ends, and at the orderly end when a runtime error cut PACK short.
struct SwapState {
  std::vector<std::string> leftovers;
  DbNoticeHook hook = nullptr;
};
SwapState state;

// One rebuilt index of a journal: the index file, its rebuilt copy, the copy's size.
struct JournalIndex {
  std::string placed;  // file names without directory
  std::string waiting;
  uint64_t size = 0;
};

struct Journal {
  std::string table;  // file names without directory
  std::string memo;   // empty for a table without memo file (only with indexes)
  uint64_t table_size = 0;
  uint64_t memo_size = 0;
  std::vector<JournalIndex> indexes;
};

std::string JournalText(const Journal& j) {
  std::string text(j.indexes.empty() ? kJournalHead : kJournalWithIndexes);
  text.append("\n").append(j.table).append("\n").append(j.memo).append("\n");
  text.append(std::to_string(j.table_size)).append("\n");
  text.append(std::to_string(j.memo_size)).append("\n");
  if (!j.indexes.empty()) {
    text.append(std::to_string(j.indexes.size())).append("\n");
    for (const JournalIndex& index : j.indexes) {
      text.append(index.placed).append("\n").append(index.waiting).append("\n");
      text.append(std::to_string(index.size)).append("\n");
    }
  }
  return text.append(kJournalEnd).append("\n");
}

bool ParseSize(std::string_view text, uint64_t& size) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool Plain(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos;
}

// False for a journal that was never committed (cut short, or not ours). Version 1
// names the table and its memo file; version 2 also the rebuilt indexes, the memo
// file perhaps empty.
bool ParseJournal(std::string_view text, Journal& j) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // the last line is always ended
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() < 6 || lines.back() != kJournalEnd) return false;
  const bool with_indexes = lines[0] == kJournalWithIndexes;
  if (!with_indexes && (lines[0] != kJournalHead || lines.size() != 6)) return false;
  j.table = lines[1];
  j.memo = lines[2];
  if (!Plain(j.table) || !(Plain(j.memo) || (with_indexes && j.memo.empty())) ||
      !ParseSize(lines[3], j.table_size) || !ParseSize(lines[4], j.memo_size)) {
    return false;
  }
  if (!with_indexes) return true;
  uint64_t count = 0;
  if (!ParseSize(lines[5], count) || count == 0 || lines.size() != 7 + 3 * count) return false;
  for (size_t at = 6; at + 1 < lines.size(); at += 3) {
    JournalIndex index{std::string(lines[at]), std::string(lines[at + 1]), 0};
    if (!Plain(index.placed) || !Plain(index.waiting) || !ParseSize(lines[at + 2], index.size)) {
      return false;
    }
    j.indexes.push_back(std::move(index));
  }
  return true;
}

// The size of file `name`, or -1 when it cannot be opened.
int64_t SizeOf(const std::string& name) {
  const int handle = FileOpen(name, kOpenRead, ShareMode::kDenyNone, false);
  if (handle < 0) return -1;
  const int64_t size = FileSeek(handle, 0, SeekOrigin::kEnd);
  FileClose(handle);
  return size;
}

void WriteStandardErrorNotice(const DbNotice& notice) {
  platform::WriteStandardError("zemlak: " + DbNoticeText(notice, MsgLanguage()) + "\n");
}

void Placed(std::string_view name) { std::erase(state.leftovers, name); }

void SyncOrNotice(const std::string& dir) {
  if (!FileSyncDirectory(dir)) {
    table_internal::DbNotify(DbNoticeKind::kNotDurable, dir.empty() ? "." : dir);
  }
}

// Removes the journal (and says so when it cannot); the swap is complete.
void DropJournal(const std::string& dir, const std::string& journal) {
  if (!FileDelete(journal)) table_internal::DbNotify(DbNoticeKind::kNotRemoved, journal);
  SyncOrNotice(dir);
}

// Puts the copies of the table, its memo file (when `new_memo` is not -1) and the
// indexes `beside` it in place under the journal: committed once the journal is on
// the disk, the renames follow (memo file, indexes, table); a failure of the first
// undoes the swap, a later one leaves it for the next open.
void SwapJournaled(const table_internal::PackFiles& files,
                   const std::vector<const table_internal::PackIndex*>& beside, int old_table,
                   int new_table, int new_memo) {
  const int journal = table_internal::CreatePackTemp(files.journal, files.table, old_table);
  Journal j;
  j.table = PathFileName(files.table);
  j.memo = PathFileName(files.memo);
  j.table_size = FileSeek(new_table, 0, SeekOrigin::kEnd);
  j.memo_size = new_memo < 0 ? 0 : FileSeek(new_memo, 0, SeekOrigin::kEnd);
  std::vector<std::pair<std::string, std::string>> renames;  // waiting, placed
  if (!files.memo.empty()) renames.emplace_back(files.new_memo, files.memo);
  for (const table_internal::PackIndex* index : beside) {
    j.indexes.push_back({PathFileName(index->index), PathFileName(index->new_index), index->size});
    renames.emplace_back(index->new_index, index->index);
  }
  renames.emplace_back(files.new_table, files.table);
  const std::string text = JournalText(j);
  FileWrite(journal, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  FileSync(journal);
  if (!FileSyncDirectory(files.dir)) RtError(RuntimeError::kWriteFailed);
  // Committed: the copies are no leftovers any more but the files' next state, and
  // the journal stays until all are in place. The journal stays open (and locked)
  // meanwhile, so that no other process takes the swap for an interrupted one.
  Placed(files.journal);
  for (const auto& [waiting, placed] : renames) Placed(waiting);
  for (size_t i = 0; i < renames.size(); ++i) {
    if (!FileRename(renames[i].first, renames[i].second)) {
      FileClose(journal);
      // Before the first rename nothing has changed yet: the swap is undone.
      if (i == 0 && FileDelete(files.journal)) {
        FileSyncDirectory(files.dir);
        for (const auto& [waiting, placed] : renames) state.leftovers.push_back(waiting);
      }
      RtError(RuntimeError::kWriteFailed);
    }
    SyncOrNotice(files.dir);
  }
  FileClose(journal);
  DropJournal(files.dir, files.journal);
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
                      std::string(kJournal) + ")";
    case DbNoticeKind::kImportCompleted:
      return de ? "Unterbrochener Import in " + file + " wurde abgeschlossen."
                : file + ": an interrupted import was completed";
    case DbNoticeKind::kImportUndone:
      return de ? "Unterbrochener Import in " + file + " wurde r\x81" "ckg\x84ngig gemacht."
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

PackFiles PackFilesOf(const WorkArea& area) {
  PackFiles files;
  files.dir = PathDirectory(area.full_name);
  files.table = area.full_name;
  if (area.has_memo) {
    files.memo = area.memo_name;
    files.new_memo = files.dir + std::string(kNewMemo);
  }
  files.new_table = files.dir + std::string(kNewTable);
  files.journal = files.dir + std::string(kJournal);
  return files;
}

void SettleSwap(std::string_view dir_view, std::string_view table) {
  const std::string dir(dir_view);
  const std::string journal = dir + std::string(kJournal);
  if (!FileExists(journal)) return;
  // A PACK under way elsewhere holds its journal: it is not interrupted.
  const int handle = FileOpen(journal, kOpenReadWrite, ShareMode::kDenyAll, false);
  if (handle < 0) return;
  std::array<uint8_t, kJournalLimit> bytes{};
  const uint32_t got = FileRead(handle, bytes);
  FileClose(handle);
  Journal j;
  const bool committed =
      got < kJournalLimit && ParseJournal({reinterpret_cast<const char*>(bytes.data()), got}, j);
  if (committed && !table.empty() && j.table != table) return;
  if (!committed) {
    // Cut short before the swap began: the pair was never touched.
    DropJournal(dir, journal);
    DbNotify(DbNoticeKind::kSwapUndone, journal);
    return;
  }
  const std::string old_table = dir + j.table;
  // The copies in the order SwapIn puts them in place: memo file, indexes, table.
  struct Copy {
    std::string waiting;
    std::string placed;
    uint64_t size;
  };
  std::vector<Copy> copies;
  if (!j.memo.empty()) copies.push_back({dir + std::string(kNewMemo), dir + j.memo, j.memo_size});
  for (const JournalIndex& index : j.indexes) {
    copies.push_back({dir + index.waiting, dir + index.placed, index.size});
  }
  copies.push_back({dir + std::string(kNewTable), old_table, j.table_size});
  // A packed copy still waiting under its temporary name must be the one the journal
  // names; one that is gone is already in place.
  for (const Copy& copy : copies) {
    if (FileExists(copy.waiting) && SizeOf(copy.waiting) != static_cast<int64_t>(copy.size)) {
      DbNotify(DbNoticeKind::kSwapStuck, old_table);
      RtError(RuntimeError::kOpenFailed);
    }
  }
  for (const auto& [waiting, placed, size] : copies) {
    if (!FileExists(waiting)) continue;
    if (!FileRename(waiting, placed)) {
      DbNotify(DbNoticeKind::kSwapStuck, old_table);
      RtError(RuntimeError::kOpenFailed);
    }
    SyncOrNotice(dir);
  }
  DropJournal(dir, journal);
  DbNotify(DbNoticeKind::kSwapCompleted, old_table);
}

int CreatePackTemp(const std::string& name, const std::string& mode_of, int mode_of_handle) {
  if (mode_of_handle < 0 && !FileExists(mode_of)) RtError(RuntimeError::kOpenFailed);
  const int handle = FileCreateTemp(name);
  if (handle < 0) {
    DbNotify(DbNoticeKind::kInTheWay, name);
    RtError(RuntimeError::kOpenFailed);
  }
  state.leftovers.push_back(name);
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

void SwapIn(const PackFiles& files, int old_table, int new_table, int new_memo) {
  // The files must still be where the table was opened: a name taken by something else
  // meanwhile is not replaced.
  if (!FileIsAt(old_table, files.table) || (!files.memo.empty() && !FileExists(files.memo))) {
    RtError(RuntimeError::kWriteFailed);
  }
  // Indexes beside the table go with it under the journal; one elsewhere follows it.
  std::vector<const PackIndex*> beside;
  std::vector<const PackIndex*> elsewhere;
  for (const PackIndex& index : files.indexes) {
    if (!FileExists(index.index)) RtError(RuntimeError::kWriteFailed);
    const bool here =
        PathDirectory(index.index) == files.dir && PathDirectory(index.new_index) == files.dir;
    (here ? beside : elsewhere).push_back(&index);
  }
  // The copies' names must be on the disk before anything refers to them.
  if (!FileSyncDirectory(files.dir)) RtError(RuntimeError::kWriteFailed);
  for (const PackIndex* index : elsewhere) {
    if (!FileSyncDirectory(PathDirectory(index->index))) RtError(RuntimeError::kWriteFailed);
  }
  if (files.memo.empty() && beside.empty()) {
    if (!FileRename(files.new_table, files.table)) RtError(RuntimeError::kWriteFailed);
    Placed(files.new_table);
    SyncOrNotice(files.dir);
  } else {
    SwapJournaled(files, beside, old_table, new_table, new_memo);
  }
  for (const PackIndex* index : elsewhere) {
    if (!FileRename(index->new_index, index->index)) RtError(RuntimeError::kWriteFailed);
    Placed(index->new_index);
    SyncOrNotice(PathDirectory(index->index));
  }
}

void AddPackLeftover(std::string_view name) { state.leftovers.emplace_back(name); }

void RemovePackLeftovers() {
  for (const std::string& name : state.leftovers) {
    if (FileExists(name) && !FileDelete(name)) DbNotify(DbNoticeKind::kNotRemoved, name);
  }
  state.leftovers.clear();
}

}  // namespace table_internal
}  // namespace zemlak
