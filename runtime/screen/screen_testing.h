#pragma once
// Test hooks of the screen: a fresh headless display and window system.
namespace zemlak {

// Forgets every window and saved screen without freeing them (call it right after
// RtResetForTest, which has reset the heap they lived on) and resets the display to
// headless blank cells (nothing printed at close). ScrInit starts the screen again.
void ScrForgetForTest();
// ScrForgetForTest, then ScrInit.
void ScrResetForTest();

}  // namespace zemlak
