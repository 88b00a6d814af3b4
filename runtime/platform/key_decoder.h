#pragma once
// Pure key decoding: terminal key reports in, BIOS key words out. A key word holds
// the character code in its low byte and the US-layout scan code in its high byte;
// a key without a character has character 0. Covers terminfo key capability names
// (standard and extended), raw xterm / Linux console escape sequences, Esc-prefixed
// Alt letters and digits, and Unicode characters to code page 437. No I/O, no state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zemlak::platform {

using KeyWord = uint16_t;

constexpr KeyWord KeyWordOfScan(uint8_t scan) { return static_cast<KeyWord>(scan << 8); }
constexpr KeyWord KeyWordOfChar(uint8_t ch) { return ch; }

// A terminfo key capability name ("kf1", "kLFT5", ...) and the key word it stands for.
struct NamedKey {
  std::string_view capability;
  KeyWord word;
};
// Every capability name the decoder knows. `fkeys_per_level` is the number of
// function keys before the shifted ones begin (12 on xterm-like terminals, where
// kf13 is Shift-F1; 10 on the Linux console, where kf11 is Shift-F1).
std::span<const NamedKey> TerminfoKeys(int fkeys_per_level);

// Key word of a character that a terminal delivers as itself (Backspace 127 -> 8,
// line feed 10 stays Ctrl-J); nullopt for a character without a code page 437 form
// (and for NUL).
std::optional<KeyWord> KeyWordOfUnicode(char32_t ch);
// The key word that stands for a typed character without a code page 437 form, so
// that the program can say why it takes none.
inline constexpr KeyWord kKeyWordNoForm = KeyWordOfScan(0xF0);
// The Alt word of an ASCII letter or digit ('a'/'A' -> Alt-A 0x1E00), or nullopt.
std::optional<KeyWord> AltKeyWord(char32_t ch);

enum class DecodeStatus {
  kKey,         // `word` holds the key; `length` bytes were used
  kIncomplete,  // the bytes are the start of a sequence: more are needed
  kUnknown,     // a complete sequence without a key: skip `length` bytes
};
struct Decoded {
  DecodeStatus status = DecodeStatus::kUnknown;
  KeyWord word = 0;
  std::size_t length = 0;
};
// Decodes the escape sequence that starts `bytes` (bytes[0] is Esc): CSI and SS3
// sequences with xterm modifiers, Linux console F1-F5, Esc + letter or digit as Alt.
// With `complete` false, a prefix of a sequence is kIncomplete; with `complete`
// true (nothing more came in time) it resolves: a lone Esc is Esc, "ESC O" Alt-O,
// any other unfinished sequence kUnknown.
Decoded DecodeEscape(std::span<const uint8_t> bytes, bool complete);

}  // namespace zemlak::platform
