// pathtouncname and unctopathname over a machine described by the test: the
// three match forms, the longest prefix, every status, the buffer limits and
// the awkward names (only separators, mixed separators, 259 to 261
// characters).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "platform/platform.h"
#include "test_support.h"
#include "vrx_platform.h"

namespace {

using fake_machine::machine;
using vrx::os::LocationKind;

std::string cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// What a full local name starts with before its first separator: nothing on
// POSIX, the current drive ("c:", lower case as the conversions give it) on
// Windows, where "/Proj" names a directory of the current drive and its
// full name is "c:/Proj". The machines below are described, and their
// local results expected, in full names.
std::string drive() {
  if (!vrx_test::on_windows()) return "";
  std::string here = cwd();
  if (here.size() < 2 || here[1] != ':') return "";
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(here[0])))) +
         ":";
}

// Host NODE1 shares /Proj as Data, /Proj/Run as Run and /opt/Tools/ as
// Tools; /mnt/X is a network mount of \\srv\vol; /media/cd is nothing.
void describe_machine() {
  const std::string d = drive();
  machine.shares = {{"Data", d + "/Proj"}, {"Run", d + "/Proj/Run"}, {"Tools", d + "/opt/Tools/"},
                    {"NoPath", ""}};
  machine.locations = {{d + "/mnt/X", "\\\\srv\\vol", LocationKind::network},
                       {d + "/media/cd", "", LocationKind::other}};
  fake_machine::install();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

enum class Op { to_unc, to_path };

struct Case {
  Op op;
  std::string input;
  int32_t status;
  std::string out;
};

int32_t convert(Op op, const char* input, char* out, int32_t size) {
  return op == Op::to_unc ? pathtouncname(input, out, size) : unctopathname(input, out, size);
}

// Each case converted into a buffer of `size` bytes filled with '#'
// beforehand: its status and the whole text written.
template <size_t size, typename Cases>
void expect_conversions(const Cases& cases) {
  for (const Case& c : cases) {
    char out[size];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(convert(c.op, c.input.c_str(), out, sizeof out), c.status) << c.input;
    EXPECT_EQ(std::string(out), c.out) << c.input;
  }
}

TEST(UncNames, ConversionsOfOneMachine) {
  describe_machine();
  const std::string here = lower(cwd());
  const std::string d = drive();
  const std::vector<Case> cases = {
      // Below a share; the longer of two prefixes wins.
      {Op::to_unc, "/Proj/Run/a.dat", 0, "//node1/run/a.dat"},
      {Op::to_unc, "/Proj/Other/A.dat", 0, "//node1/data/other/a.dat"},
      {Op::to_unc, "/opt/Tools/bin", 0, "//node1/tools/bin"},
      // The share's own directory: the UNC prefix without its final slash.
      {Op::to_unc, "/Proj", 0, "//node1/data"},
      {Op::to_unc, "/proj/run", 0, "//node1/run"},
      // A name that only begins with the share's characters is not in it.
      {Op::to_unc, "/Projects/x", 1, d + "/projects/x"},
      // Mixed separators and relative parts.
      {Op::to_unc, "\\Proj/Run\\..\\A.DAT", 0, "//node1/data/a.dat"},
      // A network mount.
      {Op::to_unc, "/mnt/X/dir/f", 0, "//srv/vol/dir/f"},
      {Op::to_unc, "/media/cd/f", 1, d + "/media/cd/f"},
      // A UNC name is only normalised.
      {Op::to_unc, "\\\\HOST\\Share\\x", 0, "//host/share/x"},
      {Op::to_unc, "/\\NODE1/Data", 0, "//node1/data"},
      // Relative names are made full first.
      {Op::to_unc, "Sub\\F.dat", 1, here + "/sub/f.dat"},

      {Op::to_path, "\\\\NODE1\\Data\\run\\a.dat", 0, d + "/proj/run/a.dat"},
      {Op::to_path, "//node1/run/x", 0, d + "/proj/run/x"},
      {Op::to_path, "//node1/data", 0, d + "/proj"},
      {Op::to_path, "//node1/data/", 0, d + "/proj/"},
      {Op::to_path, "//node1/tools", 0, d + "/opt/tools"},
      {Op::to_path, "//SRV/vol/dir/f", 0, d + "/mnt/x/dir/f"},
      {Op::to_path, "//node1/database/x", 1, "//node1/database/x"},
      {Op::to_path, "\\\\Other\\Data\\x", 1, "//other/data/x"},
      // A local path comes back full and normalised with status 1.
      {Op::to_path, "/Proj/x/../Y", 1, d + "/proj/y"},
      {Op::to_path, "Rel/B", 1, here + "/rel/b"},

      // Names of separators only.
      {Op::to_unc, "\\\\", 0, "//"},
      {Op::to_unc, "///", 0, "///"},
      {Op::to_unc, "/", 1, d + "/"},
      {Op::to_unc, "\\", 1, d + "/"},
      {Op::to_path, "\\/", 1, "//"},
      {Op::to_path, "/\\/", 1, "///"},
      {Op::to_path, "\\", 1, d + "/"},
  };
  expect_conversions<300>(cases);
  EXPECT_EQ(machine.held, 0);  // both snapshots released after the build
}

TEST(UncNames, EmptyOrNullInputGivesFourAndAnEmptyResult) {
  describe_machine();
  for (Op op : {Op::to_unc, Op::to_path}) {
    char out[16] = "previous";
    EXPECT_EQ(convert(op, "", out, sizeof out), 4);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "previous");
    EXPECT_EQ(convert(op, nullptr, out, sizeof out), 4);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(convert(op, nullptr, nullptr, 0), 4);
  }
}

