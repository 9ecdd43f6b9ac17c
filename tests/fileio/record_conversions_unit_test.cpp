// The single/double conversion tables and the element sizes of each type
// code, checked pattern by pattern.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "fileio/record_conversions.h"

namespace records = vrx::fileio::records;

namespace {

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(RecordConversions, SingleToDouble) {
  struct Case {
    uint32_t in;
    uint64_t out;
  };
  const Case cases[] = {
      {0x20202020u, 0x2020202020202020ull},  // four blanks
      {0x7F800000u, 0x7FF0000000000000ull},  // +infinity
      {0xFF800000u, 0xFFF0000000000000ull},  // -infinity
      {0x7FC00000u, 0x7FF8000000000001ull},  // quiet, positive
      {0x7F800001u, 0x7FF0000000000001ull},  // signalling, positive
      {0xFFC00001u, 0xFFFFFFFFFFC00001ull},  // quiet, negative: sign-extended
      {0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},  // all ones stays all ones
      {0xFF800001u, 0xFFF0000000000001ull},  // signalling, negative
      {0x00000005u, 0x0000000000000005ull},  // integer pattern keeps its value
      {0x80000007u, 0x8000000000000007ull},  // exponent 0, sign kept
      {0x00000000u, 0x0000000000000000ull},
      {0x3FC00000u, 0x3FF8000000000000ull},  // 1.5
      {0xC2F6E979u, 0xC05EDD2F20000000ull},  // -123.456 (as a single)
  };
  for (const Case& c : cases) EXPECT_EQ(hex(records::widen_single(c.in)), hex(c.out)) << hex(c.in);
}

TEST(RecordConversions, DoubleToSingle) {
  struct Case {
    uint64_t in;
    uint32_t out;
  };
  const Case cases[] = {
      {0x2020202020202020ull, 0x20202020u},
      {0x7FF0000000000000ull, 0x7F800000u},  // infinities
      {0xFFF0000000000000ull, 0xFF800000u},
      {0x7FF0000000000001ull, 0x7F800001u},  // e 2047, s 0, q 0
      {0x7FF8000000000000ull, 0x7FC00001u},  // s 0, q 1
      {0xFFF0000000000002ull, 0xFF800001u},  // s 1, q 0
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu},  // all ones stays all ones
      {0xFFF8000000000000ull, 0xFF800000u},  // s 1, q 1, not all ones
      {0x0000000000000005ull, 0x00000005u},  // small integer pattern
      {0x0000000080000000ull, 0x7F800000u},  // low word's top bit set
      {0x0000000100000000ull, 0x7F800000u},  // high fraction bits set
      {0x8000000000000009ull, 0x80000009u},  // e 0, s 1: sign and low 23 bits
      {0x0008000000000003ull, 0x00000003u},  // e 0, q 1
      {0x3FF8000000000000ull, 0x3FC00000u},  // 1.5
      {0x47EFFFFFE0000000ull, 0x7F7FFFFFu},  // largest single
      {0x4800000000000000ull, 0x7F800000u},  // above the range: infinity
      {0xC800000000000000ull, 0xFF800000u},
      {0x3810000000000000ull, 0x00800000u},  // smallest normal single
      {0x3800000000000000ull, 0x00400000u},  // below it: nearest subnormal
      {0x8000000000000000ull + (1ull << 52), 0x80000000u},  // tiny: zero of its sign
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(records::narrow_double(c.in)), hex(c.out)) << hex(c.in);
}

TEST(RecordConversions, ElementSizesWithShortForms) {
  struct Case {
    int32_t code;
    bool four;
    int64_t room, left;
    records::ElementSize size;
  };
  const Case cases[] = {
      {0, false, 64, 64, {8, 8}},    {0, true, 64, 64, {8, 4}},
      {4, false, 64, 64, {16, 16}},  {4, true, 64, 64, {16, 8}},
      {5, false, 16, 16, {16, 16}},  {5, false, 8, 64, {8, 8}},    {5, false, 64, 8, {8, 8}},
      {5, true, 16, 5, {16, 8}},     {5, true, 16, 4, {8, 4}},     {5, true, 8, 64, {8, 4}},
      {6, false, 17, 17, {32, 32}},  {6, false, 16, 64, {16, 16}}, {6, false, 64, 16, {16, 16}},
      {6, true, 32, 9, {32, 16}},    {6, true, 32, 8, {16, 8}},    {6, true, 16, 64, {16, 8}},
      {15, true, 64, 64, {8, 8}},    {16, true, 64, 64, {16, 16}}, {16, true, 64, 8, {8, 8}},
      {16, false, 8, 64, {8, 8}},    {21, true, 64, 64, {8, 4}},   {99, true, 64, 64, {8, 4}},
  };
  for (const Case& c : cases) {
    records::ElementSize s = records::element_size(c.code, c.four, c.room, c.left);
    EXPECT_EQ(s.memory, c.size.memory) << c.code << " " << c.four << " " << c.room << " " << c.left;
    EXPECT_EQ(s.file, c.size.file) << c.code << " " << c.four << " " << c.room << " " << c.left;
  }
  EXPECT_EQ(records::type_code(0x7FFFFFFF00000008), 2);  // low 32 bits; 8 is 2
}

}  // namespace
