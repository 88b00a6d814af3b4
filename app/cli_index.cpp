#include "app/cli_index.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "app/cli_check.h"
#include "app/cli_internal.h"
#include "app/progress_display.h"
#include "app/shared_use.h"
#include "app/viewer.h"
#include "app/viewer_state.h"
#include "runtime/core/message.h"
#include "runtime/runtime.h"
#include "runtime/table/table_check.h"
#include "runtime/values/code_page.h"

namespace zemlak {
namespace {

constexpr CliHelpEntry kHelp[] = {
    {MsgId("zemlak --index A.NDX[,B.NDX...] TABLE"),
     MsgId("browse and edit in the first index's order,\nkeeping every index up to date")},
    {MsgId("zemlak --pack TABLE --index A.NDX[,B.NDX...]"),
     MsgId("pack, rebuilding the indexes with the table")},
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

// Empty pieces are dropped. "A.NDX,,B.NDX" is cut at 5, 6 and its end, 12, giving two names
// because the piece between the commas has no length. An empty list or "," gives no names, which
// Browse refuses.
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

// Sets the subject before opening, so that a failed open is reported under the table's name.
void OpenTable(std::string_view table, bool exclusive) {
  CliSetSubject(table);
  DbOpen(table, exclusive);
}

// Prepares each of `names` for the current table and says on standard error which
// cannot be used, and why (one behind the table can: it is rebuilt); returns the
// preparations in the order of `names`.
std::vector<IndexPreparation> PrepareAll(const std::vector<std::string>& names) {
  std::vector<IndexPreparation> prepared;
  for (const std::string& name : names) {
    // On a shared table no other user's change is half made while the index is checked.
    const DbAccessGuard lock(*DbCurrent());
    prepared.push_back(DbPrepareIndex(*DbCurrent(), name));
    const IndexPreparation& p = prepared.back();
    if (p.verdict == IndexVerdict::kMissing || p.verdict == IndexVerdict::kUnusable) {
      CliPrintLine("zemlak: " + name + ": " + MsgText("not used: %s", {p.problem}), true);
    }
  }
  return prepared;
}

// The command line, parsed: the index option, its argument, --key and --unique, the
// code page, and the operands.
struct IndexCommand {
  std::string_view name;
  std::string_view value;  // the argument of --index or --create-index
  std::string_view key;
  bool key_given = false;
  bool unique = false;
  bool json = false;
  bool no_mouse = false;
  bool shared = false;
  std::string_view code_page;  // the argument of --codepage
  std::vector<std::string_view> operands;
};

constexpr std::string_view kCommands[] = {"--index", "--create-index", "--reindex", "--check"};
// The other programs' commands: a second command is a usage error (--pack goes with
// --index).
constexpr std::string_view kOtherCommands[] = {
    "--help", "-h", "--version", "--structure", "--copy-to", "--append-from", "--create",
    "--repair"};

bool IsOneOf(std::string_view arg, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), arg) != names.end();
}

// `command` taken as the line's command; --pack and --index together are one command.
void TakeCommand(IndexCommand& c, std::string_view command) {
  const bool pack_with_index =
      (c.name == "--pack" && command == "--index") || (c.name == "--index" && command == "--pack");
  if (!c.name.empty() && !pack_with_index) CliUsage(MsgText("give one command only"));
  c.name = pack_with_index ? "--pack" : command;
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
    } else if (options && (IsOneOf(arg, kCommands) || arg == "--pack")) {
      TakeCommand(c, arg);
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
    } else if (options && arg == "--shared") {
      c.shared = true;
    } else if (options && arg == "--codepage") {
      c.code_page = next(i, arg);
      if (!CpByName(c.code_page)) CliUsage(MsgText("unknown code page %s", {c.code_page}));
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
  if (c.shared && c.name != "--index") {
    CliUsage(MsgText("--shared goes with the viewer (no command, or --index)"));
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
  if (c.shared) CliShareTables();
  CliSetSubject(table);
  // Opened as the viewer opens it: the indexes are checked beside the other users.
  if (!ViewerOpenTable(table)) RtError(RtStatus());
  PrepareAll(names);
  DbCloseAll();
  App().first_indexes = names;
  App().no_mouse = c.no_mouse;
  App().code_page = c.code_page;
  // From here on runtime errors show on the screen, as in the viewer started plainly.
  RtSetErrorHandler(nullptr);
  KbdInit();
  ScrInit();
  UseProgressLine();
  ViewerLoop(table.c_str());
}

// --pack TABLE --index A.NDX[,B.NDX...]: every index must be usable (one behind the
// table is rebuilt first); otherwise nothing is packed.
void PackIndexed(const IndexCommand& c) {
  if (c.operands.size() != 1) CliUsage(MsgText("%s needs exactly one TABLE", {"--pack"}));
  const std::vector<std::string> names = SplitNames(c.value);
  if (names.empty()) CliUsage(MsgText("--index needs at least one index file"));
  OpenTable(c.operands[0], true);
  std::vector<std::string> paths;
  std::vector<std::string> stale;
  for (const IndexPreparation& p : PrepareAll(names)) {
    if (p.verdict == IndexVerdict::kMissing || p.verdict == IndexVerdict::kUnusable) {
      CliPrintLine("zemlak: " + std::string(c.operands[0]) + ": " + MsgText("not packed"), true);
      RtSetStatus(RuntimeError::kCommandFailed);
      return;
    }
    paths.push_back(p.path);
    if (p.verdict == IndexVerdict::kStale) stale.push_back(p.path);
  }
  // An index behind the table is first made to match it, so that it can be opened.
  for (const std::string& path : stale) {
    CliSetSubject(path);
    const std::string problem = DbRebuildIndexFile(path);
    if (!problem.empty()) {
      CliPrintLine("zemlak: " + path + ": " + problem, true);
      RtSetStatus(RuntimeError::kCommandFailed);
      return;
    }
  }
  CliSetSubject(c.operands[0]);
  std::vector<IndexSpec> specs;
  for (const std::string& path : paths) specs.push_back({path, {}, 'C'});
  DbSetIndex(specs);
  DbPack();
  CliNoteIndexesLeftBehind(c.operands[0]);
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

// --check TABLE [A.NDX...]: the problems, then one line with the result.
void Check(const IndexCommand& c) {
  if (c.operands.empty()) CliUsage(MsgText("--check needs TABLE"));
  const std::string_view table = c.operands[0];
  CliSetSubject(table);
  const std::vector<std::string> indexes(c.operands.begin() + 1, c.operands.end());
  CliFinishCheck(DbCheckFiles(table, indexes), table, indexes, c.json);
}

// A name as the shell takes it back: quoted when it holds more than letters, digits
// and ./_-.
std::string ShellWord(std::string_view name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '/' || ch == '_' || ch == '-';
  });
  if (plain) return std::string(name);
  std::string quoted = "'";
  for (char ch : name) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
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

void CliNoteIndexesLeftBehind(std::string_view table) {
  const std::vector<std::string> left = DbIndexFilesBeside(*DbCurrent());
  if (left.empty()) return;
  std::string names;
  std::string command = "zemlak --reindex " + ShellWord(table);
  for (const std::string& path : left) {
    names += (names.empty() ? "" : ", ") + path;
    command += " " + ShellWord(path);
  }
  CliPrintLine("zemlak: " + std::string(table) + ": " +
                   MsgCount(left.size(), "%s indexes this table and needs --reindex: %s",
                            "%s index this table and need --reindex: %s", {names, command}),
               true);
}

void CliIndexMain(int argc, char** argv) {
  const IndexCommand c = Parse(argc, argv);
  if (c.name == "--index") Browse(c);
  try {
    if (c.name == "--pack") {
      PackIndexed(c);
    } else if (c.name == "--create-index") {
      Create(c);
    } else if (c.name == "--reindex") {
      Reindex(c);
    } else {
      Check(c);
    }
  } catch (const RtCancelled&) {
    CliCancelled();
  }
  Finish();
}

}  // namespace zemlak
