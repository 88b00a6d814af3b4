/*
 * Runs the CSV parser and the field writer over tables of small inputs. The helper Parse turns the
 * records a parser hands out, and any error, into one string, so that a case compares a whole
 * parse with a single expected text. The table runs with the input in one piece and again in
 * pieces of several sizes, which puts piece borders inside quotes, line ends and the byte order
 * mark. The writer's cases are parsed again to show that the text comes back.
 */
#include "runtime/values/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemlak {
namespace {

// The records of `input` as "row:field|field" lines, or "error row,column: reason".
std::string Parse(std::string_view input, char separator = ',', size_t piece = 0,
                  bool utf8 = true) {
  CsvParser parser(separator, utf8);
  std::string out;
  // The fields are copied into `out` during the call, so nothing here depends on how long the
  // parser keeps them.
  const CsvRecordFn take = [&out](uint32_t row, std::span<const std::string> fields) {
    out += std::to_string(row) + ":";
    for (size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? "|" : "") + fields[i];
    out += "\n";
    return true;
  };
  bool sound = true;
  // A `piece` of 0 hands over the whole input in one Feed. Otherwise substr shortens the last
  // piece by itself: 7 bytes in pieces of 3 arrive as 3, 3 and 1.
  if (piece == 0) {
    sound = parser.Feed(input, take);
  } else {
    for (size_t at = 0; sound && at < input.size(); at += piece) {
      sound = parser.Feed(input.substr(at, piece), take);
    }
  }
  // Finish runs only after a sound Feed, since the parse is over once Feed has returned false.
  if (sound) sound = parser.Finish(take);
  // Records completed before the error are already in `out`, so a failing case shows them first.
  if (!sound) {
    const CsvSyntaxError& e = parser.error();
    out += "error " + std::to_string(e.row) + "," + std::to_string(e.column) + ": " + e.reason;
  }
  return out;
}

struct ParseCase {
  const char* what;
  std::string_view input;
  char separator;
  std::string_view records;
};

const ParseCase kParseCases[] = {
    {"plain CR LF rows", "a,b\r\n1,2\r\n", ',', "1:a|b\n2:1|2\n"},
    {"LF and a lone CR end rows too", "a,b\n1,2\r3,4", ',', "1:a|b\n2:1|2\n3:3|4\n"},
    {"quoted separator, quote and line end", "\"x,y\",\"Der \"\"Chef\"\" GmbH\",\"a\r\nb\"\n", ',',
     "1:x,y|Der \"Chef\" GmbH|a\r\nb\n"},
    {"the row counts the lines a value spans", "\"a\nb\",c\nd,e\n", ',', "1:a\nb|c\n3:d|e\n"},
    {"empty fields and a last one", ",,\n\"\",x,\n", ',', "1:||\n2:|x|\n"},
    {"empty lines are passed over but counted", "a\n\n\r\nb\n", ',', "1:a\n4:b\n"},
    {"semicolon", "Preis;Name\n12,50;\"a;b\"\n", ';', "1:Preis|Name\n2:12,50|a;b\n"},
    {"tab", "a\tb\n1\t\"2\t3\"\n", '\t', "1:a|b\n2:1|2\t3\n"},
    {"a quote inside a plain value stays", "ab\"c,d\n", ',', "1:ab\"c|d\n"},
    {"a byte order mark is passed over", "\xEF\xBB\xBFName\n", ',', "1:Name\n"},
    {"blanks stay", " a , b \n", ',', "1: a | b \n"},
    {"an undoubled quote in a quoted value", "x\n\"Der \"Chef\" GmbH\"\n", ',',
     "1:x\nerror 2,1: a quote inside a quoted value must be doubled (\"\")"},
    {"an open quote at the end", "a,b\n1,\"offen\n", ',',
     "1:a|b\nerror 2,2: the quoted value is not closed"},
    {"nothing at all", "", ',', ""},
};

TEST(CsvParser, SplitsRecordsAsRfc4180AndSpreadsheetsWriteThem) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.records, Parse(c.input, c.separator));
    // Pieces of any size give the same records.
    for (size_t piece : {1, 2, 3, 7}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(c.records, Parse(c.input, c.separator, piece));
    }
  }
}

// The same three bytes are dropped or kept depending on the `utf8` argument alone.
TEST(CsvParser, AByteOrderMarkIsTextWhenTheFileIsNoUtf8) {
  EXPECT_EQ("1:\xEF\xBB\xBFName\n", Parse("\xEF\xBB\xBFName\n", ',', 0, false));
  // Bytes that only begin like a mark are kept.
  EXPECT_EQ("1:\xEF\xBBx\n", Parse("\xEF\xBBx\n", ',', 1));
  // The input ends while the first byte could still begin a mark, so that byte has to come out
  // with the last record.
  EXPECT_EQ("1:\xEF\n", Parse("\xEF", ',', 1));
}

TEST(CsvParser, ARecordFunctionStopsTheParse) {
  CsvParser parser(',', true);
  int seen = 0;
  // The function returns true for "a" (1 < 2) and false for "b" (2 < 2), so Feed gives false on
  // well-formed input and "c" is not handed out.
  EXPECT_FALSE(parser.Feed("a\nb\nc\n", [&seen](uint32_t, std::span<const std::string>) {
    return ++seen < 2;
  }));
  EXPECT_EQ(2, seen);
}

struct QuoteCase {
  std::string_view text;
  char separator;
  std::string_view field;
};

const QuoteCase kQuoteCases[] = {
    {"plain", ',', "plain"},           {"", ',', ""},
    {"a,b", ',', "\"a,b\""},           {"a,b", ';', "a,b"},
    {"a;b", ';', "\"a;b\""},           {"a\tb", '\t', "\"a\tb\""},
    {"Der \"Chef\"", ',', "\"Der \"\"Chef\"\"\""},
    {"Zeile 1\r\nZeile 2", ',', "\"Zeile 1\r\nZeile 2\""},
    {" blanks ", ',', " blanks "},
};

TEST(CsvAppendField, QuotesOnlyWhatNeedsIt) {
  for (const QuoteCase& c : kQuoteCases) {
    SCOPED_TRACE(std::string(c.text));
    std::string line = "x";
    CsvAppendField(line, c.text, c.separator);
    EXPECT_EQ("x" + std::string(c.field), line);
    // And the parser reads back what was written.
    EXPECT_EQ("1:" + std::string(c.text) + "\n", Parse(c.field.empty() ? "\"\"" : c.field, c.separator));
  }
}

}  // namespace
}  // namespace zemlak
