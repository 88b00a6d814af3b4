/*
 * Turns stored field bytes into CSV text and back, and works out fields and names for a new table
 * from columns of text. On the way out, CsvFieldText and CsvMemoText append to the caller's
 * string. On the way in, CsvObserve gathers a column's values into a CsvColumnShape, and
 * CsvInferField reads that shape once the values are in. CsvStoredValue then checks a text against
 * a field and gives its bytes, or a phrase saying why it does not fit. Both directions share the
 * date and logical readers, so what one writes the other reads. No state stays here between calls.
 */
#include "runtime/values/csv_value.h"

#include <algorithm>

#include "runtime/core/message.h"
#include "runtime/values/date.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

// The width counts the sign and the decimal point as well as the digits: -1000.25 takes 8 of the
// 19. These limits apply to inferred fields; CsvStoredValue goes by the field's own length and
// decimals.
constexpr size_t kMaxNumberWidth = 19;
constexpr size_t kMaxDecimals = 15;
constexpr size_t kNameLength = 10;

// Strips blanks only, so a tab stays and makes a number or date invalid. The result points into
// `text` and must not outlive it; a text of nothing but blanks gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Expects a trimmed text. Setting bit 0x20 turns an ASCII capital into its small letter, so "True"
// and "TRUE" both match; "ja" has two letters and fails.
bool IsLogicalTrue(std::string_view t) {
  return t.size() == 1 ? (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y' ||
                          t[0] == 'J' || t[0] == 'j')
                       : (t.size() == 4 && (t[0] | 0x20) == 't' && (t[1] | 0x20) == 'r' &&
                          (t[2] | 0x20) == 'u' && (t[3] | 0x20) == 'e');
}
bool IsLogicalFalse(std::string_view t) {
  return t.size() == 1 ? (t[0] == 'F' || t[0] == 'f' || t[0] == 'N' || t[0] == 'n')
                       : (t.size() == 5 && (t[0] | 0x20) == 'f' && (t[1] | 0x20) == 'a' &&
                          (t[2] | 0x20) == 'l' && (t[3] | 0x20) == 's' && (t[4] | 0x20) == 'e');
}

// A number as its parts: sign, digits before and after the decimal separator.
struct NumberParts {
  bool negative = false;
  // Kept apart from `negative` because the callers differ: StoredNumber takes "+7" as 7, while
  // CsvObserve treats a column with such a value as text.
  bool plus = false;
  std::string_view whole;
  std::string_view fraction;
};
// False for a text that is no number: an optional sign, digits, and after `decimal`
// more digits, with at least one digit in all.
bool SplitNumber(std::string_view t, char decimal, NumberParts& parts) {
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    parts.negative = t[0] == '-';
    parts.plus = t[0] == '+';
    t.remove_prefix(1);
  }
  // Splits at the first separator. A second one lands in the fraction and fails the digit test
  // there, so "1,2,3" is no number.
  const size_t point = t.find(decimal);
  parts.whole = t.substr(0, point);
  parts.fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  const auto digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), StrIsDigit); };
  // The digit test holds for an empty part, which lets ".5" and "5." through; the sum of the sizes
  // then turns away "-" and a lone separator.
  return digits(parts.whole) && digits(parts.fraction) &&
         parts.whole.size() + parts.fraction.size() > 0;
}

// `month` must be 1 to 12, as it indexes the table; ReadDate tests the range before it calls.
int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && DateIsLeap(year) ? 29 : kDays[month - 1];
}

