// The terminal key decoder on arbitrary bytes: escape sequences decoded as complete
// and as still arriving, one after the other as the key reader takes them, and the
// characters of the input as Unicode code points. A key or an unknown sequence always
// uses at least one byte and never more than it was given; an incomplete one is only
// reported while more may come.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "runtime/platform/key_decoder.h"

namespace {

using namespace zemlak;
using platform::DecodeStatus;

void Walk(std::span<const uint8_t> bytes, bool complete) {
  while (!bytes.empty()) {
    if (bytes[0] != 0x1B) {
      bytes = bytes.subspan(1);
      continue;
    }
    const platform::Decoded d = platform::DecodeEscape(bytes, complete);
    if (d.status == DecodeStatus::kIncomplete) {
      fuzz::Check(!complete, "a complete input is never incomplete");
      return;
    }
    fuzz::Check(d.length >= 1 && d.length <= bytes.size(), "a decoded length fits the input");
    bytes = bytes.subspan(d.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  Walk(bytes, true);
  Walk(bytes, false);
  for (size_t i = 0; i + 3 < size; i += 4) {
    const char32_t ch = data[i] | data[i + 1] << 8 | data[i + 2] << 16 | (data[i + 3] & 0x1F) << 24;
    platform::KeyWordOfUnicode(ch);
    platform::AltKeyWord(ch);
  }
  for (int per_level : {10, 12}) {
    for (const platform::NamedKey& key : platform::TerminfoKeys(per_level)) {
      fuzz::Check(!key.capability.empty(), "every named key has a capability name");
    }
  }
  return 0;
}
