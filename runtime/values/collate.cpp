#include "runtime/values/collate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "runtime/core/settings.h"

namespace zemlak {
namespace {

using Table = std::array<uint8_t, 256>;

// Every character once, in sort order; a character's weight is its index.
constexpr std::string_view kLettersAndSigns =
    "\x20"
    "0123456789"
    "A\x8E\x8F"
    "BC\x80"
    "DE\x90"
    "FGHIJKLMN\xA5"
    "O\x99"
    "PQRSTU\x9A"
    "VWXYZ"
    "a\x84\xA0\x85\x83\x86"
    "bc\x87"
    "de\x82\x8A\x88\x89"
    "fghi\xA1\x8D\x8C\x8B"
    "jklmn\xA4"
    "o\x94\xA2\x95\x93"
    "pqrs\xE1"
    "tu\x81\xA3\x97\x96"
    "vwxy\x98z"
    "()[]{}<>=+-%*.,;:\xA8?!/\\|@&#$\x9B\x9C\x9D\x9F\x9E\x91\x92\"`'^~_\xA6\xA7";

constexpr unsigned char kSharpS = 0xE1;

constexpr Table MakeWeights() {
  Table order{};  // order[weight] = character code
  int next = 1;   // weight 0 is the zero byte
  for (char c : kLettersAndSigns) order[next++] = static_cast<unsigned char>(c);
  for (int code = 1; code <= 31; ++code) order[next++] = static_cast<uint8_t>(code);
  order[next++] = 127;
  for (int code = 169; code <= 255; ++code) {
    if (code != kSharpS) order[next++] = static_cast<uint8_t>(code);
  }
  Table weights{};
  for (int w = 0; w < 256; ++w) weights[order[w]] = static_cast<uint8_t>(w);
  return weights;
}

constexpr bool AllDistinct(const Table& weights) {
  std::array<bool, 256> seen{};
  for (uint8_t w : weights) {
    if (seen[w]) return false;
    seen[w] = true;
  }
  return true;
}

constexpr Table kWeights = MakeWeights();
static_assert(kLettersAndSigns.size() == 137, "blank, digits, letters and signs");
static_assert(AllDistinct(kWeights), "every character has its own weight");

// Pairs of (capital, small) letters that convert both ways.
constexpr std::string_view kCasePairs =
    "\x80\x87"   // Ç ç
    "\x8E\x84"   // Ä ä
    "\x8F\x86"   // Å å
    "\x90\x82"   // É é
    "\x92\x91"   // Æ æ
    "\x99\x94"   // Ö ö
    "\x9A\x81"   // Ü ü
    "\xA5\xA4";  // Ñ ñ

// Small accented letters without a capital of their own, and the capital they take.
struct Unaccented {
  char capital;
  std::string_view smalls;
};
constexpr Unaccented kUpperOnly[] = {
    {'A', "\x83\x85\xA0"},      // â à á
    {'E', "\x88\x89\x8A"},      // ê ë è
    {'I', "\x8B\x8C\x8D\xA1"},  // ï î ì í
    {'O', "\x93\x95\xA2"},      // ô ò ó
    {'U', "\x96\x97\xA3"},      // û ù ú
    {'Y', "\x98"},              // ÿ
};

constexpr Table Identity() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

constexpr Table MakeLower() {
  Table t = Identity();
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 'a');
  for (std::size_t i = 0; i < kCasePairs.size(); i += 2) {
    t[static_cast<unsigned char>(kCasePairs[i])] = static_cast<unsigned char>(kCasePairs[i + 1]);
  }
  return t;
}

constexpr Table MakeUpper() {
  Table t = Identity();
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 'A');
  for (std::size_t i = 0; i < kCasePairs.size(); i += 2) {
    t[static_cast<unsigned char>(kCasePairs[i + 1])] = static_cast<unsigned char>(kCasePairs[i]);
  }
  for (const Unaccented& u : kUpperOnly) {
    for (char c : u.smalls)
      t[static_cast<unsigned char>(c)] = static_cast<unsigned char>(u.capital);
  }
  return t;
}

constexpr Table kLower = MakeLower();
constexpr Table kUpper = MakeUpper();

int W(unsigned char c) { return kWeights[c]; }