// Reads a date in one of the forms; `with_stored` also takes YYYYMMDD. Fills "YYYYMMDD".
bool ReadDate(std::string_view t, bool with_stored, std::string& date8) {
  // The length test wants exactly ten characters before the time, so 19 in all. Any other time of
  // day stays in the text and makes the date fail below.
  for (std::string_view midnight : {"T00:00:00", " 00:00:00"}) {
    if (t.size() == 10 + midnight.size() && t.ends_with(midnight)) t.remove_suffix(midnight.size());
  }
  int year = 0;
  int month = 0;
  int day = 0;
  // At most four digits are taken, so the value stays below 10000 and cannot overflow.
  const auto number = [](std::string_view s, int& value) {
    if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), StrIsDigit)) return false;
    value = 0;
    for (const char c : s) value = value * 10 + (c - '0');
    return true;
  };
  if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
    if (!number(t.substr(0, 4), year) || !number(t.substr(5, 2), month) ||
        !number(t.substr(8, 2), day)) {
      return false;
    }
  } else if (with_stored && t.size() == 8 && std::all_of(t.begin(), t.end(), StrIsDigit)) {
    if (!number(t.substr(0, 4), year) || !number(t.substr(4, 2), month) ||
        !number(t.substr(6, 2), day)) {
      return false;
    }
  } else {
    // Day and month may have one or two digits, the year must have four: "1.2.2024" passes,
    // "31.12.24" does not.
    const size_t first = t.find('.');
    const size_t second = first == std::string_view::npos ? first : t.find('.', first + 1);
    if (second == std::string_view::npos || t.size() - second - 1 != 4 || first > 2 ||
        second - first - 1 > 2 || !number(t.substr(0, first), day) ||
        !number(t.substr(first + 1, second - first - 1), month) ||
        !number(t.substr(second + 1), year)) {
      return false;
    }
  }
  // The month is checked before DaysInMonth is called, and the order of the conditions matters for
  // that.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  // Years below 1000 are filled with zeros to keep the text eight characters long: year 5 becomes
  // "0005".
  date8 = std::to_string(year);
  date8.insert(0, 4 - date8.size(), '0');
  for (const int part : {month, day}) {
    date8.push_back(static_cast<char>('0' + part / 10));
    date8.push_back(static_cast<char>('0' + part % 10));
  }
  return true;
}

std::string Shape(char type, uint16_t len, uint16_t dec) {
  std::string text(1, type);
  text += "(" + std::to_string(len);
  if (dec > 0) text += "," + std::to_string(dec);
  return text + ")";
}

// Builds the number right-aligned in `len` bytes and returns an empty string, or returns the
// reason and leaves `stored` alone. With N(8,2), "12.5" becomes "12.50" behind three blanks.
std::string StoredNumber(uint16_t len, uint16_t dec, std::string_view text, char decimal,
                         std::string& stored) {
  NumberParts parts;
  if (!SplitNumber(text, decimal, parts)) {
    return decimal == ',' ? MsgText("no number (the decimal separator is \",\")") : MsgText("no number");
  }
  std::string_view whole = parts.whole;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  // Only zeros beyond `dec` are dropped, so no value is rounded: with two decimals "12.500" fits
  // as 12.50 and "12.345" is refused.
  std::string_view fraction = parts.fraction;
  while (fraction.size() > dec && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.size() > dec) return MsgText("more decimals than %s holds", {Shape('N', len, dec)});
  std::string digits = whole.empty() ? std::string("0") : std::string(whole);
  // A zero loses its minus sign, so "-0.00" is stored as 0.00.
  const bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; }) &&
                    std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; });
  if (parts.negative && !zero) digits.insert(0, 1, '-');
  if (dec > 0) {
    digits.push_back('.');
    digits.append(fraction);
    digits.append(dec - fraction.size(), '0');
  }
  // The length is tested after the decimals are filled up: "1000.5" in N(6,2) becomes "1000.50",
  // seven characters, and is refused.
  if (digits.size() > len) return MsgText("does not fit %s", {Shape('N', len, dec)});
  stored.assign(len - digits.size(), ' ');
  stored += digits;
  return {};
}

}  // namespace

