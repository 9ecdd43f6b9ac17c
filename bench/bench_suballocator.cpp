// Benchmark: allocate/resize/release traces with a solver-like size mix
// (trace 0: scoped solver run, trace 1: harsher random mix), each run by the
// pool sub-allocator, the runtime heap and, when installed, two other
// general-purpose allocators, all in one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory/suballocator.h"

namespace vm = vrx::memory;

namespace {

enum class Op : uint8_t { alloc, resize, release };
struct Step {
  Op op;
  uint32_t slot;
  uint64_t bytes;
};

struct Trace {
  std::vector<Step> steps;
  uint32_t slots = 0;
  uint64_t peak_live = 0;  // highest sum of requested bytes alive at once
};

// Sizes like a solver's: mostly small records, some work buffers, a few
// large arrays.
uint64_t draw_size(std::mt19937_64& rng) {
  unsigned r = rng() % 1000;
  if (r < 700) return 8 + rng() % 248;
  if (r < 900) return 256 + rng() % (8192 - 256);
  if (r < 995) return 8192 + rng() % (131072 - 8192);
  return 262144 + rng() % (4u << 20);
}

// Slot bookkeeping shared by the trace builders.
struct Builder {
  Trace t;
  std::vector<uint64_t> size;
  std::vector<uint32_t> free_slots;
  uint64_t live_bytes = 0;
  uint32_t alloc(uint64_t n) {
    uint32_t s;
    if (free_slots.empty()) {
      s = t.slots++;
      size.push_back(0);
    } else {
      s = free_slots.back();
      free_slots.pop_back();
    }
    size[s] = n;
    add(n);
    t.steps.push_back({Op::alloc, s, n});
    return s;
  }
  void release(uint32_t s) {
    live_bytes -= size[s];
    free_slots.push_back(s);
    t.steps.push_back({Op::release, s, 0});
  }
  void resize(uint32_t s, uint64_t n) {
    live_bytes -= size[s];
    size[s] = n;
    add(n);
    t.steps.push_back({Op::resize, s, n});
  }
  void add(uint64_t n) {
    live_bytes += n;
    if (live_bytes > t.peak_live) t.peak_live = live_bytes;
  }
};

// A solver run: the model's records are read first and live to the end;
// then analysis steps open nested scopes of work (records, buffers, large
// arrays, some of them grown as assembly proceeds) that are released at the
// scope's end, newest first; now and then a record joins the model, and
// some model records are dropped on the way.
Trace solver_trace() {
  Builder b;
  std::mt19937_64 rng(20261212);
  std::vector<uint32_t> model;
  for (int i = 0; i < 20000; ++i) model.push_back(b.alloc(16 + rng() % 240));
  std::vector<std::vector<uint32_t>> scopes;
  for (int step = 0; step < 60; ++step) {
    int depth = 1 + static_cast<int>(rng() % 3);
    for (int d = 0; d < depth; ++d) {
      scopes.emplace_back();
      int items = 200 + static_cast<int>(rng() % 1500);
      for (int i = 0; i < items; ++i) {
        uint64_t n = draw_size(rng);
        uint32_t s = b.alloc(n);
        if (n < 256 && rng() % 20 == 0) {
          model.push_back(s);  // a record that outlives the scope
        } else {
          scopes.back().push_back(s);
        }
        if (rng() % 50 == 0 && !scopes.back().empty()) {
          uint32_t g = scopes.back()[rng() % scopes.back().size()];
          uint64_t grown = b.size[g] + b.size[g] / 2 + 8;
          b.resize(g, grown > (8u << 20) ? (8u << 20) : grown);
        }
        if (rng() % 100 == 0 && model.size() > 1000) {
          size_t k = rng() % model.size();
          b.release(model[k]);
          model[k] = model.back();
          model.pop_back();
        }
      }
    }
    for (int d = 0; d < depth; ++d) {
      for (auto it = scopes.back().rbegin(); it != scopes.back().rend(); ++it) b.release(*it);
      scopes.pop_back();
    }
  }
  for (uint32_t s : model) b.release(s);
  return b.t;
}

// A harsher general-purpose mix: the live count swings between two levels;
// frees are half newest-first, half random; a sixth of the steps resize.
Trace random_trace() {
  Builder b;
  std::mt19937_64 rng(19700101);
  std::vector<uint32_t> live;
  for (int i = 0; i < 200000; ++i) {
    unsigned r = rng() % 100;
    size_t target = 3000 + 2000 * ((i / 20000) % 2);
    bool grow = live.size() < target;
    if (live.empty() || (grow ? r < 60 : r < 40)) {
      live.push_back(b.alloc(draw_size(rng)));
    } else if (r < 85) {
      size_t k = (rng() % 2) ? live.size() - 1 : rng() % live.size();
      uint32_t s = live[k];
      live[k] = live.back();
      live.pop_back();
      b.release(s);
    } else {
      uint32_t s = live[rng() % live.size()];
      uint64_t n = b.size[s];
      n = (rng() % 3) ? n + n / 2 + 8 : n / 2 + 8;
      b.resize(s, n > (8u << 20) ? (8u << 20) : n);
    }
  }
  for (uint32_t s : live) b.release(s);
  return b.t;
}

const Trace& trace(int64_t which) {
  static const Trace solver = solver_trace();
  static const Trace mixed = random_trace();
  return which == 0 ? solver : mixed;
}

// Runs the trace through one allocator; touches the first bytes of every
// block as a caller would.
template <class Alloc, class Resize, class Release>
void run(const Trace& t, std::vector<void*>& blocks, Alloc a, Resize z, Release f) {
  for (const Step& s : t.steps) {
    switch (s.op) {
      case Op::alloc:
        blocks[s.slot] = a(s.bytes);
        if (blocks[s.slot]) *static_cast<volatile char*>(blocks[s.slot]) = 1;
        break;
      case Op::resize: {
        void* p = z(blocks[s.slot], s.bytes);
        if (p) blocks[s.slot] = p;
        break;
      }
      case Op::release:
        f(blocks[s.slot]);
        blocks[s.slot] = nullptr;
        break;
    }
  }
}

constexpr size_t kPoolBytes = size_t{1} << 30;  // untouched pages cost nothing

void BM_PoolSubAllocator(benchmark::State& state) {
  const Trace& t = trace(state.range(0));
  std::vector<void*> blocks(t.slots);
  char* pool = static_cast<char*>(std::malloc(kPoolBytes));
  vm::PoolLayout* l = vm::pool_layout_at(pool);
  uint64_t obtained = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vm::suballoc_create(l, pool + kPoolBytes);
    state.ResumeTiming();
    run(
        t, blocks, [l](uint64_t n) { return vm::suballoc_malloc(l, n); },
        [l](void* p, uint64_t n) { return vm::suballoc_realloc(l, p, n); },
        [l](void* p) { vm::suballoc_free(l, p); });
    obtained = l->brk - l->heap_start;
  }
  state.counters["peak_live_MiB"] = static_cast<double>(t.peak_live) / (1 << 20);
  state.counters["break_MiB"] = static_cast<double>(obtained) / (1 << 20);
  state.counters["break_over_peak"] = static_cast<double>(obtained) / static_cast<double>(t.peak_live);
  state.counters["steps"] = static_cast<double>(t.steps.size());
  std::free(pool);
}
BENCHMARK(BM_PoolSubAllocator)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RuntimeMalloc(benchmark::State& state) {
  const Trace& t = trace(state.range(0));
  std::vector<void*> blocks(t.slots);
  for (auto _ : state)
    run(
        t, blocks, [](uint64_t n) { return std::malloc(n); },
        [](void* p, uint64_t n) { return std::realloc(p, n); }, [](void* p) { std::free(p); });
  state.counters["steps"] = static_cast<double>(t.steps.size());
}
BENCHMARK(BM_RuntimeMalloc)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Another allocator loaded at run time by its own entry points, so that it
// does not replace the process's malloc for the other rows.
struct Loaded {
  void* (*alloc)(size_t) = nullptr;
  void* (*resize)(void*, size_t) = nullptr;
  void (*release)(void*) = nullptr;
};

