#pragma once
// Test hooks of the input module: each puts its unit back to the state before
// KbdInit / first use. Production code never calls them.
namespace zemlak {

// Frees nothing (the heap is reset by RtResetForTest) and forgets queues, last key,
// hot keys, prompts, picker entries and the mouse state.
void InputResetForTest();
// Pretends a mouse driver answered, so that MouseSet enables mouse keys headless.
void MouseSetPresentForTest(bool present);

}  // namespace zemlak
