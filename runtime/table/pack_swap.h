#pragma once
// Putting a packed copy in the place of a table and its memo file (and the indexes
// rebuilt for it), so that after an interruption at any instant (a kill, a power loss)
// the files on disk are the old ones or the new ones, or an interrupted swap that the
// next open of the table completes before anything reads it; what a PACK cut short
// left is removed there too. Also the
// notices the table engine gives about it: one line each, through a hook the program
// fills.
//
// A PACK's work files lie beside the table, hidden (a leading dot) and named after it,
// so that packs of different tables never meet and no name of the user's is taken;
// for "kunden.dbf": ".kunden.dbf.zemlak-pack" (the packed table),
// ".kunden.dbf.zemlak-pack-memo" and ".kunden.dbf.zemlak-pack-journal", and for the
// n-th index rebuilt, beside that index, ".kunden.dbf.zemlak-pack-index-n". Each is made
// new (never over a file, never through a symbolic link) and held (deny-all) by the
// PACK until it ends, so that no other process takes them for a dead PACK's.
//
// A PACK, every step flushed to the disk before the next:
//   journal, copies made --> journal names them --> copies complete -->
//   (nothing changed: an interruption leaves work files the next open removes)
//   journal committed --> memo renamed --> indexes renamed --> table renamed -->
//   journal gone --> indexes in other directories renamed
//   (from the commit on an interruption is completed by the next open)
//
// Journal, text lines:
// | line | content                                                       |
// |    1 | "ZEMLAK PACK 2"                                               |
// |    2 | the table's file name (no directory)                          |
// |    3 | the memo file's name (no directory; empty without memo file)  |
// |    4 | device and inode of the journal itself                        |
// |    5 | device and inode of the packed table                          |
// |    6 | device and inode of the packed memo file ("0 0" without one)  |
// |    7 | the sizes of both in bytes (committed journals only)          |
// |    8 | "END" (committed journals only)                               |
// With rebuilt indexes beside the table, line 1 is "ZEMLAK PACK 3" and after line 6
// comes the number n of those indexes, then for each its file name, its copy's name,
// and the copy's device and inode (three lines); the commit's sizes line then goes on
// with the sizes of the index copies. An index in another directory is not named (a
// journal names files beside the table only): it follows the table's swap.
// Lines 1-6 (and the indexes) are written before any record is copied; the sizes line
// and "END" are the commit. A work
// file is removed as a dead PACK's only when its journal names it by device and inode,
// or when it is empty (then it holds nothing to lose). The journal of an older version,
// "@COPY@.JNL" ("ZEMLAK PACK 1", the table and memo names, the sizes of "@COPY@.DBF" and
// "@COPY@.DBT", "END"), is completed when it names the table and was committed.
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
  kInTheWay,       // `file` is in the way of a work file and not ours to replace
  kNotRemoved,     // the work file `file` could not be removed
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

// An index rebuilt for the packed table: the index file and its copy (both paths; the
// copy beside the index), and the copy while it is made (-1 before).
struct PackIndex {
  std::string index;
  std::string new_index;
  int handle = -1;
};
// The files of a PACK of a table, all in its directory but the indexes'; `memo` and
// `new_memo` are empty for a table without memo file. The caller adds the indexes.
struct PackFiles {
  std::string dir;  // with its final "/", or empty for the working directory
  std::string table;
  std::string memo;
  std::string new_table;  // ".<table>.zemlak-pack"
  std::string new_memo;   // ".<table>.zemlak-pack-memo"
  std::string journal;    // ".<table>.zemlak-pack-journal"
  std::vector<PackIndex> indexes;
};
PackFiles PackFilesOf(const WorkArea& area);

// Passes `notice` to the installed hook.
void DbNotify(DbNoticeKind kind, std::string_view file);

// Settles what a PACK of the table `table_path` left when it was interrupted: a
// committed swap is completed, the work files of one cut short before are removed,
// each said in a notice. Nothing is done while another open holds the table or the
// journal (a PACK under way), and nothing is touched that the journal does not prove
// to be that PACK's own. A swap that cannot be completed raises kOpenFailed after its
// notice.
void SettleSwap(std::string_view table_path);

// Creates the work file `name` with the permission bits of file `mode_of` (of the
// file open as `mode_of_handle` when that is not -1), kept as a leftover (removed by
// RemovePackLeftovers) until placed. Raises kOpenFailed when `mode_of` is gone, or
// after a kInTheWay notice when `name` cannot be made; kWriteFailed after kModeNotSet.
int CreatePackTemp(const std::string& name, const std::string& mode_of, int mode_of_handle = -1);

// Starts the PACK's journal (before its copies are made, with the table's permission
// bits, the table open as `table_handle`); it stays open, held by this process, until
// the PACK ends. Raises as CreatePackTemp.
void BeginJournal(const PackFiles& files, int table_handle);
// Makes the copy of `index` (open as `index_handle`) that the PACK of `files` rebuilds,
// as a work file beside that index (".<table>.zemlak-pack-index-n"), and adds it to
// `files.indexes`. Raises as CreatePackTemp.
void AddIndexCopy(PackFiles& files, const std::string& index, int index_handle);
// Writes the journal's first lines, naming the copies just made (`new_memo` -1 without
// memo file; the index copies of `files` made too), and flushes it. Raises
// kWriteFailed.
void NameCopies(const PackFiles& files, int new_table, int new_memo);

// Puts the packed copies (complete, synced, still open: `new_table` and `new_memo`,
// -1 without memo) in place of the table (open as `old_table`, which its name must
// still name) and its memo file, and the index copies of `files` (complete, synced) in
// place of their indexes: those beside the table in the same swap, the others right
// after it. Before the commit a failure raises kWriteFailed with the original files in
// place and the copies left for RemovePackLeftovers; after it, a failure of a rename
// raises kWriteFailed and leaves the swap for the next open to complete, and a failure
// to remove the journal or to flush the directory is only a notice. Afterwards
// `new_table` is the table's handle.
void SwapIn(const PackFiles& files, int old_table, int new_table, int new_memo);

// Removes the work files of a PACK that a runtime error cut short (each only while its
// name still names the file made; the journal only when its copies are gone) and
// closes the journal.
void RemovePackLeftovers();

}  // namespace table_internal
}  // namespace zemlak
