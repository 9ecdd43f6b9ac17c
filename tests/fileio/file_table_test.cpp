// The file table through the exported operations: numbers and their reuse,
// open modes and statuses, logical names, the pseudo-file "-", the text
// check, binary format detection, close, rewind and the queries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"

namespace {

// The status and code of one open; code is the file number on success and otherwise the code the
// layer reports.
struct Opened {
  int64_t status;
  int64_t code;
};

// Seeds code and status with -7 so an output the call never sets is visible, and checks that the
// return value repeats the status.
Opened open_file(int64_t mode, const std::string& name) {
  int64_t code = -7, status = -7;
  int64_t rc = file_open(mode, name.c_str(), &code, &status);
  EXPECT_EQ(rc, status);
  return {status, code};
}

// The seed -9 stays only if the query leaves format unset; the tests expect -1 for a number that
// is not open and for raw entries.
int64_t format_of(int64_t number) {
  int64_t format = -9;
  file_query(number, &format, nullptr, nullptr);
  return format;
}

// The 300-byte buffer holds the 260-character names tested below; len, not a terminator, bounds
// the string.
std::string name_of(int64_t number) {
  char buf[300];
  int64_t len = 0;
  file_name(number, buf, sizeof buf, &len, nullptr);
  return std::string(buf, static_cast<size_t>(len));
}

TEST(FileTable, NumbersAreLowestFreeFirstAndTheTableHoldsSixtyFour) {
  vrx_test::TempDir dir;
  std::string path = dir.write("a.txt", "x\n");
  std::vector<int64_t> numbers;
  for (int i = 0; i < 64; ++i) {
    Opened o = open_file(0, path);
    ASSERT_EQ(o.status, 0);
    // Numbers run from 1234 to 1297 for the 64 entries, which is why 1233 and 1298 are used as
    // out-of-range numbers below.
    EXPECT_EQ(o.code, 1234 + i);
    numbers.push_back(o.code);
  }
  Opened full = open_file(0, path);
  EXPECT_EQ(full.status, 5);
  EXPECT_EQ(full.code, 64);
  // Closed in descending order so that the reopens below show the choice is by lowest number, not
  // by order of closing.
  file_close(1240);
  file_close(1236);
  EXPECT_EQ(open_file(0, path).code, 1236);
  EXPECT_EQ(open_file(0, path).code, 1240);
  // The vector also holds 1236 and 1240, which were reopened, so this frees every entry and the
  // next open gets 1234 again.
  for (int64_t n : numbers) file_close(n);
  EXPECT_EQ(open_file(0, path).code, 1234);
}

TEST(FileTable, CloseAndRewindIgnoreNumbersThatAreNotOpen) {
  vrx_test::TempDir dir;
  int64_t n = open_file(0, dir.write("a.txt", "x\n")).code;
  // 0, 1233, 1298 and -1 lie outside the table, and n + 1 is in range but not open; none of them
  // may disturb n.
  for (int64_t bad : {int64_t{0}, int64_t{1233}, int64_t{1298}, int64_t{-1}, n + 1}) {
    file_close(bad);
    file_rewind(bad);
  }
  // Format 0 still being reported shows the stray closes and rewinds left n open.
  EXPECT_EQ(format_of(n), 0);
  file_close(n);
  file_close(n);  // twice: nothing happens
  EXPECT_EQ(format_of(n), -1);
}

TEST(FileTable, OpenStatusesAndCodes) {
  vrx_test::TempDir dir;
  std::string existing = dir.write("e.txt", "x\n");
  std::string unreadable = dir.write("locked.txt", "x\n");
  // Mode 0 leaves the file unreadable to others, but root can still open it, so the expected
  // status and code depend on the effective user.
  chmod(unreadable.c_str(), 0);
  bool root = geteuid() == 0;
  struct Case {
    const char* what;
    int64_t mode;
    std::string name;
    int64_t status;
    int64_t code;  // -1: a file number
  };
  const std::vector<Case> cases = {
      {"read a missing file", 0, dir.file("missing.txt"), 2, 2},
      {"read in a missing directory", 0, dir.file("no/such.txt"), 1, 3},
      {"write in a missing directory", 1, dir.file("no/such.txt"), 1, 3},
      {"update in a missing directory", 2, dir.file("no/such.txt"), 1, 3},
      {"binary read of a missing file", 10, dir.file("missing.bin"), 2, 2},
      {"empty name", 0, "", 3, 13},
      {"blank name", 1, "    ", 3, 13},
      {"a directory is not a file", 0, dir.path(), 1, 5},
      {"a directory is not a file to write", 1, dir.path(), 1, 5},
      {"an unreadable file", 0, unreadable, root ? 0 : 1, root ? -1 : 5},
      {"read an existing file", 0, existing, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o = open_file(c.mode, c.name);
    EXPECT_EQ(o.status, c.status);
    if (c.code >= 0) EXPECT_EQ(o.code, c.code);
    else EXPECT_GE(o.code, 1234);
    if (o.status == 0) file_close(o.code);
  }
  int64_t code = 0;
  // A null name gets the same status and code as an empty or blank one.
  EXPECT_EQ(file_open(0, nullptr, &code, nullptr), 3);
  EXPECT_EQ(code, 13);
}

TEST(FileTable, NamesBeyondTwoHundredSixtyCharactersAreRefusedNotCut) {
  vrx_test::TempDir dir;
  std::string base = dir.path() + "/";
  // Pads with 'n' so the name is exactly 260 characters; the temporary directory path must be
  // shorter than that.
  std::string name260 = base + std::string(260 - base.size(), 'n');
  ASSERT_EQ(name260.size(), 260u);
  // 260 characters is the longest name: it opens under its full name.
  Opened o = open_file(1, name260);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(name_of(o.code), name260);
  // The text is written so that the refused longer opens below can be shown not to have truncated
  // or rewritten this file; it becomes "keep\r\n" on close.
  file_write(o.code, "keep", 4, nullptr);
  file_close(o.code);

  // A longer name must not reach the file its first 260 characters name:
  // every mode is refused with code 206 and that file keeps its bytes.
  for (int64_t mode : {0, 1, 2, 10, 12, 100, 101}) {
    SCOPED_TRACE(mode);
    // 261 characters: the first 260 name the file created above.
    Opened longer = open_file(mode, name260 + "x");
    EXPECT_EQ(longer.status, 1);
    EXPECT_EQ(longer.code, 206);
  }
  EXPECT_EQ(vrx_test::read_file(name260), "keep\r\n");
  EXPECT_NE(access((name260 + "x").c_str(), F_OK), 0);

  int64_t type = 9, size[2] = {9, 9}, status = -1;
  // The too-long name is reported like a missing one: status 3, type -1 and a size of 0.
  EXPECT_EQ(file_query_name((name260 + "x").c_str(), &type, size, &status), 3);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(size[1], 0);
  char found[300];
  // file_find finds nothing for the 261-character name but does find the 260-character one.
  EXPECT_EQ(file_find((name260 + "x").c_str(), ".", found, sizeof found, nullptr), 0);
  EXPECT_GT(file_find(name260.c_str(), ".", found, sizeof found, nullptr), 0);

  // 5000 characters: a status, not an overrun.
  Opened h = open_file(0, std::string(5000, 'h'));
  EXPECT_EQ(h.status, 1);
  EXPECT_EQ(h.code, 206);
}

TEST(FileTable, RefusedOpensLeaveTheFileOnDiskAlone) {
  vrx_test::TempDir dir;
  std::string keep = dir.write("keep.txt", "precious\n");
  std::string holder = dir.write("h.txt", "x\n");
  std::vector<int64_t> numbers;
  // Sixty-four opens of one file fill the table, so every open below meets a full table.
  for (int i = 0; i < 64; ++i) numbers.push_back(open_file(0, holder).code);
  // With the table full, write and update opens neither truncate an
  // existing file nor create a missing one.
  struct Case {
    int64_t mode;
    std::string name;
  };
  const Case cases[] = {{1, keep}, {2, keep}, {11, keep}, {101, keep},
                        {1, dir.file("new1.txt")}, {2, dir.file("new2.txt")},
                        {12, dir.file("new3.bin")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Opened o = open_file(c.mode, c.name);
    // The same status 5 and code 64 as the 65th open in the first test.
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.code, 64);
  }
  EXPECT_EQ(vrx_test::read_file(keep), "precious\n");
  for (const char* f : {"new1.txt", "new2.txt", "new3.bin"})
    EXPECT_NE(access(dir.file(f).c_str(), F_OK), 0) << f;
  for (int64_t n : numbers) file_close(n);
}

TEST(FileTable, ModesTakenAsZeroAndTheRecordFormatOfEachMode) {
  vrx_test::TempDir dir;
  std::string text = dir.write("t.txt", "text\n");
  struct Case {
    int64_t mode;
    int64_t format;
  };
  // Invalid modes read text.
  for (Case c : {Case{7, 0}, Case{60, 0}, Case{-1, 0}, Case{13, 0}, Case{102, 0}, Case{1000, 0}}) {
    // Each odd mode opens an existing text file, reports format 0 and reads its first line like
    // mode 0.
    Opened o = open_file(c.mode, text);
    ASSERT_EQ(o.status, 0) << c.mode;
    EXPECT_EQ(format_of(o.code), c.format) << c.mode;
    char buf[4];
    int64_t count = 0;
    EXPECT_EQ(file_read(o.code, buf, 4, &count, nullptr), 0) << c.mode;
    file_close(o.code);
  }
  // Write modes keep the format their tens digit names (5 is 1); 101 raw.
  for (Case c : {Case{1, 0}, Case{11, 1}, Case{21, 2}, Case{31, 3}, Case{41, 4}, Case{51, 1},
                 Case{101, -1}}) {
    Opened o = open_file(c.mode, dir.file("w" + std::to_string(c.mode)));
    ASSERT_EQ(o.status, 0) << c.mode;
    EXPECT_EQ(format_of(o.code), c.format) << c.mode;
    char buf[4];
    int64_t count = 0;
    // On an entry whose format is not 0, the text calls are refused: file_read with 3 and
    // file_write with 6.
    if (c.format != 0) {
      EXPECT_EQ(file_read(o.code, buf, 4, &count, nullptr), 3) << c.mode;
      EXPECT_EQ(file_write(o.code, "x", 1, nullptr), 6) << c.mode;
    }
    file_close(o.code);
  }
  // Mode 100 on a text file skips the text check: the entry is raw, format -1, under the name as
  // given.
  Opened raw = open_file(100, text);
  ASSERT_EQ(raw.status, 0);
  EXPECT_EQ(format_of(raw.code), -1);
  EXPECT_EQ(name_of(raw.code), text);
  file_close(raw.code);
}

TEST(FileTable, LogicalNamesAreTakenFromTheEnvironment) {
  vrx_test::TempDir dir;
  dir.write("sub/f.dat", "data\n");
  std::string with_slash = dir.path() + "/";
  std::string with_backslash = dir.path() + "\\";
  // Relative names such as "DATA:sub/f.dat" are resolved from the temporary directory, where the
  // two directories made below exist.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  mkdir("  DATA:", 0755);  // where the unexpanded name leads
  // The directory the relative name leads to when DATA is empty or only separators and no
  // expansion happens.
  mkdir("DATA:sub", 0755);
  struct Case {
    const char* what;
    const char* value;  // of DATA; null: undefined
    std::string name;
    std::string expected;  // name the file is opened under
  };
  // Each expected name is what name_of reports: an expanded name is the value without trailing
  // separators, a backslash, then the rest without its leading separators; an unexpanded name
  // loses only trailing blanks.
  const std::vector<Case> cases = {
      {"separators after the colon skipped, trailing ones of the value dropped",
       with_backslash.c_str(), "  DATA:/sub/f.dat  ", dir.path() + "\\sub/f.dat"},
      {"a value ending in a slash", with_slash.c_str(), "DATA:sub/f.dat",
       dir.path() + "\\sub/f.dat"},
      {"undefined: the name as given, leading blanks kept", nullptr, "  DATA:/f.dat  ",
       "  DATA:/f.dat"},
      {"empty value: the name as given", "", "DATA:sub/f.dat", "DATA:sub/f.dat"},
      {"a value of only separators counts as empty", "//", "DATA:sub/g.dat", "DATA:sub/g.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vrx_test::set_env("DATA", c.value);
    int64_t code = 0, status = 0;
    // Mode 1 creates f.dat or g.dat if missing, so a status of 0 only needs the directory to
    // exist.
    file_open(1, c.name.c_str(), &code, &status);
    ASSERT_EQ(status, 0) << code;
    EXPECT_EQ(name_of(code), c.expected);
    file_close(code);
  }
}

TEST(FileTable, TextCheckOnTheFirstSixteenBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    int64_t status;
  };
  // Worked numbers from the rows: within 16 bytes, 6 control bytes pass and 7 fail; in a 4-byte
  // file, 2 fail and 1 passes; CR, LF and tab never count.
  const std::vector<Case> cases = {
      {"six control bytes pass", std::string("\x01\x02\x03\x04\x05\x06") + "abcdefghijkl\n", 0},
      {"seven control bytes fail", std::string("\x01\x02\x03\x04\x05\x06\x07") + "abcdefghijk\n", 4},
      {"bytes 0x7F and above count", "\x7f\x80\x90\xa0\xb0\xc0\xd0" + std::string("abcdefghijk\n"), 4},
      {"bad bytes after the first 16 are not looked at", std::string(16, 'a') + std::string(40, '\x01'), 0},
      {"line ends and tabs are text", std::string("\r\n\t\r\n\t\r\n\t\r\n\t\r\n\t\r\n\t\r\n"), 0},
      {"short file: half the bytes fail", std::string("ab\x01\x02"), 4},
      {"short file: under half pass", std::string("abc\x01"), 0},
      {"NUL bytes are binary", std::string(32, '\0'), 4},
      {"one printable byte is text", "x", 0},
      {"one line feed is text", "\n", 0},
      {"one control byte is not", "\x01", 4},
      {"empty file opens", "", 0},
  };
  vrx_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same file is rewritten for every row, so each open sees only that row's bytes.
    Opened o = open_file(0, dir.write("c.txt", c.bytes));
    EXPECT_EQ(o.status, c.status);
    if (c.status == 4) {
      // Every refusal by the text check gives code 13.
      EXPECT_EQ(o.code, 13);
    }
    if (o.status == 0) {
      // The block read by the check is the start of the first line.
      char buf[64];
      int64_t count = 0;
      int64_t rc = file_read(o.code, buf, 64, &count, nullptr);
      // An empty file gives 1 on its first read, the same result as the end of standard input
      // below; otherwise the first line reads normally.
      EXPECT_EQ(rc, c.bytes.empty() ? 1 : 0);
      // The first byte is compared only when it is not a line end, as a line end would not appear
      // in buf.
      if (rc == 0 && c.bytes[0] != '\r' && c.bytes[0] != '\n') {
        EXPECT_EQ(buf[0], c.bytes[0]);
      }
      file_close(o.code);
    }
  }
  // A refused file leaves its entry free.
  EXPECT_EQ(open_file(0, dir.write("ok.txt", "ok\n")).code, 1234);
}

// Each int is narrowed to one char, so values above 127 give their low byte.
std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(FileTable, BinaryFormatFromTheFirstLengthWord) {
  std::string pad(300, '\0');
  struct Case {
    const char* what;
    int64_t mode;
    std::string bytes;
    std::vector<int64_t> lengths;
    int64_t status;
    int64_t format;
  };
  // Worked example from the rows: bytes 00 01 00 00 read little-endian give 256, which the default
  // 8-byte words take with format 1, and a given length of 64 with format 3.
  const std::vector<Case> cases = {
      {"little-endian, 8-byte words by default", 10, bytes_of({0, 1, 0, 0}) + pad, {}, 0, 1},
      {"little-endian 256 = 4 x 64", 10, bytes_of({0, 1, 0, 0}) + pad, {64}, 0, 3},
      {"little-endian 256 = 8 x 32", 30, bytes_of({0, 1, 0, 0}) + pad, {32}, 0, 1},
      {"the first matching length decides", 10, bytes_of({0, 1, 0, 0}) + pad, {5, 64, 32}, 0, 3},
      {"a non-positive length ends the walk", 10, bytes_of({0, 1, 0, 0}) + pad, {5, 0, 64}, 0, 1},
      {"big-endian, 8-byte words", 10, bytes_of({0, 0, 0x10, 0}) + pad, {}, 0, 4},
      {"big-endian 4096 = 4 x 1024", 40, bytes_of({0, 0, 0x10, 0}) + pad, {1024}, 0, 2},
      {"length 0 in both orders", 10, bytes_of({0, 0, 0, 0}) + pad, {}, 4, -1},
      {"length beyond 0xFFFFF in both orders", 10, bytes_of({0x10, 0, 0, 0x10}) + pad, {}, 4, -1},
      {"largest little-endian length", 10, bytes_of({0xff, 0xff, 0x0f, 0}) + pad, {}, 0, 1},
      {"three bytes", 10, bytes_of({1, 0, 0}), {}, 4, -1},
      {"one byte", 20, bytes_of({1}), {}, 4, -1},
      {"empty file for reading", 10, "", {}, 4, -1},
      {"raw mode does no detection", 100, bytes_of({0, 0, 0, 0}), {}, 0, -1},
  };
  vrx_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("b.bin", c.bytes);
    int64_t code = 0, status = -1;
    std::vector<int64_t> lengths = c.lengths;
    // Padding with zeros ends the walk after the given lengths, as the "non-positive length" row
    // shows.
    lengths.resize(4, 0);
    // Null when no lengths are given, so the layer uses its own default.
    file_open_bin(c.mode, c.lengths.empty() ? nullptr : lengths.data(), path.c_str(), &code, &status);
    EXPECT_EQ(status, c.status);
    if (status == 4) {
      EXPECT_EQ(code, 13);
    }
    if (status == 0) {
      EXPECT_EQ(format_of(code), c.format);
      file_close(code);
    }
  }
}

