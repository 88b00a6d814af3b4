#pragma once
// Hot keys (SET KEY): a list of bindings key -> handler, one entry per key, entries
// from the runtime heap, new ones appended at the tail. A binding runs when its key
// is taken from the typeahead queue, nested inside whatever input operation waits;
// while its handler runs, the same key is delivered as an ordinary key. The list is
// never cleared by the runtime itself.
#include <cstdint>

#include "runtime/input/keyboard.h"

namespace zemlak {

// A handler returns 0 to swallow the key, non-zero to have the waiting input
// operation receive the key as if it were unbound.
using HotKeyHandler = int16_t (*)();

struct HotKey {
  RawKey key = 0;
  int16_t enabled = 1;  // 0 exactly while the handler runs
  HotKeyHandler handler = nullptr;
  HotKey* next = nullptr;
};

// SET KEY with an INKEY code: with a handler binds KbdFromInkey(key) and returns 1;
// with nullptr removes that binding (if any) and returns 0.
int KbdSetKey(KeyCode key, HotKeyHandler handler);
// Removes an existing entry of `key`, then appends a new enabled entry. Heap
// exhaustion raises kOutOfMemory.
void KbdAddHotKey(RawKey key, HotKeyHandler handler);
// 1 when an entry of `key` was found and freed, else 0.
int KbdRemoveHotKey(RawKey key);
// The entry of `key`, or nullptr. Valid until that binding is removed.
HotKey* KbdFindHotKey(RawKey key);
// Holds every binding (true; calls nest) or releases one hold (false): while any hold
// lasts no handler runs and bound keys come as ordinary keys, so that a question that
// must be answered first cannot be left for another command.
void KbdHoldHotKeys(bool hold);
// Whether `key` is bound to a hot key whose handler is not running now and bindings
// are not held (so that taking it from the typeahead queue would run it).
bool KbdIsHotKey(RawKey key);
// Runs the entry's handler unless it is already running or bindings are held (then
// returns the key):
// keeps the cursor position of the current window across the call and re-enables
// whatever entry the key has afterwards. Returns the key, or 0 when swallowed.
RawKey KbdRunHotKey(HotKey* entry);

}  // namespace zemlak
