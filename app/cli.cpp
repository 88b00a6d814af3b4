#include "app/cli.h"

#include <cstdio>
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
    "  zemlak --pack TABLE               remove the records marked deleted\n"
    "  zemlak --help | --version\n"
    "Code pages:\n"
    "  --codepage NAME                   the table's texts are in code page NAME\n"
    "                                    (437, 850, 852, 1250, 1251, 1252, UTF-8);\n"
    "                                    else a .cpg file beside the table, else the\n"
    "                                    table's language-driver byte, else 437\n"
    "  --encoding utf-8                  with --sdf or --delimited: write UTF-8\n"
    "                                    instead of the table's bytes\n";

struct CliState {
  std::string table;      // what the command works on, for error lines
  std::string code_page;  // the --codepage name; empty when none was given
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
  PrintLine(stderr, line);
}

[[noreturn]] void Usage(std::string_view problem) {
  PrintLine(stderr, "zemlak: " + std::string(problem) + " (see zemlak --help)");
  RtSetStatus(RuntimeError::kUsage);
  RtQuit();
}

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
  PrintLine(stdout, "Table:       " + DbDbf());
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

// Takes "--codepage NAME" out of `args` (it may stand anywhere) into the state.
void TakeCodePage(std::vector<std::string_view>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--codepage") continue;
    if (i + 1 >= args.size()) Usage("--codepage needs a NAME");
    state.code_page = args[i + 1];
    if (!CpByName(state.code_page)) Usage("unknown code page " + state.code_page);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    return;
  }
}

// "--encoding utf-8" of --copy-to: true for UTF-8, false when absent.
bool TakeEncoding(std::vector<std::string_view>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--encoding") continue;
    if (i + 1 >= args.size() || !CpByName(args[i + 1]) ||
        *CpByName(args[i + 1]) != CodePage::kUtf8) {
      Usage("--encoding takes utf-8");
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    return true;
  }
  return false;
}

// --copy-to OUT [--sdf | --delimited[=C]] TABLE
void CopyTo(std::vector<std::string_view> args) {
  const bool utf8 = TakeEncoding(args);
  std::vector<std::string_view> names;
  uint8_t mode = kCopyTable;
  bool form_given = false;
  for (std::string_view arg : args) {
    if (arg == "--sdf" || arg.starts_with("--delimited")) {
      if (form_given) Usage("give at most one of --sdf and --delimited");
      form_given = true;
      if (arg == "--sdf") {
        mode = kCopySdf;
      } else if (arg == "--delimited") {
        mode = '"';
      } else if (arg.size() == 13 && arg[11] == '=' &&
                 static_cast<uint8_t>(arg[12]) >= static_cast<uint8_t>(' ')) {
        mode = static_cast<uint8_t>(arg[12]);
      } else {
        Usage("--delimited=C takes exactly one printable character");
      }
    } else if (arg.starts_with("--")) {
      Usage("unknown option " + std::string(arg));
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) Usage("--copy-to needs OUT and TABLE");
  if (utf8 && mode == kCopyTable) Usage("--encoding needs --sdf or --delimited");
  OpenTable(names[1]);
  state.table = std::string(names[1]) + " -> " + std::string(names[0]);
  DbCopyTo(names[0], 0, {}, mode, {}, utf8 ? CopyEncoding::kUtf8 : CopyEncoding::kTableBytes);
}

std::string_view OnlyTable(const std::vector<std::string_view>& args, std::string_view command) {
  if (args.size() != 1 || args[0].starts_with("--")) {
    Usage(std::string(command) + " needs exactly one TABLE");
  }
  return args[0];
}

}  // namespace

void CliMain(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool viewer = args.size() >= 2 && args[0] == "--codepage" &&
                      (args.size() == 2 || !args[2].starts_with("--"));
  if (viewer && CpByName(args[1])) ViewerMain(argc > 3 ? argv[3] : "", argv[2]);
  RtSetErrorHandler(ReportError);
  RtStart(0, kBlockSize);
  TakeCodePage(args);
  if (args.empty()) Usage("--codepage needs a command or a TABLE");
  const std::string_view command = args.front();
  args.erase(args.begin());
  if (command == "--help") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
  } else if (command == "--version") {
    PrintLine(stdout, kVersion);
  } else if (command == "--structure") {
    OpenTable(OnlyTable(args, command));
    PrintStructure();
  } else if (command == "--copy-to") {
    CopyTo(args);
  } else if (command == "--pack") {
    OpenTable(OnlyTable(args, command));
    DbPack();
  } else {
    Usage("unknown option " + std::string(command));
  }
  Finish();
}

}  // namespace zemlak
