/*
 * Checks compiled key expressions against a small table of two records that is written and opened
 * afresh for each test. Most tests walk a list of cases: the expression is compiled for the
 * current table, evaluated on the current record, and its type, width and value are compared with
 * the row. Others move to another record or past the end between compiling and evaluating, or
 * change a setting before compiling. The last ones expect compilation to fail with an exact
 * message.
 */
#include "runtime/table/key_expr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "runtime/core/settings.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"
#include "runtime/values/number.h"

namespace zemlak {
namespace {

using testing::TableSpec;

// Record 1 is a live one with every field but NOTIZ filled; record 2 begins with "*" and so is
// deleted. The tests rely on both.
class KeyExprTest : public testing::TableTest {
 protected:
  void SetUp() override {
    // The base class sets up first, before the table is written and opened.
    TableTest::SetUp();
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 10},    {"ORT", 'C', 8}, {"PLZ", 'N', 5},
                   {"BETRAG", 'N', 8, 2}, {"SEIT", 'D', 8}, {"AKTIV", 'L', 1},
                   {"NOTIZ", 'M', 10}};
    // "müller" in code page 437: m, ü (0x81), l, l, e, r.
    spec.records = {" m\x81ller    K\x94ln    50667 1234.5619920224T          ",
                    "*Abt       Ulm     89073    -2.0        F          "};
    // The file must exist before it is opened; afterwards record 1 is current, which the case
    // lists below assume.
    Write("T.DBF", spec);
    DbOpen("T.DBF");
  }
  // A failed compilation is reported here with its message and returned as nullptr, so loops can
  // skip the case and go on with the next.
  std::shared_ptr<const KeyExpr> Compile(std::string_view text) {
    std::string error;
    auto expr = KeyExpr::Compile(text, *DbCurrent(), error);
    EXPECT_TRUE(expr != nullptr) << error;
    return expr;
  }
};