// The installed file of the allocator that must be preloaded, or null.
const char* jemalloc_path() {
  static const char* const paths[] = {"/usr/lib/x86_64-linux-gnu/libjemalloc.so.2",
                                      "/usr/lib/libjemalloc.so.2", "/usr/local/lib/libjemalloc.so.2",
                                      nullptr};
  for (const char* const* p = paths; *p; ++p)
    if (access(*p, R_OK) == 0) return *p;
  return nullptr;
}

Loaded load(const char* const* libs, const char* a, const char* z, const char* f) {
  Loaded r;
  for (const char* const* lib = libs; *lib; ++lib) {
    void* h = dlopen(*lib, RTLD_NOW | RTLD_LOCAL);
    if (!h) continue;
    r.alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(h, a));
    r.resize = reinterpret_cast<void* (*)(void*, size_t)>(dlsym(h, z));
    r.release = reinterpret_cast<void (*)(void*)>(dlsym(h, f));
    if (r.alloc && r.resize && r.release) return r;
  }
  return Loaded{};
}

// Set in the second process that runs the allocator that can only be
// loaded at process start.
constexpr const char* kPreloadedMark = "VRX_BENCH_PRELOADED";
const char* const kJemallocLibs[] = {"libjemalloc.so.2", "libjemalloc.so", nullptr};
bool g_jemalloc_deferred = false;

