#include "runtime/values/code_page_guess.h"

#include <cstddef>
#include <cstdint>

#include "runtime/values/code_page_chars.h"

namespace zemlak {
namespace {

constexpr CodePage kSingleByte[] = {CodePage::k437,  CodePage::k850, CodePage::k1252,
                                    CodePage::k1250, CodePage::k852, CodePage::k1251};

bool IsAsciiLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

enum class Kind { kLatin, kOtherScript, kSign, kGraphic };

// What a character above ASCII is in a text: a Latin letter, a Greek or Cyrillic
// one, a sign (punctuation, currency, spaces), or what no text holds (line graphics,
// arrows, mathematical signs, bytes the code page leaves undefined).
Kind KindOf(CodePage page, uint8_t byte) {
  const std::optional<char32_t> shown = CpShownChar(page, byte);
  if (!shown) return Kind::kGraphic;
  const char32_t ch = *shown;
  if (CharIsWordChar(ch)) return ch < 0x0370 ? Kind::kLatin : Kind::kOtherScript;
  if (ch >= 0x2190 && ch <= 0x25FF) return Kind::kGraphic;
  return Kind::kSign;
}

// How plausible the words of `sample` are as text of `page`.
long Score(std::string_view sample, CodePage page) {
  long score = 0;
  std::size_t i = 0;
  while (i < sample.size()) {
    const auto at = [&](std::size_t k) { return static_cast<uint8_t>(sample[k]); };
    if (!IsAsciiLetter(at(i)) && at(i) < 0x80) {
      ++i;
      continue;
    }
    std::size_t end = i;
    int ascii = 0;
    int high = 0;
    while (end < sample.size() && (IsAsciiLetter(at(end)) || at(end) >= 0x80)) {
      (at(end) < 0x80 ? ascii : high) += 1;
      ++end;
    }
    for (std::size_t k = i; k < end; ++k) {
      if (at(k) < 0x80) continue;
      switch (KindOf(page, at(k))) {
        // Accented letters stand beside plain ones; a long word of nothing else is
        // another script read wrongly.
        case Kind::kLatin: score += ascii > 0 || high <= 2 ? 1 : 0; break;
        case Kind::kOtherScript: score += ascii == 0 ? 1 : -1; break;
        case Kind::kSign: break;
        case Kind::kGraphic: score -= 2; break;
      }
    }
    i = end;
  }
  return score;
}

// Whether every byte above ASCII belongs to a whole UTF-8 sequence, and there is one.
bool IsUtf8(std::string_view sample) {
  bool any = false;
  for (std::size_t pos = 0; pos < sample.size();) {
    if (static_cast<uint8_t>(sample[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (CpDecodeUtf8(sample, pos) == kCpMalformed) return false;
    any = true;
  }
  return any;
}

}  // namespace

std::optional<CodePage> CpGuess(std::string_view sample) {
  bool high = false;
  for (char c : sample) high = high || static_cast<uint8_t>(c) >= 0x80;
  if (!high) return std::nullopt;
  if (IsUtf8(sample)) return CodePage::kUtf8;
  std::optional<CodePage> best;
  long best_score = 0;
  for (CodePage page : kSingleByte) {
    const long score = Score(sample, page);
    if (!best || score > best_score) {
      best = page;
      best_score = score;
    }
  }
  return best;
}

}  // namespace zemlak
