#include "runtime/platform/key_source.h"

#include <ncurses.h>
#include <poll.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/platform/display.h"
#include "runtime/platform/terminal.h"

namespace zemlak::platform {
namespace {

struct SourceState {
  std::deque<KeyEvent> script;                   // headless events
  std::deque<KeyEvent> lookahead;                // terminal events read ahead by KeyPeek
  std::unordered_map<int, KeyWord> curses_keys;  // curses key code -> key word
  bool curses_keys_built = false;
  int idle_wakeups = 0;  // readable wake-ups in a row from which curses read nothing
};

constexpr int kMaxIdleWakeups = 64;

SourceState state;

// Maps every key capability of the terminal's description to the key code curses
// gives for it (extended names included), so that decoding follows the terminal.
// Codes of other capabilities are decoded from their sequences when they come.
void BuildCursesKeys(SourceState& s) {
  s.curses_keys_built = true;
  const char* term = std::getenv("TERM");
  const int per_level = term != nullptr && std::string_view(term).starts_with("linux") ? 10 : 12;
  for (const NamedKey& key : TerminfoKeys(per_level)) {
    const std::string name(key.capability);
    char* sequence = tigetstr(name.c_str());
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1) || *sequence == '\0') {
      continue;
    }
    const int code = key_defined(sequence);
    if (code > 0) s.curses_keys.emplace(code, key.word);
  }
}

KeyEvent KeyOf(KeyWord word) { return {KeyEventKind::kKey, word}; }

// A curses key code that no capability of ours names (the description gives a
// sequence a meaning of its own, such as ^Z as the suspend key): the sequence that
// curses bound to it, decoded as the terminal sent it.
std::optional<KeyWord> WordOfBoundSequence(int code) {
  char* bound = keybound(code, 0);
  if (bound == nullptr) return std::nullopt;
  const std::string sequence(bound);
  std::free(bound);
  if (sequence.size() == 1) return KeyWordOfUnicode(static_cast<unsigned char>(sequence[0]));
  if (sequence.empty() || sequence[0] != '\x1b') return std::nullopt;
  const Decoded d =
      DecodeEscape({reinterpret_cast<const uint8_t*>(sequence.data()), sequence.size()}, true);
  if (d.status != DecodeStatus::kKey || d.length != sequence.size()) return std::nullopt;
  return d.word;
}

KeyEvent MouseOf(const MEVENT& m) {
  uint16_t flags = 0;
  const mmask_t left_press =
      BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED;
  const mmask_t right_press =
      BUTTON3_PRESSED | BUTTON3_CLICKED | BUTTON3_DOUBLE_CLICKED | BUTTON3_TRIPLE_CLICKED;
  if (m.bstate & left_press) flags |= kMouseFlagLeftPressed;
  if (m.bstate & right_press) flags |= kMouseFlagRightPressed;
  if (m.bstate & BUTTON1_RELEASED) flags |= kMouseFlagLeftReleased;
  if (m.bstate & BUTTON3_RELEASED) flags |= kMouseFlagRightReleased;
  if (m.bstate & REPORT_MOUSE_POSITION) flags |= kMouseFlagMoved;
  KeyEvent e{KeyEventKind::kMouse};
  e.mouse_flags = flags;
  e.row = m.y;
  e.col = m.x;
  return e;
}

