/*
 * Repairs a damaged table into a new copy, and ends checks and repairs alike with a report as text
 * or JSON. Parse reads the arguments, NameFiles settles final and temporary names, DbRepairTable
 * writes the temporary table, RebuildIndexes adds the indexes and PutInPlace renames them. The
 * finished copy is then checked and handed to CliFinishCheck. RepairFiles carries the names
 * through these steps, whose order matters: nothing gets its final name until the temporary files
 * are complete. A CheckReport serves for problems found and for changes made; the Nouns passed
 * along tell them apart.
 */
#include "app/cli_check.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/cli_internal.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/runtime.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_repair.h"

namespace zemlak {
namespace {

constexpr CliHelpEntry kHelp[] = {
    {MsgId("zemlak --repair TABLE --to OUT [--index A.NDX[,B.NDX...]] [--blank-invalid]"),
     MsgId("write a repaired copy OUT (its memo file\n"
           "and the indexes rebuilt beside it), then\n"
           "check it; --blank-invalid blanks values\n"
           "that are no number, date or logical")},
};
// The names a repair's files have until they are complete, in OUT's directory.
constexpr std::string_view kRepairTemp = "@ZREP@";
// Parse answers these with "give one command only"; a command missing here would be called an
// unknown option instead. --repair is not listed because Parse skips it, even when it is given
// twice.
constexpr std::string_view kOtherCommands[] = {
    "--help", "-h", "--version", "--structure", "--copy-to", "--pack", "--append-from", "--create",
    "--create-index", "--reindex", "--check"};

// How the headings of a report count its lines: problems (a check) or changes (a
// repair), as catalog texts taking the kind and the count.
struct Nouns {
  // `none` is filled with the title alone, `one` and `many` with the title and then the count, so
  // the order of the %s matters.
  std::string_view none, one, many;
};
constexpr Nouns kProblems = {MsgId("%s: no problems"), MsgId("%s: %s problem"), MsgId("%s: %s problems")};
constexpr Nouns kChanges = {MsgId("%s: no changes"), MsgId("%s: %s change"), MsgId("%s: %s changes")};

std::string KindTitle(const CheckReport& report, CheckKind kind) {
  std::string title = MsgText(CheckKindName(kind));
  if (kind == CheckKind::kMemo && !report.memo.empty()) title += " " + report.memo;
  return title;
}

// One kind in text form: a heading with the count, its lines, the count of the lines
// not shown, its notes.
void PrintKind(const CheckReport& report, CheckKind kind, const Nouns& nouns) {
  const CheckKindReport& of = report.Of(kind);
  // A kind with notes but no problems still gets its heading, such as "memo file T.DBT: no
  // problems", for the notes to stand under.
  if (of.count == 0 && of.notes.empty()) return;
  const std::string title = KindTitle(report, kind);
  std::string heading = of.count == 0 ? MsgText(nouns.none, {title})
                                      : MsgCount(of.count, nouns.one, nouns.many,
                                                 {title, std::to_string(of.count)});
  if (of.losing > 0) {
    heading += MsgCount(of.losing, ", %s loses data when mended", ", %s lose data when mended",
                        {std::to_string(of.losing)});
  }
  CliPrintLine(heading);
  for (const CheckLine& line : of.lines) CliPrintLine("  " + line.text);
  // `count` goes on past the lines that were kept: 23 problems with one line kept print "... and
  // 22 more".
  if (of.count > of.lines.size()) {
    CliPrintLine("  " + MsgText("... and %s more", {std::to_string(of.count - of.lines.size())}));
  }
  for (const std::string& note : of.notes) CliPrintLine("  " + MsgText("note: %s", {note}));
}

void PrintReport(const CheckReport& report, const Nouns& nouns) {
  // Kinds print in the order of their enum values, which must run from 0 to kCheckKinds - 1.
  for (size_t k = 0; k < kCheckKinds; ++k) PrintKind(report, static_cast<CheckKind>(k), nouns);
}

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are none.
size_t Utf8Length(std::string_view s, size_t at) {
  const auto b = static_cast<uint8_t>(s[at]);
  // The lead byte gives the length. 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could
  // only begin overlong forms, so they give 0. ASCII gives 0 too, which is why Json asks only from
  // 0x80 up.
  const size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  // Tested before the loop reads ahead: 0xC3 as the last byte wants two bytes, finds one and gives
  // 0.
  if (n == 0 || at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<uint8_t>(s[at + i]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// `text` as a JSON string: UTF-8 kept, every other byte above 0x7F taken as the
// character of that number, control characters escaped.
std::string Json(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    // Must come before the printable range, which contains both characters and would pass them
    // unescaped.
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
    } else if (const size_t n = b >= 0x80 ? Utf8Length(text, i) : 0; n > 0) {
      out.append(text.substr(i, n));
      // The loop's own ++i covers the last byte of the sequence.
      i += n - 1;
    } else {
      out.append("\\u00").push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  out.push_back('"');
  return out;
}

// Indexed by the value of CheckKind, so there must be one entry per kind, in enum order. These
// keys do not go through the message catalog, so scripts see the same names in every language.
constexpr std::string_view kJsonKinds[] = {"header", "records", "memo", "indexes"};

// Unlike PrintKind, this writes a kind even when it is empty, so a reader finds the same keys each
// time; only "record" and "field" may be absent.
std::string JsonKind(const CheckKindReport& of) {
  std::string out = "{\"count\":" + std::to_string(of.count) +
                    ",\"losing\":" + std::to_string(of.losing) + ",\"problems\":[";
  for (size_t i = 0; i < of.lines.size(); ++i) {
    const CheckLine& line = of.lines[i];
    if (i > 0) out += ",";
    out += "{\"class\":" + std::to_string(static_cast<int>(line.cls));
    if (line.record != 0) out += ",\"record\":" + std::to_string(line.record);
    if (!line.field.empty()) out += ",\"field\":" + Json(line.field);
    out += ",\"text\":" + Json(line.text) + "}";
  }
  // Relies on `count` being at least the number of lines, as the difference is unsigned.
  // RebuildIndexes keeps to this by counting an index before it adds the line.
  out += "],\"more\":" + std::to_string(of.count - of.lines.size()) + ",\"notes\":[";
  for (size_t i = 0; i < of.notes.size(); ++i) out += (i > 0 ? "," : "") + Json(of.notes[i]);
  return out + "]}";
}

std::string JsonReport(const CheckReport& report) {
  std::string out = "{\"table\":" + Json(report.table) +
                    ",\"memo\":" + (report.memo.empty() ? "null" : Json(report.memo)) +
                    ",\"status\":" + std::to_string(static_cast<int>(report.Worst())) +
                    ",\"problems\":" + std::to_string(report.Problems()) + ",\"kinds\":{";
  for (size_t k = 0; k < kCheckKinds; ++k) {
    if (k > 0) out += ",";
    out += Json(kJsonKinds[k]) + ":" + JsonKind(report.kinds[k]);
  }
  return out + "}}";
}

// The command line of --repair, parsed.
struct RepairCommand {
  // Operands and OUT are views into argv, which lasts as long as the program; the index names are
  // strings of their own.
  std::vector<std::string_view> operands;
  std::string_view out;
  std::vector<std::string> indexes;
  RepairOptions options;
};

RepairCommand Parse(int argc, char** argv) {
  RepairCommand c;
  bool options = true;
  bool to_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves `i` on, so that the loop does not read the value again as an option. The next argument
    // is taken whatever it looks like: "--to -x" makes OUT "-x". Reading it relies on CliUsage not
    // returning.
    const auto value = [&]() {
      if (i + 1 >= argc) CliUsage(MsgText("%s needs its argument", {arg}));
      return std::string_view(argv[++i]);
    };
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--repair") {
      continue;
    } else if (options && arg == "--to") {
      if (to_given) CliUsage(MsgText("--to needs exactly one OUT"));
      c.out = value();
      to_given = true;
    } else if (options && arg == "--index") {
      const std::string_view list = value();
      // For "A.NDX,,B.NDX" the commas are at 5 and 6: the piece at 6 is empty and skipped, and the
      // last one ends at the list's size, 12. A further --index adds to the names already there.
      for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) c.indexes.emplace_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (options && arg == "--blank-invalid") {
      c.options.blank_invalid = true;
    } else if (options && std::find(std::begin(kOtherCommands), std::end(kOtherCommands), arg) !=
                              std::end(kOtherCommands)) {
      CliUsage(MsgText("give one command only"));
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      CliUsage(MsgText("unknown option %s", {arg}));
    } else {
      // Also takes a lone "-" and, after "--", names that begin with a dash.
      c.operands.push_back(arg);
    }
  }
  if (c.operands.size() != 1 || !to_given || c.out.empty()) {
    CliUsage(MsgText("--repair needs TABLE and --to OUT"));
  }
  return c;
}

// Whether `a` and `b` name one file (both existing).
bool SameFile(const std::string& a, const std::string& b) {
  // Compares the files themselves, so two spellings of a path or a link match. A missing file or
  // an empty name gives false, which lets a new OUT pass the tests in NameFiles.
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// The files of one repair: the outputs' final names and their temporary ones.
struct RepairFiles {
  // The three index lists match by position until RebuildIndexes shortens the output and temporary
  // ones.
  std::string table, out, out_memo, temp, temp_memo;
  std::vector<std::string> indexes, out_indexes, temp_indexes;
};

RepairFiles NameFiles(const RepairCommand& c) {
  RepairFiles f;
  const std::string table = PathWithDefaultExtension(c.operands[0], "DBF");
  f.table = PathFindAnyCase(table);
  if (f.table.empty()) f.table = table;
  f.out = PathWithDefaultExtension(c.out, "DBF");
  f.out_memo = DbMemoNameFor(f.out);
  const std::string dir = PathDirectory(f.out);
  f.temp = dir + std::string(kRepairTemp) + ".DBF";
  f.temp_memo = DbMemoNameFor(f.temp);
  const std::string memo = PathFindAnyCase(PathWithExtension(f.table, "DBT"));
  // `memo` is empty when no memo file is found, and then matches nothing. The last test catches an
  // OUT that names the memo file itself.
  if (SameFile(f.table, f.out) || SameFile(memo, f.out_memo) || SameFile(memo, f.out)) {
    CliUsage(MsgText("--to OUT must not name TABLE or its memo file"));
  }
  for (size_t i = 0; i < c.indexes.size(); ++i) {
    std::string index = DbIndexFileName(c.indexes[i]);
    if (index.empty()) index = PathWithDefaultExtension(c.indexes[i], "NDX");
    const std::string target = dir + PathFileName(index);
    // With OUT in the index's own directory, the target is the source index, which the rename
    // would overwrite.
    if (SameFile(index, target) || SameFile(f.table, target)) {
      CliUsage(MsgText("the rebuilt %s would replace %s: choose OUT in another directory",
                       {PathFileName(index), index}));
    }
    f.indexes.push_back(index);
    f.out_indexes.push_back(target);
    f.temp_indexes.push_back(dir + std::string(kRepairTemp) + std::to_string(i + 1) + ".NDX");
  }
  return f;
}

void CopyFile(const std::string& from, const std::string& to) {
  const int in = FileOpen(from, kOpenRead, ShareMode::kDenyNone, true);
  const int out = FileOpen(to, kOpenReadWrite | kOpenTruncate, ShareMode::kDenyAll, true);
  std::vector<uint8_t> piece(256 * 1024);
  uint32_t at = 0;
  // A read of 0 bytes ends the copy; the last piece may be shorter than the buffer, so only `got`
  // bytes are written.
  for (uint32_t got; (got = FileReadAt(in, at, piece)) > 0; at += got) {
    FileWriteAt(out, at, std::span<const uint8_t>(piece).first(got));
  }
  // Puts the content on disk before the file can be renamed to its final name.
  FileSync(out);
  FileClose(out);
  FileClose(in);
}

// Rebuilds the copies of the indexes on the repaired table; those that cannot be are
// removed and said so in the changes' indexes kind.
void RebuildIndexes(RepairFiles& f, CheckReport& changes) {
  if (f.indexes.empty()) return;
  CheckKindReport& of = changes.Of(CheckKind::kIndexes);
  DbOpen(f.temp, true);
  std::vector<std::string> kept, kept_out;
  for (size_t i = 0; i < f.indexes.size(); ++i) {
    // Stands when the source index does not exist; otherwise the rebuild's answer replaces it, and
    // an empty one means success.
    std::string problem = MsgText("it is missing");
    if (FileExists(f.indexes[i])) {
      CopyFile(f.indexes[i], f.temp_indexes[i]);
      problem = DbRebuildIndexFile(f.temp_indexes[i]);
    }
    // Counts failures as well as rebuilt indexes; past kCheckLinesPerKind only the count grows.
    ++of.count;
    std::string text = MsgText("%s: rebuilt from %s", {PathFileName(f.out_indexes[i]), f.indexes[i]});
    if (!problem.empty()) {
      text = MsgText("%s: not rebuilt: %s", {PathFileName(f.indexes[i]), problem});
      FileDelete(f.temp_indexes[i]);
    } else {
      kept.push_back(f.temp_indexes[i]);
      kept_out.push_back(f.out_indexes[i]);
    }
    if (of.lines.size() < kCheckLinesPerKind) {
      of.lines.push_back({CheckClass::kMendable, 0, {}, std::move(text)});
    }
  }
  DbClose();
  // Shortened together, so that PutInPlace still pairs each temporary name with its target.
  // `indexes` keeps the full list.
  f.temp_indexes = std::move(kept);
  f.out_indexes = std::move(kept_out);
}

// Puts every temporary file in place, the table last: until then no OUT exists.
void PutInPlace(const RepairFiles& f, bool memo) {
  for (size_t i = 0; i < f.temp_indexes.size(); ++i) {
    if (!FileRename(f.temp_indexes[i], f.out_indexes[i])) RtError(RuntimeError::kWriteFailed);
  }
  if (memo && !FileRename(f.temp_memo, f.out_memo)) RtError(RuntimeError::kWriteFailed);
  if (!memo) FileDelete(f.temp_memo);
  if (!FileRename(f.temp, f.out)) RtError(RuntimeError::kWriteFailed);
  // Comes after the last rename, so that an error above still finds the temporary names claimed.
  CliDropTemps();
  // Renames change the directory, so it is synced as well to make them last through a crash.
  FileSyncDirectory(PathDirectory(f.out));
}

}  // namespace

void CliFinishCheck(const CheckReport& report, std::string_view table,
                    std::span<const std::string> indexes, bool json) {
  if (json) {
    CliPrintLine(JsonReport(report));
  } else {
    PrintReport(report, kProblems);
  }
  switch (report.Worst()) {
    case CheckClass::kSound: break;
    case CheckClass::kMendable: RtSetStatus(RuntimeError::kCommandFailed); break;
    case CheckClass::kLoses: RtSetStatus(RuntimeError::kCheckLoss); break;
  }
  // Goes to standard error even with `json`, so that standard output holds nothing but the object.
  if (const uint32_t problems = report.Problems(); problems > 0) {
    CliPrintLine("zemlak: " + std::string(table) + ": " +
                     MsgCount(problems, "%s problem", "%s problems", {std::to_string(problems)}),
                 true);
    return;
  }
  if (json) return;
  std::string checked(table);
  for (const std::string& index : indexes) checked += ", " + index;
  CliPrintLine(MsgText("no problems found in %s", {checked}));
}

bool CliIsRepairCommand(int argc, char** argv) {
  // Stops at "--" as Parse does: after it, "--repair" is an operand.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "--repair") return true;
  }
  return false;
}

std::span<const CliHelpEntry> CliRepairHelp() { return kHelp; }

void CliRepairMain(int argc, char** argv) {
  const RepairCommand c = Parse(argc, argv);
  RepairFiles f = NameFiles(c);
  CliSetSubject(f.table);
  // Claimed before DbRepairTable and RebuildIndexes write under these names.
  CliClaimTemp(f.temp);
  CliClaimTemp(f.temp_memo);
  for (const std::string& name : f.temp_indexes) CliClaimTemp(name);
  RepairResult result = DbRepairTable(f.table, f.temp, f.temp_memo, c.options);
  if (!result.written) {
    CliPrintLine("zemlak: " + f.table + ": " +
                     MsgText("cannot be repaired: no field descriptors were found"),
                 true);
    RtSetStatus(RuntimeError::kCheckLoss);
    RtQuit();
  }
  // Must run before PutInPlace and the report: it removes failed indexes from `f` and adds its
  // lines to the changes.
  RebuildIndexes(f, result.changes);
  PutInPlace(f, result.memo);
  CliPrintLine(MsgCount(result.records, "repaired %s into %s: %s record",
                        "repaired %s into %s: %s records",
                        {f.table, f.out, std::to_string(result.records)}));
  PrintReport(result.changes, kChanges);
  CliSetSubject(f.out);
  // Opens the files by their final names, with only the indexes that were rebuilt. What this check
  // finds, not the number of changes, sets the exit status.
  const CheckReport check = DbCheckFiles(f.out, f.out_indexes);
  CliPrintLine(MsgText("check of %s:", {f.out}));
  CliFinishCheck(check, f.out, f.out_indexes, false);
  DbCloseAll();
  RtQuit();
}

}  // namespace zemlak
