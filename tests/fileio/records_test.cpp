// Binary records through the file table: the framing of the four formats
// byte for byte, element conversions per type code, pieces of records,
// look-ahead, writing after reading, positioning, corrupt files, statuses.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"

namespace {

using Bytes = std::string;
using Words = std::vector<int64_t>;

int64_t open_file(int64_t mode, const std::string& path, const int64_t* lengths = nullptr) {
  int64_t code = 0, status = -1;
  file_open_bin(mode, lengths, path.c_str(), &code, &status);
  EXPECT_EQ(status, 0) << path << " code " << code;
  return code;
}

// Little- and big-endian 32-bit length words.
Bytes le32(uint32_t v) {
  return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
Bytes be32(uint32_t v) {
  return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
Bytes le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }
Bytes be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }
Bytes record_le(const Bytes& data) { return le32(data.size()) + data + le32(data.size()); }
Bytes record_be(const Bytes& data) { return be32(data.size()) + data + be32(data.size()); }

uint64_t bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
int64_t word(double d) { return static_cast<int64_t>(bits(d)); }

// Writes `records` (each a list of words with one type list for all) into
// a new file of `mode` and returns its bytes.
Bytes write_records(vrx_test::TempDir& dir, int64_t mode, const std::vector<Words>& records,
                    const Words& types = {}) {
  std::string path = dir.file("w" + std::to_string(mode) + ".bin");
  int64_t f = open_file(mode, path);
  for (const Words& r : records) {
    int64_t status = -1;
    EXPECT_EQ(file_write_bin(f, r.data(), r.size(), types.empty() ? nullptr : types.data(),
                             types.size(), &status),
              0);
  }
  file_close(f);
  return vrx_test::read_file(path);
}

struct Read {
  int64_t status, delivered, remaining;
  Words data;
};

// One read of `count` words into a fenced buffer; the fence behind the
// buffer must stay untouched.
Read read_rec(int64_t f, int64_t count, const Words& types = {}, bool record_form = true) {
  const int64_t fence = 0x5A5A5A5A5A5A5A5A;
  int64_t n = count < 0 ? -count : count;
  Words buffer(n + 2, fence);
  Read r{-9, -9, -9, {}};
  const int64_t* t = types.empty() ? nullptr : types.data();
  if (record_form)
    file_read_bin_rec(f, buffer.data(), count, &r.delivered, t, types.size(), &r.remaining, &r.status);
  else
    file_read_bin(f, buffer.data(), count, &r.delivered, t, types.size(), &r.status);
  EXPECT_EQ(buffer[n], fence) << "written past the caller's room";
  EXPECT_EQ(buffer[n + 1], fence);
  r.data.assign(buffer.begin(), buffer.begin() + n);
  return r;
}

TEST(RecordFraming, UntypedWordsInEachFormat) {
  vrx_test::TempDir dir;
  const Words three = {0x1122334455667788, -1, 5};
  Bytes data8 = le64(0x1122334455667788) + le64(~0ull) + le64(5);
  Bytes data4 = le32(0x55667788) + le32(0xFFFFFFFF) + le32(5);
  struct Case {
    int64_t mode;
    Bytes bytes;
    Words back;  // read back untyped
  };
  const Case cases[] = {
      {11, le32(24) + data8 + le32(24), three},
      {41, be32(24) + data8 + be32(24), three},  // untyped data keep their order
      {31, le32(12) + data4 + le32(12), {0x55667788, -1, 5}},
      {21, be32(12) + data4 + be32(12), {0x55667788, -1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(write_records(dir, c.mode, {three}), c.bytes);
    // Read back in the written format (detection needs the expected length
    // for the 4-byte-word formats).
    int64_t expected[] = {3, 0};
    int64_t f = open_file(c.mode - 1, dir.file("w" + std::to_string(c.mode) + ".bin"), expected);
    Read r = read_rec(f, 3, {}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.delivered, 3);
    EXPECT_EQ(r.data, c.back);
    file_close(f);
  }
}

// A big-endian length word whose bytes also read as a little-endian length
// (2048 reads 524288): the trailing length word tells the byte order, also
// where it lies beyond the first block; the open mode never does, and
// where nothing tells them apart the file is little-endian.
TEST(RecordDetection, LengthWordsValidInBothByteOrders) {
  vrx_test::TempDir dir;
  struct Case {
    const char* what;
    Bytes file;
    int64_t mode;
    int64_t format;
  };
  const Bytes k2 = Bytes(2048, '\x11'), k512 = Bytes(512 * 1024, '\x11');
  const Case cases[] = {
      {"big-endian 2048 bytes, trailer in the block", record_be(k2), 10, 4},
      {"little-endian 2048 bytes", record_le(k2), 40, 1},
      {"big-endian 512 KiB, mode 40", record_be(k512), 40, 4},
      {"big-endian 512 KiB, mode 20", record_be(k512), 20, 4},
      {"big-endian 512 KiB, mode 10", record_be(k512), 10, 4},
      {"neither fits a 300-byte file: little-endian", le32(256) + Bytes(300, '\0'), 40, 1},
      {"little-endian 512 KiB, mode 40", record_le(k512), 40, 1},
      // 00 01 02 00 and 00 02 01 00: both readings (131328 and 66048
      // bytes) end beyond the first block.
      {"little-endian 131328 bytes, mode 40", record_le(Bytes(131328, '\x11')), 40, 1},
      {"big-endian 131328 bytes, mode 10", record_be(Bytes(131328, '\x11')), 10, 4},
      {"both readings confirmed (00 01 01 00): little-endian", record_le(Bytes(65792, '\x11')), 40, 1},
  };
  for (const Case& c : cases) {
    int64_t f = open_file(c.mode, dir.write("d.bin", c.file));
    int64_t format = -9;
    file_query(f, &format, nullptr, nullptr);
    EXPECT_EQ(format, c.format) << c.what;
    file_close(f);
  }
}

TEST(RecordRead, CountsAgainstRecordLengths) {
  vrx_test::TempDir dir;
  Bytes file = record_le(le64(1) + le64(2) + le64(3) + le64(4) + le64(5)) + record_le(le64(6)) +
               record_le(le64(7) + le32(0x0A0B0C0D));
  std::string path = dir.write("r.bin", file);

  int64_t f = open_file(10, path);
  Read r = read_rec(f, 9, {}, false);  // larger than the record: the record, 5 words
  EXPECT_EQ(r.delivered, 5);
  EXPECT_EQ(Words(r.data.begin(), r.data.begin() + 5), (Words{1, 2, 3, 4, 5}));
  file_rewind(f);
  r = read_rec(f, 2, {}, false);  // smaller: the rest is skipped
  EXPECT_EQ(r.data, (Words{1, 2}));
  r = read_rec(f, 2, {}, false);
  EXPECT_EQ(r.delivered, 1);
  EXPECT_EQ(r.data[0], 6);

  // The record form leaves the rest for the next call.
  file_rewind(f);
  r = read_rec(f, 2);
  EXPECT_EQ(r.remaining, 24);
  r = read_rec(f, 2);
  EXPECT_EQ(r.data, (Words{3, 4}));
  EXPECT_EQ(r.remaining, 8);
  r = read_rec(f, 4);
  EXPECT_EQ(r.delivered, 1);
  EXPECT_EQ(r.remaining, 0);
  r = read_rec(f, 1);
  EXPECT_EQ(r.data[0], 6);

  // A record of 12 bytes read with room for 2 words: the last word is half
  // filled and 4 bytes of it are missing.
  r = read_rec(f, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.delivered, 2);
  EXPECT_EQ(r.remaining, -4);
  EXPECT_EQ(r.data[0], 7);
  EXPECT_EQ(r.data[1] & 0xFFFFFFFF, 0x0A0B0C0D);
  r = read_rec(f, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.delivered, 0);
  EXPECT_EQ(r.remaining, 0);
  file_close(f);
}

TEST(RecordRead, LookAheadKeepsThePosition) {
  vrx_test::TempDir dir;
  std::string path = dir.write("l.bin", record_le(le64(11) + le64(12)) +
                                            record_le(le64(21) + le64(22)) + record_le(le64(31)));
  int64_t f = open_file(10, path);
  const Words one = {1};
  Read r = read_rec(f, -1, one);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.delivered, 1);
  EXPECT_EQ(r.data[0], 11);
  r = read_rec(f, 2);  // the record form starts with the same word
  EXPECT_EQ(r.data, (Words{11, 12}));

  r = read_rec(f, -2, one);
  EXPECT_EQ(r.data, (Words{21, 22}));
  r = read_rec(f, 1, {}, false);  // the plain form skips the looked-at record
  EXPECT_EQ(r.data[0], 31);

  // Looking further than the record holds, or without exactly one type.
  file_rewind(f);
  EXPECT_EQ(read_rec(f, -3, one).status, 5);
  EXPECT_EQ(read_rec(f, -1).status, 5);
  EXPECT_EQ(read_rec(f, -1, {1, 1}).status, 5);
  EXPECT_EQ(read_rec(f, -1, one, false).status, 5);
  r = read_rec(f, 2);  // nothing was consumed by the refused look-aheads
  EXPECT_EQ(r.data, (Words{11, 12}));
  EXPECT_EQ(read_rec(f, 1, {}, false).data[0], 21);
  EXPECT_EQ(read_rec(f, 1, {}, false).data[0], 31);
  r = read_rec(f, -1, one);  // past the last record
  EXPECT_EQ(r.status, 1);
  file_close(f);
}

// A look-ahead of 0 words opens the next record like any look-ahead: it
// tells whether a record follows, and a plain read after it skips that
// record.
TEST(RecordRead, LookAheadOfNothingOpensTheNextRecord) {
  vrx_test::TempDir dir;
  std::string path = dir.write("z.bin", record_le(le64(11) + le64(12)) + record_le(le64(21)) +
                                            le32(0) + le32(0) + record_le(le64(41)));
  int64_t f = open_file(10, path);
  const Words one = {1};
  Read r = read_rec(f, 0, one);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.delivered, 0);
  r = read_rec(f, 0, one);  // the open record stays open
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_rec(f, 2).data, (Words{11, 12}));
  EXPECT_EQ(read_rec(f, 0, one).status, 0);
  r = read_rec(f, 1, {}, false);  // skips the opened record 21
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.delivered, 0);  // the empty record
  EXPECT_EQ(read_rec(f, 0, one).status, 0);
  EXPECT_EQ(read_rec(f, 1).data[0], 41);
  r = read_rec(f, 0, one);  // nothing follows
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.delivered, 0);
  file_close(f);
}

