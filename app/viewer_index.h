#pragma once
// The index files the viewer's first table is opened with (zemlak --index): each is
// used by its stored key expression and kept up to date by every edit, append and
// delete; one that cannot be kept up to date is left alone, and the user is told.
// An index that does not match its table (changed without it, by this program or
// another one) never ends the viewer: the user is asked whether to rebuild it now,
// or to go on without it. Also the F10 commands on indexes and the name the status
// line shows. Every dialog puts the screen back; what changes the order or the index
// sets BrowseRefresh.
#include <string>
#include <string_view>

#include "runtime/table/ndx.h"

namespace zemlak {

// Opens the first table's index files (App().first_indexes) in the current work area,
// the first usable one controlling, whenever `table` (as opened) is that table again.
// A missing or unusable one is named in a message box until a key is pressed; for one
// that does not match the table the rebuild question is asked at once (Ja rebuilds it
// with the progress box, Nein leaves it out). Does nothing for other tables.
void UseFirstIndexes(std::string_view table);

// The table engine's question about an index that does not match its table (installed
// by the viewer's main loop): names the index and asks whether to rebuild it now, with
// the hot keys held; a table that may only be read gets a notice instead and the index
// is set aside. On a shared table the index is set aside at once and the notice waits
// for ShowPendingNotices.
IndexMismatchAnswer AskAboutMismatch(const IndexFile& index);

// Whether the current table has indexes open: the F10 menu then offers the order and
// the rebuild.
bool ViewerHasIndexes();
// F10 "Reihenfolge ...": a light-bar list of the record order and the table's indexes,
// the controlling one marked and highlighted; the one chosen controls the grid from
// the current record on. A set-aside index is rebuilt first when the user agrees.
void ChooseOrder();
// F10 "Index neu aufbauen": rebuilds the controlling index with the progress box; the
// alarm in record order, the read-only refusal for a table that may only be read, and
// on a shared table a refusal while others have it open (the rebuild replaces the file
// under them).
void RebuildControllingIndex();
// The controlling index's file name as the screen shows it (code page 437); "" in
// record order.
std::string ControllingIndexName();

// The notices about indexes set aside during an operation on a shared table (which
// asks nothing while it holds the table's access lock), each in the message box until
// a key is pressed; the grid's hook shows them after its key.
void ShowPendingNotices();

// After a PACK of the current table: names in a message box, until a key is pressed,
// the index files beside the table that may index it and were not rebuilt with it.
void NoteIndexesLeftBehind();

}  // namespace zemlak
