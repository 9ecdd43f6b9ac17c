// The context registry: process-wide state, initialisation (MEMOPTS switches),
// context names, the push (setcontext) and the lookups by handle and name.
#include <cinttypes>
#include <cstring>

#include "common/memopts.h"
#include "memory/memory.h"
#include "os/alloc.h"
#include "os/os.h"

namespace vrx::memory {

// Zero-initialised; an init_time of 0 marks the state as not yet set up for initcontexts.
MemoryState memory_state{};

namespace {

MemoryState& st = memory_state;

// These character tests are plain ASCII ranges and do not depend on the locale. The blank test
// accepts a space and tab through carriage return.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Zeroing leaves the index at 0, which setcontext reads as "not yet assigned", and leaves the
// links and handle list empty. The magic stamp is what locatecontext compares with init_time to
// accept a stacked record.
void reset_record(ContextRecord* r, uint64_t name) {
  std::memset(r, 0, sizeof *r);
  r->name = name;
  r->magic = st.init_time;
}

// Appends (handle) to a stack slot's block chain when entry `k` has no block.
int add_stack_block() {
  // Finds the end of the block chain; the new block is appended after it.
  StackLinks* last = &st.stack.link;
  while (last->next != nullptr) last = last->next;
  auto* block = static_cast<StackBlock*>(os::rt_malloc(sizeof(StackBlock)));
  if (block == nullptr) return MEM_NO_CONTEXT_SPACE;
  // Zeroing gives the block a null next link and empty entries, so stackentry stops at it.
  std::memset(block, 0, sizeof *block);
  block->link.prev = last;
  last->next = &block->link;
  return MEM_OK;
}

bool in_handle_list(const ContextRecord* r, uint64_t handle) {
  // handle_count bounds the scan across the chunks of kHandlesPerChunk entries, and a null chunk
  // also ends it.
  int64_t left = r->handle_count;
  for (const HandleChunk* c = r->handles; c != nullptr && left > 0; c = c->next) {
    for (int i = 0; i < kHandlesPerChunk && left > 0; ++i, --left)
      if (c->handle[i] == handle) return true;
  }
  return false;
}

}  // namespace

void initcontexts() {
  // Every entry point calls this first; after the first call it returns at once.
  if (st.init_time != 0) return;
  int64_t now = os::time_now();
  // A clock reading of 0 is replaced by 1, so the gate still closes and the magic stamps are
  // nonzero.
  st.init_time = now != 0 ? now : 1;
  reset_record(&st.base, kBaseName);
  st.base.index = kBaseIndex;
  st.current = &st.base;
  st.current_handle = kBaseHandle;
  st.last = &st.base;
  st.stackcount = 0;
  // With the stack zeroed, the first block link is null, so entries beyond the inline ones do not
  // exist until add_stack_block adds a block.
  std::memset(&st.stack, 0, sizeof st.stack);
  // Permanent indexes start at 1, because setcontext treats index 0 as unassigned.
  st.permcontextindex = 1;
  st.contextcallscount = 1;
  st.front_guard = kFrontGuard;
  st.back_guard = kBackGuard;
  st.bounds_head = nullptr;
  // The tail points at the head, so the first append writes the head itself.
  st.bounds_tail = &st.bounds_head;
  st.bounds_count = 0;
  st.reserved_count = -1;
  st.bounds_check = st.debug_print = st.trace_alloc = 0;

  // MEMOPTS is read once, here; nothing changes the switches afterwards.
  common::MemorySwitches switches = common::read_memory_switches();
  st.bounds_check = switches.bounds_check;
  st.debug_print = switches.debug_print;
  st.trace_alloc = switches.trace_alloc;
  // heap_row becomes the only allocation row; refreshshortpaths runs after it is set.
  st.alloc_rtns[0] = heap_row;
  st.alloc_free_rtns_count = 1;
  refreshshortpaths();
  if (st.debug_print)
    memtracef("After initialization, bounds_check = %d, debug_print = %d, trace_alloc = %d, "
              "sizeof(PTR_INT_TYPE) = %d",
              st.bounds_check, st.debug_print, st.trace_alloc, 8);
}

void makecontextchars(const char* text, char out[9]) {
  // Output is eight blank-padded characters plus a NUL, and at most eight input characters are
  // read. Only a blank in the first position is skipped, and it leaves out[0] blank. Reading stops
  // at the first character that is neither alphanumeric nor '*' (a NUL included). For example,
  // "job1-x" gives "JOB1    ", " ab" gives " AB     ", and "  ab" stays all blank.
  std::memset(out, ' ', 8);
  out[8] = '\0';
  if (text == nullptr) return;
  int pos = 0;
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    if (i == 0 && is_space(c)) {
      pos = 1;
      continue;
    }
    if (c != '*' && !is_alnum(c)) break;
    out[pos++] = to_upper(c);
  }
}

