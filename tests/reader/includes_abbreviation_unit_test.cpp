// The path abbreviation at its width boundaries: every comparison with the
// width decides at equality, and no result is longer than the width.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "reader/reader.h"

namespace {

std::string abbreviated(const std::string& name, int64_t width) {
  char out[300];
  int64_t n = vrx::reader::abbreviate_path(name.data(), static_cast<int64_t>(name.size()), width,
                                           out, sizeof out);
  EXPECT_EQ(n, static_cast<int64_t>(std::string(out).size()));
  return out;
}

TEST(PathAbbreviation, WidthBoundaries) {
  struct Case {
    const char* what;
    const char* name;
    int64_t width;
    const char* expected;
  };
  // "aa/bbbb/cc/tail.dat": 19 characters, separators at 2, 7 and 10.
  const Case cases[] = {
      {"the whole name fits exactly", "aa/bbbb/cc/tail.dat", 19, "aa/bbbb/cc/tail.dat"},
      {"the tail grows back at equality", "aa/bbbb/cc/tail.dat", 18, "aa.../cc/tail.dat"},
      {"one less: the tail stays short", "aa/bbbb/cc/tail.dat", 17, "aa.../tail.dat"},
      {"the head grows at equality", "aa/bbbb/cc/tail.dat", 15, "aa.../tail.dat"},
      {"one less: no head", "aa/bbbb/cc/tail.dat", 14, ".../tail.dat"},
      // "head/xx/cdefghij": the last part "/cdefghij" is 9 characters.
      {"\"...\" and the last part fit exactly", "head/xx/cdefghij", 12, ".../cdefghij"},
      {"one less: the end of the last part", "head/xx/cdefghij", 11, "...cdefghij"},
      {"the example", "C:/a/bb/ccc/dddd/file.dat", 20, "C:.../dddd/file.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(abbreviated(c.name, c.width), c.expected) << c.what;
}

// Whatever the width (3 or more), the result fits it and keeps the name's end.
TEST(PathAbbreviation, NeverLongerThanTheWidth) {
  const std::string names[] = {
      "aa/bbbb/cc/tail.dat", "ab/cdefghij", "/tmp/x/" + std::string(40, 'y') + "/f.dat",
      "C:\\dir\\sub\\" + std::string(20, 'n') + ".dat", std::string(50, 'z'),
  };
  for (const auto& name : names) {
    for (int64_t width = 3; width <= static_cast<int64_t>(name.size()) + 1; ++width) {
      std::string r = abbreviated(name, width);
      EXPECT_LE(static_cast<int64_t>(r.size()), width) << name << " width " << width;
      const size_t keep = width - 3 < 3 ? static_cast<size_t>(width - 3) : 3;  // after "..."
      ASSERT_GE(r.size(), keep);
      EXPECT_TRUE(name.ends_with(std::string_view(r).substr(r.size() - keep)))
          << name << " width " << width << ": " << r;
    }
  }
}

}  // namespace