// `width` is what Width() promises, so with `variable` set the result may be shorter: TRIM(NAME)
// gives 6 characters of at most 10.
struct TextCase {
  std::string_view expression;
  std::string_view result;   // on record 1
  uint16_t width;
  bool variable = false;
};
// Some rows fix less obvious rules. SEIT+7 crosses the leap day, from 24 February 1992 to 2 March.
// ORT="K" holds for "K\x94ln", so the text on the right only has to match the beginning. PLZ-50665
// is 2, a start that is not constant: with a length the width stays fixed, without one it becomes
// variable. PLZ-50600 is 67, past the end, and yields the last character.
const TextCase kTextCases[] = {
    {"NAME", "m\x81ller    ", 10},
    {"UPPER(NAME)", "M\x9ALLER    ", 10},
    {"upper(name)", "M\x9ALLER    ", 10},
    {"UPPE(NAME)", "M\x9ALLER    ", 10},
    {"LOWER(ORT)", "k\x94ln    ", 8},
    {"TRIM(NAME)", "m\x81ller", 10, true},
    {"RTRIM(NAME)+\"|\"", "m\x81ller|", 11, true},
    {"LTRIM(\"  ab \")", "ab ", 5, true},
    {"ALLTRIM(\"  ab \")", "ab", 5, true},
    {"NAME+ORT", "m\x81ller    K\x94ln    ", 18},
    {"NAME-ORT", "m\x81llerK\x94ln        ", 18},
    {"(NAME-ORT)+\"x\"", "m\x81llerK\x94ln        x", 19},
    {"T->NAME", "m\x81ller    ", 10},
    {"t->ORT + 'x'", "K\x94ln    x", 9},
    {"[a]+'b'+\"c\"", "abc", 3},
    {"SUBSTR(NAME,2,3)", "\x81ll", 3},
    {"SUBSTR(\"ABCDEF\",5,4)", "EF  ", 4},
    {"SUBSTR(\"ABC\",10,2)", "C ", 2},
    {"SUBSTR(NAME,7)", "    ", 4},
    {"SUBSTR(NAME,PLZ-50665,2)", "\x81l", 2},
    {"SUBSTR(NAME,PLZ-50665)", "\x81ller    ", 10, true},
    {"SUBSTR(NAME,PLZ-50600)+\"|\"", " |", 11, true},
    {"LEFT(ORT,2)", "K\x94", 2},
    {"RIGHT(\"ABCDEF\",2)", "EF", 2},
    {"LEFT(\"AB\",5)", "AB", 2},
    {"STR(PLZ,7)", "  50667", 7},
    {"STR(PLZ)", "     50667", 10},
    {"STR(BETRAG,10,1)", "    1234.6", 10},
    {"STR(BETRAG*2,9,2)", "  2469.12", 9},
    {"STR(-PLZ,7)", " -50667", 7},
    {"STR(PLZ+1-2*3/3,6)", " 50666", 6},
    {"STR(VAL(\"12.5\")+0.25,6,2)", " 12.75", 6},
    {"STR(RECNO(),4)", "   1", 4},
    {"DTOS(SEIT)", "19920224", 8},
    {"DTOS(SEIT+7)", "19920302", 8},
    {"DTOS(SEIT-24)", "19920131", 8},
    {"STR(SEIT-SEIT,3)", "  0", 3},
    {"DTOC(SEIT)", "24.02.92", 8},
    {"UPPER(NAME)+STR(PLZ,5)", "M\x9ALLER    50667", 15},
    {"IIF(AKTIV,\"ja\",\"nein\")", "ja", 4, true},
    {"IIF(DELETED(),\"D\",\"L\")", "L", 1},
    {"IIF(PLZ>50000 .AND. .NOT. DELETED(),\"A\",\"B\")", "A", 1},
    {"IIF(PLZ<50000 .OR. ORT=\"K\",\"A\",\"B\")", "A", 1},
    {"IIF(\"ll\" $ NAME,\"A\",\"B\")", "A", 1},
    {"IIF(NAME <> \"x\" .AND. !(PLZ#50667),\"A\",\"B\")", "A", 1},
    {"IIF(SEIT >= SEIT .AND. PLZ <= 50667 .AND. .T.,\"A\",\"B\")", "A", 1},
};

TEST_F(KeyExprTest, TextResultsTypesAndWidths) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.expression);
    auto expr = Compile(c.expression);
    // One bad expression does not hide the results of the others.
    if (expr == nullptr) continue;
    EXPECT_EQ(expr->Type(), 'C');
    EXPECT_EQ(expr->Width(), c.width);
    EXPECT_EQ(expr->VariableWidth(), c.variable);
    EXPECT_EQ(expr->Evaluate().text, c.result);
  }
}

// Only the member that fits `type` is compared; the other one is a filler.
struct ValueCase {
  std::string_view expression;
  char type;
  double number;      // N
  std::string_view text;  // D
};
// The far steps must end in the empty date, 8 blanks, instead of wrapping around: 1e20 is beyond
// any integer used for days, and 2147483000 fits 32 bits until the day number is added.
// SEIT-SEIT+2.5 first becomes a number, 0, and then adds 2.5.
const ValueCase kValueCases[] = {
    {"PLZ", 'N', 50667, ""},
    {"BETRAG", 'N', 1234.56, ""},
    {"PLZ*2+BETRAG/2", 'N', 101334 + 617.28, ""},
    {"-(PLZ-1)", 'N', -50666, ""},
    {"VAL(\"  -3.5e2x\")", 'N', -350, ""},
    {"RECNO()", 'N', 1, ""},
    {"SEIT", 'D', 0, "19920224"},
    {"SEIT+1", 'D', 0, "19920225"},
    {"1+SEIT", 'D', 0, "19920225"},
    {"SEIT+VAL(\"1e20\")", 'D', 0, "        "},
    {"SEIT-VAL(\"1e20\")", 'D', 0, "        "},
    {"SEIT+VAL(\"2147483000\")", 'D', 0, "        "},
    {"SEIT-SEIT+2.5", 'N', 2.5, ""},
    {"IIF(AKTIV,PLZ,0)", 'N', 50667, ""},
};

