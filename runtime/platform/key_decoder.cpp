/*
 * Turns terminal escape sequences, single Unicode characters and terminfo capability names into
 * the key words of a PC keyboard. DecodeEscape picks a path by the byte after Esc: '[' goes to
 * DecodeCsi, 'O' to DecodeSs3, anything else is tried as an Alt key. Both decoders collect
 * modifier bits and end in the same helpers, NavWord and FunctionWord, which BuildCapabilities
 * also uses, so a key has the same word whichever way it arrives. The result carries the number of
 * bytes it covers, and `complete` decides whether a cut-off sequence is reported as incomplete or
 * settled at once. The only lasting state is the pair of tables in TerminfoKeys.
 */
#include "runtime/platform/key_decoder.h"

#include <array>
#include <string>
#include <vector>

#include "runtime/platform/cp437.h"

namespace zemlak::platform {
namespace {

// Keys that terminals send as sequences, before modifiers are applied.
enum class Base { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kF1 };
// The bit values are those of the xterm parameter less one, which lets ModsOfParam subtract and
// use the result directly: 5 gives 4, Ctrl, and 6 gives 5, Ctrl with Shift.
enum Modifier : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

// One row per navigation key. Shift has no column because NavWord gives the plain scan for it.
struct NavScans {
  Base base;
  uint8_t plain, ctrl, alt;
};
constexpr std::array<NavScans, 10> kNavScans = {{
    {Base::kUp, 0x48, 0x8D, 0x98},
    {Base::kDown, 0x50, 0x91, 0xA0},
    {Base::kLeft, 0x4B, 0x73, 0x9B},
    {Base::kRight, 0x4D, 0x74, 0x9D},
    {Base::kHome, 0x47, 0x77, 0x97},
    {Base::kEnd, 0x4F, 0x75, 0x9F},
    {Base::kPgUp, 0x49, 0x84, 0x99},
    {Base::kPgDn, 0x51, 0x76, 0xA1},
    {Base::kIns, 0x52, 0x92, 0xA2},
    {Base::kDel, 0x53, 0x93, 0xA3},
}};

// Function key `n` (1..12) with modifier bits. Ctrl wins over Alt, Alt over Shift.
KeyWord FunctionWord(int n, unsigned mods) {
  // F11 and F12 do not follow on from F10 in any of the four ranges, so each has a second base.
  // Ctrl-F1 is 0x5E, Ctrl-F10 0x67, but Ctrl-F11 is 0x89.
  const int i = n - 1;
  const bool low = i < 10;
  uint8_t scan;
  if (mods & kCtrl) {
    scan = low ? 0x5E + i : 0x89 + (i - 10);
  } else if (mods & kAlt) {
    scan = low ? 0x68 + i : 0x8B + (i - 10);
  } else if (mods & kShift) {
    scan = low ? 0x54 + i : 0x87 + (i - 10);
  } else {
    scan = low ? 0x3B + i : 0x85 + (i - 10);
  }
  return KeyWordOfScan(scan);
}

// A navigation key with modifier bits; Shift alone changes nothing, as on the BIOS.
KeyWord NavWord(Base base, unsigned mods) {
  for (const NavScans& s : kNavScans) {
    if (s.base != base) continue;
    // Ctrl is tested first, so Ctrl-Alt-Up gives 0x8D and not 0x98.
    if (mods & kCtrl) return KeyWordOfScan(s.ctrl);
    if (mods & kAlt) return KeyWordOfScan(s.alt);
    return KeyWordOfScan(s.plain);
  }
  return 0;
}

// Modifier bits of an xterm modifier parameter (1 + bits; 0 or 1 none).
unsigned ModsOfParam(int param) { return param > 1 ? static_cast<unsigned>(param - 1) : 0; }

struct Capability {
  std::string name;
  KeyWord word;
};

// The same capability number means different keys for different `per_level`: kf11 is F11 with 12
// keys to a level, but Shift-F1 with 10. With 12 there are five levels, up to kf60, and kf25 is
// Ctrl-F1; otherwise only the plain and shifted levels are built.
std::vector<Capability> BuildCapabilities(int per_level) {
  std::vector<Capability> caps;
  // Function keys by terminfo number: level 0 plain, 1 Shift, 2 Ctrl, 3 Ctrl-Shift, 4 Alt.
  constexpr std::array<unsigned, 5> kLevelMods = {0, kShift, kCtrl, kCtrl | kShift, kAlt};
  const int levels = per_level == 12 ? 5 : 2;
  for (int level = 0; level < levels; ++level) {
    for (int n = 1; n <= per_level; ++n) {
      caps.push_back(
          {"kf" + std::to_string(level * per_level + n), FunctionWord(n, kLevelMods[level])});
    }
  }
  struct Named {
    const char* plain;    // the standard capability
    const char* shifted;  // its shifted form, whose extended names carry a number
    Base base;
  };
  constexpr std::array<Named, 10> kNamed = {{
      {"kcuu1", "kUP", Base::kUp},
      {"kcud1", "kDN", Base::kDown},
      {"kcub1", "kLFT", Base::kLeft},
      {"kcuf1", "kRIT", Base::kRight},
      {"khome", "kHOM", Base::kHome},
      {"kend", "kEND", Base::kEnd},
      {"kpp", "kPRV", Base::kPgUp},
      {"knp", "kNXT", Base::kPgDn},
      {"kich1", "kIC", Base::kIns},
      {"kdch1", "kDC", Base::kDel},
  }};
  for (const Named& n : kNamed) {
    caps.push_back({n.plain, NavWord(n.base, 0)});
    caps.push_back({n.shifted, NavWord(n.base, kShift)});
    // The suffix is an xterm modifier parameter: kUP3 is Alt-Up, kUP5 Ctrl-Up, and kUP7, Ctrl with
    // Alt, gets the Ctrl word.
    for (int param = 2; param <= 7; ++param) {
      caps.push_back(
          {std::string(n.shifted) + std::to_string(param), NavWord(n.base, ModsOfParam(param))});
    }
  }
  const std::array<Capability, 10> kOthers = {{
      {"kcbt", KeyWordOfScan(0x0F)},
      {"kent", KeyWordOfChar(13)},
      {"kbs", KeyWordOfChar(8)},
      {"kri", NavWord(Base::kUp, 0)},
      {"kind", NavWord(Base::kDown, 0)},
      {"ka1", NavWord(Base::kHome, 0)},
      {"ka3", NavWord(Base::kPgUp, 0)},
      {"kc1", NavWord(Base::kEnd, 0)},
      {"kc3", NavWord(Base::kPgDn, 0)},
      {"kb2", 0},
  }};
  for (const Capability& c : kOthers) {
    // A word of 0 means no key, so that name is not handed out.
    if (c.word != 0) caps.push_back(c);
  }
  return caps;
}

// The capability names with their words, and the views handed out over them.
struct TerminfoTable {
  // The names in `keys` refer to the strings in `caps`, so `caps` must be full before this loop
  // and must not change after it.
  explicit TerminfoTable(int per_level) : caps(BuildCapabilities(per_level)) {
    for (const Capability& c : caps) keys.push_back({c.name, c.word});
  }
  std::vector<Capability> caps;
  std::vector<NamedKey> keys;
};

// Scan codes of the letters A..Z on the US layout.
constexpr std::array<uint8_t, 26> kLetterScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

Decoded Key(KeyWord word, std::size_t length) { return {DecodeStatus::kKey, word, length}; }
Decoded Unknown(std::size_t length) { return {DecodeStatus::kUnknown, 0, length}; }

// Final letters shared by CSI and SS3: cursor keys, Home/End, F1..F4, Shift-Tab.
std::optional<KeyWord> LetterKey(uint8_t final, unsigned mods) {
  switch (final) {
    case 'A':
      return NavWord(Base::kUp, mods);
    case 'B':
      return NavWord(Base::kDown, mods);
    case 'C':
      return NavWord(Base::kRight, mods);
    case 'D':
      return NavWord(Base::kLeft, mods);
    case 'H':
      return NavWord(Base::kHome, mods);
    case 'F':
      return NavWord(Base::kEnd, mods);
    case 'P':
      return FunctionWord(1, mods);
    case 'Q':
      return FunctionWord(2, mods);
    case 'R':
      return FunctionWord(3, mods);
    case 'S':
      return FunctionWord(4, mods);
    case 'Z':
      // The sequence already means Shift-Tab, so `mods` is not looked at.
      return KeyWordOfScan(0x0F);
    default:
      return std::nullopt;
  }
}

// "ESC [ n ~" keys (with rxvt's "$", "^" and "@" finals for Shift, Ctrl, Ctrl-Shift).
std::optional<KeyWord> TildeKey(int n, unsigned mods) {
  switch (n) {
    case 1:
    case 7:
      return NavWord(Base::kHome, mods);
    case 2:
      return NavWord(Base::kIns, mods);
    case 3:
      return NavWord(Base::kDel, mods);
    case 4:
    case 8:
      return NavWord(Base::kEnd, mods);
    case 5:
      return NavWord(Base::kPgUp, mods);
    case 6:
      return NavWord(Base::kPgDn, mods);
    default:
      break;
  }
  // The position gives the key, because the numbers skip 16 and 22: 15 is F5 and 17 is F6.
  constexpr std::array<int, 12> kFunction = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (kFunction[i] == n) return FunctionWord(i + 1, mods);
  }
  // The Linux console's Shift-F3..Shift-F10.
  constexpr std::array<int, 8> kConsoleShifted = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (kConsoleShifted[i] == n) return FunctionWord(i + 3, mods | kShift);
  }
  return std::nullopt;
}

