// Cost of areas in a context that holds many of them: allocate + release,
// replacing random live areas, and deleting the context, each beside plain
// malloc/free and beside talloc children of one parent, in the same run;
// and the pool trace through a pool context beside the sub-allocator alone.
//
// Every measured operation sits in a non-inlined *_step function, so that
// instruction counts per operation can be read off a callgrind run as the
// function's inclusive count over the iterations the table reports
// (bench/run_benchmarks.sh does this).
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory/suballocator.h"
#include "trace_model.h"
#include "vrx_memory.h"

#if VRX_HAVE_TALLOC
#include <talloc.h>
#endif

#define STEP __attribute__((noinline))

namespace {

// Small solver-like records: 16..136 bytes.
size_t size_of(uint64_t i) { return 16 + (i * 40503u % 8) * 16; }

// A permanent context holding n live areas; returns its handle.
uint64_t fill_context(int64_t n, std::vector<void*>& live) {
  uint64_t h = 0;
  Set_Memory_Context("bench", &h);
  live.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) live[static_cast<size_t>(i)] = Allocate_Memory(size_of(i));
  return h;
}

void drop_context(uint64_t h) { Delete_Memory_Context(h); }

// ---- allocate, then release at once

STEP void pair_step_context(uint64_t i) {
  void* a = Allocate_Memory(size_of(i));
  benchmark::DoNotOptimize(a);
  Release_Memory(a);
}

STEP void pair_step_malloc(uint64_t i) {
  void* a = std::malloc(size_of(i));
  benchmark::DoNotOptimize(a);
  std::free(a);
}

void BM_Context_AllocRelease(benchmark::State& state) {
  std::vector<void*> live;
  uint64_t h = fill_context(state.range(0), live);
  uint64_t i = 0;
  for (auto _ : state) pair_step_context(i++);
  state.SetItemsProcessed(state.iterations());
  drop_context(h);
}

void BM_Malloc_AllocRelease(benchmark::State& state) {
  std::vector<void*> live(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < live.size(); ++i) live[i] = std::malloc(size_of(i));
  uint64_t i = 0;
  for (auto _ : state) pair_step_malloc(i++);
  state.SetItemsProcessed(state.iterations());
  for (void* p : live) std::free(p);
}

// ---- churn: release a random live area and allocate its replacement, so
// addresses leave and enter everywhere, not only at one end.

STEP void churn_step_context(void*& slot, uint64_t i) {
  Release_Memory(slot);
  slot = Allocate_Memory(size_of(i));
}

STEP void churn_step_malloc(void*& slot, uint64_t i) {
  std::free(slot);
  slot = std::malloc(size_of(i));
}

void BM_Context_Churn(benchmark::State& state) {
  std::vector<void*> live;
  uint64_t h = fill_context(state.range(0), live);
  std::mt19937_64 rng(7);
  uint64_t i = 0;
  for (auto _ : state) churn_step_context(live[rng() % live.size()], i++);
  state.SetItemsProcessed(state.iterations());
  drop_context(h);
}

void BM_Malloc_Churn(benchmark::State& state) {
  std::vector<void*> live(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < live.size(); ++i) live[i] = std::malloc(size_of(i));
  std::mt19937_64 rng(7);
  uint64_t i = 0;
  for (auto _ : state) churn_step_malloc(live[rng() % live.size()], i++);
  state.SetItemsProcessed(state.iterations());
  for (void* p : live) std::free(p);
}

// ---- deleting a context of n areas

STEP void delete_step_context(uint64_t h) { Delete_Memory_Context(h); }

STEP void delete_step_malloc(std::vector<void*>& live) {
  for (void* p : live) std::free(p);
}

