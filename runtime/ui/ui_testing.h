#pragma once
// Test hooks of the ui module: each puts its unit back to the state before first use,
// forgetting (not freeing) what lived on the heap; call them right after
// RtResetForTest, which has reset that heap. Production code never calls them.
namespace zemlak {

void GetReadResetForTest();
void BrowseResetForTest();
// Both of the above, and the ui's hooks in the lower modules installed again (UiInit).
void UiResetForTest();

}  // namespace zemlak
