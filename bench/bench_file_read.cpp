// Reading a 100 MB text file of 80-column lines: file_read into a 260-byte
// buffer beside a plain getline loop and an fgets loop over the same file.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "text_file_runs.h"
#include "vrx_fileio.h"

namespace {

constexpr int64_t file_bytes = 100 * 1000 * 1000;

// The input file: made once per run in a fresh temporary folder, removed
// at exit. Lines of 80 columns ending in CR LF, as decks written on the
// reference platform are.
struct Deck {
  vrx_bench::ScratchFolder folder;
  std::string path;
  int64_t lines = 0;
  Deck() {
    path = folder.dir + "/deck.dat";
    FILE* f = fopen(path.c_str(), "wb");
    char line[83];
    int64_t written = 0;
    while (written < file_bytes) {
      std::snprintf(line, sizeof line, "GRID    %-8lld        %-8.3f%-8.3f%-8.3f",
                    static_cast<long long>(lines + 1), lines * 0.5, lines * 0.25, 1.0);
      size_t n = std::strlen(line);
      std::memset(line + n, ' ', 80 - n);
      line[80] = '\r';
      line[81] = '\n';
      fwrite(line, 1, 82, f);
      written += 82;
      ++lines;
    }
    fclose(f);
  }
};

Deck& deck() {
  static Deck d;
  return d;
}

void BM_file_read(benchmark::State& state) {
  vrx_bench::run_file_read(state, deck().path, deck().lines, file_bytes);
}

void BM_getline(benchmark::State& state) {
  vrx_bench::run_getline(state, deck().path, deck().lines, file_bytes);
}

void BM_fgets(benchmark::State& state) {
  const Deck& d = deck();
  for (auto _ : state) {
    FILE* f = fopen(d.path.c_str(), "rb");
    char line[260];
    int64_t lines = 0;
    while (fgets(line, sizeof line, f)) ++lines;
    fclose(f);
    if (lines != d.lines) state.SkipWithError("line count differs");
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * file_bytes);
}

BENCHMARK(BM_file_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
