/*
 * Turns the program's arguments into one action and ends the process with a status. CliMain first
 * sorts out the undo, repair and index commands, which read the arguments themselves; other lines
 * go through Parse into a Command, which either starts the full-screen viewer or reaches
 * RunCommand. Parse prints nothing: it stores the first bad argument as text, and CliMain reports
 * it once the runtime is up. The file-wide state carries the subject of error lines and the
 * temporary files, so that the error handler and the cancel path can name the one and delete the
 * others.
 */
#include "app/cli.h"

#include "app/cli_check.h"
#include "app/cli_csv.h"
#include "app/cli_index.h"
#include "app/cli_internal.h"
#include "app/cli_undo.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/code_page_choice.h"
#include "app/progress_display.h"
#include "app/viewer.h"
#include "app/viewer_state.h"
#include "runtime/core/message.h"
#include "runtime/platform/messages.h"
#include "runtime/platform/platform.h"
#include "runtime/runtime.h"
#include "runtime/table/csv_export.h"
#include "runtime/values/code_page.h"
#include "zemlak_build.h"

namespace zemlak {
namespace {

constexpr uint32_t kBlockSize = 16384;
// The catalog of the command line's texts (po/).
constexpr std::string_view kMessageDomain = "zemlak";

// MsgId only marks the texts; CliHelpLines looks them up with MsgText when the help is printed,
// after the catalog has been opened. A newline inside a text starts a new line in the right-hand
// column.
constexpr CliHelpEntry kHelpFirst[] = {
    {MsgId("zemlak [TABLE]"), MsgId("browse and edit a table on the full screen")},
    {MsgId("zemlak --structure TABLE"), MsgId("file name, record count, last update, fields")},
    {MsgId("zemlak --copy-to OUT [--sdf | --delimited[=C] | --csv[=SEP]] TABLE"),
     MsgId("copy all records to a new table (default),\n"
           "fixed-width text (--sdf), delimited text\n"
           "(--delimited: character fields in C,\n"
           "default \") or CSV for spreadsheets\n"
           "(--csv: SEP , ; or tab)")},
    {MsgId("  --deleted=keep|skip"), MsgId("copy the records marked deleted, or leave\n"
                                         "them out (default keep; with --csv skip;\n"
                                         "keep adds a first column _DELETED)")},
    {MsgId("  --fields A,B,C"), MsgId("with --csv: these columns in this order")},
    {MsgId("  --dates=iso|de"), MsgId("with --csv: dates as YYYY-MM-DD or\nTT.MM.JJJJ")},
    {MsgId("zemlak --append-from IN.csv [--csv[=SEP]] [--index A.NDX[,B.NDX...]] TABLE"),
     MsgId("append the rows of a CSV file; every value\n"
           "is checked first, and any problem appends\n"
           "nothing")},
    {MsgId("zemlak --create TABLE --from IN.csv [--structure-of S] [--csv[=SEP]]"),
     MsgId("a new table from a CSV file, its fields made\n"
           "from the values (or those of table S)")},
    {MsgId("  --dry-run"), MsgId("with --append-from or --create: check only")},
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
    {MsgId("--encoding NAME"), MsgId("with --csv, --append-from, --create: the CSV\n"
                                     "file's code page (default UTF-8)")},
};
constexpr CliHelpEntry kHelpViewer[] = {
    {MsgId("--no-mouse"), MsgId("leave the terminal's mouse alone (to select\n"
                                "text with the terminal's own selection)")},
    {MsgId("--shared"), MsgId("share the tables with other users, also on a\n"
                              "local disk: records locked while edited,\n"
                              "the others' changes shown")},
};

// The name a copy is written under until it is complete, beside the output.
constexpr std::string_view kCopyTemp = "@ZCOPY@";

// Kept outside the functions because ReportError is handed nothing but the error code and still
// needs the subject and the files to delete. code_page views the argument itself, so the argument
// text has to stay in place for the whole run.
struct CliState {
  std::string table;                    // what the command works on, for error lines
  std::vector<std::string> temp_files;  // removed when a runtime error ends the copy
  std::string_view code_page;           // the --codepage name; empty when none was given
};
CliState state;

// Writes by length, so the view needs no terminating zero.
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
  // Deletes by temporary name, so a file that was already renamed into place is not touched.
  for (const std::string& name : state.temp_files) FileDelete(name);
}

// The common end of a command. It sets no status itself: a caller that ends with an error calls
// RtSetStatus first. The tables are closed before the runtime quits.
[[noreturn]] void Finish() {
  DbCloseAll();
  RtQuit();
}

// The columns `text` (UTF-8) takes: one per character.
size_t TextWidth(std::string_view text) {
  size_t width = 0;
  // A UTF-8 continuation byte has the bits 10xxxxxx and is not counted, so the two bytes C3 BC of
  // "ü" give a width of 1.
  for (char c : text) width += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

// Counts bytes, unlike TextWidth. Text that already fills the width is returned uncut.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Needs the table open and its code page chosen, as OpenTable leaves it. The index handed to print
// picks the label, so the order of the labels and the numbers below belong together.
void PrintStructure() {
  const std::string date = DbLastUpdate();
  const std::string labels[] = {MsgText("Table:"), MsgText("Records:"),
                                MsgText("Deleted:"), MsgText("Last update:"),
                                MsgText("Code page:"),    MsgText("Fields:")};
  size_t width = 0;
  // The labels are translated, so the value column is measured each time: the widest label plus
  // one blank. In English "Last update:" has 12 characters, which makes the width 13 and puts 7
  // blanks after "Table:".
  for (const std::string& label : labels) width = std::max(width, TextWidth(label) + 1);
  const auto print = [&](size_t n, const std::string& value) {
    PrintLine(stdout, labels[n] + std::string(width - TextWidth(labels[n]), ' ') + value);
  };
  print(0, std::string(DbCurrent()->full_name));
  print(1, std::to_string(DbRecCount()));
  print(2, std::to_string(DbDeletedCount()));
  // Cuts a date of the form YYYYMMDD, so "20240131" becomes "2024-01-31". The string must have at
  // least six characters, because substr throws when its start lies beyond the end.
  print(3, date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2));
  print(4, AppCodePageLine());
  // The hint has no label; it stands on its own line under the value column and is left out when
  // empty.
  if (const std::string hint = AppCodePageHint(); !hint.empty()) {
    PrintLine(stdout, std::string(width, ' ') + hint);
  }
  print(5, std::to_string(DbFieldCount()));
  PrintLine(stdout, MsgText("    # Name       Type  Len  Dec"));
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    const FieldDesc* field = DbFieldByNo(n);
    // The widths follow the heading above: the number in 5 columns, the name in 10, the type under
    // the T of "Type", then length and decimals right-aligned in 4 each. A change to one needs the
    // same change to the other, translations included.
    PrintLine(stdout, RightAligned(std::to_string(n), 5) + " " + Padded(DbFieldName(n), 10) + " " +
                          std::string(1, field->type) + "    " +
                          RightAligned(std::to_string(field->len), 4) + " " +
                          RightAligned(std::to_string(field->dec), 4));
  }
}