Decoded DecodeCsi(std::span<const uint8_t> b, bool complete) {
  // b[0] Esc, b[1] '['.
  if (b.size() >= 3 && b[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    // Three bytes cannot yet tell which function key it is.
    if (b.size() < 4) return complete ? Unknown(3) : Decoded{DecodeStatus::kIncomplete};
    if (b[3] >= 'A' && b[3] <= 'E') return Key(FunctionWord(b[3] - 'A' + 1, 0), 4);
    return Unknown(4);
  }
  // Up to two numeric parameters separated by ";"; more are passed over.
  std::array<int, 2> param = {0, 0};
  std::size_t index = 0;
  for (std::size_t i = 2; i < b.size(); ++i) {
    const uint8_t c = b[i];
    if (IsDigit(c)) {
      // Digits stop being added once the value reaches 10000, so a long run of them cannot
      // overflow the int.
      if (index < param.size() && param[index] < 10000)
        param[index] = param[index] * 10 + (c - '0');
      continue;
    }
    if (c == ';') {
      ++index;
      continue;
    }
    if (c == '<' || c == '?' || c == '>' || c == '=') continue;
    // This byte cannot belong to the sequence. It is left out of the length, so an Esc that starts
    // the next key is not swallowed.
    if (c < 0x40 || c > 0x7E) return Unknown(i);
    const std::size_t length = i + 1;
    std::optional<KeyWord> word;
    if (c == '~') {
      word = TildeKey(param[0], ModsOfParam(param[1]));
    } else if (c == '^' || c == '$' || c == '@') {
      const unsigned mods = c == '^' ? kCtrl : c == '$' ? kShift : kCtrl | kShift;
      word = TildeKey(param[0], mods);
    } else {
      // ESC [ 1 ; 5 A has the parameters 1 and 5 and gives Ctrl-Up with length 6. Without a second
      // parameter the modifiers are 0.
      word = LetterKey(c, ModsOfParam(param[1]));
    }
    return word ? Key(*word, length) : Unknown(length);
  }
  if (!complete) return {DecodeStatus::kIncomplete};
  // A bare ESC [ counts as the Esc key with length 1, which leaves the '[' to be read by itself.
  return b.size() == 2 ? Key(KeyWordOfChar(27), 1) : Unknown(b.size());
}

// Application keypad characters of SS3 sequences ("ESC O p" is 0 ... "ESC O y" is 9).
std::optional<KeyWord> KeypadKey(uint8_t final) {
  if (final >= 'p' && final <= 'y') return KeyWordOfChar('0' + (final - 'p'));
  switch (final) {
    case 'M':
      return KeyWordOfChar(13);
    case 'j':
      return KeyWordOfChar('*');
    case 'k':
      return KeyWordOfChar('+');
    case 'l':
      return KeyWordOfChar(',');
    case 'm':
      return KeyWordOfChar('-');
    case 'n':
      return KeyWordOfChar('.');
    case 'o':
      return KeyWordOfChar('/');
    default:
      return std::nullopt;
  }
}

Decoded DecodeSs3(std::span<const uint8_t> b, bool complete) {
  // b[0] Esc, b[1] 'O'. Old xterms put a modifier digit before the final: ESC O 5 P.
  std::size_t i = 2;
  unsigned mods = 0;
  // For ESC O 5 P this takes the 5 as Ctrl and moves on to P, giving Ctrl-F1 with length 4.
  if (i < b.size() && IsDigit(b[i])) mods = ModsOfParam(b[i++] - '0');
  if (i >= b.size()) {
    if (!complete) return {DecodeStatus::kIncomplete};
    // With nothing more to come, ESC O is Alt-O. The dereference holds because AltKeyWord has a
    // word for every letter.
    return b.size() == 2 ? Key(*AltKeyWord('O'), 2) : Unknown(b.size());
  }
  if (auto w = LetterKey(b[i], mods)) return Key(*w, i + 1);
  if (auto w = KeypadKey(b[i])) return Key(*w, i + 1);
  return Unknown(i + 1);
}

}  // namespace

