/*
 * Drives the keyboard and mouse layers through their public calls and checks the keys that come
 * back. Keys enter by three routes: Type puts them at the key source, KbdKeyboard in the stuff
 * queue, KbdPutKey straight in the typeahead queue. The tests tell the routes apart by read order,
 * by KbdLastKey and by what a clear leaves. A wait without a limit throws RtQuitForTest once the
 * source has run dry, so a lost key ends a test instead of hanging it.
 */
#include "runtime/input/keyboard.h"

#include <vector>

#include "runtime/core/settings.h"
#include "runtime/input/input_test_support.h"
#include "runtime/input/mouse.h"

namespace zemlak {
namespace {

using testing::Click;
using testing::InputTest;
using testing::Type;

// One row is checked in both directions, so a code may appear only once in the table: two raw keys
// sharing a code could not both be the answer on the way back.
struct Translation {
  const char* key;
  RawKey raw;
  KeyCode code;
};

// The key table: every RawKey whose INKEY code differs, and values that stay.
const std::vector<Translation>& KeyTable() {
  static const std::vector<Translation> table = [] {
    std::vector<Translation> t = {
        {"Home", 327, 1},       {"Ctrl-Right", 372, 2},   {"PgDn", 337, 3},
        {"Right", 333, 4},      {"Up", 328, 5},           {"End", 335, 6},
        {"Del", 339, 7},        {"PgUp", 329, 18},        {"Left", 331, 19},
        {"Ins", 338, 22},       {"Ctrl-End", 373, 23},    {"Down", 336, 24},
        {"Ctrl-Left", 371, 26}, {"F1", 315, 28},          {"Ctrl-Home", 375, 29},
        {"Ctrl-PgDn", 374, 30}, {"Ctrl-PgUp", 388, 31},   {"Shift-Tab", 271, 271},
        {"Alt-A", 286, 286},    {"Alt-Z", 300, 300},      {"Alt-1", 376, 376},
        {"Alt-0", 385, 385},    {"mouse left", 254, 254}, {"mouse right", 253, 253},
        {"a", 'a', 'a'},        {"Enter", 13, 13},        {"Esc", 27, 27},
    };
    // F1 stands in the list above because its code 28 breaks the run; from F2 the codes count
    // down, so n = 2 gives 316 and -1, n = 10 gives 324 and -9.
    for (int n = 2; n <= 10; ++n) t.push_back({"F2..F10", RawKey(314 + n), 1 - n});
    // The shifted sets go on counting down without a gap: Shift-F1 is 340 and -10, Ctrl-F1 350 and
    // -20, Alt-F10 369 and -39.
    for (int n = 1; n <= 10; ++n) {
      t.push_back({"Shift-F1..F10", RawKey(339 + n), -9 - n});
      t.push_back({"Ctrl-F1..F10", RawKey(349 + n), -19 - n});
      t.push_back({"Alt-F1..F10", RawKey(359 + n), -29 - n});
    }
    return t;
  }();
  return table;
}

TEST(KeyCodesTest, TranslationBothWays) {
  for (const Translation& t : KeyTable()) {
    SCOPED_TRACE(::testing::Message() << t.key << " " << t.raw);
    EXPECT_EQ(KbdToInkey(t.raw), t.code);
    EXPECT_EQ(KbdFromInkey(t.code), t.raw);
  }
  // Control characters share codes with navigation keys; the way back gives the key.
  EXPECT_EQ(KbdFromInkey(5), kKeyUp);
  EXPECT_EQ(KbdToInkey(5), 5);
  EXPECT_EQ(KbdFromInkey(-40), -40);
}

TEST_F(InputTest, TypedKeysArriveInBothSpaces) {
  struct Case {
    RawKey raw;
    KeyCode code;
  };
  for (const Case& c : std::vector<Case>{{316, -1}, {369, -39}, {286, 286}, {315, 28}}) {
    SCOPED_TRACE(c.raw);
    // Typed twice because each read takes one: the first is read raw, the second translated.
    Type({c.raw, c.raw});
    EXPECT_EQ(KbdInkeyRaw(0), c.raw);
    EXPECT_EQ(KbdInkey(0), c.code);
    EXPECT_EQ(KbdLastKey(), c.code);
  }
}

TEST_F(InputTest, InkeyWaitsOnlyAsAsked) {
  EXPECT_EQ(KbdInkey(-1), 0);
  EXPECT_EQ(KbdInkey(-2), 0);
  EXPECT_EQ(KbdInkey(0.02), 0);
  Type({'x'});
  // A key is waiting, yet -2 returns 0 without taking it; the count of 1 below shows that it has
  // not even left the source.
  EXPECT_EQ(KbdInkey(-2), 0);
  EXPECT_EQ(platform::KeyScriptRemaining(), 1);
  EXPECT_EQ(KbdInkey(5), 'x');
  Type({'y'});
  EXPECT_EQ(KbdInkey(-1), 'y');
  EXPECT_FALSE(KbdKeyAvailable());
}

TEST_F(InputTest, WaitsPresentTheScreenFirst) {
  const uint32_t before = platform::DisplayPresentCount();
  EXPECT_EQ(KbdInkey(0.01), 0);
  EXPECT_GT(platform::DisplayPresentCount(), before);
}

TEST_F(InputTest, StuffedKeysComeFirstAsNavigationKeysWithoutChangingLastKey) {
  Type({'q'});
  EXPECT_EQ(KbdGetKey(), 'q');
  Type({'t'});
  EXPECT_EQ(KbdKeyboard("ABCDEF;"), 7);
  EXPECT_EQ(KbdKeyboard(""), 0);
  // 0x18 is 24, the INKEY code of Down, so the stuffed character arrives as raw key 336.
  EXPECT_EQ(KbdKeyboard("\x18"), 1);
  std::vector<RawKey> got;
  for (int i = 0; i < 9; ++i) {
    got.push_back(KbdGetKey());
    // Reads 0 to 7 are the stuffed keys and must leave LASTKEY alone; the ninth takes the typed
    // 't', which then sets it.
    if (i < 8) {
      EXPECT_EQ(KbdLastKey(), 'q') << i;
    }
  }
  EXPECT_EQ(got, (std::vector<RawKey>{'A', 'B', 'C', 'D', 'E', 'F', kKeyEnter, kKeyDown, 't'}));
  EXPECT_EQ(KbdLastKey(), 't');
}

TEST_F(InputTest, LastKeyIgnoresStuffedKeys) {
  Type({'q'});
  EXPECT_EQ(KbdGetKey(), 'q');
  KbdKeyboard("Z");
  EXPECT_EQ(KbdGetKey(), 'Z');
  EXPECT_EQ(KbdLastKey(), 'q');
}

TEST_F(InputTest, FullTypeaheadDropsTheKeyAndRingsTheBell) {
  for (int i = 0; i < kTypeaheadSize; ++i) {
    EXPECT_EQ(KbdPutKey(static_cast<RawKey>('a' + i)), 'a' + i);
  }
  EXPECT_EQ(OutBellCountForTest(), 0u);
  EXPECT_EQ(KbdPutKey('!'), 0);
  EXPECT_EQ(OutBellCountForTest(), 1u);
  SetBlock().bell = false;
  EXPECT_EQ(KbdPutKey('!'), 0);
  EXPECT_EQ(OutBellCountForTest(), 1u);
  for (int i = 0; i < kTypeaheadSize; ++i) EXPECT_EQ(KbdGetKey(), 'a' + i);
  EXPECT_FALSE(KbdKeyAvailable());
}

TEST_F(InputTest, TypedKeysBeyondTheQueueWaitAtTheSource) {
  std::vector<RawKey> typed;
  // 60 keys, raw 33 to 92, three times what the queue holds. Unlike KbdPutKey on a full queue,
  // typing ahead loses nothing and rings no bell, since the surplus stays at the source until
  // reads make room.
  for (int i = 0; i < 3 * kTypeaheadSize; ++i) typed.push_back(static_cast<RawKey>(33 + i));
  for (RawKey k : typed) Type({k});
  std::vector<RawKey> got;
  for (std::size_t i = 0; i < typed.size(); ++i) got.push_back(KbdGetKey());
  EXPECT_EQ(got, typed);
  EXPECT_EQ(OutBellCountForTest(), 0u);
}

TEST_F(InputTest, PushKeyTranslatesAndClearEmptiesEverything) {
  KbdPushKey(18);
  EXPECT_EQ(KbdGetKey(), kKeyPgUp);
  KbdPutKey('a');
  KbdKeyboard("bc");
  Type({'d', 'e'});
  // Keys now wait in all three places, so a clear that missed one would leave this true.
  EXPECT_TRUE(KbdKeyAvailable());
  KbdClearTypeahead();
  EXPECT_FALSE(KbdKeyAvailable());
  EXPECT_EQ(platform::KeyScriptRemaining(), 0);
  Type({'f'});
  SetClear(5);
  EXPECT_FALSE(KbdKeyAvailable());
}

TEST_F(InputTest, ClearQueuesKeepsKeysWaitingAtTheSource) {
  KbdPutKey('a');
  KbdKeyboard("b");
  Type({'c'});
  KbdClearQueues();
  EXPECT_EQ(KbdGetKey(), 'c');
  EXPECT_FALSE(KbdKeyAvailable());
}

TEST_F(InputTest, WaitKeyAvailableWaitsWithoutTakingTheKey) {
  testing::Pause();
  Type({'w'});
  KbdWaitKeyAvailable();
  EXPECT_TRUE(KbdKeyAvailable());
  EXPECT_EQ(KbdLastKey(), 0);
  EXPECT_EQ(KbdInkey(-1), 'w');
  EXPECT_THROW(KbdWaitKeyAvailable(), RtQuitForTest);  // nothing more will come
}

TEST_F(InputTest, WaitKeyForEndsWithAKeyOrWhenTheTimeRunsOut) {
  testing::Pause();
  Type({'w'});
  EXPECT_TRUE(KbdWaitKeyFor(5));
  EXPECT_EQ(KbdLastKey(), 0) << "the key is left where it waits";
  EXPECT_EQ(KbdInkey(-1), 'w');
  // Nothing more will come: the wait ends when its time is up, and the program goes on
  // (a wait without a limit would end it).
  EXPECT_FALSE(KbdWaitKeyFor(0.05));
  EXPECT_FALSE(KbdKeyAvailable());
}

TEST_F(InputTest, PutKeyFirstIsReadBeforeWaitingKeys) {
  KbdPutKey('a');
  KbdPutKey('b');
  EXPECT_EQ('z', KbdPutKeyFirst('z'));
  EXPECT_EQ('z', KbdGetKey());
  EXPECT_EQ('a', KbdGetKey());
  EXPECT_EQ('b', KbdGetKey());
  for (int i = 0; i < kTypeaheadSize; ++i) KbdPutKey('x');
  EXPECT_EQ(0, KbdPutKeyFirst('y'));
}

TEST_F(InputTest, KeyWordsWithoutKeyArePassedOver) {
  // A key event with word 0 has no RawKey; returning it would look like the 0 that means no key.
  platform::KeyScriptPush({platform::KeyEventKind::kKey, 0});
  Type({'k'});
  EXPECT_EQ(KbdGetKey(), 'k');
}

TEST_F(InputTest, EndOfInputEndsTheProgram) { EXPECT_THROW(KbdGetKey(), RtQuitForTest); }

TEST_F(InputTest, MouseClicksBecomeKeysOnlyWhileEnabled) {
  MouseSetPresentForTest(true);
  Click(0x02, 3, 5);
  Type({'x'});
  EXPECT_EQ(KbdGetKey(), 'x');  // mouse support still off
  MouseSet(true);
  Click(0x02, 6, 12);
  EXPECT_EQ(KbdGetKey(), kKeyMouseLeft);
  EXPECT_EQ(MouseScreenRow(), 6);
  EXPECT_EQ(MouseScreenCol(), 12);
  Click(0x02, 1, 1);
  // Nothing is read between the two presses, so the right one replaces the left and only 253 is
  // delivered.
  Click(0x08, 2, 2);
  EXPECT_EQ(KbdGetKey(), kKeyMouseRight);
  Click(0x01, 9, 9);  // movement alone is no key
  EXPECT_FALSE(KbdKeyAvailable());
  EXPECT_EQ(MouseScreenRow(), 9);
  MouseSet(false);
  Click(0x02, 4, 4);
  Type({'y'});
  EXPECT_EQ(KbdGetKey(), 'y');
  // Row 9 is from the movement above: the click at row 4 came after switching off and moved
  // nothing.
  EXPECT_EQ(MouseScreenRow(), 9);
}

TEST_F(InputTest, MouseWithoutDriverDoesNothing) {
  EXPECT_EQ(MouseHide(), 0);
  MouseSet(true);
  EXPECT_FALSE(MouseEnabled());
  MouseEvent(kMouseLeftPressed, 100, 50);
  EXPECT_EQ(MousePendingKey(), 0);
  MouseSetPresentForTest(true);
  EXPECT_EQ(MouseHide(), 1);
  // Needed again because MouseSetPresentForTest leaves mouse support off.
  MouseSet(true);
  MouseEvent(kMouseLeftPressed, 100, 50);
  EXPECT_EQ(MousePendingKey(), kKeyMouseLeft);
  // 100 / 8 and 50 / 8 drop their remainders: column 12, row 6.
  EXPECT_EQ(MouseScreenCol(), 12);
  EXPECT_EQ(MouseScreenRow(), 6);
}

}  // namespace
}  // namespace zemlak
