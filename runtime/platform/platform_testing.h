#pragma once
// Test hooks of the platform layer. Production code never calls them.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace zemlak::platform {

// Makes the `nth` MemoryAllocate call from now on (1 = the next one) fail as if
// the budget were exhausted; 0 turns the failure off.
void MemoryFailAllocationForTest(int nth);
// Forgets the budget, so that the next use reads the environment again.
void MemoryForgetBudgetForTest();
// The fault seam of the file layer. Every file call (open, close, read, write, seek,
// truncate, sync, rename, delete, permission change, directory sync) counts as one
// operation. FileFailForTest makes the `nth` call of `op` from now (1 = the next) fail
// as a full disk (write), an I/O error (sync, directory sync) or a refusal (the
// others) would; 0 turns it off. FileKillForTest kills the process (SIGKILL) as the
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
