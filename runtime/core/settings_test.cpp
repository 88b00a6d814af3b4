/*
 * Checks which registered operations each CLEAR variant runs and in what order, and that a reset
 * undoes settings and registrations alike. Each operation appends its letter to one shared string,
 * so a single comparison shows both the parts and their order. The fixture resets the global state
 * around each test.
 */
#include "runtime/core/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/settings_testing.h"

namespace zemlak {
namespace {

// At namespace scope because the registry takes plain function pointers, to which a capturing
// lambda does not convert.
std::string calls;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetResetForTest();
    calls.clear();
  }
  void TearDown() override { SetResetForTest(); }

  static void RegisterAll() {
    SetRegisterClear(ClearTarget::kWindow, [] { calls += 'W'; });
    SetRegisterClear(ClearTarget::kGets, [] { calls += 'G'; });
    SetRegisterClear(ClearTarget::kPrompts, [] { calls += 'P'; });
    SetRegisterClear(ClearTarget::kTypeahead, [] { calls += 'T'; });
  }
};

TEST_F(SettingsTest, ClearVariantsRunTheirPartsInOrder) {
  RegisterAll();
  struct Case {
    int16_t variant;
    std::string_view parts;
  };
  const Case cases[] = {{0, "WGPT"}, {2, "G"}, {4, "WG"}, {5, "T"}, {6, "P"},
                        {7, "W"},    {1, ""},  {3, ""},   {8, ""},  {-1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    calls.clear();
    EXPECT_EQ(0, SetClear(c.variant));
    EXPECT_EQ(c.parts, calls);
  }
}

TEST_F(SettingsTest, ClearSkipsPartsNoModuleRegistered) {
  // Typeahead is registered before the window, yet W must come first: the order is SetClear's, not
  // that of registration.
  SetRegisterClear(ClearTarget::kTypeahead, [] { calls += 'T'; });
  SetRegisterClear(ClearTarget::kWindow, [] { calls += 'W'; });
  EXPECT_EQ(0, SetClear(0));
  EXPECT_EQ("WT", calls);
  SetRegisterClear(ClearTarget::kWindow, nullptr);
  calls.clear();
  // Of variant 4's two parts the window was just removed and the input fields were never
  // registered.
  SetClear(4);
  EXPECT_EQ("", calls);
}

TEST_F(SettingsTest, ResetRestoresStartValuesAndForgetsRegistrations) {
  RegisterAll();
  Settings& s = SetBlock();
  s.memo_width = 70;
  s.exclusive = false;
  s.path_list = "/a;/b";
  SetResetForTest();
  EXPECT_EQ(50, SetBlock().memo_width);
  EXPECT_TRUE(SetBlock().exclusive);
  EXPECT_EQ("", SetBlock().path_list);
  SetClear(0);
  EXPECT_EQ("", calls);
}

}  // namespace
}  // namespace zemlak
