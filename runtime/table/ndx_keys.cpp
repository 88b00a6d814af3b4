// The key registry, key encoding and key comparison.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/table_names.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

struct Registered {
  std::string name;  // as registered: an index file's name or path
  IndexKeyFn key;
  char key_type;
  IndexOrder order;
};

struct KeyState {
  std::vector<Registered> registry;  // registration order
};
KeyState state;

// Names of any length are compared whole: two long names that only begin alike
// name two indexes.
bool SameName(std::string_view a, std::string_view b) {
  return table_internal::EqualsIgnoreCase(a, b);
}

std::string DoubleBytes(double value) {
  std::string bytes(ndx::kNumericKeyLen, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

double BytesDouble(std::string_view bytes) {
  double value = 0;
  // Bytes that a short input lacks stay zero, and an empty key reads as 0.
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

// The number a numeric or date key stands for.
double NumberOf(char key_type, const KeyValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  const std::string& text = std::get<std::string>(value);
  if (key_type == 'D') return DateTextToDays(text);
  // Reads the leading number of the text: "12abc" gives 12, and text without a number gives 0.
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

void DbRegisterIndexKey(std::string_view name, IndexKeyFn key, char key_type, IndexOrder order) {
  for (Registered& entry : state.registry) {
    if (SameName(entry.name, name)) {
      entry.key = std::move(key);
      entry.key_type = key_type;
      entry.order = order;
      return;
    }
  }
  state.registry.push_back({std::string(name), std::move(key), key_type, order});
}

// Text is returned without padding, so that a short search text can match as a prefix in
// IndexCompareText; IndexKeyOf pads it for storing. A value that is not text gives an empty key on
// a character index.
std::string IndexSearchKey(const IndexFile& index, const KeyValue& value) {
  if (index.key_type == 'C') {
    if (const std::string* text = std::get_if<std::string>(&value)) return *text;
    return std::string();
  }
  return DoubleBytes(NumberOf(index.key_type, value));
}

std::string IndexKeyOf(IndexFile& index) {
  // The key function reads the fields of the index's own table.
  WorkArea* current = DbCurrent();
  if (index.area != nullptr) DbSetCurrent(index.area);
  const KeyValue value = index.key_function ? index.key_function() : KeyValue(std::string());
  // Puts the caller's work area back, since the switch above is meant just for the key function.
  DbSetCurrent(current);
  std::string key = IndexSearchKey(index, value);
  // Stored keys have a fixed width: with key length 4, "AB" gets two blanks and "ABCDE" is cut to
  // "ABCD".
  key.resize(index.key_len, index.key_type == 'C' ? ' ' : '\0');
  return key;
}

int IndexCompareText(IndexOrder order, std::string_view stored, std::string_view key) {
  if (order == IndexOrder::kCollation) return StrCompare(stored, key);
  const size_t common = std::min(stored.size(), key.size());
  const int c = std::memcmp(stored.data(), key.data(), common);
  if (c != 0) return c;
  // Without the exact setting a key that begins the stored text is equal: "SMI" matches "SMITH",
  // and an empty key matches everything. A key longer than the stored text sorts after it.
  if (!SetBlock().exact) return key.size() > common ? -1 : 0;
  const std::string_view left = stored.substr(common);
  const std::string_view right = key.substr(common);
  const size_t l = left.find_first_not_of(' ');
  const size_t r = right.find_first_not_of(' ');
  // With the exact setting blanks in the rest do not count: "AB  " equals "AB", while "ABC"
  // against "AB" gives 67, the code of C.
  const int a = l == std::string_view::npos ? 0 : static_cast<uint8_t>(left[l]);
  const int b = r == std::string_view::npos ? 0 : static_cast<uint8_t>(right[r]);
  return a - b;
}

int IndexCompare(const IndexFile& index, std::string_view stored, std::string_view key) {
  if (index.key_type == 'C') return IndexCompareText(index.order, stored, key);
  const double a = BytesDouble(stored);
  const double b = BytesDouble(key);
  // Two doubles of which neither is less, NaN included, compare as equal.
  return a < b ? -1 : (b < a ? 1 : 0);
}

namespace ndx_internal {

namespace {
constexpr uint16_t kSpelledRoom = 8;
uint16_t SpelledRoom(uint16_t key_len) { return std::min(key_len, kSpelledRoom); }
}  // namespace

uint16_t OrderKeyWidth(const IndexFile& index) {
  if (index.key_type != 'C') return ndx::kNumericKeyLen;
  if (index.order == IndexOrder::kBytes) return index.key_len;
  return static_cast<uint16_t>(index.key_len + SpelledRoom(index.key_len) +
                               (SetBlock().exact ? 0 : 1));
}

bool OrderKey(const IndexFile& index, std::string_view key, std::string& out) {
  out.clear();
  if (index.key_type != 'C') {
    // IEEE bits with the sign bit flipped, and every other bit for negatives, order as
    // the numbers do; both zeros are one number.
    double value = BytesDouble(key);
    if (value != value) return false;
    if (value == 0) value = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 63) != 0 ? ~bits : bits | uint64_t{1} << 63;
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(bits >> shift));
    return true;
  }
  if (index.order == IndexOrder::kBytes) {
    out.assign(key);
    return true;
  }
  if (key.find('\0') != std::string_view::npos || key.find("s\xE1") != std::string_view::npos) {
    return false;
  }
  const uint32_t spelled = StrCollationBytes(key, out);
  const size_t width = size_t{index.key_len} + SpelledRoom(index.key_len);
  if (out.size() > width || (index.unique && spelled > 0)) return false;
  // Keys are compared over their whole length: the shorter spelling goes on in blanks.
  out.resize(width, static_cast<char>(StrWeight(' ')));
  // With EXACT off a key that runs out first, having fewer umlauts spelled out than one
  // equal to it so far, sorts before it; the other way round they are equal.
  if (!SetBlock().exact) out.push_back(static_cast<char>(spelled));
  return true;
}

bool LookUpKey(std::string_view file_name, IndexKeyFn& key, char& key_type, IndexOrder& order) {
  for (const Registered& entry : state.registry) {
    if (SameName(entry.name, file_name)) {
      key = entry.key;
      key_type = entry.key_type;
      order = entry.order;
      return true;
    }
  }
  return false;
}

void ResetKeysForTest() { state = KeyState(); }

}  // namespace ndx_internal
}  // namespace zemlak
