// Loading memo bytes into lines, and re-flowing a paragraph.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/ui/memo_edit_internal.h"
#include "runtime/values/code_page_chars.h"

namespace zemlak {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kEndOfText = 26;
constexpr uint8_t kSoftReturn = 141;

// The length of the UTF-8 sequence that `lead` begins.
std::size_t Utf8Length(char lead) {
  const auto byte = static_cast<uint8_t>(lead);
  return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
}

}  // namespace

bool MemoLoader::EndLine(bool soft, MemoLineEnd end) {
  if (line_ == nullptr) line_ = text_.InsertAfter(text_.last());
  if (line_ == nullptr) return !(failed_ = true);
  line_->soft = soft ? 1 : 0;
  line_->end = end;
  ended_line_ = line_;
  line_ = nullptr;
  return true;
}

bool MemoLoader::AddByte(uint8_t byte) {
  // A tab stays a tab: the editor shows it through its room.
  if (byte == '\t') return Add(U'\t');
  const std::optional<char32_t> c = CpShownChar(page_, byte);
  if (!c) undefined_ = true;
  return Add(c.value_or(kCharPlaceholder));
}

bool MemoLoader::AddPending() {
  if (pending_.empty()) return true;
  std::size_t pos = 0;
  const char32_t c = CpDecodeUtf8(pending_, pos);
  const bool whole = c != kCpMalformed && pos == pending_.size();
  pending_.clear();
  if (!whole) undefined_ = true;
  return Add(whole ? c : kCharPlaceholder);
}

bool MemoLoader::Add(char32_t c) {
  if (line_ == nullptr) line_ = text_.InsertAfter(text_.last());
  if (line_ == nullptr) return !(failed_ = true);
  text_.Append(*line_, std::u32string_view(&c, 1));
  const uint16_t limit = text_.line_length();
  if (line_->length <= limit) return true;
  // Break after the last blank that follows a non-blank, within the line length.
  uint16_t cut = limit;
  for (uint16_t i = limit - 1; i >= 1; --i) {
    if (line_->chars()[i] == U' ' && line_->chars()[i - 1] != U' ') {
      cut = static_cast<uint16_t>(i + 1);
      break;
    }
  }
  MemoTextLine* rest = text_.InsertAfter(line_, line_->text().substr(cut));
  if (rest == nullptr) return !(failed_ = true);
  line_->length = cut;
  line_->chars()[cut] = U'\0';
  line_->soft = 1;
  line_ = rest;
  return true;
}

bool MemoLoader::Feed(std::span<const uint8_t> bytes) {
  for (const uint8_t c : bytes) {
    if (ended_ || failed_) return false;
    // A UTF-8 sequence goes on with its continuation bytes; anything else ends it.
    if (!pending_.empty()) {
      if ((c & 0xC0) == 0x80 && pending_.size() < Utf8Length(pending_[0])) {
        pending_ += static_cast<char>(c);
        ++consumed_;
        if (pending_.size() == Utf8Length(pending_[0]) && !AddPending()) return false;
        continue;
      }
      if (!AddPending()) return false;
    }
    const bool after_cr = after_cr_;
    const bool after_141 = after_141_;
    after_cr_ = after_141_ = false;
    if (c == kEndOfText) {
      ended_ = true;
      return false;
    }
    ++consumed_;
    if (after_141) {
      // 141 LF is the soft return of memo editors: a soft break, both bytes go.
      if (c == kLf) {
        if (!EndLine(true, MemoLineEnd::kCrLf)) return false;
        continue;
      }
      if (!AddByte(kSoftReturn)) return false;
    }
    if (c == kCr) {
      if (!EndLine(false, MemoLineEnd::kCr)) return false;
      after_cr_ = true;
    } else if (c == kLf) {
      // A line of other programs ends with LF alone; the text keeps it so.
      if (after_cr) {
        ended_line_->end = MemoLineEnd::kCrLf;
      } else if (!EndLine(false, MemoLineEnd::kLf)) {
        return false;
      }
    } else if (c == kSoftReturn) {
      after_141_ = true;
    } else if (page_ == CodePage::kUtf8 && c >= 0xC0) {
      pending_ = static_cast<char>(c);
    } else if (!AddByte(c)) {
      return false;
    }
  }
  return !failed_;
}

bool MemoLoader::Finish() {
  if (failed_) return false;
  if (!AddPending()) return false;
  if (after_141_ && !AddByte(kSoftReturn)) return false;
  // The text ends with its last line: after a final line end that is an empty line,
  // as a saved text ends with the terminator of its last (possibly empty) line.
  return EndLine(false, text_.new_line_end());
}

namespace {

// Splits paragraph text into words: a run of non-blanks with the one blank after it;
// every further blank is a word of its own.
std::vector<std::u32string_view> Words(std::u32string_view text) {
  std::vector<std::u32string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != U' ') ++end;
    if (end < text.size()) ++end;  // the blank that follows (or a blank alone)
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

bool AllBlank(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' '; });
}

std::vector<std::u32string> Fill(std::u32string_view text, size_t limit) {
  std::vector<std::u32string> lines(1);
  auto place = [&](std::u32string_view word) {
    while (lines.back().size() + word.size() > limit) {
      const size_t room = limit - lines.back().size();
      lines.back().append(word.substr(0, room));
      word.remove_prefix(room);
      lines.emplace_back();
    }
    lines.back().append(word);
  };
  for (std::u32string_view word : Words(text)) {
    const std::u32string& line = lines.back();
    if (line.empty() || line.size() + word.size() <= limit ||
        (word.size() > limit && AllBlank(line))) {
      place(word);
    } else {
      lines.emplace_back();
      place(word);
    }
  }
  return lines;
}

}  // namespace

MemoTextLine* MemoReflow(MemoEditor& e, MemoTextLine* from) {
  MemoText& text = *e.text;
  std::u32string joined;
  MemoTextLine* end = from;
  for (;;) {
    joined.append(end->text());
    if (end->soft == 0 || end->next == nullptr) break;
    end = end->next;
  }
  const MemoLineEnd closing = end->end;
  const std::vector<std::u32string> lines = Fill(joined, text.line_length());
  MemoTextLine* first_new = nullptr;
  MemoTextLine* last_new = from->prev;
  for (const std::u32string& chars : lines) {
    MemoTextLine* line = text.InsertAfter(last_new, chars);
    if (line == nullptr) {
      while (first_new != nullptr && first_new != from) {
        MemoTextLine* next = first_new->next;
        text.Remove(first_new);
        first_new = next;
      }
      return nullptr;
    }
    line->soft = 1;
    if (first_new == nullptr) first_new = line;
    last_new = line;
  }
  last_new->soft = 0;
  last_new->end = closing;
  const bool had_cursor = e.cur == from;
  const bool had_top = e.top == from;
  const MemoTextLine* stop = end->next;
  for (MemoTextLine* old = from; old != stop;) {
    MemoTextLine* next = old->next;
    if (old == e.cur) e.cur = first_new;
    if (old == e.top) e.top = first_new;
    text.Remove(old);
    old = next;
  }
  if (had_top) e.top = first_new;
  e.Redraw(MemoRedraw::kFromCursorLine);
  if (had_cursor) {
    e.cur = first_new;
    while (e.cur->soft != 0 && e.pos >= e.cur->length && e.cur->next != nullptr) {
      e.pos -= e.cur->length;
      e.cur = e.cur->next;
      ++e.row;
    }
  }
  return last_new;
}

}  // namespace zemlak
