#pragma once
// What every fuzz target shares: a fresh runtime per input (fatal errors and the
// orderly end trapped, so that they end the input and not the fuzzer; the fuzzer's
// own signal handlers kept), a scratch directory that is also the working directory,
// the input cut into parts, and the checks that hold after every input: no file left
// open after a run without fatal error.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zemlak::fuzz {

// Separates the parts of an input (a table, its memo file, a script ...).
constexpr std::string_view kPartMark = "\n--ZMLK--\n";

// The input cut at each kPartMark into at most `count` parts (missing ones empty).
std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t count);

// Writes `bytes` as file `name` of the scratch directory.
void WriteFile(std::string_view name, std::string_view bytes);
// The size of file `name` of the scratch directory (0 when missing).
uint64_t FileSize(std::string_view name);

// Runs `body` on a fresh runtime in the emptied scratch directory. A fatal error or
// the orderly end ends the body (and is not a finding); afterwards every table is
// closed. Aborts (a finding) when a body that ran to its end leaves a file open.
void RunInput(const std::function<void()>& body);

// Writes `table` as T.DBF (and `memo`, when not empty, as T.DBT), installs the memo
// services and opens T in the current work area.
void OpenTable(std::string_view table, std::string_view memo);
// Aborts when the current work area (if any) breaks one of its invariants.
void CheckInvariants();
// Reads every field of every record of the current table, top to bottom.
void ReadEveryRecord();

// Aborts with `what` when `holds` is false.
void Check(bool holds, const char* what);

// The check of table `name` of the scratch directory (its memo file beside it, no
// table open), then its repair into OUT, with and without blanking invalid values:
// neither raises a runtime error, neither changes the table or its memo file, each
// kind keeps its lines within the limit, the copy opens and walks in the engine, its
// check finds nothing but the invalid values kept, and its memo file holds no more
// than each record's own text.
void CheckAndRepair(std::string_view name);

}  // namespace zemlak::fuzz

namespace zemlak::fuzz {

// A table of version 0x83 with the fields NR (N 4) and NOTIZ (M 10): one record per
// block number, NOTIZ holding it right-aligned (0 as blanks); every third record is
// marked deleted.
std::string MemoTable(const std::vector<uint32_t>& blocks);
// Block numbers read from `bytes`, two bytes each (little-endian), at most `limit`.
std::vector<uint32_t> BlockNumbers(std::string_view bytes, size_t limit);

}  // namespace zemlak::fuzz

namespace zemlak::fuzz {

// A small table of version 0x03 with the fields NAME (C 10), ORT (C 8), NR (N 4),
// SEIT (D 8) and AKTIV (L 1): ten records with repeated, blank and negative values,
// the third one marked deleted. fuzz/seeds.py writes the same records.
std::string IndexedTable();

}  // namespace zemlak::fuzz
