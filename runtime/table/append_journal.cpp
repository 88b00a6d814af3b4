/*
 * Keeps a text journal beside a table while an append changes its files, so that an interrupted
 * append can later be taken back or finished. BeginAppend turns the plan into text with
 * JournalText and keeps the open journal in the process-wide `state`; CommitAppend adds the
 * closing word to it, renames the copies and clears `state`, so one append runs at a time and the
 * calls come in that order. SettleAppend and SettleAppendAtEnd both go through Settle, which reads
 * the text back with ParseJournal and then either calls Undo or finishes the renames.
 */
#include "runtime/table/append_journal.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/platform/directory.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/pack_swap.h"
#include "runtime/table/table_testing.h"

namespace zemlak::table_internal {
namespace {

constexpr std::string_view kPrefix = "@ZIMP@";
constexpr std::string_view kJournalHead = "ZEMLAK IMPORT 1";
constexpr std::string_view kWhole = "END";
constexpr std::string_view kDone = "DONE";
constexpr uint32_t kJournalLimit = 1 << 20;  // bytes; a longer file is no journal of ours
// Three date bytes, then the four of the record count, which Undo therefore reads at offset 3 of
// the saved head.
constexpr size_t kHeadBytes = 7;             // header bytes 1..7: date, record count

// The append under way in this process: its journal, held open until it is settled.
struct JournalState {
  std::string journal;
  // Below zero when no append is under way; SettleAppendAtEnd then has nothing to do.
  int handle = -1;
  // Length of the text up to and including the "END" line, and so the offset at which CommitAppend
  // writes "DONE".
  uint64_t size = 0;
  // Absolute paths, so that a change of the current directory between begin and commit does not
  // misdirect the renames.
  std::vector<std::pair<std::string, std::string>> swaps;
};
JournalState state;

// Every name and byte string of the journal as "x" and its bytes in hex, so that a
// name may hold blanks and line ends and an empty string is still a word.
std::string Hex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "x";
  for (const char c : bytes) {
    // Without the cast a signed char above 127 would give a negative index. The bytes 'A' and line
    // end become "x410a".
    text.push_back(kDigits[static_cast<uint8_t>(c) >> 4]);
    text.push_back(kDigits[static_cast<uint8_t>(c) & 15]);
  }
  return text;
}

bool Unhex(std::string_view text, std::string& bytes) {
  // The "x" and two digits a byte make a valid length odd; "x" alone is the empty string.
  if (text.empty() || text[0] != 'x' || text.size() % 2 != 1) return false;
  bytes.clear();
  for (size_t i = 1; i < text.size(); i += 2) {
    uint8_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // from_chars stops quietly at the first character that is no hex digit: "4g" yields 4 with
    // `end` one short, which only this comparison catches.
    if (error != std::errc() || end != text.data() + i + 2) return false;
    bytes.push_back(static_cast<char>(value));
  }
  return true;
}

// Takes the word only as a whole and only within the range of T: "12a", an empty word, or
// 4294967296 for a uint32_t are refused.
template <typename T>
bool Number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The words are views into `line`, whose text must outlive them. Two blanks in a row give an empty
// word, which upsets the word counts that ParseJournal checks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

std::string Absolute(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  const std::string cwd = platform::CurrentDirectory();
  return cwd.empty() ? std::string(path) : cwd + "/" + std::string(path);
}

std::string JournalText(const AppendPlan& plan) {
  std::string text(kJournalHead);
  text += "\ntable ";
  if (plan.in_place) {
    const std::string_view head(reinterpret_cast<const char*>(plan.head.data()), plan.head.size());
    // Only the file name is stored; ParseJournal puts the directory of the journal itself before
    // it.
    text += Hex(PathFileName(plan.table)) + " " + std::to_string(plan.table_size) + " " +
            std::to_string(plan.records_end) + " " + Hex(head) + " " + Hex(plan.tail) + " " +
            std::to_string(plan.new_table_size) + " " + std::to_string(plan.new_count);
  } else {
    text += "-";
  }
  text += "\nmemo ";
  if (plan.in_place && !plan.memo.empty()) {
    const std::string_view head(reinterpret_cast<const char*>(plan.memo_head.data()),
                                plan.memo_head.size());
    text += Hex(PathFileName(plan.memo)) + " " + std::to_string(plan.memo_size) + " " + Hex(head) +
            " " + std::to_string(plan.new_memo_size);
  } else {
    text += "-";
  }
  for (const auto& [from, to] : plan.swaps) {
    text += "\nswap " + Hex(Absolute(from)) + " " + Hex(Absolute(to));
  }
  return text.append("\n").append(kWhole).append("\n");
}

// A journal as read back: whole (it reached "END"), committed ("DONE").
struct Journal {
  bool whole = false;
  bool done = false;
  AppendPlan plan;
};

// Reads `text`; a journal that is not whole is reported as such (nothing had changed).
Journal ParseJournal(std::string_view text, const std::string& dir) {
  // Each early return leaves `whole` false while `plan` may be partly filled, so the plan may be
  // used only after `whole` has been checked.
  Journal j;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // a last line without its end is cut off
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  // The shortest whole journal has four lines: head, table, memo and "END".
  if (lines.size() < 4 || lines[0] != kJournalHead) return j;
  AppendPlan& p = j.plan;
  std::string bytes;
  const std::vector<std::string_view> table = Words(lines[1]);
  if (table.size() == 2 && table[0] == "table" && table[1] == "-") {
    p.in_place = false;
  } else if (table.size() == 8 && table[0] == "table" && Unhex(table[1], bytes) &&
             bytes.find('/') == std::string::npos && !bytes.empty()) {
    p.in_place = true;
    // A name with a slash was refused above, so the path stays in the journal's directory.
    p.table = dir + bytes;
    std::string head;
    if (!Number(table[2], p.table_size) || !Number(table[3], p.records_end) ||
        !Unhex(table[4], head) || head.size() != kHeadBytes || !Unhex(table[5], p.tail) ||
        !Number(table[6], p.new_table_size) || !Number(table[7], p.new_count)) {
      return j;
    }
    std::copy(head.begin(), head.end(), p.head.begin());
  } else {
    return j;
  }
  const std::vector<std::string_view> memo = Words(lines[2]);
  if (memo.size() == 5 && memo[0] == "memo" && p.in_place && Unhex(memo[1], bytes) &&
      bytes.find('/') == std::string::npos && !bytes.empty()) {
    p.memo = dir + bytes;
    std::string head;
    if (!Number(memo[2], p.memo_size) || !Unhex(memo[3], head) || head.size() != 4 ||
        !Number(memo[4], p.new_memo_size)) {
      return j;
    }
    std::copy(head.begin(), head.end(), p.memo_head.begin());
  } else if (memo.size() != 2 || memo[0] != "memo" || memo[1] != "-") {
    return j;
  }
  // The swap lines start at index 3; without swaps, "END" stands there.
  size_t at = 3;
  for (; at < lines.size() && lines[at].starts_with("swap "); ++at) {
    const std::vector<std::string_view> swap = Words(lines[at]);
    std::string from;
    std::string to;
    if (swap.size() != 3 || !Unhex(swap[1], from) || !Unhex(swap[2], to)) return j;
    p.swaps.emplace_back(from, to);
  }
  if (at >= lines.size() || lines[at] != kWhole) return j;
  j.whole = true;
  // "DONE" counts only directly after "END" and with its line end. A half-written "DON" was
  // dropped when the lines were split, so the append is undone; that is right because no rename
  // starts before "DONE" is synced.
  j.done = at + 1 < lines.size() && lines[at + 1] == kDone;
  return j;
}

// A failed sync is only reported here; BeginAppend raises an error instead, since no file may
// change before the journal's name is on the disk.
void SyncOrNotice(const std::string& dir) {
  if (!FileSyncDirectory(dir)) DbNotify(DbNoticeKind::kNotDurable, dir.empty() ? "." : dir);
}

void DropJournal(const std::string& journal) {
  if (!FileDelete(journal)) DbNotify(DbNoticeKind::kNotRemoved, journal);
  SyncOrNotice(PathDirectory(journal));
}

// UINT64_MAX marks failure; FileTrySize reports 32 bits, so no real size equals it.
uint64_t SizeOf(int handle) {
  uint32_t size = 0;
  return FileTrySize(handle, size) == RuntimeError::kNone ? size : UINT64_MAX;
}

// A file the undo cuts back: open, and its size within what the append could have made.
struct UndoFile {
  int handle = -1;
  ~UndoFile() { FileClose(handle); }
  bool Open(const std::string& name, uint64_t old_size, uint64_t new_size) {
    handle = FileOpen(name, kOpenReadWrite, ShareMode::kDenyAll, false);
    const uint64_t size = handle < 0 ? UINT64_MAX : SizeOf(handle);
    // With old size 1000 and new size 1400, anything from 1000 to 1400 passes, since the append
    // may have stopped at any point; 999 and 1401 are refused. The maximum keeps the old size
    // acceptable even when the new one is smaller.
    return size >= old_size && size <= std::max(old_size, new_size);
  }
};

// Puts the table and memo file back as the journal had them: cut to their old sizes,
// their old bytes written back. False when they are not what the append left (another
// program changed them since) or a write failed; nothing is touched in the first case.
bool Undo(const AppendPlan& p) {
  // Without growth in place only copies were made, and Settle deletes those.
  if (!p.in_place) return true;
  UndoFile table;
  UndoFile memo;
  // All checks, the memo file's included, come before the first write, so a refusal leaves both
  // files as found.
  if (!table.Open(p.table, p.table_size, p.new_table_size)) return false;
  std::array<uint8_t, 4> count{};
  uint32_t got = 0;
  if (FileTryReadAt(table.handle, dbf::kRecCountOffset, count, got) != RuntimeError::kNone ||
      got != count.size()) {
    return false;
  }
  const uint32_t now = dbf::GetU32(count, 0);
  // The header holds either the old count or the complete new one. With 10 before and 15 planned,
  // a 12 shows that something else wrote the table.
  if (now != dbf::GetU32(std::span(p.head).subspan(3), 0) && now != p.new_count) return false;
  if (!p.memo.empty() && !memo.Open(p.memo, p.memo_size, p.new_memo_size)) return false;
  const auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // The first failure stops the chain. Settle then keeps the journal and the undo can be repeated:
  // the steps write the same old bytes again, and a partly restored file still passes the checks
  // above. With records_end 1000 and table_size 1001, the one tail byte goes to 1000 and the file
  // is cut to 1001.
  bool sound = FileTryWriteAt(table.handle, static_cast<int64_t>(p.records_end), bytes(p.tail)) ==
                   RuntimeError::kNone &&
               FileTryTruncate(table.handle, static_cast<uint32_t>(p.table_size)) ==
                   RuntimeError::kNone &&
               FileTryWriteAt(table.handle, dbf::kDateOffset, p.head) == RuntimeError::kNone &&
               FileTrySync(table.handle) == RuntimeError::kNone;
  if (sound && memo.handle >= 0) {
    sound = FileTryTruncate(memo.handle, static_cast<uint32_t>(p.memo_size)) ==
                RuntimeError::kNone &&
            FileTryWriteAt(memo.handle, 0, p.memo_head) == RuntimeError::kNone &&
            FileTrySync(memo.handle) == RuntimeError::kNone;
  }
  return sound;
}

// Settles the journal `journal`; false when it could not (after the notice).
bool Settle(const std::string& journal, std::string_view table) {
  const int handle = FileOpen(journal, kOpenReadWrite, ShareMode::kDenyAll, false);
  // An append under way elsewhere holds its journal: it is not interrupted.
  if (handle < 0) return true;
  std::string text(kJournalLimit, '\0');
  uint32_t got = 0;
  const RuntimeError read =
      FileTryReadAt(handle, 0, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()), got);
  FileClose(handle);
  text.resize(read == RuntimeError::kNone ? got : 0);
  const Journal j = ParseJournal(text, PathDirectory(journal));
  const std::string name(table);
  if (!j.whole) {
    // Cut short before anything was changed.
    DropJournal(journal);
    DbNotify(DbNoticeKind::kImportUndone, name);
    return true;
  }
  if (!j.done) {
    // Comes before the copies are deleted: if it fails, they and the journal remain for another
    // attempt.
    if (!Undo(j.plan)) {
      DbNotify(DbNoticeKind::kImportStuck, name);
      return false;
    }
    for (const auto& [from, to] : j.plan.swaps) {
      // A copy may be absent because the append stopped before making it or an earlier undo
      // removed it.
      if (FileExists(from) && !FileDelete(from)) DbNotify(DbNoticeKind::kNotRemoved, from);
    }
    DropJournal(journal);
    DbNotify(DbNoticeKind::kImportUndone, name);
    return true;
  }
  // Can be repeated after a break: if the first of three renames was done, its copy is missing and
  // is skipped, and the other two follow.
  for (const auto& [from, to] : j.plan.swaps) {
    if (!FileExists(from)) continue;  // already in place
    if (!FileRename(from, to)) {
      DbNotify(DbNoticeKind::kImportStuck, name);
      return false;
    }
    SyncOrNotice(PathDirectory(to));
  }
  DropJournal(journal);
  DbNotify(DbNoticeKind::kImportCompleted, name);
  return true;
}

}  // namespace