// The letter that follows the base letter in the two-letter spelling of an
// umlaut or ß, or 0 for a character that has none.
unsigned char Expansion(unsigned char c) {
  switch (c) {
    case 0x84:
    case 0x94:
    case 0x81:
      return 'e';  // ä ö ü
    case 0x8E:
    case 0x99:
    case 0x9A:
      return 'E';  // Ä Ö Ü
    case kSharpS:
      return 's';
    default:
      return 0;
  }
}

// A text walked by index; the byte at or after the end reads as `beyond`.
struct Cursor {
  std::string_view text;
  std::size_t end;
  unsigned char beyond;
  std::size_t at = 0;
  bool Done() const { return at >= end; }
  unsigned char Peek(std::size_t ahead) const {
    std::size_t i = at + ahead;
    if (i >= end) return 0;
    return i < text.size() ? static_cast<unsigned char>(text[i]) : beyond;
  }
};

// Compares from the cursors' positions until one of them is done. Returns true
// with `result` set at the first difference; false when one text ran out first.
bool WalkDifference(Cursor& l, Cursor& r, int& result) {
  while (!l.Done() && !r.Done()) {
    unsigned char a = l.Peek(0);
    unsigned char b = r.Peek(0);
    if (a == b) {
      ++l.at;
      ++r.at;
      continue;
    }
    int wa = W(a);
    int wb = W(b);
    if (wa == wb - 1) {  // b may be a's umlaut: compare l's next with b's expansion
      unsigned char exp = Expansion(b);
      if (exp == 0) return result = -1, true;
      int diff = W(l.Peek(1)) - W(exp);
      if (diff != 0) return result = diff, true;
      l.at += 2;
      r.at += 1;
    } else if (wa == wb + 1) {  // a may be b's umlaut
      unsigned char exp = Expansion(a);
      if (exp == 0) return result = 1, true;
      int diff = W(r.Peek(1)) - W(exp);
      if (diff != 0) return result = -diff, true;
      l.at += 1;
      r.at += 2;
    } else {
      return result = wa - wb, true;
    }
  }
  return false;
}

// How many leading bytes the two texts share.
std::size_t CommonPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (std::memcmp(a.data() + i, b.data() + i, 8) != 0) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

char StrUpperChar(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }
char StrLowerChar(char c) { return static_cast<char>(kLower[static_cast<unsigned char>(c)]); }

std::string StrUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = StrUpperChar(c);
  return out;
}

std::string StrLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = StrLowerChar(c);
  return out;
}

uint8_t StrWeight(char c) { return kWeights[static_cast<unsigned char>(c)]; }

uint32_t StrCollationBytes(std::string_view text, std::string& out) {
  const size_t start = out.size();
  out.resize(start + 2 * text.size());
  char* at = out.data() + start;
  uint32_t spelled = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    const unsigned char expansion = Expansion(code);
    if (expansion == 0) {
      *at++ = static_cast<char>(W(code));
      continue;
    }
    // An umlaut or ß weighs one more than its base letter.
    *at++ = static_cast<char>(W(code) - 1);
    *at++ = static_cast<char>(W(expansion));
    ++spelled;
  }
  out.resize(static_cast<size_t>(at - out.data()));
  return spelled;
}

int StrCompare(std::string_view left, std::string_view right) {
  // Equal bytes move both walks on alike: the walk may start at the first difference.
  const std::size_t common = CommonPrefix(left, right);
  Cursor l{left, left.size(), 0, common};
  Cursor r{right, right.size(), 0, common};
  int result = 0;
  if (WalkDifference(l, r, result)) return result;
  if (!SetBlock().exact) return r.Done() ? 0 : -1;
  while (!l.Done() && l.Peek(0) == ' ') ++l.at;
  while (!r.Done() && r.Peek(0) == ' ') ++r.at;
  return int{l.Peek(0)} - int{r.Peek(0)};
}

int StrCompareFixed(std::string_view left, std::string_view right, int length) {
  std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  Cursor l{left, n, ' '};
  Cursor r{right, n, ' '};
  int result = 0;
  if (WalkDifference(l, r, result)) return result;
  return static_cast<int>(r.at) - static_cast<int>(l.at);
}

}  // namespace zemlak
