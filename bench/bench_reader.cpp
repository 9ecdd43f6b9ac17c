// The deck reader over a generated 100 MB bulk data deck: the full reader
// (getlinecx_opts with every option bit, 0xFFF) beside a plain getline loop
// and file_read alone over the same file, in the same run; and card
// formatting alone over the deck's lines.
//
// VRX_BENCH_DECK_MB sets another deck size (e.g. 5 for a callgrind run).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "reader/reader.h"
#include "text_file_runs.h"
#include "vrx_fileio.h"
#include "vrx_reader.h"

namespace {

int64_t deck_bytes() {
  const char* mb = getenv("VRX_BENCH_DECK_MB");
  long n = mb ? atol(mb) : 100;
  return (n > 0 ? n : 100) * 1000 * 1000;
}

// The deck: CEND, BEGIN BULK, then bulk data entries until the size is
// reached, then ENDDATA. Most lines are fixed-field entries padded to 80
// columns (CR LF ends, as decks from the reference platform have); every
// fourth is a free-field entry; one in 64 uses tabs and one in 128 carries
// a "$" comment, so the slower paths are part of the run too.
struct Deck {
  vrx_bench::ScratchFolder folder;
  std::string path;
  int64_t bytes = 0;
  int64_t lines = 0;
  std::vector<std::string> sample;  // the first lines, for card formatting alone
  Deck() {
    path = folder.dir + "/bulk.dat";
    FILE* f = fopen(path.c_str(), "wb");
    const int64_t target = deck_bytes();
    auto put = [&](const char* text, size_t n) {
      fwrite(text, 1, n, f);
      fwrite("\r\n", 1, 2, f);
      bytes += static_cast<int64_t>(n) + 2;
      ++lines;
      if (sample.size() < 4096) sample.emplace_back(text, n);
    };
    put("CEND", 4);
    put("BEGIN BULK", 10);
    char line[128];
    for (int64_t i = 1; bytes < target; ++i) {
      int n;
      if (i % 128 == 0)
        n = std::snprintf(line, sizeof line, "grid    %-8lld        %-8.3f%-8.3f%-8.3f $ point %lld",
                          static_cast<long long>(i), i * 0.5, i * 0.25, 1.0,
                          static_cast<long long>(i));
      else if (i % 64 == 0)
        n = std::snprintf(line, sizeof line, "GRID\t%lld\t\t%.3f\t%.3f\t%.3f",
                          static_cast<long long>(i), i * 0.5, i * 0.25, 1.0);
      else if (i % 4 == 0)
        n = std::snprintf(line, sizeof line, "CQUAD4,%lld,1,%lld,%lld,%lld,%lld",
                          static_cast<long long>(i), static_cast<long long>(i),
                          static_cast<long long>(i + 1), static_cast<long long>(i + 2),
                          static_cast<long long>(i + 3));
      else {
        n = std::snprintf(line, sizeof line, "GRID    %-8lld        %-8.3f%-8.3f%-8.3f",
                          static_cast<long long>(i), i * 0.5, i * 0.25, 1.0);
        std::memset(line + n, ' ', static_cast<size_t>(80 - n));
        n = 80;
      }
      put(line, static_cast<size_t>(n));
    }
    put("ENDDATA", 7);
    fclose(f);
  }
};

Deck& deck() {
  static Deck d;
  return d;
}

void BM_reader_0xFFF(benchmark::State& state) {
  const Deck& d = deck();
  for (auto _ : state) {
    int64_t number = 0, status = 0, lines = 0;
    file_open(0, d.path.c_str(), &number, &status);
    char card[81];
    char keyword[17];
    int64_t length[2], cont = 0, type = 0, position[2];
    while (getlinecx_opts(number, 0xFFF, card, sizeof card, length, keyword, sizeof keyword,
                          &cont, &type, position, nullptr) == 0)
      ++lines;
    getlin_close(number);
    file_close(number);
    if (lines != d.lines) state.SkipWithError("line count differs");
    benchmark::DoNotOptimize(card);
  }
  state.SetBytesProcessed(state.iterations() * d.bytes);
  state.counters["lines"] = static_cast<double>(d.lines);
}

void BM_getline(benchmark::State& state) {
  vrx_bench::run_getline(state, deck().path, deck().lines, deck().bytes);
}

void BM_file_read(benchmark::State& state) {
  vrx_bench::run_file_read(state, deck().path, deck().lines, deck().bytes);
}

// Card formatting alone, bulk data lines into 80-column cards.
void BM_format_card(benchmark::State& state) {
  const Deck& d = deck();
  vrx::reader::build_char_class_table();
  char card[80];
  int64_t significant = 0, quote = 0;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& line = d.sample[i++ % d.sample.size()];
    vrx::reader::format_card(line.data(), static_cast<int64_t>(line.size()), card, 80,
                             &significant, vrx::reader::kUpperCaseAll, &quote, 9);
    benchmark::DoNotOptimize(card);
  }
}

BENCHMARK(BM_reader_0xFFF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_file_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_format_card);

}  // namespace

BENCHMARK_MAIN();
