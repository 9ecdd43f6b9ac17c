// Benchmark: allocate/resize/release traces with a solver-like size mix
// (trace 0: scoped solver run, trace 1: harsher random mix), each run by the
// pool sub-allocator, the runtime heap and, when installed, two other
// general-purpose allocators, all in one run.
//
//   bench_suballocator [benchmark flags] [TRACE...]
//
// Recorded traces of real programs given as arguments (see bench_replay)
// add two rows each, BM_TraceReplay/<file>/suballocator and .../glibc: the
// sub-allocator alone, without the context layer above it, beside the C
// library's malloc. Each replay runs in a fresh pool and is timed after one
// untimed replay of its own; the replays sit in non-inlined replay_*
// functions for callgrind.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory/suballocator.h"
#include "trace_file.h"
#include "trace_model.h"

namespace vm = vrx::memory;

namespace {

using vrx_bench::Op;
using vrx_bench::random_trace;
using vrx_bench::solver_trace;
using vrx_bench::Step;
using vrx_bench::Trace;

const Trace& trace(int64_t which) {
  static const Trace solver = solver_trace();
  static const Trace mixed = random_trace();
  return which == 0 ? solver : mixed;
}

template <class Alloc, class Resize, class Release>
void run(const Trace& t, std::vector<void*>& blocks, Alloc a, Resize z, Release f) {
  vrx_bench::run_trace(t, blocks, a, z, f);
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

// Real traces through the sub-allocator alone and through the C library.
__attribute__((noinline)) void replay_suballocator(const Trace& t, std::vector<void*>& blocks,
                                                   vm::PoolLayout* l) {
  run(
      t, blocks, [l](uint64_t n) { return vm::suballoc_malloc(l, n); },
      [l](void* p, uint64_t n) { return vm::suballoc_realloc(l, p, n); },
      [l](void* p) { vm::suballoc_free(l, p); });
}

__attribute__((noinline)) void replay_runtime(const Trace& t, std::vector<void*>& blocks) {
  run(
      t, blocks, [](uint64_t n) { return std::malloc(n); },
      [](void* p, uint64_t n) { return std::realloc(p, n); }, [](void* p) { std::free(p); });
}

void BM_TraceReplay(benchmark::State& state, const Trace* t, bool pool) {
  std::vector<void*> blocks(t->slots);
  // Room for eight times the trace's peak, at least 1 GiB, touched only as
  // used and kept across the replays.
  const size_t bytes = std::max<size_t>(static_cast<size_t>(t->peak_live) * 8, size_t{1} << 30);
  char* region = nullptr;
  if (pool) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) {
      state.SkipWithError("no pool region");
      return;
    }
    region = static_cast<char*>(p);
  }
  vm::PoolLayout* l = pool ? vm::pool_layout_at(region) : nullptr;
  auto once = [&] {
    std::fill(blocks.begin(), blocks.end(), nullptr);
    if (pool) {
      vm::suballoc_create(l, region + bytes);
      replay_suballocator(*t, blocks, l);
    } else {
      replay_runtime(*t, blocks);
    }
  };
  once();  // every page faulted in before the timed replays
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(blocks.begin(), blocks.end(), nullptr);
    if (pool) vm::suballoc_create(l, region + bytes);
    state.ResumeTiming();
    if (pool)
      replay_suballocator(*t, blocks, l);
    else
      replay_runtime(*t, blocks);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t->steps.size()));
  state.counters["events"] = static_cast<double>(t->steps.size());
  if (pool) {
    state.counters["pool_over_peak"] =
        static_cast<double>(l->state.max_obtained) / static_cast<double>(t->peak_live);
    munmap(region, bytes);
  }
}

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
  // What the benchmark library left are trace files.
  std::vector<std::unique_ptr<vrx_bench::TraceFile>> files;
  if (!vrx_bench::read_trace_files(argc, argv, files)) return 1;
  for (int i = 1; i < argc; ++i) {
    const vrx_bench::TraceFile* f = files[static_cast<size_t>(i - 1)].get();
    const std::string name = "BM_TraceReplay/" + vrx_bench::trace_name(argv[i]);
    for (bool pool : {true, false})
      benchmark::RegisterBenchmark((name + (pool ? "/suballocator" : "/glibc")).c_str(),
                                   BM_TraceReplay, &f->trace, pool)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_jemalloc_deferred ? run_deferred(given) : 0;
}
