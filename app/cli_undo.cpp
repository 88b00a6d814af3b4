/*
 * Lists the changes the undo journal holds for one table, or takes back the newest of them when a
 * count is given. CliUndoMain parses the arguments, checks the table and the journal settings, and
 * has a change that was cut short settled before it reads the history or takes anything back.
 * Listing and taking back word a change through the same Described, so both outputs match. Errors
 * in the arguments end in CliUsage, later ones in Fail, and both end the program.
 */
#include "app/cli_undo.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/start.h"
#include "runtime/core/undo_history.h"
#include "runtime/core/undo_journal.h"
#include "runtime/core/undo_store.h"
#include "runtime/platform/state_files.h"

namespace zemlak {
namespace {

using undo::ChangeKind;
using undo::GroupKind;

constexpr CliHelpEntry kHelp[] = {
    {MsgId("zemlak --undo TABLE"), MsgId("the changes of TABLE the undo journal holds,\n"
                                         "newest numbered 1")},
    {MsgId("zemlak --undo TABLE --last N"), MsgId("take back the N newest changes,\nbyte for byte")},
};

[[noreturn]] void Finish() { RtQuit(); }

// Sets the failure status before Finish, which quits without setting one itself. It never returns,
// so callers need no return after it.
[[noreturn]] void Fail(std::string_view table, const std::string& text) {
  CliPrintLine("zemlak: " + std::string(table) + ": " + text, true);
  RtSetStatus(RuntimeError::kCommandFailed);
  Finish();
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// What a change was, in words.
std::string Described(const undo::BeginRecord& b, std::string_view new_value) {
  const std::string record = MsgText("record %s", {std::to_string(b.record)});
  switch (b.change) {
    case ChangeKind::kCell:
      return record + "  " + b.field + ": " + Quoted(b.old_value) + " -> " + Quoted(new_value);
    case ChangeKind::kRecall: return record + "  " + MsgText("recalled (mark deleted taken off)");
    case ChangeKind::kAppend: return record + "  " + MsgText("new record (F3)");
    case ChangeKind::kMemo:
      return record + "  " + MsgText("memo %s", {b.field}) + ": " + Quoted(b.old_value) + " -> " +
             Quoted(new_value);
    // For a pack, new_value carries the count of removed records as text, not a field's content.
    case ChangeKind::kPack:
      return record + "  " +
             MsgText("deleted and packed (F4), %s records removed", {std::string(new_value)});
    case ChangeKind::kMark: return record + "  " + MsgText("marked deleted (F4 on a shared table)");
    case ChangeKind::kNone: break;
  }
  return MsgText("writes outside a change");
}

// The words for a refusal, empty for kNone. For kJournal and kFailed the text comes from the last
// recorded file failure and not from `out`, so call this before doing further file work.
std::string Reason(const UndoOutcome& out) {
  switch (out.refusal) {
    case UndoRefusal::kNone: return {};
    case UndoRefusal::kNothing: return MsgText("no change left to take back");
    case UndoRefusal::kIrreversible:
      return MsgText("it cannot be taken back (the journal kept nothing to do it with)");
    case UndoRefusal::kChangedSize:
      return MsgText("%s was changed since by another program (its size differs)", {out.file});
    case UndoRefusal::kChangedTime:
      return MsgText("%s was changed since by another program (its modification time differs)",
                     {out.file});
    case UndoRefusal::kChangedBytes:
      return MsgText("%s was changed since by another program (the bytes to restore differ)",
                     {out.file});
    case UndoRefusal::kKeptMissing: return MsgText("the kept file %s is gone", {out.file});
    case UndoRefusal::kInUse: return MsgText("%s is in use by another program", {out.file});
    case UndoRefusal::kForeign:
      return MsgText("%s is no file beside the table (give its indexes with --index)",
                     {out.file});
    case UndoRefusal::kJournal:
    case UndoRefusal::kFailed: {
      const FileFailure& f = FileLastFailure();
      return (f.name.empty() ? std::string() : f.name + ": ") +
             std::string(RtFileFaultText(f.fault, MsgLanguage()));
    }
  }
  return {};
}

// The journal's changes, session by session, the newest in effect numbered 1.
void List(std::string_view table, const UndoHistory& h) {
  // Runs parallel to h.groups; 0 marks a group that is not in effect and is listed with "-".
  std::vector<int> number(h.groups.size(), 0);
  int n = 0;
  // h.done holds indexes into h.groups and is walked from its end, so its last change gets 1. With
  // done = {0, 2, 3}, all of them changes, group 3 gets 1, group 2 gets 2, group 0 gets 3, and
  // group 1 stays 0. Groups of another kind use up no number.
  for (size_t k = h.done.size(); k-- > 0;) {
    if (h.groups[h.done[k]].begin.kind == GroupKind::kChange) number[h.done[k]] = ++n;
  }
  uint64_t session = 0;
  bool any = false;
  for (size_t i = 0; i < h.groups.size(); ++i) {
    const UndoGroupView& g = h.groups[i];
    if (g.begin.kind != GroupKind::kChange) continue;
    // `any` forces the heading before the first listed change, whatever its session number, even
    // one equal to the initial 0.
    if (!any || g.ref.session != session) {
      session = g.ref.session;
      CliPrintLine(MsgText("Session %s, process %s",
                           {platform::LocalTimeText(g.session_started), std::to_string(g.process)}));
    }
    any = true;
    // Drops the first 11 characters and keeps the rest as the time. The text must be at least that
    // long, as substr throws when the start lies past the end.
    const std::string time = platform::LocalTimeText(g.begin.time).substr(11);
    std::string line = number[i] > 0 ? std::to_string(number[i]) : "-";
    // Pads the number to four columns: "7" gets three spaces, "12345" none. The size test keeps
    // the unsigned subtraction from wrapping.
    line = std::string(line.size() < 4 ? 4 - line.size() : 0, ' ') + line + "  " + time + "  " +
           Described(g.begin, g.new_value);
    if (!g.complete) line += "  " + MsgText("(cut short)");
    if (number[i] == 0 && g.taken_back_by >= 0) line += "  " + MsgText("(taken back)");
    if ((g.begin.flags & undo::kIrreversible) != 0) line += "  " + MsgText("(cannot be taken back)");
    CliPrintLine(line);
  }
  if (!any) CliPrintLine(MsgText("%s: the undo journal holds no change", {std::string(table)}));
  if (h.other_sessions > 0) {
    CliPrintLine(MsgText("(a running zemlak is journaling this table: its changes are not shown)"));
  }
}

// The whole text must be a number from 1 that fits 32 bits: "3x" leaves a rest, "-1" is no
// unsigned number, "4294967296" overflows, and "0" fails the last test. The caller relies on 0
// being refused.
bool ParseCount(std::string_view text, uint32_t& n) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() && n >= 1;
}

}  // namespace

std::span<const CliHelpEntry> CliUndoHelp() { return kHelp; }

bool CliIsUndoCommand(int argc, char** argv) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "--undo") return true;
  }
  return false;
}

