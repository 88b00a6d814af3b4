/*
 * Wraps each change of the table in a journal entry and takes entries back on request. A writer
 * calls AppChangeBegin, writes only if that returns true, and then calls AppChangeEnd; the grid's
 * cell edits go through the same pair by way of a hook. Taking back releases the table's files,
 * lets the journal restore them, opens them again and puts the grid on the record concerned.
 * Results and refusals appear as a notice on the bottom row, which stays until AppClearNotice
 * redraws the frame.
 */
#include "app/journal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/browse_commands.h"
#include "app/deleted_records.h"
#include "app/viewer_state.h"
#include "runtime/core/error_codes.h"
#include "runtime/core/file.h"
#include "runtime/core/undo_history.h"
#include "runtime/core/undo_journal.h"
#include "runtime/platform/cp437.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/video.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/get_read.h"
#include "runtime/values/code_page.h"

namespace zemlak {
namespace {

using undo::ChangeKind;

// What one change may write besides its own bytes: a block of records, and a block of
// pages for every index it updates.
constexpr uint64_t kBlockReserve = 64 * 1024;
// Counted in characters, not bytes; see AppShortText.
constexpr size_t kShortText = 40;
constexpr std::string_view kFrameColour = "W+/R";

// Lives from one call to the next: the cell hook is called separately for begin and end, and a
// notice is cleared long after it was shown.
struct JournalState {
  bool notice_shown = false;
  std::string cell_field;  // the cell being edited, journaled as one change
  bool cell_open = false;
};
JournalState state;

std::string Screen(std::string_view utf8) { return platform::Cp437FromUtf8(utf8); }

// The reason a change is refused, from the failure the journal noted.
std::string RefusalReason() {
  // Holds the latest failure only, so it has to be read before another file operation can replace
  // it.
  const FileFailure& failure = FileLastFailure();
  return std::string(RtFileFaultText(failure.fault, ErrorLanguage::kGerman));
}

// The grid's cell edit hook: the edit of one cell is one change.
bool CellEdit(bool begin, std::string_view field) {
  if (begin) {
    state.cell_field = field;
    // The old value is read now, while the record still holds it. A false result goes back to the
    // grid as the refusal of the edit.
    state.cell_open = AppChangeBegin(ChangeKind::kCell, DbRecNo(), field, AppFieldText(field));
    return state.cell_open;
  }
  // A refused begin opened nothing, so there is nothing to close. The new value is read from the
  // record under the name kept at the start.
  if (state.cell_open) AppChangeEnd(AppFieldText(state.cell_field));
  state.cell_open = false;
  return true;
}

// A file that cannot be opened counts as 0 bytes.
uint64_t FileSize(std::string_view name) {
  const int handle = FileOpen(name, kOpenRead, ShareMode::kDenyNone, false);
  uint32_t size = 0;
  if (handle >= 0) FileTrySize(handle, size);
  FileClose(handle);
  return size;
}

// "Änderung an NAME in Satz 12" and the like: what a change was (code page 437).
std::string Described(const undo::BeginRecord& change) {
  const std::string record = std::to_string(change.record);
  switch (change.change) {
    case ChangeKind::kCell: return "\x8E" "nderung an " + Screen(change.field) + " in Satz " + record;
    // The literal is split after \x81 because the c that follows is a hex digit and would be read
    // as part of the escape.
    case ChangeKind::kRecall: return "Zur\x81" "ckholen von Satz " + record;
    case ChangeKind::kAppend: return "Neuer Satz " + record;
    case ChangeKind::kMemo: return "Memo-\x8E" "nderung in Satz " + record;
    case ChangeKind::kPack: return "L\x94schen von Satz " + record;
    case ChangeKind::kMark: return "L\x94schmarke von Satz " + record;
    case ChangeKind::kNone: break;
  }
  return "\x8E" "nderung";
}

// Why a take-back was refused, on the screen.
std::string Refused(const UndoOutcome& out) {
  switch (out.refusal) {
    case UndoRefusal::kNone:
    case UndoRefusal::kNothing: return "Nichts zur\x81" "ckzunehmen";
    case UndoRefusal::kIrreversible: return Described(out.change) + " kann nicht zur\x81" "ckgenommen werden";
    // Size, time and content are told apart by the journal but mean the same to the user.
    case UndoRefusal::kChangedSize:
    case UndoRefusal::kChangedTime:
    case UndoRefusal::kChangedBytes:
      return "Datei wurde seither von anderer Seite ge\x84ndert";
    case UndoRefusal::kKeptMissing: return "Die aufbewahrte Datei fehlt";
    case UndoRefusal::kInUse: return "Datei wird von einem anderen Programm benutzt";
    case UndoRefusal::kForeign: return "Datei liegt nicht bei der Tabelle: " + Screen(out.file);
    case UndoRefusal::kJournal:
    case UndoRefusal::kFailed: return "Nicht m\x94glich: " + Screen(RefusalReason());
  }
  return {};
}

// Takes back the newest change (or, with `redo`, the newest take-back) with the table
// closed meanwhile; the grid then stands on the record changed.
void TakeBack(bool redo) {
  // An open memo or a field being edited works on the current record, so the files must not be
  // exchanged beneath it.
  if (DbCurrent() == nullptr || App().memo_open || ReadCurrentGet() != nullptr) {
    Alarm();
    return;
  }
  if (!UndoEnabled() || !UndoNext(redo)) {
    Alarm();
    AppShowNotice(redo ? "Nichts wiederherzustellen" : "Nichts zur\x81" "ckzunehmen");
    return;
  }
  // Remembered for the cases that name no record to go to: a refusal, or a change with record 0.
  const uint32_t at = DbRecNo();
  DbReleaseFiles();
  const UndoOutcome out = UndoTakeBack(redo);
  // Must follow in every case, refused or not, as the lines below need the table open. The marks
  // are forgotten because the restored bytes may carry other ones.
  DbRetakeFiles();
  AppForgetMarked();
  const uint32_t record = out.refusal == UndoRefusal::kNone && out.change.record != 0
                              ? out.change.record
                              : at;
  DbGoTo(static_cast<int32_t>(record));
  // The record may be gone: if record 38 was appended and that is taken back, the table ends at 37
  // and the grid goes to its last record.
  if (DbEof()) DbGoTo(kDbBottom);
  if (DbBof()) DbGoTo(kDbTop);
  BrowseRefresh() = true;
  ShowRecordPosition();
  // The notice comes after ShowRecordPosition because both write to the bottom row; the other way
  // round the position would overwrite part of it.
  if (out.refusal != UndoRefusal::kNone) {
    Alarm();
    AppShowNotice(Refused(out));
    return;
  }
  AppShowNotice(Described(out.change) + (redo ? " wiederhergestellt" : " zur\x81" "ckgenommen"));
}

}  // namespace

void AppJournalStart() {
  UndoEnable(UndoConfigFromEnvironment());
  UiSetCellEditHook(CellEdit);
}

void AppJournalAttach() {
  const WorkArea* area = DbCurrent();
  // A table opened read-only gets no journal, as nothing is written to it.
  if (area == nullptr || area->read_only) return;
  std::vector<std::string> indexes;
  for (const IndexFile* index : area->indexes) indexes.emplace_back(index->full_name);
  // The paths come from the open work area, so the table and its indexes must be open before this
  // is called.
  UndoAttach(area->full_name, area->has_memo ? std::string_view(area->memo_name) : "", indexes);
}

void AppJournalDetach() { UndoDetach(); }

bool AppChangeBegin(ChangeKind kind, uint32_t record, std::string_view field,
                    std::string_view old_value, uint64_t extra, bool undoable) {
  // With the journal off or no table open the caller may go ahead; true means "write", not
  // "journaled".
  if (!UndoEnabled() || DbCurrent() == nullptr) return true;
  UndoChange change;
  change.change = kind;
  change.record = record;
  change.field = field;
  change.old_value = old_value;
  change.keep_replaced = undoable;
  // One block for the records and one for each index: with two indexes 3 * 65536 = 196608 bytes,
  // plus `extra`.
  const uint64_t reserve = kBlockReserve * (1 + DbCurrent()->indexes.size()) + extra;
  if (UndoBegin(change, reserve) == RuntimeError::kNone) return true;
  Alarm();
  AppShowNotice("\x8E" "nderung abgelehnt, R\x81" "ckg\x84ngig-Journal: " + Screen(RefusalReason()));
  return false;
}

void AppChangeEnd(std::string_view new_value) { UndoEnd(new_value); }

bool AppPackUndoable() {
  const WorkArea* area = DbCurrent();
  if (!UndoEnabled() || area == nullptr) return false;
  // Adds up the files F4 would have to keep whole: a table of 900000 bytes with an index of 100000
  // and an empty journal needs a limit of at least 1065536, the spare block included.
  uint64_t kept = FileSize(area->full_name);
  if (area->has_memo) kept += FileSize(area->memo_name);
  for (const IndexFile* index : area->indexes) kept += FileSize(index->full_name);
  return UndoJournalBytes() + kept + kBlockReserve <= UndoCurrentConfig().limit;
}

int16_t UndoLastChange() {
  TakeBack(false);
  return 0;
}

int16_t RedoLastChange() {
  TakeBack(true);
  return 0;
}

std::string AppFieldText(std::string_view field) {
  WorkArea* place = DbCurrent();
  const FieldDesc* desc = DbFieldLookup(place, field);
  // An unknown field gives an empty text rather than a failure.
  if (desc == nullptr || DbCurrent() == nullptr) return {};
  std::string_view bytes = DbFieldView(*desc);
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  // Converted after the blanks are cut, from the table's own code page, which need not be the
  // screen's.
  return CpToUtf8(DbCurrent()->code_page, bytes);
}

std::string AppShortText(std::string_view text) {
  // Only the first line is used; without a line break find_first_of gives npos and the whole text
  // is taken.
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  size_t chars = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "ä" (C3 A4) is one
    // character.
    const bool starts = (static_cast<uint8_t>(line[i]) & 0xC0) != 0x80;
    // Cuts in front of the 41st character, never inside one; a line of exactly 40 characters stays
    // whole.
    if (starts && ++chars > kShortText) return std::string(line.substr(0, i)) + "...";
  }
  // A line shorter than the text means that more lines follow, which the dots show.
  return line.size() < text.size() ? std::string(line) + "..." : std::string(line);
}

void AppShowNotice(std::string_view text) {
  // On the frame's bottom row (the screen's last), from column 1 to the last but one.
  const ScreenInfo& screen = ScrScreenInfo();
  // 80 columns give 78, so the notice runs from column 1 to 78; its first column is a blank, which
  // leaves 77 for the text.
  const size_t width = static_cast<size_t>(std::max(screen.columns - 2, 1));
  const std::string colour = ScrSwapColor(kFrameColour);
  std::string shown(" ");
  shown += text.substr(0, width - 1);
  // Padding to the full width wipes what the row showed before.
  shown.resize(width, ' ');
  ScrSay(screen.rows - 1, 1, 'C', std::string_view(shown));
  ScrSetColor(colour);
  state.notice_shown = true;
}

void AppClearNotice() {
  // Called for every key of the grid, so the frame is redrawn only after a notice.
  if (!state.notice_shown) return;
  state.notice_shown = false;
  const std::string colour = ScrSwapColor();
  // Clears the whole bottom row, the record position with it; ShowRecordPositionHook draws that
  // again afterwards. It also changes the colour, hence the saving and restoring around it.
  DrawFrameLines();
  ScrSetColor(colour);
}

}  // namespace zemlak
