/*
 * Searches the current table for a record that meets a condition, resumes that search, and keeps
 * child work areas in step with their parent. The condition and the remaining scope are stored in
 * the work area, which is how a later continue picks up where the last match stopped. Both search
 * entry points take a snapshot first and restore it if a cancel is thrown. Relations are stored
 * twice, in the parent and as a back link in the child, so both lists must change together.
 */
#include "runtime/table/locate.h"

#include <algorithm>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/progress.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_scope.h"

namespace zemlak {
namespace {

struct RelateState {
  // Parents whose children are being repositioned; a relation that leads back to one
  // of them (a cycle) is not followed again.
  std::vector<const WorkArea*> parents;
};
// Shared by nested DbRelate calls: moving a child can reposition its own children in turn, and the
// stack of parents ends such a chain.
RelateState state;

}  // namespace

namespace {

// What LOCATE changes in its area, put back when the search is cancelled.
struct LocateState {
  uint32_t rec_no;
  bool bof;
  bool eof;
  bool found;
  int32_t locate_left;
  DbCondition locate_cond;
};

LocateState Remember(const WorkArea& area) {
  return {area.rec_no, area.bof, area.eof, area.found, area.locate_left, area.locate_cond};
}

void PutBack(WorkArea& area, const LocateState& was) {
  // The move comes before the flags are restored, since it can change them itself.
  if (area.RecCount() > 0 && was.rec_no >= 1) DbGoTo(static_cast<int32_t>(was.rec_no));
  area.bof = was.bof;
  area.eof = was.eof;
  area.found = was.found;
  area.locate_left = was.locate_left;
  area.locate_cond = was.locate_cond;
}

bool Search(WorkArea& area, int32_t count, const DbCondition& cond) {
  area.locate_cond = cond;
  if (count == 0) {
    DbGoTo(kDbTop);
    count = table_internal::kAllRecords;
  } else if (!area.eof) {
    DbGoTo(static_cast<int32_t>(area.rec_no));
  }
  RtJob job(JobKind::kSearch, area.RecCount());
  while (count-- > 0) {
    // At EOF the condition is not evaluated; -1 ends the search as not found, 0 goes on, and other
    // values are a match.
    const int verdict = area.eof ? -1 : table_internal::Evaluate(area.locate_cond);
    if (verdict != 0) {
      // The loop test has already counted this record. With NEXT 3 from record 5 and a match on 6,
      // 1 is left, so CONTINUE tests only record 7.
      area.locate_left = count;
      area.found = verdict != -1;
      break;
    }
    // No skip follows the last record of the scope, so the pointer stays on it.
    if (count != 0) DbSkipForward(area);
    job.Step(area.rec_no);
  }
  return area.found;
}

}  // namespace

bool DbLocate(int32_t count, const DbCondition& cond) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return false;
  }
  const LocateState was = Remember(*area);
  try {
    return Search(*area, count, cond);
  } catch (const RtCancelled&) {
    PutBack(*area, was);
    throw;
  }
}

bool DbContinue() {
  WorkArea* area = DbCurrent();
  if (area == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return false;
  }
  const LocateState was = Remember(*area);
  try {
    DbSkipForward(*area);
    // A spent scope must stop here, because Search takes a count of 0 as ALL from the top.
    if (area->locate_left == 0) {
      area->found = false;
      return false;
    }
    const DbCondition cond = area->locate_cond;
    return Search(*area, area->locate_left, cond);
  } catch (const RtCancelled&) {
    PutBack(*area, was);
    throw;
  }
}

bool DbFound(int32_t area_no) {
  const WorkArea* area = DbAreaByNo(area_no);
  return area != nullptr && area->found;
}

void DbSetFilter(DbCondition cond) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  // Tested before the move below, which may leave `cond` empty.
  area->filter_on = static_cast<bool>(cond);
  area->filter_cond = std::move(cond);
}

void DbSetRelation(std::string_view child_alias, bool additive, char key_type, RelationKeyFn key) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  if (child_alias.empty() || !additive) DbClearRelations(*area);
  if (child_alias.empty()) return;
  WorkArea* child = nullptr;
  if (DbAreaLookup(child, child_alias) == -1 || child == nullptr) RtError(RuntimeError::kBadArea);
  // The key is copied here and moved only into the back link, its last use.
  area->relations.push_back({child, key_type, key});
  child->child_of.push_back({area, key_type, std::move(key)});
}

void DbRelate(WorkArea& parent) {
  state.parents.push_back(&parent);
  WorkArea* const previous = DbCurrent();
  for (const Relation& relation : parent.relations) {
    // Without a controlling index only record-number relations can be followed.
    if (relation.area->order != nullptr || relation.key_type != 'I' || !relation.key) continue;
    const auto& parents = state.parents;
    if (std::find(parents.begin(), parents.end(), relation.area) != parents.end()) continue;
    const KeyValue key = relation.key();
    const double* number = std::get_if<double>(&key);
    WorkArea& child = *relation.area;
    DbSetCurrent(&child);
    if (parent.eof) {
      child.eof = true;
    } else {
      // Clamping keeps the cast within int32_t: a key of 3e9 becomes 2000000000. A key that is not
      // a number goes to 0.
      DbGoTo(number == nullptr ? 0 : static_cast<int32_t>(std::clamp(*number, -2.0, 2.0e9)));
    }
  }
  DbSetCurrent(previous);
  state.parents.pop_back();
}

void DbClearRelations(WorkArea& area) {
  for (const Relation& relation : area.relations) {
    // Drops every back link to `area` at once, so a second relation to the same child finds none
    // left.
    std::erase_if(relation.area->child_of, [&area](const Relation& r) { return r.area == &area; });
  }
  area.relations.clear();
}

}  // namespace zemlak
