// Fuzz target for the binary record reader: an arbitrary file, opened in
// each record format, read by a short script of plain reads, reads in
// pieces, look-aheads, positioning and rewinds. Every caller buffer is a
// heap block of exactly the words asked for, so AddressSanitizer stops any
// store past the caller's room; the file lives in memory (memfd).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vrx_fileio.h"

namespace {

// Type codes worth mixing: every code with a row of its own, 8 (read as
// 2), and codes without a row.
constexpr int64_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 15, 16, 17, 18, 21, 99};

// Input layout: byte 0 the open mode and expected length, bytes 1..8 the
// script (one operation per byte, repeated), byte 9 the filler, the rest
// the file. With the filler's top bit set, the file starts with a sound
// record of zeros that ends 0 to 127 bytes before the first 64 KiB block
// ends, so that the fuzzed records cross the block boundary.
constexpr size_t kHeader = 10;

bool write_all(int fd, const void* p, size_t n) {
  return n == 0 || write(fd, p, n) == static_cast<ssize_t>(n);
}

bool big_endian_mode(int64_t mode) { return mode == 20 || mode == 40; }

bool write_filler(int fd, uint8_t filler, int64_t mode) {
  static unsigned char zeros[65536];
  uint32_t length = 65536 - 8 - (filler & 0x7F);
  unsigned char word[4];
  for (int i = 0; i < 4; ++i)
    word[i] = static_cast<unsigned char>(length >> (big_endian_mode(mode) ? 24 - 8 * i : 8 * i));
  return write_all(fd, word, 4) && write_all(fd, zeros, length) && write_all(fd, word, 4);
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  int fd = memfd_create("records", 0);
  if (fd < 0) return 0;
  int64_t mode = 10 * (1 + data[0] % 5);  // 10, 20, 30, 40, 50
  const uint8_t* content = data + kHeader;
  size_t content_size = size - kHeader;
  bool filled = (data[9] & 0x80) == 0 || write_filler(fd, data[9], mode);
  if (!filled || !write_all(fd, content, content_size)) {
    close(fd);
    return 0;
  }
  if (data[9] & 0x80) content_size += 65536 - (data[9] & 0x7F);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

  int64_t lengths[2] = {(data[0] >> 3) & 0x1F, 0};
  int64_t number = 0, status = -1;
  file_open_bin(mode, lengths, path, &number, &status);
  if (status == 0) {
    for (int step = 0; step < 48; ++step) {
      uint8_t op = data[1 + step % 8];
      int64_t count = 1 + (op >> 3 & 0x0F) + (step % 3) * 7;  // 1 .. 30 words
      int64_t types[2] = {kCodes[op & 0x0F], kCodes[(op >> 4) & 0x0F]};
      int64_t type_count = (op >> 2) & 1 ? 2 : (op & 0x40 ? 0 : 1);
      int64_t* words = static_cast<int64_t*>(std::malloc(static_cast<size_t>(count) * 8));
      int64_t delivered = -99, remaining = -99;
      int kind = step % 5 == 4 ? 4 : (op >> 5) % 5;
      switch (kind) {
        case 0:
          file_read_bin(number, words, count, &delivered, types, type_count, &status);
          break;
        case 1:
        case 2:
          file_read_bin_rec(number, words, count, &delivered, types, type_count, &remaining,
                            &status);
          break;
        case 3:
          file_read_bin_rec(number, words, -count, &delivered, types, 1, &remaining, &status);
          break;
        default:
          if (op & 1) {
            int64_t position[2] = {0, 0};
            file_set_pos(number, 1, position, &status);
            check(status != 0 || (position[0] == 0 && position[1] <= static_cast<int64_t>(content_size)),
                  "logical position inside the file");
          } else {
            file_rewind(number);
          }
          break;
      }
      if (kind < 4 && status == 0) check(delivered >= 0 && delivered <= count, "delivered within the room");
      std::free(words);
    }
    file_close(number);
  }
  close(fd);
  return 0;
}
