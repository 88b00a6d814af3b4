/*
 * Runs short samples of known language and encoding through CpGuess and compares the page it
 * settles on, including the samples without a byte above ASCII, which must give no page.
 */
#include "runtime/values/code_page_guess.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zemlak {
namespace {

struct GuessCase {
  const char* name;
  std::string_view sample;
  std::optional<CodePage> page;
};

// The short samples lean on the order of ties: \x81 is ü in 437 and in 850, so "Gr\x81n" scores 1
// under both, and 437 stays because a later page must score strictly more.
const GuessCase kGuesses[] = {
    {"German in 437", "M\x81ller  K\x94ln  Stra\xE1" "e  B\x84" "ckerei  \x8E" "rger \x99l \x9A" "bel",
     CodePage::k437},
    {"German in 1252", "M\xFCller  K\xF6ln  Stra\xDF" "e  B\xE4" "ckerei  \xC4rger \xD6l \xDC" "bel",
     CodePage::k1252},
    {"one umlaut in 437", "Gr\x81n", CodePage::k437},
    {"one umlaut in 1252", "Gr\xFCn", CodePage::k1252},
    {"sharp s alone in 437", "Stra\xE1" "e", CodePage::k437},
    {"sharp s alone in 1252", "Stra\xDF" "e", CodePage::k1252},
    {"French in 850", "Cr\x88me br\x96l\x82" "e \xD4t\x82", CodePage::k850},
    {"Russian in 1251", "\xCC\xEE\xF1\xEA\xE2\xE0 \xC8\xE2\xE0\xED\xEE\xE2", CodePage::k1251},
    {"Czech in 1250", "P\xF8\xEDli\x9A \xBEluou\xE8k\xFD k\xF9\xF2", CodePage::k1250},
    {"UTF-8", "M\xC3\xBCller K\xC3\xB6ln", CodePage::kUtf8},
    {"ASCII only", "Mueller Koeln 12345", std::nullopt},
    {"empty", "", std::nullopt},
};

TEST(CodePageGuess, TheLettersTheBytesFormNameTheCodePage) {
  for (const GuessCase& c : kGuesses) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.page, CpGuess(c.sample));
  }
}

}  // namespace
}  // namespace zemlak
