#pragma once
// The runtime's text operations on code page 437 byte strings: substring, search,
// trimming, filling to a width, case conversion, concatenation and small helpers
// for names. Positions are 1-based. Pure functions without state; only the blank
// (code 32) counts as blank. Comparison and the case tables are in collate.h.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/core/heap.h"

namespace zemlak {

// The piece of `text` from position `start` (1-based), `length` characters,
// filled with blanks to `length`. A start behind the end takes the last
// character; a start below 1 counts as 1; length < 0 gives "".
std::string StrSubstr(std::string_view text, int32_t start, int32_t length);
// The characters StrSubstr takes from `text`, as a view into it, before the blanks
// that fill the result to `length`. Allocates nothing.
std::string_view StrSubstrPiece(std::string_view text, int32_t start, int32_t length);

// Position (1-based) of the first occurrence of `needle`; 0 when absent or when
// `needle` is empty.
int32_t StrAt(std::string_view needle, std::string_view haystack);
// Position (1-based) of the last occurrence; 0 when absent or either text is empty.
int32_t StrRat(std::string_view needle, std::string_view haystack);
// Whether `needle` occurs in `haystack`; the empty needle occurs in every text.
bool StrContains(std::string_view needle, std::string_view haystack);

int32_t StrLen(std::string_view text);
// Whether the text consists of blanks only (the empty text included).
bool StrEmpty(std::string_view text);

// A text of the one character with the low 8 bits of `code`.
std::string StrChr(int32_t code);
// `n` blanks; n < 0 gives "".
std::string StrSpace(int32_t n);
// `count` copies of `text` one after the other; count < 0 gives "".
std::string StrReplicate(std::string_view text, int32_t count);

// The first `width` characters of `text`, filled with blanks to `width`;
// width < 0 gives "".
std::string StrPadRight(std::string_view text, int32_t width);
// `width` is limited to 0..255. A shorter text is right-aligned with leading
// blanks; a longer one is cut to its last `width` characters.
std::string StrPadLeft(std::string_view text, int32_t width);

std::string StrTrim(std::string_view text);     // without trailing blanks
std::string StrLTrim(std::string_view text);    // without leading blanks
std::string StrAllTrim(std::string_view text);  // without either

// The texts one after the other, cut to the first kStrConcatMax characters.
constexpr std::size_t kStrConcatMax = 511;
std::string StrConcat(std::initializer_list<std::string_view> texts);

// Value of at most `count` decimal digits of `text` from `offset` (0-based),
// stopping at the first non-digit or the end; 0 when there is none.
int32_t StrDigits(std::string_view text, std::size_t offset, int count);

// Whether `c` is a decimal digit '0'..'9'; the one digit test of the runtime.
constexpr bool StrIsDigit(char c) { return c >= '0' && c <= '9'; }
// Whether `c` is an ASCII letter A..Z or a..z (no umlauts).
constexpr bool StrIsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `c` can be part of a name: a letter (a character whose upper-case and
// lower-case forms differ), a digit, "ß" or "_".
bool StrIsNameChar(char c);

// The leading run of name characters of `text`, and the rest of the text from the
// next name character after that run on ("" when there is none).
struct StrName {
  std::string name;
  std::string_view rest;
};
StrName StrNextName(std::string_view text);

// For a text "alias->name": the alias (the characters before the arrow, at most
// 10) and the 0-based offset of the name behind the arrow. Any other text gives
// "" and 0.
struct StrAlias {
  std::string alias;
  std::size_t name_offset = 0;
};
StrAlias StrSplitAlias(std::string_view text);

// A copy of the text in the runtime heap (needs RtStart; raises the heap's errors
// when it cannot grow).
RtString StrDup(std::string_view text);

// `name` with "." and `extension` appended when its last path component (after
// the last "/") has no "." of its own; otherwise `name` unchanged.
std::string StrDefaultExt(std::string_view name, std::string_view extension);

}  // namespace zemlak
