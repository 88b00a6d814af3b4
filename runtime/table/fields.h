#pragma once
// Field access and REPLACE: resolves field references ("NAME" or "ALIAS->NAME", names
// in any case, blanks around them tolerated), reports a table's structure, reads a
// field of the current record as its stored bytes, and stores a value of the field's
// type into the record, writing it back through the block cache.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/table/work_area.h"

namespace zemlak {

// The value REPLACE stores: a text for C, D (8 digits YYYYMMDD) and M fields (the 10
// characters of a block number), a number for N fields, a logical for L fields.
// A text given to an N or L field is read the way the field would be (NumVal; the
// first letter one of "TYOJ"). Other mismatches leave the field as it is.
using FieldValue = std::variant<std::string_view, double, bool>;

// Resolves `ref`. With `place` null the alias part selects the area, which is stored
// in `place` (a rejected alias raises the runtime error of its pending code, kNoTable
// or kBadArea; an alias of an unused area raises kBadArea); otherwise the whole
// reference is a field name of `place`. Returns the field or nullptr.
FieldDesc* DbFieldLookup(WorkArea*& place, std::string_view ref);

// FCOUNT(): fields of area `area_no` (0: current), 0 without a table.
int32_t DbFieldCount(int32_t area_no = 0);
// FIELD(n): name of field n (from 1); empty when out of range or without a table.
std::string DbFieldName(int32_t n, int32_t area_no = 0);
// Field n (from 1) of area `area_no`, or nullptr; for its type, length and decimals.
const FieldDesc* DbFieldByNo(int32_t n, int32_t area_no = 0);
// TYPE() of a field reference: its type letter, or "U" when it names no field of an
// open table. Never raises.
std::string DbType(std::string_view ref);

// The field's stored bytes in the current record of its area (blanks at BOF/EOF).
// A reference naming no field raises kNoField.
std::string DbFieldGet(std::string_view ref);
std::string DbFieldGet(const FieldDesc& field);
// As DbFieldGet, as a view into the record buffer: valid until the next table call.
std::string_view DbFieldView(const FieldDesc& field);
// As DbFieldGet, into `out`; returns the field length.
uint16_t DbFieldRead(std::string& out, std::string_view ref);
// Whether the field's first character, in upper case, is one of "TYOJ". Raises kNoField.
bool DbFieldLogical(std::string_view ref);
// The field read as a number: with a fraction when the field has decimals or a length
// of 10 or more, otherwise as a whole number. Raises kNoField.
double DbFieldNumber(std::string_view ref);

// REPLACE: stores `value` into the current record of the field's area and writes the
// record back. Nothing happens at BOF or EOF. Numbers are stored as STR(value, len,
// dec); texts of C fields are cut or padded with blanks. A reference naming no field
// raises kNoField. Returns 0.
int DbReplace(std::string_view ref, const FieldValue& value);
int DbReplace(const FieldDesc& field, const FieldValue& value);

}  // namespace zemlak
