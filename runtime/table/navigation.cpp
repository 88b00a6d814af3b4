#include "runtime/table/navigation.h"

#include <algorithm>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/table/locate.h"
#include "runtime/table/locking.h"
#include "runtime/table/ndx.h"
#include "runtime/table/table_scope.h"

namespace zemlak {
namespace {

// DbAreaByNo, without a call for the current area.
WorkArea* AreaOf(int32_t area_no) { return area_no == 0 ? DbCurrent() : DbAreaByNo(area_no); }

void Relate(WorkArea& area) {
  if (!area.relations.empty()) DbRelate(area);
}

bool OnRecord(const WorkArea& area) { return area.rec_no >= 1 && area.rec_no <= area.RecCount(); }

// The record of the first (or last) key of the controlling index; a table with
// records whose index has none does not match it.
uint32_t IndexEdge(WorkArea& area, bool last) {
  const uint32_t rec = last ? IndexBottom(*area.order) : IndexTop(*area.order);
  if (rec == 0) RtError(RuntimeError::kNotInIndex);
  return rec;
}

// One step in the controlling index's order; at the end the index sets eof (bof)
// and stays on the last (first) key.
void IndexStep(WorkArea& area, bool forward) {
  const uint32_t rec = forward ? IndexNext(*area.order) : IndexPrev(*area.order);
  if (rec == 0) RtError(RuntimeError::kNotInIndex);
  area.rec_no = rec;
  Relate(area);
}

// The area's order: the controlling index's while the area has one and stands on a
// record, else record numbers; a walk keeps the order it started in. Both directions
// of SKIP and both ends of GO go through OrderEdge and OrderStep alone.
bool InIndexOrder(const WorkArea& area) { return area.order != nullptr && OnRecord(area); }

// The first (or last) record in the area's order; the table has records.
uint32_t OrderEdge(WorkArea& area, bool last) {
  if (area.order != nullptr) return IndexEdge(area, last);
  return last ? area.RecCount() : 1;
}

// One record on (or back) in index order or in record order. Past the end it sets
// eof (bof) and stays on the last (first) record.
void OrderStep(WorkArea& area, bool by_index, bool forward) {
  if (by_index) {
    IndexStep(area, forward);
    return;
  }
  if (forward && area.rec_no >= area.RecCount()) {
    area.eof = true;
  } else if (!forward && area.rec_no <= 1) {
    area.bof = true;
  } else {
    area.rec_no = forward ? area.rec_no + 1 : area.rec_no - 1;
  }
  Relate(area);
}

// Steps until a visible record or the end; at the end it walks back to the nearest
// visible record, keeping the end flag. In record order the walk back may reach the
// other end, whose flag stays as it was; in index order a set flag of the other end
// stops it before it starts, and is cleared.
uint32_t StepToVisible(WorkArea& area, bool forward) {
  const bool by_index = InIndexOrder(area);
  bool& at_end = forward ? area.eof : area.bof;
  bool& other_end = forward ? area.bof : area.eof;
  OrderStep(area, by_index, forward);
  while (!at_end && !DbIsVisible(area)) OrderStep(area, by_index, forward);
  if (at_end) {
    at_end = false;
    const bool other_before = other_end;
    if (!by_index) other_end = false;
    while (!other_end && !DbIsVisible(area)) OrderStep(area, by_index, !forward);
    at_end = true;
    other_end = by_index ? false : other_before;
  }
  return area.rec_no;
}

// Whether a walk has nothing to do but count records: record order, no filter,
// records marked deleted shown, no relation to follow and no access lock to take (none
// is needed, or an enclosing operation holds it: the record count is then current).
// Every record is then visible and a step reads nothing.
bool PlainWalk(const WorkArea& area) {
  return area.order == nullptr && !area.filter_on && area.relations.empty() &&
         (!DbShared(area) || area.lock_depth > 0) && !SetBlock().deleted;
}

// `steps` (not 0) records on or back in a plain walk, ending as that many single steps
// end: past the last (first) record the end flag is set and the pointer stays on it.
uint32_t PlainSkip(WorkArea& area, int64_t steps) {
  const int64_t at = area.rec_no;
  if (steps > 0) {
    const int64_t count = area.RecCount();
    if (steps > count - at) {
      area.rec_no = static_cast<uint32_t>(std::max(at, count));
      area.eof = true;
    } else {
      area.rec_no = static_cast<uint32_t>(at + steps);
    }
  } else if (-steps >= at) {
    area.rec_no = static_cast<uint32_t>(std::min<int64_t>(at, 1));
    area.bof = true;
  } else {
    area.rec_no = static_cast<uint32_t>(at + steps);
  }
  return area.rec_no;
}

}  // namespace

bool DbIsVisible(WorkArea& area) {
  const bool deleted_hidden = SetBlock().deleted;
  if ((!deleted_hidden && !area.filter_on) || !OnRecord(area)) return true;
  if (deleted_hidden && DbIsDeleted(area)) return false;
  return !(area.filter_on && area.filter_cond && area.filter_cond() == 0);
}

uint32_t DbReadRecord(WorkArea& area) {
  if (!OnRecord(area)) {
    std::fill(area.rec_buf.begin(), area.rec_buf.end(), dbf::kLiveFlag);
    area.buf_rec_no = 0;
    return area.rec_no;
  }
  DbFetchRecord(area);
  return area.rec_no;
}

std::span<const uint8_t> DbFetchRecord(WorkArea& area) {
  const std::span<const uint8_t> bytes = DbRecordBytes(area);
  std::copy_n(bytes.begin(), area.rec_buf.size(), area.rec_buf.begin());
  area.buf_rec_no = area.rec_no;
  return bytes;
}

int DbWriteRecord(WorkArea& area) {
  if (!OnRecord(area)) return 0;
  table_internal::RequireWritable(area);
  CachePutRecord(area.cache, area.rec_no, area.rec_buf);
  area.dirty = true;
  if (DbShared(area)) DbCountChange(area);
  return 0;
}

void DbSyncBuffer(WorkArea& area) {
  if (area.bof || area.eof) {
    std::fill(area.rec_buf.begin(), area.rec_buf.end(), dbf::kLiveFlag);
    area.buf_rec_no = 0;
  } else if (area.buf_rec_no != area.rec_no) {
    DbReadRecord(area);
  }
}

std::string_view DbRecordView(WorkArea& area) {
  const DbAccessGuard lock(area);
  DbSyncBuffer(area);
  return {reinterpret_cast<const char*>(area.rec_buf.data()), area.rec_buf.size()};
}

bool DbIsDeleted(WorkArea& area) {
  if (area.buf_rec_no != area.rec_no) DbReadRecord(area);
  return !area.rec_buf.empty() && area.rec_buf[0] == dbf::kDeletedFlag;
}

int32_t DbGoTo(int32_t n) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return -1;
  }
  DbAccessGuard lock(*area);
  const uint32_t count = area->RecCount();
  if (count == 0) {
    if (area->order != nullptr) IndexTop(*area->order);
    area->rec_no = 0;
    area->bof = true;
    area->eof = true;
  } else {
    area->bof = false;
    area->eof = false;
    if (n == kDbBottom || (n > 0 && static_cast<uint32_t>(n) > count)) {
      area->eof = n != kDbBottom;
      area->rec_no = OrderEdge(*area, true);
      if (!DbIsVisible(*area)) DbSkipBackward(*area);
    } else if (n <= 0) {
      area->rec_no = OrderEdge(*area, false);
      if (!DbIsVisible(*area)) DbSkipForward(*area);
    } else {
      area->rec_no = static_cast<uint32_t>(n);
      if (area->order != nullptr) IndexSync(*area, *area->order);
    }
  }
  Relate(*area);
  return static_cast<int32_t>(area->rec_no);
}

