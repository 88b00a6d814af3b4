#pragma once
// Colour settings: the four attribute slots every window keeps, the xBase colour
// strings ("W/B, W+/R, W+/B") that set them, and their rendering back as text.
// Colour strings are never rejected. There is no colour state outside the windows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemlak {

struct Window;

struct ColorSpec {
  uint8_t standard = 0x07;   // SAY, boxes, CLEAR, frames, new windows' fill, prompts
  uint8_t enhanced = 0x70;   // selected prompt, field being edited, window titles
  uint8_t accent = 0x70;     // hot letters
  uint8_t alternate = 0x07;  // stored and reported only
  uint8_t& operator[](int slot);  // slot 0..3 in the order above
  uint8_t operator[](int slot) const;
  friend bool operator==(const ColorSpec&, const ColorSpec&) = default;
};

// The four slots a colour string gives (the defaults for an empty string). Each spec
// is read against its slot's default; missing specs are filled from the given ones.
ColorSpec ScrParseColorSpec(std::string_view text);

// As ScrParseColorSpec; when `window` is given its slots are replaced. Returns the new
// standard attribute, 0 for an empty text.
// On a screen without colours the standard slot becomes normal text and the enhanced
// slot reverse video (keeping bright and blink), so highlights stay visible.
uint8_t ScrParseColor(Window* window, std::string_view text);

// SET COLOR TO: ScrParseColor on the current window. Returns `text`. Requires ScrInit.
std::string_view ScrSetColor(std::string_view text);

// The current window's colours as a colour string, taken before `text` (when given)
// is applied with ScrSetColor; pass the result back to restore them.
std::string ScrSwapColor(std::optional<std::string_view> text = std::nullopt);

// The four slots as a colour string ("BGR/N,N/BGR,N/BGR,BGR/N" for the defaults);
// every rendered string parses back to the same slots.
std::string ScrColorToString(const ColorSpec& colors);

// ISCOLOR(): 1 on a colour display, 0 on a monochrome one. Requires ScrInit.
int ScrIsColor();

}  // namespace zemlak
