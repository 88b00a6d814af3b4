#pragma once
// What the command line's units share: the error style of every option and the
// entries of --help. Every text goes through MsgText (runtime/core/message.h), so the
// user reads it in the language of the message catalog.
#include <span>
#include <string>
#include <string_view>

namespace zemlak {

// Writes "zemlak: PROBLEM (see zemlak --help)" to standard error and ends with the
// usage exit status. `problem` is already translated.
[[noreturn]] void CliUsage(std::string_view problem);
// The name that runtime error lines start with ("zemlak: NAME: runtime error ...").
void CliSetSubject(std::string_view name);
// Writes `line` and a line end to standard output (`error`: standard error).
void CliPrintLine(std::string_view line, bool error = false);
// --shared: a network on which every file counts as remote, so that the viewer opens
// every table shared, a local one too.
void CliShareTables();
// Ends a command that an end signal cancelled (its files are as they were): says so on
// standard error and exits with kCancelled's status.
[[noreturn]] void CliCancelled();
// Claims the temporary file `name` (created safely, then closed) and notes it for
// removal should a runtime error end the command; raises kOpenFailed when it cannot.
void CliClaimTemp(const std::string& name);
// Forgets the claimed temporary files: they were put in place or removed.
void CliDropTemps();

// One entry of --help: what to type and what it does, both catalog texts (MsgId).
// `text` may hold several lines, one per "\n".
struct CliHelpEntry {
  std::string_view usage;
  std::string_view text;
};
// The entries translated, each usage indented by two and its text from the column
// where the texts start (on the next line when the usage reaches it).
std::string CliHelpLines(std::span<const CliHelpEntry> entries);

}  // namespace zemlak
