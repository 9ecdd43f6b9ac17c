// Integrity check for callers and the two printed listings: the areas of a
// context (with word indexes and guard-area words) and the context stack.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memory/conversions.h"
#include "memory/queries.h"

namespace vrx::memory {

namespace {

// Shared registry state: the bounds-check switch, the corruption finding and the index base set by
// the entry points.
MemoryState& st = memory_state;

// One output line assembled from pieces; pieces that do not fit are cut.
struct Line {
  char text[512];
  int length = 0;
};

// The piece is written into the room left. Length advances by the piece's length if it fit,
// otherwise by room-1, where vsnprintf stopped, so the text stays NUL-terminated. Example: room 10
// and a 15-character piece adds 9, leaving room 1, after which every later piece is dropped.
__attribute__((format(printf, 2, 3))) void append(Line& line, const char* format, ...) {
  const int room = static_cast<int>(sizeof line.text) - line.length;
  if (room <= 1) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line.text + line.length, static_cast<size_t>(room), format, args);
  va_end(args);
  if (n < 0) return;
  line.length += n < room ? n : room - 1;
}

// The entry carries the pool flag in the kPoolMark bits, which are cleared to get the area
// address. Under bounds checking the word count comes from the BoundsHeader just before the area.
void print_area(int number, uint64_t entry) {
  const bool pool = (entry & kPoolMark) != 0;
  char* area = reinterpret_cast<char*>(entry & ~kPoolMark);
  const void* base = st.fortran_index_base;
  const int64_t words =
      st.bounds_check ? reinterpret_cast<BoundsHeader*>(area - sizeof(BoundsHeader))->words : 0;

  Line line;
  append(line, " Area %d address = %p", number, static_cast<void*>(area));
  if (base) {
    int64_t index = word_index(area, base);
    // The same index is printed in decimal and, as an unsigned value, in hex.
    append(line, ", FORTRAN index = %" PRId64 " %#" PRIX64, index, static_cast<uint64_t>(index));
  }
  if (st.bounds_check) append(line, ", area length = %d words.", static_cast<int>(words));
  if (pool)
    append(line, ", \"Used as memory pool\" flag set.");
  else if (!st.bounds_check)
    append(line, ".");
  memtrace(line.text, line.length);

  if (!st.bounds_check) return;
  // Data words 1, 2, N-1 and N, as far as the area has them.
  const uint64_t* data = reinterpret_cast<const uint64_t*>(area);
  Line guard;
  append(guard, " Area");
  append(guard, " word %d = %" PRIX64 " hex", 1, data[0]);
  if (words >= 2) append(guard, ", word %d = %" PRIX64 " hex", 2, data[1]);
  // N-1 is printed only from 4 words up, since with 3 words it is word 2, already printed. Words=3
  // lists words 1, 2, 3; words=1 lists word 1 alone.
  if (words >= 4)
    append(guard, ", word %d = %" PRIX64 " hex", static_cast<int>(words - 1), data[words - 2]);
  if (words >= 3)
    append(guard, ", word %d = %" PRIX64 " hex", static_cast<int>(words), data[words - 1]);
  append(guard, ".");
  memtrace(guard.text, guard.length);
}

struct AreaCounter {
  int number;
};

// Numbers areas from 1 in walk order and returns true for every area.
bool visit_print(uint64_t entry, void* data) {
  AreaCounter& c = *static_cast<AreaCounter*>(data);
  print_area(++c.number, entry);
  return true;
}

void printrecordareas(const ContextRecord* r) {
  char name[9];
  displayname(r, name);
  const int n = static_cast<int>(contextareacount(r));
  memtracef("The context with name \"%8.8s\" has %d associated memory area%s.", name, n,
            n == 1 ? "" : "s");
  if (n == 0) return;
  // The index note is printed only when a base was set, as by the index forms; the C entry points
  // clear it.
  if (st.fortran_index_base)
    memtracef(" FORTRAN index values for the memory areas are relative to address %p.",
              st.fortran_index_base);
  AreaCounter counter{0};
  walkcontextareas(r, visit_print, &counter);
}

}  // namespace

// All outputs are reset first, so they read null, 0, eight blanks and 0 whenever no corruption is
// reported. Without bounds checking there are no guard words, so MEM_OK is returned at once.
int checkmemory(void** area, int64_t* offset, char name[9], uint64_t* handle) {
  initcontexts();
  if (area) *area = nullptr;
  if (offset) *offset = 0;
  if (name) {
    std::memset(name, ' ', 8);
    name[8] = '\0';
  }
  if (handle) *handle = 0;
  if (!st.bounds_check) return MEM_OK;
  if (checkmemorychain(0) == 0) return MEM_OK;
  const CorruptionFinding& f = st.finding;
  // An inconsistent chain (the finding names the chain head) has no area.
  char* found = f.header != &st.bounds_head && f.header != nullptr
                    ? static_cast<char*>(f.header) + sizeof(BoundsHeader)
                    : nullptr;
  if (area) *area = found;
  // Byte distance from the area's data start to the finding's address; left at 0 when no area was
  // found.
  if (offset && found) *offset = static_cast<char*>(f.address) - found;
  if (name) std::memcpy(name, f.name, 9);
  if (handle) *handle = f.handle;
  return MEM_CORRUPTED;
}

int printcontextareas(uint64_t handle) {
  initcontexts();
  if (handle == 0) {
    // Handle 0 lists every context, following the next chain from the base record.
    for (const ContextRecord* r = &st.base; r != nullptr; r = r->next) printrecordareas(r);
    return MEM_OK;
  }
  ContextRecord* r = nullptr;
  int rc = locatecontext(handle, &r);
  if (rc != MEM_OK) return rc;
  printrecordareas(r);
  return MEM_OK;
}

}  // namespace vrx::memory

using namespace vrx::memory;

extern "C" {

VRX_API int Check_Memory(void** area, int64_t* offset, char* name, uint64_t* handle) {
  initcontexts();
  // Clearing the index base keeps FORTRAN indexes out of listings that C callers trigger.
  memory_state.fortran_index_base = nullptr;
  return checkmemory(area, offset, name, handle);
}

VRX_API int Print_Context_Areas(uint64_t handle) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  return printcontextareas(handle);
}

VRX_API void Print_Stack_Trace(void) {
  initcontexts();
  printstacktrace();
}

}  // extern "C"
