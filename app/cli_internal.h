#pragma once
// What the command line's units share: the error style of every option.
#include <string>
#include <string_view>

namespace zemlak {

// Writes "zemlak: PROBLEM (see zemlak --help)" to standard error and ends with the
// usage exit status.
[[noreturn]] void CliUsage(std::string_view problem);
// The name that runtime error lines start with ("zemlak: NAME: runtime error ...").
void CliSetSubject(std::string_view name);
// Writes `line` and a line end to standard output (`error`: standard error).
void CliPrintLine(std::string_view line, bool error = false);
// Claims the temporary file `name` (created safely, then closed) and notes it for
// removal should a runtime error end the command; raises kOpenFailed when it cannot.
void CliClaimTemp(const std::string& name);
// Forgets the claimed temporary files: they were put in place or removed.
void CliDropTemps();

}  // namespace zemlak
