/*
 * Pins key decoding down in tables: escape sequences, capability names and Unicode characters go
 * in, and the resulting key words are compared as RawKey numbers. Three tests drive DecodeEscape,
 * whose second argument says that no more bytes will come: with false an unfinished prefix stays
 * incomplete, with true it has to be settled. The other two cover TerminfoKeys and
 * KeyWordOfUnicode. The tests share no state, so their order does not matter.
 */
#include "runtime/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zemlak::platform {
namespace {

// The RawKey a key word becomes: its character, else 256 + scan code.
int RawOf(KeyWord word) { return (word & 0xFF) != 0 ? (word & 0xFF) : 256 + (word >> 8); }

// The span only views the string's storage. A temporary argument lives until the end of the full
// expression, which covers a DecodeEscape call; a span kept longer would dangle.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct SequenceCase {
  const char* what;
  std::string bytes;
  // Below 256 a character, above it a scan code: F1 has scan code 59, so its row says 256 + 59 =
  // 315.
  int raw;
};

TEST(KeyDecoderTest, EscapeSequencesOfXtermTmuxAndConsole) {
  // Some literals are split in two because a hex escape swallows every hex digit after it: written
  // in one piece, the Alt-A bytes would be a single out-of-range escape.
  const std::vector<SequenceCase> cases = {
      {"F1 SS3", "\x1bOP", 315},
      {"F2 SS3", "\x1bOQ", 316},
      {"F4 SS3", "\x1bOS", 318},
      {"F5", "\x1b[15~", 319},
      {"F6", "\x1b[17~", 320},
      {"F10", "\x1b[21~", 324},
      {"F1 console", "\x1b[[A", 315},
      {"F5 console", "\x1b[[E", 319},
      {"Shift-F1", "\x1b[1;2P", 340},
      {"Shift-F10", "\x1b[21;2~", 349},
      {"Ctrl-F1", "\x1b[1;5P", 350},
      {"Ctrl-F10", "\x1b[21;5~", 359},
      {"Alt-F1", "\x1b[1;3P", 360},
      {"Alt-F10", "\x1b[21;3~", 369},
      {"Ctrl-Shift-F2", "\x1b[1;6Q", 351},
      {"old xterm Ctrl-F3", "\x1bO5R", 352},
      {"Shift-F3 console", "\x1b[25~", 342},
      {"Up", "\x1b[A", 328},
      {"Down SS3", "\x1bOB", 336},
      {"Left", "\x1b[D", 331},
      {"Right", "\x1b[C", 333},
      {"Home CSI H", "\x1b[H", 327},
      {"Home tilde", "\x1b[1~", 327},
      {"Home rxvt", "\x1b[7~", 327},
      {"End CSI F", "\x1b[F", 335},
      {"End tilde", "\x1b[4~", 335},
      {"PgUp", "\x1b[5~", 329},
      {"PgDn", "\x1b[6~", 337},
      {"Ins", "\x1b[2~", 338},
      {"Del", "\x1b[3~", 339},
      {"Shift-Tab", "\x1b[Z", 271},
      {"Ctrl-Left", "\x1b[1;5D", 371},
      {"Ctrl-Right", "\x1b[1;5C", 372},
      {"Ctrl-End", "\x1b[1;5F", 373},
      {"Ctrl-PgDn", "\x1b[6;5~", 374},
      {"Ctrl-Home", "\x1b[1;5H", 375},
      {"Ctrl-PgUp", "\x1b[5;5~", 388},
      {"Ctrl-PgUp rxvt", "\x1b[5^", 388},
      {"Shift-Left is Left", "\x1b[1;2D", 331},
      {"keypad Enter", "\x1bOM", 13},
      {"keypad 7", "\x1bOw", '7'},
      {"Alt-A",
       "\x1b"
       "a",
       286},
      {"Alt-Z upper", "\x1bZ", 300},
      {"Alt-Q", "\x1bq", 272},
      {"Alt-M", "\x1bm", 306},
      {"Alt-1",
       "\x1b"
       "1",
       376},
      {"Alt-9",
       "\x1b"
       "9",
       384},
      {"Alt-0",
       "\x1b"
       "0",
       385},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // With false, each complete sequence must be recognised without waiting for further input.
    const Decoded d = DecodeEscape(Bytes(c.bytes), false);
    ASSERT_EQ(d.status, DecodeStatus::kKey);
    EXPECT_EQ(RawOf(d.word), c.raw);
    // The whole sequence must be consumed, since ReadEscape hands bytes beyond the length back to
    // be read as later keys.
    EXPECT_EQ(d.length, c.bytes.size());
  }
}

