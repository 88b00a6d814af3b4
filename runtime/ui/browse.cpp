#include "runtime/ui/browse.h"

#include "runtime/ui/ui_testing.h"

namespace zemlak {
namespace {

struct BrowseGlobals {
  bool refresh = false;
  BrowseHook hook = nullptr;
};
BrowseGlobals globals;

}  // namespace

bool& BrowseRefresh() { return globals.refresh; }

int UiDbEditSetHook(BrowseHook hook) {
  globals.hook = hook;
  return 0;
}

void BrowseResetForTest() { globals = BrowseGlobals{}; }

}  // namespace zemlak
