/*
 * Checks SAY from the type letter down to the cells on the screen. The fixture installs TestFields
 * as the field reader, so field cases need no table engine. Each test calls ScrSay and compares
 * the whole screen with a model, which also catches output in the wrong place. Some expected texts
 * come from the value formatter itself: those cases check that SAY passes the value on properly,
 * not how numbers or dates look.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/screen_test_support.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/values/value.h"

namespace zemlak {
namespace {

// A current work area with the fields NAME (C 10) and BETRAG (N 8,2).
std::optional<ScrField> TestFields(std::string_view name) {
  if (name == "NAME") return ScrField{ValueType::kText, "M\x81ller    ", 0};
  if (name == "BETRAG") return ScrField{ValueType::kNumber, "  123.40", 2};
  return std::nullopt;
}

class SayTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ScrSetFieldReader(TestFields);
  }
  // The reader sits in a variable that outlives the fixture, so it is taken out before the base
  // class shuts down.
  void TearDown() override {
    ScrSetFieldReader(nullptr);
    ScreenTest::TearDown();
  }
};

struct SayCase {
  std::string_view name;
  char type;
  SayValue value;
  std::string shown;  // what the value shows as
};

TEST_F(SayTest, ShowsEveryTypeThroughTheFormatter) {
  // The literal is split after \xE1 because a hex escape takes in every hex digit that follows,
  // and 'e' is one.
  const SayCase cases[] = {
      {"text unchanged", 'C', std::string_view("Gr\x81\xE1" "e "), "Gr\x81\xE1" "e "},
      {"logical true", 'L', true, "J"},
      {"logical false", 'L', false, "N"},
      {"number", 'N', 1234.5, ValFormat(Value::Number(1234.5))},
      {"whole number", 'I', int32_t{-42}, ValFormat(Value::Integer(-42))},
      {"date", 'D', std::string_view("20261223"), ValFormat(Value::Date("20261223"))},
      {"text field", 'F', std::string_view("NAME"), "M\x81ller    "},
      {"number field", 'F', std::string_view("BETRAG"),
       ValFormatField({ValueType::kNumber, "  123.40", 8, 2})},
  };
  for (const SayCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Blanks the screen for the next case but leaves the field reader installed, which the field
    // cases need.
    ScrResetForTest();
    EXPECT_EQ(0, ScrSay(2, 3, c.type, c.value));
    ExpectScreen(ScreenModel().Put(2, 3, c.shown, 0x07));
  }
}

// The first two cases have a text value and fail on the letter alone; the other two have a known
// letter with the wrong kind of value. The screen must stay blank throughout, so no reset is
// needed between cases.
TEST_F(SayTest, OtherTypesAndMismatchedValuesShowNothing) {
  const SayCase cases[] = {
      {"memo", 'M', std::string_view("text"), ""},
      {"unknown letter", 'X', std::string_view("text"), ""},
      {"number given as text", 'N', std::string_view("12"), ""},
      {"text given as number", 'C', 12.0, ""},
  };
  for (const SayCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(0, ScrSay(2, 3, c.type, c.value));
    ExpectScreen(ScreenModel());
  }
}

// The window is 10 columns wide, so from column 6 four characters fit and four go to column 0 of
// row 2, leaving the cursor at column 4. Window cell (1, 6) is screen cell (6, 11).
TEST_F(SayTest, LongTextWrapsIntoTheNextWindowRow) {
  WinOpen("w", 5, 5, 9, 14, kWinOptNoFrame);
  WinActivate({"w"});
  ScrSay(1, 6, 'C', std::string_view("abcdefgh"));
  ExpectScreen(ScreenModel().Put(6, 11, "abcd", 0x07).Put(7, 5, "efgh", 0x07));
  EXPECT_EQ(2, WinRow());
  EXPECT_EQ(4, WinCol());
}

TEST_F(SayTest, ColourOptionColoursOnlyThisOutput) {
  ScrSetColor("W/B");
  ScrSay(0, 0, 'C', std::string_view("rot"), {.color = "W+/R"});
  ScrSay(1, 0, 'C', std::string_view("blau"));
  EXPECT_EQ(0x17, WinCurrent()->colors.standard);
  ExpectScreen(ScreenModel().Put(0, 0, "rot", 0x4F).Put(1, 0, "blau", 0x17));
}

TEST_F(SayTest, PicturesGoToThePictureHook) {
  ValSetPictureHook([](const Value& v, std::string_view picture, std::string_view second) {
    return "<" + v.text + "|" + std::string(picture) + "|" + std::string(second) + ">";
  });
  ScrSay(0, 0, 'C', std::string_view("x"), {.picture = "@!", .second_picture = "XX"});
  // Had this text reached the hook, it would show as <y||>.
  ScrSay(1, 0, 'C', std::string_view("y"));  // a plain text skips the formatter
  ValSetPictureHook(nullptr);
  ExpectScreen(ScreenModel().Put(0, 0, "<x|@!|XX>", 0x07).Put(1, 0, "y", 0x07));
}

// The base fixture traps fatal errors, so they arrive as exceptions. The error comes before any
// write, which is why the screen is still blank at the end.
TEST_F(SayTest, MissingFieldIsFatalError20) {
  try {
    ScrSay(0, 0, 'F', std::string_view("NICHTDA"));
    FAIL() << "no fatal error";
  } catch (const RtFatalForTest& fatal) {
    EXPECT_EQ(RuntimeError::kNoField, fatal.code);
  }
  ScrSetFieldReader(nullptr);  // no table engine: no field at all
  EXPECT_THROW(ScrSay(0, 0, 'F', std::string_view("NAME")), RtFatalForTest);
  ExpectScreen(ScreenModel());
}

}  // namespace
}  // namespace zemlak
