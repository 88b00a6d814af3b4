#include "runtime/table/value_check.h"

#include <array>

namespace zemlak {
namespace {

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllBlank(std::string_view bytes) {
  for (char c : bytes) {
    if (c != ' ') return false;
  }
  return true;
}

// Blanks, [sign] digits [. digits], blanks; `point` allows the point.
bool Number(std::string_view t, bool point) {
  size_t i = 0;
  const size_t n = t.size();
  while (i < n && t[i] == ' ') ++i;
  if (i == n) return true;
  if (point && (t[i] == '-' || t[i] == '+')) ++i;
  bool digit = false;
  bool seen_point = false;
  for (; i < n; ++i) {
    const char c = t[i];
    if (IsDigit(c)) {
      digit = true;
    } else if (c == '.' && point && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  while (i < n && t[i] == ' ') ++i;
  return digit && i == n;
}

int TwoDigits(std::string_view t, size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

bool Date(std::string_view t) {
  if (t.size() != 8) return AllBlank(t);
  bool blank = true;
  for (char c : t) {
    if (!IsDigit(c)) {
      if (c != ' ') return false;
    } else {
      blank = false;
    }
  }
  if (blank) return true;
  for (char c : t) {
    if (!IsDigit(c)) return false;
  }
  const int year = TwoDigits(t, 0) * 100 + TwoDigits(t, 2);
  const int month = TwoDigits(t, 4);
  const int day = TwoDigits(t, 6);
  if (year < 100 || month < 1 || month > 12 || day < 1) return false;
  constexpr std::array<int, 13> kDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[static_cast<size_t>(month)] + (month == 2 && leap ? 1 : 0);
}

bool Logical(std::string_view t) {
  if (t.size() != 1) return false;
  switch (Upper(t[0])) {
    case 'T': case 'F': case 'Y': case 'N': case 'J': case '?': case ' ': return true;
    default: return false;
  }
}

}  // namespace

bool DbTypeChecked(char type) {
  switch (Upper(type)) {
    case 'N': case 'F': case 'D': case 'L': case 'M': return true;
    default: return false;
  }
}

bool DbValueValid(char type, std::string_view bytes) {
  if (bytes.empty()) return true;
  switch (Upper(type)) {
    case 'N': case 'F': return Number(bytes, true);
    case 'D': return Date(bytes);
    case 'L': return Logical(bytes);
    case 'M': return Number(bytes, false);
    default: return true;
  }
}

bool DbFlagValid(uint8_t flag) { return flag == ' ' || flag == '*'; }

}  // namespace zemlak