// A look-ahead longer than the last record, whose bytes are not all in the
// buffer yet: the file is short of data for it (5), not at its end (1);
// nothing is consumed.
TEST(RecordRead, LookAheadPastTheLastRecordIsRefused) {
  vrx_test::TempDir dir;
  // The first block ends 8 bytes into the last record.
  std::string path =
      dir.write("s.bin", record_le(Bytes(65536 - 16, 'x')) + record_le(le64(1)));
  int64_t f = open_file(10, path);
  std::vector<int64_t> big((65536 - 16) / 8);
  int64_t delivered = 0, status = -1;
  file_read_bin(f, big.data(), big.size(), &delivered, nullptr, 0, &status);
  ASSERT_EQ(status, 0);
  Read r = read_rec(f, -3, {1});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.delivered, 0);
  r = read_rec(f, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data[0], 1);
  EXPECT_EQ(read_rec(f, -1, {1}).status, 1);  // now at the end
  file_close(f);
}

TEST(RecordRead, LookAheadAcrossTheBufferEnd) {
  // The looked-at words straddle the 64 KiB block: they are fetched behind
  // the unread bytes, and the following reads see the same data.
  vrx_test::TempDir dir;
  Bytes first(65536 - 4 - 4 - 8, 'x');
  std::string path =
      dir.write("b.bin", record_le(first) + record_le(le64(1) + le64(2) + le64(3)) + record_le(le64(4)));
  int64_t f = open_file(10, path);
  std::vector<int64_t> big(first.size() / 8);
  int64_t delivered = 0, status = -1;
  file_read_bin(f, big.data(), big.size(), &delivered, nullptr, 0, &status);
  ASSERT_EQ(status, 0);
  Read r = read_rec(f, -3, {15});
  EXPECT_EQ(r.data, (Words{1, 2, 3}));
  r = read_rec(f, 3);
  EXPECT_EQ(r.data, (Words{1, 2, 3}));
  r = read_rec(f, 1);
  EXPECT_EQ(r.data[0], 4);
  file_close(f);
}

