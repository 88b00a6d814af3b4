#pragma once
// Shared between GET/READ and the field editor: the display of a GET and the READ
// state the editor changes. Not part of the public interface.
#include <string>
#include <string_view>

#include "runtime/input/keyboard.h"
#include "runtime/ui/get_read.h"
#include "runtime/ui/picture.h"
#include "runtime/values/code_page.h"

namespace zemlak {

// Why an edit key was refused: the text holds characters the screen cannot show
// (placeholders), or the typed character has no form in the table's code page.
inline constexpr std::string_view kUnshowableText =
    "Feld enth\x84lt nicht darstellbare Zeichen: \x8Enderung gesperrt";
inline constexpr std::string_view kNoFormText = "Zeichen fehlt in der Codepage der Tabelle";
// The saved-screen name of the row under such a message.
inline constexpr std::string_view kRefusedRow = "IO_READ.refused";

// The editor's result when the user typed past the field's last position.
inline constexpr RawKey kEditPastEnd = 255;

// The code page of a field GET's table, of a variable its GetOptions::code_page.
CodePage GetCodePage(const GetItem& get);
// False when the GET's field holds a byte its code page leaves undefined (or invalid
// UTF-8): such a field is shown with placeholders and cannot be edited.
bool GetShowsAll(const GetItem& get);
// Whether `text` (the edit text) fits the GET's field: every character has a form in
// its code page and, in a UTF-8 table, the text without its trailing blanks fits the
// field's bytes. Always true for numbers, dates and logicals.
bool GetFits(const GetItem& get, std::u32string_view text);

// N and I GETs edit numbers: normalised edit texts, separators, '.' to the decimals.
bool GetIsNumeric(const GetItem& get);
// The picture a GET edits with: its template and its functions without S, B, I, J,
// C and X.
Picture GetEditPicture(const GetItem& get);
// The edit text shown through the template and the whole function string, cut to the
// S width when there is one.
std::u32string GetDisplayText(const GetItem& get);
// Shows the GET's display text at its position in `attribute`.
void GetShow(const GetItem& get, uint8_t attribute);

// Installs READ's exit code as the menu's exit-code hook; UiInit calls it.
void ReadInstallMenuHook();
// Installs the SAY field reader of the screen module (fields as GET shows them);
// UiInit calls it.
void GetInstallFieldReader();

// The edit text of the GET's current value: the field of the current record (blanks
// at BOF or EOF) or the variable, through the edit picture. A UTF-8 field's text has
// as many positions as the field has bytes.
std::u32string GetBuildText(const GetItem& get);
// The value a GET holds before an edit: the field's stored bytes (blanks at BOF or
// EOF; empty for memos) or a text or date variable; empty for other variables.
std::string GetHeldValue(const GetItem& get);
// Writes the edit text to the variable, or with DbReplace to the field; a field that
// already holds this value is not rewritten. `held` is GetHeldValue from the start of
// the edit: a date edit that still shows it keeps (or gets back) exactly those bytes,
// and a two-digit year is read as the nearest to it (to today when it is empty).
void GetAssign(GetItem& get, std::string_view held);
// The range check of N and I GETs, the date (and range) check of D GETs, their years
// read against `held` as GetAssign reads them.
bool GetInRange(const GetItem& get, std::string_view held);

// Saves the current window's last row under `name` (a saved-screen name) and writes
// `text` there in the enhanced colour; RestoreLastRow puts the row back.
void ShowOnLastRow(std::string_view name, std::string_view text);
void RestoreLastRow(std::string_view name);

// Sets the READ's Updated flag.
void ReadMarkUpdated();
// Toggles InsertMode.
void ReadToggleInsert();

// Edits `get` (any type but M) until a key ends the edit and returns that key: the
// RawKey that ended it, or kEditPastEnd. Esc, Ctrl-Q and the right button leave the
// text as it was; any other ending stores the edit text in get.text. When a hot key
// cleared the GET during the edit, returns Esc without touching `get` again.
RawKey UiEditField(GetItem& get);

}  // namespace zemlak
