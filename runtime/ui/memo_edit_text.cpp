// The memo editor's line list.
//
// A line's end moves between these states:
//
//            typing past the line length, Del at a line end that cannot join,
//            the wrap of loading and re-flow (all but a paragraph's last line)
//   HARD ---------------------------------------------------------------> SOFT
//    ^                                                                     |
//    +---- Enter, Ctrl-N, Ctrl-Y above a hard line, the last new line -----+
//          of a re-flow, becoming the last line of the text
//
// Invariants (CheckInvariants):
//   - the list is consistent: first has no prev, each next's prev points back;
//   - count_ equals the number of linked lines;
//   - every line's length is within the capacity and its soft flag is 0 or 1;
//   - the last line ends hard, so every paragraph ends with a hard line;
//   - each line's characters are followed by a zero character.
#include "runtime/ui/memo_edit_text.h"

#include <algorithm>
#include <new>

#include "runtime/core/heap.h"

namespace zemlak {

MemoText::MemoText(uint16_t line_length) : line_length_(std::max<uint16_t>(line_length, 1)) {}

MemoText::~MemoText() { Clear(); }

MemoTextLine* MemoText::last() const {
  MemoTextLine* line = first_;
  while (line != nullptr && line->next != nullptr) line = line->next;
  return line;
}

MemoTextLine* MemoText::NewLine(std::u32string_view chars) {
  void* chunk = MemTryAllocWithinLimit(
      static_cast<uint32_t>(sizeof(MemoTextLine) + (capacity() + 1u) * sizeof(char32_t)));
  if (chunk == nullptr) {
    failed_ = true;
    return nullptr;
  }
  auto* line = new (chunk) MemoTextLine();
  line->end = new_line_end_;
  SetText(*line, chars, capacity());
  ++count_;
  return line;
}

MemoTextLine* MemoText::InsertAfter(MemoTextLine* after, std::u32string_view chars) {
  MemoTextLine* line = NewLine(chars);
  if (line == nullptr) return nullptr;
  if (after == nullptr) {
    line->next = first_;
    if (first_ != nullptr) first_->prev = line;
    first_ = line;
    return line;
  }
  line->prev = after;
  line->next = after->next;
  if (after->next != nullptr) after->next->prev = line;
  after->next = line;
  return line;
}

MemoTextLine* MemoText::InsertBefore(MemoTextLine* before, std::u32string_view chars) {
  return InsertAfter(before->prev, chars);
}

void MemoText::Remove(MemoTextLine* line) {
  if (line->prev != nullptr) {
    line->prev->next = line->next;
  } else {
    first_ = line->next;
  }
  if (line->next != nullptr) line->next->prev = line->prev;
  line->~MemoTextLine();
  MemFree(line);
  --count_;
}

void MemoText::Clear() {
  while (first_ != nullptr) Remove(first_);
  failed_ = false;
}

void MemoText::SetText(MemoTextLine& line, std::u32string_view chars, uint16_t capacity) {
  line.length = static_cast<uint16_t>(std::min<size_t>(chars.size(), capacity));
  // `chars` may lie in the line itself (a line cut from its own start).
  if (line.length > 0) std::copy_n(chars.data(), line.length, line.chars());
  line.chars()[line.length] = U'\0';
}

void MemoText::Append(MemoTextLine& line, std::u32string_view chars) const {
  const size_t room = capacity() - line.length;
  const size_t take = std::min(room, chars.size());
  std::copy_n(chars.data(), take, line.chars() + line.length);
  line.length = static_cast<uint16_t>(line.length + take);
  line.chars()[line.length] = U'\0';
}

void MemoText::InsertChar(MemoTextLine& line, uint16_t at, char32_t c) const {
  at = std::min(at, line.length);
  if (line.length >= capacity()) return;
  std::copy_backward(line.chars() + at, line.chars() + line.length,
                     line.chars() + line.length + 1);
  line.chars()[at] = c;
  ++line.length;
  line.chars()[line.length] = U'\0';
}

void MemoText::EraseChar(MemoTextLine& line, uint16_t at) {
  if (at >= line.length) return;
  std::copy(line.chars() + at + 1, line.chars() + line.length, line.chars() + at);
  --line.length;
  line.chars()[line.length] = U'\0';
}

void MemoText::PadTo(MemoTextLine& line, uint16_t length) const {
  length = std::min(length, capacity());
  while (line.length < length) line.chars()[line.length++] = U' ';
  line.chars()[line.length] = U'\0';
}

std::string MemoText::CheckInvariants() const {
  uint32_t seen = 0;
  const MemoTextLine* prev = nullptr;
  for (const MemoTextLine* line = first_; line != nullptr; line = line->next) {
    if (line->prev != prev) return "a line's prev does not point at the line before it";
    if (line->length > capacity()) return "a line is longer than its capacity";
    if (line->soft > 1) return "a soft flag is neither 0 nor 1";
    if (line->chars()[line->length] != U'\0') return "a line's characters are not terminated";
    if (line->next == nullptr && line->soft != 0) return "the last line ends soft";
    prev = line;
    ++seen;
  }
  if (seen != count_) return "the line count does not match the list";
  return {};
}

}  // namespace zemlak
