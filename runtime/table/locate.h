#pragma once
// LOCATE, CONTINUE and FOUND(), the filter hook, and relations that reposition child
// work areas after every move of their parent. A relation never outlives either of
// its two work areas: closing a table removes the relations on both sides.
#include <cstdint>
#include <string_view>

#include "runtime/table/work_area.h"

namespace zemlak {

// LOCATE: count 0 is ALL from the top, n >= 1 NEXT n from the current record. Stops on
// the first record for which `cond` qualifies (FOUND() true), or at EOF or when `cond`
// returns -1 (FOUND() false). A NEXT scope that runs out keeps FOUND() as it was.
// Returns FOUND(); false with pending code kNoTable without a current table. A cancel
// of the search (RtCancelled passes through) puts back the pointer, FOUND() and the
// last LOCATE's condition and scope as they were.
bool DbLocate(int32_t count, const DbCondition& cond);
// CONTINUE: one step forward, then the rest of the last LOCATE's scope.
// Returns FOUND(); false with pending code kNoTable without a current table. A cancel
// puts the pointer back where CONTINUE began.
bool DbContinue();
// FOUND() of area `area_no` (0: current); false without a table.
bool DbFound(int32_t area_no = 0);

// Installs `cond` as the current table's filter (an empty condition removes it).
// Records for which it returns 0 are passed over by GO TOP, GO BOTTOM and SKIP.
// No current table: kNoTable.
void DbSetFilter(DbCondition cond);

// SET RELATION: from the current area to the area `child_alias` with a key of type
// 'C', 'N' or 'I' (record number). Without `additive` the current area's relations are
// cleared first; an empty alias only clears. No current table raises kNoTable; an
// unknown child raises kBadArea. Only 'I' relations take effect while indexes are not supported; a
// relation without a key function moves nothing.
void DbSetRelation(std::string_view child_alias, bool additive, char key_type, RelationKeyFn key);
// Repositions the children of `parent` from its current record. A child that is itself
// a parent being repositioned (a cycle, or a table related to itself) is left alone.
void DbRelate(WorkArea& parent);
// Removes `area`'s relations to its children (and their back links).
void DbClearRelations(WorkArea& area);

}  // namespace zemlak
