#pragma once
// Values as the runtime passes them between SAY, GET, the browser and output:
// a one-letter type tag with its payload, and the display of a value of any type.
// Pictures are applied by the picture module above this one, through the hook
// below; this unit owns only that hook. It never reads a table itself: the
// caller passes the field's bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemlak {

// The type letters used in calls and in field descriptors.
enum class ValueType : char {
  kText = 'C',
  kNumber = 'N',
  kDate = 'D',
  kLogical = 'L',
  kMemo = 'M',
  kInteger = 'I',
};

// The letter of `type` ("C", "N", ...).
constexpr char ValTypeLetter(ValueType type) { return static_cast<char>(type); }
// The type of a letter (upper case only); nullopt for a letter that names none.
std::optional<ValueType> ValTypeFromLetter(char letter);

// One value. `text` holds C and M texts and D dates (8 characters YYYYMMDD, 8
// blanks when empty); `number` holds N; `integer` holds I; `logical` holds L.
// The payload members that do not belong to `type` stay at their empty values.
struct Value {
  ValueType type = ValueType::kText;
  std::string text;
  double number = 0;
  int32_t integer = 0;
  bool logical = false;

  static Value Text(std::string_view text);
  static Value Memo(std::string_view text);
  static Value Date(std::string_view date8);  // cut or padded with blanks to 8
  static Value Number(double number);
  static Value Integer(int32_t integer);
  static Value Logical(bool logical);
};

// A field of the current record as the display needs it: its type letter, its
// bytes as stored (`length` bytes, not trimmed) and its descriptor's decimals.
struct ValField {
  ValueType type = ValueType::kText;
  std::string_view raw;
  int length = 0;
  int decimals = 0;
};

// Display of a value through a picture: `picture` and `second_picture` are the
// two picture texts as SAY and GET received them (either may be empty). The
// picture module installs it when it starts.
using ValPictureHook = std::string (*)(const Value& value, std::string_view picture,
                                       std::string_view second_picture);
// Installs the picture hook; nullptr removes it.
void ValSetPictureHook(ValPictureHook hook);

// The display text of `value` (mode "V"). C, N and I go through the picture hook
// whenever one is installed (it also knows the default templates of an empty
// picture); without a hook they show plainly: the text unchanged, the number as
// NumFormat in the settings' number width and decimals, the whole number in width
// 10. D shows in the current date format, L as "J" or "N", M as its text.
std::string ValFormat(const Value& value, std::string_view picture = {},
                      std::string_view second_picture = {});

// The display text of a field (mode "F"). N: the bytes read with NumVal and shown
// through the picture, or with both pictures empty through ValFieldPicture; C:
// the bytes through the picture; D: the date in the current format; L: "T" when
// the byte is one of "jJyYtT", else "F"; M: "MEMO". Without a hook, N shows as
// NumFormat in the field's length with the decimals ValFieldPicture would use,
// C unchanged. `raw` beyond `length` is ignored.
std::string ValFormatField(const ValField& field, std::string_view picture = {},
                           std::string_view second_picture = {});

// The default picture of a field shown without one: for D the current date
// format applied to "99999999"; for N NumMask of the length, with the settings'
// decimals when fixed is on and they are non-zero, else the field's decimals;
// "" for the other types.
std::string ValFieldPicture(const ValField& field);

}  // namespace zemlak
