// The four replacement variable tables: sorted entry arrays, value nodes with
// their history, use counts and usage records, and their release at close.
#include <cstdio>
#include <cstring>

#include "os/alloc.h"
#include "reader/replacement.h"
#include "vrx_fileio.h"

namespace vrx::reader {

Replacement replacement;

namespace {

using vrx::os::rt_free;
using vrx::os::rt_malloc;
using vrx::os::rt_realloc;

// Byte-wise unsigned comparison of a stored (NUL-terminated) name with
// name[0..n-1].
int compare_name(const char* stored, const char* name, size_t n) {
  size_t s = std::strlen(stored);
  int c = std::memcmp(stored, name, s < n ? s : n);
  if (c != 0) return c;
  return s < n ? -1 : (s > n ? 1 : 0);
}

// Index where `name` is or would be inserted; *found tells which.
int32_t search(const VariableTable& table, const char* name, size_t n, bool* found) {
  int32_t low = 0, high = table.count;
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    int c = compare_name(table.entries[mid].name, name, n);
    if (c == 0) {
      *found = true;
      return mid;
    }
    if (c < 0)
      low = mid + 1;
    else
      high = mid;
  }
  *found = false;
  return low;
}

size_t text_length(const ValueNode* node) { return node->text ? std::strlen(node->text) : 0; }

bool same_value(const ValueNode* node, const char* value, size_t n) {
  size_t len = text_length(node);
  return len == n && (n == 0 || std::memcmp(node->text, value, n) == 0);
}

// A value node with the text behind it; an empty value gets a null text.
ValueNode* make_node(const char* value, size_t n) {
  auto* node = static_cast<ValueNode*>(rt_malloc(sizeof(ValueNode) + n + 1));
  if (!node) return nullptr;
  std::memset(node, 0, sizeof *node);
  if (n > 0) {
    node->text = reinterpret_cast<char*>(node + 1);
    std::memcpy(node->text, value, n);
    node->text[n] = '\0';
  }
  return node;
}

void free_node(ValueNode* node) {
  for (UsageRecord* u = node->usage; u;) {
    UsageRecord* next = u->next;
    rt_free(u);
    u = next;
  }
  rt_free(node);
}

void free_entry(VariableEntry& entry) {
  for (ValueNode* v = entry.history; v;) {
    ValueNode* next = v->next;
    free_node(v);
    v = next;
  }
  rt_free(entry.name);
  entry = {};
}

// A new value for an existing entry.
int32_t store_existing(VariableEntry& entry, const char* value, size_t n) {
  if (entry.current && same_value(entry.current, value, n)) return kRepDone;

  if (reader.report_level >= 1) {
    // History kept: an earlier equal value becomes current again.
    ValueNode* last = nullptr;
    for (ValueNode* v = entry.history; v; v = v->next) {
      if (same_value(v, value, n)) {
        entry.current = v;
        return kRepDone;
      }
      last = v;
    }
    ValueNode* node = make_node(value, n);
    if (!node) return kRepNoMemory;
    if (last)
      last->next = node;
    else
      entry.history = node;
    entry.current = node;
    return kRepDone;
  }

  // No history: the one value is changed where it is. An unset variable
  // gets its first history node back.
  ValueNode* node = entry.current ? entry.current : entry.history;
  if (!node) {
    node = make_node(value, n);
    if (!node) return kRepNoMemory;
    entry.history = entry.current = node;
    return kRepDone;
  }
  if (n == 0) {
    node->text = nullptr;
    entry.current = node;
    return kRepDone;
  }
  if (n <= text_length(node)) {
    std::memcpy(node->text, value, n);
    node->text[n] = '\0';
    entry.current = node;
    return kRepDone;
  }
  ValueNode* bigger = make_node(value, n);
  if (!bigger) return kRepNoMemory;
  bigger->next = node->next;
  bigger->use_count = node->use_count;
  bigger->usage = node->usage;
  bigger->usage_last = node->usage_last;
  node->usage = node->usage_last = nullptr;
  // Replace the node at its place in the history (normally the first).
  ValueNode** link = &entry.history;
  while (*link && *link != node) link = &(*link)->next;
  if (*link) *link = bigger;
  entry.current = bigger;
  free_node(node);
  return kRepDone;
}

}  // namespace

int32_t find_entry(const VariableTable& table, const char* name, size_t name_length) {
  if (!table.entries || table.count <= 0) return -1;
  bool found = false;
  int32_t at = search(table, name, name_length, &found);
  return found ? at : -1;
}

