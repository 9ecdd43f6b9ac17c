// The registry of key tables: what the layer knows of every listed table
// in memory of its own (the runtime heap), so that it learns from the
// memory layer which tables and list nodes went with released areas and
// never reads them again.
#include <cstring>

#include "keyed/keyed.h"
#include "memory/memory.h"
#include "os/alloc.h"
#include "vrx_memory.h"

namespace vrx::keyed {

namespace {

// One listed table, in the order of KeyAreaContextContainer_ST (ascending
// stored context name). `table_gone`: areas of the table's context that
// held the table, one of its records or nodes, or a keyed area went behind
// the layer. `node_gone`: the base-context area that lists the table went.
struct TableEntry {
  char stored[8];
  key_area_context* table;
  Node* node;
  bool table_gone;
  bool node_gone;
};

struct Registry {
  TableEntry* entries;  // runtime heap, `capacity` entries
  size_t count;
  size_t capacity;
  bool pending;         // an entry is marked gone: synctables has work
};

Registry reg{};

bool within(const void* p, uint64_t low, uint64_t high) {
  auto a = reinterpret_cast<uint64_t>(p);
  return a >= low && a < high;
}

bool list_within(const Node* head, bool named, uint64_t low, uint64_t high) {
  for (const Node* n = head; n != nullptr; n = n->next) {
    if (within(n, low, high) || within(n->data, low, high)) return true;
    const void* memory = named ? static_cast<const named_key_area*>(n->data)->area_memory
                               : static_cast<const int_key_area*>(n->data)->area_memory;
    if (within(memory, low, high)) return true;
  }
  return false;
}

// True when a release of [low, high) takes anything the table relies on:
// the table, a node or record of its lists, or a keyed area (whose key
// would then name released memory). Everything is intact during the call.
bool table_within(const key_area_context* t, uint64_t low, uint64_t high) {
  if (low == 0 && high == memory::kAllAreasHigh) return true;
  return within(t, low, high) || list_within(t->int_area_container, false, low, high) ||
         list_within(t->named_area_container, true, low, high);
}

// The memory layer's hook: marks what the coming release takes. Only marks:
// the memory layer is in the middle of an operation, so the lists are
// mended at the next keyed call (synctables).
void areas_released(const memory::ContextRecord* record, uint64_t low, uint64_t high) {
  if (reg.count == 0 || record->name == memory::kTemporaryName) return;
  char name[9];
  memory::displayname(record, name);
  const bool base = record == &memory::memory_state.base;
  for (size_t i = 0; i < reg.count; ++i) {
    TableEntry& e = reg.entries[i];
    if (base && !e.node_gone && within(e.node, low, high)) {
      e.node_gone = true;
      reg.pending = true;
    }
    if (!e.table_gone && std::memcmp(e.stored, name, 8) == 0 && table_within(e.table, low, high)) {
      e.table_gone = true;
      reg.pending = true;
    }
  }
}

// Position of the first entry whose name is not below `stored`.
size_t lower_bound(const char* stored) {
  size_t lo = 0, hi = reg.count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (std::memcmp(reg.entries[mid].stored, stored, 8) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The listing node of the nearest entry before position `at` that is
// listed (null: none, the head). Only a failed synctables leaves an entry
// unlisted.
Node* listed_before(size_t at) {
  while (at > 0) {
    --at;
    if (!reg.entries[at].node_gone) return reg.entries[at].node;
  }
  return nullptr;
}

// A node for a table whose listing node went: an area of the base context,
// as every listing node is. The current context is made current again.
int64_t relist(TableEntry* first, size_t count) {
  char current[9] = {};
  uint64_t handle = 0;
  int rc = Get_Current_Context_Data(current, &handle, nullptr, nullptr, nullptr);
  if (rc != 0) return rc;
  const bool pushed = std::memcmp(current, " *BASE* ", 8) != 0;
  if (pushed) {
    uint64_t base_handle = 0;
    rc = Set_Memory_Context(" *BASE* ", &base_handle);
    if (rc != 0) return rc;
  }
  int64_t status = KEYED_OK;
  for (size_t i = 0; i < count; ++i) {
    TableEntry& e = first[i];
    if (e.table_gone || !e.node_gone) continue;
    auto* node = static_cast<Node*>(utaloc(static_cast<int32_t>(sizeof(Node))));
    if (node == nullptr) {
      status = KEYED_NO_MEMORY;
      break;
    }
    node->data = e.table;
    node->next = nullptr;
    e.node = node;
    e.node_gone = false;
  }
  if (pushed) {
    rc = Pop_Memory_Context();
    if (rc != 0 && status == KEYED_OK) status = rc;
  }
  return status;
}

}  // namespace

int64_t synctables() {
  if (!reg.pending) return KEYED_OK;
  // Tables that went: their nodes (when still there) are given back and
  // their side index dropped; nothing of the table itself is read.
  size_t kept = 0;
  for (size_t i = 0; i < reg.count; ++i) {
    TableEntry& e = reg.entries[i];
    if (e.table_gone) {
      if (!e.node_gone) utfree(e.node);
      index_drop_table(e.table);
      continue;
    }
    reg.entries[kept++] = e;
  }
  reg.count = kept;
  // Tables whose listing node went are listed again, then every node is
  // linked to the next listed one in order: only nodes known to be there
  // are written.
  int64_t status = relist(reg.entries, reg.count);
  Node* head = nullptr;
  Node* last = nullptr;
  for (size_t i = 0; i < reg.count; ++i) {
    TableEntry& e = reg.entries[i];
    if (e.node_gone) continue;
    e.node->next = nullptr;
    if (last == nullptr)
      head = e.node;
    else
      last->next = e.node;
    last = e.node;
  }
  keyed_state.KeyAreaContextContainer_ST = head;
  reg.pending = status != KEYED_OK;
  return status;
}

key_area_context* registeredtable(const char* stored, Node** prev) {
  size_t at = lower_bound(stored);
  if (prev != nullptr) *prev = listed_before(at);
  if (at < reg.count && std::memcmp(reg.entries[at].stored, stored, 8) == 0)
    return reg.entries[at].table;
  return nullptr;
}

int64_t reservetable() {
  if (reg.count < reg.capacity) return KEYED_OK;
  size_t capacity = reg.capacity == 0 ? 16 : reg.capacity * 2;
  auto* entries = static_cast<TableEntry*>(os::rt_realloc(reg.entries, capacity * sizeof(TableEntry)));
  if (entries == nullptr) return KEYED_NO_MEMORY;
  reg.entries = entries;
  reg.capacity = capacity;
  // From the first table on the layer hears of bulk releases.
  memory::setareasreleasedhook(areas_released);
  return KEYED_OK;
}

void registertable(const char* stored, key_area_context* table, Node* node) {
  size_t at = lower_bound(stored);
  std::memmove(reg.entries + at + 1, reg.entries + at, (reg.count - at) * sizeof(TableEntry));
  TableEntry& e = reg.entries[at];
  std::memcpy(e.stored, stored, 8);
  e.table = table;
  e.node = node;
  e.table_gone = e.node_gone = false;
  ++reg.count;
}

bool unregistertable(const key_area_context* table, Node** node, Node** prev) {
  for (size_t i = 0; i < reg.count; ++i) {
    if (reg.entries[i].table != table) continue;
    *node = reg.entries[i].node_gone ? nullptr : reg.entries[i].node;
    *prev = listed_before(i);
    std::memmove(reg.entries + i, reg.entries + i + 1, (reg.count - i - 1) * sizeof(TableEntry));
    --reg.count;
    return true;
  }
  return false;
}

}  // namespace vrx::keyed
