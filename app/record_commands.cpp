#include "app/record_commands.h"

#include <string>
#include <string_view>

#include "app/browse_commands.h"
#include "app/dialog_frame.h"
#include "app/deleted_records.h"
#include "app/dialogs.h"
#include "app/journal.h"
#include "app/shared_use.h"
#include "app/viewer_index.h"
#include "app/viewer_state.h"
#include "runtime/core/progress.h"
#include "runtime/core/settings.h"
#include "runtime/core/undo_journal.h"
#include "runtime/input/hotkey.h"
#include "runtime/platform/display.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/memo_edit.h"
#include "runtime/values/code_page.h"

namespace zemlak {
namespace {

constexpr std::string_view kAppendQuestion = "Neuen Datensatz anf\x81gen ?";
constexpr std::string_view kDeleteQuestion = "Wollen Sie den Datensatz wirklich l\x94schen ?";
constexpr std::string_view kMemoScreen = "buffer";
constexpr std::string_view kMemoKeys = "[Speichern:Ctrl/W]  [Abbruch:ESC]";
constexpr std::string_view kMemoViewKeys = "[Nur lesen]  [Ende:ESC]";
constexpr std::string_view kNoMemoField = "Kein Memofeld gefunden !";
constexpr int16_t kMemoLineLength = 70;
constexpr std::string_view kPackMessage =
    "Bitte warten ! L\x94sche den Datensatz und reorganisiere die Datenbank ...";
// F4 while others have the table open: the record can only be marked.
constexpr std::string_view kMarkQuestion = "Datensatz als gel\x94scht markieren ?";
constexpr std::string_view kReasonRow = "ZEMLAK.reason";
constexpr std::string_view kAppendRefused =
    "Anf\x81gen zur Zeit nicht m\x94glich: die Tabelle ist von einem anderen Benutzer gesperrt";
// The answer F4's question starts on: an irreversible pack never follows a reflex Enter.
constexpr int32_t kNein = 2;
// The bottom row of the yes/no question's box.
constexpr int32_t kQuestionBottom = 13;

// A count with points between groups of three digits, as German readers write it.
std::string Grouped(uint32_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ".");
  return digits;
}

// F4's question: a pack takes every record marked deleted with it, so the user learns
// how many besides the current one there are.
std::string DeleteQuestion(uint32_t others) {
  if (others == 0) return std::string(kDeleteQuestion);
  if (others == 1) return "Datensatz und 1 weiteren gel\x94schten Satz wirklich entfernen ?";
  return "Datensatz und " + Grouped(others) + " weitere gel\x94schte S\x84tze wirklich entfernen ?";
}

// The question of an F4 the undo journal cannot keep (the files would pass its bound):
// it says so.
std::string IrreversibleQuestion(uint32_t others) {
  constexpr std::string_view kNotUndoable = " (nicht r\x81" "ckg\x84ngig zu machen) ?";
  if (others == 0) return "Datensatz wirklich l\x94schen" + std::string(kNotUndoable);
  return "Datensatz und " + Grouped(others) + " weitere entfernen" + std::string(kNotUndoable);
}

// The record the grid stands on after the current one is packed away: the next one in
// the grid's order that is not marked deleted too; 0 when there is none.
uint32_t FollowingKeptRecord(uint32_t current) {
  DbSkip(1);
  while (!DbEof() && DbDeleted()) DbSkip(1);
  const uint32_t next = DbEof() ? 0 : DbRecNo();
  DbGoTo(static_cast<int32_t>(current));
  return next;
}

// The current record's memo text (UTF-8), for the journal's description.
std::string MemoText() {
  return CpToUtf8(DbCurrent()->code_page, DbMemoText(App().memo_field_name));
}

// What saving a memo may write: its text, block-rounded, as a new chain.
uint64_t MemoReserve() { return 4 * (DbMemoText(App().memo_field_name).size() + 1024) + (1u << 20); }

// F4 on a table others have open: it cannot be packed under them, so the record is
// only marked deleted (it goes with the next pack), after its own question, with the
// reason on the bottom row meanwhile. A record another user holds is refused.
void MarkDeletedOnly() {
  const Window* w = WinCurrent();
  const int32_t row = w->top + w->height - 1;
  ScrSaveRegion(row, w->left, row, w->left + w->width - 1, kReasonRow);
  WinWriteChars(static_cast<uint16_t>(w->height - 1), 0, kDeleteWhileShared, w->width,
                w->colors.enhanced);
  App().saved_color = ScrSwapColor(kDialogColour);
  const bool yes = AskYesNo(kMarkQuestion, 0, kNein) == 1;
  ScrSetColor(App().saved_color);
  ScrRestoreRegion(row, w->left, row, w->left + w->width - 1, kReasonRow);
  if (!yes || !AppChangeBegin(undo::ChangeKind::kMark, DbRecNo())) return;
  const bool held = DbDelete(1) < 0;
  if (!held) DbCommit();
  AppChangeEnd();
  AppForgetMarked();
  if (held) UiRefuseRecordHeld();
}

// F6, F3 and F4 bound to their commands (true) or unbound.
void BindRecordKeys(bool bound) {
  KbdSetKey(kCodeF6, bound ? EditMemo : nullptr);
  KbdSetKey(kCodeF3, bound ? AppendRecord : nullptr);
  KbdSetKey(kCodeF4, bound ? DeleteRecord : nullptr);
  KbdSetKey(kCodeAltBackspace, bound ? UndoLastChange : nullptr);
}

enum class Packed { kDone, kCancelled, kOthersHaveTheTable };

// Removes record `current` (and every other record marked deleted) by packing, the
// table the viewer's alone meanwhile; the pointer then stands on the record that
// followed. Esc before the packed table is put in place leaves the table and its
// indexes as they were, the pointer on the record, which loses the deletion mark F4
// gave it. Nothing is done while others have the table open.
Packed PackAway(uint32_t current) {
  const TableAlone alone;
  if (!alone.held()) return Packed::kOthersHaveTheTable;
  const uint32_t next = FollowingKeptRecord(current);
  DbDelete(1);
  ShowMessage(kPackMessage);
  // Packing a big table takes a while: the message is shown before it starts.
  platform::DisplayPresent();
  // The records before `next` that the pack removes, the current one included.
  const uint32_t gone_before = next == 0 ? 0 : DbDeletedCount(next - 1);
  try {
    DbPack();
    DbCommit();
    DbGoTo(next == 0 ? kDbBottom : static_cast<int32_t>(next - gone_before));
    return Packed::kDone;
  } catch (const RtCancelled&) {
    DbRecall(1);
    DbCommit();
    return Packed::kCancelled;
  }
}

}  // namespace

