// Key decoding cost: a terminal escape sequence to a key word, a Unicode character to
// code page 437, and the RawKey <-> KeyCode translation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/input/keyboard.h"
#include "runtime/platform/key_decoder.h"

namespace zemlak {
namespace {

void BM_DecodeEscape(benchmark::State& state) {
  // The sequence of ESC and "a" is written as two literals because a hex escape takes in every hex
  // digit after it, and "a" is one.
  const std::vector<std::string> sequences = {"\x1b[1;5D",
                                              "\x1b[21;3~",
                                              "\x1bOP",
                                              "\x1b[6;5~",
                                              "\x1b"
                                              "a",
                                              "\x1b[Z"};
  std::size_t i = 0;
  for (auto _ : state) {
    // The sequences take turns, so the reported time is an average over all six.
    const std::string& s = sequences[i++ % sequences.size()];
    benchmark::DoNotOptimize(
        platform::DecodeEscape({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, false));
  }
}
BENCHMARK(BM_DecodeEscape);

void BM_UnicodeToKeyWord(benchmark::State& state) {
  // The euro sign has no place in code page 437, so the mix includes a character without a direct
  // equivalent.
  const char32_t chars[] = {U'a', U'ä', U'ß', U'€', U'│', U'Z'};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(platform::KeyWordOfUnicode(chars[i++ % 6]));
}
BENCHMARK(BM_UnicodeToKeyWord);

void BM_KeyTranslation(benchmark::State& state) {
  RawKey key = 300;
  for (auto _ : state) {
    benchmark::DoNotOptimize(KbdFromInkey(KbdToInkey(key)));
    // The key runs from 300 to 400 and starts over, 101 different values.
    key = key == 400 ? 300 : key + 1;
  }
}
BENCHMARK(BM_KeyTranslation);

}  // namespace
}  // namespace zemlak
