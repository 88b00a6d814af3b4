/*
 * Keeps the program's settings block and a table of clear operations that other code registers;
 * SetClear translates a variant number into the targets to clear and runs their operations.
 */
#include "runtime/core/settings.h"

#include "runtime/core/settings_testing.h"

namespace zemlak {
namespace {

struct SettingsState {
  Settings block;
  // Indexed by ClearTarget without a range check, so its values must stay below 4.
  void (*clear[4])() = {};
};
SettingsState state;

void Run(ClearTarget target) {
  // A target without a registered operation is skipped.
  if (auto op = state.clear[static_cast<int>(target)]) op();
}

}  // namespace

Settings& SetBlock() { return state.block; }

void SetRegisterClear(ClearTarget target, void (*operation)()) {
  state.clear[static_cast<int>(target)] = operation;
}

int SetClear(int16_t variant) {
  switch (variant) {
    case 0:
      Run(ClearTarget::kWindow);
      Run(ClearTarget::kGets);
      Run(ClearTarget::kPrompts);
      Run(ClearTarget::kTypeahead);
      break;
    case 2: Run(ClearTarget::kGets); break;
    case 4:
      Run(ClearTarget::kWindow);
      Run(ClearTarget::kGets);
      break;
    case 5: Run(ClearTarget::kTypeahead); break;
    case 6: Run(ClearTarget::kPrompts); break;
    case 7: Run(ClearTarget::kWindow); break;
    // Other variants, such as 1 and 3, clear nothing and also return 0.
    default: break;
  }
  return 0;
}

void SetResetForTest() { state = SettingsState{}; }

}  // namespace zemlak
