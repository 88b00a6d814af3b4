/*
 * Checks the conversions between stored bytes and CSV text, mostly with tables of cases. Each
 * direction is tested alone, then CsvFieldText and CsvStoredValue are run one after the other to
 * show that the bytes come back. The inference test feeds a column value by value through
 * CsvObserve before it asks CsvInferField for the field. The last test compares a whole row of
 * headers with its names, since a name depends on those before it.
 */
#include "runtime/values/csv_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemlak {
namespace {

// `german` sets the decimal comma and the date form together, so one flag picks the whole style.
struct TextCase {
  char type;
  std::string_view stored;
  bool german;  // ";" files: decimal comma, German dates
  std::string_view text;
};

// Values that cannot be read show the fallback: "**" in a number field and 30 February in a date
// field come out as text, without their blanks.
const TextCase kTextCases[] = {
    {'C', "Meier     ", false, "Meier"},      {'C', "  links   ", false, "  links"},
    {'C', "          ", false, ""},           {'N', "   12.50", false, "12.50"},
    {'N', "   12.50", true, "12,50"},          {'N', "  -0.25", false, "-0.25"},
    {'N', "        ", false, ""},             {'N', "  **", false, "**"},
    {'D', "20240131", false, "2024-01-31"},   {'D', "20240131", true, "31.01.2024"},
    {'D', "        ", false, ""},             {'D', "20240230", false, "20240230"},
    {'L', "T", false, "T"},                   {'L', "y", false, "T"},
    {'L', "J", false, "T"},                   {'L', "N", false, "F"},
    {'L', "f", false, "F"},                   {'L', "?", false, ""},
    {'L', " ", false, ""},
};

TEST(CsvFieldText, WritesEachTypeAsSpreadsheetsReadIt) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(std::string(1, c.type) + " [" + std::string(c.stored) + "]");
    // The "x" already in the string shows that the function appends and does not overwrite.
    std::string out = "x";
    CsvFieldText(c.type, c.stored, {c.german ? ',' : '.', c.german}, out);
    EXPECT_EQ("x" + std::string(c.text), out);
  }
}

// The blank before a soft return stays, so the joined words remain apart, and the CR LF between
// the lines is kept. The soft return at the very end shows that nothing has to follow one.
TEST(CsvMemoText, LeavesOutSoftReturns) {
  std::string out;
  CsvMemoText("ein langer \x8D\nText\r\nZeile 2 \x8D\n", out);
  EXPECT_EQ("ein langer Text\r\nZeile 2 ", out);
}

// A row fills in either `stored` or `why`; an empty `why` means that the value must fit.
struct StoredCase {
  char type;
  uint16_t len;
  uint16_t dec;
  std::string_view text;
  char decimal;
  std::string_view stored;  // when it fits
  std::string_view why;     // else
};

