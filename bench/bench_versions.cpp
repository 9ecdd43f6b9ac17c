// Two or more builds of the library side by side in one run: each shared
// library named on the command line is loaded on its own (its own state, its
// own copy of every routine) and measured on the same context workloads as
// bench_contexts (allocate-then-release, churn, deleting a context of N
// areas), beside talloc. Used to compare a change against an earlier build:
//
//   bench_versions [benchmark flags] LABEL=LIB.so ...
//
// e.g. before=/tmp/old/build-bench/libVRXSolverMemoryMgt.so
//      now=build-bench/libVRXSolverMemoryMgt.so
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#if VRX_HAVE_TALLOC
#include <talloc.h>
#endif

// Keeps each *_step routine a separate function, so a profile counts its cost on its own rather
// than folding it into the benchmark loop that calls it.
#define STEP __attribute__((noinline))

namespace {

// Holds the entry points of one loaded build, which main resolves by dlsym on that build's own
// handle. The label names its rows, as in Pair/<label>.
struct Library {
  std::string label;
  int (*set_context)(const char*, uint64_t*);
  void* (*allocate)(uint64_t);
  void (*release)(void*);
  int (*pop)();
  int (*remove)(uint64_t);
};

// Small solver-like records: 16..136 bytes (as in bench_contexts).
size_t size_of(uint64_t i) { return 16 + (i * 40503u % 8) * 16; }

// Sets a new context named "bench" and writes its handle into h. It then allocates n records of
// 16..136 bytes into live, which is resized to exactly n. The context is left current, so callers
// pop it before deleting it by handle.
uint64_t fill_context(const Library& l, int64_t n, std::vector<void*>& live) {
  uint64_t h = 0;
  l.set_context("bench", &h);
  live.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) live[static_cast<size_t>(i)] = l.allocate(size_of(i));
  return h;
}

// Makes one allocation and releases it inside the filled context. DoNotOptimize keeps the
// allocation from being optimised away.
STEP void pair_step(const Library& l, uint64_t i) {
  void* a = l.allocate(size_of(i));
  benchmark::DoNotOptimize(a);
  l.release(a);
}

// Replaces the chosen record with a fresh one of the next size in the same slot, so the context
// keeps exactly n live areas.
STEP void churn_step(const Library& l, void*& slot, uint64_t i) {
  l.release(slot);
  slot = l.allocate(size_of(i));
}

STEP void delete_step(const Library& l, uint64_t h) { l.remove(h); }

// Fills the context with range(0) records before timing, so each timed pair runs beside 1000 to
// 1000000 live areas.
void pair(benchmark::State& state, const Library* l) {
  std::vector<void*> live;
  uint64_t h = fill_context(*l, state.range(0), live);
  uint64_t i = 0;
  for (auto _ : state) pair_step(*l, i++);
  state.SetItemsProcessed(state.iterations());
  l->pop();
  l->remove(h);
}

void churn(benchmark::State& state, const Library* l) {
  std::vector<void*> live;
  uint64_t h = fill_context(*l, state.range(0), live);
  // Uses the fixed seed 7, as talloc_churn does, so every build and talloc churn the same sequence
  // of slots.
  std::mt19937_64 rng(7);
  uint64_t i = 0;
  // live.size() equals range(0), which is at least 1000, so the modulo always picks a filled slot.
  for (auto _ : state) churn_step(*l, live[rng() % live.size()], i++);
  state.SetItemsProcessed(state.iterations());
  l->pop();
  l->remove(h);
}

