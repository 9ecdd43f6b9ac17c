// The vector kernels of the byte reversal against the one-word reversal,
// on random bytes, every run length from 0 to 100 and odd alignments of
// both runs, in place and between two runs; the bytes around the target
// run stay untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fileio/byte_order.h"
#include "fileio/record_conversions.h"

namespace records = vrx::fileio::records;
using records::ShuffleLevel;

namespace {

// Plain is always compared; SSSE3 is added when the best level is SSSE3 or AVX2, and AVX2 only
// when it is the best level, so a machine with no vector support still runs the plain kernel.
std::vector<ShuffleLevel> levels_here() {
  std::vector<ShuffleLevel> levels = {ShuffleLevel::plain};
  ShuffleLevel best = records::best_shuffle_level();
  if (best == ShuffleLevel::ssse3 || best == ShuffleLevel::avx2) levels.push_back(ShuffleLevel::ssse3);
  if (best == ShuffleLevel::avx2) levels.push_back(ShuffleLevel::avx2);
  return levels;
}

// The expected result, word by word with the scalar reversal.
std::vector<unsigned char> reversed(const unsigned char* from, int64_t n, int size) {
  // Holds n words of `size` bytes; for n = 0 it is empty.
  std::vector<unsigned char> out(static_cast<size_t>(n * size));
  for (int64_t i = 0; i < n; ++i) {
    // Loading with one template flag and storing with the other reverses the bytes of each word in
    // turn, giving the reference the kernels must match.
    if (size == 8)
      records::store64<false>(out.data() + 8 * i, records::load64<true>(from + 8 * i));
    else
      records::store32<false>(out.data() + 4 * i, records::load32<true>(from + 4 * i));
  }
  return out;
}

void run(ShuffleLevel level, int size, const unsigned char* from, unsigned char* to, int64_t n) {
  if (size == 8)
    records::reverse_words64_at(level, from, to, n);
  else
    records::reverse_words32_at(level, from, to, n);
}

TEST(ByteOrderKernels, MatchTheWordByWordReversal) {
  // A fixed seed keeps the random bytes the same on every run, so a failing case can be repeated.
  std::mt19937_64 random(20261213);
  // Every byte the kernel must not write keeps this value, so any write outside the run shows up.
  const unsigned char kFence = 0xA5;
  for (ShuffleLevel level : levels_here()) {
    for (int size : {4, 8}) {
      for (int64_t n = 0; n <= 100; ++n) {
        // Offsets 1, 3 and 5 misalign the source for both word sizes.
        for (int from_offset : {0, 1, 3, 5, 8}) {
          for (int to_offset : {0, 1, 7}) {
            SCOPED_TRACE(::testing::Message() << "level " << static_cast<int>(level) << " size "
                                              << size << " n " << n << " offsets " << from_offset
                                              << "/" << to_offset);
            const size_t bytes = static_cast<size_t>(n * size);
            // The 16 spare bytes keep the largest offset, 8, inside the buffer.
            std::vector<unsigned char> source(bytes + 16);
            for (unsigned char& b : source) b = static_cast<unsigned char>(random());
            const unsigned char* from = source.data() + from_offset;
            std::vector<unsigned char> want = reversed(from, n, size);

            // Between two runs.
            std::vector<unsigned char> target(bytes + 32, kFence);
            // The run starts 8 to 15 bytes in; for n = 3 and size 8 at offset 7 it covers bytes 15
            // to 38 of 56.
            run(level, size, from, target.data() + 8 + to_offset, n);
            // Skipped when n is 0, where the expected vector is empty.
            if (bytes > 0) {
              ASSERT_EQ(0, std::memcmp(target.data() + 8 + to_offset, want.data(), bytes));
            }
            // Both fences, before and after the run, must still hold their fill value.
            for (size_t i = 0; i < target.size(); ++i) {
              if (i < 8u + to_offset || i >= 8u + to_offset + bytes) {
                ASSERT_EQ(target[i], kFence) << i;
              }
            }

            // In place.
            std::vector<unsigned char> copy = source;
            unsigned char* p = copy.data() + from_offset;
            // Same pointer for source and target.
            run(level, size, p, p, n);
            if (bytes > 0) {
              ASSERT_EQ(0, std::memcmp(p, want.data(), bytes));
            }
            // The bytes before the run and the 16 - from_offset bytes after it must equal the
            // original source.
            ASSERT_EQ(0, std::memcmp(copy.data(), source.data(), static_cast<size_t>(from_offset)));
            ASSERT_EQ(0, std::memcmp(p + bytes, source.data() + from_offset + bytes,
                                     source.size() - from_offset - bytes));
          }
        }
      }
    }
  }
}

// The chosen kernel is one of those compared above and agrees with them.
TEST(ByteOrderKernels, DispatchAgreesWithThePlainKernel) {
  // 299 bytes: 37 words of 8 from offset 3 end at byte 299, and 74 words of 4 from offset 1 end at
  // byte 297.
  std::vector<unsigned char> data(8 * 37 + 3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  // Both targets start zeroed, so the bytes outside the written run compare equal too.
  std::vector<unsigned char> a(data.size()), b(data.size());
  // The call without a level uses whichever kernel the dispatch picks on this machine.
  records::reverse_words64(data.data() + 3, a.data() + 1, 37);
  records::reverse_words64_at(ShuffleLevel::plain, data.data() + 3, b.data() + 1, 37);
  EXPECT_EQ(a, b);
  records::reverse_words32(data.data() + 1, a.data(), 74);
  records::reverse_words32_at(ShuffleLevel::plain, data.data() + 1, b.data(), 74);
  EXPECT_EQ(a, b);
}

}  // namespace
