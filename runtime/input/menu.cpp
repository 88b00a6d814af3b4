/*
 * Builds light-bar menus as a ring of heap prompts and runs the key loop that picks one.
 * MenuPrompt appends to the list in the shared state and draws it; MenuTo highlights the current
 * prompt, moves or chooses by key, reads the result, then frees the list and restores the saved
 * one. A hot key may start another menu inside the key read. For that MenuTo raises the level, so
 * the first inner prompt recognises the outer list and pushes it, and the inner MenuTo pops it
 * again.
 */
#include "runtime/input/menu.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "runtime/core/heap.h"
#include "runtime/core/settings.h"
#include "runtime/input/input_testing.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/values/collate.h"

namespace zemlak {
namespace {

constexpr int16_t kHotLetterExitCode = 15;
constexpr char kSeparatorLeft = '\xC3';   // ├
constexpr char kSeparatorLine = '\xC4';   // ─
constexpr char kSeparatorRight = '\xB4';  // ┤

// One prompt, its text stored right behind it in the same heap chunk.
struct Prompt {
  int16_t row = 0;
  int16_t col = 0;
  int16_t number = 0;
  // The nesting level at which the prompt was made; MenuPrompt compares it with the current level
  // to tell an outer menu's list from its own.
  int16_t level = 0;
  // The links form a ring: a single prompt points to itself, and first->previous is the last
  // prompt. Walks therefore end by count or on meeting the start, not on nullptr.
  Prompt* previous = nullptr;
  Prompt* next = nullptr;
  char* message = nullptr;  // heap copy; nullptr for none
  uint32_t message_length = 0;
  uint32_t text_length = 0;

