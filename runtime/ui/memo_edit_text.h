#pragma once
// The memo editor's text: a doubly linked list of lines on the runtime heap, each with
// room for the line length plus 5 characters (Unicode code points) and a terminator. A line ends soft (the
// paragraph goes on in the next line; nothing is stored for the break) or hard (a
// return). Allocation failures never raise: they answer nullptr and mark the text
// failed (the editor then sets kOutOfMemory). Single-threaded.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak {

// How a hard line ends in the memo file, kept as the text had it.
enum class MemoLineEnd : uint8_t { kCrLf, kLf, kCr };

struct MemoTextLine {
  MemoTextLine* prev = nullptr;
  MemoTextLine* next = nullptr;
  uint16_t soft = 0;    // 1: the line ends in a soft break
  uint16_t length = 0;  // characters in use
  MemoLineEnd end = MemoLineEnd::kCrLf;  // a hard line's end (a soft line's is unused)
  // The characters: capacity + 1 of them behind the header.
  char32_t* chars() { return reinterpret_cast<char32_t*>(this + 1); }
  const char32_t* chars() const { return reinterpret_cast<const char32_t*>(this + 1); }
  std::u32string_view text() const { return {chars(), length}; }
};

class MemoText {
 public:
  // Starts empty (no line at all); `line_length` is the wrap width (1 or more).
  explicit MemoText(uint16_t line_length);
  ~MemoText();
  MemoText(const MemoText&) = delete;
  MemoText& operator=(const MemoText&) = delete;

  uint16_t line_length() const { return line_length_; }
  // The end new lines get (and lines that become hard): the text's own, once known.
  MemoLineEnd new_line_end() const { return new_line_end_; }
  void set_new_line_end(MemoLineEnd end) { new_line_end_ = end; }
  // Characters a line can hold: line length + 5.
  uint16_t capacity() const { return static_cast<uint16_t>(line_length_ + 5); }
  MemoTextLine* first() const { return first_; }
  MemoTextLine* last() const;
  uint32_t line_count() const { return count_; }
  bool failed() const { return failed_; }

  // A new hard line holding `chars` (cut to the capacity), linked after `after`
  // (nullptr: in front of the first line). nullptr when the heap is exhausted.
  MemoTextLine* InsertAfter(MemoTextLine* after, std::u32string_view chars = {});
  // A new line linked in front of `before` (which must be in the text).
  MemoTextLine* InsertBefore(MemoTextLine* before, std::u32string_view chars = {});
  // Unlinks and frees `line`.
  void Remove(MemoTextLine* line);
  // Frees every line.
  void Clear();
  // Forgets every line without freeing it (the heap that held them was reset).
  void ForgetForTest() {
    first_ = nullptr;
    count_ = 0;
  }

  // Line content edits; positions are 0-based and within the line. They keep the
  // length within the capacity (excess characters are dropped).
  static void SetText(MemoTextLine& line, std::u32string_view chars, uint16_t capacity);
  void Append(MemoTextLine& line, std::u32string_view chars) const;
  void InsertChar(MemoTextLine& line, uint16_t at, char32_t c) const;
  static void EraseChar(MemoTextLine& line, uint16_t at);
  // Pads the line with blanks up to `length` characters.
  void PadTo(MemoTextLine& line, uint16_t length) const;

  // The first broken invariant, or an empty text when all hold.
  std::string CheckInvariants() const;

 private:
  MemoTextLine* NewLine(std::u32string_view chars);

  uint16_t line_length_;
  MemoLineEnd new_line_end_ = MemoLineEnd::kCrLf;
  MemoTextLine* first_ = nullptr;
  uint32_t count_ = 0;
  bool failed_ = false;
};

}  // namespace zemlak
