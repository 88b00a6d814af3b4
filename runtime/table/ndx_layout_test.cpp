/*
 * Feeds deliberately damaged bytes to the NDX header decoder and the page checker and compares
 * their verdicts with expected ones. The header test alters bytes in a fresh copy of a good
 * encoded header and expects an NdxDamage value; the page test fills a zeroed page and expects the
 * text of the fault. Both tables include cases that must pass, so a checker that refuses too much
 * fails as well.
 */
#include "runtime/table/ndx_layout.h"

#include <gtest/gtest.h>

#include <functional>

namespace zemlak {
namespace {

// An entry takes 4 bytes for the child page, 4 for the record number and 10 for the key, 18 in
// all, rounded up to 20. Root 1 and next free 2 suit a file of two pages.
std::array<uint8_t, ndx::kPageSize> GoodHeader() {
  NdxHeader h;
  h.root = 1;
  h.next_free = 2;
  h.key_len = 10;
  h.max_keys = 24;
  h.entry_size = 20;
  h.expression = "UPPER(NAME)";
  return NdxEncodeHeader(h);
}

struct HeaderCase {
  const char* what;
  std::function<void(std::array<uint8_t, 512>&)> change;
  uint32_t file_pages;
  NdxDamage damage;
};

TEST(NdxLayout, HeaderDecodingRefusesWhatCannotBeTrusted) {
  // Some cases adjust a second field so that one rule alone is broken: a key of 101 gets entry
  // size 112 (8 + 101, rounded up to a multiple of 4), and root 2 gets next free 3, leaving the
  // file's two pages as the limit. For the key count, 4 + 25 * 20 + 4 = 508 bytes fit into 512,
  // while 26 entries alone need 520.
  const HeaderCase cases[] = {
      {"good", [](auto&) {}, 2, NdxDamage::kNone},
      {"key length 0", [](auto& h) { h[12] = 0; }, 2, NdxDamage::kKeyLength},
      {"key length 101", [](auto& h) { h[12] = 101; h[18] = 112; }, 2, NdxDamage::kKeyLength},
      {"numeric key of 10", [](auto& h) { h[16] = 1; }, 2, NdxDamage::kKeyLength},
      {"entry size 17 for a key of 10", [](auto& h) { h[18] = 17; }, 2, NdxDamage::kEntrySize},
      {"one key per page", [](auto& h) { h[14] = 1; }, 2, NdxDamage::kMaxKeys},
      {"26 keys of 20 bytes", [](auto& h) { h[14] = 26; }, 2, NdxDamage::kMaxKeys},
      {"25 keys of 20 bytes fit", [](auto& h) { h[14] = 25; }, 2, NdxDamage::kNone},
      {"root 0", [](auto& h) { h[0] = 0; }, 2, NdxDamage::kRoot},
      {"root beyond the file", [](auto& h) { h[0] = 2; h[4] = 3; }, 2, NdxDamage::kRoot},
      {"root at next free", [](auto& h) { h[4] = 1; }, 2, NdxDamage::kRoot},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = GoodHeader();
    c.change(page);
    NdxHeader h;
    EXPECT_EQ(NdxDecodeHeader(page, c.file_pages, h), c.damage);
  }
  NdxHeader h;
  const auto good = GoodHeader();
  EXPECT_EQ(NdxDecodeHeader(std::span(good).first(300), 2, h), NdxDamage::kShort);
  ASSERT_EQ(NdxDecodeHeader(GoodHeader(), 2, h), NdxDamage::kNone);
  EXPECT_EQ(h.expression, "UPPER(NAME)");
  EXPECT_EQ(h.entry_size, 20);
}

struct PageCase {
  const char* what;
  std::function<void(std::array<uint8_t, 512>&)> fill;
  const char* fault;
};

TEST(NdxLayout, PageChecksNameTheFirstBrokenRule) {
  auto put = [](std::array<uint8_t, 512>& p, size_t at, uint32_t v) { le::PutU32(p, at, v); };
  // With entries of 20 bytes, offset 4 holds the first child, 8 its record number and 24 the next
  // child. A page whose first child is 0 counts as a leaf.
  const PageCase cases[] = {
      {"empty leaf", [](auto&) {}, ""},
      {"leaf of two", [&](auto& p) { put(p, 0, 2); put(p, 8, 5); put(p, 28, 6); }, ""},
      {"branch of one", [&](auto& p) { put(p, 0, 1); put(p, 4, 2); put(p, 24, 3); }, ""},
      {"26 keys", [&](auto& p) { put(p, 0, 26); }, "key count 26 beyond the page"},
      {"5 keys above 4", [&](auto& p) { put(p, 0, 5); for (int i = 0; i < 5; ++i) put(p, 8 + 20 * i, 1); },
       "key count 5 above 4"},
      {"branch rightmost 0", [&](auto& p) { put(p, 0, 1); put(p, 4, 2); }, "a branch child outside the file"},
      {"branch child beyond", [&](auto& p) { put(p, 0, 1); put(p, 4, 9); put(p, 24, 3); },
       "a branch child outside the file"},
      {"leaf without record", [&](auto& p) { put(p, 0, 1); }, "a leaf entry without a record"},
      {"branch with record", [&](auto& p) { put(p, 0, 1); put(p, 4, 2); put(p, 8, 7); put(p, 24, 3); },
       "a branch entry with a record number"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint8_t, 512> page{};
    c.fill(page);
    // The limits are 4 keys and page numbers below 5, so child 9 lies outside.
    EXPECT_EQ(NdxCheckInvariants(page, 20, 4, 5), c.fault);
  }
}

}  // namespace
}  // namespace zemlak