void PrintHelp() {
  // Each CliHelpLines result already ends in a newline, so the blocks are simply joined and
  // written in one go.
  std::string help = MsgText("Usage:") + "\n" + CliHelpLines(kHelpFirst) +
                     CliHelpLines(CliIndexHelp()) + CliHelpLines(CliRepairHelp()) +
                     CliHelpLines(CliUndoHelp()) +
                     CliHelpLines(kHelpLast);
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

// Returns only with the table open and a code page settled; a code page problem ends the program
// as a usage error. The subject is set before DbOpen so that an error while opening already names
// the table.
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


// Looks at the current table, so it is only meaningful after OpenTable.
bool HasMemoField() {
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    if (DbFieldByNo(n)->type == 'M') return true;
  }
  return false;
}

// The names of a comma-separated list, without blanks around them.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= list.size()) {
    // Without a further comma, find gives npos, which is cut to the end of the list. For "A,B" the
    // commas are taken at 1 and 3, and the position then becomes 4, past the size of 3, which ends
    // the loop.
    const size_t comma = std::min(list.find(',', at), list.size());
    std::string_view name = list.substr(at, comma - at);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Empty pieces are dropped, so "A, B,,C" gives A, B and C, and an empty list gives no names.
    if (!name.empty()) names.emplace_back(name);
    at = comma + 1;
  }
  return names;
}

