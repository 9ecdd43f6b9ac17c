// Byte-reversed runs of words, one kernel per instruction set. The loops
// are plain code: the optimiser turns each reversal into one byte shuffle
// per vector where the instruction set has it (SSSE3 for 16 bytes, AVX2
// for 32), and into one scalar byte swap per word where it has not. The
// kernels differ only in the instruction set they are compiled for.
#include "fileio/byte_order.h"

#include <cstring>

namespace vrx::fileio::records {

namespace {

// Separate loops for in place and for two runs, so that neither needs a
// run-time overlap check before it can work a vector at a time.
template <typename Word>
[[gnu::always_inline]] inline void reverse_run(const unsigned char* from, unsigned char* to,
                                               int64_t n) {
  constexpr int64_t kSize = sizeof(Word);
  auto reversed = [](Word v) -> Word {
    if constexpr (kSize == 8)
      return __builtin_bswap64(v);
    else
      return __builtin_bswap32(v);
  };
  if (from == to) {
    unsigned char* p = to;
    for (int64_t i = 0; i < n; ++i) {
      Word v;
      std::memcpy(&v, p + kSize * i, kSize);
      v = reversed(v);
      std::memcpy(p + kSize * i, &v, kSize);
    }
    return;
  }
  const unsigned char* __restrict f = from;
  unsigned char* __restrict t = to;
  for (int64_t i = 0; i < n; ++i) {
    Word v;
    std::memcpy(&v, f + kSize * i, kSize);
    v = reversed(v);
    std::memcpy(t + kSize * i, &v, kSize);
  }
}

void reverse64_plain(const unsigned char* from, unsigned char* to, int64_t n) {
  reverse_run<uint64_t>(from, to, n);
}
[[gnu::target("ssse3")]] void reverse64_ssse3(const unsigned char* from, unsigned char* to,
                                               int64_t n) {
  reverse_run<uint64_t>(from, to, n);
}
[[gnu::target("avx2")]] void reverse64_avx2(const unsigned char* from, unsigned char* to,
                                             int64_t n) {
  reverse_run<uint64_t>(from, to, n);
}
void reverse32_plain(const unsigned char* from, unsigned char* to, int64_t n) {
  reverse_run<uint32_t>(from, to, n);
}
[[gnu::target("ssse3")]] void reverse32_ssse3(const unsigned char* from, unsigned char* to,
                                               int64_t n) {
  reverse_run<uint32_t>(from, to, n);
}
[[gnu::target("avx2")]] void reverse32_avx2(const unsigned char* from, unsigned char* to,
                                             int64_t n) {
  reverse_run<uint32_t>(from, to, n);
}

using Kernel = void (*)(const unsigned char*, unsigned char*, int64_t);

struct Kernels {
  Kernel words64;
  Kernel words32;
};

Kernels kernels_at(ShuffleLevel level) {
  switch (level) {
    case ShuffleLevel::avx2: return {reverse64_avx2, reverse32_avx2};
    case ShuffleLevel::ssse3: return {reverse64_ssse3, reverse32_ssse3};
    default: return {reverse64_plain, reverse32_plain};
  }
}

// Chosen at the first reversal and kept: the processor does not change.
const Kernels& chosen() {
  static const Kernels k = kernels_at(best_shuffle_level());
  return k;
}

}  // namespace

ShuffleLevel best_shuffle_level() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return ShuffleLevel::avx2;
  if (__builtin_cpu_supports("ssse3")) return ShuffleLevel::ssse3;
  return ShuffleLevel::plain;
}

void reverse_words64(const unsigned char* from, unsigned char* to, int64_t n) {
  chosen().words64(from, to, n);
}
void reverse_words32(const unsigned char* from, unsigned char* to, int64_t n) {
  chosen().words32(from, to, n);
}
void reverse_words64_at(ShuffleLevel level, const unsigned char* from, unsigned char* to,
                        int64_t n) {
  kernels_at(level).words64(from, to, n);
}
void reverse_words32_at(ShuffleLevel level, const unsigned char* from, unsigned char* to,
                        int64_t n) {
  kernels_at(level).words32(from, to, n);
}

}  // namespace vrx::fileio::records