// The result with its terminator must fit: one byte short gives 2 (converted)
// or 3 (not converted); the output then holds nothing usable.
TEST(UncNames, ResultsThatDoNotFitTheBuffer) {
  describe_machine();
  struct SizeCase {
    Op op;
    std::string input;
    std::string result;
    int32_t fits;
    int32_t too_small;
  };
  const std::string d = drive();
  const std::vector<SizeCase> cases = {
      {Op::to_unc, "/Proj/Run/a.dat", "//node1/run/a.dat", 0, 2},
      {Op::to_unc, "/Proj", "//node1/data", 0, 2},
      {Op::to_unc, "/elsewhere/a", d + "/elsewhere/a", 1, 3},
      {Op::to_path, "//node1/data/a", d + "/proj/a", 0, 2},
      {Op::to_path, "//else/a", "//else/a", 1, 3},
      {Op::to_path, "/local/a", d + "/local/a", 1, 3},
  };
  for (const SizeCase& c : cases) {
    int32_t exact = static_cast<int32_t>(c.result.size());
    char out[64];
    EXPECT_EQ(convert(c.op, c.input.c_str(), out, exact + 1), c.fits) << c.input;
    EXPECT_EQ(std::string(out), c.result) << c.input;
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(convert(c.op, c.input.c_str(), out, exact), c.too_small) << c.input;
    EXPECT_EQ(out[exact], '#') << c.input;  // never written beyond the given size
    // No buffer at all: nothing can be delivered, and nothing is written.
    EXPECT_EQ(convert(c.op, c.input.c_str(), nullptr, 50), c.too_small) << c.input;
  }
  // A UNC name given to pathtouncname is cut to the buffer: status 2.
  char out[8];
  EXPECT_EQ(pathtouncname("\\\\Host\\Share", out, sizeof out), 2);
  EXPECT_STREQ(out, "//host/");
}