TEST(FileTable, BinaryUpdateOfAnEmptyFileWritesAndOfAFullOneAppends) {
  vrx_test::TempDir dir;
  std::string empty = dir.write("empty.bin", "");
  Opened e = open_file(22, empty);
  ASSERT_EQ(e.status, 0);
  // An empty file gives no length word to detect, so the entry takes the mode's format 2.
  EXPECT_EQ(format_of(e.code), 2);
  file_close(e.code);

  // One record: an 8-byte length word pair around 8 data bytes, 16 bytes in all.
  std::string full = dir.write("full.bin", bytes_of({8, 0, 0, 0}) + std::string(8, 'd') +
                                               bytes_of({8, 0, 0, 0}));
  Opened f = open_file(22, full);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(format_of(f.code), 1);  // detected, not the mode's
  int64_t size[2] = {-1, -1};
  file_query(f.code, nullptr, size, nullptr);
  // The query reports the file's 16 bytes, and the size on disk afterwards shows the update open
  // and close added nothing.
  EXPECT_EQ(size[1], 16);
  file_close(f.code);
  EXPECT_EQ(vrx_test::read_file(full).size(), 16u);
}

TEST(FileTable, QueryCountsUnwrittenBytesAndSplitsTheSize) {
  vrx_test::TempDir dir;
  std::string path = dir.file("q.txt");
  Opened o = open_file(1, path);
  int64_t format = -9, size[2] = {-1, -1}, status = -1;
  EXPECT_EQ(file_query(o.code, &format, size, &status), 0);
  EXPECT_EQ(size[0], 0);
  EXPECT_EQ(size[1], 0);
  file_write(o.code, "12345678", 8, nullptr);
  file_query(o.code, &format, size, &status);
  EXPECT_EQ(format, 0);
  // 10 is the 8 characters plus "\r\n", still only in the buffer, as the empty file on disk shows.
  EXPECT_EQ(size[1], 10);
  EXPECT_EQ(vrx_test::read_file(path), "");
  file_close(o.code);

  // A closed number gives status 3 and resets format and size rather than leaving them unchanged.
  EXPECT_EQ(file_query(o.code, &format, size, &status), 3);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(format, -1);
  EXPECT_EQ(size[1], 0);

  // A size beyond 32 bits lands in the high word.
  std::string big = dir.file("big.dat");
  // Extends an empty file to 5 * 2^32 + 7 bytes, so the size has a high word of 5 and a low word
  // of 7.
  ASSERT_EQ(truncate(dir.write("big.dat", "").c_str(), (int64_t{5} << 32) + 7), 0);
  // Opened raw because mode 100 does no detection, while the NUL bytes of the extended file would
  // fail the text check.
  Opened b = open_file(100, big);
  ASSERT_EQ(b.status, 0);
  file_query(b.code, &format, size, nullptr);
  EXPECT_EQ(size[0], 5);
  EXPECT_EQ(size[1], 7);
  file_close(b.code);
}