TEST_F(KeyExprTest, NumberAndDateResults) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.expression);
    auto expr = Compile(c.expression);
    if (expr == nullptr) continue;
    EXPECT_EQ(expr->Type(), c.type);
    // Numbers and dates both report 8.
    EXPECT_EQ(expr->Width(), 8);
    const KeyResult r = expr->Evaluate();
    if (c.type == 'N') {
      // Allows for rounding in the last digits, as products and quotients of decimals are seldom
      // exact.
      EXPECT_DOUBLE_EQ(r.number, c.number);
    } else {
      EXPECT_EQ(r.text, c.text);
    }
  }
}

TEST_F(KeyExprTest, FollowsTheCurrentRecord) {
  // Compiled once on record 1 and kept: the same tree has to give new values after each move.
  auto name = Compile("UPPER(NAME)+IIF(DELETED(),'*',' ')+STR(RECNO(),2)");
  auto logical = Compile("AKTIV");
  ASSERT_NE(name, nullptr);
  // Four blanks end NAME, one comes from IIF for a record not deleted, and one pads the record
  // number to 2 characters.
  EXPECT_EQ(name->Evaluate().text, "M\x9ALLER      1");
  EXPECT_TRUE(logical->Evaluate().logical);
  DbGoTo(2);
  EXPECT_EQ(name->Evaluate().text, "ABT       * 2");
  EXPECT_FALSE(logical->Evaluate().logical);
  // Going to the bottom and skipping one more leaves the table past its last record.
  DbGoTo(kDbBottom);
  DbSkip(1);
  // Past the end the fields read as blanks; RECNO() is what the navigation says.
  EXPECT_EQ(name->Evaluate().text, "           " + NumFormat(DbRecNo(), 2, 0));
}

TEST_F(KeyExprTest, ReadsNumbersOfAnyLength) {
  // More digits than a double holds: the number is infinite, the parse does not fail.
  auto expr = Compile("RECNO()-" + std::string(400, '3') + ".5");
  ASSERT_NE(expr, nullptr);
  // Record number 1 minus infinity is minus infinity.
  EXPECT_EQ(expr->Evaluate().number, -std::numeric_limits<double>::infinity());
}

TEST_F(KeyExprTest, JoinsEmptyPieces) {
  // Past the end every field is blank: each trimmed part, and a piece of no length, is empty.
  struct Case {
    std::string_view expression;
    std::string_view result;
  };
  // In the first row the 3 blanks of the piece move behind the 8 of ORT, 11 in all. In the last
  // row the length -3 counts as 0, so only ORT's 8 blanks remain.
  const Case cases[] = {{"SUBSTR(NAME,2,3)-ORT", std::string_view("           ", 11)},
                        {"TRIM(NAME)-TRIM(ORT)", ""},
                        {"TRIM(NAME)+LTRIM(ORT)+ALLTRIM(NAME)", ""},
                        {"SUBSTR(NAME,4,-3)-ORT", "        "}};
  DbGoTo(kDbBottom);
  DbSkip(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    auto expr = Compile(c.expression);
    if (expr == nullptr) continue;
    EXPECT_EQ(expr->Evaluate().text, c.result);
  }
}

TEST_F(KeyExprTest, DateShownFollowsTheSettings) {
  // Set before compiling, because DTOC's width is measured at that moment.
  SetBlock().century = true;
  auto expr = Compile("DTOC(SEIT)");
  ASSERT_NE(expr, nullptr);
  EXPECT_EQ(expr->Width(), 10);
  EXPECT_EQ(expr->Evaluate().text, "24.02.1992");
  // Put back, as the other expected texts show dates with two-digit years.
  SetBlock().century = false;
}

