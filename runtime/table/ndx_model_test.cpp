// A randomised run of appends, key changes, PACKs and REINDEXes on an index with
// three keys per page, against an ordered multimap: after every step the index file
// must hold exactly the model's entries in its order, and obey the page layout.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "runtime/table/append_pack.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_test_support.h"

namespace zemlak {
namespace {

using Model = std::multimap<std::string, uint32_t>;

class IndexModelTest : public testing::NdxTest {
 protected:
  // Refills the model in ascending record order. A multimap keeps equal keys in insertion order,
  // so duplicates end up sorted by record number, as they must be in a freshly built index.
  void Rebuild() {
    model_.clear();
    for (uint32_t r = 0; r < keys_.size(); ++r) model_.emplace(keys_[r], r + 1);
  }
  void Erase(const std::string& key, uint32_t rec) {
    auto [from, to] = model_.equal_range(key);
    for (auto it = from; it != to; ++it) {
      if (it->second == rec) {
        model_.erase(it);
        return;
      }
    }
    FAIL() << "model lost " << key << " " << rec;
  }
  // The multimap inserts behind equal keys, so a changed key is expected after its duplicates.
  // Writing the same key again still runs DbReplace, but the early return keeps the model's entry
  // in place, and the index must keep its own there too.
  void SetKey(uint32_t rec, const std::string& key) {
    DbGoTo(static_cast<int32_t>(rec));
    DbReplace("NAME", std::string_view(key));
    if (keys_[rec - 1] == key) return;
    Erase(keys_[rec - 1], rec);
    model_.emplace(key, rec);
    keys_[rec - 1] = key;
  }
  void Check(int step) {
    const testing::NdxWalk walk = Walk();
    ASSERT_EQ(walk.fault, "") << "step " << step;
    const std::vector<std::pair<std::string, uint32_t>> expected(model_.begin(), model_.end());
    ASSERT_EQ(walk.entries, expected) << "step " << step;
    if (step % 25 == 0) {
      std::vector<uint32_t> recs;
      for (const auto& e : expected) recs.push_back(e.second);
      ASSERT_EQ(SkipOrder(), recs) << "step " << step;
    }
    ASSERT_TRUE(DbCheckInvariants(*DbCurrent()).empty()) << "step " << step;
    deepest_ = std::max(deepest_, walk.levels);
  }

  Model model_;
  std::vector<std::string> keys_;  // by record number - 1
  uint32_t deepest_ = 0;
};

TEST_F(IndexModelTest, RandomChangesKeepTheTreeEqualToTheModel) {
  testing::NdxSpec spec;
  spec.max_keys = 3;
  WriteFiles({}, spec);
  Open();
  std::mt19937 random(16);
  // Two letters out of four give 16 different keys, so duplicates soon spread over several pages.
  const std::string letters = "ABCD";
  auto random_key = [&] {
    std::string key(6, ' ');
    key[0] = letters[random() % letters.size()];
    key[1] = letters[random() % letters.size()];
    return key;
  };
  for (int step = 1; step <= 3000; ++step) {
    const uint32_t count = static_cast<uint32_t>(keys_.size());
    const uint32_t op = random() % 100;
    // An empty table forces an append, which keeps the random() % count in the other branches from
    // dividing by zero.
    if (op < 40 || count == 0) {
      DbAppendBlank();
      keys_.push_back(std::string(6, ' '));
      model_.emplace(keys_.back(), count + 1);
      SetKey(count + 1, random_key());
    } else if (op < 85) {
      SetKey(1 + random() % count, random_key());
    } else if (op < 90) {
      // The model is left alone here: a change to NUM must not move an index entry.
      DbGoTo(static_cast<int32_t>(1 + random() % count));
      DbReplace("NUM", static_cast<double>(step % 1000));
    } else if (op < 93) {
      const uint32_t rec = 1 + random() % count;
      DbGoTo(static_cast<int32_t>(rec));
      DbDelete(1, {});
      DbPack();
      // PACK closes the gap, and so does this erase: with record 3 gone, record 4 becomes record
      // 3. The model's record numbers are then stale, hence the rebuild.
      keys_.erase(keys_.begin() + rec - 1);
      Rebuild();
    } else if (op < 95) {
      DbReindex();
      Rebuild();
    } else {
      // A key goes back and forth: the entry must come back where it was.
      const uint32_t rec = 1 + random() % count;
      // Copied first, because SetKey overwrites keys_[rec - 1]. ZZZZZZ sorts behind all random
      // keys, so the entry travels to the far end and back.
      const std::string old = keys_[rec - 1];
      SetKey(rec, "ZZZZZZ");
      SetKey(rec, old);
    }
    Check(step);
    // A failed ASSERT inside Check returns from Check alone, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
  EXPECT_GE(deepest_, 5u) << "the run never grew a deep tree";
}

}  // namespace
}  // namespace zemlak
