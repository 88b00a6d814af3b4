#pragma once
// The frame and colours every dialog of the viewer draws with.
#include <string_view>

namespace zemlak {

// ┌─┐│┘─└│ and the blank that fills the box.
inline constexpr std::string_view kDialogFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ";
// Standard, selected prompt and hot letter of the menus and yes/no dialogs.
inline constexpr std::string_view kDialogColour = "N/W,W+/R,W+/W";

}  // namespace zemlak
