#pragma once
// Whether the bytes a record holds for a field are a value of the field's type as the
// format stores it: the one rule that the check, the repair and the grid's marks
// share. Pure; an empty field (length 0) is always valid.
//   N, F  blanks, or a decimal number: blanks, an optional sign, digits with at most
//         one point (at least one digit), blanks. No exponent, no overflow stars,
//         no zero bytes.
//   D     8 blanks, or YYYYMMDD naming a real day of the years 100 to 9999 (the years
//         the date functions keep as they are).
//   L     one byte: T F Y N J ? or a blank (letters in either case).
//   M     blanks, or a block number: digits with blanks around them.
//   any other type letter (C among them) holds any bytes.
// The rules of one type are inline, for the check's loops over a field's values.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zemlak {

[[nodiscard]] bool DbValueValid(char type, std::string_view bytes);
// A deletion flag: blank (live) or '*' (marked).
[[nodiscard]] inline bool DbFlagValid(uint8_t flag) { return flag == ' ' || flag == '*'; }
// Whether DbValueValid can be false for a field of type `type` (N, F, D, L, M).
[[nodiscard]] bool DbTypeChecked(char type);

// DbValueValid of an N or F field (`point` false: of an M field, digits only).
[[nodiscard]] inline bool DbNumberValid(std::string_view t, bool point = true) {
  size_t i = 0;
  const size_t n = t.size();
  while (i < n && t[i] == ' ') ++i;
  if (i == n) return true;
  if (point && (t[i] == '-' || t[i] == '+')) ++i;
  const size_t digits = i;
  while (i < n && static_cast<unsigned char>(t[i] - '0') < 10) ++i;
  bool digit = i > digits;
  if (point && i < n && t[i] == '.') {
    const size_t fraction = ++i;
    while (i < n && static_cast<unsigned char>(t[i] - '0') < 10) ++i;
    digit = digit || i > fraction;
  }
  while (i < n && t[i] == ' ') ++i;
  return digit && i == n;
}

// DbValueValid of a D field.
[[nodiscard]] inline bool DbDateValid(std::string_view t) {
  if (t.size() != 8) return t.find_first_not_of(' ') == std::string_view::npos;
  uint64_t word = 0;
  std::memcpy(&word, t.data(), 8);
  constexpr uint64_t kBlanks = 0x2020202020202020;
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  constexpr uint64_t kZeros = 0x3030303030303030;
  if (word == kBlanks) return true;
  // Eight digits: each byte 0x30..0x39.
  if ((word & kHigh) != kZeros || ((word + 0x0606060606060606) & kHigh) != kZeros) return false;
  const auto d = [&](size_t at) { return t[at] - '0'; };
  const int year = d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3);
  const int month = d(4) * 10 + d(5);
  const int day = d(6) * 10 + d(7);
  if (year < 100 || month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month] + (month == 2 && leap ? 1 : 0);
}

// DbValueValid of an L field (one that a damaged descriptor makes longer: blanks).
[[nodiscard]] inline bool DbLogicalValid(std::string_view t) {
  if (t.size() != 1) return t.find_first_not_of(' ') == std::string_view::npos;
  switch (t[0]) {
    case 'T': case 'F': case 'Y': case 'N': case 'J': case '?': case ' ':
    case 't': case 'f': case 'y': case 'n': case 'j': return true;
    default: return false;
  }
}

}  // namespace zemlak
