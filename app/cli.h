#pragma once
// The command line for users who script: a few table operations without the screen.
//   zemlak --structure TABLE
//   zemlak --copy-to OUT [--sdf | --delimited[=C]] TABLE
//   zemlak --pack TABLE
//   zemlak --help | --version
// Thin: it parses the arguments and calls runtime operations. Errors go to standard
// error as one line (runtime errors with their code) and a non-zero exit status.
namespace zemlak {

// Runs the command in `argv` (argv[1] starts with "--"); never returns: every end
// goes through the runtime's orderly end.
[[noreturn]] void CliMain(int argc, char** argv);

}  // namespace zemlak
