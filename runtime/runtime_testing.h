#pragma once
// The one reset of the whole runtime for tests: every module back to its state before
// first use, in layer order, so that a fixture need not know the modules' own resets.
// Part of the test support library; production code never calls it.
#include <cstdint>

namespace zemlak {

inline constexpr uint64_t kTestBudget = 4u << 20;

// Settings, then the core (RtResetForTest: pool, heap, cache, errors, RtStart with
// `budget_bytes`, the table's start step registered first by DbInit), values, table,
// screen (forgotten, display headless; ScrInit starts it), output (OutInit again),
// input (key script cleared; KbdInit starts it) and ui. The ui's hooks are left to
// UiInit, as in a program. Fatal errors and quits stay trapped or not as they were.
void RuntimeResetForTest(uint64_t budget_bytes = kTestBudget);

}  // namespace zemlak