// The operands are counted only after the loop, so the options may stand before or after the
// table. A repeated --last replaces the earlier value, while the names of a repeated --index add
// up.
void CliUndoMain(int argc, char** argv) {
  std::vector<std::string_view> operands;
  std::string_view last;
  std::vector<std::string> indexes;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--undo") {
      continue;
    } else if (options && (arg == "--last" || arg == "--index")) {
      if (i + 1 >= argc) CliUsage(MsgText("%s needs its argument", {arg}));
      const std::string_view value = argv[++i];
      if (arg == "--last") {
        last = value;
      } else {
        // Splits at commas and skips empty names. For "A.NDX,,B.NDX" `at` goes 0, 6, 7 and then
        // 13, past the size of 12, which ends the loop; the empty piece at 6 adds nothing.
        for (size_t at = 0; at <= value.size();) {
          const size_t comma = std::min(value.find(',', at), value.size());
          if (comma > at) indexes.emplace_back(value.substr(at, comma - at));
          at = comma + 1;
        }
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here: it counts as an operand, as does everything after "--".
      CliUsage(MsgText("--undo takes only --last N and --index"));
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.size() != 1) CliUsage(MsgText("--undo needs exactly one TABLE"));
  uint32_t count = 0;
  if (!last.empty() && !ParseCount(last, count)) CliUsage(MsgText("--last N takes a number from 1"));
  const std::string_view table = operands[0];
  CliSetSubject(table);
  if (!FileExists(table)) Fail(table, MsgText("no such table"));
  const UndoConfig config = UndoConfigFromEnvironment();
  if (config.dir.empty()) Fail(table, MsgText("the undo journal is off (ZEMLAK_UNDO_BYTES=0)"));
  UndoEnable(config);
  // Must come before the history is loaded or a change taken back, so that both start from the
  // settled state. Giving up is reported but does not end the command.
  switch (UndoSettle(table).result) {
    case UndoSettled::kNone: break;
    case UndoSettled::kTakenBack:
      CliPrintLine(MsgText("a change cut short was taken back first"));
      break;
    case UndoSettled::kGivenUp:
      CliPrintLine(MsgText("a change cut short cannot be taken back: nothing before it can be"),
                   true);
      break;
  }
  // ParseCount never accepts 0, so 0 here means that no count was given and the changes are only
  // listed.
  if (count == 0) {
    // The journal's directory is derived from the absolute path, so the name as typed is resolved
    // first.
    const std::string path = platform::AbsolutePath(table);
    List(table, UndoLoadHistory(undo::TableDirectory(config.dir, path)));
    Finish();
  }
  UndoAttach(table, {}, indexes);
  // Each round takes back one change and stops at the first refusal; those already taken back stay
  // so. With --last 3 and only two changes left, two lines are printed, then the third round fails
  // with exit status 1.
  for (uint32_t i = 0; i < count; ++i) {
    const UndoOutcome out = UndoTakeBack();
    if (out.refusal != UndoRefusal::kNone) {
      // With nothing left there is no change to describe, so the reason stands alone.
      if (out.refusal == UndoRefusal::kNothing) Fail(table, Reason(out));
      Fail(table, MsgText("%s cannot be taken back: %s",
                          {Described(out.change, out.new_value), Reason(out)}));
    }
    CliPrintLine(MsgText("taken back: %s", {Described(out.change, out.new_value)}));
  }
  Finish();
}

}  // namespace zemlak
