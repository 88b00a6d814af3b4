#pragma once
// Field values between their stored bytes and the texts of a CSV file: the text a
// spreadsheet reads for each field type, the check that a CSV text fits a field (and
// its stored bytes), and the field a new table gets for a column of texts. Texts here
// are in the table's code page; converting them is the caller's. Pure.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemlak {

// How numbers and dates are written.
struct CsvStyle {
  char decimal = '.';         // the decimal separator of numbers
  bool german_dates = false;  // TT.MM.JJJJ instead of YYYY-MM-DD
};

// Appends the CSV text of a field of type `type` holding `stored`: C without its
// trailing blanks; N (and F) without blanks, the decimal point as `style.decimal`;
// D as a date in the style's form; L as "T" or "F"; blanks (and L's "?") as "". A
// stored text that is no number or date is written as it stands, without blanks.
void CsvFieldText(char type, std::string_view stored, const CsvStyle& style, std::string& out);
// Appends a memo text as a CSV value: the stored text without the soft returns
// (0x8D 0x0A) that only break its lines for display.
void CsvMemoText(std::string_view text, std::string& out);

// Checks `text` against a field of type `type`, `len` bytes and `dec` decimals and
// puts its stored bytes (exactly `len`) into `stored`. Returns "" when it fits, else
// why not, as a phrase ("longer than the field's 20 characters"). Blanks around a
// number, date or logical are passed over; the empty text is a blank field. C takes
// texts of at most `len` bytes (trailing blanks beyond it are dropped, they are the
// field's padding); N and F a number with `decimal` as its decimal separator that
// STR(value, len, dec) shows whole (trailing zeros beyond `dec` decimals dropped);
// D a date YYYY-MM-DD, TT.MM.JJJJ or YYYYMMDD (midnight as a time of day passed over);
// L one of T, F, Y, N, J, true, false in any case (stored as T or F). M fields are
// not checked here.
std::string CsvStoredValue(char type, uint16_t len, uint16_t dec, std::string_view text,
                           char decimal, std::string& stored);

// What the non-blank values of one column have in common, gathered value by value.
struct CsvColumnShape {
  bool any = false;       // a non-blank value was seen
  bool logical = true;    // every one is a logical (T, F, Y, N, J, true, false)
  bool date = true;       // every one is a date YYYY-MM-DD or TT.MM.JJJJ
  bool number = true;     // every one a number without leading zeros or "+"
  bool memo = false;      // one holds a line end or is longer than a C field can be
  size_t text_len = 1;    // the longest, without trailing blanks (at least 1)
  uint16_t int_digits = 1;
  uint16_t decimals = 0;
  bool negative = false;
};
void CsvObserve(CsvColumnShape& shape, std::string_view text, char decimal);

// A field of a new table.
struct CsvFieldShape {
  char type = 'C';
  uint16_t len = 1;
  uint16_t dec = 0;
};
// The field for a column: L(1) for logicals, D(8) for dates, N for numbers (as wide as
// the widest, with the most decimals; at most 19 wide with 15 decimals, else C), M for
// texts with line ends or longer than 254 bytes, else C as long as the longest text.
CsvFieldShape CsvInferField(const CsvColumnShape& shape);

// The longest text a C field holds.
inline constexpr size_t kCsvMaxCharField = 254;

// Field names for column headers (UTF-8): capital letters, digits and "_"; umlauts
// spelt out (Ä AE, ß SS), runs of other characters as one "_", "F" before a first
// character that is no letter, cut to 10 characters and made unique by "_2", "_3" ...
// at the end; an empty header becomes "FELD" and its column number.
std::vector<std::string> CsvFieldNames(std::span<const std::string> headers);

}  // namespace zemlak
