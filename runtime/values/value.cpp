/*
 * Builds typed values and turns values and raw database fields into display text. Number, text and
 * integer values go to the picture hook when one is set, and otherwise to plain formatting, with
 * the number layout taken from the settings block. Dates, logicals and memos are finished before
 * the hook is looked at. The hook is shared by all callers and stays until it is replaced or
 * reset.
 */
#include "runtime/values/value.h"

#include <algorithm>

#include "runtime/core/settings.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/value_testing.h"

namespace zemlak {
namespace {

// A null hook is a valid state and selects plain formatting.
struct ValueState {
  ValPictureHook picture = nullptr;
};
ValueState state;

constexpr int kIntegerWidth = 10;
constexpr std::string_view kTrueLetters = "jJyYtT";

}  // namespace

Value Value::Text(std::string_view text) {
  Value v;
  v.text = text;
  return v;
}

Value Value::Memo(std::string_view text) {
  Value v;
  v.type = ValueType::kMemo;
  v.text = text;
  return v;
}

Value Value::Date(std::string_view date8) {
  Value v;
  v.type = ValueType::kDate;
  // Cut and then filled, so a date is always exactly 8 characters: "1992" becomes "1992" and four
  // blanks.
  v.text = date8.substr(0, 8);
  v.text.resize(8, ' ');
  return v;
}

Value Value::Number(double number) {
  Value v;
  v.type = ValueType::kNumber;
  v.number = number;
  return v;
}

Value Value::Integer(int32_t integer) {
  Value v;
  v.type = ValueType::kInteger;
  v.integer = integer;
  return v;
}

Value Value::Logical(bool logical) {
  Value v;
  v.type = ValueType::kLogical;
  v.logical = logical;
  return v;
}

std::optional<ValueType> ValTypeFromLetter(char letter) {
  // Searches through ValTypeLetter, so the letters are defined in one place. A type left out of
  // this list is never found.
  for (ValueType t : {ValueType::kText, ValueType::kNumber, ValueType::kDate, ValueType::kLogical,
                      ValueType::kMemo, ValueType::kInteger}) {
    if (ValTypeLetter(t) == letter) return t;
  }
  return std::nullopt;
}

void ValSetPictureHook(ValPictureHook hook) { state.picture = hook; }

void ValResetForTest() { state = ValueState{}; }

std::string ValFormat(const Value& value, std::string_view picture,
                      std::string_view second_picture) {
  switch (value.type) {
    case ValueType::kDate:
      return DateToChar(value.text);
    case ValueType::kLogical:
      return value.logical ? "J" : "N";
    case ValueType::kMemo:
      return value.text;
    case ValueType::kText:
    case ValueType::kNumber:
    case ValueType::kInteger:
      break;
  }
  // Only text, number and integer get this far.
  if (state.picture) return state.picture(value, picture, second_picture);
  const Settings& set = SetBlock();
  switch (value.type) {
    case ValueType::kNumber:
      return NumFormat(value.number, set.number_width, set.decimals);
    case ValueType::kInteger:
      return NumStr(value.integer, kIntegerWidth, 0);
    default:
      return value.text;
  }
}

std::string ValFieldPicture(const ValField& field) {
  switch (field.type) {
    case ValueType::kDate:
      // Eight nines formatted like a date give a picture with the same layout as real dates.
      return DateToChar("99999999");
    case ValueType::kNumber: {
      const Settings& set = SetBlock();
      // The setting replaces the field's own decimals only when `fixed` is on and its count is not
      // 0. With `fixed` on, a setting of 2 turns a field with 0 decimals into 2; a setting of 0
      // leaves the field's count.
      int decimals = set.fixed && set.decimals != 0 ? set.decimals : field.decimals;
      return NumMask(field.length, decimals);
    }
    default:
      return {};
  }
}

std::string ValFormatField(const ValField& field, std::string_view picture,
                           std::string_view second_picture) {
  // A negative length becomes 0 here; cast directly, it would turn huge and take the whole buffer.
  std::string_view raw = field.raw.substr(0, static_cast<std::size_t>(std::max(field.length, 0)));
  switch (field.type) {
    case ValueType::kDate:
      return DateToChar(raw);
    case ValueType::kLogical:
      // Only the first byte decides, and a blank or empty field is false. Fields show "T" or "F",
      // while ValFormat writes "J" or "N".
      return !raw.empty() && kTrueLetters.find(raw[0]) != std::string_view::npos ? "T" : "F";
    case ValueType::kMemo:
      return "MEMO";
    case ValueType::kNumber: {
      double number = NumVal(raw);
      if (!state.picture) {
        const Settings& set = SetBlock();
        int decimals = set.fixed && set.decimals != 0 ? set.decimals : field.decimals;
        return NumFormat(number, field.length, decimals);
      }
      // The field's own picture steps in only when both are empty; a single given picture is
      // passed on with the other left empty.
      if (picture.empty() && second_picture.empty()) {
        return state.picture(Value::Number(number), ValFieldPicture(field), {});
      }
      return state.picture(Value::Number(number), picture, second_picture);
    }
    case ValueType::kText:
    case ValueType::kInteger:
      break;
  }
  if (!state.picture) return std::string(raw);
  // Integer fields also arrive here and reach the hook as text, not as numbers.
  return state.picture(Value::Text(raw), picture, second_picture);
}

}  // namespace zemlak