  // this + 1 is the first byte behind the struct, where MenuPrompt copied the text. It has no
  // terminating zero and goes away with the prompt.
  std::string_view Text() const { return {reinterpret_cast<const char*>(this + 1), text_length}; }
  std::string_view Message() const { return {message, message_length}; }
};

// A list set aside: only the pointers move, the prompts stay where they are. MenuPushPrompts fills
// the members by position, so their order matters.
struct SavedList {
  Prompt* first = nullptr;
  Prompt* current = nullptr;
  int16_t count = 0;
  int32_t message_row = kMenuMessageRow;
  SavedList* below = nullptr;
};

struct MenuState {
  Prompt* first = nullptr;
  Prompt* current = nullptr;
  int16_t count = 0;
  int16_t level = 0;
  int32_t message_row = kMenuMessageRow;
  SavedList* saved = nullptr;  // top of the stack of saved lists
  MenuExitCodeHook exit_code_hook = nullptr;
  bool clear_registered = false;
};

MenuState state;

// The prompt's hot letter: the character after "#", else its first non-blank.
char HotLetter(std::string_view text) {
  // A mark at the very end has no letter behind it, so "Ende#" falls back to 'E'. An empty or
  // blank text gives '\0'.
  if (const std::size_t mark = text.find(kMenuHotMark);
      mark != std::string_view::npos && mark + 1 < text.size()) {
    return text[mark + 1];
  }
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? '\0' : text[first];
}

uint8_t Upper(uint8_t ch) { return static_cast<uint8_t>(StrUpperChar(static_cast<char>(ch))); }

Prompt* Advance(Prompt* p, int32_t steps) {
  for (int32_t i = 0; i < steps; ++i) p = p->next;
  return p;
}

void DrawPrompt(const Prompt* p, MenuStyle style) {
  MenuDrawItem(p->row, p->col, p->Text(), style, 0);
}

void ShowMessage(const Prompt* p) {
  if (p->message_length == 0) return;
  const Window* w = WinCurrent();
  if (w->height == 0) return;
  // In a window of 10 rows the default row 24 becomes 9. The height check above keeps this from
  // becoming -1.
  const int32_t row = std::min<int32_t>(state.message_row, w->height - 1);
  // The whole window width is written, so a short message also wipes out the rest of a longer one.
  WinSayN(static_cast<uint16_t>(row), 0, p->Message().substr(0, w->width), w->width);
}

// The prompt under the mouse pointer, or nullptr.
Prompt* PromptUnderMouse() {
  MenuState& s = state;
  const int32_t row = MouseRow();
  const int32_t col = MouseCol();
  Prompt* p = s.first;
  for (int16_t i = 0; i < s.count; ++i, p = p->next) {
    // The range uses the stored length, mark included: a text of 13 characters at column 2 covers
    // columns 2 to 14.
    if (p->row == row && col >= p->col && col < p->col + static_cast<int32_t>(p->text_length)) {
      return p;
    }
  }
  return nullptr;
}

// The first prompt after `from` (going round to `from` itself) with hot letter `key`.
Prompt* PromptWithLetter(Prompt* from, uint8_t key) {
  Prompt* p = from;
  do {
    // Stepping before comparing makes equal letters take turns: with two S prompts and the first
    // one current, 's' finds the second.
    p = p->next;
    if (Upper(static_cast<uint8_t>(HotLetter(p->Text()))) == Upper(key)) return p;
  } while (p != from);
  return nullptr;
}

}  // namespace

int32_t MenuItemWidth(std::string_view text) {
  const int32_t length = static_cast<int32_t>(text.size());
  return text.find(kMenuHotMark) != std::string_view::npos ? length - 1 : length;
}

int32_t MenuDrawItem(int32_t row, int32_t col, std::string_view text, MenuStyle style,
                     int32_t width) {
  if (width == 0) width = MenuItemWidth(text);
  const Window* w = WinCurrent();
  const uint8_t standard = w->colors.standard;
  if (text.size() >= 2 && text[0] == '@' && (text[1] == 'b' || text[1] == 'B')) {
    std::string bar(1, kSeparatorLeft);
    // The bar is wider than the items it divides: width 6 gives 8 line cells and two corners, 10
    // cells starting at col - 1.
    bar.append(std::max(width + 2, 0), kSeparatorLine);
    bar += kSeparatorRight;
    // At column 0 there is no cell for the left corner; dropping it keeps the line cells in their
    // columns.
    if (col == 0) bar.erase(0, 1);
    WinWrite(static_cast<uint16_t>(row), static_cast<uint16_t>(std::max(col - 1, 0)), bar,
             static_cast<uint32_t>(bar.size()), standard);
    return width;
  }
  std::string shown;
  std::size_t hot = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kMenuHotMark) {
      // The position counts in the text without marks: "A#bc" is shown as "Abc" with hot = 1.
      if (hot == std::string::npos) hot = shown.size();
      continue;
    }
    shown += text[i];
  }
  const uint8_t attribute = style == MenuStyle::kSelected ? w->colors.enhanced : standard;
  WinWrite(static_cast<uint16_t>(row), static_cast<uint16_t>(col), shown,
           static_cast<uint32_t>(std::max(width, 0)), attribute);
  // Without a mark hot is npos and fails the size test, as does a mark at the end. The width test
  // keeps the accent from landing outside a cut item.
  if (style == MenuStyle::kNormal && hot < shown.size() && static_cast<int32_t>(hot) < width) {
    WinPutCharAttr(static_cast<uint16_t>(row), static_cast<uint16_t>(col + hot),
                   static_cast<uint8_t>(shown[hot]), w->colors.accent);
  }
  int32_t after = col + width;
  // An item ending at the right edge leaves the position on its last cell: column 70 and width 10
  // in 80 columns give 79, not 80.
  if (after >= WinCurrent()->visible_columns && after > 0) after -= 1;
  WinSetPos(static_cast<uint16_t>(row), static_cast<uint32_t>(std::max(after, 0)));
  return width;
}

int MenuPrompt(int32_t row, int32_t col, std::string_view text, std::string_view message) {
  MenuState& s = state;
  if (!s.clear_registered) {
    SetRegisterClear(ClearTarget::kPrompts, MenuFreePrompts);
    s.clear_registered = true;
  }
  // This must come before the number is taken, since pushing resets the count and the new list
  // starts at 1. A first prompt with no list before it pushes the empty state, which gives MenuTo
  // an entry to pop.
  if (s.first == nullptr || s.first->level < s.level) MenuPushPrompts();
  void* chunk = MemAlloc(static_cast<uint32_t>(sizeof(Prompt) + text.size()));
  Prompt* p = new (chunk) Prompt{};
  p->row = static_cast<int16_t>(row);
  p->col = static_cast<int16_t>(col);
  p->level = s.level;
  p->number = static_cast<int16_t>(s.count + 1);
  p->text_length = static_cast<uint32_t>(text.size());
  std::memcpy(p + 1, text.data(), text.size());
  if (!message.empty()) {
    p->message = static_cast<char*>(MemAlloc(static_cast<uint32_t>(message.size())));
    std::memcpy(p->message, message.data(), message.size());
    p->message_length = static_cast<uint32_t>(message.size());
  }
  if (s.first == nullptr) {
    p->previous = p->next = p;
    s.first = s.current = p;
  } else {
    Prompt* last = s.first->previous;
    p->previous = last;
    p->next = s.first;
    last->next = p;
    s.first->previous = p;
  }
  ++s.count;
  DrawPrompt(p, MenuStyle::kNormal);
  return 0;
}

