#pragma once
// Light-bar menus (PROMPT and MENU TO): a circular list of prompts from the runtime
// heap, the menu nesting level and a stack of saved prompt lists, so that a menu run
// from a hot key inside another menu leaves the outer one untouched. Prompts are
// positioned in the current window; MENU TO reads keys with KbdGetKey.
#include <cstdint>
#include <string_view>

namespace zemlak {

// The message row of the prompts (cut to the window's last row).
constexpr int32_t kMenuMessageRow = 24;

// The hot-letter mark: the character after "#" is the prompt's hot letter.
constexpr char kMenuHotMark = '#';

// Drawing styles of MenuDrawItem.
enum class MenuStyle : int16_t { kSelected = 0, kNormal = 1 };

// PROMPT: appends a prompt (text with an optional "#" mark, message "" for none) and
// draws it in the normal style. The first prompt of a nested menu saves the list
// being built. Heap exhaustion raises kOutOfMemory. Returns 0.
int MenuPrompt(int32_t row, int32_t col, std::string_view text, std::string_view message);
// MENU TO: lets the user choose; `initial` 0 counts as 1, larger values wrap around.
// Returns the chosen prompt's number (1-based) or 0 on escape (or without prompts).
// The prompt list is freed and the list saved by its first prompt restored.
int32_t MenuTo(int32_t initial);
// Draws one prompt in `style`, exactly `width` cells (0: MenuItemWidth of the text);
// a text beginning with "@b" (either case) draws a separator bar. Returns the width.
int32_t MenuDrawItem(int32_t row, int32_t col, std::string_view text, MenuStyle style,
                     int32_t width);
// Visible width of a prompt text: its length, less one when it holds a "#" mark.
int32_t MenuItemWidth(std::string_view text);
// Frees every prompt of the list being built (CLEAR of the prompts).
void MenuFreePrompts();
// Saves the list being built on the stack and starts an empty one / restores the
// most recently saved list (nothing when the stack is empty).
void MenuPushPrompts();
void MenuPopPrompts();

// Called with 15 when a hot letter chose a prompt; READ keeps it as its exit code.
using MenuExitCodeHook = void (*)(int16_t code);
void MenuSetExitCodeHook(MenuExitCodeHook hook);

}  // namespace zemlak
