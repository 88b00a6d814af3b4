#pragma once
// The runtime heap: chunks inside whole pool blocks taken from the low end of the
// block pool, a first-fit free list per block ordered by address, and the guard
// word 4711 on every chunk. Blocks are never given back; at most 129 are taken and
// one pool block always stays with the cache. Needs RtStart first. Chunks are
// sized in multiples of 8 bytes and aligned to 8, so any runtime object fits.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zemlak {

// Room for `size` bytes (rounded up to 8), or nullptr when the heap cannot grow.
// A request larger than block size + 16 raises kTooLarge; a damaged guard raises
// kHeapDamaged; a 130th heap block raises kHeapFull.
[[nodiscard]] void* MemTryAlloc(uint32_t size);
// As MemTryAlloc, but nullptr also where MemTryAlloc would raise kHeapFull (the heap
// holds its last block): for owners of many small objects that report kOutOfMemory
// themselves.
[[nodiscard]] void* MemTryAllocWithinLimit(uint32_t size);
// As MemTryAlloc, but raises kOutOfMemory when the heap cannot grow.
[[nodiscard]] void* MemAlloc(uint32_t size);
// As MemAlloc, with the bytes cleared.
[[nodiscard]] void* MemAllocZero(uint32_t size);
// Frees a chunk of MemAlloc and merges it with free neighbours; nullptr does
// nothing. A damaged guard or a chunk already free raises kHeapDamaged, a chunk
// outside its heap block kFreeOutsideHeap; nothing is freed then.
void MemFree(void* chunk);
// A new chunk of `size` bytes holding the old contents (as far as they fit); the
// old chunk is freed. Size 0 gives nullptr and leaves `chunk` alone.
[[nodiscard]] void* MemResize(void* chunk, uint32_t size);

// An object of type T built from `args` in a heap chunk; heap errors as MemAlloc.
template <typename T, typename... Args>
[[nodiscard]] T* MemNew(Args&&... args) {
  static_assert(alignof(T) <= 8, "heap chunks are 8-byte aligned");
  return new (MemAlloc(sizeof(T))) T{std::forward<Args>(args)...};
}
// Destroys an object of MemNew and frees its chunk; nullptr does nothing.
template <typename T>
void MemDelete(T* object) {
  if (object == nullptr) return;
  object->~T();
  MemFree(object);
}

// Owner of an object of MemNew: it is destroyed and freed with the owner, so that no
// early exit has to free it by hand. release() hands it on.
struct MemDeleter {
  template <typename T>
  void operator()(T* object) const {
    MemDelete(object);
  }
};
template <typename T>
using MemPtr = std::unique_ptr<T, MemDeleter>;
// MemNew into an owner; heap errors as MemAlloc.
template <typename T, typename... Args>
[[nodiscard]] MemPtr<T> MemMake(Args&&... args) {
  return MemPtr<T>(MemNew<T>(std::forward<Args>(args)...));
}

// Allocator adaptor: lets standard containers of runtime objects live on the heap,
// so that the heap's limits and error codes hold for them too.
template <typename T>
struct RtAllocator {
  static_assert(alignof(T) <= 8, "heap chunks are aligned to 8 bytes");
  using value_type = T;
  RtAllocator() = default;
  template <typename U>
  RtAllocator(const RtAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<uint32_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(MemAlloc(static_cast<uint32_t>(n * sizeof(T))));
  }
  void deallocate(T* p, std::size_t) { MemFree(p); }
  friend bool operator==(const RtAllocator&, const RtAllocator&) { return true; }
};

// The largest request MemAlloc serves: the free chunk of an empty heap block.
uint32_t MemLargestChunk();

// Allocator adaptor for buffers that may outgrow a heap chunk (the images of a large
// terminal's screen): what fits one comes from the heap as with RtAllocator, a larger
// one from ordinary memory, which only a lost pointer would leak.
template <typename T>
struct RtLargeAllocator {
  static_assert(alignof(T) <= 8, "heap chunks are aligned to 8 bytes");
  using value_type = T;
  RtLargeAllocator() = default;
  template <typename U>
  RtLargeAllocator(const RtLargeAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > MemLargestChunk() / sizeof(T)) return std::allocator<T>().allocate(n);
    return static_cast<T*>(MemAlloc(static_cast<uint32_t>(n * sizeof(T))));
  }
  void deallocate(T* p, std::size_t n) {
    if (n > MemLargestChunk() / sizeof(T)) {
      std::allocator<T>().deallocate(p, n);
    } else {
      MemFree(p);
    }
  }
  friend bool operator==(const RtLargeAllocator&, const RtLargeAllocator&) { return true; }
};

// Containers and texts that live on the runtime heap.
template <typename T>
using RtVector = std::vector<T, RtAllocator<T>>;
using RtString = std::basic_string<char, std::char_traits<char>, RtAllocator<char>>;
using RtChars = std::basic_string<char32_t, std::char_traits<char32_t>, RtAllocator<char32_t>>;

}  // namespace zemlak
