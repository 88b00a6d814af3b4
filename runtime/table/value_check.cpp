/*
 * Chooses the byte rule for a field's type letter in either case; letters that DbTypeChecked
 * rejects reach the default of DbValueValid and accept any bytes, so both switches must list the
 * same letters.
 */
#include "runtime/table/value_check.h"

namespace zemlak {
namespace {

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

bool DbTypeChecked(char type) {
  switch (Upper(type)) {
    case 'N': case 'F': case 'D': case 'L': case 'M': return true;
    default: return false;
  }
}

bool DbValueValid(char type, std::string_view bytes) {
  if (bytes.empty()) return true;
  switch (Upper(type)) {
    case 'N': case 'F': return DbNumberValid(bytes);
    case 'D': return DbDateValid(bytes);
    case 'L': return DbLogicalValid(bytes);
    case 'M': return DbNumberValid(bytes, false);
    default: return true;
  }
}

}  // namespace zemlak