// Whether every field of `csv` names a field of the current table; else says which not.
bool FieldsKnown(const CsvExportOptions& csv, std::string_view table) {
  for (const std::string& name : csv.fields) {
    WorkArea* place = DbCurrent();
    if (DbFieldLookup(place, name) == nullptr) {
      PrintLine(stderr, "zemlak: " + std::string(table) + ": " +
                            MsgText("--fields names %s, which is no field of the table", {name}));
      // Stops at the first unknown name and only sets the status. CopyTo then returns before a
      // temporary file exists, and CliMain ends the program.
      RtSetStatus(RuntimeError::kUsage);
      return false;
    }
  }
  return true;
}

// Whether `name` is the open table's file or its memo file, under whatever name (a
// link to either too, as cp sees it).
bool IsTheTableItself(const std::string& name) {
  const WorkArea& area = *DbCurrent();
  if (FileIsAt(area.cache.handle, name)) return true;
  if (!area.has_memo) return false;
  // Opened for reading and denying nothing to others, just to have a handle to compare. A memo
  // file that cannot be opened counts as a different file.
  const int memo = FileOpen(area.memo_name, kOpenRead, ShareMode::kDenyNone, false);
  const bool same = memo >= 0 && FileIsAt(memo, name);
  FileClose(memo);
  return same;
}

// The copy is written beside its final name and put in place only when complete, so a
// failure leaves no half-written output and an existing file of that name untouched.
// With `csv` the CSV form is written; a value its encoding cannot hold is reported and
// nothing is put in place.
void CopyTo(std::string_view out, std::string_view table, uint8_t mode, CopyEncoding encoding,
            CopyDeleted deleted, const CsvExportOptions* csv) {
  // Must come first: the field check, the comparison with the table's own files and the copy
  // itself all work on the current table.
  OpenTable(table);
  if (csv != nullptr && !FieldsKnown(*csv, table)) return;
  state.table = std::string(table) + " -> " + std::string(out);
  const std::string final_name = csv != nullptr ? DbCsvOutputName(out) : DbCopyOutputName(out, mode);
  // A copy put in place of its own table (or memo file) would destroy what it copies.
  const bool with_memo = mode == kCopyTable && csv == nullptr && HasMemoField();
  // The memo name is tested only when the copy will put a memo file in place, that is for a table
  // copy with at least one memo field.
  if (IsTheTableItself(final_name) || (with_memo && IsTheTableItself(DbMemoNameFor(final_name)))) {
    PrintLine(stderr, "zemlak: " + state.table + ": " +
                          MsgText("the copy would replace the table itself"));
    RtSetStatus(RuntimeError::kUsage);
    Finish();
  }
  // The temporary file shares the output's directory, so the later rename stays within one
  // directory, and its extension: "data/OUT.DBF" is written as "data/@ZCOPY@.DBF".
  const std::string temp =
      PathDirectory(final_name) + std::string(kCopyTemp) + PathExtension(final_name);
  const std::string temp_memo = DbMemoNameFor(temp);
  const std::string final_memo = DbMemoNameFor(final_name);
  // Both names are claimed even when the copy has no memo; the clean-up at the end removes the one
  // that was not used.
  for (const auto& [name, replaced] : {std::pair{temp, final_name}, {temp_memo, final_memo}}) {
    // The output gets the permissions a new file gets, or keeps those of the file it
    // replaces, as cp does.
    const int claimed = FileCreateTemp(name, NewFileMode::kUsual);
    if (claimed < 0) RtError(RuntimeError::kOpenFailed);
    // Noted only after the claim succeeded, so the error handler does not delete a name that could
    // not be claimed. From here on an error or a cancel removes the file.
    state.temp_files.push_back(name);
    if (FileExists(replaced) && !FileCopyModeOf(replaced, claimed)) {
      RtError(RuntimeError::kWriteFailed);
    }
    // The handle served only to claim the name and set the permissions; the writers below are
    // given the name.
    FileClose(claimed);
  }
  bool whole = true;
  if (csv != nullptr) {
    const CsvExportResult result = DbCopyToCsv(temp, *csv);
    if (!result.problem.empty()) {
      PrintLine(stderr, "zemlak: " + state.table + ": " +
                            MsgText("%s; nothing was written", {result.problem}));
      RtSetStatus(RuntimeError::kCommandFailed);
      // Does not end the program here: the run skips the renames and goes on to the clean-up,
      // which deletes the temporary files.
      whole = false;
    }
  } else {
    DbCopyTo(temp, 0, {}, mode, {}, encoding, deleted);
  }
  if (whole) {
    // The memo file goes first, so that the table does not appear under its final name before its
    // memo is there.
    if (with_memo && !FileRename(temp_memo, final_memo)) RtError(RuntimeError::kWriteFailed);
    if (!FileRename(temp, final_name)) RtError(RuntimeError::kWriteFailed);
  }
  // Runs after success and after a refused value alike. The list is then emptied, so that an error
  // while closing does not go through the same names again.
  for (const std::string& name : state.temp_files) FileDelete(name);
  CliDropTemps();
}