void CsvFieldText(char type, std::string_view stored, const CsvStyle& style, std::string& out) {
  switch (type) {
    case 'N':
    case 'F': {
      const size_t at = out.size();
      out.append(Trimmed(stored));
      // The replacement starts at `at`, so points in text already in `out`, such as earlier fields
      // of the line, stay as they are.
      if (style.decimal != '.') std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '.', style.decimal);
      return;
    }
    case 'D': {
      std::string date8;
      // A text that fails the calendar check, such as "20240230", is passed on as it stands
      // instead of being lost.
      if (!ReadDate(stored, true, date8)) {
        out.append(Trimmed(stored));
      } else if (style.german_dates) {
        out.append(date8.substr(6, 2)).append(".").append(date8.substr(4, 2)).append(".");
        out.append(date8.substr(0, 4));
      } else {
        out.append(date8.substr(0, 4)).append("-").append(date8.substr(4, 2)).append("-");
        out.append(date8.substr(6, 2));
      }
      return;
    }
    case 'L': {
      const std::string_view t = Trimmed(stored);
      if (IsLogicalTrue(t)) {
        out.push_back('T');
      } else if (IsLogicalFalse(t)) {
        out.push_back('F');
      } else if (t != "?") {
        out.append(t);
      }
      return;
    }
    // Leading blanks belong to the value and stay; only the padding at the end goes.
    default: {
      const size_t end = stored.find_last_not_of(' ');
      if (end != std::string_view::npos) out.append(stored.substr(0, end + 1));
      return;
    }
  }
}

void CsvMemoText(std::string_view text, std::string& out) {
  // Both bytes of the soft return are dropped and nothing is put in their place. An ordinary CR LF
  // does not match and stays.
  for (size_t soft; (soft = text.find("\x8D\n")) != std::string_view::npos;) {
    out.append(text.substr(0, soft));
    text.remove_prefix(soft + 2);
  }
  out.append(text);
}

// `stored` is written only when the text fits; on a returned reason it keeps its former content.
std::string CsvStoredValue(char type, uint16_t len, uint16_t dec, std::string_view text,
                           char decimal, std::string& stored) {
  const std::string_view t = Trimmed(text);
  // Type C is left out here and handled in the default branch, which works on `text` rather than
  // `t` to keep leading blanks.
  if (t.empty() && type != 'C') {
    stored.assign(len, ' ');
    return {};
  }
  switch (type) {
    case 'N':
    case 'F': return StoredNumber(len, dec, t, decimal, stored);
    case 'D': {
      std::string date8;
      if (!ReadDate(t, true, date8)) return MsgText("no date (YYYY-MM-DD or TT.MM.JJJJ)");
      stored = date8;
      stored.resize(len, ' ');
      return {};
    }
    case 'L':
      if (!IsLogicalTrue(t) && !IsLogicalFalse(t)) {
        return MsgText("no logical (T, F, Y, N, J, true, false)");
      }
      stored.assign(len, ' ');
      if (len > 0) stored[0] = IsLogicalTrue(t) ? 'T' : 'F';
      return {};
    default: {
      const size_t end = text.find_last_not_of(' ');
      const size_t used = end == std::string_view::npos ? 0 : end + 1;
      // Only the part up to the last non-blank must fit, so "Meier" with three blanks behind it
      // goes into five bytes.
      if (used > len) {
        return MsgText("longer than the field's %s characters (%s)",
                       {std::to_string(len), std::to_string(used)});
      }
      stored.assign(text.substr(0, used));
      stored.resize(len, ' ');
      return {};
    }
  }
}

// Starts from a default CsvColumnShape and takes one value per call. The type flags can only fall
// from true to false and the widths only grow, so the order of the values does not matter. Blank
// values change nothing.
void CsvObserve(CsvColumnShape& shape, std::string_view text, char decimal) {
  const std::string_view t = Trimmed(text);
  if (t.empty()) return;
  shape.any = true;
  const size_t end = text.find_last_not_of(' ');
  // `end` is a real position, since blank texts have already returned. Leading blanks count, as a
  // C field stores them.
  shape.text_len = std::max(shape.text_len, end + 1);
  if (text.find_first_of("\r\n") != std::string_view::npos || end + 1 > kCsvMaxCharField) {
    shape.memo = true;
  }
  shape.logical = shape.logical && (IsLogicalTrue(t) || IsLogicalFalse(t));
  std::string date8;
  // Eight bare digits are not taken as a date here, so a column of "20240131" becomes a number,
  // although CsvStoredValue accepts that form for a D field.
  shape.date = shape.date && ReadDate(t, false, date8);
  NumberParts parts;
  // Texts that a number field would change are kept as text: "01067" would lose its zero, "+7" its
  // sign, and ".5" or "5." would be spelt differently.
  if (shape.number && SplitNumber(t, decimal, parts) && !parts.plus && !parts.whole.empty() &&
      (parts.whole.size() == 1 || parts.whole[0] != '0') &&
      (parts.fraction.size() > 0 || t.back() != decimal)) {
    shape.int_digits = std::max(shape.int_digits, static_cast<uint16_t>(parts.whole.size()));
    shape.decimals = std::max(shape.decimals, static_cast<uint16_t>(parts.fraction.size()));
    shape.negative = shape.negative || parts.negative;
  } else {
    shape.number = false;
  }
}

