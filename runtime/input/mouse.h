#pragma once
// Mouse input: presence, the on/off switch (SET MOUSE), the single pending mouse key
// (254 left, 253 right; a later press replaces an unread one) and the pointer
// position in text cells. Events come from the terminal's mouse reports through the
// key source. The terminal draws the pointer outside the cells, so no store into
// the cells needs to hide it.
#include <cstdint>

#include "runtime/input/keyboard.h"

namespace zemlak {

// Event flags of MouseEvent, as the DOS driver reports them.
enum MouseEventFlags : uint16_t {
  kMouseMoved = 0x01,
  kMouseLeftPressed = 0x02,
  kMouseLeftReleased = 0x04,
  kMouseRightPressed = 0x08,
  kMouseRightReleased = 0x10,
};

// Marks the mouse present when the terminal can report mouse events (never without
// a terminal); reports stay off until MouseSet(true). Returns the present flag. The
// first MouseSet runs it when nobody did; call it after ScrInit.
bool MouseInit();
// Stops mouse reports and clears the present flag (no effect without a mouse).
void MouseDone();
// From now on the mouse counts as absent and the terminal's mouse reporting is never
// touched, so that the user selects text with the terminal's own selection.
void MouseForbid();
// Show/hide the pointer (no effect without a mouse). MouseHide: 1 if present, else 0.
int MouseShow();
int MouseHide();
// SET MOUSE: on shows the pointer and enables mouse keys when a mouse is present;
// off hides it and stops them. Returns `on`.
bool MouseSet(bool on);
// Mouse support is on (SET MOUSE ON with a mouse present).
bool MouseEnabled();
// Pointer position relative to the current window's interior (negative above or
// left of it), and on the screen, in cells.
int32_t MouseRow();
int32_t MouseCol();
int32_t MouseScreenRow();
int32_t MouseScreenCol();
// The character on the screen under the pointer (a blank off the screen).
char32_t MouseChar();

// One driver event at pixel position (x, y), 8 pixels per cell. Ignored while mouse
// support is off; a press sets the pending key and every event the position.
void MouseEvent(uint16_t flags, int32_t x, int32_t y);
// The pending mouse key (0 when none), and taking it (which clears it).
RawKey MousePendingKey();
RawKey MouseTakeKey();

}  // namespace zemlak
