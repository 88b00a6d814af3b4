#pragma once
// Test hooks of the output module. Production code never calls them.
#include <cstdint>

namespace zemlak {

// Settings block and tone back to their start values; the bell count to 0.
void OutResetForTest();
// How often the bell has rung since the last reset.
uint32_t OutBellCountForTest();

}  // namespace zemlak
