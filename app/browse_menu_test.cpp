#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/browse_commands.h"

namespace zemlak {
namespace {

struct ContainsCase {
  std::u32string_view text;
  std::string value;
  bool found;
  CodePage page = CodePage::k437;
};

TEST(FieldContains, ComparesWithoutRegardToCase) {
  const ContainsCase cases[] = {
      {U"meier", "MEIER     ", true},
      {U"meier", "Obermeier ", true},
      {U"MEIER", "obermeier", true},
      {U"müller", "M\x9aLLER GmbH", true},      // ü finds Ü
      {U"ärger", "\x8eRGER", true},             // ä finds Ä
      {U"öl", "K\x99LN", true},                 // ö finds Ö
      {U"muller", "M\x9aLLER", false},          // an umlaut is not its base letter
      {U"", "anything", true},
      {U"", "", true},
      {U"a b", "xa by", true},                   // inner blanks count
      {U"a b", "ab", false},
      {U"abc", "ab", false},
      {U"bc", "abc", true},                      // at the very end
      {U"abd", "ababd", true},                   // after a false start
      {U"zz", std::string(300, 'a') + "ZZ", true},  // longer than the 100-character texts
      {U"zz", std::string(300, 'a') + "Z", false},
      {U"müller", "M\xDCLLER", true, CodePage::k1252},   // 1252 Ü
      {U"müller", "M\x9aLLER", false, CodePage::k1252},  // 0x9A is š in 1252
      {U"šuster", "\x8AUSTER", true, CodePage::k1252},   // š finds Š
      {U"€", "10 \x80", true, CodePage::k1252},
      {U"„ja“", "\x84ja\x93", true, CodePage::k1252},
      {U"grüße", "GR\x9A\xE1" "E", true, CodePage::k850},
      {U"иванов", "\xC8\xC2\xC0\xCD\xCE\xC2", true, CodePage::k1251},  // ИВАНОВ
      {U"łódź", "\xA3\xD3" "D\x8F", true, CodePage::k1250},               // ŁÓDŹ
      {U"müller", "M\xC3\x9CLLER", true, CodePage::kUtf8},                 // MÜLLER
      {U"ller", "M\xC3\x9CLLER", true, CodePage::kUtf8},
      {U"ü", "M\xFCLLER", false, CodePage::kUtf8},  // no UTF-8: the placeholder
      {U"москва", "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", true, CodePage::kUtf8},
  };
  for (const ContainsCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.found, FieldContains(c.text, c.value, c.page));
  }
}

}  // namespace
}  // namespace zemlak
