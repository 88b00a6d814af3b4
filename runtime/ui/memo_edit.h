#pragma once
// The memo editor: edits the memo text of a memo field of the current record in a
// rectangle of the current window, with word wrap at the memo width setting, and on
// Ctrl-W writes it back into the memo file. One editor at a time; the loaded text
// stays in memory (on the runtime heap) until UiMemoEditEnd. Failures set the pending
// runtime error code; nothing here raises a fatal error for a file or memory problem.
#include <cstdint>
#include <string_view>

#include "runtime/input/keyboard.h"

namespace zemlak {

// Edits field `field` (a memo field reference, "NAME" or "ALIAS->NAME") in rows top
// .. bottom, columns left .. right of the current window; `mode` 1 edits, 0 only
// shows; a field that is not a memo field edits nothing. Returns 1. After a save that
// moved the text to new blocks the field holds the new block number (10 characters,
// right-aligned). A memo file that cannot be opened for loading edits nothing and sets
// no code; memory kOutOfMemory, reads kReadFailed, seeks kSeekFailed; a save that fails
// (kOpenFailed, kWriteFailed, kSeekFailed) leaves file and field as they were and keeps
// the edited text loaded, so the next edit of the same memo shows it again.
int32_t UiMemoEdit(int32_t top, int32_t left, int32_t bottom, int32_t right,
                   std::string_view field, int32_t mode);
// Releases the loaded text and the remembered memo file name.
void UiMemoEditEnd();

// Installs the memo GET handler (UiSetMemoGetHandler): in a memo GET, Ctrl-PgDn edits
// the memo in the GET's memo window ("top,left,bottom,right"; the whole window when it
// has none), after which the READ goes on to the next GET; other keys end the GET as
// the field editor's do.
void UiMemoInstallGetHandler();

}  // namespace zemlak
