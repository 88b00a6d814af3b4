/*
 * Keeps a cached list of the current table's marked records. The hide/show switch uses it to
 * refuse a view with nothing left in it, and the status text uses it to turn a record number into
 * a place among the shown records. The list is built by a full scan when first needed, so code
 * that changes a mark must call AppForgetMarked afterwards, as the recall does. Whether marked
 * records are hidden is held in the runtime's settings block, not here.
 */
#include "app/deleted_records.h"

#include <algorithm>
#include <vector>

#include "app/browse_commands.h"
#include "app/journal.h"
#include "runtime/core/cache.h"
#include "runtime/core/settings.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"

namespace zemlak {
namespace {

constexpr std::string_view kHidePrompt = "#Gel\x94schte verbergen     ";
constexpr std::string_view kShowPrompt = "#Gel\x94schte zeigen        ";
constexpr std::string_view kAllMarked = "Alle S\x84tze sind als gel\x94scht markiert";

// The marked records of the table as counted last, in record order.
struct MarkedState {
  const WorkArea* area = nullptr;
  uint32_t count = 0;
  bool known = false;
  std::vector<uint32_t> marked;
};
MarkedState marks;

const std::vector<uint32_t>& Marked() {
  WorkArea* area = DbCurrent();
  // A mark set or cleared while table and record count stay the same is not noticed here; only
  // AppForgetMarked forces a new scan then.
  if (marks.known && marks.area == area && marks.count == DbRecCount()) return marks.marked;
  marks = MarkedState{area, DbRecCount(), true, {}};
  if (area == nullptr) return marks.marked;
  for (uint32_t r = 1; r <= area->RecCount(); ++r) {
    if (CacheGetRecord(area->cache, r, false)[0] == dbf::kDeletedFlag) marks.marked.push_back(r);
  }
  return marks.marked;
}

}  // namespace

int16_t ToggleDeleted() {
  bool& hidden = SetBlock().deleted;
  // An empty table is refused as well: 0 marked equals 0 records.
  if (!hidden && Marked().size() == DbRecCount()) {
    Alarm();
    AppShowNotice(kAllMarked);
    return 0;
  }
  hidden = !hidden;
  // The record shown may be one now hidden: the next one shown takes its place.
  DbSkip(0);
  // No shown record follows, so the last one shown is taken.
  if (DbEof()) DbGoTo(kDbBottom);
  BrowseRefresh() = true;
  ShowRecordPosition();
  return 0;
}

std::string_view DeletedPrompt() { return SetBlock().deleted ? kShowPrompt : kHidePrompt; }

int16_t RecallRecord() {
  if (DbReadOnly()) {
    UiRefuseReadOnly();
    return 0;
  }
  if (!DbDeleted()) {
    Alarm();
    return 0;
  }
  const uint32_t rec_no = DbRecNo();
  // Must come before DbRecall: a refused change leaves the record as it was.
  if (!AppChangeBegin(undo::ChangeKind::kRecall, rec_no)) return 0;
  DbRecall(1);
  DbCommit();
  AppChangeEnd();
  AppForgetMarked();
  DbGoTo(static_cast<int32_t>(rec_no));
  BrowseRefresh() = true;
  ShowRecordPosition();
  return 0;
}

std::string HiddenStatus(size_t room) {
  if (!SetBlock().deleted || DbCurrent() == nullptr) return {};
  const std::vector<uint32_t>& marked = Marked();
  const uint32_t rec_no = DbRecNo();
  // With records 3, 8 and 20 of 37 marked and the grid on 15, two marked ones lie before it: place
  // 13 of 34 shown.
  const auto before = static_cast<uint32_t>(
      std::lower_bound(marked.begin(), marked.end(), rec_no) - marked.begin());
  const uint32_t shown = DbRecCount() - static_cast<uint32_t>(marked.size());
  const std::string place =
      std::to_string(DbEof() || rec_no == 0 ? shown : rec_no - before) + "/" + std::to_string(shown);
  const std::string hidden = std::to_string(marked.size());
  // Longest form first: "13/34 (3 gelöscht)" takes 18 columns, "13/34 (3)" takes 9.
  for (const std::string& text : {place + " (" + hidden + " gel\x94scht)", place + " (" + hidden + ")"}) {
    if (text.size() <= room) return text;
  }
  return place;
}

void AppForgetMarked() { marks = MarkedState{}; }

}  // namespace zemlak
