#include "runtime/input/keyboard.h"

#include <chrono>
#include <cstring>

#include "runtime/core/errors.h"
#include "runtime/core/heap.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/input_testing.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/platform/key_source.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr uint32_t kInitialStuffSize = 20;

// Both queues live on the runtime heap; the state itself holds no owning objects,
// so a test can forget it after the heap has been reset.
struct KbdState {
  RawKey* typeahead = nullptr;  // ring of kTypeaheadSize keys
  int head = 0;
  int count = 0;
  uint8_t* stuff = nullptr;  // stuff_length characters from stuff_head on
  uint32_t stuff_capacity = 0;
  uint32_t stuff_head = 0;
  uint32_t stuff_length = 0;
  RawKey last_key = 0;
};

KbdState state;

KbdState& Ready() {
  KbdState& k = state;
  if (k.typeahead == nullptr) KbdInit();
  return k;
}

RawKey RawOfWord(platform::KeyWord word) {
  const uint8_t ch = word & 0xFF;
  return ch != 0 ? static_cast<RawKey>(ch) : static_cast<RawKey>(256 + (word >> 8));
}

// An orderly end requested from outside, or input that has ended, ends the program.
void CheckEnd(const platform::KeyEvent* event) {
  if (platform::EndRequested() ||
      (event != nullptr && event->kind == platform::KeyEventKind::kEnd)) {
    RtQuit();
  }
}

void FeedMouse(const platform::KeyEvent& e) { MouseEvent(e.mouse_flags, e.col * 8, e.row * 8); }

// Takes the mouse reports and key words 0 at the head of the source, leaving a key
// (if any) for KbdBiosRead. Never blocks.
void PumpSource() {
  while (const platform::KeyEvent* e = platform::KeyPeek()) {
    CheckEnd(e);
    if (e->kind == platform::KeyEventKind::kKey && e->word != 0) return;
    const platform::KeyEvent taken = platform::KeyRead(0);
    if (taken.kind == platform::KeyEventKind::kMouse) FeedMouse(taken);
  }
}

// Blocks for at most `timeout_ms` (-1 without limit) until the source delivers an
// event; a key goes into the typeahead queue, a mouse report to the mouse.
void WaitForInput(int timeout_ms) {
  const platform::KeyEvent e = platform::KeyRead(timeout_ms);
  CheckEnd(&e);
  if (e.kind == platform::KeyEventKind::kKey && e.word != 0) KbdPutKey(RawOfWord(e.word));
  if (e.kind == platform::KeyEventKind::kMouse) FeedMouse(e);
}

// Moves the keys that the source or the mouse has ready into the typeahead queue
// while it has room; the others wait at the source, as keys wait in the BIOS buffer,
// so that a pasted text longer than the queue loses nothing.
void MoveReadyKeys() {
  while (state.count < kTypeaheadSize && KbdBiosReady()) KbdPutKey(KbdBiosRead());
}

bool QueuesEmpty(const KbdState& k) { return k.count == 0 && k.stuff_length == 0; }

// The next key of the queues (one of them must hold a key): stuffed characters first,
// which neither change the last key nor fire hot keys. A typed key bound to a hot key
// runs it unless `run_hot_keys` is false.
RawKey NextKey(bool run_hot_keys = true) {
  KbdState& k = state;
  if (k.stuff_length > 0) {
    const uint8_t ch = k.stuff[k.stuff_head++];
    if (--k.stuff_length == 0) k.stuff_head = 0;
    return ch == ';' ? kKeyEnter : KbdFromInkey(ch);
  }
  const RawKey key = k.typeahead[k.head];
  k.head = (k.head + 1) % kTypeaheadSize;
  --k.count;
  k.last_key = key;
  if (!run_hot_keys) return key;
  if (HotKey* hot = KbdFindHotKey(key)) return KbdRunHotKey(hot);
  return key;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(left.count()) + 1;
}

}  // namespace

void KbdInit() {
  KbdState& k = state;
  k = KbdState{};
  k.typeahead = static_cast<RawKey*>(MemAlloc(kTypeaheadSize * sizeof(RawKey)));
  k.stuff = static_cast<uint8_t*>(MemAlloc(kInitialStuffSize));
  k.stuff_capacity = kInitialStuffSize;
  SetRegisterClear(ClearTarget::kTypeahead, KbdClearTypeahead);
}

KeyCode KbdInkey(double seconds) { return KbdToInkey(KbdInkeyRaw(seconds)); }