uint64_t makecontextname(const char* text) {
  char chars[9];
  makecontextchars(text, chars);
  // Null, empty and leading-blank texts all leave chars[0] blank, which makes them temporary. Any
  // other text is packed as its eight bytes in memory order.
  if (std::memcmp(chars, kBaseDisplay, 8) == 0) return kBaseName;
  if (chars[0] == ' ') return kTemporaryName;
  uint64_t value;
  std::memcpy(&value, chars, 8);
  return value;
}

void displayname(const ContextRecord* r, char out[9]) {
  // The base and temporary contexts get fixed display texts; any other record shows its packed
  // name.
  if (r == &st.base)
    std::memcpy(out, kBaseDisplay, 8);
  else if (r->name == kTemporaryName || r->index == kTemporaryIndex)
    std::memcpy(out, kTempDisplay, 8);
  else
    std::memcpy(out, &r->name, 8);
  out[8] = '\0';
}

void linkcontext(ContextRecord* r) {
  // Appends at the tail, so the chain keeps creation order behind the base; st.last must already
  // be set by initcontexts.
  r->prev = st.last;
  r->next = nullptr;
  st.last->next = r;
  st.last = r;
}

void unlinkcontext(ContextRecord* r) {
  // The base has no prev, so it is never relinked through these tests; a record being unlinked
  // that is st.last hands that role to its predecessor.
  if (r->prev != nullptr) r->prev->next = r->next;
  if (r->next != nullptr) r->next->prev = r->prev;
  if (st.last == r) st.last = r->prev;
  r->next = r->prev = nullptr;
}

ContextRecord* findcontextbyname(uint64_t name) {
  // The search starts after the base, so the base is never found by name or by index here.
  for (ContextRecord* r = st.base.next; r != nullptr; r = r->next)
    if (r->name == name) return r;
  return nullptr;
}

ContextRecord* findcontextbyindex(int64_t index) {
  for (ContextRecord* r = st.base.next; r != nullptr; r = r->next)
    if (r->index == index) return r;
  return nullptr;
}

bool iscontextrecord(const void* record) {
  if (record == nullptr) return false;
  // The current context is accepted even before the chain is searched.
  if (record == st.current) return true;
  for (const ContextRecord* r = &st.base; r != nullptr; r = r->next)
    if (r == record) return true;
  return false;
}

StackEntry* stackentry(int64_t k) {
  if (k < 0) return nullptr;
  // The first kFirstStackEntries entries are inline. Entry k beyond them lies in block 1 + (k -
  // kFirstStackEntries) / kStackEntriesPerBlock, so k = kFirstStackEntries is slot 0 of block 1.
  // The result is null when the chain is shorter than that.
  if (k < kFirstStackEntries) return &st.stack.entry[k];
  int64_t block = 1 + (k - kFirstStackEntries) / kStackEntriesPerBlock;
  StackLinks* link = &st.stack.link;
  for (int64_t b = 0; b < block && link != nullptr; ++b) link = link->next;
  if (link == nullptr) return nullptr;
  // The link is reinterpreted as the block that contains it, so the block's address must be that
  // of its link.
  return &reinterpret_cast<StackBlock*>(link)->entry[(k - kFirstStackEntries) % kStackEntriesPerBlock];
}