// Only the delete is timed; filling and popping are paused. Items count areas, so the rate reads
// as areas freed per second.
void remove_context(benchmark::State& state, const Library* l) {
  std::vector<void*> live;
  for (auto _ : state) {
    state.PauseTiming();
    uint64_t h = fill_context(*l, state.range(0), live);
    l->pop();
    state.ResumeTiming();
    delete_step(*l, h);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#if VRX_HAVE_TALLOC
// Mirrors fill_context for talloc: n children hang under one parent, and freeing the parent frees
// them all.
void* fill_talloc(int64_t n, std::vector<void*>& live) {
  void* parent = talloc_new(nullptr);
  live.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) live[static_cast<size_t>(i)] = talloc_size(parent, size_of(i));
  return parent;
}

STEP void talloc_pair_step(void* parent, uint64_t i) {
  void* a = talloc_size(parent, size_of(i));
  benchmark::DoNotOptimize(a);
  talloc_free(a);
}

STEP void talloc_churn_step(void* parent, void*& slot, uint64_t i) {
  talloc_free(slot);
  slot = talloc_size(parent, size_of(i));
}

STEP void talloc_delete_step(void* parent) { talloc_free(parent); }

void talloc_pair(benchmark::State& state) {
  std::vector<void*> live;
  void* parent = fill_talloc(state.range(0), live);
  uint64_t i = 0;
  for (auto _ : state) talloc_pair_step(parent, i++);
  state.SetItemsProcessed(state.iterations());
  talloc_free(parent);
}

void talloc_churn(benchmark::State& state) {
  std::vector<void*> live;
  void* parent = fill_talloc(state.range(0), live);
  std::mt19937_64 rng(7);
  uint64_t i = 0;
  for (auto _ : state) talloc_churn_step(parent, live[rng() % live.size()], i++);
  state.SetItemsProcessed(state.iterations());
  talloc_free(parent);
}

void talloc_delete(benchmark::State& state) {
  std::vector<void*> live;
  for (auto _ : state) {
    state.PauseTiming();
    void* parent = fill_talloc(state.range(0), live);
    state.ResumeTiming();
    talloc_delete_step(parent);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
#endif

// Casts the looked-up symbol to out's pointer type. On failure it prints dlerror's text and
// returns false, and main then exits with 1.
template <class F>
bool resolve(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  if (out == nullptr) std::fprintf(stderr, "missing %s: %s\n", name, dlerror());
  return out != nullptr;
}

// Registers the sizes 1000, 10000, 100000 and 1000000 (multiplier 10). Delete rows are reported in
// milliseconds because each one frees a whole context.
void ranges(benchmark::internal::Benchmark* b, bool milliseconds) {
  b->RangeMultiplier(10)->Range(1000, 1000000);
  if (milliseconds) b->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] LABEL=LIBRARY.so ...\n", argv[0]);
    return 2;
  }
  std::vector<Library> libs;
  libs.reserve(static_cast<size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The label is the text before the first '='; everything after it is the path, which may
    // itself contain '='.
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "%s: expected LABEL=LIBRARY.so\n", argv[i]);
      return 2;
    }
    // RTLD_LOCAL keeps each build's symbols out of later lookups, so two builds of the same
    // library keep separate routines and state.
    void* h = dlopen(arg.substr(eq + 1).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    Library l{arg.substr(0, eq), nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!resolve(h, "Set_Memory_Context", l.set_context) ||
        !resolve(h, "Allocate_Memory", l.allocate) || !resolve(h, "Release_Memory", l.release) ||
        !resolve(h, "Pop_Memory_Context", l.pop) || !resolve(h, "Delete_Memory_Context", l.remove))
      return 1;
    libs.push_back(l);
  }
  // The rows keep pointers into libs, so libs must not grow or move until RunSpecifiedBenchmarks
  // returns.
  for (const Library& l : libs) {
    ranges(benchmark::RegisterBenchmark(("Pair/" + l.label).c_str(), pair, &l), false);
    ranges(benchmark::RegisterBenchmark(("Churn/" + l.label).c_str(), churn, &l), false);
    ranges(benchmark::RegisterBenchmark(("Delete/" + l.label).c_str(), remove_context, &l), true);
  }
#if VRX_HAVE_TALLOC
  ranges(benchmark::RegisterBenchmark("Pair/talloc", talloc_pair), false);
  ranges(benchmark::RegisterBenchmark("Churn/talloc", talloc_churn), false);
  ranges(benchmark::RegisterBenchmark("Delete/talloc", talloc_delete), true);
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
