// What the text-reading benchmarks share: a scratch folder for the generated
// input file, and the two loops every one of them is measured against
// (file_read into a 260-byte line, and the C library's getline), each
// checking it saw the file's line count.
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "vrx_fileio.h"

namespace vrx_bench {

// A fresh folder under /tmp, removed with everything in it at exit.
struct ScratchFolder {
  std::string dir;
  ScratchFolder() {
    char tmpl[] = "/tmp/vrx_bench_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

inline void run_file_read(benchmark::State& state, const std::string& path, int64_t lines,
                          int64_t bytes) {
  for (auto _ : state) {
    int64_t number = 0, status = 0, count = 0, seen = 0;
    file_open(0, path.c_str(), &number, &status);
    char line[260];
    while (file_read(number, line, sizeof line, &count, &status) == 0) ++seen;
    file_close(number);
    if (seen != lines) state.SkipWithError("line count differs");
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

inline void run_getline(benchmark::State& state, const std::string& path, int64_t lines,
                        int64_t bytes) {
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    char* line = nullptr;
    size_t cap = 0;
    int64_t seen = 0;
    while (getline(&line, &cap, f) >= 0) ++seen;
    free(line);
    fclose(f);
    if (seen != lines) state.SkipWithError("line count differs");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace vrx_bench