// The command line, parsed: one command (none: the viewer), its operands, the copy form.
struct Command {
  // The views here point into argv, except that -h is stored as the literal "--help".
  std::string_view name;
  std::vector<std::string_view> operands;
  // Also holds the argument of --append-from (the CSV file) and of --create (the new table);
  // RunCommand sorts out which is which.
  std::string_view out;  // the argument of --copy-to
  // One of the kCopy values, or for --delimited the enclosing character itself.
  uint8_t mode = kCopyTable;
  bool form_given = false;
  std::string_view code_page;  // the argument of --codepage
  CopyEncoding encoding = CopyEncoding::kTableBytes;
  std::string_view encoding_name;         // the argument of --encoding
  std::optional<CodePage> encoding_page;  // the code page it names
  bool csv = false;                       // --csv given
  char separator = ',';                   // its SEP
  // Left empty when not given, because the default depends on the form: a CSV copy skips deleted
  // records, the other forms keep them.
  std::optional<CopyDeleted> deleted;     // --deleted=keep|skip
  bool no_mouse = false;                  // --no-mouse
  bool shared = false;                    // --shared
  std::string_view fields;                // --fields A,B,C
  std::string_view dates;                 // --dates=iso|de
  std::string_view from;                  // --from IN.csv
  std::string_view structure_of;          // --structure-of S
  std::string_view indexes;               // --index A.NDX,... (with --append-from)
  bool dry_run = false;
  std::string problem;  // a usage error, empty when the line is sound
};

// Covers only the commands that Parse handles; CliMain has picked out undo, repair and index
// commands before.
bool IsCommand(std::string_view arg) {
  return arg == "--help" || arg == "--version" || arg == "--structure" || arg == "--copy-to" ||
         arg == "--pack" || arg == "--append-from" || arg == "--create";
}

// The options that take the next argument, and where it goes.
std::string_view* ArgumentOf(std::string_view arg, Command& c) {
  // These three are commands and options at once; Parse additionally passes them to ReadOption,
  // which records the command name. A null result means that the option takes no following
  // argument here; --codepage and --encoding are read separately in Parse.
  if (arg == "--copy-to" || arg == "--append-from" || arg == "--create") return &c.out;
  if (arg == "--from") return &c.from;
  if (arg == "--structure-of") return &c.structure_of;
  if (arg == "--fields") return &c.fields;
  if (arg == "--index") return &c.indexes;
  return nullptr;
}

