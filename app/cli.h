#pragma once
// The command line for users who script: a few table operations without the screen.
//   zemlak --structure TABLE
//   zemlak --copy-to OUT [--sdf | --delimited[=C]] TABLE
//   zemlak --pack TABLE
//   zemlak --help | -h | --version
//   zemlak [TABLE]          (no command: the full-screen viewer)
// Options and operands in any order, "--" ends the options; an unknown option or an
// operand too many is a usage error. Thin: it parses the arguments and calls runtime
// operations. Errors go to standard error as one line (runtime errors with their
// code and, for a file, its name and the reason) and a non-zero exit status.
namespace zemlak {

// Runs the command line in `argv`, the viewer when it names no command; never returns:
// every end goes through the runtime's orderly end.
[[noreturn]] void CliMain(int argc, char** argv);

}  // namespace zemlak
