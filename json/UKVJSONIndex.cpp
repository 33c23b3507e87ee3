// The name index of objects: an AA tree over the member positions, ordered by
// the members' names.

#include "json/UKVJSON.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "json/UKVJSONTree.h"
#include "util/TextUtils.h"

namespace kv {

// Measured with bench_json's MemberByName (scanning against the index) on
// objects of 2 to 4096 members: up to 8 members a scan costs about what a
// descent does (26 ns against 22 ns at 8), from 12 on it costs more and grows
// with the count (38 against 27 at 12, 65 against 30 at 16). Objects of up to
// 8 members are also the ones the documents are made of (an order line has
// 8, an assignment 3), and they are spared the index's nodes.
const int32_t JSONIndexMinMembers = 8;

void TlkBalTree::TFreeNodes::operator()(TNodes* nodes) const {
  std::destroy_at(nodes);
  JSONPoolFree(nodes, sizeof(TNodes));
}

TlkBalTree::TNodes& TlkBalTree::MadeNodes() {
  if (!Nodes) Nodes.reset(::new (JSONPoolAllocate(sizeof(TNodes))) TNodes());
  return *Nodes;
}

std::u16string TlkBalTree::NameOf(const TlkBalNode& node) const {
  return Utf8ToWide(NameAt(node.Key));
}

// Straight from the cells: the descents spend their time here.
inline std::string_view TlkBalTree::NameAt(int32_t key) const {
  if (static_cast<uint32_t>(key) >= TJSONTree::Count(Owner)) return {};
  const TKVCustomJSON* item = TJSONTree::Resolve(TJSONTree::Cell(Owner, static_cast<size_t>(key)));
  if (item == nullptr || item->ClassOf() != TJSONClass::Member) return {};
  return static_cast<const TlkJSONobjectmethod*>(item)->Name.Utf8();
}

void TlkBalTree::Clear() {
  if (Nodes) Nodes->clear();
  Root = Bottom;
}

int32_t TlkBalTree::Find(std::u16string_view name) const {
  return FindUtf8(WideToUtf8(name));
}

// The tree's UTF-8 form keeps the order of the UTF-16 code units.
int32_t TlkBalTree::FindUtf8(std::string_view name) const {
  uint32_t at = Root;
  while (at != Bottom) {
    const TlkBalNode& node = (*Nodes)[at];
    int c = name.compare(NameAt(node.Key));
    if (c == 0) return node.Key;
    at = c < 0 ? node.Left : node.Right;
  }
  return -1;
}

void TlkBalTree::Reserve(size_t count) {
  // One more for the sentinel.
  TNodes& nodes = MadeNodes();
  if (count + 1 > nodes.capacity()) nodes.reserve(count + 1);
}

void TlkBalTree::Rebuild() {
  Clear();
  TNodes& nodes = MadeNodes();
  const uint32_t items = TJSONTree::Count(Owner);
  size_t members = 0;
  for (uint32_t i = 0; i < items; ++i) {
    const TKVCustomJSON* item = TJSONTree::Resolve(TJSONTree::Cell(Owner, i));
    members += item != nullptr && item->ClassOf() == TJSONClass::Member;
  }
  if (members == 0) return;
  if (members >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  // Sorted as name and position side by side, so that comparing does not go
  // through the members each time; small objects need no block for it.
  struct TEntry {
    std::string_view Name;
    int32_t Key;
  };
  constexpr size_t kOnStack = 32;
  TEntry onStack[kOnStack];
  std::vector<TEntry> onHeap;
  TEntry* entries = onStack;
  if (members > kOnStack) {
    onHeap.resize(members);
    entries = onHeap.data();
  }
  TEntry* end = entries;
  for (uint32_t i = 0; i < items; ++i)
    if (const TKVCustomJSON* item = TJSONTree::Resolve(TJSONTree::Cell(Owner, i));
        item != nullptr && item->ClassOf() == TJSONClass::Member)
      *end++ = {static_cast<const TlkJSONobjectmethod*>(item)->Name.Utf8(),
                static_cast<int32_t>(i)};
  // By name, and by position among equal names; then only the first of a
  // name stays.
  std::sort(entries, end, [](const TEntry& a, const TEntry& b) {
    const int c = a.Name.compare(b.Name);
    return c < 0 || (c == 0 && a.Key < b.Key);
  });
  end =
      std::unique(entries, end, [](const TEntry& a, const TEntry& b) { return a.Name == b.Name; });
  const auto count = static_cast<uint32_t>(end - entries);
  nodes.reserve(count + 1);
  nodes.push_back({Bottom, Bottom, 0, 0});
  for (const TEntry* e = entries; e != end; ++e) nodes.push_back({Bottom, Bottom, 1, e->Key});
  // A tree of level h holds between 2^h - 1 and 3^h - 1 names.
  uint8_t level = 0;
  for (uint64_t most = 0; most < count; most = most * 3 + 2) ++level;
  Root = BuildLevel(1, count, level);
}

// The sorted nodes first..first+count as a tree of that level: one node, or
// two joined by a horizontal link, over subtrees of the level below, whose
// sizes the split keeps within that level's bounds.
uint32_t TlkBalTree::BuildLevel(uint32_t first, uint32_t count, uint8_t level) {
  if (count == 0) return Bottom;
  uint64_t below = 1;  // 3^(level - 1): the subtrees hold at most below - 1
  for (uint8_t i = 1; i < level; ++i) below *= 3;
  if (count - 1 <= 2 * (below - 1)) {
    const uint32_t left = (count - 1) / 2;
    const uint32_t root = first + left;
    const uint32_t leftRoot = BuildLevel(first, left, level - 1);
    const uint32_t rightRoot = BuildLevel(root + 1, count - 1 - left, level - 1);
    (*Nodes)[root] = {leftRoot, rightRoot, level, (*Nodes)[root].Key};
    return root;
  }
  const uint32_t rest = count - 2;
  const uint32_t a = rest / 3;
  const uint32_t b = (rest - a) / 2;
  const uint32_t c = rest - a - b;
  const uint32_t low = first + a;
  const uint32_t high = low + 1 + b;
  const uint32_t aRoot = BuildLevel(first, a, level - 1);
  const uint32_t bRoot = BuildLevel(low + 1, b, level - 1);
  const uint32_t cRoot = BuildLevel(high + 1, c, level - 1);
  (*Nodes)[low] = {aRoot, high, level, (*Nodes)[low].Key};
  (*Nodes)[high] = {bRoot, cRoot, level, (*Nodes)[high].Key};
  return low;
}

bool TlkBalTree::Insert(std::u16string_view name, int32_t key) {
  return InsertUtf8(WideToUtf8(name), key);
}

bool TlkBalTree::InsertUtf8(std::string_view name, int32_t key) {
  TNodes& nodes = MadeNodes();
  if (nodes.empty()) nodes.push_back({Bottom, Bottom, 0, 0});
  if (nodes.size() >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  bool added = false;
  Root = InsertAt(Root, name, key, added);
  return added;
}

// Works on positions, never on references into the block, which moves when
// it grows.
uint32_t TlkBalTree::InsertAt(uint32_t at, std::string_view name, int32_t key, bool& added) {
  if (at == Bottom) {
    Nodes->push_back({Bottom, Bottom, 1, key});
    added = true;
    return static_cast<uint32_t>(Nodes->size() - 1);
  }
  int c = name.compare(NameAt((*Nodes)[at].Key));
  if (c < 0) {
    uint32_t left = InsertAt((*Nodes)[at].Left, name, key, added);
    (*Nodes)[at].Left = left;
  } else if (c > 0) {
    uint32_t right = InsertAt((*Nodes)[at].Right, name, key, added);
    (*Nodes)[at].Right = right;
  } else {
    return at;
  }
  return Split(Skew(at));
}

uint32_t TlkBalTree::Skew(uint32_t at) {
  TlkBalNode& t = (*Nodes)[at];
  const uint32_t l = t.Left;
  if ((*Nodes)[l].Level != t.Level) return at;
  t.Left = (*Nodes)[l].Right;
  (*Nodes)[l].Right = at;
  return l;
}

uint32_t TlkBalTree::Split(uint32_t at) {
  TlkBalNode& t = (*Nodes)[at];
  const uint32_t r = t.Right;
  if ((*Nodes)[(*Nodes)[r].Right].Level != t.Level) return at;
  t.Right = (*Nodes)[r].Left;
  (*Nodes)[r].Left = at;
  ++(*Nodes)[r].Level;
  return r;
}

}  // namespace kv