int32_t MenuTo(int32_t initial) {
  MenuState& s = state;
  if (s.first == nullptr) return 0;
  // From here on the list counts as an outer one: its prompts carry a lower level than those a hot
  // key adds.
  ++s.level;
  // Nothing output while the menu runs reaches a printer or a file.
  std::optional<OutConsoleOnly> console_only;
  console_only.emplace();
  WinSetFlag(false);
  // Initial 7 with 5 prompts gives (7 - 1) % 5 = 1 step, the second prompt; 0 and negative values
  // give the first.
  s.current = Advance(s.first, (std::max(initial, 1) - 1) % s.count);
  bool chosen = false;
  bool escaped = false;
  for (;;) {
    ShowMessage(s.current);
    DrawPrompt(s.current, MenuStyle::kSelected);
    // Tested only after drawing, so a prompt chosen by its hot letter is still highlighted and its
    // message shown.
    if (chosen) break;
    Prompt* const before = s.current;
    const RawKey key = KbdGetKey();
    switch (key) {
      case kKeyEnter:
      case kKeyCtrlW:
      case kKeyCtrlEnd:
        chosen = true;
        break;
      case kKeyEsc:
      case kKeyMouseRight:
        chosen = escaped = true;
        break;
      case kKeyHome:
      case kKeyPgUp:
        s.current = s.first;
        break;
      case kKeyEnd:
      case kKeyPgDn:
        s.current = s.first->previous;
        break;
      case kKeyUp:
      case kKeyLeft:
        s.current = s.current->previous;
        break;
      case kKeyDown:
      case kKeyRight:
        s.current = s.current->next;
        break;
      case kKeyMouseLeft:
        if (!MouseEnabled()) break;
        // The first click on a prompt selects it, a second one chooses it. A click beside the
        // prompts gives nullptr, which never equals the current prompt, and is ignored.
        if (Prompt* p = PromptUnderMouse(); p == s.current) {
          chosen = true;
        } else if (p != nullptr) {
          s.current = p;
        }
        break;
      default:
        if (key > 0 && key < 256) {
          if (Prompt* p = PromptWithLetter(s.current, static_cast<uint8_t>(key))) {
            s.current = p;
            chosen = true;
            if (s.exit_code_hook != nullptr) s.exit_code_hook(kHotLetterExitCode);
          }
        }
        break;
    }
    if (s.current != before) DrawPrompt(before, MenuStyle::kNormal);
  }
  // Has to be read before MenuFreePrompts releases the prompt.
  const int32_t result = escaped ? 0 : s.current->number;
  MenuFreePrompts();
  --s.level;
  MenuPopPrompts();
  console_only.reset();
  WinSetFlag(true);
  return result;
}

void MenuFreePrompts() {
  MenuState& s = state;
  Prompt* p = s.first;
  for (int16_t i = 0; i < s.count; ++i) {
    // Fetched before the prompt is freed, because the link lies in the freed chunk.
    Prompt* next = p->next;
    MemFree(p->message);
    MemDelete(p);
    p = next;
  }
  s.first = s.current = nullptr;
  s.count = 0;
}

void MenuPushPrompts() {
  MenuState& s = state;
  SavedList* saved =
      MemNew<SavedList>(s.first, s.current, s.count, s.message_row, s.saved);
  s.saved = saved;
  s.first = s.current = nullptr;
  s.count = 0;
}

void MenuPopPrompts() {
  MenuState& s = state;
  SavedList* saved = s.saved;
  if (saved == nullptr) return;
  // The current list is overwritten, not freed, so MenuTo frees it first.
  s.first = saved->first;
  s.current = saved->current;
  s.count = saved->count;
  s.message_row = saved->message_row;
  s.saved = saved->below;
  MemDelete(saved);
}

void MenuSetExitCodeHook(MenuExitCodeHook hook) { state.exit_code_hook = hook; }

// Forgets the lists without freeing them. The cleared flag makes the next MenuPrompt register the
// CLEAR step again.
void MenuResetForTest() { state = MenuState{}; }

}  // namespace zemlak