void run_loaded(benchmark::State& state, const Loaded& x) {
  if (!x.alloc) {
    state.SkipWithError("allocator not installed (bench/setup.sh installs it)");
    return;
  }
  const Trace& t = trace(state.range(0));
  std::vector<void*> blocks(t.slots);
  for (auto _ : state)
    run(
        t, blocks, [&x](uint64_t n) { return x.alloc(n); },
        [&x](void* p, uint64_t n) { return x.resize(p, n); }, [&x](void* p) { x.release(p); });
  state.counters["steps"] = static_cast<double>(t.steps.size());
}

// Its thread data lives in the loader's static block, so it cannot be
// opened later in a running process; when that fails here, main runs these
// rows again in a second process that has it preloaded.
void BM_Jemalloc(benchmark::State& state) {
  static const Loaded x = load(kJemallocLibs, "malloc", "realloc", "free");
  if (!x.alloc && !std::getenv(kPreloadedMark) && jemalloc_path()) {
    g_jemalloc_deferred = true;
    state.SkipWithError("runs below in a second process with the allocator preloaded");
    return;
  }
  run_loaded(state, x);
}
BENCHMARK(BM_Jemalloc)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Mimalloc(benchmark::State& state) {
  static const char* const libs[] = {"libmimalloc.so.2", "libmimalloc.so", nullptr};
  static const Loaded x = load(libs, "mi_malloc", "mi_realloc", "mi_free");
  run_loaded(state, x);
}
BENCHMARK(BM_Mimalloc)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Runs this program again for the deferred rows, with the allocator
// preloaded; its table follows this one on the same output.
int run_deferred(const std::vector<std::string>& argv) {
  std::string preload = std::string("LD_PRELOAD=") + jemalloc_path();
  std::string mark = std::string(kPreloadedMark) + "=1";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(preload.data());
  env.push_back(mark.data());
  env.push_back(nullptr);
  std::vector<std::string> given = argv;
  std::vector<char*> args;
  for (std::string& a : given)
    if (a.rfind("--benchmark_filter", 0) != 0) args.push_back(a.data());
  std::string filter = "--benchmark_filter=BM_Jemalloc";
  args.push_back(filter.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), env.data()) != 0)
    return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> given(argv, argv + argc);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_jemalloc_deferred ? run_deferred(given) : 0;
}