// Several rows sit right at a limit: 19 digits fill N(19) exactly, while "-100" needs four
// characters and fails in N(3) because of its sign. Leap days are tried both ways, with 29
// February valid in 2024 and not in 2023. The rows with a comma or point that does not match
// `decimal` show that the separator is not guessed.
const StoredCase kStoredCases[] = {
    {'C', 10, 0, "Meier", '.', "Meier     ", ""},
    {'C', 5, 0, "Meier   ", '.', "Meier", ""},
    {'C', 5, 0, "  ab", '.', "  ab ", ""},
    {'C', 4, 0, "Meier", '.', "", "longer than the field's 4 characters (5)"},
    {'C', 3, 0, "", '.', "   ", ""},
    {'N', 8, 2, "12.5", '.', "   12.50", ""},
    {'N', 8, 2, " -12.5 ", '.', "  -12.50", ""},
    {'N', 8, 2, "12,5", ',', "   12.50", ""},
    {'N', 8, 2, "+7", '.', "    7.00", ""},
    {'N', 8, 2, ".5", '.', "    0.50", ""},
    {'N', 8, 2, "-0.00", '.', "    0.00", ""},
    {'N', 8, 2, "12.500", '.', "   12.50", ""},
    {'N', 5, 0, "00042", '.', "   42", ""},
    {'N', 8, 2, "", '.', "        ", ""},
    {'N', 19, 0, "1234567890123456789", '.', "1234567890123456789", ""},
    {'N', 8, 2, "12.345", '.', "", "more decimals than N(8,2) holds"},
    {'N', 6, 2, "1000.5", '.', "", "does not fit N(6,2)"},
    {'N', 3, 0, "-100", '.', "", "does not fit N(3)"},
    {'N', 8, 2, "12,5", '.', "", "no number"},
    {'N', 8, 2, "12.5", ',', "", "no number (the decimal separator is \",\")"},
    {'N', 8, 2, "1e3", '.', "", "no number"},
    {'N', 8, 2, "-", '.', "", "no number"},
    {'N', 8, 2, "1.234,5", ',', "", "no number (the decimal separator is \",\")"},
    {'D', 8, 0, "2024-02-29", '.', "20240229", ""},
    {'D', 8, 0, "29.02.2024", '.', "20240229", ""},
    {'D', 8, 0, "1.2.2024", '.', "20240201", ""},
    {'D', 8, 0, "20240229", '.', "20240229", ""},
    {'D', 8, 0, "2024-01-31T00:00:00", '.', "20240131", ""},
    {'D', 8, 0, "", '.', "        ", ""},
    {'D', 8, 0, "2023-02-29", '.', "", "no date (YYYY-MM-DD or TT.MM.JJJJ)"},
    {'D', 8, 0, "31.12.24", '.', "", "no date (YYYY-MM-DD or TT.MM.JJJJ)"},
    {'D', 8, 0, "2024-01-31 12:00:00", '.', "", "no date (YYYY-MM-DD or TT.MM.JJJJ)"},
    {'D', 8, 0, "morgen", '.', "", "no date (YYYY-MM-DD or TT.MM.JJJJ)"},
    {'L', 1, 0, "true", '.', "T", ""},
    {'L', 1, 0, "J", '.', "T", ""},
    {'L', 1, 0, "y", '.', "T", ""},
    {'L', 1, 0, "FALSE", '.', "F", ""},
    {'L', 1, 0, "n", '.', "F", ""},
    {'L', 1, 0, "", '.', " ", ""},
    {'L', 1, 0, "ja", '.', "", "no logical (T, F, Y, N, J, true, false)"},
    {'L', 1, 0, "1", '.', "", "no logical (T, F, Y, N, J, true, false)"},
};

TEST(CsvStoredValue, ChecksEachValueAgainstItsField) {
  for (const StoredCase& c : kStoredCases) {
    SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.len) + "," + std::to_string(c.dec) +
                 " [" + std::string(c.text) + "]");
    std::string stored;
    // The reason is compared word for word, so a changed phrase in CsvStoredValue needs the same
    // change in this table.
    EXPECT_EQ(c.why, CsvStoredValue(c.type, c.len, c.dec, c.text, c.decimal, stored));
    // The bytes are compared only for values that fit, as a refused value gives none.
    if (c.why.empty()) {
      EXPECT_EQ(c.stored, stored);
      // The length is checked on its own because a stored value must fill its field exactly,
      // blanks included.
      EXPECT_EQ(c.len, stored.size());
    }
  }
}

// What the stored bytes read back as: every value written by CsvFieldText comes back
// as the same bytes.
TEST(CsvStoredValue, ReadsBackWhatCsvFieldTextWrote) {
  // The rows hold bytes in the form CsvStoredValue itself writes: numbers to the right with all
  // their decimals, texts filled with blanks. Other bytes could come back changed; a logical "y",
  // for instance, returns as "T".
  const StoredCase fields[] = {{'C', 10, 0, "", '.', "  Meier   ", ""},
                               {'N', 8, 2, "", '.', "  -12.50", ""},
                               {'N', 8, 2, "", ',', "    0.05", ""},
                               {'D', 8, 0, "", '.', "20240229", ""},
                               {'L', 1, 0, "", '.', "F", ""}};
  for (const StoredCase& c : fields) {
    // Every row runs in both styles, and the same decimal separator must be used for writing and
    // reading: "  -12.50" travels as "-12,50" and returns with its point.
    for (const bool german : {false, true}) {
      SCOPED_TRACE(std::string(c.stored) + (german ? " ;" : " ,"));
      std::string text;
      CsvFieldText(c.type, c.stored, {german ? ',' : '.', german}, text);
      std::string stored;
      EXPECT_EQ("", CsvStoredValue(c.type, c.len, c.dec, text, german ? ',' : '.', stored));
      EXPECT_EQ(c.stored, stored);
    }
  }
}

