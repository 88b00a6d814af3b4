/*
 * Works on the text of a field while it is edited, position by position against its template. For
 * numbers, PicNormalizeNumber shifts the digits into place but leaves the ',' positions as they
 * are, so PicRefreshSeparators has to run after it; PicReadNumber turns the text into a value. For
 * dates, PicCompleteDate fills in what was left out, PicReadDate settles the century, and
 * PicCheckDate shows that result again and compares it with what was typed. Both the date template
 * and the place of the year follow the date format in the settings block. Choice lists are split
 * anew on each call, so nothing is kept between calls.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/ui/picture.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

// The blank of a numeric position: '*' under a '*' template character.
char BlankAt(std::string_view tmpl, std::size_t i) { return tmpl[i] == '*' ? '*' : ' '; }

// Literals are left out, so a caller can treat the digits on both sides of a separator as
// neighbours: "##,###" gives 0, 1, 3, 4, 5. `to` must not exceed the template's length.
std::vector<std::size_t> EditablePositions(std::string_view tmpl, std::size_t from,
                                           std::size_t to) {
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < to; ++i) {
    if (PicIsEditable(tmpl[i])) out.push_back(i);
  }
  return out;
}

// Keeps the first run of digits among `positions`; blanks what follows the run, and,
// with `blank_lead`, the non-digits in front of it.
void KeepFirstRun(std::string& text, std::string_view tmpl,
                  const std::vector<std::size_t>& positions, bool blank_lead) {
  // The state moves forward only, so a second group of digits is dropped and not joined to the
  // first. Under "##,###.##" the integer part of "1 ,234.5 " is read as "1 234" and keeps just the
  // 1.
  enum class Run { kBefore, kIn, kAfter } run = Run::kBefore;
  for (const std::size_t i : positions) {
    const bool digit = StrIsDigit(text[i]);
    if (run == Run::kBefore && digit) run = Run::kIn;
    if (run == Run::kIn && !digit) run = Run::kAfter;
    if (run == Run::kAfter || (run == Run::kBefore && blank_lead)) text[i] = BlankAt(tmpl, i);
  }
}

// A run of positions of a date template or edit text.
struct DatePart {
  std::size_t start;
  std::size_t length;
};
// The runs of characters for which `member` holds, in display order.
std::vector<DatePart> RunsOf(std::string_view text, bool (*member)(char)) {
  // The inner loop moves `i` past the run, which is why the outer loop has no step of its own.
  // "99.99.9999" gives the runs (0,2), (3,2) and (6,4).
  std::vector<DatePart> parts;
  for (std::size_t i = 0; i < text.size();) {
    if (!member(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && member(text[i])) ++i;
    parts.push_back({start, i - start});
  }
  return parts;
}
// The digit positions ('9') of the date template.
std::vector<DatePart> DateParts(std::string_view tmpl) {
  return RunsOf(tmpl, [](char c) { return c == '9'; });
}

// Index of the year among the date parts: first in the year-first formats, else last.
std::size_t YearPart() {
  // The result is an index of 0 or 2, so the list it is used on must hold three parts.
  const int16_t format = SetBlock().date_format;
  return format == 0 || format == 6 || format == 10 ? 0 : 2;
}

// Turns "5 " and " 5" into "05"; two blanks or two digits stay as they are. A four-digit year is
// left alone by the length test. The digit has to move to the right before the '0' overwrites its
// old place.
void PadPart(std::string& text, const DatePart& part) {
  if (part.length != 2 || part.start + 1 >= text.size()) return;
  char& a = text[part.start];
  char& b = text[part.start + 1];
  if (StrIsDigit(a) && b == ' ') {
    b = a;
    a = '0';
  } else if (a == ' ' && StrIsDigit(b)) {
    a = '0';
  }
}

// The result has at least one entry, and empty entries are kept: "A," gives "A" and "". The
// entries are views into `choices`, so they are copied into a string before a caller hands them
// out.
std::vector<std::string_view> SplitChoices(std::string_view choices) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t comma = choices.find(',');
    out.push_back(choices.substr(0, comma));
    if (comma == std::string_view::npos) break;
    choices.remove_prefix(comma + 1);
  }
  return out;
}

std::string_view TrimRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Index of the entry equal to `current` (trailing blanks ignored), or -1.
int ChoiceIndex(const std::vector<std::string_view>& entries, std::string_view current) {
  // With duplicate entries the first one is found, so stepping goes on from there.
  const std::string_view wanted = TrimRight(current);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (TrimRight(entries[i]) == wanted) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void PicRefreshSeparators(std::string& text, std::string_view tmpl) {
  const std::size_t n = std::min(text.size(), tmpl.size());
  // Whatever stands at a ',' position is overwritten, even a digit: under "99,999.99" the text "
  // 12345.00" becomes " 1,345.00". A ',' in the first position turns blank.
  for (std::size_t i = 0; i < n; ++i) {
    if (tmpl[i] == ',') text[i] = i > 0 && StrIsDigit(text[i - 1]) ? ',' : ' ';
  }
}

std::size_t PicDecimalPos(std::string_view tmpl) { return tmpl.find('.'); }

void PicNormalizeNumber(std::string& text, std::string_view tmpl) {
  // The positions below come from the template and index the text, so the text must be at least as
  // long.
  if (text.size() < tmpl.size()) text.resize(tmpl.size(), ' ');
  const std::size_t n = tmpl.size();
  const std::size_t point = PicDecimalPos(tmpl);
  const std::size_t int_end = point == std::string_view::npos ? n : point;
  const std::vector<std::size_t> whole = EditablePositions(tmpl, 0, int_end);
  const std::vector<std::size_t> fraction = point == std::string_view::npos
                                                ? std::vector<std::size_t>()
                                                : EditablePositions(tmpl, point + 1, n);
  // In front of the integer digits a sign has to survive, so the lead is kept; in the decimals
  // everything before the first digit is blanked.
  KeepFirstRun(text, tmpl, whole, false);
  KeepFirstRun(text, tmpl, fraction, true);

  std::string block;
  for (const std::size_t i : whole) block += text[i];
  // '*' counts as fill here, so "12**" under "***9" shrinks to "12" before it is right-aligned.
  // Just the ends are trimmed; a blank between a sign and its digits stays.
  const std::size_t first = block.find_first_not_of(" *");
  if (first == std::string::npos) {
    block.clear();
  } else {
    const std::size_t last = block.find_last_not_of(" *");
    block = block.substr(first, last - first + 1);
  }
  // A sign without digits stands for 0; a minus stays for the decimals still to come.
  if (std::none_of(block.begin(), block.end(), StrIsDigit)) {
    // "-0" needs two positions. Under "#.##" a lone minus therefore ends as "0", as does a lone
    // plus under any width.
    block = block.find('-') != std::string::npos && whole.size() >= 2 ? "-0" : "";
  }
  // The block is cut from the characters at these positions, or is "-0" with room for two, so the
  // subtraction cannot go below zero.
  const std::size_t lead = whole.size() - block.size();
  for (std::size_t k = 0; k < whole.size(); ++k) {
    text[whole[k]] = k < lead ? BlankAt(tmpl, whole[k]) : block[k - lead];
  }
  // A template such as ".99" has no integer position, hence the second test.
  if (block.empty() && !whole.empty()) text[whole.back()] = '0';

  // One run of digits is left at this point, so collecting the digits moves it up to the decimal
  // point: " 7 " becomes "7" and then "700".
  std::string decimals;
  for (const std::size_t i : fraction) {
    if (StrIsDigit(text[i])) decimals += text[i];
  }
  for (std::size_t k = 0; k < fraction.size(); ++k) {
    text[fraction[k]] = k < decimals.size() ? decimals[k] : '0';
  }
}

double PicReadNumber(std::string_view text, std::string_view tmpl) {
  if (tmpl.empty()) return NumVal(text);
  const std::size_t point = PicDecimalPos(tmpl);
  std::string number;
  for (std::size_t i = 0; i < tmpl.size() && i < text.size(); ++i) {
    // The point comes from the template, whatever the text holds there: "12x34" under "99.99"
    // reads as 12.34. Without a point `point` is npos, which `i` never reaches.
    if (i == point) {
      number += '.';
    } else if (PicIsEditable(tmpl[i])) {
      number += tmpl[i] == '*' && text[i] == '*' ? ' ' : text[i];
    }
  }
  // Adding 0.0 turns a negative zero, as from "-0.00", into a plain one and changes no other
  // number.
  return NumVal(number) + 0.0;
}

namespace {

// The date a two-digit or missing year is taken near: `reference`, or today for the
// empty date.
std::string ReferenceDate(std::string_view reference) {
  return DateTextToDays(reference) == 0 ? DateToday() : std::string(reference);
}

// Whether the characters of `part` in `text` are all digits (`want` true) or all blanks.
bool PartIs(std::string_view text, const DatePart& part, bool want_digits) {
  // A part that reaches past the end of the text is neither digits nor blanks, so a shortened text
  // gets no year filled in.
  if (part.start + part.length > text.size()) return false;
  const std::string_view chars = text.substr(part.start, part.length);
  return std::all_of(chars.begin(), chars.end(),
                     [want_digits](char c) { return want_digits ? StrIsDigit(c) : c == ' '; });
}

}  // namespace

void PicCompleteDate(std::string& text, int k, std::string_view reference) {
  const std::vector<DatePart> parts = DateParts(PicDateTemplate());
  // The arithmetic modulo 3 and the year index below rely on exactly three parts.
  if (parts.size() != 3) return;
  const std::size_t year = YearPart();
  // `padded` counts the parts other than the year in display order, so the same loop serves
  // day-first, month-first and year-first formats.
  int padded = 0;
  for (std::size_t p = 0; p < parts.size() && padded < 2; ++p) {
    if (p == year) continue;
    if (padded == 0 || k > 1) PadPart(text, parts[p]);
    ++padded;
  }
  if (k < 5) return;
  // A day and a month without a year are meant in the year the field is about.
  const DatePart& y = parts[year];
  if (PartIs(text, y, false) && PartIs(text, parts[(year + 1) % 3], true) &&
      PartIs(text, parts[(year + 2) % 3], true)) {
    const std::string near = ReferenceDate(reference);
    // The zeros in front guarantee enough digits for a two- or four-digit year part: 1992 gives
    // "92" or "1992", and the year 5 gives "05".
    std::string digits = std::string(4, '0') + std::to_string(DateYear(near));
    text.replace(y.start, y.length, digits.substr(digits.size() - y.length));
  }
  // A month beyond 12 runs on into later years, and only the year is taken over: "12.34.56"
  // becomes "12.34.58", with day and month left as typed.
  const std::string date = DateFromChar(text);
  if (date == kEmptyDate) return;
  const std::string shown = DateToChar(date);
  if (y.start + y.length <= text.size() && y.start + y.length <= shown.size()) {
    text.replace(y.start, y.length, shown, y.start, y.length);
  }
}

std::string PicReadDate(std::string_view text, std::string_view reference) {
  const std::string plain = DateFromChar(text);
  if (plain == kEmptyDate) return plain;
  // The runs are taken from the text and not from the template, since the number of digits typed
  // decides whether a century has to be found. A non-empty `plain` means there are three of them.
  const std::vector<DatePart> runs = RunsOf(text, StrIsDigit);
  const DatePart& year = runs[YearPart()];
  if (year.length > 2) return plain;
  const std::string near = ReferenceDate(reference);
  const int32_t near_days = DateTextToDays(near);
  const int near_year = DateYear(near);
  // `plain` remains the answer if no candidate gives a date.
  std::string best = plain;
  int64_t best_distance = -1;
  // The candidates in the reference's century and its two neighbours, earliest first,
  // so a tie goes to the earlier date.
  for (int century = near_year / 100 - 1; century <= near_year / 100 + 1; ++century) {
    // For "05.03.75" near 20260101 the candidates are 1975, 2075 and 2175. 2075 wins, a little
    // over 49 years away against almost 51 for 1975.
    const int candidate = century * 100 + StrDigits(text, year.start, year.length);
    // Below 100 the year would again be written with at most two digits, and above 9999 it no
    // longer fits the four digits of a date text.
    if (candidate < 100 || candidate > 9999) continue;
    std::string typed_in_full(text);
    typed_in_full.replace(year.start, year.length, std::to_string(candidate));
    const std::string date = DateFromChar(typed_in_full);
    if (date == kEmptyDate) continue;
    // The distance is measured from the date as read, after any overflow of the day: "32.12.99"
    // near 19991201 counts as 20000101.
    const int64_t distance = std::abs(int64_t{DateTextToDays(date)} - near_days);
    if (best_distance < 0 || distance < best_distance) {
      best = date;
      best_distance = distance;
    }
  }
  return best;
}

bool PicCheckDate(std::string_view text, std::string_view reference) {
  const std::string tmpl = PicDateTemplate();
  if (text.size() == tmpl.size()) {
    bool empty = true;
    for (std::size_t i = 0; i < tmpl.size() && empty; ++i) {
      // The empty date is accepted only with its literals in place.
      empty = tmpl[i] == '9' ? text[i] == ' ' : text[i] == tmpl[i];
    }
    if (empty) return true;
  }
  // Showing the date again exposes overflow: "31.04.92" is read as the first of May and no longer
  // matches. A wrong separator fails the same way.
  return DateToChar(PicReadDate(text, reference)) == text;
}

std::string PicNextChoice(std::string_view choices, std::string_view current) {
  if (choices.empty()) return std::string(current);
  const std::vector<std::string_view> entries = SplitChoices(choices);
  const int at = ChoiceIndex(entries, current);
  // An unknown `current` has index -1, so the addition lands on the first entry.
  return std::string(entries[static_cast<std::size_t>(at + 1) % entries.size()]);
}

std::string PicPrevChoice(std::string_view choices, std::string_view current) {
  if (choices.empty()) return std::string(current);
  const std::vector<std::string_view> entries = SplitChoices(choices);
  const int at = ChoiceIndex(entries, current);
  const int n = static_cast<int>(entries.size());
  // Both the first entry (0) and an unknown `current` (-1) lead to the last entry.
  return std::string(entries[static_cast<std::size_t>(at <= 0 ? n - 1 : at - 1)]);
}

std::string PicChoiceByLetter(std::string_view choices, std::string_view current, char letter) {
  if (choices.empty()) return std::string(current);
  const std::vector<std::string_view> entries = SplitChoices(choices);
  const int at = ChoiceIndex(entries, current);
  const int n = static_cast<int>(entries.size());
  const char wanted = StrUpperChar(letter);
  // The last step comes back to the current entry, so it is found again when no other one fits. It
  // is then returned as it stands in the list, without the blanks `current` may carry.
  for (int step = 1; step <= n; ++step) {
    const std::string_view entry = entries[static_cast<std::size_t>((at + step + n) % n)];
    if (!entry.empty() && StrUpperChar(entry[0]) == wanted) return std::string(entry);
  }
  return std::string(current);
}

}  // namespace zemlak
