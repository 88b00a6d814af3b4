#pragma once
// Shared between GET/READ and the field editor: the display of a GET and the READ
// state the editor changes. Not part of the public interface.
#include <string>

#include "runtime/input/keyboard.h"
#include "runtime/ui/get_read.h"
#include "runtime/ui/picture.h"

namespace zemlak {

// The editor's result when the user typed past the field's last position.
inline constexpr RawKey kEditPastEnd = 255;

// N and I GETs edit numbers: normalised edit texts, separators, '.' to the decimals.
bool GetIsNumeric(const GetItem& get);
// The picture a GET edits with: its template and its functions without S, B, I, J,
// C and X.
Picture GetEditPicture(const GetItem& get);
// The edit text shown through the template and the whole function string, cut to the
// S width when there is one.
std::string GetDisplayText(const GetItem& get);
// Shows the GET's display text at its position in `attribute`.
void GetShow(const GetItem& get, uint8_t attribute);

// The edit text of the GET's current value: the field of the current record (blanks
// at BOF or EOF) or the variable, through the edit picture.
std::string GetBuildText(const GetItem& get);
// Writes the edit text to the variable, or with DbReplace to the field; a field that
// already holds this value is not rewritten.
void GetAssign(GetItem& get);
// The range check of N and I GETs, the date (and range) check of D GETs.
bool GetInRange(const GetItem& get);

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
