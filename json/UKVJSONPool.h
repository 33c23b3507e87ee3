#pragma once
// Small blocks for the JSON tree: values, members and the like are taken from
// fixed-size slots instead of one heap block each.
//
// Each thread keeps a short free list per slot size; full lists and the lists
// of an ending thread go to one shared stack, where any thread takes them
// again. So a block may be freed on any thread, and the memory held stays
// bounded by what was once in use at the same time, however many threads come
// and go. Chunks are kept until the process ends.

#include <cstddef>
#include <cstdint>
#include <new>

namespace kv {

// Sizes up to this come from the pool; larger ones from the heap.
inline constexpr size_t JSONPoolMaxSize = 512;

void* JSONPoolAllocate(size_t size);
// size must be the one given to JSONPoolAllocate.
void JSONPoolFree(void* block, size_t size) noexcept;

// For the element lists and index blocks of the tree.
template <typename T>
struct TJSONPoolAllocator {
  using value_type = T;
  TJSONPoolAllocator() = default;
  template <typename U>
  TJSONPoolAllocator(const TJSONPoolAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(JSONPoolAllocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { JSONPoolFree(p, n * sizeof(T)); }
  template <typename U>
  friend bool operator==(const TJSONPoolAllocator&, const TJSONPoolAllocator<U>&) {
    return true;
  }
};

struct TJSONPoolCounters {
  size_t ChunkBytes = 0;   // taken from the heap so far
  size_t SharedSlots = 0;  // free slots on the shared stack
  // Slot bytes this thread took minus those it gave back (negative when it
  // freed what others took); larger blocks are not counted.
  int64_t ThreadSlotBytes = 0;
};
TJSONPoolCounters JSONPoolCounters();

}  // namespace kv
