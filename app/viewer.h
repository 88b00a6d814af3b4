#pragma once
// The viewer application: program entry and main loop. The application state
// (the chosen table, its memo field) lives in viewer.cpp for the whole run.
#include <string_view>

namespace zemlak {

// Starts the runtime, the keyboard and the screen, then runs the main loop. The table
// `first_table` ("" for none) is opened in the first pass instead of asking with the
// picker; every table of the run is read in code page `code_page` (a known name; ""
// for none: each table's own). Never returns: every end goes through RtQuit.
[[noreturn]] void ViewerMain(const char* first_table, std::string_view code_page);

// The main loop: title box, file picker, name checks, table, next pass. `first_table`
// ("" for none) stands in for the picker's answer in the first pass. Each table is
// opened shared or for exclusive use as shared_use.h says; a wait for another user's
// lock gives up after kViewerLockWait and is shown while it lasts. Never returns.
[[noreturn]] void ViewerLoop(const char* first_table);

}  // namespace zemlak
