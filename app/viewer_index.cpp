/*
 * Tries each index name with DbPrepareIndex first, hands those without a problem to DbSetIndex
 * together in their given order, and then reports the others one by one. The table's path is kept
 * in App().indexed_table, so later passes can be compared with it.
 */
#include "app/viewer_index.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/dialogs.h"
#include "app/viewer_state.h"
#include "runtime/input/keyboard.h"
#include "runtime/platform/cp437.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/work_area.h"

namespace zemlak {
namespace {

constexpr std::string_view kRefusedScreen = "ndx";
constexpr std::string_view kRefused = " ist unbrauchbar und wird nicht gepflegt.";
constexpr size_t kMessageMax = 74;

}  // namespace

void UseFirstIndexes(std::string_view table) {
  ViewerState& app = App();
  if (app.first_indexes.empty()) return;
  // Chosen again in a later pass (by whatever name), the table is edited with its
  // indexes again.
  if (app.indexed_table.empty()) app.indexed_table = table;
  std::error_code unknown;
  // With an error code nothing is thrown; a failed comparison counts as another table.
  if (!std::filesystem::equivalent(app.indexed_table, std::string(table), unknown)) return;
  const std::vector<std::string>& names = app.first_indexes;
  std::vector<IndexSpec> specs;
  std::vector<std::string> refused;
  for (const std::string& name : names) {
    if (DbPrepareIndex(*DbCurrent(), name).empty()) {
      specs.push_back({name, {}, 'C'});
    } else {
      refused.push_back(name);
    }
  }
  DbSetIndex(specs);
  for (const std::string& name : refused) {
    std::string text = "Index " + platform::Cp437FromUtf8(name);
    // The name is cut, not the reason: 74 - 41 leaves 33 characters, 27 of them for the name after
    // "Index ".
    text = text.substr(0, kMessageMax - kRefused.size()) + std::string(kRefused);
    ScrSaveScreen(kRefusedScreen);
    ShowMessage(text);
    KbdInkey(0);
    ScrRestoreScreen(kRefusedScreen);
  }
}

}  // namespace zemlak
