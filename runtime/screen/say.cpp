// SAY: a value formatted by its type letter, written through the window writer.
#include <string>

#include "runtime/screen/box.h"
#include "runtime/core/errors.h"
#include "runtime/screen/color.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/values/value.h"

namespace zemlak {
namespace {

// Both hooks are optional: a null field_reader means that no field can be found, a null
// printer_say that output goes to the window.
struct SayState {
  ScrFieldReader field_reader = nullptr;
  ScrPrinterSay printer_say = nullptr;
};
SayState state;

// The value of a SAY of type `type`, or nullopt when the type letter is not one SAY
// shows or the value is not of that type.
std::optional<Value> SayValueOf(char type, const SayValue& value) {
  // Null when the value holds another alternative. The match is exact and nothing is converted: an
  // int32_t under 'N' yields nullopt, just as a text does.
  const auto* text = std::get_if<std::string_view>(&value);
  switch (type) {
    case 'C': return text ? std::optional(Value::Text(*text)) : std::nullopt;
    case 'D': return text ? std::optional(Value::Date(*text)) : std::nullopt;
    case 'I': {
      const auto* n = std::get_if<int32_t>(&value);
      return n ? std::optional(Value::Integer(*n)) : std::nullopt;
    }
    case 'L': {
      const auto* b = std::get_if<bool>(&value);
      return b ? std::optional(Value::Logical(*b)) : std::nullopt;
    }
    case 'N': {
      const auto* d = std::get_if<double>(&value);
      return d ? std::optional(Value::Number(*d)) : std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

void ScrSetFieldReader(ScrFieldReader reader) { state.field_reader = reader; }
void ScrSetPrinterSay(ScrPrinterSay hook) { state.printer_say = hook; }

// Formats first, then offers the text to the printer hook, and only then writes to the window. For
// type 'F' the value is the field's name, not its contents. The result is 0 on every path that
// returns.
int ScrSay(int32_t row, int32_t column, char type, const SayValue& value,
           const SayOptions& options) {
  uint8_t attribute = WinCurrent()->colors.standard;
  const std::string_view picture = options.picture.value_or("");
  const std::string_view second = options.second_picture.value_or("");
  std::string shown;
  if (type == 'F') {
    const auto* name = std::get_if<std::string_view>(&value);
    if (name == nullptr) return 0;
    std::optional<ScrField> field;
    if (state.field_reader != nullptr) field = state.field_reader(*name);
    // Covers both an unknown name and a missing reader. RtError must not return here, because
    // field is read right after.
    if (!field) RtError(RuntimeError::kNoField);
    const ValField view{field->type, field->raw, static_cast<int>(field->raw.size()),
                        field->decimals};
    shown = ValFormatField(view, picture, second);
  } else {
    const std::optional<Value> v = SayValueOf(type, value);
    if (!v) return 0;
    // Tests whether a picture was given, not whether it is empty: a C value with an empty picture
    // still goes through ValFormat.
    const bool plain = type == 'C' && !options.picture && !options.second_picture;
    shown = plain ? v->text : ValFormat(*v, picture, second);
  }
  // A hook that returns true has taken the output, so neither the screen nor the cursor changes.
  if (state.printer_say != nullptr && state.printer_say(row, column, shown)) return 0;
  // Changes the local attribute only; the window's standard colour stays for the next SAY.
  if (options.color) attribute = ScrParseColor(nullptr, *options.color);
  WinSayAttr(static_cast<uint16_t>(row), static_cast<uint16_t>(column), shown, attribute);
  return 0;
}

}  // namespace zemlak
