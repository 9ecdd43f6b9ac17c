// Allocation traces for the benchmarks: a trace is a list of allocate /
// resize / release steps on numbered slots, built by the synthetic models
// below or read from a file the recorder wrote (trace_file.h), and run
// through any allocator by run_trace.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace vrx_bench {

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
inline uint64_t draw_size(std::mt19937_64& rng) {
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
inline Trace solver_trace() {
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
inline Trace random_trace() {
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

// Runs a trace through one allocator; touches the first byte of every
// block as a caller would.
template <class Alloc, class Resize, class Release>
void run_trace(const Trace& t, std::vector<void*>& blocks, Alloc a, Resize z, Release f) {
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

}  // namespace vrx_bench