// Each type code written and read back in every format, with the file
// bytes of the big-endian formats checked where their layout matters.
TEST(RecordTypes, RoundTripPerCodeAndFormat) {
  vrx_test::TempDir dir;
  const int64_t ones = -1;
  struct Case {
    const char* what;
    Words types;
    Words memory;      // written
    Words back8;       // read back from 8-byte-word files
    Words back4;       // read back from 4-byte-word files
    Bytes file2;       // record data in format 2 (empty: not checked)
  };
  const Case cases[] = {
      {"integers", {1}, {-2, 7, ones}, {-2, 7, ones}, {-2, 7, ones},
       be32(0xFFFFFFFE) + be32(7) + be32(0xFFFFFFFF)},
      {"code 21 maps 1,3 <-> 2,4 in 4-byte files", {21}, {1, 3, 5}, {1, 3, 5}, {1, 3, 5},
       be32(2) + be32(4) + be32(5)},
      {"single reals", {2}, {word(1.5), word(-0.25), 0}, {word(1.5), word(-0.25), 0},
       {word(1.5), word(-0.25), 0}, be32(0x3FC00000) + be32(0xBE800000) + be32(0)},
      {"code 8 is code 2", {8}, {word(2.0)}, {word(2.0)}, {word(2.0)}, be32(0x40000000)},
      {"characters", {3}, {0x4847464544434241}, {0x4847464544434241}, {0x2020202044434241},
       Bytes("ABCD")},
      {"double-length real", {4}, {77, word(3.0)}, {77, word(3.0)}, {0, word(3.0)},
       be64(bits(3.0))},
      {"complex", {5}, {word(1.0), word(-2.0)}, {word(1.0), word(-2.0)},
       {word(1.0), word(-2.0)}, be32(0x3F800000) + be32(0xC0000000)},
      {"double-length complex", {6}, {9, word(1.0), 9, word(2.0)}, {9, word(1.0), 9, word(2.0)},
       {0, word(1.0), 0, word(2.0)}, be64(bits(1.0)) + be64(bits(2.0))},
      {"8-byte item", {15}, {0x0102030405060708}, {0x0102030405060708}, {0x0102030405060708},
       be64(0x0102030405060708)},
      {"pair of 8-byte items", {16}, {1, 2}, {1, 2}, {1, 2}, be64(1) + be64(2)},
      {"mixed list, last code repeats", {1, 2}, {-3, word(0.5), word(4.0)},
       {-3, word(0.5), word(4.0)}, {-3, word(0.5), word(4.0)},
       be32(0xFFFFFFFD) + be32(0x3F000000) + be32(0x40800000)},
      {"a code without a row is raw words", {9}, {0x1122334455667788}, {0x1122334455667788},
       {0x55667788}, le32(0x55667788)},
      {"integer patterns in real words", {2}, {5, word(1.0), -5}, {5, word(1.0), -5},
       {5, word(1.0), -5}, be32(5) + be32(0x3F800000) + be32(0xFFFFFFFB)},
      {"special patterns", {2}, {ones, 0, 0x2020202020202020}, {ones, 0, 0x2020202020202020},
       {ones, 0, 0x2020202020202020}, be32(0xFFFFFFFF) + be32(0) + Bytes("    ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int64_t format : {1, 2, 3, 4}) {
      SCOPED_TRACE(format);
      Bytes file = write_records(dir, format * 10 + 1, {c.memory}, c.types);
      if (format == 2 && !c.file2.empty()) {
        EXPECT_EQ(file.substr(4, file.size() - 8), c.file2);
      }
      std::string path = dir.file("w" + std::to_string(format * 10 + 1) + ".bin");
      // Detection takes 8-byte words unless the expected length says 4.
      uint32_t length = static_cast<unsigned char>(file[format % 2 ? 0 : 3]);
      int64_t words[] = {format == 2 || format == 3 ? length / 4 : length / 8, 0};
      int64_t f = open_file(format * 10, path, words);
      int64_t got_format = -9;
      file_query(f, &got_format, nullptr, nullptr);
      ASSERT_EQ(got_format, format);
      Read r = read_rec(f, c.memory.size(), c.types);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.data, format == 2 || format == 3 ? c.back4 : c.back8);
      EXPECT_EQ(r.remaining, 0);
      file_close(f);
    }
  }
}