// Reads --csv[=SEP], --deleted=, --dates= and --dry-run into `c`; false when `arg` is
// none of them.
bool ReadCsvOption(std::string_view arg, Command& c) {
  if (arg == "--csv" || arg.starts_with("--csv=")) {
    if (c.csv) c.problem = MsgText("give --csv once");
    c.csv = true;
    // "--csv=" has 6 characters, so both "--csv" and "--csv=" fall back to the comma, while
    // "--csv=;" leaves ";".
    const std::string_view sep = arg.size() > 6 ? arg.substr(6) : ",";
    if (sep == "," || sep == ";" || sep == "\t") {
      c.separator = sep[0];
    } else if (sep == "tab") {
      c.separator = '\t';
    } else {
      c.problem = MsgText("--csv=SEP takes , ; or tab");
    }
  } else if (arg.starts_with("--deleted=")) {
    const std::string_view how = arg.substr(10);
    if (how != "keep" && how != "skip") c.problem = MsgText("--deleted= takes keep or skip");
    // A wrong word is stored as keep, which has no effect, since the problem set above keeps the
    // command from running.
    c.deleted = how == "skip" ? CopyDeleted::kSkip : CopyDeleted::kKeep;
  } else if (arg.starts_with("--dates=")) {
    c.dates = arg.substr(8);
    if (c.dates != "iso" && c.dates != "de") c.problem = MsgText("--dates= takes iso or de");
  } else if (arg == "--dry-run") {
    c.dry_run = true;
  } else {
    return false;
  }
  return true;
}

// Reads one option into `c`; false when it is none of ours.
bool ReadOption(std::string_view arg, Command& c) {
  // True means that the option was recognised, not that it was valid: a wrong use sets c.problem,
  // and that ends the loop in Parse.
  if (arg == "-h") arg = "--help";
  if (IsCommand(arg)) {
    if (!c.name.empty()) c.problem = MsgText("give one command only");
    c.name = arg;
    return true;
  }
  if (ReadCsvOption(arg, c)) return true;
  if (arg == "--no-mouse") {
    c.no_mouse = true;
    return true;
  }
  if (arg == "--shared") {
    c.shared = true;
    return true;
  }
  // Everything that begins with --delimited is claimed here, so "--delimitedX" gets the message
  // about the character and not the one about an unknown option.
  if (arg != "--sdf" && !arg.starts_with("--delimited")) return false;
  if (c.form_given) c.problem = MsgText("give at most one of --sdf and --delimited");
  c.form_given = true;
  if (arg == "--sdf") {
    c.mode = kCopySdf;
  } else if (arg == "--delimited") {
    c.mode = '"';
  } else if (arg.size() == 13 && arg[11] == '=' &&
             static_cast<uint8_t>(arg[12]) >= static_cast<uint8_t>(' ')) {
    // The accepted length of 13 is the 12 characters of "--delimited=" plus one byte, so
    // "--delimited=|" gives a mode of '|'. A character of two bytes in UTF-8, such as "ü", makes
    // 14 and is refused. The comparison is unsigned, so that a single byte from 0x80 up is not
    // taken for a control character.
    c.mode = static_cast<uint8_t>(arg[12]);
  } else {
    c.problem = MsgText("--delimited=C takes exactly one printable character");
  }
  return true;
}

