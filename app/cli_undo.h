#pragma once
// The command line's undo journal:
//   zemlak --undo TABLE            the journaled changes of TABLE's last sessions
//   zemlak --undo TABLE --last N   takes back the N newest changes, byte for byte
// A change is taken back only when its files are as the journal left them; otherwise
// nothing of it is touched, the reason is said, and the exit status is 1. A change cut
// short by a crash is taken back first.
#include <span>

#include "app/cli_internal.h"

namespace zemlak {

// Whether the command line names --undo (before any "--").
bool CliIsUndoCommand(int argc, char** argv);
// Runs it (the runtime started); never returns.
[[noreturn]] void CliUndoMain(int argc, char** argv);
// Its --help entries.
std::span<const CliHelpEntry> CliUndoHelp();

}  // namespace zemlak