std::span<const NamedKey> TerminfoKeys(int fkeys_per_level) {
  // Both tables are built on the first call and live until the program ends, so the returned spans
  // stay valid. Any argument other than 10 selects the table for 12.
  static const TerminfoTable table12(12);
  static const TerminfoTable table10(10);
  return fkeys_per_level == 10 ? table10.keys : table12.keys;
}

std::optional<KeyWord> KeyWordOfUnicode(char32_t ch) {
  // DEL is taken as Backspace before the code page is asked.
  if (ch == 0x7F) return KeyWordOfChar(8);
  const int code = Cp437FromUnicode(ch);
  if (code <= 0) return std::nullopt;
  return KeyWordOfChar(static_cast<uint8_t>(code));
}

std::optional<KeyWord> AltKeyWord(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') return KeyWordOfScan(kLetterScans[ch - 'a']);
  if (ch >= 'A' && ch <= 'Z') return KeyWordOfScan(kLetterScans[ch - 'A']);
  // The scans follow the digit row, where 0 stands after 9: Alt-1 is 0x78, Alt-9 0x80 and Alt-0
  // 0x81.
  if (ch >= '1' && ch <= '9') return KeyWordOfScan(0x78 + (ch - '1'));
  if (ch == '0') return KeyWordOfScan(0x81);
  // Alt-Backspace: Esc before the terminal's erase character (DEL or Ctrl-H).
  if (ch == 0x7F || ch == 0x08) return KeyWordOfScan(0x0E);
  return std::nullopt;
}

Decoded DecodeEscape(std::span<const uint8_t> bytes, bool complete) {
  // Empty input gives length 0, so a caller that skips by the length makes no progress on it.
  if (bytes.empty() || bytes[0] != 27) return Unknown(bytes.empty() ? 0 : 1);
  if (bytes.size() == 1) {
    return complete ? Key(KeyWordOfChar(27), 1) : Decoded{DecodeStatus::kIncomplete};
  }
  if (bytes[1] == '[') return DecodeCsi(bytes, complete);
  // This must come before the Alt lookup, which would take the 'O' of every SS3 sequence for
  // Alt-O.
  if (bytes[1] == 'O') return DecodeSs3(bytes, complete);
  if (auto alt = AltKeyWord(bytes[1])) return Key(*alt, 2);
  // Only the Esc is used up; the byte after it remains as input of its own.
  return Key(KeyWordOfChar(27), 1);
}

}  // namespace zemlak::platform
