/*
 * Exercises the memo text, its loader, the tab column helpers and the paragraph re-flow by
 * comparing line lists as short strings. Load feeds bytes through a MemoLoader into the fixture's
 * text_, and Shape turns the list into the string a case expects. The re-flow test fills the text
 * of its own MemoEditor and so checks the invariants itself, because TearDown sees just text_.
 * Expected values are tables that a new case can join as one more row.
 */
#include "runtime/ui/memo_edit_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/core/heap.h"
#include "runtime/core/start_testing.h"
#include "runtime/ui/memo_edit_internal.h"
#include "runtime/values/code_page_chars.h"

namespace zemlak {
namespace {

// The text as "line|line", a soft end marked by '~' after the line, a hard end of LF
// alone by '^' and of CR alone by '<' (CR LF unmarked; the last line's end is none).
std::string Shape(const MemoText& text) {
  std::string out;
  // The bar goes in front of each line but the first, so "ab|" means an empty second line. An
  // empty result stands for no line at all as well as for one empty line.
  for (const MemoTextLine* line = text.first(); line != nullptr; line = line->next) {
    if (line != text.first()) out += '|';
    out += CharsTo437(line->text());
    // The soft flag is tested first because a soft line's end field is unused and may hold
    // anything.
    if (line->soft != 0) {
      out += '~';
    } else if (line->next != nullptr && line->end == MemoLineEnd::kLf) {
      out += '^';
    } else if (line->next != nullptr && line->end == MemoLineEnd::kCr) {
      out += '<';
    }
  }
  return out;
}

// A fresh heap per test; the text's invariants are checked when the test ends.
class MemoTextTest : public ::testing::Test {
 protected:
  void SetUp() override { RtResetForTest(1u << 20); }
  void TearDown() override {
    if (text_) {
      EXPECT_EQ("", text_->CheckInvariants());
    }
  }
  MemoText& Text(uint16_t line_length) {
    // A second call within a test destroys the former text, so line pointers taken from it are
    // dead.
    text_.emplace(line_length);
    return *text_;
  }
  std::string Load(uint16_t line_length, std::string_view bytes, size_t chunk = 4096) {
    MemoText& text = Text(line_length);
    MemoLoader loader(text, CodePage::k437);
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      const std::string_view part = bytes.substr(at, chunk);
      if (!loader.Feed({reinterpret_cast<const uint8_t*>(part.data()), part.size()})) break;
    }
    // Finish runs even when Feed stopped the loop or there were no bytes to feed.
    EXPECT_TRUE(loader.Finish());
    return Shape(text);
  }
  std::optional<MemoText> text_;
};

struct LoadCase {
  // A C string, so a case cannot contain a zero byte: the view built from it would end there.
  const char* bytes;
  uint16_t line_length;
  const char* shape;
};

// The blank at a wrap stays on the upper line: "eins  zwei" at width 5 gives "eins " with its
// first blank, and the second opens the next line. A word without a blank is cut at the width, so
// twelve letters become 5, 5 and 2. Byte 8D makes a soft break when a line feed follows and is
// kept as a character otherwise.
TEST_F(MemoTextTest, LoadingConvertsAndWraps) {
  const LoadCase cases[] = {
      {"", 10, ""},
      {"ab\r\ncd", 10, "ab|cd"},
      {"ab\r\n", 10, "ab|"},
      {"ab\rcd", 10, "ab<|cd"},
      {"ab\r\r\ncd", 10, "ab<||cd"},
      {"ab\ncd", 10, "ab^|cd"},
      {"ab\n\ncd\r\n", 10, "ab^|^|cd|"},
      {"ab\n\xAD" "cd", 10, "ab^|\xAD" "cd"},
      {"ab\n\xFF" "cd", 10, "ab^|\xFF" "cd"},
      {"ab \x8D\ncd", 10, "ab ~|cd"},
      {"a\x8D" "b", 10, "a\x8D" "b"},
      {"\tx", 10, "\tx"},
      {"abc\tx", 10, "abc\tx"},
      {"ab\x1A" "cd", 10, "ab"},
      {"eins zwei drei", 10, "eins zwei ~|drei"},
      {"eins  zwei", 5, "eins ~| zwei"},
      {"abcdefghijkl", 5, "abcde~|fghij~|kl"},
      {"ab cdefghijkl", 5, "ab ~|cdefg~|hijkl"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.shape, Load(c.line_length, c.bytes));
    // One byte per Feed splits pairs such as CR LF and 8D LF, so the loader has to carry its state
    // from one call to the next.
    EXPECT_EQ(c.shape, Load(c.line_length, c.bytes, 1)) << "chunk borders change nothing";
  }
}

// A tab takes the room to the next multiple of 4; positions behind the text one each.
TEST_F(MemoTextTest, ColumnsCountATabsRoom) {
  // The width of 70 is far beyond the text.
  MemoText& text = Text(70);
  MemoTextLine* line = text.InsertAfter(nullptr, U"a\tbc\t\td");
  struct Case {
    int32_t pos;
    int32_t col;
  };
  // a(0) tab(1..3) b(4) c(5) tab(6,7) tab(8..11) d(12), then behind the text.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, 6}, {5, 8}, {6, 12}, {7, 13}, {9, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(c.col, MemoColumnOf(line, c.pos));
    EXPECT_EQ(c.pos, MemoPosAt(line, c.col));
  }
  EXPECT_EQ(1, MemoPosAt(line, 2));  // inside the first tab's room: the tab
  EXPECT_EQ(5, MemoPosAt(line, 10)); // inside the third tab's room
}