TEST(RecordTypes, BigEndianEightByteLayouts) {
  vrx_test::TempDir dir;
  struct Case {
    Words types;
    Words memory;
    Bytes data;
  };
  const Case cases[] = {
      {{1}, {0x0102030405060708}, be64(0x0102030405060708)},
      {{3}, {0x0102030405060708}, le64(0x0102030405060708)},  // characters as they are
      {{5}, {1, 2}, be64(1) + be64(2)},                         // two halves
      {{4}, {1, 2}, be64(2) + be64(1)},                         // one 16-byte real
      {{6}, {1, 2, 3, 4}, be64(2) + be64(1) + be64(4) + be64(3)},
  };
  for (const Case& c : cases) {
    Bytes file = write_records(dir, 41, {c.memory}, c.types);
    EXPECT_EQ(file, record_be(c.data)) << c.types[0];
  }
}

TEST(RecordTypes, ShortFormsNearTheEnd) {
  vrx_test::TempDir dir;
  // A complex (code 5) with room for one word: 8/8 in 8-byte files, one
  // single in 4-byte files; code 6 with two words of room: 16/16, 16/8.
  std::string path = dir.write("s.bin", record_be(be32(0x3F800000) + be32(0x40000000)));
  int64_t expected[] = {2, 0};
  int64_t f = open_file(20, path, expected);
  Read r = read_rec(f, 1, {5});
  EXPECT_EQ(r.delivered, 1);
  EXPECT_EQ(r.data[0], word(1.0));
  EXPECT_EQ(r.remaining, 4);
  r = read_rec(f, 1, {5});  // 4 bytes of record left: the short form again
  EXPECT_EQ(r.data[0], word(2.0));
  EXPECT_EQ(r.remaining, 0);
  file_close(f);

  Bytes file = write_records(dir, 21, {{9, 0x0102030405060708}}, {6});
  EXPECT_EQ(file, record_be(be64(0x0102030405060708)));
  file = write_records(dir, 41, {{7}}, {16});
  EXPECT_EQ(file, record_be(be64(7)));
  file = write_records(dir, 41, {{1, 2}}, {6});
  EXPECT_EQ(file, record_be(be64(2) + be64(1)));
  // Code 4 with room for one word only: the word is consumed from the
  // record, not delivered.
  path = dir.write("d.bin", record_be(be64(1) + be64(2) + be64(3)));
  f = open_file(40, path);
  r = read_rec(f, 1, {4});
  EXPECT_EQ(r.delivered, 0);
  EXPECT_EQ(r.remaining, 8);
  file_close(f);
}

