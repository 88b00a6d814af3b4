#pragma once
// Test hooks of the input module: each puts its unit back to the state before first
// use, forgetting (not freeing) what lived on the heap; call them right after
// RtResetForTest, which has reset that heap. Production code never calls them.
namespace zemlak {

void KbdResetForTest();
void HotKeyResetForTest();
void MenuResetForTest();
void PickFileResetForTest();
void MouseResetForTest();
// All of the above.
void InputResetForTest();
// Pretends a mouse answered, so that MouseSet enables mouse keys without a terminal.
void MouseSetPresentForTest(bool present);

}  // namespace zemlak
