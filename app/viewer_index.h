#pragma once
// The index files the viewer's first table is opened with (zemlak --index): each is
// used by its stored key expression and kept up to date by every edit, append and
// delete; one that cannot be kept up to date is left alone, and the user is told.
#include <string_view>

namespace zemlak {

// Opens the first table's index files (App().first_indexes) in the current work area,
// the first usable one controlling, whenever `table` (as opened) is that table again.
// For each one refused a message box waits for a key. Does nothing for other tables.
void UseFirstIndexes(std::string_view table);

}  // namespace zemlak
