#include "app/cli.h"

#include "app/cli_check.h"
#include "app/cli_index.h"
#include "app/cli_internal.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/code_page_choice.h"
#include "app/viewer.h"
#include "runtime/runtime.h"
#include "runtime/values/code_page.h"

namespace zemlak {
namespace {

constexpr std::string_view kVersion = "zemlak 0.1.0";
constexpr uint32_t kBlockSize = 16384;

constexpr std::string_view kHelp =
    "Usage:\n"
    "  zemlak [TABLE]                    browse and edit a table on the full screen\n"
    "  zemlak --structure TABLE          file name, record count, last update, fields\n"
    "  zemlak --copy-to OUT [--sdf | --delimited[=C]] TABLE\n"
    "                                    copy all records to a new table (default),\n"
    "                                    fixed-width text (--sdf) or delimited text\n"
    "                                    (--delimited: character fields in C, default \")\n"
    "  zemlak --pack TABLE               remove the records marked deleted\n";
// The index options' lines come between these.
constexpr std::string_view kHelpLast =
    "  zemlak --help | -h | --version\n"
    "Options and TABLE may come in any order; -- ends the options.\n"
    "Code pages:\n"
    "  --codepage NAME                   the table's texts are in code page NAME\n"
    "                                    (437, 850, 852, 1250, 1251, 1252, UTF-8);\n"
    "                                    else a .cpg file beside the table, else the\n"
    "                                    table's language-driver byte, else 437\n"
    "  --encoding utf-8                  with --copy-to --sdf or --delimited: write\n"
    "                                    UTF-8 instead of the table's bytes\n";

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
  std::string line = "zemlak: ";
  if (!state.table.empty()) line += state.table + ": ";
  line += "runtime error " + std::to_string(ErrorNumber(code));
  const std::string_view text = RtErrorText(code, ErrorLanguage::kEnglish);
  if (!text.empty()) line.append(": ").append(text);
  // The file and the reason, as the banner's reason line gives them (unless the
  // reason only repeats the code's meaning).
  const FileFailure& failure = FileLastFailure();
  const std::string_view reason = RtFileFaultText(failure.fault, ErrorLanguage::kEnglish);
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

[[noreturn]] void Usage(std::string_view problem) { CliUsage(problem); }

[[noreturn]] void Finish() {
  DbCloseAll();
  RtQuit();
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
  PrintLine(stdout, "Table:       " + std::string(DbCurrent()->full_name));
  PrintLine(stdout, "Records:     " + std::to_string(DbRecCount()));
  PrintLine(stdout, "Last update: " + date.substr(0, 4) + "-" + date.substr(4, 2) + "-" +
                        date.substr(6, 2));
  PrintLine(stdout, "Code page:   " + AppCodePageLine());
  PrintLine(stdout, "Fields:      " + std::to_string(DbFieldCount()));
  PrintLine(stdout, "    # Name       Type  Len  Dec");
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    const FieldDesc* field = DbFieldByNo(n);
    PrintLine(stdout, RightAligned(std::to_string(n), 5) + " " + Padded(DbFieldName(n), 10) + " " +
                          std::string(1, field->type) + "    " +
                          RightAligned(std::to_string(field->len), 4) + " " +
                          RightAligned(std::to_string(field->dec), 4));
  }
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
  CliClaimTemp(temp);
  CliClaimTemp(temp_memo);
  DbCopyTo(temp, 0, {}, mode, {}, encoding);
  if (mode == kCopyTable && HasMemoField() &&
      !FileRename(temp_memo, DbMemoNameFor(final_name))) {
    RtError(RuntimeError::kWriteFailed);
  }
  if (!FileRename(temp, final_name)) RtError(RuntimeError::kWriteFailed);
  for (const std::string& name : state.temp_files) FileDelete(name);
  CliDropTemps();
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
    if (!c.name.empty()) c.problem = "give one command only";
    c.name = arg;
    return true;
  }
  if (arg != "--sdf" && !arg.starts_with("--delimited")) return false;
  if (c.form_given) c.problem = "give at most one of --sdf and --delimited";
  c.form_given = true;
  if (arg == "--sdf") {
    c.mode = kCopySdf;
  } else if (arg == "--delimited") {
    c.mode = '"';
  } else if (arg.size() == 13 && arg[11] == '=' &&
             static_cast<uint8_t>(arg[12]) >= static_cast<uint8_t>(' ')) {
    c.mode = static_cast<uint8_t>(arg[12]);
  } else {
    c.problem = "--delimited=C takes exactly one printable character";
  }
  return true;
}

