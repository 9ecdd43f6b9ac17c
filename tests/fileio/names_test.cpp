// Names of open files, the file search along a directory list (plain,
// through the system search, and the recursive walk) and error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"

namespace {

int64_t open_text(const std::string& path) {
  int64_t code = 0, status = -1;
  file_open(0, path.c_str(), &code, &status);
  EXPECT_EQ(status, 0);
  return code;
}

TEST(FileName, BufferShorterEqualOrLongerAndRefusals) {
  vrx_test::TempDir dir;
  std::string path = dir.write("name.txt", "x\n");
  int64_t n = open_text(path);
  for (int32_t size : {4, static_cast<int32_t>(path.size()), 200}) {
    std::string buf(static_cast<size_t>(size), '#');
    int64_t len = -1, status = -1;
    EXPECT_EQ(file_name(n, buf.data(), size, &len, &status), 0);
    EXPECT_EQ(len, static_cast<int64_t>(path.size()));
    std::string expect = path.substr(0, static_cast<size_t>(size));
    expect.resize(static_cast<size_t>(size), ' ');
    EXPECT_EQ(buf, expect) << size;
  }
  struct Refusal {
    int64_t number;
    int64_t status;
  };
  for (Refusal r : {Refusal{1233, 2}, Refusal{1298, 2}, Refusal{0, 2}, Refusal{n + 1, 1}}) {
    std::string buf(10, '#');
    int64_t len = -1, status = -1;
    EXPECT_EQ(file_name(r.number, buf.data(), 10, &len, &status), r.status) << r.number;
    EXPECT_EQ(buf, std::string(10, ' '));
    EXPECT_EQ(len, 0);
  }
  file_close(n);
  int64_t len = -1;
  char buf[4];
  EXPECT_EQ(file_name(n, buf, 4, &len, nullptr), 1);
}

class FileFind : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("cur.dat", "c");
    dir_.write("sub/a.dat", "a");
    dir_.write("one/only1.dat", "1");
    dir_.write("two/x/deep.dat", "d");
    dir_.write("two/y/z/deeper.dat", "d");
    dir_.write("two/both.dat", "top");
    dir_.write("two/x/both.dat", "below");
    mkdir(dir_.file("two/x/adir.dat").c_str(), 0755);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    root_ = cwd;
  }
  // Result and the found text without its blank padding.
  std::pair<int64_t, std::string> find(const char* name, const char* path) {
    char buf[300];
    std::memset(buf, '#', sizeof buf);
    int64_t result = -99;
    int64_t n = file_find(name, path, buf, sizeof buf, &result);
    EXPECT_EQ(n, result);
    std::string s(buf, sizeof buf);
    if (n > 0) {
      EXPECT_EQ(s.find_first_not_of(' ', static_cast<size_t>(n)), std::string::npos);
      s.resize(static_cast<size_t>(n));
    }
    return {n, s};
  }
  vrx_test::TempDir dir_;
  std::string root_;
};

TEST_F(FileFind, NamesWithADirectoryPartIgnoreTheList) {
  EXPECT_EQ(find("sub/a.dat", "/nonexistent"), std::make_pair(int64_t{9}, std::string("sub/a.dat")));
  EXPECT_EQ(find("sub\\a.dat", ""), std::make_pair(int64_t{9}, std::string("sub\\a.dat")));
  EXPECT_EQ(find("sub/missing.dat", root_.c_str()).first, 0);
  EXPECT_EQ(find("sub", "").first, 0);  // a directory is not accepted
}

TEST_F(FileFind, PlainListsSearchEachDirectoryInTurn) {
  EXPECT_EQ(find("cur.dat", ".").second, root_ + "/cur.dat");
  EXPECT_EQ(find("cur.dat", "  .  ").second, root_ + "/cur.dat");
  EXPECT_EQ(find("cur.dat", "").first, 0);  // present here, but nothing to search
  EXPECT_EQ(find("cur.dat", "   ").first, 0);
  EXPECT_EQ(find("cur.dat", nullptr).first, 0);
  EXPECT_EQ(find("only1.dat", "sub;one;two").second, root_ + "/one/only1.dat");
  EXPECT_EQ(find("both.dat", "one;two\\x;two").second, root_ + "/two/x/both.dat");
  EXPECT_EQ(find("deep.dat", "two").first, 0);  // no descent without an asterisk
  EXPECT_EQ(find("adir.dat", "two/x").first, 0);
  EXPECT_EQ(find("", ".").first, 0);
  EXPECT_EQ(find("    ", ".").first, 0);
}