// Joining soft lines adds no blank, so "eins~|zwei" becomes "einszwei", and the hard end of "zwei"
// keeps "drei" out of the paragraph.
struct FlowCase {
  const char* before;  // lines as in Shape (within the capacity), re-flowed from the first
  uint16_t line_length;
  const char* after;
};

TEST_F(MemoTextTest, ReflowRefillsTheParagraphFromItsFirstLine) {
  const FlowCase cases[] = {
      {"eins ~|zwei ~|drei", 20, "eins zwei drei"},
      {"eins zwei ~|drei vier", 15, "eins zwei drei ~|vier"},
      {"eins~|zwei|drei", 20, "einszwei|drei"},
      {"abcde~|fghij~|kl", 4, "abcd~|efgh~|ijkl"},
      {"   ab~|cdefgh", 5, "   ab~|cdefg~|h"},
      {"ab  cd", 3, "ab ~| cd"},
      {"", 5, ""},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.before);
    MemoEditor e;
    MemoText& text = e.text.emplace(c.line_length);
    std::string_view rest = c.before;
    MemoTextLine* last = nullptr;
    for (;;) {
      // Without a further bar, find gives npos and the minimum turns that into the end of the
      // text. An empty case therefore still inserts one empty line.
      const size_t bar = std::min(rest.find('|'), rest.size());
      std::string_view part = rest.substr(0, bar);
      const bool soft = !part.empty() && part.back() == '~';
      // The mark is taken off before the insert, since it is notation and not part of the line.
      if (soft) part.remove_suffix(1);
      last = text.InsertAfter(last, CharsOf437(part));
      last->soft = soft ? 1 : 0;
      if (bar == rest.size()) break;
      rest.remove_prefix(bar + 1);
    }
    // The top line is set so that the check below can tell whether it still names the first line
    // after the re-flow.
    e.top = e.cur = text.first();
    ASSERT_NE(nullptr, MemoReflow(e, text.first()));
    EXPECT_EQ(c.after, Shape(text));
    EXPECT_EQ(text.first(), e.top);
    EXPECT_EQ("", text.CheckInvariants());
  }
}

TEST_F(MemoTextTest, ListOperationsKeepTheInvariants) {
  MemoText& text = Text(10);
  MemoTextLine* b = text.InsertAfter(nullptr, U"b");
  MemoTextLine* a = text.InsertBefore(b, U"a");
  MemoTextLine* c = text.InsertAfter(b, U"c");
  EXPECT_EQ("a|b|c", Shape(text));
  EXPECT_EQ(3u, text.line_count());
  text.InsertChar(*a, 1, U'x');
  text.PadTo(*c, 3);
  // The capacity is 10 + 5 = 15 and the padded line holds 3 characters, so 12 of the letters fit
  // and the rest are dropped.
  text.Append(*c, U"yyyyyyyyyyyyyyyy");
  EXPECT_EQ(text.capacity(), c->length) << "a line never grows past its capacity";
  MemoText::EraseChar(*a, 0);
  text.Remove(b);
  EXPECT_EQ("x|c  yyyyyyyyyyyy", Shape(text));
  EXPECT_EQ("", text.CheckInvariants());
  c->soft = 1;
  EXPECT_EQ("the last line ends soft", text.CheckInvariants());
  c->soft = 0;
  // Cutting the link lets the walk see one line while the count is still 2.
  a->next = nullptr;
  EXPECT_NE("", text.CheckInvariants());
  // The link is restored because TearDown checks the list again and the text's destructor reaches
  // the lines through next.
  a->next = c;
}

}  // namespace
}  // namespace zemlak
