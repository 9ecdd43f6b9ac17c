// The side index beside the keyed lists. The lists stay the record of what
// is kept and in which order; the index maps each key to its node (and,
// through an ordered map in the lists' own order, to the node before it),
// so that a lookup, an insertion or a removal in a context holding many
// keyed areas costs a hash lookup instead of a walk.
//
// Its hash tables allocate through the runtime wrappers, and room for a
// key is reserved before the lists change, so a failure there is the keyed
// call's -1 with nothing changed. The ordered maps' nodes come from the
// runtime wrappers too, through an allocator that throws on failure: the
// one place that inserts catches it and turns the index off for the rest
// of the process; the lists, always complete, are then walked as before.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "keyed/keyed.h"
#include "os/alloc.h"

namespace vrx::keyed {

namespace {

// A name as the lists compare it: at most 15 characters, zero-filled, so
// that comparing the 16 bytes orders exactly as the byte-wise comparison of
// the texts does.
struct NameKey {
  unsigned char bytes[16];
  NameKey() { std::memset(bytes, 0, sizeof bytes); }
  NameKey(const char* text, size_t chars) {
    std::memset(bytes, 0, sizeof bytes);
    for (size_t i = 0; i < chars && text != nullptr && text[i] != '\0'; ++i)
      bytes[i] = static_cast<unsigned char>(text[i]);
  }
  bool operator<(const NameKey& o) const { return std::memcmp(bytes, o.bytes, 16) < 0; }
  bool operator==(const NameKey& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
};

// The final mix of a 64-bit hash: every input bit reaches the low bits the
// tables index by. Names that differ only in their last characters (A0000001,
// A0000002, ...) and handles in strides must not share home slots.
inline uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

struct NameHash {
  size_t operator()(const NameKey& k) const {
    uint64_t a, b;
    std::memcpy(&a, k.bytes, 8);
    std::memcpy(&b, k.bytes + 8, 8);
    return static_cast<size_t>(mix(a ^ mix(b + 0x9E3779B97F4A7C15ull)));
  }
};

struct IntHash {
  size_t operator()(int64_t k) const { return static_cast<size_t>(mix(static_cast<uint64_t>(k))); }
};

// Open-addressing hash table (linear probing, backward-shift removal, at
// most three quarters full). The key and the value sit in the slot itself,
// so a hit usually costs one cache line of the slot array and nothing else.
// Key and Value are plain values whose all-zero bytes are their defaults;
// the slots come from the runtime heap zero-filled.
template <class Key, class Hash, class Value>
class FlatMap {
 public:
  FlatMap() = default;
  FlatMap(const FlatMap&) = delete;
  FlatMap& operator=(const FlatMap&) = delete;
  ~FlatMap() { clear(); }

