#pragma once
// The commands that change the table while the grid runs: F3 appends a blank record,
// F4 deletes the current record and packs the table at once, both after a Ja/Nein
// question. What they change is in the file before they return; Esc and Nein change
// nothing. Each sets BrowseRefresh and rewrites the status line.
#include <cstdint>

namespace zemlak {

// F3: after Ja a blank record at the end, with the pointer on it. Returns 0.
int16_t AppendRecord();
// F4: after Ja the current record is removed by packing (memo texts of the other
// records carried along); the pointer then stands on the first record. A failure of
// the pack ends the program with its runtime error, the original table intact.
// Returns 0.
int16_t DeleteRecord();

}  // namespace zemlak
