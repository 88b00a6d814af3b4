/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8, with two fixed tables for
 * the graphic codes and plain arithmetic for ASCII. The whole-string functions work one character
 * at a time, with a code point as the middle step between the byte forms. The reverse map of the
 * upper half is built from the forward table, so an edit to that table changes both directions
 * together.
 */
#include "runtime/platform/cp437.h"

#include <array>
#include <unordered_map>

namespace zemlak::platform {
namespace {

// Codes 0..31 and 127 show their graphic symbols (0 as a blank), 128..255 the
// characters of the IBM PC character set.
constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Held apart because code 127 falls between the two tables.
constexpr char16_t kDelete = 0x2302;
// Indexed by code minus 128: code 142 reads entry 14, U+00C4. The order of the entries is the
// mapping itself.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Built from kHigh on the first call and then shared by later lookups.
const std::unordered_map<char32_t, uint8_t>& HighCodes() {
  static const std::unordered_map<char32_t, uint8_t> codes = [] {
    std::unordered_map<char32_t, uint8_t> map;
    for (int i = 0; i < 128; ++i) map.emplace(kHigh[i], static_cast<uint8_t>(128 + i));
    return map;
  }();
  return codes;
}

}  // namespace

// The lead byte gives the number of continuation bytes, and each of those adds six bits. For C3 84
// the lead leaves 3, and 3 << 6 | 4 gives U+00C4.
char32_t NextUtf8Character(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  int extra = 0;
  char32_t ch = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    ch = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    ch = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    ch = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last continuation byte would sit at pos + extra, so this test keeps the loop below inside
  // the text.
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: C3
      // 41 gives U+FFFD and then 'A'.
      ++pos;
      return 0xFFFD;
    }
    ch = (ch << 6) | (byte(pos + i) & 0x3F);
  }
  pos += extra + 1;
  return ch;
}

// The four-byte range is tested before the final branch, which therefore takes 0x800 to 0xFFFF:
// U+2502 becomes E2 94 82.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch >= 0x10000) {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

char32_t Cp437ToUnicode(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code == 127) return kDelete;
  if (code > 127) return kHigh[code - 128];
  return code;
}

// Characters found only in kLow give -1 here: U+00B6 has no entry in kHigh, while Cp437CodeOf
// finds it as 20.
int Cp437FromUnicode(char32_t ch) {
  if (ch < 128) return static_cast<int>(ch);
  const auto& codes = HighCodes();
  auto it = codes.find(ch);
  return it == codes.end() ? -1 : it->second;
}

int Cp437CodeOf(char32_t ch) {
  if (ch >= 32 && ch < 127) return static_cast<int>(ch);
  if (ch == kDelete) return 127;
  for (int code = 1; code < 32; ++code) {
    if (kLow[code] == ch) return code;
  }
  // What is still below 128 here is a control character, which Cp437FromUnicode would pass through
  // although no code is shown as it.
  return ch < 128 ? -1 : Cp437FromUnicode(ch);
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Cp437FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const int code = Cp437FromUnicode(NextUtf8Character(utf8, pos));
    // A malformed byte arrives as U+FFFD, which is not in the map and so takes the same '?' path.
    // Code 0 is not negative and stays a zero byte.
    out += code < 0 ? '?' : static_cast<char>(code);
  }
  return out;
}

}  // namespace zemlak::platform