// An element the record ends inside is delivered without widening; a
// whole 4- or 8-byte value of a code that big-endian files reverse comes
// back in host order (the 4-byte integer closing a record of 8-byte
// words reads as its value), other cut elements as their bytes stand.
TEST(RecordTypes, CutElementsAtTheRecordEnd) {
  vrx_test::TempDir dir;
  struct Case {
    const char* what;
    int64_t mode;
    Bytes data;  // record data, framed in the mode's byte order
    Words types;
    int64_t last;  // the last word delivered (of 2)
    int64_t remaining;
  };
  const Case cases[] = {
      {"format 4, integer cut to 4 bytes", 40, be64(7) + be32(0x0A0B0C0D), {1}, 0x0A0B0C0D, -4},
      {"format 4, untyped: bytes as they stand", 40, be64(7) + be32(0x0A0B0C0D), {}, 0x0D0C0B0A, -4},
      {"format 4, characters as they stand", 40, be64(7) + Bytes("ABCD"), {3}, 0x44434241, -4},
      {"format 4, 16-byte real cut to 8", 40, be64(7) + be64(0x0102030405060708), {15, 4},
       0x0102030405060708, 0},
      {"format 2, 8-byte item cut to 4", 20, be64(7) + be32(0x0A0B0C0D), {15}, 0x0A0B0C0D, -4},
      {"format 1, integer cut to 4 bytes", 10, le64(7) + le32(0x0A0B0C0D), {1}, 0x0A0B0C0D, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool big = c.mode == 20 || c.mode == 40;
    int64_t words[] = {c.mode == 20 ? int64_t(c.data.size() / 4) : 0, 0};
    int64_t f = open_file(c.mode, dir.write("c.bin", big ? record_be(c.data) : record_le(c.data)),
                          words);
    Read r = read_rec(f, 2, c.types);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.delivered, 2);
    // Only the bytes the record holds are stored: a word cut to 4 bytes
    // keeps the caller's other half.
    uint64_t mask = c.remaining == -4 ? 0xFFFFFFFFu : ~0ull;
    EXPECT_EQ(static_cast<uint64_t>(r.data[1]) & mask, static_cast<uint64_t>(c.last) & mask);
    EXPECT_EQ(r.remaining, c.remaining);
    file_close(f);
  }
}

