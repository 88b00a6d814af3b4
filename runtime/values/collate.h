#pragma once
// German collation and case conversion for code page 437: the two 256-entry case
// tables, the 256 distinct collating weights, and the comparison in which an
// umlaut equals its base letter followed by "e" ("E" for capitals) and "ß" equals
// "ss". Tables are constant; the comparison reads only the exact setting.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak {

// Case mapping of one character. Upper case maps accented small letters without
// a capital of their own to the plain capital (à to A, ÿ to Y).
char StrUpperChar(char c);
char StrLowerChar(char c);
std::string StrUpper(std::string_view text);
std::string StrLower(std::string_view text);

// The collating weight (0..255, all distinct) of a character: blank, digits,
// capitals, small letters, punctuation, control characters, the rest. An umlaut
// or "ß" weighs one more than its base letter. The zero byte weighs 0.
uint8_t StrWeight(char c);

// Appends to `out` the collating weights of `text` with every umlaut and "ß" spelled
// out as its base letter and the letter that follows it ("ä" as "ae", "Ä" as "AE", "ß"
// as "ss"); returns how many characters were spelled out. Where StrCompare walks two
// texts without the exceptions below, it orders them as memcmp orders these bytes up
// to the shorter text's end; the exceptions are a zero byte and "s" followed by "ß",
// which StrCompare weighs as they stand.
uint32_t StrCollationBytes(std::string_view text, std::string& out);

// 0 when equal, negative when `left` sorts first, positive when `right` sorts
// first. With exact off a left text whose beginning equals the whole right text
// counts as equal ("ABC " equals "ABC", "AB" sorts before "ABC"); with exact on
// trailing blanks are passed over and the rest decides.
int StrCompare(std::string_view left, std::string_view right);

// The same character rules over two buffers of exactly `length` characters (no
// terminator); bytes missing from a shorter view count as blanks. Without a
// difference the result is how many more characters of `right` than of `left`
// were consumed (0 when both reached the length together).
int StrCompareFixed(std::string_view left, std::string_view right, int length);

}  // namespace zemlak
