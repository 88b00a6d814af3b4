// An arbitrary table and memo file, checked and repaired: the check and the repair
// never raise, never change what they read, and the repaired copy is sound but for
// the invalid values a repair keeps (fuzz_support.h, CheckAndRepair). Input: the
// table file, then (after the part mark) its memo file, as for table_fuzz.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = zemlak::fuzz::SplitInput(data, size, 2);
  zemlak::fuzz::RunInput([&] {
    zemlak::fuzz::WriteFile("T.DBF", parts[0]);
    if (!parts[1].empty()) zemlak::fuzz::WriteFile("T.DBT", parts[1]);
    zemlak::fuzz::CheckAndRepair("T");
  });
  return 0;
}