TEST(FileTable, QueryByName) {
  vrx_test::TempDir dir;
  dir.write("f.dat", "12345");
  std::string readonly = dir.write("ro.dat", "123");
  chmod(readonly.c_str(), 0444);
  mkdir(dir.file("sub").c_str(), 0755);
  struct Case {
    std::string name;
    int64_t status;
    int64_t type;
    int64_t low;
  };
  std::vector<Case> cases = {
      {dir.file("f.dat"), 0, 0, 5},
      {dir.file("ro.dat"), 0, 0, 3},
      {dir.file("sub"), 0, 1, 0},
      {dir.file("missing"), 3, -1, 0},
      {dir.file("f.d?t"), 0, 0, 5},  // wildcards: the first match
      {dir.file("*.xyz"), 3, -1, 0},
      {"   ", 1, -1, 0},
      {"", 1, -1, 0},
  };
  // A device node is an entry the directory search finds that is neither
  // file nor directory. Windows keeps its devices out of the directories
  // (its "other" entries are files with only hidden or system set, which
  // Wine cannot store everywhere).
  if (!vrx_test::on_windows()) cases.push_back({"/dev/null", 0, 2, 0});
  // Types follow the rows: 0 for a file, 1 for a directory, 2 for other entries and -1 when
  // nothing is found; the high word is always 0 here.
  for (const Case& c : cases) {
    int64_t type = -9, size[2] = {-1, -1}, status = -1;
    EXPECT_EQ(file_query_name(c.name.c_str(), &type, size, &status), c.status) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size[0], 0) << c.name;
    EXPECT_EQ(size[1], c.low) << c.name;
  }
}

