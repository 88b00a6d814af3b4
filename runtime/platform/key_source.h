#pragma once
// The key source: terminal input events (keys as BIOS key words, mouse reports in
// cells, end of input) read with wget_wch from the terminal session that terminal.h
// opens, or, without a session (headless), from a script that tests fill. Waits
// block in poll() with the remaining timeout and present the display first; nothing
// here spins. A terminal resize gives the display its new size (DisplayTerminalResized)
// and is delivered as a kResize event. Typed characters come with their Unicode
// character; those without a code page 437 form have the key word kKeyWordNoForm.
#include <cstdint>
#include <span>

#include "runtime/platform/key_decoder.h"

namespace zemlak::platform {

enum class KeyEventKind { kNone, kKey, kMouse, kEnd, kResize };

// Mouse report flags, as the DOS mouse driver numbers them.
inline constexpr uint16_t kMouseFlagMoved = 0x01;
inline constexpr uint16_t kMouseFlagLeftPressed = 0x02;
inline constexpr uint16_t kMouseFlagLeftReleased = 0x04;
inline constexpr uint16_t kMouseFlagRightPressed = 0x08;
inline constexpr uint16_t kMouseFlagRightReleased = 0x10;

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::kNone;
  KeyWord word = 0;          // kKey
  char32_t character = 0;    // kKey: the character typed (0 for keys without one)
  uint16_t mouse_flags = 0;  // kMouse: kMouseFlag... bits
  int row = 0;               // kMouse: pointer cell, 0-based screen row and column
  int col = 0;
};

// Takes the next event, waiting at most `timeout_ms` (0 not at all, -1 without limit).
// kNone: nothing came in time, or the wait was interrupted by a signal (the caller
// checks EndRequested). kEnd: the input has ended (terminal hung up; headless script
// exhausted on a wait without limit).
KeyEvent KeyRead(int timeout_ms);
// The next event without taking it, or nullptr when none waits now. Never blocks.
// The pointer is valid until the next call of this unit.
const KeyEvent* KeyPeek();
// Drops every event that waits now.
void KeyDiscardPending();

// Headless script: events delivered in order. A kNone event stands for a pause:
// nothing after it is ready until a wait passes it. An exhausted script gives kNone
// to a wait with a limit (after sleeping the limit) and kEnd to a wait without limit.
void KeyScriptClear();
void KeyScriptPush(const KeyEvent& event);
void KeyScriptPushWords(std::span<const KeyWord> words);
int KeyScriptRemaining();

}  // namespace zemlak::platform
