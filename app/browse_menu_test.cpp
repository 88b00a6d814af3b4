#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/browse_commands.h"

namespace zemlak {
namespace {

struct ContainsCase {
  std::string_view text;
  std::string value;
  bool found;
  CodePage page = CodePage::k437;
};

TEST(FieldContains, ComparesWithoutRegardToCase) {
  const ContainsCase cases[] = {
      {"meier", "MEIER     ", true},
      {"meier", "Obermeier ", true},
      {"MEIER", "obermeier", true},
      {"m\x81ller", "M\x9aLLER GmbH", true},      // ü finds Ü
      {"\x84rger", "\x8eRGER", true},             // ä finds Ä
      {"\x94l", "K\x99LN", true},                 // ö finds Ö
      {"muller", "M\x9aLLER", false},             // an umlaut is not its base letter
      {"", "anything", true},
      {"", "", true},
      {"a b", "xa by", true},                     // inner blanks count
      {"a b", "ab", false},
      {"abc", "ab", false},
      {"bc", "abc", true},                        // at the very end
      {"abd", "ababd", true},                     // after a false start
      {"zz", std::string(300, 'a') + "ZZ", true},  // longer than the 100-character texts
      {"zz", std::string(300, 'a') + "Z", false},
      {"m\x81ller", "M\xDCLLER", true, CodePage::k1252},   // 1252 Ü
      {"m\x81ller", "M\x9aLLER", false, CodePage::k1252},  // 0x9A is š in 1252
      {"gr\x81\xE1" "e", "GR\x9A\xE1" "E", true, CodePage::k850},
  };
  for (const ContainsCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.value);
    EXPECT_EQ(c.found, FieldContains(c.text, c.value, c.page));
  }
}

}  // namespace
}  // namespace zemlak
