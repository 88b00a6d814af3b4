#pragma once
// The index files the viewer's first table is opened with (zemlak --index): each is
// used by its stored key expression and kept up to date by every edit, append and
// delete; one that cannot be kept up to date is left alone, and the user is told.
namespace zemlak {

// Opens the first table's index files (App().first_indexes, then forgotten) in the
// current work area, the first usable one controlling. For each one refused a message
// box waits for a key. Does nothing when there are none.
void UseFirstIndexes();

}  // namespace zemlak
