#include "app/cli.h"

#include "app/cli_index.h"
#include "app/cli_internal.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/code_page_choice.h"
#include "app/viewer.h"
#include "app/viewer_state.h"
#include "runtime/core/message.h"
#include "runtime/platform/messages.h"
#include "runtime/runtime.h"
#include "runtime/values/code_page.h"
#include "zemlak_build.h"

namespace zemlak {
namespace {

constexpr uint32_t kBlockSize = 16384;
// The catalog of the command line's texts (po/).
constexpr std::string_view kMessageDomain = "zemlak";

constexpr CliHelpEntry kHelpFirst[] = {
    {MsgId("zemlak [TABLE]"), MsgId("browse and edit a table on the full screen")},
    {MsgId("zemlak --structure TABLE"), MsgId("file name, record count, last update, fields")},
    {MsgId("zemlak --copy-to OUT [--sdf | --delimited[=C]] TABLE"),
     MsgId("copy all records to a new table (default),\n"
           "fixed-width text (--sdf) or delimited text\n"
           "(--delimited: character fields in C,\n"
           "default \")")},
    {MsgId("zemlak --pack TABLE"), MsgId("remove the records marked deleted")},
};
// The index options' entries come between these.
constexpr CliHelpEntry kHelpLast[] = {
    {MsgId("zemlak --help | -h"), MsgId("this help")},
    {MsgId("zemlak --version"), MsgId("the version and the code pages known")},
};
constexpr CliHelpEntry kHelpCodePages[] = {
    {MsgId("--codepage NAME"), MsgId("the table's texts are in code page NAME\n"
                                     "(437, 850, 852, 1250, 1251, 1252, UTF-8);\n"
                                     "else a .cpg file beside the table, else the\n"
                                     "table's language-driver byte, else 437")},
    {MsgId("--encoding utf-8"), MsgId("with --copy-to --sdf or --delimited: write\n"
                                      "UTF-8 instead of the table's bytes")},
};
constexpr CliHelpEntry kHelpViewer[] = {
    {MsgId("--no-mouse"), MsgId("leave the terminal's mouse alone (to select\n"
                                "text with the terminal's own selection)")},
};

// The name a copy is written under until it is complete, beside the output.
constexpr std::string_view kCopyTemp = "@ZCOPY@";

struct CliState {
  std::string table;                    // what the command works on, for error lines
  std::vector<std::string> temp_files;  // removed when a runtime error ends the copy
  std::string_view code_page;           // the --codepage name; empty when none was given
};
CliState state;

void PrintLine(std::FILE* to, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
}

// The one line a runtime error leaves on standard error; the orderly end follows.
void ReportError(RuntimeError code) {
  const ErrorLanguage language = MsgLanguage();
  std::string line = "zemlak: ";
  if (!state.table.empty()) line += state.table + ": ";
  line += MsgText("runtime error %s", {std::to_string(ErrorNumber(code))});
  const std::string_view text = RtErrorText(code, language);
  if (!text.empty()) line.append(": ").append(text);
  // The file and the reason, as the banner's reason line gives them (unless the
  // reason only repeats the code's meaning).
  const FileFailure& failure = FileLastFailure();
  const std::string_view reason = RtFileFaultText(failure.fault, language);
  if (!RtReasonLine(code).empty() && reason != text) {
    line += " (";
    if (!failure.name.empty()) line += failure.name + ": ";
    line += reason;
    if (!failure.detail.empty()) line += ", " + failure.detail;
    line += ")";
  }
  PrintLine(stderr, line);
  for (const std::string& name : state.temp_files) FileDelete(name);
}

[[noreturn]] void Finish() {
  DbCloseAll();
  RtQuit();
}

// The columns `text` (UTF-8) takes: one per character.
size_t TextWidth(std::string_view text) {
  size_t width = 0;
  for (char c : text) width += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

void PrintStructure() {
  const std::string date = DbLastUpdate();
  const std::string labels[] = {MsgText("Table:"), MsgText("Records:"), MsgText("Last update:"),
                                MsgText("Code page:"), MsgText("Fields:")};
  size_t width = 0;
  for (const std::string& label : labels) width = std::max(width, TextWidth(label) + 1);
  const auto print = [&](size_t n, const std::string& value) {
    PrintLine(stdout, labels[n] + std::string(width - TextWidth(labels[n]), ' ') + value);
  };
  print(0, std::string(DbCurrent()->full_name));
  print(1, std::to_string(DbRecCount()));
  print(2, date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2));
  print(3, AppCodePageLine());
  print(4, std::to_string(DbFieldCount()));
  PrintLine(stdout, MsgText("    # Name       Type  Len  Dec"));
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    const FieldDesc* field = DbFieldByNo(n);
    PrintLine(stdout, RightAligned(std::to_string(n), 5) + " " + Padded(DbFieldName(n), 10) + " " +
                          std::string(1, field->type) + "    " +
                          RightAligned(std::to_string(field->len), 4) + " " +
                          RightAligned(std::to_string(field->dec), 4));
  }
}

void PrintHelp() {
  std::string help = MsgText("Usage:") + "\n" + CliHelpLines(kHelpFirst) +
                     CliHelpLines(CliIndexHelp()) + CliHelpLines(kHelpLast);
  help += MsgText("Options and TABLE may come in any order; -- ends the options.") + "\n";
  help += MsgText("Code pages:") + "\n" + CliHelpLines(kHelpCodePages);
  help += MsgText("Viewer:") + "\n" + CliHelpLines(kHelpViewer);
  std::fwrite(help.data(), 1, help.size(), stdout);
}

// --version: the version and the code pages this build reads.
void PrintVersion() {
  PrintLine(stdout, "zemlak " + std::string(kBuildVersion));
  std::string pages;
  for (CodePage page : CpAll()) pages += " " + std::string(CpName(page));
  PrintLine(stdout, MsgText("Code pages:") + pages);
}

void OpenTable(std::string_view table) {
  state.table = table;
  DbOpen(table, true);
  const std::string problem = AppChooseCodePage(state.code_page);
  if (!problem.empty()) {
    PrintLine(stderr, "zemlak: " + state.table + ": " + problem);
    RtSetStatus(RuntimeError::kUsage);
    Finish();
  }
}


bool HasMemoField() {
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    if (DbFieldByNo(n)->type == 'M') return true;
  }
  return false;
}