TEST(RecordTypes, DoublesBeyondSingleRange) {
  vrx_test::TempDir dir;
  Bytes file = write_records(dir, 31, {{word(1e300), word(-1e300), word(1e-300), word(-1e-300)}}, {2});
  EXPECT_EQ(file.substr(4, 16), le32(0x7F800000) + le32(0xFF800000) + le32(0) + le32(0x80000000));
}

TEST(RecordDirection, ReadAfterWriteAndWriteAfterRead) {
  vrx_test::TempDir dir;
  std::string path = dir.file("d.bin");
  int64_t f = open_file(12, path);  // empty: becomes a write file
  Words a = {1, 2}, b = {3}, c = {4, 5, 6};
  int64_t status = -1;
  file_write_bin(f, a.data(), 2, nullptr, 0, &status);
  file_write_bin(f, b.data(), 1, nullptr, 0, &status);
  file_write_bin(f, c.data(), 3, nullptr, 0, &status);
  Read r = read_rec(f, 2);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.delivered, -1);
  file_rewind(f);
  r = read_rec(f, 1);  // a piece of the first record
  EXPECT_EQ(r.data[0], 1);
  // Writing now finishes the record and cuts the file behind it.
  Words d = {9};
  EXPECT_EQ(file_write_bin(f, d.data(), 1, nullptr, 0, &status), 0);
  file_close(f);
  EXPECT_EQ(vrx_test::read_file(path), record_le(le64(1) + le64(2)) + record_le(le64(9)));

  // Update mode appends.
  f = open_file(12, path);
  file_write_bin(f, b.data(), 1, nullptr, 0, &status);
  file_close(f);
  EXPECT_EQ(vrx_test::read_file(path),
            record_le(le64(1) + le64(2)) + record_le(le64(9)) + record_le(le64(3)));

  // Writing to a file opened for reading, or to a text file.
  f = open_file(10, path);
  EXPECT_EQ(file_write_bin(f, a.data(), 2, nullptr, 0, &status), 6);
  file_close(f);
  EXPECT_EQ(file_write_bin(f, a.data(), 2, nullptr, 0, &status), 6);
}

TEST(RecordPosition, LogicalPositionWhileReading) {
  vrx_test::TempDir dir;
  std::string path = dir.write("p.bin", record_le(le64(1)) + record_le(le64(2)) + record_le(le64(3)));
  int64_t f = open_file(10, path);
  Read r = read_rec(f, 1, {}, false);
  int64_t pos[2] = {-1, -1}, status = -1;
  EXPECT_EQ(file_set_pos(f, 1, pos, &status), 0);
  EXPECT_EQ(pos[0], 0);
  EXPECT_EQ(pos[1], 16);  // the first unread byte, not the end of the block
  r = read_rec(f, 1, {}, false);
  EXPECT_EQ(r.data[0], 2);
  r = read_rec(f, 1);
  pos[0] = 0;
  pos[1] = 16;
  EXPECT_EQ(file_set_pos(f, 2, pos, &status), 0);
  EXPECT_EQ(pos[1], 48);  // where the reading stood
  r = read_rec(f, 1);
  EXPECT_EQ(r.data[0], 2);
  EXPECT_EQ(file_set_pos(f, 3, nullptr, &status), 0);
  EXPECT_EQ(read_rec(f, 1).status, 1);
  EXPECT_EQ(file_set_pos(f, 0, nullptr, &status), 0);
  EXPECT_EQ(read_rec(f, 1).data[0], 1);

  EXPECT_EQ(file_set_pos(f, 4, nullptr, &status), 2);
  EXPECT_EQ(file_set_pos(f, -1, nullptr, &status), 2);
  EXPECT_EQ(file_set_pos(f, 2, nullptr, &status), 2);
  EXPECT_EQ(file_set_pos(1233, 0, nullptr, &status), 3);
  int64_t in = 0, code_status = 0;
  file_open(0, "-", &in, &code_status);
  EXPECT_EQ(file_set_pos(in, 0, nullptr, &status), 1);
  file_close(in);
  file_close(f);
}

