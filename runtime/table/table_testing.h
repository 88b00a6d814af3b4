#pragma once
// Test hooks of the table engine. Production code never calls them.
namespace zemlak {
// Forgets every work area (without closing files or freeing heap memory, which
// RtResetForTest renews), the memo hooks and printer, the registered index keys and
// the index mismatch hook, and the registered end steps; the next table opened gets
// area number 1.
void DbResetForTest();

namespace table_internal {
// Forgets the memo hooks and the memo printer (for DbResetForTest).
void ResetMemoForTest();
// Closes the journal of an append under way and forgets it, as the end of the process
// would (for DbResetForTest).
void ResetAppendForTest();
}  // namespace table_internal
}  // namespace zemlak
