#pragma once
// The dialogs of the record commands: the centred Ja/Nein question, which starts on
// the answer given last (LastAnswer, kept for the whole run), and the centred message
// box with a black shadow. The question puts the screen back exactly; the message box
// stays until the grid redraws over it.
#include <cstdint>
#include <string_view>

namespace zemlak {

// Asks `question` (at most 72 characters) in the colours in force, starting on the
// prompt `start_on` (1 Ja, 2 Nein; 0: the last answer). Returns 1 for Ja, 0 for Nein
// and `default_answer` for Esc; the choice (0 for Esc) becomes LastAnswer.
int16_t AskYesNo(std::string_view question, int16_t default_answer, int32_t start_on = 0);
// The rightmost column of AskYesNo's box for `question`.
int32_t AskYesNoRight(std::string_view question);
// The last choice of AskYesNo: 0 Esc (and at start), 1 Ja, 2 Nein.
int32_t LastAnswer();
// `text` (at most 74 characters) in a shadowed box around row 14. Returns 1.
int ShowMessage(std::string_view text);
// Clears the rectangle and draws `frame` (empty: the single frame) around it, with a
// shadow two columns wide on the right and one row high below, in black.
void ShadowBox(int32_t top, int32_t left, int32_t bottom, int32_t right, std::string_view frame);

}  // namespace zemlak
