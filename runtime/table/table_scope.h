#pragma once
// What every command over records or every change of a table shares: the scope of
// ALL, the verdict of a condition, and the check that a table may be written. Not
// part of the engine's interface.
#include <cstdint>

#include "runtime/table/work_area.h"

namespace zemlak::table_internal {

// The count a scope of ALL records runs with.
constexpr int32_t kAllRecords = 0x3FFFFFFF;

// The verdict of a condition on the current record; an empty condition qualifies.
inline int Evaluate(const DbCondition& cond) { return cond ? cond() : 1; }

// Raises kReadOnly (the table's name noted as the failing file) when `area` may only
// be read: called by every change before anything is written.
void RequireWritable(const WorkArea& area);

}  // namespace zemlak::table_internal