// Reads --codepage NAME or --encoding NAME into `c`: a code page known here (for the
// text forms of --copy-to --encoding takes only utf-8, checked once the form is known).
void ReadCodePageOption(std::string_view option, std::string_view name, Command& c) {
  if (option == "--codepage") {
    if (!CpByName(name)) c.problem = MsgText("unknown code page %s", {name});
    c.code_page = name;
  } else {
    c.encoding_name = name;
    c.encoding_page = CpByName(name);
    // An unknown name leaves encoding_page empty, which compares unequal to kUtf8. It is not
    // reported here because the fitting message depends on the form, which may stand later on the
    // line.
    if (c.encoding_page == CodePage::kUtf8) c.encoding = CopyEncoding::kUtf8;
  }
}

// The checks of the CSV options once the whole line is read; the problem, or "".
std::string CsvProblem(const Command& c, size_t operands) {
  // The first check that fails decides the message. Counts of operands exclude the arguments of
  // options, since Parse stores those in their own fields.
  const bool copy = c.name == "--copy-to";
  const bool import = c.name == "--append-from" || c.name == "--create";
  if (c.csv && c.form_given) return MsgText("give at most one of --sdf, --delimited and --csv");
  if (c.csv && !copy && !import) return MsgText("--csv goes with --copy-to, --append-from or --create");
  if (c.deleted && !copy) return MsgText("--deleted= goes with --copy-to");
  if ((!c.fields.empty() || !c.dates.empty()) && !(copy && c.csv)) {
    return MsgText("--fields and --dates= go with --copy-to --csv");
  }
  if (c.dry_run && !import) return MsgText("--dry-run goes with --append-from or --create");
  // True in both wrong cases: --create without --from, and --from without --create. An empty
  // argument to --from counts as not given.
  if (!c.from.empty() != (c.name == "--create")) return MsgText("--create needs TABLE and --from IN.csv");
  if (!c.structure_of.empty() && c.name != "--create") return MsgText("--structure-of goes with --create");
  if (!c.indexes.empty() && c.name != "--append-from") return MsgText("--index goes alone or with --append-from");
  if (c.name == "--append-from" && operands != 1) return MsgText("--append-from needs IN.csv and TABLE");
  // The new table's name is the argument of --create itself, so any operand is one too many;
  // --append-from above has the CSV file there and needs the table as its operand.
  if (c.name == "--create" && operands != 0) return MsgText("--create takes no other TABLE");
  if (c.encoding_name.empty()) return {};
  // With --sdf or --delimited even a known page such as 1252 is refused, and so is an unknown
  // name, because an empty encoding_page differs from kUtf8 too.
  if (c.form_given && c.encoding_page != CodePage::kUtf8) return MsgText("--encoding takes utf-8");
  if (!c.form_given && !c.csv && !import) {
    return MsgText("--encoding goes with --copy-to and --sdf, --delimited or --csv, --append-from or "
                   "--create");
  }
  if (!c.encoding_page) return MsgText("unknown code page %s", {c.encoding_name});
  return {};
}

// Options and operands in any order; "--" ends the options.
Command Parse(int argc, char** argv) {
  Command c;
  bool options = true;
  for (int i = 1; i < argc && c.problem.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      // Only the first -- is dropped; a second one is taken as an operand.
      options = false;
    } else if (std::string_view* value = options ? ArgumentOf(arg, c) : nullptr) {
      // The argument belongs to the option, so TABLE may stand anywhere else.
      if (IsCommand(arg)) ReadOption(arg, c);
      // The next argument is taken whatever it looks like, even when it begins with a dash. When a
      // plain option such as --from is repeated, the last value counts.
      if (i + 1 < argc) {
        *value = argv[++i];
      } else {
        c.problem = MsgText("%s needs its argument", {arg});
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
      // Reached by everything after --, and also by a lone "-" or an empty argument, which are too
      // short to be an option.
      c.operands.push_back(arg);
    }
  }
  // The checks below compare options with each other and with the operand count, so they make
  // sense only on a line that was read to its end.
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
  } else if ((c.name == "--help" || c.name == "--version") && n != 0) {
    c.problem = MsgText("%s takes no TABLE", {c.name});
  } else if (c.no_mouse && !c.name.empty()) {
    c.problem = MsgText("--no-mouse goes with the viewer (no command, or --index)");
  } else if (c.shared && !c.name.empty()) {
    c.problem = MsgText("--shared goes with the viewer (no command, or --index)");
  } else {
    // Reached when none of the general checks applied, so their messages take precedence over
    // those for CSV, import and encoding.
    c.problem = CsvProblem(c, n);
  }
  return c;
}

