#pragma once
// Picture templates: splitting a picture into its function letters and its template,
// the display of texts and numbers through a picture (TRANSFORM), the default numeric
// and date templates, and the edit helpers the field editor uses on numeric, date and
// choice-list texts. Pure functions over texts (code page 437); they read only the
// settings block (decimals, number width, date format, credit and debit marks) and
// never fail: what does not fit shows as asterisks or is cut. A table's text is
// transformed as characters (PicTransformChars).
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/values/code_page.h"
#include "runtime/values/value.h"

namespace zemlak {

// Alignment values of Picture::alignment (low two bits), and the suffix bits above.
inline constexpr uint8_t kPicAlignNone = 0;
inline constexpr uint8_t kPicAlignLeft = 1;    // B
inline constexpr uint8_t kPicAlignCentre = 2;  // I
inline constexpr uint8_t kPicAlignRight = 3;   // J
inline constexpr uint8_t kPicAlignMask = 3;
inline constexpr uint8_t kPicCredit = 4;  // C: " H" behind positive numbers, no minus sign
inline constexpr uint8_t kPicDebit = 8;   // X: " S" behind negative numbers

// The characters that make a template position editable; every other one is a literal.
inline constexpr std::string_view kPicEditable = "!#*9ALNXYalnxy";

// A parsed picture.
struct Picture {
  std::string tmpl;       // the template, at most 255 characters
  std::string functions;  // the function letters, upper-cased, up to and with an 'M'
  uint8_t alignment = kPicAlignNone;
  bool upper_all = false;     // !
  bool letters_only = false;  // A
  bool clear_first = false;   // K
  int scroll_width = 0;       // S<n>; 0 when not given
  std::string choices;        // M: the comma-separated list after the M
};

// The two halves of a combined picture: the letters after a leading '@' (up to the
// first blank or control character; an 'M' takes the rest of the text, after one
// blank) and the template behind that blank. A text without '@' is all template.
struct PictureParts {
  std::string functions;
  std::string tmpl;
};
PictureParts PicSplit(std::string_view picture);

// Parses function letters (without '@', any case; unknown letters are ignored, the
// scan ends at 'M') and takes `tmpl` as the template, cut to 255 characters.
// A template that itself begins with '@' is split first, its functions added behind
// `functions`, so both the separate and the combined form of a picture are accepted.
Picture PicParse(std::string_view functions, std::string_view tmpl);
// PicParse of a combined picture ("@! XXX", "999.99", "@S8").
Picture PicParse(std::string_view picture);

// Whether template character `c` is an editable position.
bool PicIsEditable(char c);
// Whether the template position `pos` (0-based) is editable; an empty template counts
// as 'X' everywhere, a position beyond a non-empty template is not editable.
bool PicIsEditableAt(std::string_view tmpl, std::size_t pos);

// The function letters as a GET edits with them: every S, B, I, J, C and X (either
// case) replaced by '-', so alignment and suffixes apply only to the final display.
std::string PicEditFunctions(std::string_view functions);

// TRANSFORM of a text (also dates and logicals in their shown form): the value
// walked along the template, literals inserted, the value's characters at literal
// positions passed over; cut or padded to the S width; centred or right-aligned
// under I or J. An empty template shows the value unchanged apart from ! and S.
std::string PicTransformText(std::string_view value, const Picture& picture);
// PicTransformText of characters (a table's text in the code page `page`, whose
// capitals the ! function gives); literals of the template are code page 437.
std::u32string PicTransformChars(std::u32string_view value, const Picture& picture,
                                 CodePage page);
// TRANSFORM of a number: an empty template means the default numeric template of the
// settings' number width and decimals. A number that does not fit shows '*' at every
// digit position, literals kept; then the C and X suffixes and B, I or J alignment.
std::string PicTransformNumber(double value, const Picture& picture);

// The default numeric template: `width` '#' with '.' at 0-based position
// width - decimals - 1 when decimals > 0 and width > 1.
std::string PicNumTemplate(int width, int decimals);
// The date template: the current date format's display of "99999999".
std::string PicDateTemplate();

// The value hook of the values module: C through PicTransformText, N and I through
// PicTransformNumber (I with the default width and no decimals when the template is
// empty). With `second_picture` given, it holds the function letters and `picture`
// the template (PicParse(second_picture, picture)); else `picture` is a combined
// picture. Installed when the program starts.
std::string PicFormatValue(const Value& value, std::string_view picture,
                           std::string_view second_picture);
// Installs PicFormatValue with ValSetPictureHook; UiInit calls it.
void PicInstallHook();

// --- Numeric edit texts (`text` and `tmpl` of equal length; positions 0-based) ---

// Every ',' position of the template shows ',' when the character before it is a
// digit, else a blank.
void PicRefreshSeparators(std::string& text, std::string_view tmpl);
// Normalises a numeric edit text: keeps the first run of digits on each side of the
// template's decimal point, right-aligns the integer part against the point ('0' when
// it is empty), left-aligns the decimals and fills them with '0'. Blanks under a '*'
// template character are stored as '*'. An integer part of signs without digits
// becomes "-0" when it holds a minus (and has room), else "0".
void PicNormalizeNumber(std::string& text, std::string_view tmpl);
// The number in an edit text: the editable characters, '.' at the template's decimal
// point, literals (such as separators) dropped and '*' fill read as blanks, through
// NumVal; an empty text gives 0, never a negative zero.
double PicReadNumber(std::string_view text, std::string_view tmpl);
// 0-based position of the template's decimal point, or npos.
std::size_t PicDecimalPos(std::string_view tmpl);

// --- Date edit texts (in the shown form of the current date format) ---

// Completes a date text after the user typed up to position `k` (0-based cursor; 10
// at the end of an edit): a part of one digit and a blank gets a leading '0' (the
// first part always, the second when k > 1); for k >= 5 a blank year beside a day and
// a month becomes the year of `reference` (a date text; the empty date stands for
// today), and a date that reads back non-empty gets the year part of that date.
void PicCompleteDate(std::string& text, int k, std::string_view reference = {});
// The date text (YYYYMMDD) of a date edit text. A year typed with two digits (the
// template without century) is the year with those last two digits nearest to
// `reference` (a date text; the empty date stands for today); a longer year is read as
// typed. Fewer than three digit runs, or a day or month of 0, give 8 blanks.
std::string PicReadDate(std::string_view text, std::string_view reference);
// A date text is valid when it is the empty date (blank digits, separators in place)
// or reads back (PicReadDate against `reference`) and shows again as exactly the same
// text.
bool PicCheckDate(std::string_view text, std::string_view reference);

// --- Choice lists (the M function; entries separated by ',') ---

// The entry after the one equal to `current` (trailing blanks ignored), wrapping; the
// first entry when `current` is none of them. An empty list gives `current`.
std::string PicNextChoice(std::string_view choices, std::string_view current);
// The entry before the current one, wrapping from the first to the last.
std::string PicPrevChoice(std::string_view choices, std::string_view current);
// Starting after the current entry and wrapping, the first entry whose first character
// equals `letter` (both upper-cased); `current` itself when none does.
std::string PicChoiceByLetter(std::string_view choices, std::string_view current, char letter);

}  // namespace zemlak