TEST(PseudoFile, DashIsStandardInputAndOutput) {
  // Standard input: a pipe holding two lines.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "one\r\ntwo\n", 9), 9);
  close(fds[1]);
  // The pipe's read end replaces file descriptor 0, so "-" reads these two lines.
  ASSERT_GE(dup2(fds[0], 0), 0);
  close(fds[0]);

  Opened in1 = open_file(0, "-");
  ASSERT_EQ(in1.status, 0);
  // " -" keeps its leading blank, so it names a file, which does not exist, rather than standard
  // input.
  Opened in2 = open_file(0, " - ");  // trailing blanks trimmed, leading kept
  EXPECT_NE(in2.status, 0);
  EXPECT_EQ(name_of(in1.code), "[stdin]");
  char buf[8];
  int64_t count = 0;
  EXPECT_EQ(file_read(in1.code, buf, 8, &count, nullptr), 0);
  // Both "\r\n" and "\n" end a line, and each line is padded with blanks to the 8-byte buffer.
  EXPECT_EQ(std::string(buf, 8), "one     ");
  EXPECT_EQ(file_read(in1.code, buf, 8, &count, nullptr), 0);
  EXPECT_EQ(std::string(buf, 8), "two     ");
  // 1 marks the end of the input after the last line.
  EXPECT_EQ(file_read(in1.code, buf, 8, &count, nullptr), 1);
  int64_t format = -9, size[2] = {-1, -1};
  EXPECT_EQ(file_query(in1.code, &format, size, nullptr), 0);
  EXPECT_EQ(format, 0);
  // Standard input reports format 0 and a size of 0.
  EXPECT_EQ(size[1], 0);
  // "-" can be opened again while already open, and that entry also names standard input.
  Opened in3 = open_file(0, "-");
  EXPECT_EQ(name_of(in3.code), "[stdin]");
  file_close(in1.code);
  file_close(in3.code);
  EXPECT_NE(fcntl(0, F_GETFD), -1);  // standard input stays open

  std::string out;
  {
    vrx_test::CaptureStdout capture;
    for (int64_t mode : {1, 2}) {
      Opened o = open_file(mode, "-");
      ASSERT_EQ(o.status, 0);
      EXPECT_EQ(name_of(o.code), "[stdout]");
      file_write(o.code, mode == 1 ? "out" : "append", mode == 1 ? 3 : 6, nullptr);
      file_rewind(o.code);  // a standard stream is left alone: nothing written yet
      file_close(o.code);
    }
    out = capture.text();
  }
  // Both modes write to standard output, each line ending in "\r\n", and the rewind did not
  // discard either line.
  EXPECT_EQ(out, "out\r\nappend\r\n");
  EXPECT_NE(fcntl(1, F_GETFD), -1);
}