int32_t DbSkip(int32_t count) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) {
    RtSetStatus(RuntimeError::kNoTable);
    return -1;
  }
  // One access lock for the whole SKIP, not one per step.
  const DbAccessGuard lock(*area);
  int64_t n = count;
  if (n != 0) {
    if (area->eof) {
      if (area->bof) return 0;
      ++n;
      area->eof = false;
    } else if (area->bof) {
      --n;
      area->bof = false;
    }
  }
  if (area->order != nullptr && OnRecord(*area)) IndexSync(*area, *area->order);
  if (n != 0 && PlainWalk(*area)) return static_cast<int32_t>(PlainSkip(*area, n));
  // Once an end is reached every further step finds it again, so the loops stop there.
  if (n > 0) {
    for (int64_t i = 0; i < n && !area->eof; ++i) DbSkipForward(*area);
  } else if (n == 0) {
    DbSkipNone(*area);
  } else {
    for (int64_t i = 0; i < -n && !area->bof; ++i) DbSkipBackward(*area);
  }
  return static_cast<int32_t>(area->rec_no);
}

uint32_t DbSkipForward(WorkArea& area) {
  if (PlainWalk(area)) return PlainSkip(area, 1);
  DbAccessGuard lock(area);
  return StepToVisible(area, true);
}

