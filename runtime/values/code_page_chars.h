#pragma once
// A table's text as the characters the screen shows and the user types: the bytes of
// the table's code page go straight to characters (Unicode code points) and back, a
// UTF-8 table's by whole sequences, one character each; case mapping and folding of
// those characters. Pure: constant tables, no state.
//
// Shown for a byte: ASCII as itself, the control codes 1-31 and 127 as their code
// page 437 symbols (where the code page has no such character itself; UTF-8 has them
// all), 0 as a blank; a byte that is no character of the code page (an undefined one,
// each byte of a malformed UTF-8 sequence, a control code whose symbol would be taken
// for the code page's own character) as the placeholder. Such a text is not "defined"
// and its field is never changed, so that every shown text goes back to its bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/values/code_page.h"

namespace zemlak {

// The placeholder: the character shown where a text holds no character (♦).
inline constexpr char32_t kCharPlaceholder = U'\u2666';

// The character `byte` of `page` shows as (for kUtf8 the ASCII bytes only); nullopt
// when it is no character of the page.
std::optional<char32_t> CpShownChar(CodePage page, uint8_t byte);
// CpShownChar, the placeholder for nullopt.
char32_t CpCharOf(CodePage page, uint8_t byte);
// The characters of `bytes` appended to `out`; at most `limit` of them (the rest of
// the text is not read).
void CpAppendChars(CodePage page, std::string_view bytes, std::u32string& out,
                   std::size_t limit = std::u32string::npos);
// CpAppendChars into `out`, at most `room` characters; returns how many it wrote.
std::size_t CpCopyChars(CodePage page, std::string_view bytes, char32_t* out, std::size_t room);
// The characters of `bytes`.
std::u32string CpToChars(CodePage page, std::string_view bytes);
// Whether every byte of `bytes` is a character of `page` (for kUtf8: whole, valid
// UTF-8 sequences), so that the text can be edited and written back.
bool CpDefinesAll(CodePage page, std::string_view bytes);

// The bytes of `page` for character `ch` appended to `out` (a control code, or the
// symbol of one, as that code; the UTF-8 sequence in kUtf8); false and `out` unchanged
// when `page` has no form for it.
bool CpAppendBytes(CodePage page, char32_t ch, std::string& out);
// The bytes of `chars` in `page`; nullopt when one of them has no form there.
std::optional<std::string> CpFromChars(CodePage page, std::u32string_view chars);
// How many bytes `chars` take in `page` (each character without a form counts 1).
std::size_t CpByteLength(CodePage page, std::u32string_view chars);

// Code page 437 text (the runtime's own) as characters, and back: a control code
// stays itself, a character without a code page 437 form becomes '?'.
std::u32string CharsOf437(std::string_view text);
std::string CharsTo437(std::u32string_view chars);

// The lower-case form of `ch` (Latin, Greek and Cyrillic letters; others unchanged):
// the folding under which a search compares texts.
char32_t CharLower(char32_t ch);
// The capital `page` writes for `ch`: in code page 437 by its own table (à to A, as
// StrUpperChar), elsewhere the Unicode capital where `page` has a form for it; `ch`
// itself when there is none.
char32_t CpUpper(CodePage page, char32_t ch);
// For each byte of a single-byte code page, CharLower of the character it shows: the
// folding under which a search compares a table's bytes with a typed text.
const std::array<char32_t, 256>& CpFoldTable(CodePage page);
// Whether `ch` is a letter or digit, for word moves (Latin, Greek, Cyrillic letters).
bool CharIsWordChar(char32_t ch);

}  // namespace zemlak
