// Cost of areas in a context that holds many of them: allocate + release,
// replacing random live areas, and deleting the context, each beside plain
// malloc/free of the same sizes in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "vrx_memory.h"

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

void BM_Context_AllocRelease(benchmark::State& state) {
  std::vector<void*> live;
  uint64_t h = fill_context(state.range(0), live);
  uint64_t i = 0;
  for (auto _ : state) {
    void* a = Allocate_Memory(size_of(i++));
    benchmark::DoNotOptimize(a);
    Release_Memory(a);
  }
  state.SetItemsProcessed(state.iterations());
  drop_context(h);
}

void BM_Malloc_AllocRelease(benchmark::State& state) {
  std::vector<void*> live(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < live.size(); ++i) live[i] = std::malloc(size_of(i));
  uint64_t i = 0;
  for (auto _ : state) {
    void* a = std::malloc(size_of(i++));
    benchmark::DoNotOptimize(a);
    std::free(a);
  }
  state.SetItemsProcessed(state.iterations());
  for (void* p : live) std::free(p);
}

// Releases a random live area and allocates its replacement, so addresses
// leave and enter the list everywhere, not only at one end.
void BM_Context_Churn(benchmark::State& state) {
  std::vector<void*> live;
  uint64_t h = fill_context(state.range(0), live);
  std::mt19937_64 rng(7);
  uint64_t i = 0;
  for (auto _ : state) {
    size_t k = rng() % live.size();
    Release_Memory(live[k]);
    live[k] = Allocate_Memory(size_of(i++));
  }
  state.SetItemsProcessed(state.iterations());
  drop_context(h);
}

void BM_Malloc_Churn(benchmark::State& state) {
  std::vector<void*> live(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < live.size(); ++i) live[i] = std::malloc(size_of(i));
  std::mt19937_64 rng(7);
  uint64_t i = 0;
  for (auto _ : state) {
    size_t k = rng() % live.size();
    std::free(live[k]);
    live[k] = std::malloc(size_of(i++));
  }
  state.SetItemsProcessed(state.iterations());
  for (void* p : live) std::free(p);
}

void BM_Context_Delete(benchmark::State& state) {
  std::vector<void*> live;
  for (auto _ : state) {
    state.PauseTiming();
    uint64_t h = fill_context(state.range(0), live);
    Pop_Memory_Context();
    state.ResumeTiming();
    Delete_Memory_Context(h);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Malloc_FreeAll(benchmark::State& state) {
  std::vector<void*> live(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < live.size(); ++i) live[i] = std::malloc(size_of(i));
    state.ResumeTiming();
    for (void* p : live) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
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

BENCHMARK_MAIN();
