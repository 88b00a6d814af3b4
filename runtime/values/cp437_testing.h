#pragma once
// For tests: writes code page 437 texts readably. Cp437 turns UTF-8 into code
// page 437 bytes; a character outside code page 437 makes the test fail loudly.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zemlak {

// The characters of codes 128..255, in code order, as UTF-8.
inline constexpr std::string_view kCp437High =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

inline std::size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

inline std::string Cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = Utf8Length(static_cast<unsigned char>(utf8[i]));
    std::string_view ch = utf8.substr(i, n);
    i += n;
    if (n == 1) {
      out += ch[0];
      continue;
    }
    int code = 128;
    std::size_t at = 0;
    while (at < kCp437High.size() && kCp437High.substr(at, n) != ch) {
      at += Utf8Length(static_cast<unsigned char>(kCp437High[at]));
      ++code;
    }
    if (at >= kCp437High.size()) throw std::invalid_argument("not in code page 437");
    out += static_cast<char>(code);
  }
  return out;
}

}  // namespace zemlak
