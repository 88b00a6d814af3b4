/*
 * Turns page 0 into a header and back, and checks the numbers in a page before they are used as
 * offsets or page numbers. Decoding tests the key length first, then the entry size, then the key
 * limit and the root, as each test builds on the ones before. The page check is the part
 * navigation relies on; the invariant check runs it first and adds stricter rules about entries.
 */
#include "runtime/table/ndx_layout.h"

#include <algorithm>

namespace zemlak {

using le::GetU16;
using le::GetU32;

NdxDamage NdxDecodeHeader(std::span<const uint8_t> page0, uint32_t file_pages, NdxHeader& out) {
  if (page0.size() < ndx::kPageSize) return NdxDamage::kShort;
  NdxHeader h;
  h.root = GetU32(page0, ndx::kRootOffset);
  h.next_free = GetU32(page0, ndx::kNextFreeOffset);
  h.key_len = GetU16(page0, ndx::kKeyLenOffset);
  h.max_keys = page0[ndx::kMaxKeysOffset];
  h.numeric = page0[ndx::kKeyTypeOffset] != 0;
  h.entry_size = page0[ndx::kEntrySizeOffset];
  h.unique = page0[ndx::kUniqueOffset] != 0;
  const auto* expr = reinterpret_cast<const char*>(page0.data()) + ndx::kExprOffset;
  h.expression.assign(expr, std::find(expr, expr + ndx::kExprSize, '\0'));
  if (h.key_len == 0 || h.key_len > ndx::kMaxKeyLen ||
      (h.numeric && h.key_len != ndx::kNumericKeyLen)) {
    return NdxDamage::kKeyLength;
  }
  // Entry size 0 fails the first test. With 16 bytes a page has room for 504 / 16 = 31 entries;
  // above 252 bytes two no longer fit.
  if (h.entry_size < h.key_len + ndx::kKeyOffset || ndx::Capacity(h.entry_size) < 2) {
    return NdxDamage::kEntrySize;
  }
  if (h.max_keys < 2 || h.max_keys > ndx::Capacity(h.entry_size)) return NdxDamage::kMaxKeys;
  if (h.root == 0 || h.root >= file_pages || h.root >= h.next_free) return NdxDamage::kRoot;
  // The result is handed over only after every check has passed, so a refused header leaves `out`
  // unchanged.
  out = h;
  return NdxDamage::kNone;
}

std::array<uint8_t, ndx::kPageSize> NdxEncodeHeader(const NdxHeader& h) {
  std::array<uint8_t, ndx::kPageSize> page{};
  le::PutU32(page, ndx::kRootOffset, h.root);
  le::PutU32(page, ndx::kNextFreeOffset, h.next_free);
  le::PutU16(page, ndx::kKeyLenOffset, h.key_len);
  le::PutU16(page, ndx::kMaxKeysOffset, h.max_keys);
  le::PutU16(page, ndx::kKeyTypeOffset, h.numeric ? 1 : 0);
  le::PutU16(page, ndx::kEntrySizeOffset, h.entry_size);
  page[ndx::kUniqueOffset] = h.unique ? 1 : 0;
  // The page starts zeroed, so cutting the text to 99 characters leaves its terminating zero in
  // place.
  const size_t len = std::min(h.expression.size(), ndx::kExprSize - 1);
  std::copy_n(h.expression.begin(), len, page.begin() + ndx::kExprOffset);
  return page;
}

NdxDamage NdxCheckPage(std::span<const uint8_t> page, uint16_t entry_size, uint32_t page_limit) {
  const NdxPage p{page, entry_size};
  const uint32_t n = p.Count();
  // Must come before any child is read, because the count decides how far the loop reaches. With
  // 31 entries of 16 bytes the rightmost child ends at byte 504, still inside the page.
  if (n > ndx::Capacity(entry_size)) return NdxDamage::kKeyCount;
  if (p.IsLeaf()) return NdxDamage::kNone;
  // Runs to n inclusive, as the rightmost child sits where entry n would be.
  for (uint32_t i = 0; i <= n; ++i) {
    const uint32_t child = p.Child(i);
    if (child == 0 || child >= page_limit) return NdxDamage::kChild;
  }
  return NdxDamage::kNone;
}

std::string NdxCheckInvariants(std::span<const uint8_t> page, uint16_t entry_size,
                               uint16_t max_keys, uint32_t page_limit) {
  const NdxPage p{page, entry_size};
  const uint32_t n = p.Count();
  // A count beyond the page returns here, which keeps the loop below from reading past the page's
  // end.
  switch (NdxCheckPage(page, entry_size, page_limit)) {
    case NdxDamage::kKeyCount:
      return "key count " + std::to_string(n) + " beyond the page";
    case NdxDamage::kChild:
      return "a branch child outside the file";
    default:
      break;
  }
  if (n > max_keys) return "key count " + std::to_string(n) + " above " + std::to_string(max_keys);
  for (uint32_t i = 0; i < n; ++i) {
    if (p.IsLeaf() && p.Child(i) != 0) return "a leaf entry with a child";
    if (p.IsLeaf() && p.Rec(i) == 0) return "a leaf entry without a record";
    if (!p.IsLeaf() && p.Rec(i) != 0) return "a branch entry with a record number";
  }
  return "";
}

}  // namespace zemlak
