#include "runtime/screen/color.h"

#include <array>

#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

constexpr int kSlots = 4;
constexpr std::size_t kSpecLength = 10;  // characters of one spec that are read
constexpr ColorSpec kDefaults{};

// One spec (up to its end or a comma) against the slot's default attribute.
uint8_t ParseSpec(std::string_view spec, uint8_t slot_default) {
  uint8_t halves[2] = {0, 0};
  int half = 0;
  bool any_color = false;
  bool bright = false;
  bool blink = false;
  bool inverse = false;
  bool underline = false;
  for (char ch : spec.substr(0, kSpecLength)) {
    if (ch == ',') break;
    switch (ch) {
      case 'B': case 'b': halves[half] |= 1; any_color = true; break;
      case 'G': case 'g': halves[half] |= 2; any_color = true; break;
      case 'R': case 'r': halves[half] |= 4; any_color = true; break;
      case 'W': case 'w': halves[half] |= 7; any_color = true; break;
      case 'N': case 'n': any_color = true; break;
      case '/': half = 1; break;
      case '+': bright = true; break;
      case '*': blink = true; break;
      case 'I': case 'i': inverse = true; break;
      case 'U': case 'u': underline = true; break;
      default: break;
    }
  }
  uint8_t attribute = any_color ? static_cast<uint8_t>(halves[0] | (halves[1] << 4)) : slot_default;
  if (underline) attribute &= 0x01;
  if (blink) attribute |= 0x80;
  if (bright) attribute |= 0x08;
  if (inverse) attribute = static_cast<uint8_t>((attribute << 4) | (attribute >> 4));
  return attribute;
}

}  // namespace

uint8_t& ColorSpec::operator[](int slot) {
  switch (slot) {
    case 0: return standard;
    case 1: return enhanced;
    case 2: return accent;
    default: return alternate;
  }
}

uint8_t ColorSpec::operator[](int slot) const { return const_cast<ColorSpec&>(*this)[slot]; }

ColorSpec ScrParseColorSpec(std::string_view text) {
  ColorSpec colors;
  if (text.empty()) return colors;
  int given = 0;
  std::size_t start = 0;
  while (given < kSlots) {
    colors[given] = ParseSpec(text.substr(start), kDefaults[given]);
    ++given;
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (given == 2) {
    colors.accent = colors.enhanced;
    colors.alternate = colors.standard;
  } else if (given == 3) {
    colors.alternate = colors.standard;
  }
  return colors;
}

namespace {

// On a screen without colours the colour pairs cannot tell the highlight from the
// rest: ordinary text is shown normal and the enhanced colour (the highlighted row, the
// menu choice, the input field) in reverse video, bright and blinking as given.
ColorSpec ForMonochrome(ColorSpec colors) {
  constexpr uint8_t kNormal = 0x07;
  constexpr uint8_t kReverse = 0x70;
  constexpr uint8_t kBrightAndBlink = 0x88;
  colors.standard = static_cast<uint8_t>(kNormal | (colors.standard & kBrightAndBlink));
  colors.enhanced = static_cast<uint8_t>(kReverse | (colors.enhanced & kBrightAndBlink));
  return colors;
}

}  // namespace

uint8_t ScrParseColor(Window* window, std::string_view text) {
  ColorSpec colors = ScrParseColorSpec(text);
  if (ScrScreenInfo().video_segment == kMonochromeSegment) colors = ForMonochrome(colors);
  if (window != nullptr) window->colors = colors;
  return text.empty() ? 0 : colors.standard;
}

std::string_view ScrSetColor(std::string_view text) {
  ScrParseColor(WinCurrent(), text);
  return text;
}

std::string ScrSwapColor(std::optional<std::string_view> text) {
  std::string before = ScrColorToString(WinCurrent()->colors);
  if (text) ScrSetColor(*text);
  return before;
}

std::string ScrColorToString(const ColorSpec& colors) {
  static constexpr std::string_view kLetters = "BGR+BGR*";
  std::string out;
  for (int slot = 0; slot < kSlots; ++slot) {
    const uint8_t attribute = colors[slot];
    // With bright and blink set but no colour bit in either half no letter would name
    // a colour, and the text would read back as the slot's default; "N" prevents that.
    if ((attribute & 0x0F) == 0 || attribute == 0x88) out += 'N';
    for (int bit = 0; bit < 8; ++bit) {
      if (attribute & (1u << bit)) out += kLetters[bit];
      if (bit == 3) out += '/';
    }
    if ((attribute & 0xF0) == 0) out += 'N';
    out += ',';
  }
  out.pop_back();
  return out;
}

int ScrIsColor() { return ScrScreenInfo().video_segment == kColorSegment ? 1 : 0; }

}  // namespace zemlak
