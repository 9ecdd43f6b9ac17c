// Keyed areas in a context holding 10^2 to 10^5 of them: finding one by
// name and by integer key, and releasing all of them in random order, each
// beside a plain hash table of the same keys in the same run. The last two
// lookups walk the sorted lists, as the layer does without its side index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "keyed/keyed.h"
#include "vrx_keyed.h"
#include "vrx_memory.h"

namespace {

constexpr const char* kContext = "BENCH";
constexpr uint64_t kAreaBytes = 32;

std::string name_of(int64_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "A%07lld", static_cast<long long>(i));
  return buf;
}

// Keys in a scattered order, so the lists are not filled front to back.
std::vector<int64_t> shuffled(int64_t n, uint32_t seed) {
  std::vector<int64_t> keys(static_cast<size_t>(n));
  std::iota(keys.begin(), keys.end(), 1);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  return keys;
}

void quiet() {
  static bool done = false;
  if (!done) VRXsetTraceFile(nullptr);
  done = true;
}

void fill(int64_t n, bool named, const std::vector<int64_t>& keys) {
  int64_t rc = 0;
  for (int64_t k : keys) {
    int64_t h = k;
    std::string name = named ? name_of(k) : std::string();
    if (VRXallocateMemoryFromContext(named ? name.c_str() : nullptr, &h, kAreaBytes, kContext,
                                     &rc) == nullptr) {
      std::fprintf(stderr, "allocation failed: %lld\n", static_cast<long long>(rc));
      std::abort();
    }
  }
  (void)n;
}

void empty(bool named, const std::vector<int64_t>& keys) {
  int64_t rc = 0;
  for (int64_t k : keys) {
    std::string name = named ? name_of(k) : std::string();
    VRXreleaseMemoryFromContext(named ? name.c_str() : nullptr, named ? 0 : k, kContext, nullptr,
                                &rc);
  }
}

void lookup(benchmark::State& state, bool named) {
  quiet();
  const int64_t n = state.range(0);
  std::vector<int64_t> keys = shuffled(n, 1);
  fill(n, named, keys);
  std::vector<int64_t> probes = shuffled(n, 2);
  std::vector<std::string> names;
  if (named)
    for (int64_t k : probes) names.push_back(name_of(k));
  size_t i = 0;
  for (auto _ : state) {
    int64_t h = probes[i];
    void* memory = nullptr;
    uint64_t length = 0;
    int64_t rc = 0;
    VRXgetMemoryDataFromKeyContext(named ? names[i].c_str() : nullptr, &h, kContext, &memory,
                                   &length, &rc);
    benchmark::DoNotOptimize(memory);
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  empty(named, keys);
}

void BM_Keyed_FindByName(benchmark::State& state) { lookup(state, true); }
void BM_Keyed_FindByKey(benchmark::State& state) { lookup(state, false); }

template <class Key>
void hash_lookup(benchmark::State& state, bool named) {
  const int64_t n = state.range(0);
  std::unordered_map<Key, void*> table;
  std::vector<void*> areas;
  for (int64_t k : shuffled(n, 1)) {
    void* a = std::malloc(kAreaBytes);
    areas.push_back(a);
    if constexpr (std::is_same_v<Key, std::string>)
      table.emplace(name_of(k), a);
    else
      table.emplace(k, a);
  }
  std::vector<int64_t> probes = shuffled(n, 2);
  std::vector<std::string> names;
  if (named)
    for (int64_t k : probes) names.push_back(name_of(k));
  size_t i = 0;
  for (auto _ : state) {
    void* memory;
    if constexpr (std::is_same_v<Key, std::string>)
      memory = table.find(names[i])->second;
    else
      memory = table.find(probes[i])->second;
    benchmark::DoNotOptimize(memory);
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  for (void* a : areas) std::free(a);
}

void BM_Hash_FindByName(benchmark::State& state) { hash_lookup<std::string>(state, true); }
void BM_Hash_FindByKey(benchmark::State& state) { hash_lookup<int64_t>(state, false); }

// Releasing every area of a filled context by key, in random order; the
// filling is not timed. Items are areas released.
void BM_Keyed_ReleaseAllRandom(benchmark::State& state) {
  quiet();
  const int64_t n = state.range(0);
  std::vector<int64_t> keys = shuffled(n, 1);
  uint32_t seed = 3;
  for (auto _ : state) {
    state.PauseTiming();
    fill(n, false, keys);
    std::vector<int64_t> order = shuffled(n, seed++);
    state.ResumeTiming();
    int64_t rc = 0;
    for (int64_t k : order) VRXreleaseMemoryFromContext(nullptr, k, kContext, nullptr, &rc);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Hash_ReleaseAllRandom(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<int64_t> keys = shuffled(n, 1);
  uint32_t seed = 3;
  for (auto _ : state) {
    state.PauseTiming();
    std::unordered_map<int64_t, void*> table;
    for (int64_t k : keys) table.emplace(k, std::malloc(kAreaBytes));
    std::vector<int64_t> order = shuffled(n, seed++);
    state.ResumeTiming();
    for (int64_t k : order) {
      auto it = table.find(k);
      std::free(it->second);
      table.erase(it);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// What the memory layer alone costs for the same releases: per key the
// three areas a keyed area consists of (the area, its record and its list
// node) in a context of the same size, released in random key order.
void BM_Memory_ReleaseAllRandom(benchmark::State& state) {
  const int64_t n = state.range(0);
  uint64_t h = 0;
  Set_Memory_Context("MEMONLY", &h);
  uint32_t seed = 3;
  std::vector<void*> areas(static_cast<size_t>(3 * n));
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < areas.size(); i += 3) {
      areas[i] = Allocate_Memory(kAreaBytes);
      areas[i + 1] = Allocate_Memory(sizeof(vrx::keyed::int_key_area));
      areas[i + 2] = Allocate_Memory(sizeof(vrx::keyed::Node));
    }
    std::vector<int64_t> order = shuffled(n, seed++);
    state.ResumeTiming();
    for (int64_t k : order) {
      size_t i = static_cast<size_t>(k - 1) * 3;
      Release_Memory(areas[i]);
      Release_Memory(areas[i + 2]);
      Release_Memory(areas[i + 1]);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  Pop_Memory_Context();
}

// The same lookups walking the lists (the index is off from here on).
void BM_Walk_FindByName(benchmark::State& state) {
  vrx::keyed::disableindex();
  lookup(state, true);
}
void BM_Walk_FindByKey(benchmark::State& state) {
  vrx::keyed::disableindex();
  lookup(state, false);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {100, 1000, 10000, 100000}) b->Arg(n);
}

BENCHMARK(BM_Keyed_FindByName)->Apply(sizes);
BENCHMARK(BM_Hash_FindByName)->Apply(sizes);
BENCHMARK(BM_Keyed_FindByKey)->Apply(sizes);
BENCHMARK(BM_Hash_FindByKey)->Apply(sizes);
BENCHMARK(BM_Keyed_ReleaseAllRandom)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hash_ReleaseAllRandom)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memory_ReleaseAllRandom)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Walk_FindByName)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Walk_FindByKey)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
