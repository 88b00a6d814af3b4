#pragma once
// Test hooks of the platform layer. Production code never calls them.
#include <cstdint>
#include <vector>

namespace zemlak::platform {

// Makes the `nth` MemoryAllocate call from now on (1 = the next one) fail as if
// the budget were exhausted; 0 turns the failure off.
void MemoryFailAllocationForTest(int nth);
// Forgets the budget, so that the next use reads the environment again.
void MemoryForgetBudgetForTest();
// Records an end request as the end signals do, or clears it.
void SetEndRequestedForTest(bool requested);
// Remembers the actions of every signal; RestoreSignalActionsForTest puts them back
// (for a harness with handlers of its own, such as a fuzzer, around RtStart).
void SaveSignalActionsForTest();
void RestoreSignalActionsForTest();
// The descriptors this process has open, in no particular order.
std::vector<int> OpenDescriptorsForTest();
void CloseDescriptorForTest(int fd);

}  // namespace zemlak::platform
