#pragma once
namespace zemlak {
// Puts every setting back to its start value and forgets registered clear operations.
void SetResetForTest();
}  // namespace zemlak