// Reads --codepage NAME or --encoding NAME into `c`: a code page known here, and
// for --encoding only utf-8.
void ReadCodePageOption(std::string_view option, std::string_view name, Command& c) {
  const std::optional<CodePage> page = CpByName(name);
  if (option == "--codepage") {
    if (!page) c.problem = "unknown code page " + std::string(name);
    c.code_page = name;
  } else if (page != CodePage::kUtf8) {
    c.problem = "--encoding takes utf-8";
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
        c.problem = "--copy-to needs OUT and TABLE";
      }
    } else if (options && (arg == "--codepage" || arg == "--encoding")) {
      if (i + 1 >= argc) {
        c.problem = std::string(arg) + " needs a NAME";
      } else {
        ReadCodePageOption(arg, argv[++i], c);
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      if (!ReadOption(arg, c)) c.problem = "unknown option " + std::string(arg);
    } else {
      c.operands.push_back(arg);
    }
  }
  if (!c.problem.empty()) return c;
  const size_t n = c.operands.size();
  if (c.form_given && c.name != "--copy-to") {
    c.problem = "--sdf and --delimited go with --copy-to";
  } else if (c.name.empty() && n > 1) {
    c.problem = "give at most one TABLE";
  } else if ((c.name == "--structure" || c.name == "--pack") && n != 1) {
    c.problem = std::string(c.name) + " needs exactly one TABLE";
  } else if (c.name == "--copy-to" && n != 1) {
    c.problem = "--copy-to needs OUT and TABLE";
  } else if (c.encoding == CopyEncoding::kUtf8 && (c.name != "--copy-to" || !c.form_given)) {
    c.problem = "--encoding goes with --copy-to and --sdf or --delimited";
  } else if ((c.name == "--help" || c.name == "--version") && n != 0) {
    c.problem = std::string(c.name) + " takes no TABLE";
  }
  return c;
}

}  // namespace

void CliUsage(std::string_view problem) {
  PrintLine(stderr, "zemlak: " + std::string(problem) + " (see zemlak --help)");
  RtSetStatus(RuntimeError::kUsage);
  RtQuit();
}

void CliSetSubject(std::string_view name) { state.table = name; }

void CliPrintLine(std::string_view line, bool error) { PrintLine(error ? stderr : stdout, line); }

void CliClaimTemp(const std::string& name) {
  const int claimed = FileCreateTemp(name);
  if (claimed < 0) RtError(RuntimeError::kOpenFailed);
  FileClose(claimed);
  state.temp_files.push_back(name);
}

void CliDropTemps() { state.temp_files.clear(); }

void CliMain(int argc, char** argv) {
  const bool repair_command = CliIsRepairCommand(argc, argv);
  const bool index_command = !repair_command && CliIsIndexCommand(argc, argv);
  const Command c = index_command || repair_command ? Command{} : Parse(argc, argv);
  if (!index_command && !repair_command && c.name.empty() && c.problem.empty()) {
    const std::string table = c.operands.empty() ? std::string() : std::string(c.operands[0]);
    ViewerMain(table.c_str(), c.code_page);
  }
  state.code_page = c.code_page;
  RtSetErrorHandler(ReportError);
  DbInit();
  RtStart(0, kBlockSize);
  UiInit();
  OutInit();
  if (repair_command) CliRepairMain(argc, argv);
  if (index_command) CliIndexMain(argc, argv);
  if (!c.problem.empty()) Usage(c.problem);
  if (c.name == "--help") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    std::fwrite(CliIndexHelp().data(), 1, CliIndexHelp().size(), stdout);
    std::fwrite(CliRepairHelp().data(), 1, CliRepairHelp().size(), stdout);
    std::fwrite(kHelpLast.data(), 1, kHelpLast.size(), stdout);
  } else if (c.name == "--version") {
    PrintLine(stdout, kVersion);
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