// After an Esc from curses: gathers what follows at once and decodes it; whatever
// belongs to later keys goes back to curses' queue.
KeyEvent ReadEscape() {
  std::string bytes = "\x1b";
  Decoded decoded;
  for (;;) {
    wint_t ch = 0;
    const int r = wget_wch(TerminalKeyWindow(), &ch);
    if (r == ERR) {
      decoded = DecodeEscape({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, true);
      break;
    }
    if (r == KEY_CODE_YES || ch >= 0x80 || ch == 27) {
      if (r == KEY_CODE_YES) {
        ungetch(static_cast<int>(ch));
      } else {
        unget_wch(static_cast<wchar_t>(ch));
      }
      decoded = DecodeEscape({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, true);
      break;
    }
    bytes.push_back(static_cast<char>(ch));
    decoded = DecodeEscape({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, false);
    if (decoded.status != DecodeStatus::kIncomplete) break;
  }
  for (std::size_t i = bytes.size(); i-- > decoded.length;) {
    unget_wch(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
  }
  return decoded.status == DecodeStatus::kKey ? KeyOf(decoded.word) : KeyEvent{};
}

// What curses has ready now: nullopt when nothing, kNone for input that is no key.
std::optional<KeyEvent> ReadCursesNow(SourceState& s) {
  if (!s.curses_keys_built) BuildCursesKeys(s);
  wtimeout(TerminalKeyWindow(), 0);
  wint_t ch = 0;
  const int r = wget_wch(TerminalKeyWindow(), &ch);
  if (r == ERR) return std::nullopt;
  if (r == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) {
      DisplayTerminalResized();
      return KeyEvent{KeyEventKind::kResize};
    }
    if (ch == KEY_MOUSE) {
      // curses hands out queued mouse events newest first; take them all, oldest
      // first, so that a press that came with its release in one read is kept.
      std::vector<KeyEvent> events;
      MEVENT m{};
      while (getmouse(&m) == OK) events.push_back(MouseOf(m));
      s.lookahead.insert(s.lookahead.end(), events.rbegin(), events.rend());
      return KeyEvent{};
    }
    const auto it = s.curses_keys.find(static_cast<int>(ch));
    if (it != s.curses_keys.end()) return it->second != 0 ? KeyOf(it->second) : KeyEvent{};
    const std::optional<KeyWord> word = WordOfBoundSequence(static_cast<int>(ch));
    s.curses_keys.emplace(static_cast<int>(ch), word.value_or(0));
    return word ? KeyOf(*word) : KeyEvent{};
  }
  if (ch == 27) return ReadEscape();
  KeyEvent typed = KeyOf(KeyWordOfUnicode(ch).value_or(kKeyWordNoForm));
  typed.character = static_cast<char32_t>(ch);
  return ch != 0 ? typed : KeyEvent{};
}

// Reads ahead until an event is found or curses has nothing more; true when found.
bool FillLookahead(SourceState& s) {
  while (s.lookahead.empty()) {
    const std::optional<KeyEvent> e = ReadCursesNow(s);
    if (!e) break;
    s.idle_wakeups = 0;
    if (e->kind != KeyEventKind::kNone) s.lookahead.push_back(*e);
  }
  return !s.lookahead.empty();
}

// Presents the display, then blocks until terminal input is ready, `timeout_ms`
// passes (-1: no limit) or a signal arrives. kEnd when the terminal has hung up.
KeyEventKind WaitTerminal(int timeout_ms) {
  DisplayPresent();
  pollfd p{TerminalInputFd(), POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return KeyEventKind::kNone;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? KeyEventKind::kEnd
                                                           : KeyEventKind::kKey;
}

KeyEvent TakeFront(std::deque<KeyEvent>& q) {
  const KeyEvent e = q.front();
  q.pop_front();
  return e;
}

void SleepMs(int ms) {
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

KeyEvent ReadScript(SourceState& s, int timeout_ms) {
  // A pause marker holds back what follows until a wait passes it.
  while (!s.script.empty() && s.script.front().kind == KeyEventKind::kNone) {
    if (timeout_ms == 0) return {};
    s.script.pop_front();
  }
  if (!s.script.empty()) return TakeFront(s.script);
  DisplayPresent();
  if (timeout_ms < 0) return {KeyEventKind::kEnd};
  if (timeout_ms > 0) SleepMs(timeout_ms);
  return {};
}

}  // namespace

KeyEvent KeyRead(int timeout_ms) {
  SourceState& s = state;
  if (!TerminalActive()) return ReadScript(s, timeout_ms);
  if (FillLookahead(s)) return TakeFront(s.lookahead);
  if (timeout_ms == 0) return {};
  const KeyEventKind ready = WaitTerminal(timeout_ms);
  if (ready == KeyEventKind::kNone) return {};
  const int idle_before = ++s.idle_wakeups;
  if (FillLookahead(s)) return TakeFront(s.lookahead);
  // A terminal that stays readable without ever giving input has gone away.
  if (ready == KeyEventKind::kEnd ||
      (s.idle_wakeups == idle_before && s.idle_wakeups >= kMaxIdleWakeups)) {
    return {KeyEventKind::kEnd};
  }
  return {};
}

const KeyEvent* KeyPeek() {
  SourceState& s = state;
  if (!TerminalActive()) {
    const bool ready = !s.script.empty() && s.script.front().kind != KeyEventKind::kNone;
    return ready ? &s.script.front() : nullptr;
  }
  return FillLookahead(s) ? &s.lookahead.front() : nullptr;
}

void KeyDiscardPending() {
  SourceState& s = state;
  if (!TerminalActive()) {
    s.script.clear();
    return;
  }
  while (FillLookahead(s)) s.lookahead.clear();
}

void KeyScriptClear() { state.script.clear(); }

void KeyScriptPush(const KeyEvent& event) { state.script.push_back(event); }

void KeyScriptPushWords(std::span<const KeyWord> words) {
  for (KeyWord w : words) state.script.push_back(KeyOf(w));
}

int KeyScriptRemaining() { return static_cast<int>(state.script.size()); }

}  // namespace zemlak::platform
