#pragma once
// Putting a packed copy in the place of a table and its memo file (and the indexes
// rebuilt for it), so that after an interruption at any instant (a kill, a power loss)
// the files on disk are the old ones or the new ones, or an interrupted swap that the
// next open of the table (or the next PACK in its directory) completes before
// anything reads it. Also the notices the
// table engine gives about it: one line each, through a hook the program fills.
//
// The swap of a table with a memo file, every step flushed to the disk before the next:
//   copies complete --> journal written --> memo renamed --> table renamed --> journal gone
//   (nothing changed)   (committed: from here on an interruption is completed)
// A table without memo file and indexes is swapped by one rename and needs no journal.
//
// Journal "@COPY@.JNL" beside the table, text lines:
// | line | content                                           |
// |    1 | "ZEMLAK PACK 1"                                   |
// |    2 | the table's file name (no directory)              |
// |    3 | the memo file's name (no directory)               |
// |    4 | the size of the packed table "@COPY@.DBF" in bytes |
// |    5 | the size of the packed memo file "@COPY@.DBT"     |
// |    6 | "END" (a journal without it was never committed)  |
// With rebuilt indexes beside the table (also for a table without memo file, whose
// line 3 is then empty and line 5 "0") line 1 is "ZEMLAK PACK 2", and before "END":
// |    6 | the number n of indexes                           |
// | 7 ... | for each: the index's file name, its rebuilt copy's name, the copy's size |
// The swap renames the memo file first, then the indexes, then the table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/error_codes.h"
#include "runtime/table/work_area.h"

namespace zemlak {

enum class DbNoticeKind {
  kSwapCompleted,  // an interrupted PACK of table `file` was completed
  kSwapUndone,     // an interrupted PACK of table `file` was undone (nothing had changed)
  kSwapStuck,      // an interrupted PACK of table `file` cannot be completed: the files
                   // do not match its journal; nothing was touched
  kImportCompleted,  // an interrupted import into table `file` was completed
  kImportUndone,     // an interrupted import into table `file` was undone
  kImportStuck,      // an interrupted import into table `file` cannot be settled: the
                     // files do not match its journal, or cannot be changed
  kInTheWay,       // `file` is in the way of a temporary file and not ours to replace
  kNotRemoved,     // the temporary file `file` could not be removed
  kModeNotSet,     // the permission bits of `file` could not be set
  kNotDurable,     // directory `file` could not be put on the disk
};
struct DbNotice {
  DbNoticeKind kind;
  std::string_view file;
};
using DbNoticeHook = void (*)(const DbNotice& notice);
// Installs the routine that shows notices; nullptr: one line on standard error, in
// the language of the command line's messages (MsgLanguage).
void DbSetNoticeHook(DbNoticeHook hook);
// The notice as one line (without line end, UTF-8), naming its file.
std::string DbNoticeText(const DbNotice& notice, ErrorLanguage language);

namespace table_internal {

// An index rebuilt for the packed table: the index file and its complete copy (both
// paths; the copy beside the index), and the copy's size.
struct PackIndex {
  std::string index;
  std::string new_index;
  uint64_t size = 0;
};
// The files of a PACK of `area`, all in its directory; `memo` and `new_memo` are empty
// for a table without memo file. The caller adds the rebuilt indexes.
struct PackFiles {
  std::string dir;  // with its final "/", or empty for the working directory
  std::string table;
  std::string memo;
  std::string new_table;  // "@COPY@.DBF"
  std::string new_memo;   // "@COPY@.DBT"
  std::string journal;    // "@COPY@.JNL"
  std::vector<PackIndex> indexes;
};
PackFiles PackFilesOf(const WorkArea& area);

// Passes `notice` to the installed hook.
void DbNotify(DbNoticeKind kind, std::string_view file);

// Completes (or, when it was never committed, undoes) an interrupted swap recorded
// in directory `dir`; with `table` not empty only one of that table (its file name
// without directory). Says so through a notice. A journal another process holds is
// left alone. A swap that cannot be completed raises kOpenFailed after its notice.
void SettleSwap(std::string_view dir, std::string_view table);

// Creates the temporary file `name` with the permission bits of file `mode_of` (of
// the file open as `mode_of_handle` when that is not -1), kept as a leftover (removed
// by RemovePackLeftovers) until placed. Raises kOpenFailed when `mode_of` is gone, or
// after a kInTheWay notice when `name` cannot be made; kWriteFailed after kModeNotSet.
int CreatePackTemp(const std::string& name, const std::string& mode_of, int mode_of_handle = -1);

// Puts the packed copies (complete, synced, still open: `new_table` and `new_memo`,
// -1 without memo) in place of the table (open as `old_table`, which its name must
// still name) and its memo file, and the rebuilt indexes (their copies taken as
// leftovers until then) in place of theirs: those beside the table in the same swap,
// those elsewhere right after it. Before the commit a failure raises kWriteFailed
// with the original files in place and the copies left for RemovePackLeftovers; after
// it, a failure of a rename raises kWriteFailed and leaves the swap for the next open
// to complete, and a failure to remove the journal or to flush the directory is only
// a notice. Afterwards `new_table` is the table's handle.
void SwapIn(const PackFiles& files, int old_table, int new_table, int new_memo);

// Removes the temporary files of a PACK that a runtime error cut short.
void RemovePackLeftovers();
// Takes the existing temporary file `name` as a leftover of the PACK under way.
void AddPackLeftover(std::string_view name);

}  // namespace table_internal
}  // namespace zemlak
