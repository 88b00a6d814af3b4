/*
 * Keeps key bindings in a singly linked list, one entry per key, and runs their handlers. Adding
 * removes the old entry and appends a new one; running looks the key up again afterwards, because
 * a handler may change the list. A shared hold counter suspends handlers without touching the
 * entries.
 */
#include "runtime/input/hotkey.h"

#include <new>

#include "runtime/core/heap.h"
#include "runtime/input/input_testing.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

struct HotKeyState {
  HotKey* head = nullptr;
  HotKey* tail = nullptr;
  int32_t holds = 0;  // KbdHoldHotKeys(true) calls not yet released
};

HotKeyState state;

}  // namespace

int KbdSetKey(KeyCode key, HotKeyHandler handler) {
  const RawKey raw = KbdFromInkey(key);
  if (handler == nullptr) {
    KbdRemoveHotKey(raw);
    return 0;
  }
  KbdAddHotKey(raw, handler);
  return 1;
}

void KbdAddHotKey(RawKey key, HotKeyHandler handler) {
  KbdRemoveHotKey(key);
  HotKey* entry = MemNew<HotKey>(key, int16_t{1}, handler, nullptr);
  HotKeyState& s = state;
  if (s.tail == nullptr) {
    s.head = entry;
  } else {
    s.tail->next = entry;
  }
  s.tail = entry;
}

int KbdRemoveHotKey(RawKey key) {
  HotKeyState& s = state;
  HotKey* previous = nullptr;
  for (HotKey* e = s.head; e != nullptr; previous = e, e = e->next) {
    if (e->key != key) continue;
    (previous == nullptr ? s.head : previous->next) = e->next;
    // Removing the only entry sets tail to nullptr, which KbdAddHotKey reads as an empty list.
    if (s.tail == e) s.tail = previous;
    MemDelete(e);
    return 1;
  }
  return 0;
}

HotKey* KbdFindHotKey(RawKey key) {
  for (HotKey* e = state.head; e != nullptr; e = e->next) {
    if (e->key == key) return e;
  }
  return nullptr;
}

// A release without a hold is ignored; a negative count would otherwise swallow a later hold.
void KbdHoldHotKeys(bool hold) { state.holds += hold ? 1 : (state.holds > 0 ? -1 : 0); }

bool KbdIsHotKey(RawKey key) {
  const HotKey* entry = KbdFindHotKey(key);
  return state.holds == 0 && entry != nullptr && entry->enabled != 0;
}

RawKey KbdRunHotKey(HotKey* entry) {
  // Copied first, since entry may be gone once the handler returns.
  const RawKey key = entry->key;
  if (entry->enabled == 0 || state.holds > 0) return key;
  const uint16_t row = WinRow();
  const uint16_t col = WinCol();
  // An input wait inside the handler that meets the same key now gets it as an ordinary key
  // instead of recursing.
  entry->enabled = 0;
  // The handler may free `entry` (removing or replacing its own binding).
  const int16_t result = entry->handler();
  if (HotKey* now = KbdFindHotKey(key)) now->enabled = 1;
  WinSetPos(row, col);
  WinApplyCursor(WinCurrent());
  return result != 0 ? key : 0;
}

void HotKeyResetForTest() { state = HotKeyState{}; }

}  // namespace zemlak