  Value* find(const Key& key) const {
    if (count_ == 0) return nullptr;
    for (size_t i = Hash{}(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  // Room for `entries` keys without growing. False when the larger table
  // cannot be had (nothing changes then).
  bool reserve(size_t entries) {
    size_t capacity = capacity_ == 0 ? 16 : capacity_;
    while (entries * 4 > capacity * 3) capacity *= 2;
    return capacity == capacity_ || rehash(capacity);
  }
  // The key must not be held yet. False when the table cannot grow
  // (nothing changes then).
  bool insert(const Key& key, const Value& value) {
    if (!reserve(count_ + 1)) return false;
    size_t i = Hash{}(key) & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i].key = key;
    slots_[i].value = value;
    slots_[i].used = true;
    ++count_;
    return true;
  }
  void erase(const Key& key) {
    if (count_ == 0) return;
    size_t i = Hash{}(key) & mask_;
    while (true) {
      if (!slots_[i].used) return;
      if (slots_[i].key == key) break;
      i = (i + 1) & mask_;
    }
    // Move back every later entry of the run whose home lies at or before
    // the hole, so no probe sequence is broken.
    size_t hole = i;
    for (size_t j = (i + 1) & mask_; slots_[j].used; j = (j + 1) & mask_) {
      size_t home = Hash{}(slots_[j].key) & mask_;
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole].used = false;
    --count_;
  }
  size_t size() const { return count_; }
  // Calls visit(value) for every entry.
  template <class Visit>
  void each(Visit visit) {
    for (size_t k = 0; k < capacity_; ++k)
      if (slots_[k].used) visit(slots_[k].value);
  }
  void clear() {
    os::rt_free(slots_);
    slots_ = nullptr;
    capacity_ = count_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    Key key;
    Value value;
    bool used;
  };
  bool rehash(size_t capacity) {
    auto* slots = static_cast<Slot*>(os::rt_calloc(capacity, sizeof(Slot)));
    if (slots == nullptr) return false;
    size_t mask = capacity - 1;
    for (size_t k = 0; k < capacity_; ++k) {
      if (!slots_[k].used) continue;
      size_t i = Hash{}(slots_[k].key) & mask;
      while (slots[i].used) i = (i + 1) & mask;
      slots[i] = slots_[k];
    }
    os::rt_free(slots_);
    slots_ = slots;
    capacity_ = capacity;
    mask_ = mask;
    return true;
  }
  Slot* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t count_ = 0;
  size_t mask_ = 0;
};

struct NodeHash {
  size_t operator()(const Node* node) const {
    return static_cast<size_t>(mix(reinterpret_cast<uintptr_t>(node)));
  }
};

// One list's index.
//
// `lookup` holds each key with its node and its record, so a lookup reads
// the slot and then the record, never the node. `prevs` maps each node to
// the node before it (null: the head), so a removal unlinks without a walk
// and without the ordered map. `order` holds the keys in list order for
// one purpose only, the place of a new key; a removal leaves its key there
// (counted in `stale`) and the insertions skip and prune such keys, so the
// release path never touches the tree.
template <class Key, class Hash>
struct ListIndex {
  using Order = std::map<Key, Node*, std::less<Key>, os::RuntimeAllocator<std::pair<const Key, Node*>>>;
  struct Entry {
    Node* node;
    void* record;
  };
  Order order;
  FlatMap<Key, Hash, Entry> lookup;
  FlatMap<Node*, NodeHash, Node*> prevs;
  size_t stale = 0;

  // Node before the place of a key not held: the last live key smaller
  // than it. Keys of removed elements met on the way are dropped; when they
  // outnumber the live ones, all of them are.
  Node* place(const Key& key) {
    if (stale > lookup.size() + 64) prune();
    auto it = order.lower_bound(key);
    while (it != order.begin()) {
      auto before = std::prev(it);
      if (lookup.find(before->first) != nullptr) return before->second;
      order.erase(before);
      --stale;
    }
    return nullptr;
  }
  void prune() {
    for (auto it = order.begin(); it != order.end();)
      it = lookup.find(it->first) != nullptr ? std::next(it) : order.erase(it);
    stale = 0;
  }
  const Entry* find(const Key& key) const { return lookup.find(key); }
  // Room for one more key (and a predecessor entry for its successor).
  bool reserve() { return lookup.reserve(lookup.size() + 1) && prevs.reserve(prevs.size() + 2); }
  // `node` has just been linked after `prev` (null: at the head). False
  // when a hash table could not grow; the ordered map's allocator throws.
  bool add(const Key& key, Node* node, void* record, Node* prev) {
    auto [at, made] = order.try_emplace(key, node);
    if (!made) {
      at->second = node;  // the key of a removed element, live again
      --stale;
    }
    if (!lookup.insert(key, Entry{node, record}) || !prevs.insert(node, prev)) return false;
    return node->next == nullptr || set_prev(node->next, node);
  }
  // Forgets `node`, listed under `key`, before it is unlinked; *prev is the
  // node before it. False when the index does not hold that node there.
  bool remove(const Key& key, Node* node, Node** prev) {
    const Entry* e = lookup.find(key);
    if (e == nullptr || e->node != node) return false;
    Node** p = prevs.find(node);
    if (p == nullptr) return false;
    *prev = *p;
    if (node->next != nullptr)
      if (Node** q = prevs.find(node->next)) *q = *prev;
    prevs.erase(node);
    lookup.erase(key);
    ++stale;
    return true;
  }
  bool set_prev(Node* node, Node* prev) {
    if (Node** p = prevs.find(node)) {
      *p = prev;
      return true;
    }
    return prevs.insert(node, prev);
  }
  void clear() {
    order.clear();
    lookup.clear();
    prevs.clear();
    stale = 0;
  }
};

struct TableIndex {
  ListIndex<NameKey, NameHash> named;
  ListIndex<int64_t, IntHash> ints;
};

struct TableHash {
  size_t operator()(const key_area_context* table) const {
    return static_cast<size_t>(mix(reinterpret_cast<uintptr_t>(table)));
  }
};

struct Index {
  bool off = false;  // set by a failure or by disableindex()
  // Each listed table's index, by the table's address (never read through).
  FlatMap<const key_area_context*, TableHash, TableIndex*> tables;
  // The index of the next new table, made by index_reserve beforehand.
  TableIndex* spare = nullptr;
};

Index* the_index = nullptr;

// The index record itself, from the runtime wrappers; null without memory.
Index* new_index() {
  void* memory = os::rt_malloc(sizeof(Index));
  return memory != nullptr ? new (memory) Index : nullptr;
}

// The index, made at first use; null when it is off.
Index* index() {
  if (the_index != nullptr) return the_index->off ? nullptr : the_index;
  if (keyed_state.trace_level >= 3) return nullptr;
  the_index = new_index();
  return the_index;
}

TableIndex* new_table_index() {
  void* memory = os::rt_malloc(sizeof(TableIndex));
  return memory != nullptr ? new (memory) TableIndex : nullptr;
}

void delete_table_index(TableIndex* t) {
  if (t == nullptr) return;
  t->~TableIndex();
  os::rt_free(t);
}

// Turns the index off after a failure: the lists are complete, so nothing
// is lost; what the index held is given back.
void fail() {
  if (the_index == nullptr) return;
  the_index->tables.each([](TableIndex* t) { delete_table_index(t); });
  the_index->tables.clear();
  delete_table_index(the_index->spare);
  the_index->spare = nullptr;
  the_index->off = true;
}

TableIndex* table_index(const key_area_context* table) {
  Index* ix = index();
  if (ix == nullptr || table == nullptr) return nullptr;
  TableIndex** t = ix->tables.find(table);
  return t != nullptr ? *t : nullptr;
}

NameKey area_key(const char* name) { return NameKey(name, kAreaNameChars); }

}  // namespace

bool indexinuse() { return index() != nullptr; }

void disableindex() {
  if (the_index == nullptr) the_index = new_index();
  if (the_index != nullptr) {
    fail();
  }
}

bool index_reserve(const key_area_context* table, bool named) {
  Index* ix = index();
  if (ix == nullptr) return true;
  TableIndex* t = nullptr;
  if (table != nullptr) {
    t = table_index(table);
    if (t == nullptr) return true;  // not indexed: its lists are walked
  } else {
    if (ix->spare == nullptr && (ix->spare = new_table_index()) == nullptr) return false;
    if (!ix->tables.reserve(ix->tables.size() + 1)) return false;
    t = ix->spare;
  }
  return named ? t->named.reserve() : t->ints.reserve();
}

void index_add_table(const key_area_context* table) {
  Index* ix = index();
  if (ix == nullptr) return;
  TableIndex* t = ix->spare;
  ix->spare = nullptr;
  if (t == nullptr) t = new_table_index();
  // A table may sit where a table that went behind the layer sat: what was
  // kept for that one does not carry over.
  index_drop_table(table);
  if (t == nullptr || !ix->tables.insert(table, t)) {
    delete_table_index(t);
    fail();
  }
}

void index_drop_table(const key_area_context* table) {
  if (the_index == nullptr || the_index->off) return;
  if (TableIndex** t = the_index->tables.find(table)) {
    delete_table_index(*t);
    the_index->tables.erase(table);
  }
}

bool index_named_place(const key_area_context* table, const char* area_name, Node** prev) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return false;
  *prev = t->named.place(area_key(area_name));
  return true;
}

bool index_int_place(const key_area_context* table, int64_t handle, Node** prev) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return false;
  *prev = t->ints.place(handle);
  return true;
}

void index_add_named(const key_area_context* table, const char* area_name, Node* node,
                     Node* prev) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return;
  try {
    if (!t->named.add(area_key(area_name), node, node->data, prev)) fail();
  } catch (...) {
    fail();
  }
}

void index_add_int(const key_area_context* table, int64_t handle, Node* node, Node* prev) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return;
  try {
    if (!t->ints.add(handle, node, node->data, prev)) fail();
  } catch (...) {
    fail();
  }
}

bool index_find_named(const key_area_context* table, const char* area_name, Node** node,
                      void** record) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return false;
  auto* e = t->named.find(area_key(area_name));
  if (node != nullptr) *node = e != nullptr ? e->node : nullptr;
  if (record != nullptr) *record = e != nullptr ? e->record : nullptr;
  return true;
}

bool index_find_int(const key_area_context* table, int64_t handle, Node** node, void** record) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return false;
  auto* e = t->ints.find(handle);
  if (node != nullptr) *node = e != nullptr ? e->node : nullptr;
  if (record != nullptr) *record = e != nullptr ? e->record : nullptr;
  return true;
}

bool index_remove_named(const key_area_context* table, const char* area_name, Node* node,
                        Node** prev) {
  TableIndex* t = table_index(table);
  return t != nullptr && t->named.remove(area_key(area_name), node, prev);
}

bool index_remove_int(const key_area_context* table, int64_t handle, Node* node, Node** prev) {
  TableIndex* t = table_index(table);
  return t != nullptr && t->ints.remove(handle, node, prev);
}

}  // namespace vrx::keyed