TEST_F(FileFind, RecursiveEntriesWalkDownDepthFirst) {
  EXPECT_EQ(find("deep.dat", "one;two/*").second, root_ + "/two/x/deep.dat");
  EXPECT_EQ(find("deeper.dat", "two\\*").second, root_ + "/two/y/z/deeper.dat");
  // The directory itself before anything below it.
  EXPECT_EQ(find("both.dat", "two/*").second, root_ + "/two/both.dat");
  // The first entry wins, even recursive ones later on.
  EXPECT_EQ(find("both.dat", "two/x;two/*").second, root_ + "/two/x/both.dat");
  EXPECT_EQ(find("only1.dat", "missing-dir/*; ;one").second, root_ + "/one/only1.dat");
  EXPECT_EQ(find("nowhere.dat", "two/*").first, 0);
  // A directory of the sought name is found and then refused.
  EXPECT_EQ(find("adir.dat", "two/*").first, 0);
  // Trailing white space of an entry is dropped.
  EXPECT_EQ(find("deep.dat", "two/* \t;one").second, root_ + "/two/x/deep.dat");
}

TEST_F(FileFind, MisplacedAsterisksAreRefused) {
  for (const char* list : {"two/*x", "*", "two*", "two/x*/", "one;*two"}) {
    EXPECT_EQ(find("deep.dat", list).first, -1) << list;
  }
  // An earlier entry that finds the file ends the walk before a bad one.
  EXPECT_EQ(find("only1.dat", "one;*").first, static_cast<int64_t>(root_.size() + 14));
}

TEST_F(FileFind, TheFoundBufferMayBeTheNameBufferAndIsCutToItsSize) {
  char buf[300] = "only1.dat";
  int64_t n = file_find(buf, "one", buf, sizeof buf, nullptr);
  std::string expected = root_ + "/one/only1.dat";
  ASSERT_EQ(n, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), expected);

  char small[8];
  EXPECT_EQ(file_find("only1.dat", "one", small, sizeof small, nullptr), n);
  EXPECT_EQ(std::string(small, 8), expected.substr(0, 8));
}

TEST_F(FileFind, LongEntriesAndDeepTreesStayWithinTheLimits) {
  // A list entry of 300 characters and a tree deeper than 260 characters.
  std::string deep = "t";
  for (int i = 0; i < 30; ++i) deep += "/dddddddddd";
  dir_.write(deep + "/far.dat", "f");
  std::string list = std::string(300, 'q') + ";t/*;" + std::string(2000, ';');
  EXPECT_EQ(find("far.dat", list.c_str()).first, 0);
  EXPECT_EQ(find("only1.dat", (std::string(300, 'q') + ";one").c_str()).second,
            root_ + "/one/only1.dat");
}

TEST_F(FileFind, AFullPathBeyondTheFoundBufferIsNotAHit) {
  // Below a current directory deeper than 260 characters the full path of
  // a hit cannot be held: it is reported as not found, never as a length
  // with text that was not stored.
  if (vrx_test::on_windows())
    GTEST_SKIP() << "Windows keeps the current directory within 260 characters: a directory "
                    "this deep cannot be made current, and a list entry that long is refused";
  std::string deep = "d";
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(50, 'p');
  dir_.write(deep + "/f.dat", "f");
  ASSERT_EQ(chdir(dir_.file(deep).c_str()), 0);
  EXPECT_EQ(find("f.dat", ".").first, 0);
  EXPECT_EQ(find("f.dat", "./*").first, 0);
  EXPECT_EQ(find("f.dat", "").first, 0);
  EXPECT_EQ(find("./f.dat", "").first, 7);  // a name with a directory part is used as given
}

TEST(ErrorText, TextsOfCodesAndTheUnknownCodeText) {
  int64_t status = -1;
  const char* missing = file_errmsg(0, 2, &status);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(missing, "The system cannot find the file.");
  for (int64_t code : {2, 3, 5, 13, 14, 22, 64, 109, 206}) {
    const char* t = file_errmsg(0, code, nullptr);
    ASSERT_NE(t, nullptr);
    size_t len = std::strlen(t);
    EXPECT_GT(len, 0u) << code;
    EXPECT_LE(len, 256u);
    EXPECT_NE(t[len - 1], ' ') << code;
    EXPECT_NE(t[len - 1], '\n') << code;
    EXPECT_EQ(std::string(t).find("Unknown"), std::string::npos) << code;
  }
  EXPECT_STREQ(file_errmsg(0, -111, nullptr), "Unknown error code (value = -111 decimal)");
  EXPECT_STREQ(file_errmsg(0, 987654, nullptr), "Unknown error code (value = 987654 decimal)");
}

TEST(ErrorText, OnlyZeroOrAnOpenNumberGetsAText) {
  vrx_test::TempDir dir;
  int64_t n = open_text(dir.write("e.txt", "x\n"));
  int64_t status = -1;
  EXPECT_STREQ(file_errmsg(n, 5, &status), "Access is denied.");
  EXPECT_EQ(status, 0);
  for (int64_t bad : {n + 1, int64_t{1233}, int64_t{1298}, int64_t{-5}}) {
    status = -1;
    EXPECT_EQ(file_errmsg(bad, 2, &status), nullptr) << bad;
    EXPECT_EQ(status, 2) << bad;
  }
}

}  // namespace
