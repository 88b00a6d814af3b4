/*
 * Translates between RawKeys and INKEY codes, using a table for the irregular keys and arithmetic
 * for the runs of function keys. Both directions search the table first, and a value that fits
 * neither passes through unchanged.
 */
#include <array>
#include <utility>

#include "runtime/input/keyboard.h"

namespace zemlak {
namespace {

// The keys whose INKEY codes differ from their RawKeys, apart from the function keys.
constexpr std::array<std::pair<RawKey, KeyCode>, 17> kTranslated = {{
    {kKeyHome, 1},
    {kKeyCtrlRight, 2},
    {kKeyPgDn, 3},
    {kKeyRight, 4},
    {kKeyUp, 5},
    {kKeyEnd, 6},
    {kKeyDel, 7},
    {kKeyPgUp, 18},
    {kKeyLeft, 19},
    {kKeyIns, 22},
    {kKeyCtrlEnd, 23},
    {kKeyDown, 24},
    {kKeyCtrlLeft, 26},
    {kKeyF1, 28},
    {kKeyCtrlHome, 29},
    {kKeyCtrlPgDn, 30},
    {kKeyCtrlPgUp, 31},
}};

constexpr RawKey kKeyF2 = kKeyF1 + 1;
constexpr RawKey kKeyAltF10 = kKeyAltF1 + 9;

}  // namespace

KeyCode KbdToInkey(RawKey key) {
  for (const auto& [raw, code] : kTranslated) {
    if (raw == key) return code;
  }
  if (key >= kKeyF2 && key <= kKeyF10) return kKeyF1 - key;       // -1 .. -9
  if (key >= kKeyShiftF1 && key <= kKeyAltF10) return 330 - key;  // -10 .. -39
  return key;
}

// Not a full inverse of KbdToInkey: character 4 keeps its value there, but code 4 comes back as
// kKeyRight because the table wins.
RawKey KbdFromInkey(KeyCode code) {
  for (const auto& [raw, inkey] : kTranslated) {
    if (inkey == code) return raw;
  }
  if (code >= -9 && code <= -1) return static_cast<RawKey>(kKeyF1 - code);
  // The subtraction undoes itself: -10 gives 340, and 330 - 340 is -10 again.
  if (code >= -39 && code <= -10) return static_cast<RawKey>(330 - code);
  return static_cast<RawKey>(code);
}

}  // namespace zemlak
