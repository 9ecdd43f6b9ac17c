// Binary records: writing and reading 1 GiB of REAL(8) and of REAL(4)
// records in the file's own byte order and byte-swapped, and 10^7 records
// of 40 bytes, with the library beside gfortran's own unformatted
// sequential WRITE and READ of the same files in the same run.
//
// VRX_BENCH_RECORD_MIB (default 1024) scales the large files; each case runs
// once (one pass over the file), since a pass takes a good part of a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vrx_fileio.h"

extern "C" {
// The path goes over with its length, so the callee does not rely on a terminating zero; each call
// writes or reads the whole file. peer_read returns a total that is checked against expected_sum.
void peer_write(const char* path, int64_t plen, int kind, int64_t nrec, int64_t nval, int big);
double peer_read(const char* path, int64_t plen, int kind, int64_t nrec, int64_t nval, int big);
}

namespace {

// For REAL(8) a record holds 65536 values and for REAL(4) 131072, so the default 1024 MiB file has
// 2048 records.
constexpr int64_t kRecordBytes = 512 * 1024;  // file bytes per large record
constexpr int64_t kSmallRecords = 10 * 1000 * 1000;
constexpr int64_t kSmallValues = 5;  // 40 bytes

// Created on first use by files(), so one temporary folder serves every case; the static instance
// removes it and all files in it at exit.
struct Files {
  std::string dir;
  int64_t mib = 1024;
  Files() {
    char tmpl[] = "/tmp/vrx_bench_records_XXXXXX";
    dir = mkdtemp(tmpl);
    // A value of zero, a negative value or text atoll cannot read keeps 1024;
    // VRX_BENCH_RECORD_MIB=64 gives 128 large records per file.
    if (const char* s = getenv("VRX_BENCH_RECORD_MIB")) mib = atoll(s) > 0 ? atoll(s) : mib;
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
};

Files& files() {
  static Files f;
  return f;
}

// One large case: REAL(kind) values, big-endian or not.
struct Case {
  const char* file;
  int kind;  // 8 or 4
  bool big;
  // The library's format code for the case, 1 to 4; file_open takes it times 10 plus 1 for writing
  // and file_open_bin takes it times 10 for reading, so r8_swapped opens with 41 and 40.
  int64_t format() const { return kind == 8 ? (big ? 4 : 1) : (big ? 2 : 3); }
  int64_t records() const { return files().mib * 1024 * 1024 / kRecordBytes; }
  int64_t values() const { return kRecordBytes / kind; }
};

// Indexed by state.range(0); cases() runs indices 0 to 3, one per entry.
const Case kCases[] = {
    {"r8_native.dat", 8, false},
    {"r8_swapped.dat", 8, true},
    {"r4_native.dat", 4, false},
    {"r4_swapped.dat", 4, true},
};

// Each record's first value is its number r, so the first values sum to 1 + 2 + ... + records;
// 2048 records give 2098176. Every sum here, up to 5e13 for 10^7 records, is exact in a double, so
// the comparison with != is exact.
double expected_sum(int64_t records) { return static_cast<double>(records) * (records + 1) / 2; }

void BM_library_write(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  std::string path = files().path(c.file);
  // The caller's memory: 8-byte words; a REAL(4) file narrows them.
  std::vector<double> values(c.values());
  for (int64_t i = 0; i < c.values(); ++i) values[i] = static_cast<double>(i + 1) * 0.5;
  int64_t types[1] = {2};
  for (auto _ : state) {
    int64_t number = 0, status = 0;
    file_open(c.format() * 10 + 1, path.c_str(), &number, &status);
    for (int64_t r = 1; r <= c.records(); ++r) {
      values[0] = static_cast<double>(r);
      // The library takes its data as 8-byte words, so the doubles are passed through an int64_t
      // pointer.
      file_write_bin(number, reinterpret_cast<int64_t*>(values.data()), c.values(), types, 1,
                     &status);
    }
    file_close(number);
    if (status != 0) state.SkipWithError("write failed");
  }
  // Counted in file bytes; a REAL(4) case moves twice as many bytes through memory.
  state.SetBytesProcessed(state.iterations() * c.records() * kRecordBytes);
}

void BM_gfortran_write(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  std::string path = files().path(c.file);
  for (auto _ : state) peer_write(path.c_str(), path.size(), c.kind, c.records(), c.values(), c.big);
  state.SetBytesProcessed(state.iterations() * c.records() * kRecordBytes);
}

void BM_library_read(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  std::string path = files().path(c.file);
  std::vector<double> values(c.values());
  int64_t types[1] = {2};
  for (auto _ : state) {
    // lengths gives the record length in values; the small read passes nullptr instead.
    int64_t lengths[2] = {c.values(), 0}, number = 0, status = 0, delivered = 0;
    file_open_bin(c.format() * 10, lengths, path.c_str(), &number, &status);
    double total = 0;
    for (int64_t r = 1; r <= c.records(); ++r) {
      file_read_bin(number, reinterpret_cast<int64_t*>(values.data()), c.values(), &delivered,
                    types, 1, &status);
      // Only the first value is summed; a record read from the wrong place or in the wrong byte
      // order makes the total differ.
      total += values[0];
    }
    file_close(number);
    if (total != expected_sum(c.records())) state.SkipWithError("values differ");
  }
  state.SetBytesProcessed(state.iterations() * c.records() * kRecordBytes);
}

void BM_gfortran_read(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  std::string path = files().path(c.file);
  for (auto _ : state) {
    double total = peer_read(path.c_str(), path.size(), c.kind, c.records(), c.values(), c.big);
    if (total != expected_sum(c.records())) state.SkipWithError("values differ");
  }
  state.SetBytesProcessed(state.iterations() * c.records() * kRecordBytes);
}

// 10^7 records of five REAL(8) values, little-endian 8-byte words.
void BM_library_write_small(benchmark::State& state) {
  std::string path = files().path("small.dat");
  // values[1] to values[4] stay 1 to 4 in every record.
  double values[kSmallValues] = {0, 1, 2, 3, 4};
  for (auto _ : state) {
    int64_t number = 0, status = 0;
    // 11 is the same code the r8_native case writes with, format 1 times 10 plus 1; the read below
    // opens with 10.
    file_open(11, path.c_str(), &number, &status);
    for (int64_t r = 1; r <= kSmallRecords; ++r) {
      values[0] = static_cast<double>(r);
      // No type list is given, unlike the large cases' single type entry.
      file_write_bin(number, reinterpret_cast<int64_t*>(values), kSmallValues, nullptr, 0, &status);
    }
    file_close(number);
  }
  state.SetItemsProcessed(state.iterations() * kSmallRecords);
}

void BM_gfortran_write_small(benchmark::State& state) {
  std::string path = files().path("small.dat");
  for (auto _ : state) peer_write(path.c_str(), path.size(), 8, kSmallRecords, kSmallValues, 0);
  state.SetItemsProcessed(state.iterations() * kSmallRecords);
}

void BM_library_read_small(benchmark::State& state) {
  std::string path = files().path("small.dat");
  double values[kSmallValues];
  for (auto _ : state) {
    int64_t number = 0, status = 0, delivered = 0;
    file_open_bin(10, nullptr, path.c_str(), &number, &status);
    double total = 0;
    for (int64_t r = 1; r <= kSmallRecords; ++r) {
      file_read_bin(number, reinterpret_cast<int64_t*>(values), kSmallValues, &delivered, nullptr,
                    0, &status);
      total += values[0];
    }
    file_close(number);
    if (total != expected_sum(kSmallRecords)) state.SkipWithError("values differ");
  }
  state.SetItemsProcessed(state.iterations() * kSmallRecords);
}

void BM_gfortran_read_small(benchmark::State& state) {
  std::string path = files().path("small.dat");
  for (auto _ : state) {
    double total = peer_read(path.c_str(), path.size(), 8, kSmallRecords, kSmallValues, 0);
    if (total != expected_sum(kSmallRecords)) state.SkipWithError("values differ");
  }
  state.SetItemsProcessed(state.iterations() * kSmallRecords);
}

void cases(benchmark::internal::Benchmark* b) {
  // One iteration per case, as each pass is long; real time is reported, so time spent waiting on
  // the disk counts.
  b->ArgName("case")->DenseRange(0, 3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

// Each file is written by the library, then by gfortran (the file read next
// is gfortran's), then read by both.
BENCHMARK(BM_library_write)->Apply(cases);
BENCHMARK(BM_gfortran_write)->Apply(cases);
BENCHMARK(BM_library_read)->Apply(cases);
BENCHMARK(BM_gfortran_read)->Apply(cases);
// small.dat follows the same order: the library read below gets the file gfortran's small write
// left.
BENCHMARK(BM_library_write_small)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfortran_write_small)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_library_read_small)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfortran_read_small)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
