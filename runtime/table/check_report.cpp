// The report of a check: its lines by kind, counts and classes.
#include <algorithm>
#include <array>

#include "runtime/core/message.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/table_check.h"

namespace zemlak {

// Collects findings into a report whose counts are complete while its stored lines are capped for
// each kind. Problem and Line both go through Add, which counts a finding even when it keeps no
// line for it, so totals and the worst class do not depend on what is shown. Notes are kept apart
// and leave the counts alone.
uint32_t CheckReport::Problems() const {
  uint32_t total = 0;
  for (const CheckKindReport& kind : kinds) total += kind.count;
  return total;
}

CheckClass CheckReport::Worst() const {
  if (Problems() == 0) return CheckClass::kSound;
  // One losing problem of any kind decides the class, however many mendable ones there are.
  const bool losing = std::any_of(kinds.begin(), kinds.end(),
                                  [](const CheckKindReport& kind) { return kind.losing > 0; });
  return losing ? CheckClass::kLoses : CheckClass::kMendable;
}

std::string_view CheckKindName(CheckKind kind) {
  // Indexed by the enumerator's value, so the order here must follow CheckKind.
  constexpr std::array<std::string_view, kCheckKinds> kNames = {
      MsgId("header"), MsgId("records"), MsgId("memo file"), MsgId("indexes")};
  return kNames[static_cast<size_t>(kind)];
}

namespace table_internal {

CheckLine* Reporter::Add(CheckKind kind, CheckClass cls, uint32_t record, std::string_view field) {
  CheckKindReport& of = report_.Of(kind);
  // Must be asked before the count goes up: with room for n lines, problem n still sees n - 1 and
  // gets the last one.
  const bool shown = Shows(kind);
  ++of.count;
  if (cls == CheckClass::kLoses) ++of.losing;
  if (!shown) return nullptr;
  of.lines.push_back({cls, record, Printable(field), {}});
  return &of.lines.back();
}

void Reporter::Problem(CheckKind kind, CheckClass cls, std::string text, uint32_t record,
                       std::string_view field) {
  if (CheckLine* line = Add(kind, cls, record, field)) line->text = std::move(text);
}

void Reporter::Note(CheckKind kind, std::string text) {
  std::vector<std::string>& notes = report_.Of(kind).notes;
  // Notes past the limit are dropped without a trace in the counts.
  if (notes.size() < kCheckLinesPerKind) notes.push_back(std::move(text));
}

void Reporter::Line(std::string_view, const std::string& line) {
  Problem(CheckKind::kIndexes, CheckClass::kMendable, line);
}

std::string Printable(std::string_view bytes) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and unusable as a table index
    // after the shift.
    const auto b = static_cast<uint8_t>(c);
    // Escaping the backslash keeps a literal \x0A in the data distinct from an escaped line feed.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      out.append("\\x").push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string Where(uint32_t record, std::string_view field) {
  if (field.empty()) return MsgText("record %s", {std::to_string(record)});
  return MsgText("record %s field %s", {std::to_string(record), Printable(field)});
}

std::string Quoted(std::string_view bytes) { return "\"" + Printable(bytes) + "\""; }

}  // namespace table_internal
}  // namespace zemlak
