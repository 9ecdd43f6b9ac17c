// Fortran names: two words of four characters each, read and written the
// way the upper-case forms exchange context names with their callers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory/conversions.h"

namespace {

// Two words whose first four bytes are `a` and `b` and whose other bytes
// carry `junk`, as a caller's uninitialised upper halves may.
void make_words(int64_t w[2], const char* a, const char* b, char junk) {
  char bytes[16];
  std::memset(bytes, junk, sizeof bytes);
  std::memcpy(bytes, a, 4);
  std::memcpy(bytes + 8, b, 4);
  std::memcpy(w, bytes, sizeof bytes);
}

TEST(FortranName, ReadsFourCharactersFromEachWord) {
  struct Case {
    const char *a, *b;
    char junk;
    std::string text;
  } cases[] = {
      {"WORK", "AREA", 'x', "WORKAREA"},
      {"ab  ", "    ", '\0', "ab      "},
      {" *BA", "SE* ", 'Z', " *BASE* "},
  };
  for (const auto& c : cases) {
    int64_t w[2];
    make_words(w, c.a, c.b, c.junk);
    char out[9];
    vrx::memory::fortran_name_text(w, out);
    EXPECT_EQ(std::string(out), c.text);
  }
}

TEST(FortranName, ZeroFirstWordOrNullIsBlank) {
  int64_t w[2] = {0, 0};
  std::memcpy(&w[1], "ABCDEFGH", 8);
  char out[9] = "garbage";
  vrx::memory::fortran_name_text(w, out);
  EXPECT_STREQ(out, "");
  vrx::memory::fortran_name_text(nullptr, out);
  EXPECT_STREQ(out, "");
}

TEST(FortranName, StoresBlankPaddedWords) {
  struct Case {
    const char* text;
    const char* bytes;  // both words, 16 bytes
  } cases[] = {
      {"WORKAREA", "WORK    AREA    "},
      {"AB", "AB              "},
      {nullptr, "                "},
      {"LONGERTHANEIGHT", "LONG    ERTH    "},
  };
  for (const auto& c : cases) {
    int64_t w[2] = {-1, -1};
    vrx::memory::store_fortran_name(c.text, w);
    EXPECT_EQ(std::memcmp(w, c.bytes, 16), 0) << (c.text ? c.text : "(null)");
  }
}

}  // namespace