void BM_Context_Delete(benchmark::State& state) {
  std::vector<void*> live;
  for (auto _ : state) {
    state.PauseTiming();
    uint64_t h = fill_context(state.range(0), live);
    Pop_Memory_Context();
    state.ResumeTiming();
    delete_step_context(h);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Malloc_FreeAll(benchmark::State& state) {
  std::vector<void*> live(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < live.size(); ++i) live[i] = std::malloc(size_of(i));
    state.ResumeTiming();
    delete_step_malloc(live);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#if VRX_HAVE_TALLOC
// talloc: the areas are children of one parent context.

STEP void pair_step_talloc(void* parent, uint64_t i) {
  void* a = talloc_size(parent, size_of(i));
  benchmark::DoNotOptimize(a);
  talloc_free(a);
}

STEP void churn_step_talloc(void* parent, void*& slot, uint64_t i) {
  talloc_free(slot);
  slot = talloc_size(parent, size_of(i));
}

STEP void delete_step_talloc(void* parent) { talloc_free(parent); }

void* fill_talloc(int64_t n, std::vector<void*>& live) {
  void* parent = talloc_new(nullptr);
  live.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) live[static_cast<size_t>(i)] = talloc_size(parent, size_of(i));
  return parent;
}

void BM_Talloc_AllocRelease(benchmark::State& state) {
  std::vector<void*> live;
  void* parent = fill_talloc(state.range(0), live);
  uint64_t i = 0;
  for (auto _ : state) pair_step_talloc(parent, i++);
  state.SetItemsProcessed(state.iterations());
  talloc_free(parent);
}

void BM_Talloc_Churn(benchmark::State& state) {
  std::vector<void*> live;
  void* parent = fill_talloc(state.range(0), live);
  std::mt19937_64 rng(7);
  uint64_t i = 0;
  for (auto _ : state) churn_step_talloc(parent, live[rng() % live.size()], i++);
  state.SetItemsProcessed(state.iterations());
  talloc_free(parent);
}

void BM_Talloc_Delete(benchmark::State& state) {
  std::vector<void*> live;
  for (auto _ : state) {
    state.PauseTiming();
    void* parent = fill_talloc(state.range(0), live);
    state.ResumeTiming();
    delete_step_talloc(parent);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
#endif

// ---- the pool trace (the solver model) through a pool context and through
// the sub-allocator alone, each in a fresh pool of the same size.

constexpr size_t kPoolBytes = size_t{1} << 32;  // reserved, touched only as used

struct FreshPool {
  FreshPool() {
    void* p = mmap(nullptr, kPoolBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    start = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  ~FreshPool() {
    if (start) munmap(start, kPoolBytes);
  }
  char* start;
};

const vrx_bench::Trace& solver() {
  static const vrx_bench::Trace t = vrx_bench::solver_trace();
  return t;
}

STEP void pool_trace_suballocator(vrx::memory::PoolLayout* l, std::vector<void*>& blocks) {
  namespace vm = vrx::memory;
  vrx_bench::run_trace(
      solver(), blocks, [l](uint64_t n) { return vm::suballoc_malloc(l, n); },
      [l](void* p, uint64_t n) { return vm::suballoc_realloc(l, p, n); },
      [l](void* p) { vm::suballoc_free(l, p); });
}

STEP void pool_trace_context(std::vector<void*>& blocks) {
  vrx_bench::run_trace(
      solver(), blocks, [](uint64_t n) { return Allocate_Memory(n); },
      [](void* p, uint64_t n) { return Realloc_Memory(p, n); }, [](void* p) { Release_Memory(p); });
}

void BM_PoolTrace_SubAllocator(benchmark::State& state) {
  std::vector<void*> blocks(solver().slots);
  std::unique_ptr<FreshPool> pool;
  for (auto _ : state) {
    state.PauseTiming();
    pool.reset();
    pool = std::make_unique<FreshPool>();
    vrx::memory::PoolLayout* l = vrx::memory::pool_layout_at(pool->start);
    vrx::memory::suballoc_create(l, pool->start + kPoolBytes);
    state.ResumeTiming();
    pool_trace_suballocator(l, blocks);
  }
  state.counters["steps"] = static_cast<double>(solver().steps.size());
}

void BM_PoolTrace_Context(benchmark::State& state) {
  std::vector<void*> blocks(solver().slots);
  std::unique_ptr<FreshPool> pool;
  uint64_t h = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (h != 0) {
      Pop_Memory_Context();
      Delete_Memory_Context(h);
    }
    pool.reset();
    pool = std::make_unique<FreshPool>();
    std::string name = "pt" + std::to_string(run++);
    if (Set_Memory_Context_Pool(name.c_str(), &h, pool->start, kPoolBytes, 3) != 0) {
      state.SkipWithError("pool not connected");
      break;
    }
    state.ResumeTiming();
    pool_trace_context(blocks);
  }
  if (h != 0) {
    Pop_Memory_Context();
    Delete_Memory_Context(h);
  }
  state.counters["steps"] = static_cast<double>(solver().steps.size());
}

constexpr int64_t kLow = 1000;
constexpr int64_t kHigh = 1000000;

}  // namespace

BENCHMARK(BM_Context_AllocRelease)->RangeMultiplier(10)->Range(kLow, kHigh);
BENCHMARK(BM_Malloc_AllocRelease)->RangeMultiplier(10)->Range(kLow, kHigh);
BENCHMARK(BM_Context_Churn)->RangeMultiplier(10)->Range(kLow, kHigh);
BENCHMARK(BM_Malloc_Churn)->RangeMultiplier(10)->Range(kLow, kHigh);
BENCHMARK(BM_Context_Delete)->RangeMultiplier(10)->Range(kLow, kHigh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc_FreeAll)->RangeMultiplier(10)->Range(kLow, kHigh)->Unit(benchmark::kMillisecond);
#if VRX_HAVE_TALLOC
BENCHMARK(BM_Talloc_AllocRelease)->RangeMultiplier(10)->Range(kLow, kHigh);
BENCHMARK(BM_Talloc_Churn)->RangeMultiplier(10)->Range(kLow, kHigh);
BENCHMARK(BM_Talloc_Delete)->RangeMultiplier(10)->Range(kLow, kHigh)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_PoolTrace_SubAllocator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolTrace_Context)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
