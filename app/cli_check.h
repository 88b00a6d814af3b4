#pragma once
// The command line's check and repair:
//   zemlak --check TABLE [A.NDX...] [--json]   (parsed with the index options)
//   zemlak --repair TABLE --to OUT [--index A.NDX[,B.NDX...]]... [--blank-invalid]
// A check's report goes to standard output by kind, at most kCheckLinesPerKind lines a
// kind and then the count, or as one JSON object; its exit status is the worst class
// found: 0 sound, 1 problems a repair mends without losing data, 3 problems whose
// mending loses data. The repair writes OUT (its memo file and the named indexes,
// rebuilt, beside it) under temporary names and renames them when complete, so that a
// kill at any moment leaves no OUT; TABLE and its files are never changed. It reports
// what it changed, then checks the copy and ends with that check's report and status.
#include <span>
#include <string>
#include <string_view>

#include "app/cli_internal.h"
#include "runtime/table/table_check.h"

namespace zemlak {

// Ends a check of `table` and `indexes` (as the user named them): writes `report` to
// standard output by kind (kinds without problems or notes left out), or with `json`
// as one line holding one JSON object; then the result, "no problems found in T,
// A.NDX" (not with `json`) or the count of problems on standard error; and sets the
// exit status of the worst class found.
void CliFinishCheck(const CheckReport& report, std::string_view table,
                    std::span<const std::string> indexes, bool json);

// Whether the command line names --repair (before any "--").
bool CliIsRepairCommand(int argc, char** argv);
// Runs --repair (the runtime started); never returns: every end goes through the
// orderly end.
[[noreturn]] void CliRepairMain(int argc, char** argv);
// The help entries of --repair.
std::span<const CliHelpEntry> CliRepairHelp();

}  // namespace zemlak
