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
  // Slots given back one at a time where threads keep no lists of their own.
  TList Single[kClasses]{};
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

#if defined(_WIN32)
// MinGW's emulated thread-locals may free a thread's storage before its
// thread_local destructors run, and a per-thread cache would then be handed
// back from freed memory (a heap corrupted now and then when a thread ends).
// There slots are taken and given back one at a time under the shared lock.
constexpr bool ThreadCache = false;
#else
constexpr bool ThreadCache = true;
#endif

// This thread's slot bytes in use, for the counters; trivially destroyed.
thread_local int64_t LocalSlotBytes = 0;

void PushShared(size_t cls, TList list) {
  if (list.Count == 0) return;
  TShared& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.Lock);
  shared.Lists[cls].push_back(list);
  shared.SharedSlots += list.Count;
}

// A new chunk cut into slots, counted as held.
TList NewChunk(size_t cls) {
  TShared& shared = Shared();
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
  return NewChunk(cls);
}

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

// One slot from the shared lists, without a thread's own.
void* TakeSharedSlot(size_t cls) {
  TShared& shared = Shared();
  {
    std::lock_guard<std::mutex> guard(shared.Lock);
    TList& single = shared.Single[cls];
    if (single.Head == nullptr && !shared.Lists[cls].empty()) {
      single = shared.Lists[cls].back();
      shared.Lists[cls].pop_back();
    }
    if (single.Head != nullptr) {
      --shared.SharedSlots;
      return Pop(single, cls);
    }
  }
  TList list = NewChunk(cls);
  void* slot = Pop(list, cls);
  PushShared(cls, list);
  return slot;
}

void GiveSharedSlot(void* block, size_t cls) {
  TShared& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.Lock);
  TList& single = shared.Single[cls];
  Push(single, block, cls);
  ++shared.SharedSlots;
  if (single.Count >= ListLength(cls)) {
    shared.Lists[cls].push_back(single);
    single = {};
  }
}

// The thread's lists, handed back when the thread ends. The destructor works
// on the object's own members. A free during a later thread-exit destructor
// finds Ended set and goes to the shared stack.
struct TLocalLists {
  TList Lists[kClasses]{};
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

}  // namespace

void* JSONPoolAllocate(size_t size) {
  if (size > JSONPoolMaxSize) return ::operator new(size);
  const size_t cls = size == 0 ? 0 : (size - 1) / kGranule;
  LocalSlotBytes += static_cast<int64_t>(SlotSize(cls));
  if constexpr (!ThreadCache) return TakeSharedSlot(cls);
  TLocalLists& local = Local;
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
  LocalSlotBytes -= static_cast<int64_t>(SlotSize(cls));
  if constexpr (!ThreadCache) {
    GiveSharedSlot(block, cls);
    return;
  }
  TLocalLists& local = Local;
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
  return {shared.ChunkBytes, shared.SharedSlots, LocalSlotBytes};
}

}  // namespace kv
