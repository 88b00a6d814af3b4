#pragma once
// Test hooks of the output module. Production code never calls them.
#include <cstdint>

namespace zemlak {

// Closes the output files and the printer file (a pending spool job is dropped, not
// printed); settings block, printer state, device and tone back to their start
// values; the bell count to 0.
void OutResetForTest();
// The printer's part of OutResetForTest.
void OutPrinterResetForTest();
// How often the bell has rung since the last reset.
uint32_t OutBellCountForTest();

}  // namespace zemlak
