/*
 * Builds index files from sorted entries and walks the bytes of finished ones, with its own
 * offsets instead of the engine's encoder, so that an error in the engine's layout code is not
 * repeated here. The builder fills leaves from left to right and then stacks branch levels on them
 * until one page, the root, is left. The walk goes the other way, recursively from the root, and
 * gathers entries in key order while it checks the tree. It stops descending once a fault is
 * recorded.
 */
#include "runtime/table/ndx_files_test_support.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace zemlak::testing {
namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
  // by 24 does not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> BuildNdx(const NdxSpec& spec,
                              const std::vector<std::pair<std::string, uint32_t>>& entries) {
  std::vector<uint8_t> file(512, 0);
  // Key length 6 gives 17 / 4 * 4 = 16, and key length 10 gives 21 / 4 * 4 = 20. A size set in the
  // spec is taken as it is, which allows unusual layouts.
  const uint16_t entry = spec.entry_size != 0 ? spec.entry_size : (8 + spec.key_len + 3) / 4 * 4;
  // One level of pages: (page number, greatest key) of each.
  std::vector<std::pair<uint32_t, std::string>> level;
  // Growing the file may move its bytes, so callers keep offsets into it, not pointers. The new
  // bytes are zero, which already makes the child fields of a leaf right.
  auto new_page = [&] {
    file.resize(file.size() + 512, 0);
    return static_cast<uint32_t>(file.size() / 512 - 1);
  };
  size_t i = 0;
  // The body runs once even without entries, which gives the single empty leaf. With entries,
  // `max_keys` must be at least 1 or the loop makes no progress.
  do {
    const uint32_t page = new_page();
    const size_t base = size_t{page} * 512;
    uint32_t n = 0;
    for (; n < spec.max_keys && i < entries.size(); ++n, ++i) {
      Put32(file, base + 4 + n * entry + 4, entries[i].second);
      // Copies exactly `key_len` bytes, so each key passed in must already be padded to that
      // length.
      std::memcpy(file.data() + base + 4 + n * entry + 8, entries[i].first.data(), spec.key_len);
    }
    Put32(file, base, n);
    level.emplace_back(page, n > 0 ? entries[i - 1].first : std::string());
  } while (i < entries.size());
  while (level.size() > 1) {
    std::vector<std::pair<uint32_t, std::string>> upper;
    for (size_t at = 0; at < level.size();) {
      const uint32_t page = new_page();
      const size_t base = size_t{page} * 512;
      // A branch takes one child more than its keys. With `max_keys` 4, three leaves go under one
      // root with two keys; six pages are split into five and one, and the last branch then has no
      // key, just its rightmost child.
      const size_t take = std::min<size_t>(spec.max_keys + 1u, level.size() - at);
      for (size_t k = 0; k + 1 < take; ++k) {
        Put32(file, base + 4 + k * entry, level[at + k].first);
        std::memcpy(file.data() + base + 4 + k * entry + 8, level[at + k].second.data(), spec.key_len);
      }
      Put32(file, base + 4 + (take - 1) * entry, level[at + take - 1].first);
      Put32(file, base, static_cast<uint32_t>(take - 1));
      // The greatest key of the last child is not stored in this page; it goes up as the separator
      // for the whole subtree.
      upper.emplace_back(page, level[at + take - 1].second);
      at += take;
    }
    level = std::move(upper);
  }
  Put32(file, 0, level.front().first);
  Put32(file, 4, static_cast<uint32_t>(file.size() / 512));
  file[12] = static_cast<uint8_t>(spec.key_len);
  file[13] = static_cast<uint8_t>(spec.key_len >> 8);
  file[14] = static_cast<uint8_t>(spec.max_keys);
  file[16] = spec.numeric ? 1 : 0;
  file[18] = static_cast<uint8_t>(entry);
  file[23] = spec.unique ? 1 : 0;
  std::memcpy(file.data() + 24, spec.expression.data(), spec.expression.size());
  return file;
}

NdxWalk WalkNdx(const std::vector<uint8_t>& file) {
  NdxWalk walk;
  if (file.size() < 1024) {
    walk.fault = "file shorter than two pages";
    return walk;
  }
  walk.root = U32(file, 0);
  walk.next_free = U32(file, 4);
  const uint32_t key_len = file[12] | (file[13] << 8);
  const uint32_t max_keys = file[14];
  const bool numeric = file[16] != 0;
  const uint32_t entry = file[18];
  const uint32_t pages = static_cast<uint32_t>(file.size() / 512);
  auto less = [&](const std::string& a, const std::string& b) {
    if (!numeric) return std::memcmp(a.data(), b.data(), key_len) < 0;
    double x, y;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    return x < y;
  };
  // Stays -1 until the first leaf sets the depth for all others, so `levels` comes out as 0 when
  // no leaf was reached.
  int leaf_depth = -1;
  // Returns the greatest key below `page`, empty for an empty subtree.
  std::function<std::string(uint32_t, uint32_t)> visit = [&](uint32_t page, uint32_t depth) {
    if (!walk.fault.empty()) return std::string();
    // The depth bound also ends the recursion when pages lead back to each other.
    if (page == 0 || page >= pages || page >= walk.next_free || depth > 15) {
      walk.fault = "page " + std::to_string(page) + " out of range at depth " + std::to_string(depth);
      return std::string();
    }
    const size_t base = size_t{page} * 512;
    const uint32_t n = U32(file, base);
    if (n > max_keys || 4 + n * entry + 4 > 512) {
      walk.fault = "page " + std::to_string(page) + " holds " + std::to_string(n) + " keys";
      return std::string();
    }
    auto key = [&](uint32_t i) {
      return std::string(reinterpret_cast<const char*>(file.data()) + base + 4 + i * entry + 8, key_len);
    };
    const bool leaf = U32(file, base + 4) == 0;
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = static_cast<int>(depth);
      if (leaf_depth != static_cast<int>(depth)) walk.fault = "leaves at different depths";
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t rec = U32(file, base + 4 + i * entry + 4);
        if (U32(file, base + 4 + i * entry) != 0 || rec == 0) walk.fault = "bad leaf entry";
        // The last entry gathered may come from the leaf before, so order is checked across pages
        // too. Equal keys pass.
        if (!walk.entries.empty() && less(key(i), walk.entries.back().first)) {
          walk.fault = "keys out of order in page " + std::to_string(page);
        }
        walk.entries.emplace_back(key(i), rec);
      }
      return n > 0 ? key(n - 1) : std::string();
    }
    std::string greatest;
    for (uint32_t i = 0; i <= n; ++i) {
      const uint32_t child = U32(file, base + 4 + i * entry);
      if (i < n && U32(file, base + 4 + i * entry + 4) != 0) walk.fault = "branch entry with a record";
      const std::string below = visit(child, depth + 1);
      if (!walk.fault.empty()) return std::string();
      // Compares bytes, not order. An empty subtree returns an empty text and so fails here; only
      // the rightmost child, which has no separator, may be empty.
      if (i < n && below != key(i)) {
        walk.fault = "separator " + std::to_string(i) + " of page " + std::to_string(page) +
                     " differs from the greatest key below it";
        return std::string();
      }
      if (!below.empty()) greatest = below;
    }
    return greatest;
  };
  visit(walk.root, 0);
  walk.levels = static_cast<uint32_t>(leaf_depth + 1);
  return walk;
}

}  // namespace zemlak::testing
