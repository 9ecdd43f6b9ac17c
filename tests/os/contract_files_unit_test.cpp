// What every backend of the OS layer's file services promises (only os.h is
// used): error numbering, both separators, wildcards, full path names and
// the search along a list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/wildcard.h"
#include "test_support.h"

namespace os = vrx::os;

namespace {

// Returns the working directory as the system reports it, or empty on failure. Expected full paths
// are built from this rather than from TempDir's own string.
std::string cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Every case must fail to open and set the expected code. A missing file gives 2. A missing or
// non-directory path part, or an empty name, gives 3. A directory gives 5. A 5000-character name
// gives 206.
TEST(OsErrors, OpenReportsMissingFileMissingPathAndDirectories) {
  vrx_test::TempDir dir;
  dir.write("f.txt", "x");
  struct Case {
    std::string name;
    os::file_access access;
    os::file_disposition disposition;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {dir.file("missing"), os::file_access::read, os::file_disposition::open_existing, 2},
      {dir.file("no/missing"), os::file_access::read, os::file_disposition::open_existing, 3},
      {dir.file("no/missing"), os::file_access::read_write, os::file_disposition::create_always, 3},
      {dir.file("f.txt/below"), os::file_access::read, os::file_disposition::open_existing, 3},
      {dir.path(), os::file_access::read, os::file_disposition::open_existing, 5},
      {"", os::file_access::read, os::file_disposition::open_existing, 3},
      {std::string(5000, 'x'), os::file_access::read, os::file_disposition::open_existing, 206},
  };
  for (const Case& c : cases) {
    // The code is zeroed first so that a stale value cannot satisfy the check.
    os::set_last_error(0);
    EXPECT_EQ(os::open_file(c.name.c_str(), c.access, c.disposition), os::invalid_file_handle);
    EXPECT_EQ(os::last_error(), c.code) << c.name.substr(0, 80);
  }
}

// error_text returns the full text length even when it stores less. Here buf holds 7 characters
// and the terminator, while codes without a text return 0.
TEST(OsErrors, ErrorTextsAreCutToTheBufferAndUnknownCodesHaveNone) {
  char buf[8];
  uint32_t n = os::error_text(2, buf, sizeof buf);
  EXPECT_EQ(n, std::strlen("The system cannot find the file."));
  EXPECT_STREQ(buf, "The sys");
  EXPECT_EQ(os::error_text(-111, buf, sizeof buf), 0u);
  EXPECT_EQ(os::error_text(99999, buf, sizeof buf), 0u);
}

TEST(OsFiles, BackslashesAreSeparatorsToo) {
  vrx_test::TempDir dir;
  dir.write("a/b/c.txt", "abc");
  // Slash and backslash are mixed in one path to show that either separates parts.
  std::string mixed = dir.path() + "\\a/b\\c.txt";
  os::file_handle h = os::open_file(mixed.c_str(), os::file_access::read,
                                    os::file_disposition::open_existing);
  ASSERT_NE(h, os::invalid_file_handle);
  char buf[8];
  uint32_t got = 0;
  EXPECT_TRUE(os::read_file(h, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "abc");
  os::close_file(h);
  // A directory reports attr_directory and a regular file attr_archive, whichever separator is
  // used.
  EXPECT_EQ(os::file_attributes((dir.path() + "\\a\\b").c_str()), os::attr_directory);
  EXPECT_EQ(os::file_attributes(mixed.c_str()), os::attr_archive);
}

TEST(OsFiles, DispositionsPositionsSizeAndTruncate) {
  vrx_test::TempDir dir;
  std::string path = dir.write("f.bin", "0123456789");
  // open_always keeps the content, create_always empties it.
  os::file_handle h = os::open_file(path.c_str(), os::file_access::read_write,
                                    os::file_disposition::open_always);
  ASSERT_NE(h, os::invalid_file_handle);
  int64_t size = 0, at = -1;
  EXPECT_TRUE(os::file_size(h, &size));
  EXPECT_EQ(size, 10);
  // Seeking -3 from the end of 10 bytes lands at 7, and a zero move from current reports the same
  // position.
  EXPECT_TRUE(os::set_file_position(h, -3, os::file_origin::end, &at));
  EXPECT_EQ(at, 7);
  EXPECT_TRUE(os::set_file_position(h, 0, os::file_origin::current, &at));
  EXPECT_EQ(at, 7);
  // Truncating at 7 and then writing "xy" leaves "0123456xy", as read back after closing.
  EXPECT_TRUE(os::truncate_file(h));
  EXPECT_TRUE(os::write_file(h, "xy", 2));
  // A seek before the start fails with kErrorNegativeSeek, and the content written before it is
  // kept.
  EXPECT_FALSE(os::set_file_position(h, -100, os::file_origin::begin, &at));
  EXPECT_EQ(os::last_error(), os::kErrorNegativeSeek);  // the system's code on every backend
  os::close_file(h);
  EXPECT_EQ(vrx_test::read_file(path), "0123456xy");
  // create_always on the existing file empties it.
  h = os::open_file(path.c_str(), os::file_access::read_write, os::file_disposition::create_always);
  EXPECT_TRUE(os::file_size(h, &size));
  EXPECT_EQ(size, 0);
  os::close_file(h);
  // -5 is no handle, so the read fails with code 6; size only provides storage for the count.
  EXPECT_FALSE(os::read_file(-5, nullptr, 0, reinterpret_cast<uint32_t*>(&size)));
  EXPECT_EQ(os::last_error(), 6u);
}

// Collects every name the enumeration yields. A null first result means nothing matched, giving an
// empty set.
std::set<std::string> matches(const std::string& pattern) {
  std::set<std::string> names;
  os::found_file f;
  os::directory_search* s = os::find_first_file(pattern.c_str(), &f);
  if (!s) return names;
  // find_first_file has already stored the first match in f, so each name is inserted before the
  // next is requested.
  do names.insert(f.name);
  while (os::find_next_file(s, &f));
  os::find_close(s);
  return names;
}

TEST(OsFiles, WildcardsInTheLastPart) {
  vrx_test::TempDir dir;
  // .hidden shows that names starting with a dot are listed, and sub.d shows that directories are
  // listed too.
  for (const char* n : {"a.dat", "ab.dat", "abc.txt", "b.dat", ".hidden"}) dir.write(n, "x");
  mkdir(dir.file("sub.d").c_str(), 0755);
  using S = std::set<std::string>;
  struct Case {
    std::string pattern;
    S names;
  };
  // "*.*" and "*" yield the same set, including "." and "..". A pattern with no wildcard returns
  // the name only when it exists.
  const std::vector<Case> cases = {
      {"*.dat", {"a.dat", "ab.dat", "b.dat"}},
      {"a?.dat", {"ab.dat"}},
      {"a*", {"a.dat", "ab.dat", "abc.txt"}},
      {"*b*.*t", {"ab.dat", "abc.txt", "b.dat"}},
      {"*.*", {".", "..", "a.dat", "ab.dat", "abc.txt", "b.dat", ".hidden", "sub.d"}},
      {"*", {".", "..", "a.dat", "ab.dat", "abc.txt", "b.dat", ".hidden", "sub.d"}},
      {"sub.?", {"sub.d"}},
      {"a.dat", {"a.dat"}},  // no wildcard: the name itself when it exists
      {"zz*", {}},
      {"missing.dat", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(dir.path() + "/" + c.pattern), c.names) << c.pattern;
    EXPECT_EQ(matches(dir.path() + "\\" + c.pattern), c.names) << c.pattern;
  }
  os::found_file f;
  os::directory_search* s = os::find_first_file(dir.file("a.dat").c_str(), &f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(f.attributes, os::attr_archive);
  EXPECT_EQ(f.size, 1u);
  os::find_close(s);
  // A missing directory in the pattern gives 3, and no match in an existing directory gives 2.
  EXPECT_EQ(os::find_first_file(dir.file("nodir/*").c_str(), &f), nullptr);
  EXPECT_EQ(os::last_error(), 3u);
  EXPECT_EQ(os::find_first_file(dir.file("none*").c_str(), &f), nullptr);
  EXPECT_EQ(os::last_error(), 2u);
}

// One directory reached by several names has one identity; another
// directory, or a file, has another.
TEST(OsFiles, IdentitiesOfDirectories) {
  vrx_test::TempDir dir;
  dir.write("a/b/f.txt", "x");
  dir.write("c/g.txt", "y");
  struct Case {
    std::string first, second;
    bool same;
  };
  const std::vector<Case> cases = {
      {dir.file("a"), dir.file("a/b/.."), true},
      {dir.file("a"), dir.file("a") + "\\.", true},
      {dir.path(), dir.file("c/.."), true},
      {dir.file("a"), dir.file("c"), false},
      {dir.file("a"), dir.file("a/b"), false},
      {dir.file("a/b/f.txt"), dir.file("c/g.txt"), false},
  };
  for (const Case& c : cases) {
    os::file_identity one{}, two{};
    ASSERT_TRUE(os::identify_file(c.first.c_str(), &one)) << c.first;
    ASSERT_TRUE(os::identify_file(c.second.c_str(), &two)) << c.second;
    // Identity is the volume and index pair, so ".." and "\\." spellings must reach the same pair
    // as the plain name.
    EXPECT_EQ(one.volume == two.volume && one.index == two.index, c.same)
        << c.first << " " << c.second;
  }
  os::file_identity id{};
  EXPECT_FALSE(os::identify_file(dir.file("missing").c_str(), &id));
  EXPECT_EQ(os::last_error(), 2u);
  // An empty name fails with 3, as it does for open_file.
  EXPECT_FALSE(os::identify_file("", &id));
  EXPECT_EQ(os::last_error(), 3u);
}

TEST(OsFiles, FullPathNamesAreAbsoluteAndNormalised) {
  vrx_test::TempDir dir;
  // Relative names below resolve inside the temp directory once it is the working directory.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string here = cwd();
  struct Case {
    std::string path;
    std::string full;
  };
  const std::vector<Case> cases = {
      {"f.dat", here + "/f.dat"},
      {".\\sub\\f.dat", here + "/sub/f.dat"},
      {"a/../b/./c", here + "/b/c"},
  };
  // Backslashes become slashes and "." and ".." parts are resolved, so "a/../b/./c" gives here +
  // "/b/c".
  for (const Case& c : cases) {
    char buf[300];
    uint32_t n = os::full_path_name(c.path.c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), c.full) << c.path;
  }
  // Too small a buffer: the size needed, and nothing stored.
  char small[4];
  std::memset(small, '#', sizeof small);
  // The size needed includes the terminator: here plus "/abcdef" is here.size() + 7, and one more
  // for the terminator makes + 8.
  EXPECT_EQ(os::full_path_name("abcdef", small, sizeof small), here.size() + 8);
  EXPECT_EQ(small[0], '#');
  EXPECT_EQ(os::full_path_name("", small, sizeof small), 0u);
}

TEST(OsFiles, SearchAlongAListTakesTheFirstDirectoryThatHasTheName) {
  vrx_test::TempDir dir;
  dir.write("one/x.dat", "1");
  dir.write("two/x.dat", "2");
  dir.write("two/y.dat", "2");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string here = cwd();
  char buf[300];
  // Empty and missing entries are passed over. x.dat is in both one and two, and one comes first.
  uint32_t n = os::search_path("missing;;one;two", "x.dat", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), here + "/one/x.dat");
  // Entries may end in either separator; y.dat exists only in two.
  n = os::search_path("one\\;two/", "y.dat", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), here + "/two/y.dat");
  // When no entry holds the name, or the list is empty, the result is 0.
  EXPECT_EQ(os::search_path("one;two", "z.dat", buf, sizeof buf), 0u);
  EXPECT_EQ(os::search_path("", "x.dat", buf, sizeof buf), 0u);
}

}  // namespace

namespace {

// The portable name match behind the enumeration, including patterns that
// would take exponential time with naive backtracking.
TEST(OsWildcards, MatchesWithStarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const std::string many_a(200, 'a');
  // Matching is case-sensitive, "?" needs exactly one character, and "*" may match nothing. With
  // 200 a's, "*a*a*a*a*a*b" must fail for lack of a b, and without the b the pattern matches.
  const Case cases[] = {
      {"*", "", true},         {"?", "", false},          {"a*c", "abbbc", true},
      {"a*c", "abbbd", false}, {"*.dat", ".dat", true},   {"A.DAT", "a.dat", false},
      {"a?c*", "abcdef", true}, {"**x", "yx", true},      {"*x*", "yyy", false},
      {"*a*a*a*a*a*b", many_a.c_str(), false},            {"*a*a*a*a*a*", many_a.c_str(), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vrx::os::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
