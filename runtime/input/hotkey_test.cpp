/*
 * Drives hot keys through scripted key presses and the normal reading calls, and checks which keys
 * arrive and which handlers ran. The handlers write to a shared log, so its order shows how they
 * nest. Bindings are made with INKEY codes, while the scripted keys are RawKeys.
 */
#include "runtime/input/hotkey.h"

#include <string>
#include <vector>

#include "runtime/input/input_test_support.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

using testing::InputTest;
using testing::Type;

// What the handlers saw, in order.
std::vector<std::string> g_log;
// What LogA and LogB return: 0 swallows the key, 1 lets it through to the reader.
int16_t g_result = 0;

int16_t LogA() {
  g_log.push_back("A");
  return g_result;
}
int16_t LogB() {
  g_log.push_back("B");
  return g_result;
}
// The F10 handler waits for two keys itself, as a menu would.
int16_t ReadTwoKeys() {
  g_log.push_back("F10 in");
  for (int i = 0; i < 2; ++i) g_log.push_back(std::to_string(KbdGetKey()));
  g_log.push_back("F10 out");
  return 0;
}
int16_t MoveCursor() {
  WinSetPos(7, 33);
  return 0;
}
// Frees the entry that KbdRunHotKey is working on, while its handler is still running.
int16_t RemoveItself() {
  g_log.push_back("once");
  KbdSetKey(-9, nullptr);
  return 0;
}

class HotKeyTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    g_log.clear();
    g_result = 0;
  }
};

TEST_F(HotKeyTest, BindingAgainReplacesAndRemovalKeepsTheListSound) {
  EXPECT_EQ(KbdSetKey(-9, LogA), 1);
  EXPECT_EQ(KbdSetKey(-9, LogB), 1);
  HotKey* f10 = KbdFindHotKey(kKeyF10);
  ASSERT_NE(f10, nullptr);
  EXPECT_EQ(f10->handler, LogB);
  EXPECT_EQ(f10->next, nullptr);
  // head, middle and tail removals
  KbdAddHotKey('a', LogA);
  KbdAddHotKey('b', LogA);
  EXPECT_EQ(KbdRemoveHotKey('b'), 1);  // tail
  KbdAddHotKey('c', LogA);
  // The list was F10, a, b; with b gone, c must hang on a, which it does only if the tail moved
  // back.
  EXPECT_EQ(KbdFindHotKey('a')->next, KbdFindHotKey('c'));
  EXPECT_EQ(KbdRemoveHotKey(kKeyF10), 1);  // head
  EXPECT_EQ(KbdRemoveHotKey(kKeyF10), 0);
  EXPECT_EQ(KbdSetKey(28, nullptr), 0);
  EXPECT_EQ(KbdFindHotKey('a')->next, KbdFindHotKey('c'));
  EXPECT_EQ(KbdRemoveHotKey('c'), 1);
  KbdAddHotKey('d', LogA);
  EXPECT_EQ(KbdFindHotKey('a')->next, KbdFindHotKey('d'));
}

TEST_F(HotKeyTest, HandlerResultDecidesWhetherTheKeyArrives) {
  KbdSetKey(28, LogA);  // F1
  Type({kKeyF1, 'x'});
  EXPECT_EQ(KbdInkey(0), 'x');  // swallowed: the wait goes on
  g_result = 1;
  Type({kKeyF1});
  EXPECT_EQ(KbdInkey(0), 28);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A", "A"}));
}

TEST_F(HotKeyTest, ATimedWaitEndsOnTimeAfterAHotKey) {
  KbdSetKey(28, LogA);  // F1
  Type({kKeyF1});
  // The swallowed key does not end the wait; with nothing else typed it runs to its deadline and
  // gives 0.
  EXPECT_EQ(KbdInkey(0.05), 0);
  Type({kKeyF1, 'x'});
  EXPECT_EQ(KbdInkey(0.05), 'x');
  EXPECT_EQ(g_log, (std::vector<std::string>{"A", "A"}));
}

TEST_F(HotKeyTest, SameKeyInsideItsHandlerIsOrdinaryOtherBindingsNest) {
  KbdSetKey(-9, ReadTwoKeys);
  KbdSetKey(28, LogA);
  // The first F10 starts the handler, which reads the second F10 as an ordinary key. F1 then runs
  // LogA and is swallowed, so z is the handler's second key. The handler returns 0, which leaves y
  // for the outer call.
  Type({kKeyF10, kKeyF10, kKeyF1, 'z', 'y'});
  EXPECT_EQ(KbdGetKey(), 'y');
  EXPECT_EQ(g_log, (std::vector<std::string>{"F10 in", std::to_string(kKeyF10), "A",
                                             std::to_string('z'), "F10 out"}));
  EXPECT_EQ(KbdFindHotKey(kKeyF10)->enabled, 1);
}

TEST_F(HotKeyTest, CursorPositionAndShapeComeBack) {
  WinSetPos(2, 5);
  KbdSetKey(-2, MoveCursor);
  // INKEY code -2 maps to kKeyF1 + 2, the key typed here.
  Type({kKeyF1 + 2, 'k'});
  EXPECT_EQ(KbdGetKey(), 'k');
  EXPECT_EQ(WinRow(), 2);
  EXPECT_EQ(WinCol(), 5);
  EXPECT_EQ(platform::DisplayCursorRow(), 2);
  EXPECT_EQ(platform::DisplayCursorColumn(), 5);
}

TEST_F(HotKeyTest, StuffedKeysNeverFireBindings) {
  KbdSetKey(28, LogA);
  // Character 28 is the INKEY code of F1, so it arrives as kKeyF1, but NextKey returns stuffed
  // keys before it looks for a binding.
  KbdKeyboard("\x1c");
  EXPECT_EQ(KbdGetKey(), kKeyF1);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(HotKeyTest, HandlerRemovingItsOwnBindingLeavesTheKeyUnbound) {
  KbdSetKey(-9, RemoveItself);
  // The first F10 is swallowed by the handler that unbinds it; the second finds no binding and
  // arrives.
  Type({kKeyF10, kKeyF10});
  EXPECT_EQ(KbdGetKey(), kKeyF10);
  EXPECT_EQ(KbdFindHotKey(kKeyF10), nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"once"}));
}

}  // namespace
}  // namespace zemlak