std::string AppendJournalName(std::string_view table) {
  return PathDirectory(table) + std::string(kPrefix) + PathFileName(table) + ".JNL";
}

std::string AppendCopyName(std::string_view path) {
  return PathDirectory(path) + std::string(kPrefix) + PathFileName(path);
}

void BeginAppend(const AppendPlan& plan) {
  const std::string journal = AppendJournalName(plan.table);
  const int handle = FileCreateTemp(journal);
  if (handle < 0) {
    DbNotify(DbNoticeKind::kInTheWay, journal);
    RtError(RuntimeError::kOpenFailed);
  }
  // Set before the journal is written, so that an error raised further down still leaves
  // SettleAppendAtEnd something to settle.
  state.journal = journal;
  state.handle = handle;
  state.swaps.clear();
  for (const auto& [from, to] : plan.swaps) state.swaps.emplace_back(Absolute(from), Absolute(to));
  const std::string text = JournalText(plan);
  FileWrite(handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  FileSync(handle);
  state.size = text.size();
  if (!FileSyncDirectory(PathDirectory(journal))) RtError(RuntimeError::kWriteFailed);
}

void CommitAppend() {
  const std::string done = std::string(kDone) + "\n";
  FileWriteAt(state.handle, static_cast<int64_t>(state.size),
              {reinterpret_cast<const uint8_t*>(done.data()), done.size()});
  // This sync is the point of commitment and must precede the first rename. Otherwise a power loss
  // could leave a replaced index beside a journal without "DONE", whose undo would cut the table
  // back under it.
  FileSync(state.handle);
  for (const auto& [from, to] : state.swaps) {
    // The error leaves `state` set and the journal in place, so the remaining renames can still be
    // completed.
    if (!FileRename(from, to)) RtError(RuntimeError::kWriteFailed);
    SyncOrNotice(PathDirectory(to));
  }
  FileClose(state.handle);
  DropJournal(state.journal);
  state = JournalState();
}

void SettleAppend(std::string_view table) {
  // The journal is named after the table as it was opened, which names it exactly: no
  // directory search on every open.
  const std::string journal = AppendJournalName(table);
  if (!FileExists(journal)) return;
  if (!Settle(journal, table)) RtError(RuntimeError::kOpenFailed);
}

// Lets go of the journal without settling it, so it stays on the disk as after a killed process
// and the next SettleAppend finds it.
void ResetAppendForTest() {
  FileClose(state.handle);
  state = JournalState();
}

void SettleAppendAtEnd() {
  if (state.handle < 0) return;
  // Settle opens the journal denying all sharing and takes a failed open for an append elsewhere,
  // so our own handle must be closed first.
  FileClose(state.handle);
  const std::string journal = state.journal;
  state = JournalState();
  const size_t at = journal.rfind(kPrefix);
  std::string table = journal.substr(0, at) + journal.substr(at + kPrefix.size());
  table.resize(table.size() - 4);  // ".JNL"
  // The result is dropped: a failure has already been reported by notice, and the journal stays
  // for the next open.
  Settle(journal, table);
}

}  // namespace zemlak::table_internal
