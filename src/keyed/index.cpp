// The side index beside the keyed lists. The lists stay the record of what
// is kept and in which order; the index maps each key to its node (and,
// through an ordered map in the lists' own order, to the node before it),
// so that a lookup, an insertion or a removal in a context holding many
// keyed areas costs a hash lookup instead of a walk.
//
// Its containers allocate from the runtime heap. Any failure there turns
// the index off for the rest of the process; the lists, always complete,
// are then walked as before.
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "keyed/keyed.h"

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

struct NameHash {
  size_t operator()(const NameKey& k) const {
    uint64_t a, b;
    std::memcpy(&a, k.bytes, 8);
    std::memcpy(&b, k.bytes + 8, 8);
    uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

struct IntHash {
  size_t operator()(int64_t k) const {
    uint64_t h = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// Open-addressing hash table (linear probing, backward-shift removal) of a
// list's keys: one probe usually lands on the slot, which holds the node
// itself, so a lookup touches about as much memory as a plain hash table.
template <class Key, class Hash, class Value>
class FlatMap {
 public:
  FlatMap() = default;
  FlatMap(const FlatMap&) = delete;
  FlatMap& operator=(const FlatMap&) = delete;

  Value* find(const Key& key) const {
    if (count_ == 0) return nullptr;
    for (size_t i = Hash{}(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  // The key must not be held yet. Throws std::bad_alloc when the table
  // cannot grow (nothing is changed then).
  void insert(const Key& key, const Value& value) {
    if ((count_ + 1) * 2 > capacity_) grow();
    size_t i = Hash{}(key) & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i].key = key;
    slots_[i].value = value;
    slots_[i].used = true;
    ++count_;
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
  void clear() {
    slots_.reset();
    capacity_ = count_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    bool used = false;
  };
  void grow() {
    size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
    std::unique_ptr<Slot[]> slots(new Slot[capacity]);
    size_t mask = capacity - 1;
    for (size_t k = 0; k < capacity_; ++k) {
      if (!slots_[k].used) continue;
      size_t i = Hash{}(slots_[k].key) & mask;
      while (slots[i].used) i = (i + 1) & mask;
      slots[i] = slots_[k];
    }
    slots_ = std::move(slots);
    capacity_ = capacity;
    mask_ = mask;
  }
  std::unique_ptr<Slot[]> slots_;
  size_t capacity_ = 0;
  size_t count_ = 0;
  size_t mask_ = 0;
};

// One list's index: `order` holds the keys in list order with their nodes
// (for the place of a new key and the node before a removed one);
// `lookup` reaches a key's node, and its entry of `order`, without a tree
// search.
template <class Key, class Hash>
struct ListIndex {
  using Order = std::map<Key, Node*>;
  struct Entry {
    Node* node;
    typename Order::iterator at;
  };
  Order order;
  FlatMap<Key, Hash, Entry> lookup;

  // Node before the place of a key not held: the last key smaller than it.
  Node* place(const Key& key) const {
    auto it = order.lower_bound(key);
    return it == order.begin() ? nullptr : std::prev(it)->second;
  }
  bool find(const Key& key, Node** node, Node** prev) const {
    const Entry* e = lookup.find(key);
    if (e == nullptr) {
      *node = nullptr;
      if (prev != nullptr) *prev = nullptr;
      return true;
    }
    *node = e->node;
    // The predecessor costs a step through the tree: only for removals.
    if (prev != nullptr) *prev = e->at == order.begin() ? nullptr : std::prev(e->at)->second;
    return true;
  }
  void add(const Key& key, Node* node) {
    auto it = order.emplace(key, node).first;
    try {
      lookup.insert(key, Entry{node, it});
    } catch (...) {
      order.erase(it);
      throw;
    }
  }
  void drop(const Key& key) {
    Entry* e = lookup.find(key);
    if (e == nullptr) return;
    order.erase(e->at);
    lookup.erase(key);
  }
  void clear() {
    order.clear();
    lookup.clear();
  }
};

struct TableIndex {
  ListIndex<NameKey, NameHash> named;
  ListIndex<int64_t, IntHash> ints;
};

struct Index {
  bool off = false;  // set by a failure or by disableindex()
  ListIndex<NameKey, NameHash> contexts;
  std::unordered_map<const key_area_context*, std::unique_ptr<TableIndex>> tables;
};

Index* the_index = nullptr;

// The index, made at first use; null when it is off.
Index* index() {
  if (the_index != nullptr) return the_index->off ? nullptr : the_index;
  if (keyed_state.trace_level >= 3) return nullptr;
  the_index = new (std::nothrow) Index;
  return the_index;
}

// Turns the index off after a failure: the lists are complete, so nothing
// is lost; what the index held is given back.
void fail() {
  if (the_index == nullptr) return;
  the_index->contexts.clear();
  the_index->tables.clear();
  the_index->off = true;
}

TableIndex* table_index(const key_area_context* table) {
  Index* ix = index();
  if (ix == nullptr || table == nullptr) return nullptr;
  auto it = ix->tables.find(table);
  return it == ix->tables.end() ? nullptr : it->second.get();
}

NameKey area_key(const char* name) { return NameKey(name, kAreaNameChars); }
NameKey context_key(const char* stored) { return NameKey(stored, kContextNameChars); }

}  // namespace

bool indexinuse() { return index() != nullptr; }

void disableindex() {
  if (the_index == nullptr) the_index = new (std::nothrow) Index;
  if (the_index != nullptr) {
    fail();
  }
}

bool index_context_place(const char* stored_name, Node** prev) {
  Index* ix = index();
  if (ix == nullptr) return false;
  try {
    *prev = ix->contexts.place(context_key(stored_name));
    return true;
  } catch (...) {
    fail();
    return false;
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

void index_add_context(const char* stored_name, key_area_context* table, Node* node) {
  Index* ix = index();
  if (ix == nullptr) return;
  try {
    // A new table may sit where a table of a context deleted behind the
    // layer sat: what was kept for that one must not carry over.
    ix->tables.insert_or_assign(table, std::make_unique<TableIndex>());
    ix->contexts.add(context_key(stored_name), node);
  } catch (...) {
    fail();
  }
}

void index_add_named(const key_area_context* table, const char* area_name, Node* node) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return;
  try {
    t->named.add(area_key(area_name), node);
  } catch (...) {
    fail();
  }
}

void index_add_int(const key_area_context* table, int64_t handle, Node* node) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return;
  try {
    t->ints.add(handle, node);
  } catch (...) {
    fail();
  }
}

bool index_find_context(const char* stored_name, Node** node, Node** prev) {
  Index* ix = index();
  if (ix == nullptr) return false;
  return ix->contexts.find(context_key(stored_name), node, prev);
}

bool index_find_named(const key_area_context* table, const char* area_name, Node** node,
                      Node** prev) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return false;
  return t->named.find(area_key(area_name), node, prev);
}

bool index_find_int(const key_area_context* table, int64_t handle, Node** node, Node** prev) {
  TableIndex* t = table_index(table);
  if (t == nullptr) return false;
  return t->ints.find(handle, node, prev);
}

void index_drop_named(const key_area_context* table, const char* area_name) {
  if (TableIndex* t = table_index(table)) t->named.drop(area_key(area_name));
}

void index_drop_int(const key_area_context* table, int64_t handle) {
  if (TableIndex* t = table_index(table)) t->ints.drop(handle);
}

void index_drop_context(const char* stored_name) {
  Index* ix = index();
  if (ix == nullptr) return;
  Node* node = nullptr;
  Node* prev = nullptr;
  ix->contexts.find(context_key(stored_name), &node, &prev);
  if (node != nullptr) ix->tables.erase(static_cast<const key_area_context*>(node->data));
  ix->contexts.drop(context_key(stored_name));
}

}  // namespace vrx::keyed
