#include "json/UKVJSONPool.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace kv {
namespace {

// Slot sizes are multiples of 8. Chunks are aligned to 16, so a slot whose
// size is a multiple of 16 is too: every type that needs 16 (a value holding
// an extended float) has such a size.
constexpr size_t kGranule = 8;
constexpr size_t kClasses = JSONPoolMaxSize / kGranule;
// A chunk holds one list of slots of one size, about this many bytes.
constexpr size_t kChunkBytes = 16 * 1024;

constexpr size_t SlotSize(size_t cls) {
  return (cls + 1) * kGranule;
}
constexpr uint32_t ListLength(size_t cls) {
  return static_cast<uint32_t>(kChunkBytes / SlotSize(cls));
}

// A free slot; the rest of it is poisoned under the address sanitizer.
struct TSlot {
  TSlot* Next;
};

struct TList {
  TSlot* Head = nullptr;
  uint32_t Count = 0;
};

struct TShared {
  std::mutex Lock;
  std::vector<TList> Lists[kClasses];
  // Every chunk, so that the leak checker sees them as held: the links of
  // the free slots inside are poisoned and not looked at.
  std::vector<void*> Chunks;
  size_t ChunkBytes = 0;
  size_t SharedSlots = 0;
};

// Never destroyed: values may still be freed while the process ends.
TShared& Shared() {
  static TShared* shared = new TShared;
  return *shared;
}

void PushShared(size_t cls, TList list) {
  if (list.Count == 0) return;
  TShared& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.Lock);
  shared.Lists[cls].push_back(list);
  shared.SharedSlots += list.Count;
}

// A list from the shared stack, else a new chunk cut into slots.
TList TakeList(size_t cls) {
  TShared& shared = Shared();
  {
    std::lock_guard<std::mutex> guard(shared.Lock);
    std::vector<TList>& lists = shared.Lists[cls];
    if (!lists.empty()) {
      TList list = lists.back();
      lists.pop_back();
      shared.SharedSlots -= list.Count;
      return list;
    }
  }
  const size_t size = SlotSize(cls);
  const uint32_t count = ListLength(cls);
  char* chunk = static_cast<char*>(::operator new(size* count));
  for (uint32_t i = 0; i < count; ++i) {
    auto* slot = reinterpret_cast<TSlot*>(chunk + i * size);
    slot->Next = i + 1 < count ? reinterpret_cast<TSlot*>(chunk + (i + 1) * size) : nullptr;
  }
  ASAN_POISON_MEMORY_REGION(chunk, size * count);
  {
    std::lock_guard<std::mutex> guard(shared.Lock);
    try {
      shared.Chunks.push_back(chunk);
    } catch (...) {
      ::operator delete(chunk);
      throw;
    }
    shared.ChunkBytes += size * count;
  }
  return {reinterpret_cast<TSlot*>(chunk), count};
}

// The thread's lists, handed back when the thread ends. The destructor works
// on the object's own members: with emulated TLS (MinGW) another thread_local
// may already be gone at that point. A free during a later thread-exit
// destructor finds Ended set and goes to the shared stack.
struct TLocalLists {
  TList Lists[kClasses]{};
  int64_t SlotBytes = 0;
  bool Ended = false;
  ~TLocalLists() {
    for (size_t cls = 0; cls < kClasses; ++cls) {
      PushShared(cls, Lists[cls]);
      Lists[cls] = {};
    }
    Ended = true;
  }
};
thread_local TLocalLists Local;

TSlot* Pop(TList& list, size_t cls) {
  TSlot* slot = list.Head;
  ASAN_UNPOISON_MEMORY_REGION(slot, SlotSize(cls));
  list.Head = slot->Next;
  --list.Count;
  // Free slots are cold by the time they are taken again.
  __builtin_prefetch(list.Head, 1);
  return slot;
}

void Push(TList& list, void* block, size_t cls) {
  auto* slot = static_cast<TSlot*>(block);
  slot->Next = list.Head;
  ASAN_POISON_MEMORY_REGION(slot, SlotSize(cls));
  list.Head = slot;
  ++list.Count;
}

}  // namespace

void* JSONPoolAllocate(size_t size) {
  if (size > JSONPoolMaxSize) return ::operator new(size);
  const size_t cls = size == 0 ? 0 : (size - 1) / kGranule;
  TLocalLists& local = Local;
  local.SlotBytes += static_cast<int64_t>(SlotSize(cls));
  if (local.Ended) {
    TList list = TakeList(cls);
    TSlot* slot = Pop(list, cls);
    PushShared(cls, list);
    return slot;
  }
  TList& list = local.Lists[cls];
  if (list.Head == nullptr) list = TakeList(cls);
  return Pop(list, cls);
}

void JSONPoolFree(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size > JSONPoolMaxSize) {
    ::operator delete(block);
    return;
  }
  const size_t cls = size == 0 ? 0 : (size - 1) / kGranule;
  TLocalLists& local = Local;
  local.SlotBytes -= static_cast<int64_t>(SlotSize(cls));
  if (local.Ended) {
    TList list;
    Push(list, block, cls);
    PushShared(cls, list);
    return;
  }
  TList& list = local.Lists[cls];
  Push(list, block, cls);
  if (list.Count >= ListLength(cls)) {
    PushShared(cls, list);
    list = {};
  }
}

TJSONPoolCounters JSONPoolCounters() {
  TShared& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.Lock);
  return {shared.ChunkBytes, shared.SharedSlots, Local.SlotBytes};
}

}  // namespace kv
