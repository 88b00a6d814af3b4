/*
 * Turns picture strings into Picture records and lays texts and numbers through their templates.
 * PicFormatValue is the way in for the values module once PicInstallHook has run: it parses the
 * picture, then picks the text or the number path by the value's type. Text and character values
 * share one template function, while numbers are first formatted to the width the template offers
 * and then dealt out digit by digit. Nothing is kept between calls, but the number and date
 * templates follow the current settings.
 */
#include "runtime/ui/picture.h"

#include <algorithm>

#include "runtime/core/settings.h"
#include "runtime/platform/cp437.h"
#include "runtime/values/code_page_chars.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

// PicParse cuts longer templates to this length.
constexpr std::size_t kMaxTemplate = 255;
constexpr int kIntegerWidth = 10;
// The positions that take a digit of a number. Other template characters, even ones editable in a
// text such as X, are copied as they stand when a number is shown; the comma has its own rule.
constexpr std::string_view kDigitPositions = "9#*";
constexpr std::string_view kDisplayOnly = "SsBbIiJjCcXx";

// A template literal (code page 437) in a text of either kind.
template <typename Char>
Char CharOfTemplate(char t);
template <>
char CharOfTemplate<char>(char t) {
  return t;
}
template <>
char32_t CharOfTemplate<char32_t>(char t) {
  // The cast matters for characters above 127, which are negative where char is signed.
  return platform::Cp437ToUnicode(static_cast<uint8_t>(t));
}

char Upper(char c) { return StrUpperChar(c); }

// Trims `text` and pads it back to its length: blanks left (right), split evenly
// with the odd one on the right (centre), or all on the right (left).
template <typename Char>
std::basic_string<Char> Align(std::basic_string_view<Char> text, uint8_t alignment) {
  const uint8_t mode = alignment & kPicAlignMask;
  if (mode == kPicAlignNone) return std::basic_string<Char>(text);
  const std::size_t first = text.find_first_not_of(Char{' '});
  // A text of blanks has no core to move, so it comes back as it is.
  if (first == std::basic_string_view<Char>::npos) return std::basic_string<Char>(text);
  const std::size_t last = text.find_last_not_of(Char{' '});
  const std::basic_string_view<Char> core = text.substr(first, last - first + 1);
  const std::size_t room = text.size() - core.size();
  std::size_t left = 0;
  if (mode == kPicAlignRight) left = room;
  // Integer division puts the odd blank on the right: "ab   " has room 3, so left is 1 and the
  // result is " ab  ".
  if (mode == kPicAlignCentre) left = room / 2;
  std::basic_string<Char> out(left, Char{' '});
  out += core;
  out.resize(text.size(), Char{' '});
  return out;
}

// Lets a std::string be passed, from which the template could not deduce Char. The explicit <char>
// selects the template; without it this function would call itself.
std::string Align(std::string_view text, uint8_t alignment) { return Align<char>(text, alignment); }

// TRANSFORM of a text of either kind; `upper` gives a character's capital.
template <typename Char, typename UpperOf>
std::basic_string<Char> Transform(std::basic_string_view<Char> value, const Picture& picture,
                                  UpperOf upper) {
  // An empty template acts as one X for each character of the value, so nothing is cut or inserted
  // before the S width applies.
  const std::string tmpl = picture.tmpl.empty() ? std::string(value.size(), 'X') : picture.tmpl;
  std::basic_string<Char> out;
  out.reserve(tmpl.size());
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    const char t = tmpl[i];
    if (!PicIsEditable(t)) {
      // The index runs over template and value together, so a literal uses up the value's
      // character at its place: "12345" through "99-99" gives "12-45".
      out += CharOfTemplate<Char>(t);
      continue;
    }
    Char c = i < value.size() ? value[i] : Char{' '};
    if (picture.upper_all || t == '!') c = upper(c);
    out += c;
  }
  if (picture.scroll_width > 0) {
    out.resize(static_cast<std::size_t>(picture.scroll_width), Char{' '});
  }
  const uint8_t mode = picture.alignment & kPicAlignMask;
  if (mode == kPicAlignCentre || mode == kPicAlignRight) {
    return Align<Char>(out, picture.alignment);
  }
  return out;
}

