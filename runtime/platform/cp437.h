#pragma once
// Code page 437: the character set of every text the runtime holds. Conversion to and
// from Unicode for the terminal, the final screen print and UTF-8 sources. Pure.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak::platform {

// The Unicode character shown for code page 437 code `code`; every one of the 256
// codes has one (0 is shown as a blank, 1-31 and 127 as their graphic symbols).
char32_t Cp437ToUnicode(uint8_t code);

// The code page 437 code of `ch`, or -1 when code page 437 has no such character.
// Graphic symbols 1-31 are not produced from their Unicode forms; ASCII maps to itself.
int Cp437FromUnicode(char32_t ch);

// The code page 437 code that Cp437ToUnicode shows as `ch` (graphic symbols 1-31 and
// 127 included, U+0020 gives the blank 32), or -1 when there is none.
int Cp437CodeOf(char32_t ch);

// Appends the UTF-8 form of `ch` to `out`.
void AppendUtf8(std::string& out, char32_t ch);

// Decodes the UTF-8 character at `pos` of `text` (pos < size) and advances past it; a
// malformed or cut-off sequence gives U+FFFD and advances by one byte.
char32_t NextUtf8Character(std::string_view text, std::size_t& pos);

// Code page 437 bytes as UTF-8 (each byte through Cp437ToUnicode).
std::string Cp437ToUtf8(std::string_view text);

// UTF-8 as code page 437 bytes; a character without a code page 437 form and a
// malformed byte become '?'.
std::string Cp437FromUtf8(std::string_view utf8);

}  // namespace zemlak::platform
