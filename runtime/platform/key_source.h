#pragma once
// The key source: terminal input events (keys as BIOS key words, mouse presses in
// cells, resizes, end of input) read from the terminal session that terminal.h opens,
// or, in headless mode, from a script that tests fill. Waits block in poll() with the
// remaining timeout; nothing here spins. Typed characters without a code page 437
// form are refused with the terminal bell and never delivered.
#include <cstdint>
#include <span>

#include "runtime/platform/key_decoder.h"

namespace zemlak::platform {

enum class KeyEventKind { kNone, kKey, kMouse, kResize, kEnd };

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::kNone;
  KeyWord word = 0;        // kKey
  uint16_t mouse_flags = 0;// kMouse: 0x02 left pressed, 0x08 right pressed, 0x01 moved ...
  int row = 0;             // kMouse: pointer cell (0-based screen row and column)
  int col = 0;
};

// The next event, waiting at most `timeout_ms` (0 not at all, -1 without limit).
// kNone: nothing came in time, or a wait was interrupted by a signal (the caller
// checks EndRequested). kEnd: the input has ended (terminal gone, script exhausted
// on a wait without limit).
KeyEvent KeyRead(int timeout_ms);
// Whether KeyRead(0) would deliver an event now. Never blocks.
bool KeyPending();
// Drops every event that waits now.
void KeyDiscardPending();

// Headless script (used when no terminal session is open): events are delivered in
// order. An exhausted script gives kNone to waits with a limit (after sleeping the
// limit) and kEnd to a wait without limit.
void KeyScriptClear();
void KeyScriptPush(const KeyEvent& event);
void KeyScriptPushWords(std::span<const KeyWord> words);
// Events left in the script.
int KeyScriptRemaining();

}  // namespace zemlak::platform
