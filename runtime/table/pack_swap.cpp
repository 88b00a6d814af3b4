#include "runtime/table/pack_swap.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr std::string_view kNewTable = "@COPY@.DBF";
constexpr std::string_view kNewMemo = "@COPY@.DBT";
constexpr std::string_view kJournal = "@COPY@.JNL";
constexpr std::string_view kJournalHead = "ZEMLAK PACK 1";
constexpr std::string_view kJournalEnd = "END";
constexpr uint32_t kJournalLimit = 4096;  // bytes; a longer file is no journal of ours

// Temporary files of a PACK under way that are not in place and not committed. They
// are removed when PACK ends, and at the orderly end when a runtime error cut PACK short.
struct SwapState {
  std::vector<std::string> leftovers;
  DbNoticeHook hook = nullptr;
};
SwapState state;

struct Journal {
  std::string table;  // file names without directory
  std::string memo;
  uint64_t table_size = 0;
  uint64_t memo_size = 0;
};

std::string JournalText(const Journal& j) {
  std::string text(kJournalHead);
  text.append("\n").append(j.table).append("\n").append(j.memo).append("\n");
  text.append(std::to_string(j.table_size)).append("\n");
  text.append(std::to_string(j.memo_size)).append("\n");
  return text.append(kJournalEnd).append("\n");
}

bool ParseSize(std::string_view text, uint64_t& size) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// False for a journal that was never committed (cut short, or not ours).
bool ParseJournal(std::string_view text, Journal& j) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // the last line is always ended
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() != 6 || lines[0] != kJournalHead || lines[5] != kJournalEnd) return false;
  j.table = lines[1];
  j.memo = lines[2];
  const auto plain = [](std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos;
  };
  return plain(j.table) && plain(j.memo) && ParseSize(lines[3], j.table_size) &&
         ParseSize(lines[4], j.memo_size);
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
  platform::WriteStandardError("zemlak: " + DbNoticeText(notice, ErrorLanguage::kEnglish) + "\n");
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
      return de ? "Unterbrochenes Packen von " + file + " wurde r\x81" "ckg\x84ngig gemacht."
                : file + ": an interrupted PACK was undone, the table is as before";
    case DbNoticeKind::kSwapStuck:
      return de ? "Unterbrochenes Packen von " + file + " kann nicht abgeschlossen werden."
                : file + ": an interrupted PACK cannot be completed (the files do not match " +
                      std::string(kJournal) + ")";
    case DbNoticeKind::kInTheWay:
      return de ? "Die Datei " + file + " ist im Weg und darf nicht ersetzt werden."
                : file + " is in the way and is not ours to replace";
    case DbNoticeKind::kNotRemoved:
      return de ? "Die Datei " + file + " konnte nicht gel\x94scht werden."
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
  const std::string old_memo = dir + j.memo;
  const std::string new_table = dir + std::string(kNewTable);
  const std::string new_memo = dir + std::string(kNewMemo);
  // A packed copy still waiting under its temporary name must be the one the journal
  // names; one that is gone is already in place.
  auto ready = [](const std::string& waiting, uint64_t size) {
    return !FileExists(waiting) || SizeOf(waiting) == static_cast<int64_t>(size);
  };
  if (!ready(new_memo, j.memo_size) || !ready(new_table, j.table_size)) {
    DbNotify(DbNoticeKind::kSwapStuck, old_table);
    RtError(RuntimeError::kOpenFailed);
  }
  for (const auto& [waiting, placed] : {std::pair{new_memo, old_memo}, {new_table, old_table}}) {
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
  // The pair must still be where the table was opened: a name taken by something else
  // meanwhile is not replaced.
  if (!FileIsAt(old_table, files.table) || (!files.memo.empty() && !FileExists(files.memo))) {
    RtError(RuntimeError::kWriteFailed);
  }
  // The copies' names must be on the disk before anything refers to them.
  if (!FileSyncDirectory(files.dir)) RtError(RuntimeError::kWriteFailed);
  if (files.memo.empty()) {
    if (!FileRename(files.new_table, files.table)) RtError(RuntimeError::kWriteFailed);
    Placed(files.new_table);
    SyncOrNotice(files.dir);
    return;
  }
  const int journal = CreatePackTemp(files.journal, files.table, old_table);
  Journal j;
  j.table = PathFileName(files.table);
  j.memo = PathFileName(files.memo);
  j.table_size = FileSeek(new_table, 0, SeekOrigin::kEnd);
  j.memo_size = FileSeek(new_memo, 0, SeekOrigin::kEnd);
  const std::string text = JournalText(j);
  FileWrite(journal, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  FileSync(journal);
  if (!FileSyncDirectory(files.dir)) RtError(RuntimeError::kWriteFailed);
  // Committed: the copies are no leftovers any more but the pair's next state, and
  // the journal stays until both are in place. The journal stays open (and locked)
  // meanwhile, so that no other process takes the swap for an interrupted one.
  Placed(files.journal);
  Placed(files.new_table);
  Placed(files.new_memo);
  if (!FileRename(files.new_memo, files.memo)) {
    // Nothing has changed yet: the swap is undone.
    FileClose(journal);
    if (FileDelete(files.journal)) {
      FileSyncDirectory(files.dir);
      state.leftovers.push_back(files.new_table);
      state.leftovers.push_back(files.new_memo);
    }
    RtError(RuntimeError::kWriteFailed);
  }
  SyncOrNotice(files.dir);
  if (!FileRename(files.new_table, files.table)) {
    FileClose(journal);
    RtError(RuntimeError::kWriteFailed);
  }
  SyncOrNotice(files.dir);
  FileClose(journal);
  DropJournal(files.dir, files.journal);
}

void RemovePackLeftovers() {
  for (const std::string& name : state.leftovers) {
    if (FileExists(name) && !FileDelete(name)) DbNotify(DbNoticeKind::kNotRemoved, name);
  }
  state.leftovers.clear();
}

}  // namespace table_internal
}  // namespace zemlak