// In index order the pointer rests on the first visible record, as in record order.
uint32_t DbSkipBackward(WorkArea& area) {
  if (PlainWalk(area)) return PlainSkip(area, -1);
  DbAccessGuard lock(area);
  return StepToVisible(area, false);
}

uint32_t DbSkipNone(WorkArea& area) {
  DbAccessGuard lock(area);
  const uint32_t count = area.RecCount();
  // An empty table keeps both ends set: there is no record to re-validate.
  if (count == 0) return area.rec_no;
  const uint32_t remembered = area.rec_no;
  area.bof = false;
  area.eof = false;
  // An index found not to match the table may be set aside by the sync.
  if (area.order != nullptr) IndexSync(area, *area.order);
  if (area.order != nullptr) {
    while (!area.eof && !DbIsVisible(area)) IndexStep(area, true);
    if (!DbIsVisible(area)) {
      area.rec_no = remembered;
      IndexSync(area, *area.order);
      Relate(area);
      while (!area.bof && !DbIsVisible(area)) IndexStep(area, false);
    }
    const bool visible = DbIsVisible(area);
    area.bof = !visible;
    area.eof = area.eof && !visible;
    return area.rec_no;
  }
  while (area.rec_no < count && !DbIsVisible(area)) {
    ++area.rec_no;
    Relate(area);
  }
  if (!DbIsVisible(area)) {
    area.rec_no = remembered;
    Relate(area);
    while (area.rec_no > 1 && !DbIsVisible(area)) {
      --area.rec_no;
      Relate(area);
    }
  }
  if (!DbIsVisible(area)) area.bof = true;
  return area.rec_no;
}

bool DbBof(int32_t area_no) {
  const WorkArea* area = AreaOf(area_no);
  return area == nullptr || area->bof;
}

bool DbEofOf(int32_t area_no) {
  const WorkArea* area = AreaOf(area_no);
  return area == nullptr || area->eof;
}

uint32_t DbRecNo(int32_t area_no) {
  const WorkArea* area = AreaOf(area_no);
  return area == nullptr ? 0 : area->rec_no;
}

uint32_t DbRecCount(int32_t area_no) {
  const WorkArea* area = AreaOf(area_no);
  return area == nullptr ? 0 : area->RecCount();
}

bool DbDeletedOf(int32_t area_no) {
  WorkArea* area = AreaOf(area_no);
  if (area == nullptr) return false;
  DbAccessGuard lock(*area);
  DbSyncBuffer(*area);
  return !area->rec_buf.empty() && area->rec_buf[0] == dbf::kDeletedFlag;
}

std::string DbDbf(int32_t area_no) {
  const WorkArea* area = AreaOf(area_no);
  return area == nullptr ? std::string() : std::string(area->file_name);
}

}  // namespace zemlak
