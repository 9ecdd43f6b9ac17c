// The whole-chain check of bounds-checked areas with its corruption report,
// and the context stack printout that ends the report.
#include <cinttypes>
#include <cstring>

#include "memory/memory.h"
#include "os/os.h"

namespace vrx::memory {

namespace {

// Checks the chain of bounds-checked headers for a head/tail mismatch, a loop, a bad length word
// or overwritten guards. It records the first fault in st.finding, with the owner's display name
// and handle when they can be found, and can print a report that ends with the context stack.
// checkmemorychainfor also finds, during the same walk, the link word that points at a given
// area's header. The reserved address ranges are fetched on the first check, while reserved_count
// is still negative.
MemoryState& st = memory_state;

// Platform hook: address ranges that bounds-checked blocks must not overlap.
int getreservedranges(ReservedRange* ranges, int max) {
  os::AddressRange fetched[kMaxReservedRanges] = {};
  // The request is clamped to the local array's size, and the copy loop is bounded again in case
  // the platform reports more ranges than that.
  int n = os::reserved_address_ranges(fetched, max < kMaxReservedRanges ? max : kMaxReservedRanges);
  for (int i = 0; i < n && i < kMaxReservedRanges; ++i) ranges[i] = {fetched[i].start, fetched[i].end};
  return n;
}

void fetch_reserved_ranges() {
  ReservedRange fetched[kMaxReservedRanges] = {};
  int n = getreservedranges(fetched, kMaxReservedRanges);
  if (n > kMaxReservedRanges) n = kMaxReservedRanges;
  st.reserved_count = 0;
  // Ranges with a zero bound or with start after end are dropped. reserved_count ends at zero or
  // more, so the fetch is not repeated.
  for (int i = 0; i < n; ++i)
    if (fetched[i].start != 0 && fetched[i].end != 0 && fetched[i].start <= fetched[i].end)
      st.reserved[st.reserved_count++] = fetched[i];
}

// Owner of a failing header by the registry's rules; false when unknown.
bool find_owner(const BoundsHeader* h, char name[9], uint64_t* handle) {
  ContextRecord* owner = owner_record(h->owner);
  if (!iscontextrecord(owner)) return false;
  if (owner == &st.base) {
    *handle = kBaseHandle;
  } else if (owner == st.current) {
    *handle = st.current_handle;
  } else {
    // The owner is neither the base nor the current context. The newest stack entry naming it
    // supplies the handle; failing that, the first handle in its handle list does.
    bool found = false;
    for (int64_t k = st.stackcount - 1; k >= 0 && !found; --k) {
      StackEntry* e = stackentry(k);
      if (e != nullptr && e->context == owner) {
        *handle = e->handle;
        found = true;
      }
    }
    if (!found) {
      // A temporary context, or one with an empty handle list, has no handle to report, so the
      // finding stays " *UNKN* " with handle 0.
      if (owner->name == kTemporaryName || owner->handle_count < 1 || owner->handles == nullptr)
        return false;
      *handle = owner->handles->handle[0];
    }
  }
  displayname(owner, name);
  return true;
}

// Prints the handle, plus the record address when bounds checking is on. The pool range is printed
// only when the flags choose pool rows and both bounds are set. The area count is printed with
// singular or plural wording.
void print_context_lines(const ContextRecord* r, uint64_t handle) {
  if (st.bounds_check)
    memtracef("   The context handle is %16.16" PRIX64 ", context data area address is %p.", handle,
              static_cast<const void*>(r));
  else
    memtracef("   The context handle is %16.16" PRIX64 ".", handle);
  if ((r->flags & kPoolOrderBits) != 0 && r->pool_start != nullptr && r->pool_end != nullptr)
    memtracef("   This context has a memory pool connected, %p to %p, flags = %d.",
              static_cast<void*>(r->pool_start), static_cast<void*>(r->pool_end),
              static_cast<int>(r->flags));
  else
    memtracef("   There is no memory pool connected to this context.");
  int n = static_cast<int>(contextareacount(r));
  memtracef("   There %s %d associated memory area%s.", n == 1 ? "is" : "are", n,
            n == 1 ? "" : "s");
}

}  // namespace

int checkmemorychain(int report) { return checkmemorychainfor(report, nullptr, nullptr); }

int checkmemorychainfor(int report, const void* area, BoundsHeader*** link) {
  if (link != nullptr) *link = nullptr;
  if (!st.bounds_check) return 0;
  // Compared as numbers: a stray `area` may lie below any real header.
  const uintptr_t target =
      area != nullptr ? reinterpret_cast<uintptr_t>(area) - sizeof(BoundsHeader) : 0;
  BoundsHeader** found = nullptr;
  if (st.reserved_count < 0) fetch_reserved_ranges();
  CorruptionFinding& f = st.finding;
  std::memcpy(f.name, kUnknownDisplay, 9);
  f.handle = 0;

  int kind = 0;
  const bool empty = st.bounds_head == nullptr;
  const bool tail_at_head = st.bounds_tail == &st.bounds_head;
  // An empty chain must have its tail at &bounds_head and a non-empty one must not. A mismatch is
  // kind 2, reported at the head.
  if (empty != tail_at_head) {
    kind = 2;
    f.header = &st.bounds_head;
    f.address = &st.bounds_head;
  } else {
    int64_t seen = 0;
    BoundsHeader** at = &st.bounds_head;
    for (BoundsHeader* h = st.bounds_head; h != nullptr; at = &h->next, h = h->next) {
      // The link word is kept here but handed out only when the whole chain proves sound.
      if (reinterpret_cast<uintptr_t>(h) == target) found = at;
      // A chain longer than the headers ever linked loops on itself.
      if (++seen > st.bounds_count) {
        kind = 2;
        f.header = &st.bounds_head;
        f.address = &st.bounds_head;
        break;
      }
      void* bad = nullptr;
      // A length beyond the largest area cannot be trusted to find the back
      // guard: it counts as a bad length word.
      if (h->words < 1 || h->words > MAXIMUM_MEMORY_SIZE_WORDS)
        bad = &h->words;
      else if (h->front_guard != st.front_guard)
        bad = &h->front_guard;
      else if (reinterpret_cast<uint64_t*>(h + 1)[h->words] != st.back_guard)
        bad = &reinterpret_cast<uint64_t*>(h + 1)[h->words];
      if (bad != nullptr) {
        kind = 1;
        f.header = h;
        f.address = bad;
        char name[9];
        uint64_t handle = 0;
        if (find_owner(h, name, &handle)) {
          std::memcpy(f.name, name, 9);
          f.handle = handle;
        }
        break;
      }
    }
  }
  if (kind == 0) {
    if (link != nullptr) *link = found;
    return 0;
  }

  if (report) {
    char* area = static_cast<char*>(f.header) + sizeof(BoundsHeader);
    const char* text = "Corrupted memory found.";
    if (st.fortran_index_base != nullptr) {
      const char* base = static_cast<const char*>(st.fortran_index_base);
      // The index counts 8-byte words from the base, starting at 1, so an area 16 bytes past the
      // base is index 3. Negative offsets round away from zero: the front guard at area - 8 gives
      // -1.
      int64_t index = (area - base) / 8 + 1;
      int64_t offset = static_cast<char*>(f.address) - area;
      int64_t words = offset >= 0 ? offset / 8 : -((-offset + 7) / 8);
      memtracef("%s  Base address = %p, area index = %" PRId64 ", failure offset = %d.", text,
                static_cast<const void*>(base), index, static_cast<int>(words));
    } else {
      memtracef("%s  Area address = %p, failure at %p", text, static_cast<void*>(area), f.address);
    }
    memtracef("The associated context name is \"%8.8s\", the context handle is %16.16" PRIX64 ".",
              f.name, f.handle);
    printstacktrace();
  }
  return kind;
}

void printstacktrace() {
  // Ensures the base record and stack exist before st.current is read.
  initcontexts();
  char name[9];
  displayname(st.current, name);
  memtracef("The current context name is \"%8.8s\".", name);
  print_context_lines(st.current, st.current_handle);
  int64_t n = st.stackcount;
  memtracef("There %s %d entr%s in the context stack.", n == 1 ? "is" : "are", static_cast<int>(n),
            n == 1 ? "y" : "ies");
  if (n == 0) {
    memtracef("There is no context stack to print.");
    return;
  }
  // The newest entry's block must exist before any entry is printed.
  if (stackentry(n - 1) == nullptr) {
    memtracef("A STACK_CHAIN_LOGIC_ERROR was encountered.  No stack trace printed.");
    return;
  }
  // Entries are numbered from 1 for the newest (stack entry n - 1) down to the oldest.
  for (int64_t k = 1; k <= n; ++k) {
    const StackEntry* e = stackentry(n - k);
    if (e == nullptr || e->context == nullptr) {
      memtracef("Context stack entry %d is empty.", static_cast<int>(k));
      continue;
    }
    displayname(e->context, name);
    memtracef("Context stack entry %d context name is \"%8.8s\".", static_cast<int>(k), name);
    print_context_lines(e->context, e->handle);
  }
  memtracef("The context stack trace has been printed.");
}

}  // namespace vrx::memory