TEST(UncNames, OutputMayBeTheInputBuffer) {
  describe_machine();
  char buf[64] = "/Proj/Run/A.dat";
  EXPECT_EQ(pathtouncname(buf, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "//node1/run/a.dat");
  EXPECT_EQ(unctopathname(buf, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), drive() + "/proj/run/a.dat");
  std::strcpy(buf, "\\\\X\\Y");
  EXPECT_EQ(pathtouncname(buf, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "//x/y");
}

// Full names are held in 260 bytes: 259 characters convert, longer names are
// refused with 3 rather than cut to a name that may lie in another share.
TEST(UncNames, NamesOf259To261Characters) {
  describe_machine();
  const std::string d = drive();
  auto local = [&d](size_t n) {
    std::string s = d + "/Proj/";
    return s + std::string(n - s.size(), 'f');
  };
  auto unc = [](size_t n) {
    std::string s = "//node1/data/";
    return s + std::string(n - s.size(), 'f');
  };
  char out[600];
  EXPECT_EQ(pathtouncname(local(259).c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "//node1/data/" + std::string(253 - d.size(), 'f'));
  EXPECT_EQ(unctopathname(unc(259).c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), d + "/proj/" + std::string(246, 'f'));
  EXPECT_EQ(unctopathname(local(259).c_str(), out, sizeof out), 1);
  for (size_t n : {260, 261}) {
    std::strcpy(out, "previous");
    EXPECT_EQ(pathtouncname(local(n).c_str(), out, sizeof out), 3) << n;
    EXPECT_STREQ(out, "") << n;
    EXPECT_EQ(unctopathname(unc(n).c_str(), out, sizeof out), 3) << n;
    EXPECT_EQ(unctopathname(local(n).c_str(), out, sizeof out), 3) << n;
    EXPECT_STREQ(out, "") << n;
  }
  // A UNC name given to pathtouncname is copied whole, whatever its length.
  std::string long_unc = "//h/s/" + std::string(400, 'x');
  EXPECT_EQ(pathtouncname(long_unc.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), long_unc);
}

// Two shares of one directory: the one listed first is the answer; both UNC
// names lead back to the directory.
TEST(UncNames, TwoSharesOfOneDirectory) {
  const std::string d = drive();
  machine.shares = {{"Second", d + "/d"}, {"First", d + "/d"}};
  fake_machine::install();
  char out[64];
  EXPECT_EQ(pathtouncname("/d/x", out, sizeof out), 0);
  EXPECT_STREQ(out, "//node1/second/x");
  EXPECT_EQ(unctopathname("//node1/first/x", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), d + "/d/x");
}

// A share or a network mount of the root directory: its UNC name without a
// final slash leads back to "/" (or "c:/"), never to an empty name.
TEST(UncNames, TheRootDirectoryAsAPrefix) {
  const std::string d = drive();
  machine.shares = {{"Root", d + "/"}, {"Drive", "c:/"}};
  machine.locations = {{d + "/", "//srv/sysroot", LocationKind::network}};
  fake_machine::install();
  const Case cases[] = {
      {Op::to_path, "//node1/root", 0, d + "/"},
      {Op::to_path, "\\\\SRV\\SysRoot", 0, d + "/"},
      {Op::to_path, "//node1/root/", 0, d + "/"},
      {Op::to_path, "//srv/sysroot/etc/x", 0, d + "/etc/x"},
      // A drive's root likewise keeps its slash: "c:" alone would name the
      // current directory of drive C.
      {Op::to_path, "//node1/drive", 0, "c:/"},
      {Op::to_path, "//node1/drive/x", 0, "c:/x"},
      {Op::to_unc, "/", 0, "//node1/root/"},
      {Op::to_unc, "/Etc/x", 0, "//node1/root/etc/x"},
  };
  expect_conversions<64>(cases);
  // "/" and its terminator need two bytes (four for "c:/").
  char out[8];
  const int32_t room = static_cast<int32_t>(d.size()) + 2;
  EXPECT_EQ(unctopathname("//node1/root", out, room - 1), 2);
  EXPECT_EQ(unctopathname("//node1/root", out, room), 0);
  EXPECT_EQ(std::string(out), d + "/");
}

// Source strings the table would have to cut (more than 255 characters) make
// no pair: a cut path would take in names outside the share.
TEST(UncNames, OverlongSourceStringsMakeNoPair) {
  const std::string d = drive();
  std::string deep = d + "/" + std::string(255 - d.size(), 'd');  // 256 characters
  machine.shares = {{"Deep", deep}, {std::string(256, 'n'), d + "/n"}, {"Ok", d + "/ok"}};
  fake_machine::install();
  char out[600];
  std::string cut_below = deep.substr(0, 255) + "/x";  // what a cut prefix would match
  EXPECT_EQ(pathtouncname(cut_below.c_str(), out, sizeof out), 1);
  EXPECT_EQ(pathtouncname("/n/x", out, sizeof out), 1);
  EXPECT_EQ(pathtouncname("/ok/x", out, sizeof out), 0);
  EXPECT_STREQ(out, "//node1/ok/x");
  ASSERT_NE(vrx::platform::platform_state.unc_table, nullptr);
  EXPECT_EQ(vrx::platform::platform_state.unc_table->pair_count, 1u);
}

// The lists are sorted by key length, longest first, equal lengths in byte
// order; both lists hold the same pairs.
TEST(UncNames, TableListsAreSorted) {
  machine.shares = {{"b", "/bb"}, {"a", "/ab"}, {"long", "/a/b/c"}, {"c", "/c"}};
  machine.locations = {{"/m", "//s/v", LocationKind::network}};
  fake_machine::install();
  char out[64];
  ASSERT_EQ(pathtouncname("/x", out, sizeof out), 1);
  const vrx::platform::UncTable* t = vrx::platform::platform_state.unc_table;
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->pair_count, 5u);
  ASSERT_EQ(t->substitute_count, 0u);
  std::vector<std::string> to_unc, to_path;
  for (uint32_t i = 0; i < t->pair_count; ++i) {
    to_unc.emplace_back(t->to_unc[i].key, t->to_unc[i].key_length);
    to_path.emplace_back(t->to_path[i].key, t->to_path[i].key_length);
    EXPECT_EQ(std::strlen(t->to_unc[i].value), t->to_unc[i].value_length);
  }
  EXPECT_EQ(to_unc, (std::vector<std::string>{"/a/b/c/", "/ab/", "/bb/", "/c/", "/m/"}));
  EXPECT_EQ(to_path, (std::vector<std::string>{"//node1/long/", "//node1/a/", "//node1/b/",
                                               "//node1/c/", "//s/v/"}));
}

// Substituted drives (a drive standing for a directory) resolve before the
// second lookup. Full paths never start with a drive here, so the step is
// shown on the table itself.
TEST(UncNames, SubstitutedDrivesResolveToTheirDirectory) {
  machine.shares = {{"Data", "C:\\Proj"}};
  machine.locations = {{"S:\\", "C:\\Proj\\", LocationKind::substituted},
                       {"T:\\", "D:\\Other", LocationKind::substituted},
                       {"bad", "C:\\x", LocationKind::substituted}};
  fake_machine::install();
  char out[64];
  ASSERT_EQ(pathtouncname("/x", out, sizeof out), 1);
  const vrx::platform::UncTable* t = vrx::platform::platform_state.unc_table;
  ASSERT_EQ(t->substitute_count, 2u);
  EXPECT_STREQ(t->substitutes[0].key, "s:");
  EXPECT_STREQ(t->substitutes[0].value, "c:/proj");  // without its final slash
  char work[2 * vrx::platform::kPathBuffer];
  ASSERT_TRUE(vrx::platform::unc_resolve_substitute("s:/run/a.dat", work));
  EXPECT_STREQ(work, "c:/proj/run/a.dat");
  EXPECT_EQ(vrx::platform::unc_lookup(t->to_unc, t->pair_count, work,
                                      static_cast<uint32_t>(std::strlen(work)), out, sizeof out),
            0);
  EXPECT_STREQ(out, "//node1/data/run/a.dat");
  ASSERT_TRUE(vrx::platform::unc_resolve_substitute("t:", work));
  EXPECT_STREQ(work, "d:/other");
  EXPECT_FALSE(vrx::platform::unc_resolve_substitute("u:/x", work));
  EXPECT_FALSE(vrx::platform::unc_resolve_substitute("s", work));
}

TEST(UncNames, NormalisingCopyAlwaysTerminates) {
  char buf[8];
  EXPECT_EQ(vrx::platform::normalise_copy(buf, "A\\B/c", sizeof buf), 6u);
  EXPECT_STREQ(buf, "a/b/c");
  // Filled: the terminator takes the last place.
  EXPECT_EQ(vrx::platform::normalise_copy(buf, "ABCDEFGHIJ", sizeof buf), 8u);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(vrx::platform::normalise_copy(buf, "X", 1), 1u);
  EXPECT_STREQ(buf, "");
}

}  // namespace