int setcontext(uint64_t name, int poolcall, uint64_t* handle) {
  initcontexts();
  // The handle is cleared first, so every failure leaves it 0.
  if (handle != nullptr) *handle = 0;
  if (st.stackcount >= kMaxStackEntries) return MEM_STACK_FULL;

  ContextRecord* r = nullptr;
  bool created = false;
  // The base and named contexts are reused when they already exist; the temporary name always gets
  // a new record.
  if (name == kBaseName) {
    r = &st.base;
  } else if (name != kTemporaryName) {
    r = findcontextbyname(name);
    // The index limit is checked only when a new permanent record would be created.
    if (r == nullptr && st.permcontextindex >= kFirstRefusedPermIndex) return MEM_TOO_MANY_CONTEXTS;
  }
  if (r == nullptr) {
    r = static_cast<ContextRecord*>(os::rt_malloc(sizeof(ContextRecord)));
    if (r == nullptr) return MEM_NO_CONTEXT_SPACE;
    reset_record(r, name);
    linkcontext(r);
    created = true;
  }

  StackEntry* slot = stackentry(st.stackcount);
  if (slot == nullptr) {
    // When no stack slot can be made, a record created by this call is unlinked and freed, so no
    // orphan record stays on the chain.
    if (add_stack_block() != MEM_OK || (slot = stackentry(st.stackcount)) == nullptr) {
      if (created) {
        unlinkcontext(r);
        os::rt_free(r);
      }
      return MEM_NO_CONTEXT_SPACE;
    }
  }
  // The previous current context and its handle are saved, so that later lookups can find them by
  // stack position.
  slot->handle = st.current_handle;
  slot->context = st.current;
  ++st.stackcount;

  // An index is given once. Temporary contexts share kTemporaryIndex, and each new permanent
  // context takes the next permcontextindex.
  if (r->index == 0) r->index = name == kTemporaryName ? kTemporaryIndex : st.permcontextindex++;

  if (st.debug_print)
    memtracef("In setcontext, constructing context handle, contextcallscount = %" PRId64
              ", i = %" PRId64 ", stackcount = %" PRId64 ".",
              st.contextcallscount, r->index, st.stackcount);
  // The handle combines the call count, the record's index and the stack depth after this push.
  uint64_t h = make_handle(st.contextcallscount, r->index, st.stackcount);
  if (st.debug_print) {
    memtracef("  Resulting handle value = %" PRId64 ", %" PRIX64 ".", static_cast<int64_t>(h), h);
    memtracef("  context->header.id.tname = %" PRIX64 ".", r->name);
  }
  st.current_handle = h;
  st.current = r;
  if (handle != nullptr) *handle = h;

  // The call count wraps back to 1, so it is never 0.
  if (++st.contextcallscount > kMaxCallsCount) st.contextcallscount = 1;

  // Pool inheritance: a new temporary context pushed without a pool of its
  // own (poolcall 0) takes the pool of the nearest stacked context whose
  // flags ask for it (bit 2) and that allocates from it (low bits).
  if (poolcall == 0 && r->index == kTemporaryIndex && st.stackcount > 0) {
    for (int64_t k = st.stackcount - 1; k >= 0; --k) {
      StackEntry* e = stackentry(k);
      if (e == nullptr) break;
      const ContextRecord* c = e->context;
      if (c != nullptr && (c->flags & kPoolOrderBits) != 0 && (c->flags & kPoolInheritBit) != 0 &&
          c->pool_start != nullptr && c->pool_end != nullptr) {
        r->flags = c->flags;
        r->pool_start = c->pool_start;
        r->pool_end = c->pool_end;
        break;
      }
    }
  }

  // The allocation routines are chosen again now that the current context has changed.
  setallocfreertns();
  return MEM_OK;
}

int locatecontext(uint64_t handle, ContextRecord** record) {
  initcontexts();
  if (handle == kBaseHandle) {
    *record = &st.base;
    return MEM_OK;
  }
  // Handle 0 is never valid once the base handle has been checked.
  if (handle == 0) return MEM_INVALID_HANDLE;
  if (handle == st.current_handle) {
    *record = st.current;
    return MEM_OK;
  }
  int64_t p = handle_position(handle);
  int64_t i = handle_index(handle);
  if (st.debug_print)
    memtracef("Locating context for handle %p, stackindex = %d, contextindex = %d, "
              "stackcount = %d, permcontextindex = %d.",
              reinterpret_cast<void*>(handle), static_cast<int>(p), static_cast<int>(i),
              static_cast<int>(st.stackcount), static_cast<int>(st.permcontextindex));
  // Fast path: the stack entry at the handle's position must hold this exact handle. Its record
  // must then carry the current init_time as magic and the index decoded from the handle.
  if (p < st.stackcount) {
    StackEntry* e = stackentry(p);
    if (e == nullptr) return MEM_STACK_CHAIN_ERROR;
    if (e->handle == handle) {
      ContextRecord* r = e->context;
      if (st.bounds_check && st.debug_print) {
        memtracef("Checking testcontext = %p from stackindex %d, basecontext is at %p.",
                  static_cast<void*>(r), static_cast<int>(p), static_cast<void*>(&st.base));
        if (r != nullptr)
          memtracef("  magic = %d (%#x), index = %d.", static_cast<int>(r->magic),
                    static_cast<unsigned>(r->magic), static_cast<int>(r->index));
      }
      if (r == nullptr || r->magic != st.init_time || r->index != i) return MEM_STACK_ENTRY_ERROR;
      *record = r;
      return MEM_OK;
    }
  }
  // Otherwise the handle's index must already have been assigned and belong to a record on the
  // chain.
  if (i >= st.permcontextindex) return MEM_NOT_FOUND;
  ContextRecord* r = findcontextbyindex(i);
  if (r == nullptr) return MEM_NOT_FOUND;
  // Under bounds checking, the handle must also be one recorded in that context's handle list.
  if (st.bounds_check && !in_handle_list(r, handle)) return MEM_NOT_FOUND;
  *record = r;
  return MEM_OK;
}

