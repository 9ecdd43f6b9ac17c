// Replays recorded allocation traces of real programs (written by the
// preloaded recorder, alloc_recorder.c) through the C library's malloc,
// talloc children of one parent, a heap context and a pool context, all in
// one run.
//
//   bench_replay [benchmark flags] TRACE...
//
// Each trace file gives four rows: BM_Replay/<file>/<allocator>. Every
// replay runs in a fresh context (and a fresh pool), so rows do not share
// state; each row is timed after one untimed replay of its own (see
// replay()). Counters: events replayed, peak live bytes of the trace, and for
// the pool context the pool bytes the sub-allocator took over that peak.
// bench/run_benchmarks.sh records the traces and runs this.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "memory/suballocator.h"
#include "trace_file.h"
#include "trace_model.h"
#include "vrx_memory.h"

#if VRX_HAVE_TALLOC
#include <talloc.h>
#endif

#define STEP __attribute__((noinline))

namespace {

using vrx_bench::Trace;

// Pool bytes reserved for a trace (touched only as used): room for eight
// times its peak, at least 1 GiB.
size_t pool_bytes_for(const Trace& t) {
  const size_t want = static_cast<size_t>(t.peak_live) * 8;
  return want > (size_t{1} << 30) ? want : size_t{1} << 30;
}

STEP void replay_glibc(const Trace& t, std::vector<void*>& blocks) {
  vrx_bench::run_trace(
      t, blocks, [](uint64_t n) { return std::malloc(n); },
      [](void* p, uint64_t n) { return std::realloc(p, n); }, [](void* p) { std::free(p); });
}

#if VRX_HAVE_TALLOC
STEP void replay_talloc(const Trace& t, std::vector<void*>& blocks, void* parent) {
  vrx_bench::run_trace(
      t, blocks, [parent](uint64_t n) { return talloc_size(parent, n); },
      [parent](void* p, uint64_t n) { return talloc_realloc_size(parent, p, n); },
      [](void* p) { talloc_free(p); });
}
#endif

STEP void replay_context(const Trace& t, std::vector<void*>& blocks) {
  vrx_bench::run_trace(
      t, blocks, [](uint64_t n) { return Allocate_Memory(n); },
      [](void* p, uint64_t n) { return Realloc_Memory(p, n); }, [](void* p) { Release_Memory(p); });
}

// The pool context's replay is the same code; its own name keeps its
// instruction count apart in a callgrind profile.
STEP void replay_pool_context(const Trace& t, std::vector<void*>& blocks) {
  vrx_bench::run_trace(
      t, blocks, [](uint64_t n) { return Allocate_Memory(n); },
      [](void* p, uint64_t n) { return Realloc_Memory(p, n); }, [](void* p) { Release_Memory(p); });
}

enum class Peer { glibc, talloc, heap_context, pool_context };

int g_runs = 0;

// The pool context's memory: one region per trace, mapped on first use and
// kept for the whole run (a caller's pool is long-lived memory too). Each
// replay lays a fresh pool over it.
char* pool_region(const Trace& t) {
  static std::map<const Trace*, char*> regions;
  char*& r = regions[&t];
  if (r == nullptr) {
    void* p = mmap(nullptr, pool_bytes_for(t), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) r = static_cast<char*>(p);
  }
  return r;
}

// One replay in a fresh context (and a fresh pool over the trace's region).
// With a state, only the replay itself is timed. False when no pool could
// be set up.
bool replay_once(const Trace& t, Peer peer, std::vector<void*>& blocks, benchmark::State* state,
                 double* pool_bytes) {
  if (state != nullptr) state->PauseTiming();
  std::fill(blocks.begin(), blocks.end(), nullptr);
  uint64_t h = 0;
  char* pool = nullptr;
  std::string name = "rp" + std::to_string(g_runs++);
  if (peer == Peer::heap_context) {
    Set_Memory_Context(name.c_str(), &h);
  } else if (peer == Peer::pool_context) {
    pool = pool_region(t);
    if (pool == nullptr || Set_Memory_Context_Pool(name.c_str(), &h, pool, pool_bytes_for(t), 3) != 0)
      return false;
  }
  if (state != nullptr) state->ResumeTiming();
  switch (peer) {
    case Peer::glibc:
      replay_glibc(t, blocks);
      break;
    case Peer::talloc: {
#if VRX_HAVE_TALLOC
      void* parent = talloc_new(nullptr);
      replay_talloc(t, blocks, parent);
      talloc_free(parent);
#endif
      break;
    }
    case Peer::heap_context:
      replay_context(t, blocks);
      break;
    case Peer::pool_context:
      replay_pool_context(t, blocks);
      break;
  }
  if (state != nullptr) state->PauseTiming();
  if (pool != nullptr) {
    const vrx::memory::PoolLayout* l = vrx::memory::pool_layout_at(pool);
    *pool_bytes = static_cast<double>(l->state.max_obtained);
  }
  if (h != 0) {
    Pop_Memory_Context();
    Delete_Memory_Context(h);
  }
  if (state != nullptr) state->ResumeTiming();
  return true;
}

void replay(benchmark::State& state, const Trace* t, Peer peer) {
  std::vector<void*> blocks(t->slots);
  double pool_bytes = 0;
  // An untimed replay first, so every peer is timed on memory it has
  // already faulted in: the heap-based peers share the process heap that
  // earlier rows grew, and the pool context would otherwise pay for the
  // first touch of every page of its region inside the timed replay.
  if (!replay_once(*t, peer, blocks, nullptr, &pool_bytes)) {
    state.SkipWithError("no pool");
    return;
  }
  for (auto _ : state) {
    if (!replay_once(*t, peer, blocks, &state, &pool_bytes)) {
      state.SkipWithError("no pool");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t->steps.size()));
  state.counters["events"] = static_cast<double>(t->steps.size());
  state.counters["peak_live_MiB"] = static_cast<double>(t->peak_live) / (1 << 20);
  if (peer == Peer::pool_context && t->peak_live > 0)
    state.counters["pool_over_peak"] = pool_bytes / static_cast<double>(t->peak_live);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] TRACE...\n", argv[0]);
    return 2;
  }
  std::vector<std::unique_ptr<vrx_bench::TraceFile>> files;
  if (!vrx_bench::read_trace_files(argc, argv, files)) return 1;
  for (int i = 1; i < argc; ++i) {
    const vrx_bench::TraceFile* f = files[static_cast<size_t>(i - 1)].get();
    std::fprintf(stderr, "%s: %llu records, %zu events, %u slots, %llu dropped\n", argv[i],
                 static_cast<unsigned long long>(f->events), f->trace.steps.size(),
                 f->trace.slots, static_cast<unsigned long long>(f->dropped));
    const Trace* t = &f->trace;
    const std::string name = "BM_Replay/" + vrx_bench::trace_name(argv[i]);
    const struct {
      const char* label;
      Peer peer;
    } peers[] = {{"glibc", Peer::glibc},
#if VRX_HAVE_TALLOC
                 {"talloc", Peer::talloc},
#endif
                 {"heap_context", Peer::heap_context},
                 {"pool_context", Peer::pool_context}};
    for (const auto& p : peers)
      benchmark::RegisterBenchmark((name + "/" + p.label).c_str(), replay, t, p.peer)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