// The whole number of a run of digits starting at `pos`; `pos` ends behind it.
int ReadDigits(std::string_view text, std::size_t& pos) {
  int n = 0;
  while (pos < text.size() && StrIsDigit(text[pos])) {
    // The cap keeps n from overflowing, as n * 10 + 9 is at most 99999 here. Digits beyond the cap
    // are still consumed, so the caller goes on behind the whole run.
    n = std::min(n * 10 + (text[pos] - '0'), 9999);
    ++pos;
  }
  return n;
}

}  // namespace

PictureParts PicSplit(std::string_view picture) {
  PictureParts parts;
  if (picture.empty() || picture[0] != '@') {
    parts.tmpl = picture;
    return parts;
  }
  std::size_t i = 1;
  for (; i < picture.size(); ++i) {
    const char c = picture[i];
    // Compared as unsigned, so that characters above 127 do not end the function letters where
    // char is signed.
    if (static_cast<unsigned char>(c) < 33) break;
    parts.functions += c;
    if (c == 'M' || c == 'm') {
      // The choice list may contain blanks, so after M no blank can mark the start of a template,
      // and tmpl stays empty.
      std::string_view rest = picture.substr(i + 1);
      if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
      parts.functions += rest;
      return parts;
    }
  }
  // When the scan reached the end without a blank, there is no template.
  if (i < picture.size()) parts.tmpl = picture.substr(i + 1);
  return parts;
}

Picture PicParse(std::string_view functions, std::string_view tmpl) {
  Picture pic;
  // Function letters are accepted with or without a leading '@'.
  std::string letters(functions.substr(!functions.empty() && functions[0] == '@' ? 1 : 0));
  if (!tmpl.empty() && tmpl[0] == '@') {
    PictureParts parts = PicSplit(tmpl);
    letters += parts.functions;
    pic.tmpl = std::move(parts.tmpl);
  } else {
    pic.tmpl = tmpl;
  }
  if (pic.tmpl.size() > kMaxTemplate) pic.tmpl.resize(kMaxTemplate);
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // Capitals are for the switch and the stored function letters; the choices are later taken
    // from letters and keep their case.
    const char c = Upper(letters[i]);
    pic.functions += c;
    switch (c) {
      case '!': pic.upper_all = true; break;
      case 'A': pic.letters_only = true; break;
      case 'K': pic.clear_first = true; break;
      case 'B': pic.alignment = kPicAlignLeft; break;
      case 'I': pic.alignment = kPicAlignCentre; break;
      case 'J': pic.alignment = kPicAlignRight; break;
      case 'C': pic.alignment |= kPicCredit; break;
      case 'X': pic.alignment |= kPicDebit; break;
      case 'S': {
        // For "S12K" pos moves from 1 to 3, "12" joins the stored functions and i becomes 2, so
        // the loop's increment lands on K. An S without digits leaves the width at 0, which means
        // none.
        std::size_t pos = i + 1;
        pic.scroll_width = ReadDigits(letters, pos);
        pic.functions.append(letters, i + 1, pos - i - 1);
        i = pos - 1;
        break;
      }
      case 'M': {
        std::string_view rest = std::string_view(letters).substr(i + 1);
        if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
        pic.choices = rest;
        // Returning here keeps letters inside the choice entries from being read as functions.
        return pic;
      }
      default: break;
    }
  }
  return pic;
}

Picture PicParse(std::string_view picture) { return PicParse(std::string_view(), picture); }

bool PicIsEditable(char c) { return c != 0 && kPicEditable.find(c) != std::string_view::npos; }

bool PicIsEditableAt(std::string_view tmpl, std::size_t pos) {
  if (tmpl.empty()) return true;
  return pos < tmpl.size() && PicIsEditable(tmpl[pos]);
}

std::string PicEditFunctions(std::string_view functions) {
  std::string out(functions);
  const std::size_t m = out.find_first_of("Mm");
  // Characters from M on belong to the choice list and must not be altered.
  const std::size_t end = m == std::string::npos ? out.size() : m;
  for (std::size_t i = 0; i < end; ++i) {
    // A '-' is no function letter, so PicParse passes over it, and so it does over the digits left
    // behind an S: "S10!" becomes "-10!" and keeps just the capitals function.
    if (kDisplayOnly.find(out[i]) != std::string_view::npos) out[i] = '-';
  }
  return out;
}

std::string PicTransformText(std::string_view value, const Picture& picture) {
  return Transform<char>(value, picture, Upper);
}

std::u32string PicTransformChars(std::u32string_view value, const Picture& picture,
                                 CodePage page) {
  // Capitals depend on the code page, so the page travels in the lambda.
  return Transform<char32_t>(value, picture, [page](char32_t c) { return CpUpper(page, c); });
}

