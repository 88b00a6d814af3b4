#pragma once
namespace zemlak {
// Forgets the installed picture hook.
void ValResetForTest();
}  // namespace zemlak
