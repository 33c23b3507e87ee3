#pragma once
// Inside the JSON tree, for the files of the JSON unit only: the cells of the
// containers, the text block of a tree that was read, and what the reader,
// the writer and the index need of them.
//
// A cell (or a member's slot) always holds one object of the tree: a scalar
// or member kept inside it (Flags 0), a reference to a value made on its own
// (kRef: objects and arrays always, anything larger than the cell), or
// nothing (kEmpty). What a cell holds may be moved elsewhere byte by byte: no
// pointer of the tree points into a cell.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "json/UKVJSON.h"

namespace kv {

// The texts of a tree that was read: blocks of bytes taken one after another,
// freed with the tree's root.
class TJSONArena {
 public:
  // Blocks of about that size; larger texts get a block of their own.
  explicit TJSONArena(size_t blockBytes) : BlockBytes(blockBytes) {}
  ~TJSONArena();
  TJSONArena(const TJSONArena&) = delete;
  TJSONArena& operator=(const TJSONArena&) = delete;

  // Room for count bytes.
  char* Take(size_t count) {
    if (static_cast<size_t>(End - Next) < count) return TakeNewBlock(count);
    char* taken = Next;
    Next += count;
    return taken;
  }
  // The last count bytes taken are not needed after all.
  void GiveBack(size_t count) { Next -= count; }

 private:
  char* TakeNewBlock(size_t count);
  struct TBlock;
  TBlock* Blocks = nullptr;
  char* Next = nullptr;
  char* End = nullptr;
  size_t BlockBytes;
};

struct TJSONTree {
  static constexpr uint8_t kRef = TKVCustomJSON::kRef;
  static constexpr uint8_t kEmpty = TKVCustomJSON::kEmpty;

  struct TRef : TKVCustomJSON {
    TKVCustomJSON* Target = nullptr;
  };

  static bool IsContainer(TJSONClass cls) {
    return cls == TJSONClass::Object || cls == TJSONClass::List || cls == TJSONClass::CustomList;
  }
  // The size of a value of the class made on its own.
  static size_t ClassSize(TJSONClass cls);
  static size_t CellSize(TJSONClass cls) { return cls == TJSONClass::Object ? 32 : 16; }

  static uint32_t Count(const TlkJSONcustomlist& list) { return list.Count; }
  static unsigned char* Cells(const TlkJSONcustomlist& list) { return list.Cells; }
  static unsigned char* Cell(const TlkJSONcustomlist& list, size_t index) {
    return list.Cells + index * CellSize(list.Class);
  }

  static uint8_t Flags(const void* cell) { return static_cast<const TKVCustomJSON*>(cell)->Flags; }
  // The value a cell holds, nullptr for none.
  static TKVCustomJSON* Resolve(const void* cell) {
    auto* value = static_cast<TKVCustomJSON*>(const_cast<void*>(cell));
    if (value->Flags == 0) return value;
    if (value->Flags & kRef) return static_cast<TRef*>(value)->Target;
    return nullptr;
  }
  // What a slot holds, as a cell.
  static unsigned char* SlotCell(TJSONSlot& slot) { return slot.Bytes; }
  static const unsigned char* SlotCell(const TJSONSlot& slot) { return slot.Bytes; }

  static void MakeEmpty(void* cell) {
    static_cast<TKVCustomJSON*>(::new (cell) TKVCustomJSON())->Flags = kEmpty;
  }
  static void MakeRef(void* cell, TKVCustomJSON* target) {
    auto* ref = ::new (cell) TRef();
    ref->Flags = kRef;
    ref->Target = target;
  }
  // Into a cell of room bytes that holds nothing (or raw bytes): the value
  // moves inside when it fits and is no container, else is referred to.
  static void Put(void* cell, size_t room, std::unique_ptr<TKVCustomJSON> value);
  // Frees what the cell holds; the cell is raw bytes afterwards.
  static void Destroy(void* cell);
  // What the cell holds as a value of its own; the cell is raw afterwards.
  static std::unique_ptr<TKVCustomJSON> TakeOut(void* cell);

  // Cells for a container of that class, from the JSON pool.
  static unsigned char* AllocateCells(TJSONClass cls, size_t count);
  // The reader hands over the filled cells of a new container.
  static void Adopt(TlkJSONcustomlist& list, unsigned char* cells, uint32_t count) {
    list.Cells = cells;
    list.Count = list.Capacity = count;
  }
  static void SetArena(TlkJSONcustomlist& list, std::unique_ptr<TJSONArena> arena) {
    list.Arena = arena.release();
  }

  // The first member of that name (in the tree's UTF-8 form), -1 for none.
  static int32_t IndexOfMemberUtf8(const TKVJSON& object, std::string_view name);
  // After the object's members were filled in by position.
  static void MembersAdded(TKVJSON& object);
};

}  // namespace kv
