#pragma once
// Texts for the users of the command line, in their language. A text is an English
// format whose translation the message catalog gives, with its arguments put in at
// "%s" in order (a translation may take them as "%1$s", "%2$s" ... in another order;
// "%%" is a percent sign). Every text the command line shows passes through here, so
// that a text added later is translated by adding it to the catalog's .po files
// (po/); the catalogs are bound by the command line only, so elsewhere (the viewer,
// the tests) the English stands.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/error_codes.h"

namespace zemlak {

// Marks `english` for the catalog where it is translated later, by MsgText of the
// constant that holds it. Returns it unchanged.
constexpr std::string_view MsgId(std::string_view english) { return english; }

// The translation of `format` with `args` put in.
std::string MsgText(std::string_view format, std::initializer_list<std::string_view> args = {});
// As MsgText, with the form of `singular`/`plural` for count `n`.
std::string MsgCount(unsigned long n, std::string_view singular, std::string_view plural,
                     std::initializer_list<std::string_view> args = {});

// `format` with `args` put in, untranslated. A "%" before anything but "s", "N$s" or
// "%" stands as it is; a slot without its argument stays empty.
std::string MsgFill(std::string_view format, std::span<const std::string_view> args);

// The language of the runtime's own error texts (RtErrorText) that goes with the
// messages: German when the catalog in use is German, else English.
ErrorLanguage MsgLanguage();

}  // namespace zemlak