CsvFieldShape CsvInferField(const CsvColumnShape& shape) {
  // This test must come first: with no value seen, the type flags still hold their initial true
  // and the column would become a logical.
  if (!shape.any) return {'C', 1, 0};
  if (shape.logical) return {'L', 1, 0};
  if (shape.date) return {'D', 8, 0};
  if (shape.number) {
    // The widest whole part and the most decimals may come from different values: "-3" and
    // "1000.25" give 1 + 4 + 3 = 8.
    const size_t width =
        (shape.negative ? 1u : 0u) + shape.int_digits + (shape.decimals > 0 ? shape.decimals + 1u : 0u);
    // A number beyond the limits falls through to the text types below, so 20 digits become C(20).
    if (width <= kMaxNumberWidth && shape.decimals <= kMaxDecimals) {
      return {'N', static_cast<uint16_t>(width), shape.decimals};
    }
  }
  if (shape.memo) return {'M', 10, 0};
  return {'C', static_cast<uint16_t>(shape.text_len), 0};
}

// Names are given from left to right and compared with those before them, so an earlier column
// keeps the plain name and a later one gets the suffix.
std::vector<std::string> CsvFieldNames(std::span<const std::string> headers) {
  std::vector<std::string> names;
  for (size_t column = 0; column < headers.size(); ++column) {
    const std::string_view header = headers[column];
    std::string name;
    bool gap = false;
    for (size_t i = 0; i < header.size(); ++i) {
      const auto c = static_cast<uint8_t>(header[i]);
      std::string_view spelt;
      if (c < 0x80 && (StrIsAsciiLetter(static_cast<char>(c)) || StrIsDigit(static_cast<char>(c)) || c == '_')) {
        spelt = std::string_view(&header[i], 1);
      } else if (c == 0xC3 && i + 1 < header.size()) {
        // These are the second bytes of two-byte UTF-8 letters, capital and small. Other letters
        // leave `spelt` empty and count as a gap.
        switch (static_cast<uint8_t>(header[i + 1])) {
          case 0x84: case 0xA4: spelt = "AE"; break;
          case 0x96: case 0xB6: spelt = "OE"; break;
          case 0x9C: case 0xBC: spelt = "UE"; break;
          case 0x9F: spelt = "SS"; break;
          default: break;
        }
        if (!spelt.empty()) ++i;
      }
      if (spelt.empty()) {
        // A character of several bytes is one character: its continuation bytes go.
        while (i + 1 < header.size() && (static_cast<uint8_t>(header[i + 1]) & 0xC0) == 0x80 &&
               c >= 0xC0) {
          ++i;
        }
        // The gap is only noted here and written before the next kept character, so none appears
        // at the start or end: "Kunden-Nr." gives KUNDEN_NR.
        gap = !name.empty();
        continue;
      }
      if (gap) name.push_back('_');
      gap = false;
      for (const char s : spelt) name.push_back(s >= 'a' && s <= 'z' ? static_cast<char>(s - 32) : s);
    }
    if (name.empty()) name = "FELD" + std::to_string(column + 1);
    if (!StrIsAsciiLetter(name[0])) name.insert(0, 1, 'F');
    name.resize(std::min(name.size(), kNameLength));
    std::string unique = name;
    // The suffix replaces the end of the name to stay within ten characters. If STRASSE_UN is
    // taken, the base is cut to "STRASSE_", loses its underscore and gives STRASSE_2.
    for (int n = 2; std::find(names.begin(), names.end(), unique) != names.end(); ++n) {
      const std::string suffix = "_" + std::to_string(n);
      std::string base = name.substr(0, kNameLength - suffix.size());
      while (base.size() > 1 && base.back() == '_') base.pop_back();
      unique = base + suffix;
    }
    names.push_back(unique);
  }
  return names;
}

}  // namespace zemlak