// `values` holds views, so the texts behind them must live as long as the case.
struct ShapeCase {
  const char* what;
  std::vector<std::string_view> values;
  char decimal;
  CsvFieldShape field;
};

TEST(CsvInferField, TakesTheFieldEveryValueFits) {
  // One byte more than the 254 a C field holds, the shortest text that turns a column into a memo.
  // It is declared before `cases` because a row there points into it.
  const std::string long_text(255, 'x');
  // Widths can be checked by hand: "12,5" and "3" need two digits, the comma and one decimal, so
  // N(4,1). "zwölf" counts six, because lengths are in bytes and ö takes two in UTF-8. The postal
  // codes with a leading zero stay text, which keeps that zero.
  const ShapeCase cases[] = {
      {"logicals", {"T", "f", "", "J", "false"}, '.', {'L', 1, 0}},
      {"dates", {"2024-01-31", "31.12.2023", ""}, '.', {'D', 8, 0}},
      {"whole numbers", {"1", "-250", "7"}, '.', {'N', 4, 0}},
      {"decimals", {"12.5", "-3", "1000.25"}, '.', {'N', 8, 2}},
      {"decimal commas", {"12,5", "3"}, ',', {'N', 4, 1}},
      {"leading zeros are texts", {"01067", "50667"}, '.', {'C', 5, 0}},
      {"a plus sign is kept as text", {"+49 221", "12"}, '.', {'C', 7, 0}},
      {"numbers and texts", {"12", "zwölf"}, '.', {'C', 6, 0}},
      {"eight digits are no date", {"20240131"}, '.', {'N', 8, 0}},
      {"too wide for a number", {"12345678901234567890"}, '.', {'C', 20, 0}},
      {"a line end makes a memo", {"kurz", "Zeile 1\nZeile 2"}, '.', {'M', 10, 0}},
      {"255 bytes make a memo", {long_text}, '.', {'M', 10, 0}},
      {"trailing blanks do not count", {"ab   ", "a"}, '.', {'C', 2, 0}},
      {"nothing but blanks", {"", "  "}, '.', {'C', 1, 0}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh shape for each case is needed, as flags that have fallen and widths that have grown
    // are not reset by CsvObserve.
    CsvColumnShape shape;
    for (std::string_view v : c.values) CsvObserve(shape, v, c.decimal);
    const CsvFieldShape got = CsvInferField(shape);
    EXPECT_EQ(c.field.type, got.type);
    EXPECT_EQ(c.field.len, got.len);
    EXPECT_EQ(c.field.dec, got.dec);
  }
}

TEST(CsvFieldNames, MakesShortUniqueNamesFromHeaders) {
  // The order matters: "name" comes after "Name" and must give way to it, and both street headers
  // are the same once cut to ten characters.
  const std::vector<std::string> headers = {
      "Name", "Straße und Hausnummer", "Straße und Ort", "Kunden-Nr.", "2024", "",
      "Größe", "name", "Ümlaut_Ä", "€ Betrag", "x"};
  // "Ümlaut_Ä" grows to exactly ten characters when spelt out and is not cut. The empty header is
  // the sixth, hence FELD6, and the euro sign with its blank leaves no underscore in front of
  // BETRAG.
  const std::vector<std::string> names = {
      "NAME", "STRASSE_UN", "STRASSE_2", "KUNDEN_NR", "F2024", "FELD6",
      "GROESSE", "NAME_2", "UEMLAUT_AE", "BETRAG", "X"};
  EXPECT_EQ(names, CsvFieldNames(headers));
}

}  // namespace
}  // namespace zemlak
