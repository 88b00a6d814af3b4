#include "app/cli_index.h"

#include <string>

#include "app/cli_internal.h"
#include "app/viewer.h"
#include "app/viewer_state.h"
#include "runtime/runtime.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_check.h"

namespace zemlak {
namespace {

constexpr std::string_view kHelp =
    "  zemlak --index A.NDX[,B.NDX...] TABLE\n"
    "                                    browse and edit in the first index's order,\n"
    "                                    keeping every index up to date\n"
    "  zemlak --create-index OUT.NDX --key EXPR [--unique] TABLE\n"
    "                                    create an index keyed on EXPR\n"
    "  zemlak --reindex TABLE A.NDX...   rebuild indexes from their key expressions\n"
    "  zemlak --check TABLE [A.NDX...]   read everything, report each inconsistency\n";

[[noreturn]] void Finish() {
  DbCloseAll();
  RtQuit();
}

std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) names.emplace_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return names;
}

void OpenTable(std::string_view table, bool exclusive) {
  CliSetSubject(table);
  DbOpen(table, exclusive);
}

// Says on standard error which of `names` cannot be kept up to date, and why.
void ReportUnusable(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string problem = DbPrepareIndex(*DbCurrent(), name);
    if (!problem.empty()) CliPrintLine("zemlak: " + name + ": not used: " + problem, true);
  }
}

// --index A.NDX[,B.NDX...] TABLE
[[noreturn]] void Browse(const std::vector<std::string_view>& args) {
  if (args.size() != 2 || args[0].starts_with("--") || args[1].starts_with("--")) {
    CliUsage("--index needs A.NDX[,B.NDX...] and TABLE");
  }
  const std::vector<std::string> names = SplitNames(args[0]);
  if (names.empty()) CliUsage("--index needs at least one index file");
  const std::string table(args[1]);
  OpenTable(table, false);
  ReportUnusable(names);
  DbCloseAll();
  App().first_indexes = names;
  // From here on runtime errors show on the screen, as in the viewer started plainly.
  RtSetErrorHandler(nullptr);
  KbdInit();
  ScrInit();
  ViewerLoop(table.c_str());
}

// --create-index OUT.NDX --key EXPR [--unique] TABLE
void Create(const std::vector<std::string_view>& args) {
  std::vector<std::string_view> names;
  std::string_view key;
  bool key_given = false;
  bool unique = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key") {
      if (key_given || i + 1 >= args.size()) CliUsage("--key needs exactly one EXPR");
      key = args[++i];
      key_given = true;
    } else if (args[i] == "--unique") {
      unique = true;
    } else if (args[i].starts_with("--")) {
      CliUsage("unknown option " + std::string(args[i]));
    } else {
      names.push_back(args[i]);
    }
  }
  if (names.size() != 2 || !key_given) CliUsage("--create-index needs OUT.NDX, --key EXPR and TABLE");
  OpenTable(names[1], true);
  const std::string problem = DbIndexOn(names[0], key, unique);
  if (!problem.empty()) {
    CliPrintLine("zemlak: " + std::string(names[0]) + ": " + problem, true);
    RtSetStatus(RuntimeError::kCommandFailed);
  }
}

// --reindex TABLE A.NDX...: every index is checked before any is rebuilt.
void Reindex(const std::vector<std::string_view>& args) {
  if (args.size() < 2) CliUsage("--reindex needs TABLE and at least one index file");
  for (std::string_view arg : args) {
    if (arg.starts_with("--")) CliUsage("unknown option " + std::string(arg));
  }
  OpenTable(args[0], true);
  for (size_t i = 1; i < args.size(); ++i) {
    CliSetSubject(args[i]);
    const std::string problem = DbRebuildIndexFile(args[i]);
    if (!problem.empty()) {
      CliPrintLine("zemlak: " + std::string(args[i]) + ": " + problem, true);
      RtSetStatus(RuntimeError::kCommandFailed);
    }
  }
}

// --check TABLE [A.NDX...]
void Check(const std::vector<std::string_view>& args) {
  if (args.empty()) CliUsage("--check needs TABLE");
  for (std::string_view arg : args) {
    if (arg.starts_with("--")) CliUsage("unknown option " + std::string(arg));
  }
  CliSetSubject(args[0]);
  const std::vector<std::string> indexes(args.begin() + 1, args.end());
  const uint32_t problems =
      DbCheckFiles(args[0], indexes, [](std::string_view line) { CliPrintLine(line); });
  if (problems > 0) {
    CliPrintLine("zemlak: " + std::string(args[0]) + ": " + std::to_string(problems) +
                     (problems == 1 ? " problem" : " problems"),
                 true);
    RtSetStatus(RuntimeError::kCommandFailed);
  }
}

}  // namespace

std::string_view CliIndexHelp() { return kHelp; }

bool CliIndexCommand(std::string_view command, const std::vector<std::string_view>& args) {
  if (command == "--index") {
    Browse(args);
  } else if (command == "--create-index") {
    Create(args);
  } else if (command == "--reindex") {
    Reindex(args);
  } else if (command == "--check") {
    Check(args);
  } else {
    return false;
  }
  Finish();
}

}  // namespace zemlak
