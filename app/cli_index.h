#pragma once
// The command line's index options:
//   zemlak --index A.NDX[,B.NDX...] TABLE      the viewer, keeping those indexes
//   zemlak --pack TABLE --index A.NDX[,B.NDX...]   PACK, rebuilding those indexes
//   zemlak --create-index OUT.NDX --key EXPR [--unique] TABLE
//   zemlak --reindex TABLE A.NDX...
//   zemlak --check TABLE [A.NDX...]
// Index files are used by the key expression they store and found in any letter case,
// "NDX" added to a name without extension. Options and operands come in any order;
// "--" ends the options; --codepage NAME goes with each.
#include <span>
#include <string_view>

#include "app/cli_internal.h"

namespace zemlak {

// Whether the command line names one of the index options (before any "--").
bool CliIsIndexCommand(int argc, char** argv);
// Runs the index option of the command line (the runtime started); never returns:
// every end goes through the orderly end.
[[noreturn]] void CliIndexMain(int argc, char** argv);

// The --help entries of the index options.
std::span<const CliHelpEntry> CliIndexHelp();

// After a PACK of the current table `table` (as the user named it): says on standard
// error which index files beside it may index it and were not rebuilt with it, and
// the --reindex line that rebuilds them. Nothing when there are none.
void CliNoteIndexesLeftBehind(std::string_view table);

}  // namespace zemlak
