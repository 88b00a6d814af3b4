#pragma once
// The table browser: a framed full-screen grid of the current work area, one record
// per row, with headings, scroll bars, a highlighted row and a current column, cell
// editing through GET/READ, and hot keys running on top of it. Owns the list of
// running browse instances (nested browses from hot keys), the hook and the
// BrowseRefresh flag. Rows are kept as formatted text, so moving the highlight reads
// nothing and only a refresh reads N records; no step depends on the table's size.
// An idle browser blocks on the keyboard; it never spins. On a shared table the rows
// are read anew when another station changed the table (looked at when a key comes,
// and every 2 s while idle), and a cell's record is locked for its edit.
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/input/keyboard.h"

namespace zemlak {

// BrowseRefresh: set it to true after moving the record pointer or changing the table
// behind the browser's back (hot-key handlers do); the browser then re-reads the rows
// around the current record and redraws. The browser clears it after each refresh.
bool& BrowseRefresh();

// Refuses a change: the bell, and `why` (code page 437) on the current window's last row
// until the next key, which is left for the caller to read; the row is then restored.
void UiRefuse(std::string_view why);
// The same with `why` as characters, for a text that code page 437 cannot spell.
void UiRefuse(std::u32string_view why);
// UiRefuse of a change of a table that may only be read (DbReadOnly): "Datei ist
// schreibgeschützt".
void UiRefuseReadOnly();
// UiRefuse of an edit of a record that another station holds (shared tables): "Satz
// wird gerade von einem anderen Benutzer bearbeitet".
void UiRefuseRecordHeld();
// UiRefuse of an edit of a record that another station changed since it was shown,
// once its new value is shown: "Satz wurde inzwischen von einem anderen Benutzer
// geändert".
void UiRefuseRecordChanged();

// Moves the innermost running browse to the next cell after the cursor's (along the
// columns, then through the following records in the table's order) whose value is
// no number, date or logical of its field (value_check.h): the record pointer stands
// on its record, and the cursor goes to its column when the browse refreshes (which
// this asks for). False when there is none, or no browse runs: the pointer is back.
bool UiBrowseNextInvalid();

// The browser's hook, called with the KeyCode of every key it has handled, and with 0
// after the rows were read anew because something that ran while they were read (the
// table engine's question about an index) asked for it, or because another station
// changed the shared table; the cursor position is kept across the call, so the hook
// may write anywhere.
using BrowseHook = void (*)(KeyCode key);
// Stores `hook` (nullptr removes it) for browses started afterwards. Returns 0.
int UiDbEditSetHook(BrowseHook hook);

// Called around the edit of one cell: with `begin` true before the editor opens (false
// refuses the edit: the key is dropped, nothing is edited, and the hook has said why),
// then with false once what the edit wrote is committed. `field` is the cell's field.
using CellEditHook = bool (*)(bool begin, std::string_view field);
// Stores `hook` (nullptr removes it).
void UiSetCellEditHook(CellEditHook hook);

// DBEDIT: browses the current work area inside the rectangle (relative to the current
// window, clamped to it) until Esc, Ctrl-W or Ctrl-Q. `columns` holds column
// specifications "[alias->]field[;picture[;heading[;N]]]" up to the first empty one;
// none (or an empty first one) means every non-memo field. Returns the current record
// number at the end; 0 with pending code kNoTable without a work area, kNoRecord for an empty
// table
// (nothing drawn). No visible record during a refresh sets kNoRecord and ends the browse.
int32_t UiDbEdit(int32_t top, int32_t left, int32_t bottom, int32_t right,
                 std::span<const std::string_view> columns = {});

}  // namespace zemlak
