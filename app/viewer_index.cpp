#include "app/viewer_index.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/browse_commands.h"
#include "app/dialog_frame.h"
#include "app/dialogs.h"
#include "app/shared_use.h"
#include "app/viewer_state.h"
#include "runtime/core/path.h"
#include "runtime/core/progress.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/menu.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/display.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"

namespace zemlak {
namespace {

constexpr std::string_view kNoticeScreen = "ndx";
constexpr std::string_view kMissing = " nicht gefunden.";
constexpr std::string_view kRefused = " ist unbrauchbar und wird nicht gepflegt.";
constexpr std::string_view kStaleQuestion = " passt nicht zur Tabelle. Neu aufbauen ?";
constexpr std::string_view kStaleNotUsed = " passt nicht zur Tabelle und wird nicht benutzt.";
constexpr std::string_view kRebuilding = "Bitte warten ! Baue den Index neu auf: ";
constexpr std::string_view kLeftBehind = "Veraltet, mit zemlak --reindex neu aufbauen: ";
constexpr std::string_view kRecordOrder = "#Satznummer";
constexpr std::string_view kOrderTitle = " Reihenfolge ";
constexpr std::string_view kCurrentMark = "\xFB ";  // √
constexpr std::string_view kOtherMark = "  ";
// The longest texts a message box and the yes/no question hold.
constexpr size_t kMessageMax = 74;
constexpr size_t kQuestionMax = 72;
// Where the order list opens, beside the F10 menu's prompt.
constexpr int32_t kOrderTop = 6;
constexpr int32_t kOrderLeft = 5;
// Index names in the order list are cut to this many columns.
constexpr size_t kOrderNameMax = 40;

// The file name of `path` as the screen shows it, cut to `room` columns.
std::string Shown(std::string_view path, size_t room) {
  return platform::Cp437FromUtf8(PathFileName(path)).substr(0, room);
}

// "Index NAME" followed by `rest`, the name cut so that the whole fits `room`.
std::string AboutIndex(std::string_view path, std::string_view rest, size_t room) {
  constexpr std::string_view kIndex = "Index ";
  return std::string(kIndex) + Shown(path, room - kIndex.size() - rest.size()) + std::string(rest);
}

// `text` in the message box until a key is pressed (the hot keys held); the screen is
// then as before.
void Notice(const std::string& text) {
  KbdHoldHotKeys(true);
  const std::string colour = ScrSwapColor(kDialogColour);
  ScrSaveScreen(kNoticeScreen);
  ShowMessage(text.substr(0, kMessageMax));
  KbdInkey(0);
  ScrRestoreScreen(kNoticeScreen);
  ScrSetColor(colour);
  KbdHoldHotKeys(false);
}

// Whether the user wants index `path`, which does not match its table, rebuilt now.
bool AskRebuild(std::string_view path) {
  KbdHoldHotKeys(true);
  const std::string colour = ScrSwapColor(kDialogColour);
  const bool yes = AskYesNo(AboutIndex(path, kStaleQuestion, kQuestionMax), 0) == 1;
  ScrSetColor(colour);
  KbdHoldHotKeys(false);
  return yes;
}

// The progress box while index `path` is rebuilt; it stays until the grid redraws.
void ShowRebuilding(std::string_view path) {
  const std::string colour = ScrSwapColor(kDialogColour);
  ShowMessage(std::string(kRebuilding) + Shown(path, kMessageMax - kRebuilding.size()));
  ScrSetColor(colour);
  // Rebuilding a big index takes a while: the box is shown before it starts.
  platform::DisplayPresent();
  BrowseRefresh() = true;
}

// DbPrepareIndex under the access lock: on a shared table no other user's change is
// half made while the index is checked.
IndexPreparation PrepareLocked(WorkArea& area, const std::string& name) {
  const DbAccessGuard lock(area);
  return DbPrepareIndex(area, name);
}

// Prepares `name` for the current table; one that does not match the table is
// rebuilt first when the user agrees, the table may be written and nobody else has it
// open (the rebuild replaces the index file).
IndexPreparation Prepare(const std::string& name) {
  WorkArea& area = *DbCurrent();
  IndexPreparation p = PrepareLocked(area, name);
  if (p.verdict != IndexVerdict::kStale) return p;
  if (area.read_only || OthersHaveTable()) {
    Notice(AboutIndex(p.path, kStaleNotUsed, kMessageMax));
    return p;
  }
  if (!AskRebuild(p.path)) return p;
  const TableAlone alone;
  if (!alone.held()) {
    Notice(AboutIndex(p.path, kStaleNotUsed, kMessageMax));
    return p;
  }
  ShowRebuilding(p.path);
  const std::string problem = DbRebuildIndexFile(p.path);
  if (!problem.empty()) return {IndexVerdict::kUnusable, p.path, problem};
  return PrepareLocked(area, p.path);
}

// Rebuilds `index` of the current table with the progress box, the table the viewer's
// alone meanwhile; refused (the bell and why) while others have it open. False when
// refused, or cancelled with Esc (the index then as it was).
bool RebuildAlone(IndexFile& index) {
  const TableAlone alone;
  if (!alone.held()) {
    UiRefuse(kRebuildWhileShared);
    return false;
  }
  ShowRebuilding(index.full_name);
  try {
    DbRebuildIndex(*DbCurrent(), index);
  } catch (const RtCancelled&) {
    return false;
  }
  return true;
}

}  // namespace

void UseFirstIndexes(std::string_view table) {
  ViewerState& app = App();
  if (app.first_indexes.empty()) return;
  // Chosen again in a later pass (by whatever name), the table is edited with its
  // indexes again.
  if (app.indexed_table.empty()) app.indexed_table = table;
  std::error_code unknown;
  if (!std::filesystem::equivalent(app.indexed_table, std::string(table), unknown)) return;
  std::vector<std::string> paths;
  std::vector<std::string> notices;
  for (const std::string& name : app.first_indexes) {
    const IndexPreparation p = Prepare(name);
    switch (p.verdict) {
      case IndexVerdict::kUsable: paths.push_back(p.path); break;
      case IndexVerdict::kMissing:
        notices.push_back(AboutIndex(p.path, kMissing, kMessageMax));
        break;
      case IndexVerdict::kUnusable:
        notices.push_back(AboutIndex(p.path, kRefused, kMessageMax));
        break;
      case IndexVerdict::kStale: break;  // the user declined its rebuild
    }
  }
  std::vector<IndexSpec> specs;
  for (const std::string& path : paths) specs.push_back({path, {}, 'C'});
  DbSetIndex(specs);
  for (const std::string& text : notices) Notice(text);
}

IndexMismatchAnswer AskAboutMismatch(const IndexFile& index) {
  const std::string path(index.full_name);
  BrowseRefresh() = true;
  // A shared table's operation holds its access lock here, which other users wait for:
  // nothing is asked, and the notice waits until the grid's next key.
  if (index.area != nullptr && DbShared(*index.area)) {
    App().pending_notices.push_back(AboutIndex(path, kStaleNotUsed, kMessageMax));
    return IndexMismatchAnswer::kSetAside;
  }
  if (index.area != nullptr && index.area->read_only) {
    Notice(AboutIndex(path, kStaleNotUsed, kMessageMax));
    return IndexMismatchAnswer::kSetAside;
  }
  if (!AskRebuild(path)) return IndexMismatchAnswer::kSetAside;
  ShowRebuilding(path);
  return IndexMismatchAnswer::kRebuild;
}

bool ViewerHasIndexes() {
  const WorkArea* area = DbCurrent();
  return area != nullptr && !area->indexes.empty();
}

void ChooseOrder() {
  WorkArea& area = *DbCurrent();
  std::vector<std::string> names = {std::string(kRecordOrder)};
  int32_t current = 0;
  for (size_t i = 0; i < area.indexes.size(); ++i) {
    names.push_back("#" + Shown(area.indexes[i]->full_name, kOrderNameMax));
    if (area.indexes[i] == area.order) current = static_cast<int32_t>(i + 1);
  }
  int32_t width = 0;
  for (const std::string& name : names) width = std::max(width, MenuItemWidth(name));
  // The title stands in the top border, one column in.
  width = std::max(width + static_cast<int32_t>(kCurrentMark.size()),
                   static_cast<int32_t>(kOrderTitle.size()) + 1);
  const int32_t count = static_cast<int32_t>(names.size());
  const int32_t right = kOrderLeft + width + 1;
  ScrBox(kOrderTop, kOrderLeft, kOrderTop + count + 1, right, kDialogFrame);
  ScrSay(kOrderTop, kOrderLeft + 2, 'C', kOrderTitle);
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view mark = i == current ? kCurrentMark : kOtherMark;
    std::string prompt = std::string(mark) + names[static_cast<size_t>(i)];
    prompt.append(static_cast<size_t>(width - MenuItemWidth(prompt)), ' ');
    MenuPrompt(kOrderTop + 1 + i, kOrderLeft + 1, prompt, "");
  }
  const int32_t choice = MenuTo(current + 1);
  if (choice == 0 || choice - 1 == current) return;
  BrowseRefresh() = true;
  const int32_t wanted = choice - 1;
  if (wanted > 0) {
    IndexFile& index = *area.indexes[static_cast<size_t>(wanted - 1)];
    if (index.set_aside) {
      if (area.read_only) {
        Notice(AboutIndex(index.full_name, kStaleNotUsed, kMessageMax));
        return;
      }
      // Esc during the rebuild leaves the index set aside, the order as it was.
      if (!AskRebuild(index.full_name) || !RebuildAlone(index)) return;
    }
  }
  DbSetOrder(wanted);
}

void RebuildControllingIndex() {
  WorkArea* area = DbCurrent();
  if (area == nullptr || area->order == nullptr) {
    Alarm();
    return;
  }
  if (area->read_only) {
    UiRefuseReadOnly();
    return;
  }
  RebuildAlone(*area->order);
}

void ShowPendingNotices() {
  std::vector<std::string> notices;
  notices.swap(App().pending_notices);
  for (const std::string& text : notices) Notice(text);
}

std::string ControllingIndexName() {
  const WorkArea* area = DbCurrent();
  if (area == nullptr || area->order == nullptr) return {};
  return platform::Cp437FromUtf8(PathFileName(area->order->full_name));
}

void NoteIndexesLeftBehind() {
  WorkArea* area = DbCurrent();
  if (area == nullptr) return;
  std::string names;
  for (const std::string& path : DbIndexFilesBeside(*area)) {
    names += (names.empty() ? "" : ", ") + platform::Cp437FromUtf8(PathFileName(path));
  }
  if (!names.empty()) Notice(std::string(kLeftBehind) + names);
}

}  // namespace zemlak
