#pragma once
// The records marked deleted under the user's control: the grid shows them (as it
// does at start, each marked with "*") or hides them for the rest of the run, and
// "Satz zurückholen" takes the mark off the current record (RECALL). While they are
// hidden the status line counts what is shown. What is marked is counted once and
// again after each change of marks.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak {

// F10 "Gelöschte verbergen" / "Gelöschte zeigen": switches, the grid redrawn; hiding
// every record is refused with the bell. Returns 0.
int16_t ToggleDeleted();
// The menu's text for ToggleDeleted as things stand (code page 437, with its hot letter).
std::string_view DeletedPrompt();
// F10 "Satz zurückholen": the current record's mark goes (journaled); on a record not
// marked the bell. Returns 0.
int16_t RecallRecord();
// "12/37 (3 gelöscht)" while the marked records are hidden (the current record's place
// among those shown, how many are shown, how many hidden), at most `room` characters
// (shorter forms where it does not fit); "" while they are shown.
std::string HiddenStatus(size_t room);
// Marks may have changed (a take-back, a PACK): they are counted again when needed.
void AppForgetMarked();

}  // namespace zemlak
