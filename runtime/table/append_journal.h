#pragma once
// Records appended to a table in one piece: the table and its memo file grow in place,
// rebuilt index files (and the files of a new table) wait beside their places, and a
// journal beside the table says how to go back until everything is on the disk and how
// to go forward from then on. After an interruption at any instant (a kill, a power
// loss, a runtime error) the files are the old ones or the complete new ones, or an
// interrupted append that the orderly end or the next open of the table settles.
//
//   journal on the disk --> records, texts, headers, copies written and flushed --> DONE
//   (nothing changed yet)   (an interruption up to here is undone: table and memo    (from here
//                            file cut back to their old bytes, the copies removed)   completed:
//                                                     the copies renamed into place, journal gone)
//
// Journal "@ZIMP@<table file name>.JNL" beside the table; text lines, every name and
// byte string in hex:
// | line                                  | content                                     |
// | "ZEMLAK IMPORT 1"                     | head                                        |
// | "table" NAME SIZE END HEAD TAIL NSIZE NCOUNT | the table (name without directory), its size |
// |                                       | and where its records ended, header bytes 1..7 |
// |                                       | and bytes END..SIZE before; its size and record |
// |                                       | count when complete; "table -" for a new table |
// | "memo" NAME SIZE HEAD NSIZE           | the memo file, its size and first 4 bytes before,|
// |                                       | its size when complete; "memo -" without one |
// | "swap" FROM TO                        | a complete copy FROM (absolute path) to be put |
// |                                       | in the place of TO; removed when undone     |
// | "END"                                 | the journal is whole                        |
// | "DONE"                                | committed: the swaps are completed          |
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zemlak::table_internal {

// What an append changes, as its journal records it.
struct AppendPlan {
  std::string table;  // the table's path
  bool in_place = false;  // the table (and memo file) grow in place
  uint64_t table_size = 0;
  uint64_t records_end = 0;
  std::array<uint8_t, 7> head{};  // header bytes 1..7: date and record count
  std::string tail;                // the bytes from records_end to table_size
  uint64_t new_table_size = 0;
  uint32_t new_count = 0;
  std::string memo;  // the memo file's path; empty without one
  uint64_t memo_size = 0;
  std::array<uint8_t, 4> memo_head{};  // next free block
  uint64_t new_memo_size = 0;
  std::vector<std::pair<std::string, std::string>> swaps;  // (copy, its place)
};

// The journal's name for table `table` (a path), beside it.
std::string AppendJournalName(std::string_view table);
// The name of a copy waiting to replace `path`, beside it ("@ZIMP@" and its file name).
std::string AppendCopyName(std::string_view path);

// Writes the journal of `plan` and puts it (and its name) on the disk; the append may
// then change the files. It stays open, so that no other process settles it, until
// CommitAppend, or until the orderly end undoes (or completes) what a runtime error cut
// short. Raises kOpenFailed (the journal cannot be made: a notice names it) and
// kWriteFailed.
void BeginAppend(const AppendPlan& plan);
// Commits the append begun: "DONE" on the disk, the copies renamed into place, the
// journal removed. Every file the append wrote must be on the disk. A failed rename
// raises kWriteFailed and leaves the rest to the next open.
void CommitAppend();

// Settles an interrupted append of table `table` (a path): undone when it was never
// committed, else completed; says so through a notice. A journal another process holds
// is left alone. Raises kOpenFailed after a kImportStuck notice when the files do not
// match the journal (nothing is touched then) or cannot be changed.
void SettleAppend(std::string_view table);
// At the orderly end: undoes (or completes) the append a runtime error cut short.
void SettleAppendAtEnd();

}  // namespace zemlak::table_internal
