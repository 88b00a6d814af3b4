// The item string of ? output: values formatted by their item letters into one text,
// with a running column for "@a" and a pending picture for "@p".
#include <cassert>
#include <optional>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/output/output_internal.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/value.h"

namespace zemlak::output_internal {
namespace {

constexpr int kDefaultWidth = 10;
constexpr int kDefaultDecimals = 2;
constexpr int kFixedExtraWidth = 8;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Builds the text and counts the characters since the last line start.
class TextBuilder {
 public:
  void Append(std::string_view part) {
    for (const char c : part) column_ = c == '\r' || c == '\n' ? 0 : column_ + 1;
    out_.text += part;
  }
  void Blanks(int32_t count) {
    if (count > 0) Append(std::string(static_cast<std::size_t>(count), ' '));
  }
  void FillTo(int32_t column) { Blanks(column - column_); }
  Formatted& out() { return out_; }

 private:
  Formatted out_;
  int32_t column_ = 0;
};

// Takes the next value, which must be of kind T; a neutral T when the caller broke
// that rule (asserted in debug builds).
template <typename T>
T NextValue(std::span<const OutValue> values, std::size_t& next) {
  const bool present = next < values.size() && std::holds_alternative<T>(values[next]);
  assert(present);
  if (!present) return T{};
  return std::get<T>(values[next++]);
}

std::string NumberText(double x, const std::optional<std::string_view>& picture) {
  if (picture) return ValFormat(Value::Number(x), *picture);
  const Settings& set = SetBlock();
  if (set.fixed) return NumFormat(x, set.decimals + kFixedExtraWidth, set.decimals);
  return NumFormat(x, kDefaultWidth, kDefaultDecimals);
}

// A field of the current record by its type; a memo field gives its first line and
// leaves its further lines pending.
void AppendField(TextBuilder& builder, std::string_view ref) {
  WorkArea* place = nullptr;
  const FieldDesc* field = DbFieldLookup(place, ref);
  if (field == nullptr) RtError(RuntimeError::kNoField);
  const std::string raw = DbFieldGet(*field);
  switch (field->type) {
    case 'D': builder.Append(DateToChar(raw)); break;
    case 'L': builder.Append("." + raw.substr(0, 1) + "."); break;
    case 'M': {
      const MemoHooks& hooks = DbMemoHooks();
      if (hooks.first_line == nullptr) break;
      std::string line;
      const int32_t next = hooks.first_line(line, ref);
      builder.Append(line);
      if (next >= 0) builder.out().memos.push_back(PendingMemo{ref, next});
      break;
    }
    default: builder.Append(raw); break;
  }
}

}  // namespace

Formatted Format(std::string_view items, std::span<const OutValue> values) {
  TextBuilder builder;
  std::size_t next = 0;
  std::optional<int32_t> fill_to;
  std::optional<std::string_view> picture;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (fill_to) {
      builder.FillTo(*fill_to);
      fill_to.reset();
    }
    const char item = items[i];
    switch (Lower(item)) {
      case '\n': builder.Append("\r\n"); break;
      case '\r': builder.Append("\r"); break;
      case '\t':
        if (SetBlock().margin > 0) {
          builder.Blanks(SetBlock().margin);
          builder.out().tabbed = true;
        }
        break;
      case 'c': {
        const auto text = NextValue<std::string_view>(values, next);
        builder.Append(picture ? ValFormat(Value::Text(text), *picture) : std::string(text));
        break;
      }
      case 'f': builder.Append(NumberText(NextValue<double>(values, next), picture)); break;
      case 'n': {
        const int32_t n = NextValue<int32_t>(values, next);
        builder.Append(picture ? ValFormat(Value::Integer(n), *picture) : std::to_string(n));
        break;
      }
      case 'd': builder.Append(DateToChar(NextValue<std::string_view>(values, next))); break;
      case 'l': builder.Append(NextValue<bool>(values, next) ? ".T." : ".F."); break;
      case 'x': AppendField(builder, NextValue<std::string_view>(values, next)); break;
      case '@':
        if (i + 1 == items.size()) {
          builder.Append("@");
          break;
        }
        ++i;
        if (Lower(items[i]) == 'a') fill_to = NextValue<int32_t>(values, next);
        if (Lower(items[i]) == 'p') picture = NextValue<std::string_view>(values, next);
        break;
      default: builder.Append(std::string_view(&items[i], 1)); break;
    }
  }
  return std::move(builder.out());
}

}  // namespace zemlak::output_internal
