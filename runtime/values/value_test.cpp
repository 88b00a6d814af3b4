/*
 * Checks how values and fields turn into display text, first without a picture hook and then with
 * a recording one. The recording hook copies its arguments into one shared record and answers with
 * the type letter in angle brackets, so an expected "<N>" proves that the text came from the hook
 * and not from the plain display. Settings, hook and record outlive a single test, so the fixture
 * clears them before its tests. The tests of the makers and type letters use none of them and run
 * without the fixture.
 */
#include "runtime/values/value.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"
#include "runtime/values/number.h"
#include "runtime/values/value_testing.h"

namespace zemlak {
namespace {

// A picture module stand-in: records what it was given and answers with it.
struct SeenByHook {
  int calls = 0;
  Value value;
  std::string picture;
  std::string second;
};
// The hook is a plain function pointer and can capture nothing, so its findings go into this
// global.
SeenByHook seen;

std::string RecordingHook(const Value& value, std::string_view picture, std::string_view second) {
  ++seen.calls;
  seen.value = value;
  seen.picture = picture;
  seen.second = second;
  return "<" + std::string(1, ValTypeLetter(value.type)) + ">";
}

class ValueTest : public testing::Test {
 protected:
  void SetUp() override {
    SetResetForTest();
    ValResetForTest();
    seen = SeenByHook{};
  }
  void TearDown() override {
    SetResetForTest();
    ValResetForTest();
  }
};

TEST_F(ValueTest, PlainDisplayWithoutPictureModule) {
  EXPECT_EQ("Müller", ValFormat(Value::Text("Müller")));
  // The settings after the reset give width 10 and 2 decimals: 123.456 rounds to 123.46, six
  // characters behind four blanks.
  EXPECT_EQ("    123.46", ValFormat(Value::Number(123.456)));
  EXPECT_EQ("        42", ValFormat(Value::Integer(42)));
  EXPECT_EQ("J", ValFormat(Value::Logical(true)));
  EXPECT_EQ("N", ValFormat(Value::Logical(false)));
  EXPECT_EQ("24.12.92", ValFormat(Value::Date("19921224")));
  // An empty date is held as 8 blanks and still goes through the date format, so the separators
  // remain.
  EXPECT_EQ("  .  .  ", ValFormat(Value::Date("")));
  EXPECT_EQ("memo text", ValFormat(Value::Memo("memo text")));
  SetBlock().number_width = 6;
  SetBlock().decimals = 0;
  EXPECT_EQ("   123", ValFormat(Value::Number(123.456)));
}

TEST_F(ValueTest, PicturesGoThroughTheHook) {
  ValSetPictureHook(RecordingHook);
  EXPECT_EQ("<N>", ValFormat(Value::Number(2.5), "@B", "999.99"));
  EXPECT_EQ(1, seen.calls);
  EXPECT_EQ(2.5, seen.value.number);
  EXPECT_EQ("@B", seen.picture);
  EXPECT_EQ("999.99", seen.second);
  EXPECT_EQ("<C>", ValFormat(Value::Text("abc"), "@!"));
  EXPECT_EQ("abc", seen.value.text);
  EXPECT_EQ("<I>", ValFormat(Value::Integer(7)));
  EXPECT_EQ(7, seen.value.integer);
  EXPECT_EQ(3, seen.calls);
  // Dates and logicals have a display of their own.
  EXPECT_EQ("J", ValFormat(Value::Logical(true), "@!"));
  EXPECT_EQ("24.12.92", ValFormat(Value::Date("19921224"), "99.99.99"));
  // Still 3: the logical and the date did not reach the hook although both came with a picture.
  EXPECT_EQ(3, seen.calls);
  ValSetPictureHook(nullptr);
  EXPECT_EQ("abc", ValFormat(Value::Text("abc"), "@!"));
}

TEST_F(ValueTest, FieldDisplayPlain) {
  EXPECT_EQ("T", ValFormatField({ValueType::kLogical, "y", 1, 0}));
  EXPECT_EQ("T", ValFormatField({ValueType::kLogical, "J", 1, 0}));
  EXPECT_EQ("F", ValFormatField({ValueType::kLogical, "N", 1, 0}));
  EXPECT_EQ("F", ValFormatField({ValueType::kLogical, "?", 1, 0}));
  // A field without bytes has no first byte to test and must count as false.
  EXPECT_EQ("F", ValFormatField({ValueType::kLogical, "", 0, 0}));
  EXPECT_EQ("MEMO", ValFormatField({ValueType::kMemo, "0000000012", 10, 0}));
  EXPECT_EQ("24.12.92", ValFormatField({ValueType::kDate, "19921224", 8, 0}));
  // The view is longer than the field: bytes beyond 10 must not show, while the trailing blanks
  // within them stay.
  EXPECT_EQ("Meier     ", ValFormatField({ValueType::kText, "Meier     rest", 10, 0}));
  EXPECT_EQ("  12.50", ValFormatField({ValueType::kNumber, "   12.5", 7, 2}));
  SetBlock().fixed = true;
  SetBlock().decimals = 3;
  // The fixed decimals override the field's 2, but the width stays 7: one blank and "12.500".
  EXPECT_EQ(" 12.500", ValFormatField({ValueType::kNumber, "   12.5", 7, 2}));
}

TEST_F(ValueTest, FieldNumbersGetTheirDefaultPicture) {
  ValSetPictureHook(RecordingHook);
  EXPECT_EQ("<N>", ValFormatField({ValueType::kNumber, "  -3.25", 7, 2}));
  EXPECT_EQ(-3.25, seen.value.number);
  // The length of 7 with 2 decimals gives four places, the point and two places.
  EXPECT_EQ("####.##", seen.picture);
  EXPECT_EQ("<N>", ValFormatField({ValueType::kNumber, "  -3.25", 7, 2}, "999"));
  EXPECT_EQ("999", seen.picture);
  EXPECT_EQ("<C>", ValFormatField({ValueType::kText, "ab", 2, 0}, "@!"));
  EXPECT_EQ("ab", seen.value.text);
  EXPECT_EQ("@!", seen.picture);
}

TEST_F(ValueTest, DefaultFieldPictures) {
  EXPECT_EQ("99.99.99", ValFieldPicture({ValueType::kDate, "", 8, 0}));
  EXPECT_EQ("#####.##", ValFieldPicture({ValueType::kNumber, "", 8, 2}));
  EXPECT_EQ("", ValFieldPicture({ValueType::kText, "", 8, 0}));
  SetBlock().century = true;
  SetBlock().date_format = 0;
  // The eight nines become ten characters, as the four-digit year comes with two separators.
  EXPECT_EQ("9999/99/99", ValFieldPicture({ValueType::kDate, "", 8, 0}));
  SetBlock().fixed = true;
  SetBlock().decimals = 0;  // zero decimals leave the field's own
  EXPECT_EQ("#####.##", ValFieldPicture({ValueType::kNumber, "", 8, 2}));
  SetBlock().decimals = 3;
  // The length of 8 stays, so the third decimal takes a place from the whole digits: 4 + 1 + 3.
  EXPECT_EQ("####.###", ValFieldPicture({ValueType::kNumber, "", 8, 2}));
}

TEST(ValueMakers, PayloadAndEmptyValues) {
  Value date = Value::Date("1992122499");
  EXPECT_EQ(ValueType::kDate, date.type);
  EXPECT_EQ("19921224", date.text);
  EXPECT_EQ("        ", Value::Date("").text);
  EXPECT_EQ('N', ValTypeLetter(Value::Number(1).type));
  EXPECT_EQ('I', ValTypeLetter(Value::Integer(1).type));
  EXPECT_EQ('L', ValTypeLetter(Value::Logical(true).type));
  EXPECT_EQ('M', ValTypeLetter(Value::Memo("x").type));
  EXPECT_EQ('C', ValTypeLetter(Value::Text("x").type));
  EXPECT_TRUE(Value::Number(5).text.empty());
}

TEST(ValueMakers, TypeLettersBothWays) {
  for (char letter : std::string_view("CNDLMI")) {
    SCOPED_TRACE(letter);
    std::optional<ValueType> type = ValTypeFromLetter(letter);
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(letter, ValTypeLetter(*type));
  }
  for (char letter : std::string_view("cnFX ?")) {
    SCOPED_TRACE(letter);
    EXPECT_FALSE(ValTypeFromLetter(letter).has_value());
  }
}

}  // namespace
}  // namespace zemlak