int32_t store_value(int t, const char* name, size_t name_length, const char* value,
                    size_t value_length) {
  VariableTable& table = replacement.tables[t];
  if (!value) value_length = 0;
  bool made_array = false;
  if (!table.entries) {
    auto* entries =
        static_cast<VariableEntry*>(rt_malloc(sizeof(VariableEntry) * kTableGrowth));
    if (!entries) return kRepNoMemory;
    table.entries = entries;
    table.count = 0;
    table.capacity = kTableGrowth;
    made_array = true;
  }
  bool found = false;
  int32_t at = search(table, name, name_length, &found);
  if (found) return store_existing(table.entries[at], value, value_length);

  // A new entry: the name and the value node are made first and the array
  // is enlarged last, so a failure at any step leaves the table as it was
  // (entries, count and capacity).
  auto undo_array = [&] {
    if (made_array) {
      rt_free(table.entries);
      table = {};
    }
  };
  auto* copy = static_cast<char*>(rt_malloc(name_length + 1));
  if (!copy) {
    undo_array();
    return kRepNoMemory;
  }
  std::memcpy(copy, name, name_length);
  copy[name_length] = '\0';
  ValueNode* node = make_node(value, value_length);
  if (!node) {
    rt_free(copy);
    undo_array();
    return kRepNoMemory;
  }
  if (table.count >= table.capacity) {
    auto* grown = static_cast<VariableEntry*>(
        rt_realloc(table.entries, sizeof(VariableEntry) * (table.capacity + kTableGrowth)));
    if (!grown) {
      free_node(node);
      rt_free(copy);
      return kRepNoMemory;  // the array and its capacity are untouched
    }
    table.entries = grown;
    table.capacity += kTableGrowth;
  }
  VariableEntry* entries = table.entries;
  std::memmove(entries + at + 1, entries + at,
               sizeof(VariableEntry) * static_cast<size_t>(table.count - at));
  entries[at] = {copy, node, node};
  ++table.count;
  return kRepDone;
}

void unset_entry(int t, int32_t index) {
  VariableTable& table = replacement.tables[t];
  if (index < 0 || index >= table.count) return;
  if (reader.report_level > 0) {
    table.entries[index].current = nullptr;  // the history stays for the report
    return;
  }
  free_entry(table.entries[index]);
  std::memmove(table.entries + index, table.entries + index + 1,
               sizeof(VariableEntry) * static_cast<size_t>(table.count - index - 1));
  --table.count;
}

void release_tables() {
  for (VariableTable& table : replacement.tables) {
    for (int32_t i = 0; i < table.count; ++i) free_entry(table.entries[i]);
    rt_free(table.entries);
    table = {};
  }
  replacement.records_lost = 0;
}

int32_t lookup_value(int t, const char* name, size_t name_length, ValueNode** node) {
  *node = nullptr;
  const VariableTable& table = replacement.tables[t];
  int32_t at = find_entry(table, name, name_length);
  if (at < 0 || !table.entries[at].current) return 1;
  *node = table.entries[at].current;
  return 0;
}

void record_use(ValueNode* node, int32_t column, const InputFile* file) {
  if (reader.report_level <= 0) return;
  if (reader.report_level < 5) {
    ++node->use_count;
    return;
  }
  char name[kLineSize + 1];
  int64_t name_length = 0, status = 0;
  if (file) file_name(file->file_number, name, kLineSize, &name_length, &status);
  if (!file || status != 0 || name_length < 1) {
    std::strcpy(name, kUnknownName);
  } else {
    size_t n = name_length < kLineSize ? static_cast<size_t>(name_length) : kLineSize;
    name[n] = '\0';
  }
  size_t n = std::strlen(name);
  size_t size = sizeof(UsageRecord) + n + 1;
  auto* use = static_cast<UsageRecord*>(rt_malloc(size));
  if (!use) {
    std::fprintf(stderr,
                 "*** GETLIN *** Unable to allocate space for usage record, requested size = "
                 "%d bytes\n",
                 static_cast<int>(size));
    ++replacement.records_lost;
    return;
  }
  use->file_name = reinterpret_cast<char*>(use + 1);
  std::memcpy(use->file_name, name, n + 1);
  use->next = nullptr;
  use->record = file ? static_cast<int32_t>(file->records_read) : 0;
  use->column = column;
  if (node->usage_last)
    node->usage_last->next = use;
  else
    node->usage = use;
  node->usage_last = use;
}

int32_t findrepsym(const char* name, int t, int32_t column, const InputFile* file,
                   const char** value) {
  *value = nullptr;
  ValueNode* node = nullptr;
  if (lookup_value(t, name, std::strlen(name), &node) != 0) return 1;
  *value = node->text;
  record_use(node, column, file);
  return 0;
}

}  // namespace vrx::reader
