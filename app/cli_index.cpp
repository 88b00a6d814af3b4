#include "app/cli_index.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "app/cli_check.h"
#include "app/cli_internal.h"
#include "app/viewer.h"
#include "app/viewer_state.h"
#include "runtime/core/message.h"
#include "runtime/runtime.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_check.h"

namespace zemlak {
namespace {

constexpr CliHelpEntry kHelp[] = {
    {MsgId("zemlak --index A.NDX[,B.NDX...] TABLE"),
     MsgId("browse and edit in the first index's order,\nkeeping every index up to date")},
    {MsgId("zemlak --create-index OUT.NDX --key EXPR [--unique] TABLE"),
     MsgId("create an index keyed on EXPR")},
    {MsgId("zemlak --reindex TABLE A.NDX..."), MsgId("rebuild indexes from their key expressions")},
    {MsgId("zemlak --check TABLE [A.NDX...] [--json]"),
     MsgId("read everything, report the problems by\n"
           "kind (one JSON object with --json); exit\n"
           "status 1: a repair mends every one, 3:\n"
           "mending one loses data")},
};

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
    if (!problem.empty()) CliPrintLine("zemlak: " + name + ": " + MsgText("not used: %s", {problem}), true);
  }
}

// The command line, parsed: the index option, its argument, --key and --unique, and
// the operands.
struct IndexCommand {
  std::string_view name;
  std::string_view value;  // the argument of --index or --create-index
  std::string_view key;
  bool key_given = false;
  bool unique = false;
  bool json = false;
  bool no_mouse = false;
  std::vector<std::string_view> operands;
};

constexpr std::string_view kCommands[] = {"--index", "--create-index", "--reindex", "--check"};
// The other programs' commands: a second command is a usage error.
constexpr std::string_view kOtherCommands[] = {
    "--help", "-h", "--version", "--structure", "--copy-to", "--pack", "--append-from", "--create",
    "--repair"};

bool IsOneOf(std::string_view arg, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), arg) != names.end();
}

IndexCommand Parse(int argc, char** argv) {
  IndexCommand c;
  bool options = true;
  const auto next = [&](int& i, std::string_view what) {
    if (i + 1 >= argc) CliUsage(MsgText("%s needs its argument", {what}));
    return std::string_view(argv[++i]);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && IsOneOf(arg, kCommands)) {
      if (!c.name.empty()) CliUsage(MsgText("give one command only"));
      c.name = arg;
      if (arg == "--index" || arg == "--create-index") c.value = next(i, arg);
    } else if (options && IsOneOf(arg, kOtherCommands)) {
      CliUsage(MsgText("give one command only"));
    } else if (options && arg == "--key") {
      if (c.key_given) CliUsage(MsgText("--key needs exactly one EXPR"));
      c.key = next(i, arg);
      c.key_given = true;
    } else if (options && arg == "--unique") {
      c.unique = true;
    } else if (options && arg == "--json") {
      c.json = true;
    } else if (options && arg == "--no-mouse") {
      c.no_mouse = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      CliUsage(MsgText("unknown option %s", {arg}));
    } else {
      c.operands.push_back(arg);
    }
  }
  if ((c.key_given || c.unique) && c.name != "--create-index") {
    CliUsage(MsgText("--key and --unique go with --create-index"));
  }
  if (c.no_mouse && c.name != "--index") {
    CliUsage(MsgText("--no-mouse goes with the viewer (no command, or --index)"));
  }
  if (c.json && c.name != "--check") CliUsage(MsgText("--json goes with --check"));
  return c;
}

// --index A.NDX[,B.NDX...] TABLE
[[noreturn]] void Browse(const IndexCommand& c) {
  if (c.operands.size() != 1) CliUsage(MsgText("--index needs A.NDX[,B.NDX...] and TABLE"));
  const std::vector<std::string> names = SplitNames(c.value);
  if (names.empty()) CliUsage(MsgText("--index needs at least one index file"));
  const std::string table(c.operands[0]);
  OpenTable(table, false);
  ReportUnusable(names);
  DbCloseAll();
  App().first_indexes = names;
  App().no_mouse = c.no_mouse;
  // From here on runtime errors show on the screen, as in the viewer started plainly.
  RtSetErrorHandler(nullptr);
  KbdInit();
  ScrInit();
  ViewerLoop(table.c_str());
}

// --create-index OUT.NDX --key EXPR [--unique] TABLE
void Create(const IndexCommand& c) {
  if (c.operands.size() != 1 || !c.key_given) {
    CliUsage(MsgText("--create-index needs OUT.NDX, --key EXPR and TABLE"));
  }
  OpenTable(c.operands[0], true);
  const std::string problem = DbIndexOn(c.value, c.key, c.unique);
  if (!problem.empty()) {
    CliPrintLine("zemlak: " + std::string(c.value) + ": " + problem, true);
    RtSetStatus(RuntimeError::kCommandFailed);
  }
}

// --reindex TABLE A.NDX...
void Reindex(const IndexCommand& c) {
  if (c.operands.size() < 2) CliUsage(MsgText("--reindex needs TABLE and at least one index file"));
  OpenTable(c.operands[0], true);
  for (size_t i = 1; i < c.operands.size(); ++i) {
    CliSetSubject(c.operands[i]);
    const std::string problem = DbRebuildIndexFile(c.operands[i]);
    if (!problem.empty()) {
      CliPrintLine("zemlak: " + std::string(c.operands[i]) + ": " + problem, true);
      RtSetStatus(RuntimeError::kCommandFailed);
    }
  }
}

// --check TABLE [A.NDX...]
void Check(const IndexCommand& c) {
  if (c.operands.empty()) CliUsage(MsgText("--check needs TABLE"));
  const std::string_view table = c.operands[0];
  CliSetSubject(table);
  const std::vector<std::string> indexes(c.operands.begin() + 1, c.operands.end());
  const CheckReport report = DbCheckFiles(table, indexes);
  CliPrintCheck(report, c.json);
  const uint32_t problems = report.Problems();
  if (problems > 0) {
    CliPrintLine("zemlak: " + std::string(table) + ": " +
                     MsgCount(problems, "%s problem", "%s problems", {std::to_string(problems)}),
                 true);
  }
  CliSetCheckStatus(report.Worst());
}

}  // namespace

std::span<const CliHelpEntry> CliIndexHelp() { return kHelp; }

bool CliIsIndexCommand(int argc, char** argv) {
  bool index = false;
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    // With --append-from, --index names the indexes the append keeps up to date.
    if (std::string_view(argv[i]) == "--append-from") return false;
    index = index || IsOneOf(argv[i], kCommands);
  }
  return index;
}

void CliIndexMain(int argc, char** argv) {
  const IndexCommand c = Parse(argc, argv);
  if (c.name == "--index") Browse(c);
  if (c.name == "--create-index") {
    Create(c);
  } else if (c.name == "--reindex") {
    Reindex(c);
  } else {
    Check(c);
  }
  Finish();
}

}  // namespace zemlak
