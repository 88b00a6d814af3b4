/*
 * Puts arguments into the slots of a message format after looking its translation up through the
 * platform. MsgText and MsgCount differ in that lookup alone; both hand the format to MsgFill,
 * which makes one pass from left to right and does not scan the text it puts in.
 */
#include "runtime/core/message.h"

#include <cctype>

#include "runtime/platform/messages.h"

namespace zemlak {

std::string MsgFill(std::string_view format, std::span<const std::string_view> args) {
  std::string out;
  std::size_t next = 0;  // the argument a plain "%s" takes
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      ++i;
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::size_t at = i + 1;
    std::size_t slot = next;
    // The cast matters where char is signed: a UTF-8 byte would reach isdigit as a negative value,
    // which is undefined.
    if (std::isdigit(static_cast<unsigned char>(format[at]))) {
      std::size_t number = 0;
      while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) {
        number = number * 10 + static_cast<std::size_t>(format[at] - '0');
        ++at;
      }
      if (at < format.size() && format[at] == '$' && number > 0) {
        slot = number - 1;
        ++at;
      } else {
        // With `at` at the end the test below fails and the "%" alone is copied; the digits follow
        // as plain text, so "%0$s" stays "%0$s".
        at = format.size();  // not a slot
      }
    }
    if (at >= format.size() || format[at] != 's') {
      out += c;
      ++i;
      continue;
    }
    if (slot < args.size()) out += args[slot];
    // A numbered slot moves the plain count too: after "%2$s" a plain "%s" takes the third
    // argument.
    next = slot + 1;
    i = at + 1;
  }
  return out;
}

std::string MsgText(std::string_view format, std::initializer_list<std::string_view> args) {
  return MsgFill(platform::MessageText(format), std::span(args.begin(), args.size()));
}

std::string MsgCount(unsigned long n, std::string_view singular, std::string_view plural,
                     std::initializer_list<std::string_view> args) {
  return MsgFill(platform::MessageTextPlural(singular, plural, n),
                 std::span(args.begin(), args.size()));
}

ErrorLanguage MsgLanguage() {
  return platform::MessagesLanguage().starts_with("de") ? ErrorLanguage::kGerman
                                                        : ErrorLanguage::kEnglish;
}

}  // namespace zemlak