void RunCommand(const Command& c);

}  // namespace

// Ends the program without closing tables; CliMain calls it before RunCommand has opened one.
void CliUsage(std::string_view problem) {
  PrintLine(stderr, "zemlak: " + MsgText("%s (see zemlak --help)", {problem}));
  RtSetStatus(RuntimeError::kUsage);
  RtQuit();
}

void CliSetSubject(std::string_view name) { state.table = name; }

void CliShareTables() {
  // A network on which every file is remote: each table the viewer opens is shared.
  platform::SetNetwork(platform::NetworkMode::kAll);
  DbNetDetect();
}

void CliPrintLine(std::string_view line, bool error) { PrintLine(error ? stderr : stdout, line); }

// Creates the file at once and registers it for deletion on an error or a cancel. The caller has
// to call CliDropTemps when its files are in place.
void CliClaimTemp(const std::string& name) {
  const int claimed = FileCreateTemp(name, NewFileMode::kUsual);
  if (claimed < 0) RtError(RuntimeError::kOpenFailed);
  FileClose(claimed);
  state.temp_files.push_back(name);
}

// Forgets the names without deleting the files; after this neither an error nor a cancel removes
// them.
void CliDropTemps() { state.temp_files.clear(); }

// Sets the usage at column 2 and the text at column 36. "zemlak --structure TABLE" takes 26
// columns with its indent, so 10 blanks follow.
std::string CliHelpLines(std::span<const CliHelpEntry> entries) {
  constexpr size_t kTextColumn = 36;
  std::string out;
  for (const CliHelpEntry& entry : entries) {
    std::string line = "  " + MsgText(entry.usage);
    const std::string text = MsgText(entry.text);
    size_t at = 0;
    do {
      const size_t end = std::min(text.find('\n', at), text.size());
      // At least two blanks must separate the columns. A line wider than 34 columns is therefore
      // written alone, and its text begins on the next line.
      if (TextWidth(line) + 2 > kTextColumn) {
        out += line + "\n";
        line.clear();
      }
      // After the first round the line is empty, so continuation lines get all 36 blanks. An empty
      // piece adds nothing and leaves no trailing blanks.
      if (end > at) line += std::string(kTextColumn - TextWidth(line), ' ') + text.substr(at, end - at);
      out += line + "\n";
      line.clear();
      at = end + 1;
    } while (at <= text.size());
  }
  return out;
}