TEST(PseudoFile, StandardOutputWithoutReaderGivesCode109NotADeadProcess) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The read end is closed first, so every write to the pipe fails.
  close(fds[0]);
  int saved = dup(1);
  ASSERT_GE(dup2(fds[1], 1), 0);
  close(fds[1]);
  int64_t code = 0, status = -1;
  file_open(1, "-", &code, &status);
  ASSERT_EQ(status, 0);
  // Together with its line end, 8190 characters overrun the buffer, so file_write must flush while
  // nothing reads the pipe.
  std::string text(8190, 'o');
  int64_t rc = file_write(code, text.data(), 8190, &status);
  file_close(code);  // the failed flush at close is not reported
  dup2(saved, 1);
  close(saved);
  // The test only reaches this check if writing to the closed pipe left the process running, with
  // code 109.
  EXPECT_EQ(rc, 109);
}

TEST(Rewind, TextReadStartsOverFromTheFirstLine) {
  vrx_test::TempDir dir;
  Opened o = open_file(0, dir.write("r.txt", "first\nsecond\n"));
  char buf[8];
  int64_t count = 0;
  file_read(o.code, buf, 8, &count, nullptr);
  file_read(o.code, buf, 8, &count, nullptr);
  // After both lines are consumed, the rewind must make the next read return the first line again.
  file_rewind(o.code);
  EXPECT_EQ(file_read(o.code, buf, 8, &count, nullptr), 0);
  EXPECT_EQ(std::string(buf, 8), "first   ");
  file_close(o.code);
}

}  // namespace