std::string PicTransformNumber(double value, const Picture& picture) {
  const Settings& set = SetBlock();
  const std::string tmpl =
      picture.tmpl.empty() ? PicNumTemplate(set.number_width, set.decimals) : picture.tmpl;
  const std::size_t point = tmpl.find('.');
  // With no point, npos makes this the whole template.
  const std::string_view before = std::string_view(tmpl).substr(0, point);
  const std::string_view after =
      point == std::string::npos ? std::string_view() : std::string_view(tmpl).substr(point + 1);
  auto digits = [](std::string_view part) {
    return static_cast<int>(std::count_if(part.begin(), part.end(), [](char c) {
      return kDigitPositions.find(c) != std::string_view::npos;
    }));
  };
  // The point counts as one place of the width handed to NumFormat: "999.99" gives whole 4 and
  // decimals 2, a width of 6.
  const int whole = digits(before) + (point == std::string::npos ? 0 : 1);
  const int decimals = digits(after);
  std::string number = NumFormat(value, whole + decimals, decimals);
  const std::size_t dot = number.find('.');
  // Length of the number up to and including its point. A result of "1234.5" for "999.99" has 5
  // against a whole of 4, so it does not fit and shows as "***.**".
  const std::size_t end = dot == std::string::npos ? number.size() : dot + 1;
  // The exponential form and the formatter's asterisks cannot be laid into digit
  // positions, so they count as not fitting too.
  const bool fits =
      end <= static_cast<std::size_t>(whole) && number.find_first_of("e*") == std::string::npos;
  // At least one asterisk for each digit position, and no point among them to be skipped below.
  if (!fits) number.assign(static_cast<std::size_t>(whole + decimals + 1), '*');
  if ((picture.alignment & kPicCredit) && value < 0)
    std::replace(number.begin(), number.end(), '-', ' ');
  std::string out;
  out.reserve(tmpl.size() + 2);
  std::size_t next = 0;
  for (const char t : tmpl) {
    if (kDigitPositions.find(t) != std::string_view::npos) {
      // The number's own point is passed over because the template supplies the one that is shown.
      if (next < number.size() && number[next] == '.') ++next;
      char c = next < number.size() ? number[next++] : ' ';
      // Leading blanks turn into fill under '*': "  1.50" through "**9.99" gives "**1.50".
      if (c == ' ' && t == '*') c = '*';
      out += c;
    } else if (t == ',') {
      // The separator depends on what has just been written: 1234 through "9,999" gives "1,234",
      // but "-123" gives "- 123", as a minus is no digit.
      out += !out.empty() && StrIsDigit(out.back()) ? ',' : ' ';
    } else {
      out += t;
    }
  }
  // The marks go behind the finished template, so the result can be longer than it, and zero gets
  // neither. The alignment that follows moves number and mark together.
  if ((picture.alignment & kPicCredit) && value > 0) out += set.credit_mark;
  if ((picture.alignment & kPicDebit) && value < 0) out += set.debit_mark;
  return Align(out, picture.alignment);
}

std::string PicNumTemplate(int width, int decimals) { return NumMask(width, decimals); }

// Formatting a date made of nines leaves a 9, an editable position, for each digit shown, with the
// separators of the current format between them.
std::string PicDateTemplate() { return DateToChar("99999999"); }

std::string PicFormatValue(const Value& value, std::string_view picture,
                           std::string_view second_picture) {
  // The order of arguments is swapped on purpose: with two pictures the second holds the
  // functions, which PicParse takes first.
  const Picture pic =
      second_picture.empty() ? PicParse(picture) : PicParse(second_picture, picture);
  switch (value.type) {
    case ValueType::kNumber: return PicTransformNumber(value.number, pic);
    case ValueType::kInteger: {
      if (!pic.tmpl.empty()) return PicTransformNumber(value.integer, pic);
      Picture with_default = pic;
      // Whole numbers get a fixed default width here, so the settings' number width and decimals
      // do not affect them.
      with_default.tmpl = PicNumTemplate(kIntegerWidth, 0);
      return PicTransformNumber(value.integer, with_default);
    }
    // Values of the remaining types are shown through their text member.
    default: return PicTransformText(value.text, pic);
  }
}

void PicInstallHook() { ValSetPictureHook(&PicFormatValue); }

}  // namespace zemlak
