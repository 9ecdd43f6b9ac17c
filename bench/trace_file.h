// Reads a trace file written by the allocation recorder (alloc_recorder.c)
// into a Trace: addresses become slots (a released slot is reused), events
// on addresses the trace never allocated (blocks from before the recorder
// started) are dropped, and blocks still live at the end are released.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "trace_model.h"

namespace vrx_bench {

struct TraceFile {
  Trace trace;
  uint64_t events = 0;   // records read
  uint64_t dropped = 0;  // records on unknown addresses
  std::string error;     // empty when read
};

inline TraceFile read_trace_file(const std::string& path) {
  TraceFile out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    out.error = "cannot open " + path;
    return out;
  }
  char magic[8];
  if (std::fread(magic, 1, 8, f) != 8 || std::memcmp(magic, "VRXTRC01", 8) != 0) {
    std::fclose(f);
    out.error = path + ": not a trace file";
    return out;
  }
  Builder b;
  std::unordered_map<uint64_t, uint32_t> slot_of;
  slot_of.reserve(1 << 20);
  uint64_t rec[3 * 4096];
  size_t n;
  while ((n = std::fread(rec, sizeof(uint64_t) * 3, 4096, f)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      const uint64_t kind = rec[3 * i] >> 56;
      const uint64_t bytes = rec[3 * i] & 0x00FFFFFFFFFFFFFFULL;
      const uint64_t result = rec[3 * i + 1];
      const uint64_t old = rec[3 * i + 2];
      ++out.events;
      if (kind == 1) {
        auto [it, fresh] = slot_of.try_emplace(result, 0);
        if (!fresh) b.release(it->second);  // its release went unseen
        it->second = b.alloc(bytes);
      } else if (kind == 2) {
        auto it = slot_of.find(result);
        if (it == slot_of.end()) {
          ++out.dropped;
          continue;
        }
        b.release(it->second);
        slot_of.erase(it);
      } else if (kind == 3) {
        auto it = slot_of.find(old);
        if (it == slot_of.end()) {
          ++out.dropped;
          auto [at, fresh] = slot_of.try_emplace(result, 0);
          if (!fresh) b.release(at->second);
          at->second = b.alloc(bytes);
          continue;
        }
        uint32_t s = it->second;
        b.resize(s, bytes);
        if (result != old) {
          slot_of.erase(it);
          auto [at, fresh] = slot_of.try_emplace(result, s);
          if (!fresh) {
            b.release(at->second);
            at->second = s;
          }
        }
      } else {
        ++out.dropped;
      }
    }
  }
  std::fclose(f);
  for (auto& [address, s] : slot_of) b.release(s);
  out.trace = std::move(b.t);
  return out;
}

// The file name of a trace's path, which names its benchmark rows.
inline std::string trace_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the trace files named by argv[1..argc-1] (what the benchmark library
// left of the command line) in order. A file that cannot be read is named on
// standard error, and false returned.
inline bool read_trace_files(int argc, char** argv, std::vector<std::unique_ptr<TraceFile>>& files) {
  for (int i = 1; i < argc; ++i) {
    auto f = std::make_unique<TraceFile>(read_trace_file(argv[i]));
    if (!f->error.empty()) {
      std::fprintf(stderr, "%s\n", f->error.c_str());
      return false;
    }
    files.push_back(std::move(f));
  }
  return true;
}

}  // namespace vrx_bench