struct ErrorCase {
  std::string_view expression;
  std::string_view message;
};
// The messages are compared in full, so rewording one in the parser means changing it here.
// Arguments are parsed before the call is checked: STR(PLZ,LEN) therefore complains of the field
// LEN, while STR(PLZ,PLZ) gets as far as the check of the length.
const ErrorCase kErrorCases[] = {
    {"NAMEN", "unknown field NAMEN"},
    {"SOUNDEX(NAME)", "unknown function SOUNDEX()"},
    {"NAME+PLZ", "\"+\" cannot join a text and a number"},
    {"PLZ-NAME", "\"-\" cannot join a number and a text"},
    {"NAME*2", "\"*\" needs a number, not a text"},
    {"UPPER(PLZ)", "UPPER() needs a text, not a number"},
    {"STR(NAME)", "STR() needs a number, not a text"},
    {"STR(PLZ,LEN)", "unknown field LEN"},
    {"STR(PLZ,PLZ)", "STR() needs a number written out as its length"},
    {"SUBSTR(NAME)", "SUBSTR() takes 2 to 3 arguments, not 1"},
    {"DTOS(NAME)", "DTOS() needs a date, not a text"},
    {"IIF(NAME,1,2)", "IIF() needs a logical, not a text"},
    {"IIF(AKTIV,1,\"a\")", "IIF() needs a number, not a text"},
    {"UPPER(NAME", "expected \")\" after the arguments of UPPER, found the end"},
    {"(NAME", "expected \")\" after a parenthesised part, found the end"},
    {"NAME ORT", "unexpected \"ORT\""},
    {"\"abc", "a text without its closing \""},
    {"NAME+", "the expression ends too early"},
    {"", "the expression ends too early"},
    {"NOTIZ", "the field NOTIZ of type M cannot be part of a key"},
    {"NAME & ORT", "unexpected \"& ORT\""},
    {"AKTIV < AKTIV", "\"<\" cannot order logicals"},
    {"1.2.3", "the number \"1.2.3\""},
    {"X->", "a field name after \"->\""},
};

TEST_F(KeyExprTest, RefusesWhatItCannotHandleNamingThePart) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.expression);
    // A new string for each case, so a message left by the previous one cannot pass for this
    // one's.
    std::string error;
    EXPECT_EQ(KeyExpr::Compile(c.expression, *DbCurrent(), error), nullptr);
    EXPECT_EQ(error, c.message);
  }
}

TEST_F(KeyExprTest, RefusesNestingDeeperThanItCanParseAndTakesModerateNesting) {
  struct Nesting {
    std::string open, inner, close;
  };
  // One kind for each method that can call itself deeper: parentheses lead back to ParseOr, "!" to
  // ParseNot and "-" to ParseUnary.
  const Nesting kinds[] = {{"(", "NAME", ")"}, {"!", "AKTIV", ""}, {"-", "PLZ", ""}};
  for (const Nesting& k : kinds) {
    SCOPED_TRACE(k.open);
    auto nested = [&k](int levels) {
      std::string text;
      for (int i = 0; i < levels; ++i) text += k.open;
      text += k.inner;
      for (int i = 0; i < levels; ++i) text += k.close;
      return text;
    };
    std::string error;
    // 40 parentheses take 3 + 40 * 3 = 123 levels, well below the limit of 300; the signs take one
    // level each.
    EXPECT_NE(KeyExpr::Compile(nested(40), *DbCurrent(), error), nullptr) << error;
    // The refusal must come from the level count, long before 20000 nested calls could use up the
    // stack.
    EXPECT_EQ(KeyExpr::Compile(nested(20000), *DbCurrent(), error), nullptr);
    EXPECT_EQ(error, "an expression nested too deeply");
  }
}

}  // namespace
}  // namespace zemlak
