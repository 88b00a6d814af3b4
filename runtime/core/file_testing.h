#pragma once
namespace zemlak {
// Forgets the sequential reader without closing its file (its heap buffer is
// dropped with the heap by RtResetForTest).
void FileResetForTest();
}  // namespace zemlak
