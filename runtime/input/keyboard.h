#pragma once
// Keyboard input: the typeahead queue (20 keys), the KEYBOARD stuff queue, the last
// key, INKEY and LASTKEY, and the two key-code spaces. Keys come from the platform
// key source (terminal or headless script) and from mouse clicks (pending key 254/253);
// hot keys (hotkey.h) run when a bound key is taken from the typeahead queue.
// Waits block on the key source with the remaining timeout; they never spin. A wait
// that wakes after an end request (SIGTERM, SIGHUP, SIGQUIT) or the end of the
// input ends the program through RtQuit.
#include <cstdint>
#include <string_view>

namespace zemlak {

// Internal key code: 1..255 a code page 437 character, 256 + scan code a key without
// a character, 254/253 the left/right mouse button, 0 no key.
using RawKey = int16_t;
// xBase key code of INKEY, LASTKEY and SET KEY (F1 28, F2..F10 -1..-9, ...).
using KeyCode = int32_t;

constexpr int kTypeaheadSize = 20;

// RawKey values the interactive parts compare against.
constexpr RawKey kKeyBackspace = 8;
constexpr RawKey kKeyTab = 9;
constexpr RawKey kKeyCtrlJ = 10;
constexpr RawKey kKeyEnter = 13;
constexpr RawKey kKeyCtrlQ = 17;
constexpr RawKey kKeyCtrlW = 23;
constexpr RawKey kKeyCtrlY = 25;
constexpr RawKey kKeyEsc = 27;
constexpr RawKey kKeyMouseRight = 253;
constexpr RawKey kKeyMouseLeft = 254;
constexpr RawKey kKeyShiftTab = 271;
constexpr RawKey kKeyAltV = 303;
constexpr RawKey kKeyF1 = 315;  // F1..F10: 315..324
constexpr RawKey kKeyF10 = 324;
constexpr RawKey kKeyHome = 327;
constexpr RawKey kKeyUp = 328;
constexpr RawKey kKeyPgUp = 329;
constexpr RawKey kKeyLeft = 331;
constexpr RawKey kKeyRight = 333;
constexpr RawKey kKeyEnd = 335;
constexpr RawKey kKeyDown = 336;
constexpr RawKey kKeyPgDn = 337;
constexpr RawKey kKeyIns = 338;
constexpr RawKey kKeyDel = 339;
constexpr RawKey kKeyShiftF1 = 340;  // Shift-F1..F10: 340..349
constexpr RawKey kKeyCtrlF1 = 350;   // Ctrl-F1..F10: 350..359
constexpr RawKey kKeyAltF1 = 360;    // Alt-F1..F10: 360..369
constexpr RawKey kKeyCtrlLeft = 371;
constexpr RawKey kKeyCtrlRight = 372;
constexpr RawKey kKeyCtrlEnd = 373;
constexpr RawKey kKeyCtrlPgDn = 374;
constexpr RawKey kKeyCtrlHome = 375;
constexpr RawKey kKeyCtrlPgUp = 388;
// A typed character that code page 437 has no form for (such as "€"): the runtime's
// own prompts refuse it with the bell; the editors of a table's text take it as the
// character KbdLastCharacter tells where the table's code page has it.
constexpr RawKey kKeyNoForm = 256 + 0xF0;

// KeyCode values (INKEY, LASTKEY, SET KEY) that key bindings name. F2..F10 count down
// from -1: Fn is 1 - n.
constexpr KeyCode kCodeEsc = 27;
constexpr KeyCode kCodeF1 = 28;
constexpr KeyCode kCodeF3 = -2;
constexpr KeyCode kCodeF4 = -3;
constexpr KeyCode kCodeF6 = -5;
constexpr KeyCode kCodeF9 = -8;
constexpr KeyCode kCodeF10 = -9;

// Allocates the typeahead queue and a stuff queue of 20 characters from the heap and
// registers KbdClearTypeahead as the CLEAR typeahead step. Needs RtStart first; call once
// at start (the first keyboard call runs it when nobody did).
void KbdInit();

// INKEY: seconds -1 does not wait, 0 waits for a key, n > 0 waits at most n seconds;
// any other negative value returns 0 at once. Returns the KeyCode, 0 when no key came
// (or a hot key swallowed it).
KeyCode KbdInkey(double seconds);
// As KbdInkey, without the final translation: the RawKey.
RawKey KbdInkeyRaw(double seconds);
// LASTKEY: the translated RawKey last taken from the typeahead queue (0 at start).
// Keys stuffed with KEYBOARD never change it.
KeyCode KbdLastKey();
// The Unicode character of the key last taken from the queues (stuffed keys too): the
// character typed, for a RawKey 32..255 its code page 437 character; 0 for a key
// without one (a function key, a mouse button, a kKeyNoForm whose character is lost).
char32_t KbdLastCharacter();
// Waits for and returns the next key, never 0; hot keys run inside the wait.
RawKey KbdGetKey();
// As KbdGetKey, but a key bound to a hot key is returned with its handler not run
// (and LASTKEY set to it): the caller runs it or hands it back (KbdPutKeyFirst).
RawKey KbdGetKeyUnrun();
// A key waits in the typeahead or stuff queue, at the key source, or as a mouse click.
bool KbdKeyAvailable();
// KEYBOARD: appends the characters to the stuff queue (delivered before typed keys,
// through KbdFromInkey, ";" as Enter). Returns the number added (0 for an empty text).
int32_t KbdKeyboard(std::string_view text);
// Empties both queues and discards every key waiting at the key source.
void KbdClearTypeahead();
// Empties both queues; keys waiting at the key source stay.
void KbdClearQueues();
// Blocks until a key is available (KbdKeyAvailable) without taking it from the queues,
// so hot keys still run when it is read, or until the screen is resized (false then,
// for the caller to lay its screen out anew). Presents the screen before waiting; no
// spin.
bool KbdWaitKeyAvailable();
// As KbdWaitKeyAvailable, but for at most `seconds`: true when a key is available,
// false when the time ran out first or the screen was resized.
bool KbdWaitKeyFor(double seconds);
// Appends `key` to the typeahead queue as if typed, with the character it stands for
// (0: none, or for 32..255 the code page 437 one); returns it, or 0 when the queue
// is full (the key is dropped and the bell sounds when the bell setting is on).
RawKey KbdPutKey(RawKey key, char32_t character = 0);
// Puts `key` in front of the typeahead queue, to be read before the keys already
// waiting there (a key handed back to be read again); full queue as KbdPutKey.
RawKey KbdPutKeyFirst(RawKey key, char32_t character = 0);
// KbdPutKey(KbdFromInkey(code)).
void KbdPushKey(KeyCode code);

// The fixed translation RawKey -> KeyCode and back; values outside the table are
// unchanged (so KbdFromInkey(5) is Up 328, not Ctrl-E).
KeyCode KbdToInkey(RawKey key);
RawKey KbdFromInkey(KeyCode code);

// A key waits at the key source, or the mouse has a pending key. Never blocks.
bool KbdBiosReady();
// Waits until KbdBiosReady, then returns the pending mouse key (clearing it) or the
// next key of the key source as a RawKey. Terminal resizes lay the screen out anew
// inside the wait; keys without a RawKey are passed over.
RawKey KbdBiosRead();

}  // namespace zemlak