TEST(KeyDecoderTest, PrefixesWaitAndResolveWhenNothingFollows) {
  struct Case {
    std::string bytes;
    DecodeStatus at_end;
    int raw;  // when at_end is kKey
    // Bytes used up once input has ended. An Esc and '[' give Esc with length 1, leaving '[' for
    // the next key, while Esc and 'O' are both taken as Alt-O, 256 + 24 = 280.
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"\x1b", DecodeStatus::kKey, 27, 1},        {"\x1b[", DecodeStatus::kKey, 27, 1},
      {"\x1bO", DecodeStatus::kKey, 280, 2},  // Alt-O
      {"\x1b[1;5", DecodeStatus::kUnknown, 0, 5}, {"\x1b[[", DecodeStatus::kUnknown, 0, 3},
  };
  for (const Case& c : cases) {
    // Drops the Esc so that the trace stays printable; for the lone Esc this is an empty string.
    SCOPED_TRACE(c.bytes.substr(1));
    EXPECT_EQ(DecodeEscape(Bytes(c.bytes), false).status, DecodeStatus::kIncomplete);
    const Decoded d = DecodeEscape(Bytes(c.bytes), true);
    EXPECT_EQ(d.status, c.at_end);
    EXPECT_EQ(d.length, c.length);
    if (c.at_end == DecodeStatus::kKey) {
      EXPECT_EQ(RawOf(d.word), c.raw);
    }
  }
}

TEST(KeyDecoderTest, EscBeforeAnotherKeyIsEscAloneAndUnknownSequencesAreSkipped) {
  // Length 1 leaves the second Esc and its "[A" in place, so they can still decode as Up.
  const Decoded esc_esc = DecodeEscape(Bytes("\x1b\x1b[A"), false);
  EXPECT_EQ(esc_esc.status, DecodeStatus::kKey);
  EXPECT_EQ(RawOf(esc_esc.word), 27);
  EXPECT_EQ(esc_esc.length, 1u);
  const Decoded esc_punct = DecodeEscape(Bytes("\x1b-"), false);
  EXPECT_EQ(RawOf(esc_punct.word), 27);
  EXPECT_EQ(esc_punct.length, 1u);
  const Decoded focus = DecodeEscape(Bytes("\x1b[I"), false);
  EXPECT_EQ(focus.status, DecodeStatus::kUnknown);
  EXPECT_EQ(focus.length, 3u);
  // The unknown sequence ends at '~', so 5 of the 6 bytes are skipped and the typed 'x' survives.
  const Decoded odd = DecodeEscape(Bytes("\x1b[99~x"), false);
  EXPECT_EQ(odd.status, DecodeStatus::kUnknown);
  EXPECT_EQ(odd.length, 5u);
}

TEST(KeyDecoderTest, TerminfoNamesOfBothFunctionKeyLayouts) {
  struct Case {
    // Function keys per modifier level. Shift-F1 (340) is therefore kf13 with 12 per level, but
    // kf11 with 10.
    int per_level;
    const char* capability;
    int raw;
  };
  const std::vector<Case> cases = {
      {12, "kf1", 315},   {12, "kf10", 324},  {12, "kf13", 340},  {12, "kf22", 349},
      {12, "kf25", 350},  {12, "kf34", 359},  {12, "kf49", 360},  {12, "kf58", 369},
      {12, "kf37", 350},  {10, "kf11", 340},  {10, "kf20", 349},  {12, "kcbt", 271},
      {12, "kLFT5", 371}, {12, "kRIT5", 372}, {12, "kEND5", 373}, {12, "kNXT5", 374},
      {12, "kHOM5", 375}, {12, "kPRV5", 388}, {12, "kLFT", 331},  {12, "kcuu1", 328},
      {12, "khome", 327}, {12, "kend", 335},  {12, "kpp", 329},   {12, "knp", 337},
      {12, "kich1", 338}, {12, "kdch1", 339}, {12, "kbs", 8},     {12, "kent", 13},
      {12, "kLFT3", 411}, {12, "kDC5", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability);
    std::map<std::string, int> found;
    for (const NamedKey& k : TerminfoKeys(c.per_level))
      found[std::string(k.capability)] = RawOf(k.word);
    // Must come before the lookup below, because operator[] would insert a 0 for a missing name.
    ASSERT_TRUE(found.count(c.capability));
    EXPECT_EQ(found[c.capability], c.raw);
  }
  // The 10-key layout has no F11/F12 levels, so kf21 and above are not claimed.
  for (const NamedKey& k : TerminfoKeys(10)) EXPECT_NE(k.capability, "kf21");
}

TEST(KeyDecoderTest, UnicodeBecomesCodePage437OrIsRefused) {
  struct Case {
    char32_t ch;
    int raw;  // 0: refused
  };
  const std::vector<Case> cases = {
      {U'a', 'a'},  {U'Z', 'Z'},    {U'~', '~'},  {U'\r', 13},  {3, 3},       {17, 17},
      {0x7F, 8},    {U'ä', 0x84},   {U'ö', 0x94}, {U'ü', 0x81}, {U'Ä', 0x8E}, {U'Ö', 0x99},
      {U'Ü', 0x9A}, {U'ß', 0xE1},   {U'é', 0x82}, {U'§', 0},    {U'€', 0},    {U'─', 0xC4},
      {U'│', 0xB3}, {0x00A0, 0xFF}, {U'½', 0xAB}, {U'°', 0xF8}, {0x1F600, 0}, {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.ch));
    const std::optional<KeyWord> w = KeyWordOfUnicode(c.ch);
    // 0 is free to mean refusal because RawOf cannot return it: a word with a zero low byte gives
    // at least 256.
    if (c.raw == 0) {
      EXPECT_FALSE(w.has_value());
    } else {
      // Stops the test here on failure, as dereferencing an empty optional is undefined.
      ASSERT_TRUE(w.has_value());
      EXPECT_EQ(RawOf(*w), c.raw);
    }
  }
}

}  // namespace
}  // namespace zemlak::platform
