/*
 * Draws a modal question, which saves the screen, runs a two-prompt menu and restores the screen,
 * and a shadowed box that is left standing. The menu's choice is kept in the shared viewer state,
 * so that the next question can open on it.
 */
#include "app/dialogs.h"

#include <string>

#include "app/dialog_frame.h"
#include "app/viewer_state.h"
#include "runtime/input/menu.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

constexpr std::string_view kQuestionScreen = "meld";
constexpr std::string_view kShadowColour = "N/N";
constexpr std::string_view kShadowFrame = "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB";  // ████████

}  // namespace

int32_t AskYesNoRight(std::string_view question) { return StrLen(question) / 2 + 40 + 1; }

int16_t AskYesNo(std::string_view question, int16_t default_answer, int32_t start_on) {
  ScrSaveScreen(kQuestionScreen);
  const int32_t half = StrLen(question) / 2;
  const int32_t left = 36 - half;
  const int32_t right = AskYesNoRight(question);
  const int32_t width = right - left + 1;
  ScrBox(10, left, 13, right, kDialogFrame);
  ScrSay(11, left + 2, 'C', question);
  // Half the question's length cancels out, so Ja stands at column 34 and Nein at 40 whatever the
  // question: 25 characters give a box from 24 to 53, and 24 + 30 / 2 - 5 = 34.
  MenuPrompt(12, left + width / 2 - 5, " #Ja ", "");
  MenuPrompt(12, left + width / 2 + 1, " #Nein ", "");
  int32_t& last_answer = App().last_answer;
  last_answer = MenuTo(start_on != 0 ? start_on : last_answer);
  ScrRestoreScreen(kQuestionScreen);
  // Esc has to be sorted out first, or it would count as Nein below.
  if (last_answer == 0) return default_answer;
  return last_answer == 1 ? 1 : 0;
}

int32_t LastAnswer() { return App().last_answer; }

int ShowMessage(std::string_view text) {
  // 71 characters give 37: the box spans columns 2 to 77 and the text columns 4 to 74.
  const int32_t half = (StrLen(text) + 3) / 2;
  ShadowBox(12, 39 - half, 16, 40 + half, "");
  ScrSay(14, 41 - half, 'C', text);
  return 1;
}

void ShadowBox(int32_t top, int32_t left, int32_t bottom, int32_t right, std::string_view frame) {
  ScrClear(top, left, bottom, right);
  ScrBox(top, left, bottom, right, frame);
  const std::string colour = ScrSwapColor(kShadowColour);
  // This strip starts one row below the box's top and the next one two columns right of its left
  // edge, which makes the shadow fall to the lower right.
  ScrBox(top + 1, right + 1, bottom + 1, right + 2, kShadowFrame);
  ScrBox(bottom + 1, left + 2, bottom + 1, right + 2, kShadowFrame);
  ScrSetColor(colour);
}

}  // namespace zemlak
