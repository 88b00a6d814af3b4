// The memory budget: allocations are counted against a fixed byte budget, so that
// the block pool sees a bounded "largest free block" as it would under DOS.
#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak::platform {
namespace {

uint64_t BudgetFromEnvironment() {
  const char* text = std::getenv("ZEMLAK_MEMORY_BUDGET");
  if (text == nullptr) return kDefaultMemoryBudget;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  // Rejects text without leading digits, trailing characters and zero: "16M" stops at the 'M' and
  // gives the default.
  if (end == text || *end != '\0' || value == 0) return kDefaultMemoryBudget;
  return value;
}

struct MemoryState {
  bool budget_known = false;
  uint64_t budget = 0;
  // Sum of the requested sizes from MemoryAllocate and MemoryClaim together; MemoryMap areas are
  // not in it.
  uint64_t allocated = 0;
  // 0 means no failure is pending. With 2, the next request lowers it to 1 and succeeds, and the
  // one after reaches 0 and fails.
  int fail_countdown = 0;
};
MemoryState memory;

void KnowBudget() {
  if (!memory.budget_known) {
    memory.budget = BudgetFromEnvironment();
    memory.budget_known = true;
  }
}

// Whether the memory request being made is the one a test asked to fail.
bool InjectedFailure() { return memory.fail_countdown > 0 && --memory.fail_countdown == 0; }

}  // namespace

uint64_t MemoryBudget() {
  KnowBudget();
  return memory.budget;
}

void SetMemoryBudget(uint64_t bytes) {
  memory.budget = bytes;
  memory.budget_known = true;
}

uint64_t MemoryLargestFree() {
  KnowBudget();
  // SetMemoryBudget may go below what is already allocated; the comparison keeps the unsigned
  // subtraction from wrapping.
  return memory.allocated >= memory.budget ? 0 : memory.budget - memory.allocated;
}

void* MemoryAllocate(uint64_t bytes) {
  if (InjectedFailure()) return nullptr;
  if (bytes > MemoryLargestFree()) return nullptr;
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: 17 becomes 32. A request
  // for 0 bytes still gets a 16-byte block.
  uint64_t rounded = (bytes + 15) / 16 * 16;
  void* block = std::aligned_alloc(16, rounded == 0 ? 16 : rounded);
  // Counts the size asked for, not the rounded one, so MemoryRelease must be given the same
  // number.
  if (block != nullptr) memory.allocated += bytes;
  return block;
}

void MemoryRelease(void* block, uint64_t bytes) {
  if (block == nullptr) return;
  std::free(block);
  memory.allocated = bytes > memory.allocated ? 0 : memory.allocated - bytes;
}

bool MemoryClaim(uint64_t bytes) {
  // The injected failure is tested first, so a request that is over budget still moves the
  // countdown.
  if (InjectedFailure() || bytes > MemoryLargestFree()) return false;
  memory.allocated += bytes;
  return true;
}

void MemoryUnclaim(uint64_t bytes) {
  memory.allocated = bytes > memory.allocated ? 0 : memory.allocated - bytes;
}

void* MemoryMap(uint64_t bytes) {
  if (InjectedFailure()) return nullptr;
  // mmap refuses a length of 0, so 1 is mapped instead; MemoryUnmap makes the same substitution.
  void* area = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return area == MAP_FAILED ? nullptr : area;
}

void MemoryUnmap(void* area, uint64_t bytes) {
  if (area != nullptr) munmap(area, bytes == 0 ? 1 : bytes);
}

void MemoryFailAllocationForTest(int nth) { memory.fail_countdown = nth; }
// The next KnowBudget reads the environment again, while the allocated count stays as it is.
void MemoryForgetBudgetForTest() { memory.budget_known = false; }

}  // namespace zemlak::platform
