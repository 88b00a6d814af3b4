#pragma once
// The command line's index options:
//   zemlak --index A.NDX[,B.NDX...] TABLE      the viewer, keeping those indexes
//   zemlak --create-index OUT.NDX --key EXPR [--unique] TABLE
//   zemlak --reindex TABLE A.NDX...
//   zemlak --check TABLE [A.NDX...]
// Index files are used by the key expression they store.
#include <string_view>
#include <vector>

namespace zemlak {

// Runs `command` when it is one of the index options (never returning then: every
// end goes through the orderly end); false for any other command.
bool CliIndexCommand(std::string_view command, const std::vector<std::string_view>& args);

// The help lines of the index options.
std::string_view CliIndexHelp();

}  // namespace zemlak
