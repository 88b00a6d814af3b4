/*
 * Keeps copied block ranges in a sorted vector while they arrive in ascending order and in a map
 * otherwise, so both lookups must search the two.
 */
#include "runtime/table/memo_copy.h"

#include <algorithm>
#include <cstdint>

namespace zemlak::table_internal {
namespace {

using Text = CopiedTexts::Text;

bool Holds(const Text& text, uint32_t block) {
  // The first test keeps the subtraction from wrapping; from 10 with count 3 holds 10 to 12.
  return block >= text.from && block - text.from < text.count;
}

}  // namespace

const Text* CopiedTexts::Holding(uint32_t block) const {
  const auto after = std::upper_bound(in_order_.begin(), in_order_.end(), block,
                                      [](uint32_t b, const Text& t) { return b < t.from; });
  // Ranges do not overlap, so only the last one starting at or before `block` can hold it.
  if (after != in_order_.begin() && Holds(*std::prev(after), block)) return &*std::prev(after);
  const auto other = others_.upper_bound(block);
  if (other != others_.begin() && Holds(std::prev(other)->second, block)) {
    return &std::prev(other)->second;
  }
  return nullptr;
}

uint32_t CopiedTexts::NextAfter(uint32_t block) const {
  uint32_t next = UINT32_MAX;
  const auto after = std::upper_bound(in_order_.begin(), in_order_.end(), block,
                                      [](uint32_t b, const Text& t) { return b < t.from; });
  if (after != in_order_.end()) next = after->from;
  if (const auto other = others_.upper_bound(block); other != others_.end()) {
    next = std::min(next, other->first);
  }
  return next;
}

void CopiedTexts::Add(const Text& text) {
  // After from 5, count 3, a text at 8 is appended but one at 2 goes to the map, keeping the
  // vector sorted.
  if (in_order_.empty() || text.from >= in_order_.back().from + in_order_.back().count) {
    in_order_.push_back(text);
  } else {
    others_.emplace(text.from, text);
  }
}

}  // namespace zemlak::table_internal
