#pragma once
// The message catalogs of the command line (gettext). The language comes from the
// user's locale as gettext reads it (LC_ALL, LC_MESSAGES, LANG, and LANGUAGE unless
// the locale is C); the catalogs lie beside the running program: `locale/` next to
// the binary in a build tree, the installed share/locale seen from an installed one.
// Only LC_MESSAGES is taken from the environment: numbers and character classes keep
// the C rules the runtime's conversions rely on. Translations come as UTF-8.
#include <string>
#include <string_view>

namespace zemlak::platform {

// Binds the catalogs of `domain` for the rest of the process. Until it is called, and
// where no catalog fits the locale, every text stays as given.
void MessagesOpen(std::string_view domain);

// The catalog's translation of `english`, or `english` itself. A translation lives as
// long as the process.
std::string_view MessageText(std::string_view english);
// The form for count `n` of the pair `singular`/`plural` (English: singular for 1),
// by the plural rule of the catalog in use.
std::string_view MessageTextPlural(std::string_view singular, std::string_view plural,
                                   unsigned long n);

// The language of the catalog in use, as its header names it ("de"); "" when none is.
std::string MessagesLanguage();

// The catalog directory found for the program at `binary`: `<dir>/locale` when it
// exists, else `<dir>/` followed by `installed` (the catalogs' place seen from the
// installed binary's directory). Pure but for the existence test.
std::string MessagesDirectoryFor(std::string_view binary, std::string_view installed);

}  // namespace zemlak::platform