// The copy is written beside its final name and put in place only when complete, so a
// failure leaves no half-written output and an existing file of that name untouched.
void CopyTo(std::string_view out, std::string_view table, uint8_t mode, CopyEncoding encoding) {
  OpenTable(table);
  state.table = std::string(table) + " -> " + std::string(out);
  const std::string final_name = DbCopyOutputName(out, mode);
  const size_t slash = final_name.rfind('/');
  const size_t dot = final_name.rfind('.');
  const std::string dir = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
  const std::string temp = dir + std::string(kCopyTemp) + final_name.substr(dot);
  const std::string temp_memo = DbMemoNameFor(temp);
  for (const std::string& name : {temp, temp_memo}) {
    const int claimed = FileCreateTemp(name);
    if (claimed < 0) RtError(RuntimeError::kOpenFailed);
    FileClose(claimed);
    state.temp_files.push_back(name);
  }
  DbCopyTo(temp, 0, {}, mode, {}, encoding);
  if (mode == kCopyTable && HasMemoField() &&
      !FileRename(temp_memo, DbMemoNameFor(final_name))) {
    RtError(RuntimeError::kWriteFailed);
  }
  if (!FileRename(temp, final_name)) RtError(RuntimeError::kWriteFailed);
  for (const std::string& name : state.temp_files) FileDelete(name);
  state.temp_files.clear();
}

// The command line, parsed: one command (none: the viewer), its operands, the copy form.
struct Command {
  std::string_view name;
  std::vector<std::string_view> operands;
  std::string_view out;  // the argument of --copy-to
  uint8_t mode = kCopyTable;
  bool form_given = false;
  std::string_view code_page;  // the argument of --codepage
  CopyEncoding encoding = CopyEncoding::kTableBytes;
  bool no_mouse = false;
  std::string problem;  // a usage error, empty when the line is sound
};

bool IsCommand(std::string_view arg) {
  return arg == "--help" || arg == "--version" || arg == "--structure" || arg == "--copy-to" ||
         arg == "--pack";
}

// Reads one option into `c`; false when it is none of ours.
bool ReadOption(std::string_view arg, Command& c) {
  if (arg == "-h") arg = "--help";
  if (IsCommand(arg)) {
    if (!c.name.empty()) c.problem = MsgText("give one command only");
    c.name = arg;
    return true;
  }
  if (arg == "--no-mouse") {
    c.no_mouse = true;
    return true;
  }
  if (arg != "--sdf" && !arg.starts_with("--delimited")) return false;
  if (c.form_given) c.problem = MsgText("give at most one of --sdf and --delimited");
  c.form_given = true;
  if (arg == "--sdf") {
    c.mode = kCopySdf;
  } else if (arg == "--delimited") {
    c.mode = '"';
  } else if (arg.size() == 13 && arg[11] == '=' &&
             static_cast<uint8_t>(arg[12]) >= static_cast<uint8_t>(' ')) {
    c.mode = static_cast<uint8_t>(arg[12]);
  } else {
    c.problem = MsgText("--delimited=C takes exactly one printable character");
  }
  return true;
}

