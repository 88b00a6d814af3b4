#pragma once
// Test hooks of the memo editor.
#include <string>

namespace zemlak {

// The first broken invariant of the editor (its text, cursor and top line, the
// window), or an empty text when all hold. Checked after every key in debug builds.
std::string MemoEditCheckInvariants();
// Forgets the loaded text (its lines lived on the heap RtResetForTest dropped).
void MemoEditResetForTest();

}  // namespace zemlak
