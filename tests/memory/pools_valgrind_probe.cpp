// Run under Valgrind's memcheck by ctest when the library is built with
// -DVRX_VALGRIND=ON. "freed" and "past_end" read where they must not and
// Valgrind must say so; "clean" drives a long mixed sequence through pools
// and must draw no complaint at all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "vrx_memory.h"

namespace {

// The volatile read makes the compiler emit a real load, so the access that Valgrind must report
// cannot be dropped or folded away.
char read_byte(const char* p) { return *static_cast<const volatile char*>(p); }

int clean() {
  // The outer pool is 4 MiB taken from malloc; both the 4 << 20 passed as its length and the
  // buffer come from the same expression.
  char* outer = static_cast<char*>(std::malloc(4 << 20));
  uint64_t h = 0;
  if (Set_Memory_Context_Pool("OUTER", &h, outer, 4 << 20, 1) != 0) return 2;
  // The nested pool's memory is allocated while OUTER is the current context, so NESTED lies
  // inside OUTER.
  char* nested = static_cast<char*>(Allocate_Memory(1 << 20));
  if (Set_Memory_Context_Pool("NESTED", &h, nested, 1 << 20, 1) != 0) return 3;
  struct Live {
    unsigned char* p;
    size_t n;
  };
  std::vector<Live> live;
  // The fixed seed 5 makes the 4000-step sequence the same on every run.
  std::mt19937 rng(5);
  for (int step = 0; step < 4000; ++step) {
    unsigned op = rng() % 10;
    // Blocks made before step 2000 came from NESTED and stay live, so the second half reallocates
    // and releases blocks of both pools.
    if (step == 2000) Set_Memory_Context("OUTER", &h);
    if (op < 5 || live.empty()) {
      // Seven times in eight a size from 1 to 300 is drawn, otherwise from 1 to 60000, so large
      // requests also reach the pools.
      size_t n = 1 + rng() % ((rng() % 8) ? 300 : 60000);
      auto* p = static_cast<unsigned char*>(Allocate_Memory(n));
      // A null result is skipped rather than failed, as a pool may have no room for the request.
      if (!p) continue;
      // The fill pattern depends on the size: for n = 3 the bytes are 3, 4, 5, so a check can tell
      // whose contents it sees.
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(n + i);
      live.push_back({p, n});
    } else if (op < 7) {
      Live& b = live[rng() % live.size()];
      size_t n = 1 + rng() % 20000;
      auto* p = static_cast<unsigned char*>(Realloc_Memory(b.p, n));
      if (!p) continue;
      // Only the smaller of the old and new sizes can have survived the reallocation, and those
      // bytes must still carry the old pattern.
      size_t keep = n < b.n ? n : b.n;
      for (size_t i = 0; i < keep; ++i)
        if (p[i] != static_cast<unsigned char>(b.n + i)) return 4;
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(n + i);
      b = {p, n};
    } else {
      size_t k = rng() % live.size();
      for (size_t i = 0; i < live[k].n; ++i)
        if (live[k].p[i] != static_cast<unsigned char>(live[k].n + i)) return 5;
      Release_Memory(live[k].p);
      // The last entry is moved into the freed slot so removal needs no shifting; order in the
      // list does not matter.
      live[k] = live.back();
      live.pop_back();
    }
  }
  // Every remaining block goes back before the area that holds the nested pool is released.
  for (const Live& b : live) Release_Memory(b.p);
  Release_Memory(nested);
  std::puts("clean run done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument the clean run is chosen; any argument other than "clean" or "freed" takes the
  // past-end branch.
  const char* what = argc > 1 ? argv[1] : "clean";
  if (std::strcmp(what, "clean") == 0) return clean();
  char* pool = static_cast<char*>(std::malloc(1 << 20));
  uint64_t h = 0;
  if (Set_Memory_Context_Pool("PROBE", &h, pool, 1 << 20, 3) != 0) return 2;
  char* a = static_cast<char*>(Allocate_Memory(100));
  std::memset(a, 7, 100);
  if (std::strcmp(what, "freed") == 0) {
    Release_Memory(a);
    // Reading a released area must draw a Valgrind complaint.
    std::printf("%d\n", read_byte(a + 10));
  } else {
    // Offset 100 is the first byte past the 100 requested, so this read must also be reported.
    std::printf("%d\n", read_byte(a + 100));
  }
  return 0;
}