int findcontext(const char* name, uint64_t handle, ContextRecord** record) {
  initcontexts();
  char chars[9];
  makecontextchars(name, chars);
  // The base name wins over any handle.
  if (std::memcmp(chars, kBaseDisplay, 8) == 0) {
    *record = &st.base;
    return MEM_OK;
  }
  bool temp_name = std::memcmp(chars, kTempDisplay, 8) == 0;
  // A name that is not blank is looked up by name unless it is the temporary display name with a
  // handle given. A blank name falls back to the handle: the base handle gives the base, kNoHandle
  // gives not found, and any other nonzero handle is located. Handle 0, or the temporary display
  // name with a handle, goes on to the newest temporary context.
  if (handle == kNoHandle || !temp_name) {
    if (chars[0] != ' ') {
      uint64_t value;
      std::memcpy(&value, chars, 8);
      ContextRecord* r = findcontextbyname(value);
      if (r == nullptr) return MEM_NOT_FOUND;
      *record = r;
      return MEM_OK;
    }
    if (handle == kBaseHandle) {
      *record = &st.base;
      return MEM_OK;
    }
    if (handle == kNoHandle) return MEM_NOT_FOUND;
    if (handle != 0) return locatecontext(handle, record);
  }
  // The newest temporary context.
  if (st.current->index == kTemporaryIndex) {
    *record = st.current;
    return MEM_OK;
  }
  // The stack is searched from the top down, so the most recently stacked temporary context is
  // found first.
  for (int64_t k = st.stackcount - 1; k >= 0; --k) {
    StackEntry* e = stackentry(k);
    if (e != nullptr && e->context != nullptr && e->context->index == kTemporaryIndex) {
      *record = e->context;
      return MEM_OK;
    }
  }
  return MEM_NOT_FOUND;
}

uint64_t getcontexthandle(ContextRecord* r) {
  // Order of choices: the base, the current context, the oldest stack entry holding r, and then
  // the handle the record would be located by.
  if (r == &st.base) return kBaseHandle;
  if (r == st.current) return st.current_handle;
  for (int64_t k = 0; k < st.stackcount; ++k) {
    StackEntry* e = stackentry(k);
    if (e == nullptr) return MEM_STACK_CHAIN_ERROR;
    if (e->context == r) return e->handle;
  }
  // Indexes at or above the refusal limit get handle 0.
  if (r->index >= kFirstRefusedPermIndex) return 0;
  if (st.bounds_check && r->handle_count > 0 && r->handles != nullptr) return r->handles->handle[0];
  return static_cast<uint64_t>(r->index) << 11;
}

}  // namespace vrx::memory

using namespace vrx::memory;

extern "C" {

VRX_API int Set_Memory_Context(const char* name, uint64_t* handle) {
  if (handle != nullptr) *handle = 0;
  initcontexts();
  // Resets the FORTRAN index base before pushing. Poolcall 0 lets a new temporary context inherit
  // a stacked pool.
  memory_state.fortran_index_base = nullptr;
  return setcontext(makecontextname(name), 0, handle);
}

VRX_API const char* Get_Mem_Error_Message(int code) {
  // Codes outside the message range give null; the table is indexed from kFirstMessageCode.
  if (code < kFirstMessageCode || code > kLastMessageCode) return nullptr;
  return kMessageTexts[code - kFirstMessageCode];
}

}  // extern "C"
