#pragma once
// What the command line's units share: the error style of every option.
#include <string_view>

namespace zemlak {

// Writes "zemlak: PROBLEM (see zemlak --help)" to standard error and ends with the
// usage exit status.
[[noreturn]] void CliUsage(std::string_view problem);
// The name that runtime error lines start with ("zemlak: NAME: runtime error ...").
void CliSetSubject(std::string_view name);
// Writes `line` and a line end to standard output (`error`: standard error).
void CliPrintLine(std::string_view line, bool error = false);
// Ends a command that an end signal cancelled (its files are as they were): says so on
// standard error and exits with kCancelled's status.
[[noreturn]] void CliCancelled();

}  // namespace zemlak