// Reads --codepage NAME or --encoding NAME into `c`: a code page known here, and
// for --encoding only utf-8.
void ReadCodePageOption(std::string_view option, std::string_view name, Command& c) {
  const std::optional<CodePage> page = CpByName(name);
  if (option == "--codepage") {
    if (!page) c.problem = MsgText("unknown code page %s", {name});
    c.code_page = name;
  } else if (page != CodePage::kUtf8) {
    c.problem = MsgText("--encoding takes utf-8");
  } else {
    c.encoding = CopyEncoding::kUtf8;
  }
}

// Options and operands in any order; "--" ends the options.
Command Parse(int argc, char** argv) {
  Command c;
  bool options = true;
  for (int i = 1; i < argc && c.problem.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--copy-to") {
      // OUT belongs to the option, so TABLE may stand anywhere else.
      ReadOption(arg, c);
      if (i + 1 < argc) {
        c.out = argv[++i];
      } else {
        c.problem = MsgText("--copy-to needs OUT and TABLE");
      }
    } else if (options && (arg == "--codepage" || arg == "--encoding")) {
      if (i + 1 >= argc) {
        c.problem = MsgText("%s needs a NAME", {arg});
      } else {
        ReadCodePageOption(arg, argv[++i], c);
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (!ReadOption(arg, c)) c.problem = MsgText("unknown option %s", {arg});
    } else {
      c.operands.push_back(arg);
    }
  }
  if (!c.problem.empty()) return c;
  const size_t n = c.operands.size();
  if (c.form_given && c.name != "--copy-to") {
    c.problem = MsgText("--sdf and --delimited go with --copy-to");
  } else if (c.name.empty() && n > 1) {
    c.problem = MsgText("give at most one TABLE");
  } else if ((c.name == "--structure" || c.name == "--pack") && n != 1) {
    c.problem = MsgText("%s needs exactly one TABLE", {c.name});
  } else if (c.name == "--copy-to" && n != 1) {
    c.problem = MsgText("--copy-to needs OUT and TABLE");
  } else if (c.encoding == CopyEncoding::kUtf8 && (c.name != "--copy-to" || !c.form_given)) {
    c.problem = MsgText("--encoding goes with --copy-to and --sdf or --delimited");
  } else if ((c.name == "--help" || c.name == "--version") && n != 0) {
    c.problem = MsgText("%s takes no TABLE", {c.name});
  } else if (c.no_mouse && !c.name.empty()) {
    c.problem = MsgText("--no-mouse goes with the viewer (no command, or --index)");
  }
  return c;
}

}  // namespace

void CliUsage(std::string_view problem) {
  PrintLine(stderr, "zemlak: " + MsgText("%s (see zemlak --help)", {problem}));
  RtSetStatus(RuntimeError::kUsage);
  RtQuit();
}

void CliSetSubject(std::string_view name) { state.table = name; }

void CliPrintLine(std::string_view line, bool error) { PrintLine(error ? stderr : stdout, line); }

std::string CliHelpLines(std::span<const CliHelpEntry> entries) {
  constexpr size_t kTextColumn = 36;
  std::string out;
  for (const CliHelpEntry& entry : entries) {
    std::string line = "  " + MsgText(entry.usage);
    const std::string text = MsgText(entry.text);
    size_t at = 0;
    do {
      const size_t end = std::min(text.find('\n', at), text.size());
      if (TextWidth(line) + 2 > kTextColumn) {
        out += line + "\n";
        line.clear();
      }
      if (end > at) line += std::string(kTextColumn - TextWidth(line), ' ') + text.substr(at, end - at);
      out += line + "\n";
      line.clear();
      at = end + 1;
    } while (at <= text.size());
  }
  return out;
}

void CliMain(int argc, char** argv) {
  platform::MessagesOpen(kMessageDomain);
  const bool index_command = CliIsIndexCommand(argc, argv);
  const Command c = index_command ? Command{} : Parse(argc, argv);
  if (!index_command && c.name.empty() && c.problem.empty()) {
    const std::string table = c.operands.empty() ? std::string() : std::string(c.operands[0]);
    App().no_mouse = c.no_mouse;
    ViewerMain(table.c_str(), c.code_page);
  }
  state.code_page = c.code_page;
  RtSetErrorHandler(ReportError);
  DbInit();
  RtStart(0, kBlockSize);
  UiInit();
  OutInit();
  if (index_command) CliIndexMain(argc, argv);
  if (!c.problem.empty()) CliUsage(c.problem);
  if (c.name == "--help") {
    PrintHelp();
  } else if (c.name == "--version") {
    PrintVersion();
  } else if (c.name == "--structure") {
    OpenTable(c.operands[0]);
    PrintStructure();
  } else if (c.name == "--copy-to") {
    CopyTo(c.out, c.operands[0], c.mode, c.encoding);
  } else {
    OpenTable(c.operands[0]);
    DbPack();
  }
  Finish();
}

}  // namespace zemlak