RawKey KbdInkeyRaw(double seconds) {
  Ready();
  if (seconds == -1) {
    if (!KbdKeyAvailable()) return 0;
    MoveReadyKeys();
    return QueuesEmpty(state) ? 0 : NextKey();
  }
  if (seconds == 0) {
    while (!KbdKeyAvailable()) WaitForInput(-1);
    return KbdGetKey();
  }
  if (seconds < 0) return 0;
  // The deadline is taken on a steady clock, so that a wait across midnight or a
  // change of the wall clock ends on time.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  // A hot key taken during the wait runs its handler and the wait goes on, still
  // bounded by the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    MoveReadyKeys();
    if (!QueuesEmpty(state)) {
      if (const RawKey key = NextKey(); key != 0) return key;
      continue;
    }
    WaitForInput(RemainingMs(deadline));
  }
  MoveReadyKeys();
  return QueuesEmpty(state) ? 0 : NextKey();
}

KeyCode KbdLastKey() { return KbdToInkey(state.last_key); }

RawKey KbdGetKey() {
  KbdState& k = Ready();
  for (;;) {
    MoveReadyKeys();
    if (QueuesEmpty(k)) {
      WaitForInput(-1);
      continue;
    }
    if (const RawKey key = NextKey(); key != 0) return key;
  }
}

RawKey KbdGetKeyUnrun() {
  KbdState& k = Ready();
  for (;;) {
    MoveReadyKeys();
    if (!QueuesEmpty(k)) return NextKey(false);
    WaitForInput(-1);
  }
}

bool KbdKeyAvailable() {
  const KbdState& k = Ready();
  return !QueuesEmpty(k) || KbdBiosReady();
}

int32_t KbdKeyboard(std::string_view text) {
  KbdState& k = Ready();
  if (text.empty()) return 0;
  if (k.stuff_head > 0) {
    std::memmove(k.stuff, k.stuff + k.stuff_head, k.stuff_length);
    k.stuff_head = 0;
  }
  const uint32_t needed = k.stuff_length + static_cast<uint32_t>(text.size());
  if (needed > k.stuff_capacity) {
    k.stuff = static_cast<uint8_t*>(MemResize(k.stuff, needed));
    k.stuff_capacity = needed;
  }
  std::memcpy(k.stuff + k.stuff_length, text.data(), text.size());
  k.stuff_length = needed;
  return static_cast<int32_t>(text.size());
}

void KbdClearTypeahead() {
  KbdClearQueues();
  platform::KeyDiscardPending();
  MouseTakeKey();
}

void KbdClearQueues() {
  KbdState& k = Ready();
  k.head = 0;
  k.count = 0;
  k.stuff_head = 0;
  k.stuff_length = 0;
}

void KbdWaitKeyAvailable() {
  Ready();
  while (!KbdKeyAvailable()) WaitForInput(-1);
}

bool KbdWaitKeyFor(double seconds) {
  Ready();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (!KbdKeyAvailable()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    WaitForInput(RemainingMs(deadline));
  }
  return true;
}

RawKey KbdPutKey(RawKey key) {
  KbdState& k = Ready();
  if (k.count == kTypeaheadSize) {
    if (SetBlock().bell) OutBell();
    return 0;
  }
  k.typeahead[(k.head + k.count) % kTypeaheadSize] = key;
  ++k.count;
  return key;
}

RawKey KbdPutKeyFirst(RawKey key) {
  KbdState& k = Ready();
  if (k.count == kTypeaheadSize) {
    if (SetBlock().bell) OutBell();
    return 0;
  }
  k.head = (k.head + kTypeaheadSize - 1) % kTypeaheadSize;
  k.typeahead[k.head] = key;
  ++k.count;
  return key;
}

void KbdPushKey(KeyCode code) { KbdPutKey(KbdFromInkey(code)); }

bool KbdBiosReady() {
  PumpSource();
  if (MousePendingKey() != 0) return true;
  const platform::KeyEvent* e = platform::KeyPeek();
  return e != nullptr && e->kind == platform::KeyEventKind::kKey;
}

RawKey KbdBiosRead() {
  for (;;) {
    PumpSource();
    if (const RawKey mouse = MouseTakeKey(); mouse != 0) return mouse;
    const platform::KeyEvent e = platform::KeyRead(-1);
    CheckEnd(&e);
    if (e.kind == platform::KeyEventKind::kKey && e.word != 0) return RawOfWord(e.word);
    if (e.kind == platform::KeyEventKind::kMouse) FeedMouse(e);
  }
}

void KbdResetForTest() { state = KbdState{}; }

void InputResetForTest() {
  KbdResetForTest();
  HotKeyResetForTest();
  MenuResetForTest();
  PickFileResetForTest();
  MouseResetForTest();
  platform::KeyScriptClear();
}

}  // namespace zemlak