// An offset before the start of the file is refused with the system's code
// for such a move (131), and nothing moves: not the position, not the
// buffer, not a record left open. Rows: offsets whose 64 bits are negative.
TEST(RecordPosition, NegativeOffsetsAreRefusedAndNothingMoves) {
  vrx_test::TempDir dir;
  std::string path = dir.write("n.bin", record_le(le64(1) + le64(2)) + record_le(le64(3)));
  const int64_t offsets[][2] = {{-1, -1}, {-1, 0xFFFFFFF0}, {0x80000000, 0}};
  for (const auto& offset : offsets) {
    SCOPED_TRACE(offset[0]);
    int64_t f = open_file(10, path);
    ASSERT_EQ(read_rec(f, 1).data[0], 1);  // record 1 stays open, one word read
    int64_t pos[2] = {offset[0], offset[1]}, status = -1;
    EXPECT_EQ(file_set_pos(f, 2, pos, &status), 131);
    EXPECT_EQ(status, 131);
    Read rest = read_rec(f, 1);  // the open record goes on where it was
    EXPECT_EQ(rest.status, 0);
    EXPECT_EQ(rest.data[0], 2);
    EXPECT_EQ(read_rec(f, 1).data[0], 3);
    EXPECT_EQ(file_set_pos(f, 1, pos, &status), 0);
    EXPECT_EQ(pos[1], 40);  // the logical end: nothing was skipped or read twice
    file_close(f);
  }
  // The Fortran form refuses the same way.
  int64_t f = open_file(10, path), how = 2, pos[2] = {-1, -8}, status = -1;
  FILSETPOS(&f, &how, pos, &status);
  EXPECT_EQ(status, 131);
  EXPECT_EQ(read_rec(f, 1).data[0], 1);
  file_close(f);
}

TEST(RecordPosition, WritingFlushesAndReportsTheEnd) {
  vrx_test::TempDir dir;
  std::string path = dir.file("w.bin");
  int64_t f = open_file(11, path);
  Words a = {1, 2};
  int64_t status = -1, pos[2] = {0, 0};
  file_write_bin(f, a.data(), 2, nullptr, 0, &status);
  EXPECT_EQ(file_set_pos(f, 1, pos, &status), 0);
  EXPECT_EQ(pos[1], 24);
  EXPECT_EQ(vrx_test::read_file(path).size(), 24u);
  file_close(f);
}

// A pipe or a device has no end to cut where writing starts: records go to
// it as to a file, and nothing of the write is reported as a failure.
TEST(RecordStatus, RecordsToADeviceOrAPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "named by /dev paths, which this system does not have";
#else
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"the null device", "/dev/null"},
                        {"a pipe", "/dev/fd/" + std::to_string(ends[1])}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t f = open_file(31, c.path);  // little-endian, 4-byte words
    Words w = {7};
    int64_t status = -1;
    EXPECT_EQ(file_write_bin(f, w.data(), 1, nullptr, 0, &status), 0);
    EXPECT_EQ(file_flush(f), 0);
    file_close(f);
    EXPECT_EQ(file_close_status(f), 0);
  }
  close(ends[1]);
  char got[32];
  ssize_t n = read(ends[0], got, sizeof got);
  close(ends[0]);
  EXPECT_EQ(Bytes(got, n > 0 ? n : 0), record_le(le32(7)));
#endif
}

