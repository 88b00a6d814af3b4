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
#include "runtime/platform/cp437.h"
#include "runtime/platform/key_source.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr uint32_t kInitialStuffSize = 20;

// Both queues live on the runtime heap; the state itself holds no owning objects,
// so a test can forget it after the heap has been reset.
// A key in the typeahead queue, with the character it was typed as (0: none known).
struct QueuedKey {
  RawKey key = 0;
  char32_t character = 0;
};

struct KbdState {
  QueuedKey* typeahead = nullptr;  // ring of kTypeaheadSize keys
  int head = 0;
  int count = 0;
  uint8_t* stuff = nullptr;  // stuff_length characters from stuff_head on
  uint32_t stuff_capacity = 0;
  uint32_t stuff_head = 0;
  uint32_t stuff_length = 0;
  RawKey last_key = 0;
  char32_t last_character = 0;  // of the key last taken from the queues
  bool resized = false;         // the screen was resized during the last wait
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
    if (taken.kind == platform::KeyEventKind::kResize) state.resized = true;
  }
}

// The character a key stands for: `typed` when the source knew it, else the code page
// 437 character of a RawKey 32..255; 0 for keys without one.
char32_t CharacterOf(RawKey key, char32_t typed) {
  if (typed >= 0x20 && typed != 0x7F) return typed;
  return key >= 32 && key <= 255 ? platform::Cp437ToUnicode(static_cast<uint8_t>(key)) : 0;
}

// Blocks for at most `timeout_ms` (-1 without limit) until the source delivers an
// event; a key goes into the typeahead queue, a mouse report to the mouse, a resize
// is remembered for the waits that end on it.
void WaitForInput(int timeout_ms) {
  const platform::KeyEvent e = platform::KeyRead(timeout_ms);
  CheckEnd(&e);
  if (e.kind == platform::KeyEventKind::kKey && e.word != 0) {
    KbdPutKey(RawOfWord(e.word), e.character);
  }
  if (e.kind == platform::KeyEventKind::kMouse) FeedMouse(e);
  if (e.kind == platform::KeyEventKind::kResize) state.resized = true;
}

// The next key of the key source or the mouse (KbdBiosRead), with its character.
QueuedKey ReadBios();

// Moves the keys that the source or the mouse has ready into the typeahead queue
// while it has room; the others wait at the source, as keys wait in the BIOS buffer,
// so that a pasted text longer than the queue loses nothing.
void MoveReadyKeys() {
  while (state.count < kTypeaheadSize && KbdBiosReady()) {
    const QueuedKey next = ReadBios();
    KbdPutKey(next.key, next.character);
  }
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
    const RawKey stuffed = ch == ';' ? kKeyEnter : KbdFromInkey(ch);
    k.last_character = CharacterOf(stuffed, 0);
    return stuffed;
  }
  const QueuedKey queued = k.typeahead[k.head];
  const RawKey key = queued.key;
  k.head = (k.head + 1) % kTypeaheadSize;
  --k.count;
  k.last_key = key;
  k.last_character = queued.character;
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
  k.typeahead = static_cast<QueuedKey*>(MemAlloc(kTypeaheadSize * sizeof(QueuedKey)));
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

char32_t KbdLastCharacter() { return state.last_character; }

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

bool KbdWaitKeyAvailable() {
  Ready();
  state.resized = false;
  while (!KbdKeyAvailable()) {
    if (state.resized) return false;
    WaitForInput(-1);
  }
  return true;
}

bool KbdWaitKeyFor(double seconds) {
  Ready();
  state.resized = false;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (!KbdKeyAvailable()) {
    if (state.resized || std::chrono::steady_clock::now() >= deadline) return false;
    WaitForInput(RemainingMs(deadline));
  }
  return true;
}

RawKey KbdPutKey(RawKey key, char32_t character) {
  KbdState& k = Ready();
  if (k.count == kTypeaheadSize) {
    if (SetBlock().bell) OutBell();
    return 0;
  }
  k.typeahead[(k.head + k.count) % kTypeaheadSize] = {key, CharacterOf(key, character)};
  ++k.count;
  return key;
}

RawKey KbdPutKeyFirst(RawKey key, char32_t character) {
  KbdState& k = Ready();
  if (k.count == kTypeaheadSize) {
    if (SetBlock().bell) OutBell();
    return 0;
  }
  k.head = (k.head + kTypeaheadSize - 1) % kTypeaheadSize;
  k.typeahead[k.head] = {key, CharacterOf(key, character)};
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

RawKey KbdBiosRead() { return ReadBios().key; }

namespace {

QueuedKey ReadBios() {
  for (;;) {
    PumpSource();
    if (const RawKey mouse = MouseTakeKey(); mouse != 0) return {mouse, 0};
    const platform::KeyEvent e = platform::KeyRead(-1);
    CheckEnd(&e);
    if (e.kind == platform::KeyEventKind::kKey && e.word != 0) {
      return {RawOfWord(e.word), e.character};
    }
    if (e.kind == platform::KeyEventKind::kMouse) FeedMouse(e);
    if (e.kind == platform::KeyEventKind::kResize) state.resized = true;
  }
}

}  // namespace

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