void CliMain(int argc, char** argv) {
  // Must precede Parse, which already builds its messages with MsgText.
  platform::MessagesOpen(kMessageDomain);
  // The three tests exclude each other: a later one is asked only when the earlier ones said no,
  // so at most one flag is set.
  const bool undo_command = CliIsUndoCommand(argc, argv);
  const bool repair_command = !undo_command && CliIsRepairCommand(argc, argv);
  const bool index_command = !undo_command && !repair_command && CliIsIndexCommand(argc, argv);
  const Command c =
      index_command || repair_command || undo_command ? Command{} : Parse(argc, argv);
  // The code below counts on ViewerMain to end the program, since RunCommand would take the empty
  // command name for --pack.
  if (!index_command && !repair_command && !undo_command && c.name.empty() && c.problem.empty()) {
    const std::string table = c.operands.empty() ? std::string() : std::string(c.operands[0]);
    App().no_mouse = c.no_mouse;
    // Has to happen before ViewerMain opens a table, as the setting applies to tables opened
    // afterwards.
    if (c.shared) CliShareTables();
    ViewerMain(table.c_str(), c.code_page);
  }
  state.code_page = c.code_page;
  // Installed before DbInit and RtStart, so that an error during the start is also reported as a
  // line on standard error.
  RtSetErrorHandler(ReportError);
  DbInit();
  RtStart(0, kBlockSize);
  UiInit();
  OutInit();
  UseProgressBar();
  if (repair_command) {
    // The repair writes its copy as a whole, then checks it: no end signal cuts it short.
    const RtJob repair(JobKind::kCheck, 0, false);
    CliRepairMain(argc, argv);
  }
  // Like the repair above, these have to end the program themselves: for them c is an empty
  // Command, which RunCommand cannot carry out.
  if (index_command) CliIndexMain(argc, argv);
  if (undo_command) CliUndoMain(argc, argv);
  // Reported only now because CliUsage leaves through RtSetStatus and RtQuit, which belong to the
  // started runtime.
  if (!c.problem.empty()) CliUsage(c.problem);
  try {
    RunCommand(c);
  } catch (const RtCancelled&) {
    // CliCancelled closes the tables but leaves temporary files alone, so they are deleted first.
    for (const std::string& name : state.temp_files) FileDelete(name);
    CliCancelled();
  }
  // Also the end for a command that returned after merely setting an error status, as a copy with
  // an unknown field does.
  Finish();
}

void CliCancelled() {
  PrintLine(stderr, "zemlak: " + (state.table.empty() ? std::string() : state.table + ": ") +
                        MsgText("cancelled, nothing changed"));
  RtSetStatus(RuntimeError::kCancelled);
  DbCloseAll();
  RtQuit();
}

namespace {

// Relies on the operand counts checked by Parse: operands[0] is read without a test, and the last
// branch can only be --pack.
void RunCommand(const Command& c) {
  if (c.name == "--help") {
    PrintHelp();
  } else if (c.name == "--version") {
    PrintVersion();
  } else if (c.name == "--structure") {
    OpenTable(c.operands[0]);
    PrintStructure();
  } else if (c.name == "--copy-to") {
    CsvExportOptions csv;
    if (c.csv) {
      csv.separator = c.separator;
      csv.encoding = c.encoding_page.value_or(CodePage::kUtf8);
      // A semicolon goes with the decimal comma, so 12.5 is written as 12,5; with a comma or tab
      // as separator the point stays.
      csv.style.decimal = c.separator == ';' ? ',' : '.';
      csv.style.german_dates = c.dates == "de";
      csv.deleted = c.deleted.value_or(CopyDeleted::kSkip);
      csv.fields = SplitList(c.fields);
    }
    // The keep default given here is for the forms other than CSV; the CSV form carries its own
    // choice, skip by default, in csv.deleted.
    CopyTo(c.out, c.operands[0], c.mode, c.encoding, c.deleted.value_or(CopyDeleted::kKeep),
           c.csv ? &csv : nullptr);
  } else if (c.name == "--append-from" || c.name == "--create") {
    // The two commands hold their names in opposite places. "--append-from IN.csv T.DBF" has the
    // CSV file in out and the table as operand; "--create T.DBF --from IN.csv" has the table in
    // out and the CSV file in from.
    CliImport import;
    import.from = c.name == "--create" ? c.from : c.out;
    import.table = c.name == "--create" ? c.out : c.operands[0];
    import.structure_of = c.structure_of;
    import.indexes = SplitList(c.indexes);
    import.code_page = c.code_page;
    import.options.separator = c.separator;
    import.options.encoding = c.encoding_page.value_or(CodePage::kUtf8);
    import.options.dry_run = c.dry_run;
    if (c.name == "--create") {
      CliCreateFrom(import);
    } else {
      CliAppendFrom(import);
    }
  } else {
    OpenTable(c.operands[0]);
    DbPack();
    // Removing records gives the later ones new numbers, so an index that still holds the old
    // numbers no longer fits; the note therefore comes after the pack.
    CliNoteIndexesLeftBehind(c.operands[0]);
  }
}

}  // namespace
}  // namespace zemlak
