#pragma once
// The commands reached while the grid runs: the F10 menu (first, last, record number,
// find, next invalid value), F9 to continue the last search, F1 help, the status line that the grid's
// hook rewrites, the two frame lines around the grid, and the alarm. Every dialog
// saves the screen under its name and puts it back exactly before it returns; a
// command that may have moved the record pointer sets BrowseRefresh.
#include <cstdint>
#include <string_view>

#include "runtime/input/keyboard.h"
#include "runtime/table/work_area.h"
#include "runtime/values/code_page.h"

namespace zemlak {

// F10: the navigation menu. Returns at once while an input form is being read.
// Returns 0 (the key is swallowed).
int16_t PopUpBrowseMenu();
// F9: CONTINUE of the last search; without a further hit the alarm sounds and the
// pointer goes back to where it was. Returns 0.
int16_t ContinueSearch();
// F1: the help window until a key is pressed. Returns 0.
int16_t ShowHelp();

// "n/count" of the current record, padded to 16 columns, at row 24, column 43, in
// "W+/R" (colour) or "N/W" (monochrome); the colours are put back afterwards.
void ShowRecordPosition();
// The grid's hook: the notices that waited for it (ShowPendingNotices), then
// ShowRecordPosition, whatever the key.
void ShowRecordPositionHook(KeyCode key);
// Rows 0 and 24 in "W+/R", with the maker notices, the memo marker, the table's name
// and the help hint. Leaves "W+/R" set.
void DrawFrameLines();
// A 200 Hz tone for 2 tenths of a second.
void Alarm();

// Whether `text` (characters, as typed) occurs in `value` (bytes of code page `page`,
// whole UTF-8 sequences in kUtf8), both compared as characters in lower case (umlauts,
// Cyrillic and Greek included); an empty `text` occurs in every value. Neither has a
// length limit.
bool FieldContains(std::u32string_view text, std::string_view value,
                   CodePage page = CodePage::k437);
// The F10 search's LOCATE condition: FieldContains of `text` (UTF-8, as typed) in
// `field` of the current record of the field's table, compared as the screen shows
// both. `field` must outlive the condition.
DbCondition FieldSearchCondition(std::string_view text, const FieldDesc& field);

}  // namespace zemlak
