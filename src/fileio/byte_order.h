// Runs of byte-reversed words: the bulk of every big-endian record. The
// reversal is a byte shuffle, which the processor does for 16 or 32 bytes
// at once where it has the instructions; the kernel for the processor is
// chosen once, at the first call.
#pragma once

#include <cstdint>

#include "vrx_internal.h"

namespace vrx::fileio::records {

// Kernels by instruction set; `plain` runs on every x86-64 (and elsewhere).
enum class ShuffleLevel { plain, ssse3, avx2 };

// The best level this processor offers (asked once).
VRX_INTERNAL ShuffleLevel best_shuffle_level();

// Reverses the bytes of each of `n` 8-byte (4-byte) words at `from` into
// `to`. `to` may be `from` itself (in place); the two runs must not
// otherwise overlap. No alignment is needed.
VRX_INTERNAL void reverse_words64(const unsigned char* from, unsigned char* to, int64_t n);
VRX_INTERNAL void reverse_words32(const unsigned char* from, unsigned char* to, int64_t n);

// The same with the kernel of a given level, which the processor must
// offer: for comparing the kernels with one another.
VRX_INTERNAL void reverse_words64_at(ShuffleLevel level, const unsigned char* from,
                                     unsigned char* to, int64_t n);
VRX_INTERNAL void reverse_words32_at(ShuffleLevel level, const unsigned char* from,
                                     unsigned char* to, int64_t n);

}  // namespace vrx::fileio::records