TEST(RecordStatus, NotABinaryFile) {
  vrx_test::TempDir dir;
  std::string text = dir.write("t.txt", "abc\n");
  int64_t t = 0, status = -1;
  file_open(0, text.c_str(), &t, &status);
  for (int64_t number : {int64_t{0}, int64_t{1233}, int64_t{1298}, int64_t{1297}, t}) {
    Read r = read_rec(number, 1, {}, false);
    EXPECT_EQ(r.status, 3) << number;
    EXPECT_EQ(r.delivered, -1);
    Words w = {1};
    EXPECT_EQ(file_write_bin(number, w.data(), 1, nullptr, 0, &status), 6);
  }
  file_close(t);
}

// Damaged files end in a status, never in a read past the record or the
// caller's room (read_rec checks the fence behind the buffer).
TEST(RecordCorrupt, DamagedFramesGiveAStatus) {
  vrx_test::TempDir dir;
  struct Case {
    const char* what;
    Bytes file;
    int64_t status;
    int64_t delivered;
  };
  const Case cases[] = {
      {"trailing length word differs", le32(8) + le64(1) + le32(9), 6, -111},
      {"file ends inside the data", le32(16) + le64(1), 1, 0},
      {"file ends inside the trailing word", le32(8) + le64(1) + Bytes("\x08\x00", 2), 1, 0},
      {"length above the remaining bytes", le32(0xFFFFF) + le64(1) + le32(0xFFFFF), 1, 0},
      {"length of 0 is an empty record", le32(0) + le32(0) + record_le(le64(3)), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A sound first record, so that the open accepts the file.
    int64_t f = open_file(10, dir.write("c.bin", record_le(le64(5)) + c.file));
    EXPECT_EQ(read_rec(f, 1, {}, false).data[0], 5);
    Read r = read_rec(f, 4, {}, false);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.delivered, c.delivered);
    r = read_rec(f, 4);
    if (c.status == 0) {
      EXPECT_EQ(r.data[0], 3);
    }
    file_close(f);
  }
  // A file ending inside a length word: the second record's.
  int64_t f = open_file(10, dir.write("e.bin", record_le(le64(1)) + Bytes("\x08\x00", 2)));
  EXPECT_EQ(read_rec(f, 1, {}, false).status, 0);
  EXPECT_EQ(read_rec(f, 1, {}, false).status, 1);
  file_close(f);
}

TEST(RecordLarge, RecordsLongerThanTheBuffer) {
  // Elements straddling the 64 KiB blocks, in every format, with runs and
  // element-by-element conversion mixed by the type list.
  vrx_test::TempDir dir;
  const int64_t n = 50000;
  Words values(n);
  for (int64_t i = 0; i < n; ++i) values[i] = word(static_cast<double>(i) * 0.5 - 7.0);
  Words types = {1, 5, 2};
  values[0] = -12345;
  for (int64_t format : {1, 2, 3, 4}) {
    SCOPED_TRACE(format);
    Bytes file = write_records(dir, format * 10 + 1, {values, {1, 2, 3}, values}, types);
    std::string path = dir.file("w" + std::to_string(format * 10 + 1) + ".bin");
    int64_t lengths[] = {n, 0};
    int64_t f = open_file(format * 10, path, lengths);
    int64_t got = -9;
    file_query(f, &got, nullptr, nullptr);
    ASSERT_EQ(got, format);
    Read r = read_rec(f, n, types, false);
    EXPECT_EQ(r.delivered, n);
    EXPECT_EQ(r.data, values);
    r = read_rec(f, 3, types, false);
    EXPECT_EQ(r.data[0], 1);
    // The last record in pieces of 999 words; each call starts the type
    // list anew, so the pieces are read as reals throughout.
    Words pieces;
    for (int guard = 0; guard < 100; ++guard) {
      r = read_rec(f, 999, {2});
      ASSERT_EQ(r.status, 0);
      pieces.insert(pieces.end(), r.data.begin(), r.data.begin() + r.delivered);
      if (r.remaining == 0) break;
    }
    ASSERT_EQ(pieces.size(), values.size());
    EXPECT_EQ(Words(pieces.begin() + 1, pieces.end()), Words(values.begin() + 1, values.end()));
    file_close(f);

    // The same file cut inside an element of the first record, far behind
    // the first block: the end of the file, never a read past it.
    std::filesystem::resize_file(path, (file.size() / 4) | 1);
    f = open_file(format * 10, path, lengths);
    r = read_rec(f, n, types, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.delivered, 0);
    file_close(f);
  }
}

}  // namespace
