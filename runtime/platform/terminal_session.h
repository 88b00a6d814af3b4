#pragma once
// Inside the platform layer only: what the display asks of the terminal session.
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/platform/display.h"

namespace zemlak::platform {

// The cursor as the display keeps it: absolute position and scan lines.
struct CursorState {
  uint16_t row = 0;
  uint16_t column = 0;
  uint16_t start_line = kStartupCursorStart;
  uint16_t end_line = kStartupCursorEnd;
};

// Opens a session on the process's terminal; false (nothing changed) when none opens.
bool TerminalOpen();
// Sends the cells (`size` rows x columns) that differ from the last present, then the
// cursor.
void TerminalPresent(std::span<const Cell> cells, DisplaySize size, const CursorState& cursor);
// Forgets what the terminal shows: the next present redraws it whole.
void TerminalInvalidate();
// The notice a terminal smaller than 80 x 24 shows on its last row (UTF-8).
void TerminalSetSmallNotice(std::string_view utf8);
// True when the session draws in colours.
bool TerminalHasColor();
// The terminal's rows and columns as the session last learnt them.
void TerminalSize(uint16_t& rows, uint16_t& columns);
// Ends the session and restores the terminal as it was found. Idempotent.
void TerminalClose();

}  // namespace zemlak::platform

namespace zemlak::platform {

// Makes the open terminal session the display's back end (pseudo-terminal tests).
void DisplayUseTerminal();

}  // namespace zemlak::platform
