#pragma once
// Test hooks of the platform layer. Production code never calls them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace zemlak::platform {

// Makes the `nth` MemoryAllocate, MemoryClaim or MemoryMap call from now on (1 = the
// next one) fail as if the memory were exhausted; 0 turns the failure off.
void MemoryFailAllocationForTest(int nth);
// Forgets the budget, so that the next use reads the environment again.
void MemoryForgetBudgetForTest();
// The fault seam of the file layer. Every file call (open, close, read, write, seek,
// truncate, sync, rename, delete, permission change, directory sync) and every start of
// a write behind counts as one operation. FileFailForTest makes the `nth` call of `op`
// from now (1 = the next) fail as a full disk (write), an I/O error (sync, directory
// sync) or a refusal (the others) would, and a failed start as not done; 0 turns it off. FileKillForTest kills the process (SIGKILL) as the
// `nth` operation of any kind begins. FileFaultResetForTest turns both off and
// restarts the counts.
void FileFailForTest(FileOp op, int nth);
void FileKillForTest(int nth);
void FileFaultResetForTest();
// File operations begun since the last reset, and whether one of them was made to fail.
int FileOperationsForTest();
bool FileFaultHitForTest();
// With tracing on, every operation is recorded: its kind, the path it names (the
// path a descriptor was opened with, for descriptor calls) and its descriptor.
struct FileOpRecord {
  FileOp op;
  std::string path;
  int fd = -1;
};
void FileTraceForTest(bool on);
std::vector<FileOpRecord> FileTraceTakeForTest();

// Forgets the network setting, so that the next use reads the environment again.
void NetworkForgetForTest();
// Records an end request as the end signals do, or clears it.
void SetEndRequestedForTest(bool requested);
// Makes each MonotonicMillis call return `step` ms more than the one before, beyond the
// real clock (0: the real clock again).
void SetClockStepForTest(uint64_t step);
// Remembers the actions of every signal; RestoreSignalActionsForTest puts them back
// (for a harness with handlers of its own, such as a fuzzer, around RtStart).
void SaveSignalActionsForTest();
void RestoreSignalActionsForTest();
// The descriptors this process has open, in no particular order.
std::vector<int> OpenDescriptorsForTest();
void CloseDescriptorForTest(int fd);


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
