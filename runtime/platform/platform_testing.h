#pragma once
// Test hooks of the platform layer. Production code never calls them.
#include <cstdint>
#include <functional>

namespace zemlak::platform {

// Makes the `nth` MemoryAllocate, MemoryClaim or MemoryMap call from now on (1 = the
// next one) fail as if the memory were exhausted; 0 turns the failure off.
void MemoryFailAllocationForTest(int nth);
// Forgets the budget, so that the next use reads the environment again.
void MemoryForgetBudgetForTest();
// Forgets the network setting, so that the next use reads the environment again.
void NetworkForgetForTest();
// Records an end request as the end signals do, or clears it.
void SetEndRequestedForTest(bool requested);


// Child processes of multi-process tests. StartChildForTest forks; the child runs
// `body` and ends at once (no exit handlers) with its result as exit status. The
// pipe lets the two sides wait for each other: each end sends and receives single
// bytes; a receive gives false when the other side has gone.
struct ChildForTest {
  int pid = -1;
  int to_child = -1;    // the parent's ends
  int from_child = -1;
  int to_parent = -1;   // the child's ends
  int from_parent = -1;
};
ChildForTest StartChildForTest(const std::function<int(ChildForTest&)>& body);
bool SendByteForTest(int fd);
bool ReceiveByteForTest(int fd);
// Waits for the child's end: its exit status, or 128 + the signal that ended it.
int WaitChildForTest(ChildForTest& child);
// Ends the child at once with SIGKILL (no handler runs), then waits for it.
int KillChildForTest(ChildForTest& child);

}  // namespace zemlak::platform
