#pragma once
// The viewer's use of the undo journal (runtime/core/undo_journal.h): every change it
// writes (a cell edit, a recall, F3's record, a memo saved, F4) is one change of the
// journal with its description, journaled before any byte of the table, its memo file
// or its indexes changes; "Rückgängig" (F10, Alt-Backspace) takes back the newest
// change of the table, "Wiederherstellen" (F10) the last one taken back. A change the
// journal cannot take (a full disk) is refused with the reason before anything is
// written. Messages go to the bottom row until the next key.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/undo_format.h"
#include "runtime/input/keyboard.h"

namespace zemlak {

// Alt-Backspace: what the BIOS gives for it (scan code 0x0E, no character).
constexpr KeyCode kCodeAltBackspace = 270;

// Turns the journal on for the run (from the environment: ZEMLAK_UNDO_BYTES and
// ZEMLAK_UNDO_DAYS), and installs the grid's cell edit hook.
void AppJournalStart();
// Journals the current table (its memo file and indexes with it).
void AppJournalAttach();
// The current table's journal is closed.
void AppJournalDetach();

// Opens a change of the current table, describing it; false (after the bell and the
// reason on the bottom row) when the journal refuses it: then nothing may be written.
// `extra` is what the change may write beyond a record's block and the index pages.
bool AppChangeBegin(undo::ChangeKind kind, uint32_t record, std::string_view field = {},
                    std::string_view old_value = {}, uint64_t extra = 0,
                    bool undoable = true);
// Closes it, with the value afterwards.
void AppChangeEnd(std::string_view new_value = {});

// Whether F4 on the current table can be undone: the table, its memo file and indexes
// kept fit within the journal's bound beside what this session journaled.
bool AppPackUndoable();

// "Rückgängig" and "Wiederherstellen": return 0 (hot-key routines). The table is
// closed meanwhile and opened again, on the record changed.
int16_t UndoLastChange();
int16_t RedoLastChange();

// The text of a field of the current record as the user reads it (UTF-8, trailing
// blanks cut), and a memo's beginning.
std::string AppFieldText(std::string_view field);
std::string AppShortText(std::string_view text);

// Shows `text` (code page 437) on the bottom row until the next key of the grid.
void AppShowNotice(std::string_view text);
// Puts the frame line back when a notice is shown (the grid's hook calls it).
void AppClearNotice();

}  // namespace zemlak
