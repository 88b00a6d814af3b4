#pragma once
// The commands that change the table while the grid runs: F3 appends a blank record,
// F4 deletes the current record and packs the table at once, both after a Ja/Nein
// question, and F6 edits the memo of the current record. What they change is in the
// file before they return; Esc and Nein change nothing.
#include <cstdint>

namespace zemlak {

// F3: after Ja a blank record at the end, with the pointer on it; on a shared table
// under the append lock, refused with the bell and a message while another user holds
// the table. Returns 0.
int16_t AppendRecord();
// F4: after Ja the current record is removed by packing (memo texts of the other
// records carried along), and with it every other record marked deleted, which the
// question counts; it starts on Nein, and is not asked (the bell instead) on a
// terminal too small to show it. The pointer then stands on the record that followed
// (the last one when none did). A failure of the pack ends the program with its
// runtime error, the original table intact. A shared table is packed taken alone; while
// other users have it open, the record is only marked deleted, after its own question
// with the reason on the bottom row (a record another user holds is refused). Returns 0.
int16_t DeleteRecord();
// F6: the memo editor on the memo field of the current record (the last one in field
// order), rows 10 to 22, with F3, F4 and F6 unbound meanwhile; Ctrl-W stores the
// text, Esc stores nothing; a table that may only be read is only shown (on a shared
// table the record is locked from the first change, as the memo editor does). Without a
// memo field a notice for at most a second.
// The screen is put back afterwards. Returns 0.
int16_t EditMemo();

}  // namespace zemlak