int16_t AppendRecord() {
  if (DbReadOnly()) {
    UiRefuseReadOnly();
    return 0;
  }
  App().saved_color = ScrSwapColor(kDialogColour);
  if (AskYesNo(kAppendQuestion, 0) == 1 &&
      AppChangeBegin(undo::ChangeKind::kAppend, DbRecCount() + 1)) {
    // The browser stands on the new record; under an index the last record in key
    // order would be another one.
    const int32_t added = DbAppendBlank();
    if (added < 0) {
      // On a shared table the append lock is another user's for a moment.
      AppChangeEnd();
      UiRefuse(kAppendRefused);
    } else {
      DbGoTo(added);
      DbCommit();
      AppChangeEnd();
    }
  }
  ScrSetColor(App().saved_color);
  BrowseRefresh() = true;
  ShowRecordPosition();
  return 0;
}

int16_t DeleteRecord() {
  if (DbReadOnly()) {
    UiRefuseReadOnly();
    return 0;
  }
  const bool mark_only = OthersHaveTable();
  const uint32_t current = DbRecNo();
  const uint32_t marked = DbDeletedCount();
  const uint32_t removed = marked + (DbDeleted() ? 0 : 1);
  const bool undoable = !mark_only && AppPackUndoable();
  const std::string question = mark_only                    ? std::string(kMarkQuestion)
                               : !undoable && UndoEnabled() ? IrreversibleQuestion(removed - 1)
                                                            : DeleteQuestion(removed - 1);
  // A question the user cannot read in full is not asked.
  const platform::VisibleSize seen = platform::DisplayVisibleSize();
  if (seen.rows <= kQuestionBottom || seen.columns <= AskYesNoRight(question)) {
    Alarm();
    return 0;
  }
  if (mark_only) {
    MarkDeletedOnly();
    BrowseRefresh() = true;
    ShowRecordPosition();
    return 0;
  }
  App().saved_color = ScrSwapColor(kDialogColour);
  if (AskYesNo(question, 0, kNein) == 1 &&
      AppChangeBegin(undo::ChangeKind::kPack, current, {}, {}, 0, undoable)) {
    const Packed packed = PackAway(current);
    AppChangeEnd(std::to_string(removed));
    AppForgetMarked();
    if (packed == Packed::kDone) NoteIndexesLeftBehind();
    // Another user opened the table while the question was asked.
    if (packed == Packed::kOthersHaveTheTable) UiRefuse(kDeleteWhileShared);
  }
  ScrSetColor(App().saved_color);
  if (DbEof()) DbGoTo(kDbBottom);
  if (DbBof()) DbGoTo(kDbTop);
  BrowseRefresh() = true;
  ShowRecordPosition();
  return 0;
}


int16_t EditMemo() {
  ScrSaveScreen(kMemoScreen);
  BindRecordKeys(false);
  App().saved_color = ScrSwapColor(kDialogColour);
  ScrClear(9, 1, 23, 78);
  ScrBox(9, 1, 23, 78, "");
  ScrSay(9, 3, 'C', DbReadOnly() ? kMemoViewKeys : kMemoKeys);
  if (App().has_memo_field) {
    SetBlock().memo_width = kMemoLineLength;
    WinSetFlag(true);
    // A table that may only be read shows its memo without editing it.
    const bool journaled =
        DbReadOnly() || AppChangeBegin(undo::ChangeKind::kMemo, DbRecNo(), App().memo_field_name,
                                       AppShortText(MemoText()), MemoReserve());
    if (journaled) {
      App().memo_open = true;
      UiMemoEdit(10, 2, 22, 77, App().memo_field_name, DbReadOnly() ? 0 : 1);
      App().memo_open = false;
      UiMemoEditEnd();
      DbCommit();
      if (!DbReadOnly()) AppChangeEnd(AppShortText(MemoText()));
    }
  } else {
    ScrSay(12, 4, 'C', kNoMemoField);
    KbdInkey(1);
  }
  ScrSetColor(App().saved_color);
  ScrRestoreScreen(kMemoScreen);
  // F9 or F10 may have moved the pointer meanwhile.
  ShowRecordPosition();
  BindRecordKeys(true);
  return 0;
}

}  // namespace zemlak
