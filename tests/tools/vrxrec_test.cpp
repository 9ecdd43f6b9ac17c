// vrxrec run as a user runs it: its output lines, its messages on standard
// error naming the file and the record, and its exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool with `args`; `prefix` is shell text run before it (limits,
// environment) in the same shell.
ToolRun vrxrec(const std::string& args, const vrx_test::TempDir& dir, const std::string& prefix = "") {
  std::string err_file = dir.file("stderr.txt");
  std::string command = prefix + std::string(VRXREC_PROGRAM) + " " + args + " 2>" + err_file;
  ToolRun r{-1, "", ""};
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = vrx_test::read_file(err_file);
  return r;
}

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }
std::string be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }
std::string rec_le(const std::string& d) { return le32(d.size()) + d + le32(d.size()); }
std::string rec_be(const std::string& d) { return be32(d.size()) + d + be32(d.size()); }
uint64_t bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

// Names in `dir` that start with a dot: temporary files a conversion left.
std::vector<std::string> hidden_files(const vrx_test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

TEST(Vrxrec, HelpVersionAndUsageErrors) {
  vrx_test::TempDir dir;
  ToolRun r = vrxrec("--help", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Exit status"), std::string::npos);
  r = vrxrec("--version", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("vrxrec ", 0), 0u);
  EXPECT_EQ(vrxrec("", dir).status, 2);
  EXPECT_EQ(vrxrec("dump", dir).status, 2);
  EXPECT_EQ(vrxrec("convert a b --to 7", dir).status, 2);
}

TEST(Vrxrec, InfoAndListInEachFormat) {
  vrx_test::TempDir dir;
  struct Case {
    std::string bytes;
    const char* options;
    const char* format_line;
    const char* words;  // word count shown for the first record
  };
  const Case cases[] = {
      {rec_le(le64(1) + le64(2)) + rec_le(""), "", "format 1 (little-endian length words, 8-byte words)", "2 words"},
      {rec_be(be64(1) + be64(2)) + rec_be(""), "", "format 4 (big-endian length words, 8-byte words)", "2 words"},
      {rec_le(le64(1) + le64(2)) + rec_le(""), "--words 4", "format 3 (little-endian length words, 4-byte words)", "4 words"},
      {rec_be(be64(1) + be64(2)) + rec_be(""), "-f 2", "format 2 (big-endian length words, 4-byte words)", "4 words"},
  };
  // A big-endian first length of 2048 also reads as a little-endian length.
  std::string wide = dir.write("w.bin", rec_be(std::string(2048, '\x11')));
  ToolRun w = vrxrec("-f 2 info " + wide, dir);
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.out, wide + ": format 2 (big-endian length words, 4-byte words), 2056 bytes\n");
  for (const Case& c : cases) {
    std::string path = dir.write("f.bin", c.bytes);
    ToolRun r = vrxrec(std::string(c.options) + " list " + path, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.format_line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("record 1: offset 0, 16 bytes, ") + c.words), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("record 2: offset 24, 0 bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 records"), std::string::npos) << r.out;
    r = vrxrec(std::string(c.options) + " info " + path, dir);
    EXPECT_EQ(r.out, path + ": " + c.format_line + ", 32 bytes\n");
  }
}

TEST(Vrxrec, DumpAsIntegersAndReals) {
  vrx_test::TempDir dir;
  std::string eight = dir.write("e.bin", rec_be(be64(7)) + rec_be(be64(bits(1.5)) + be64(bits(-0.25))));
  ToolRun r = vrxrec("dump " + eight + " -r 2 --as real", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "record 2: 16 bytes\n1.5\n-0.25\n");
  r = vrxrec("dump " + eight + " --as int", dir);
  EXPECT_EQ(r.out, "record 1: 8 bytes\n7\n");
  r = vrxrec("dump " + eight + " -r 1 --width 4", dir);  // 4-byte values of an 8-byte-word file
  EXPECT_EQ(r.out, "record 1: 8 bytes\n0\n7\n");
  std::string four = dir.write("f.bin", rec_be(be32(0xFFFFFFFE) + be32(0x3FC00000)));
  r = vrxrec("-f 2 dump " + four, dir);
  EXPECT_EQ(r.out, "record 1: 8 bytes\n-2\n1069547520\n");
  r = vrxrec("-f 2 dump " + four + " --as real", dir);
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "1.5\n");
  r = vrxrec("dump " + eight + " -r 3", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("record 3: no such record"), std::string::npos) << r.err;
}

TEST(Vrxrec, ConvertBetweenFormats) {
  vrx_test::TempDir dir;
  std::string in = dir.write("in.bin", rec_le(le64(bits(1.5)) + le64(bits(-2.0))) + rec_le(le64(bits(3.0))));
  std::string out = dir.file("out.bin");
  ToolRun r = vrxrec("convert " + in + " " + out + " --to 2 --type real", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vrx_test::read_file(out),
            rec_be(be32(0x3FC00000) + be32(0xC0000000)) + rec_be(be32(0x40400000)));
  // And back: the same bytes.
  std::string back = dir.file("back.bin");
  r = vrxrec("-f 2 convert " + out + " " + back + " --to 1 --type real", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vrx_test::read_file(back), vrx_test::read_file(in));
}

TEST(Vrxrec, DamagedFilesNameTheFileAndTheRecord) {
  vrx_test::TempDir dir;
  struct Case {
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {rec_le(le64(1)) + le32(8) + le64(2) + le32(9), "record 2: trailing length word differs from the leading one"},
      {rec_le(le64(1)) + le32(16) + le64(2), "record 2: the file ends inside the record"},
      {rec_le(le64(1)) + std::string("\x08\x00", 2), "record 2: the file ends inside a length word"},
      {rec_le(le64(1)) + le32(0xFFFFFFF0) + le64(2), "record 2: the file ends inside the record"},
  };
  for (const Case& c : cases) {
    std::string path = dir.write("bad.bin", c.bytes);
    for (const char* command : {"list ", "dump -r 2 ", "convert --to 4 "}) {
      std::string args = std::string(command) + path + (command[0] == 'c' ? " " + dir.file("o.bin") : "");
      ToolRun r = vrxrec(args, dir);
      EXPECT_EQ(r.status, 1) << args;
      EXPECT_EQ(r.err, "vrxrec: " + path + ": " + c.message + "\n") << args;
    }
    // The conversion stopped at the damage: no output, not even in part.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.bin"))) << c.message;
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{}) << c.message;
  }
  ToolRun r = vrxrec("list " + dir.file("missing.bin"), dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vrxrec: " + dir.file("missing.bin") + ": ", 0), 0u);
  r = vrxrec("list " + dir.write("text.bin", "hello"), dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("not a binary record file"), std::string::npos);
}

// Every record comes out, with its length and its bytes, each element
// reversed where the byte order changes; values are converted only where
// the word width changes.
TEST(Vrxrec, ConvertKeepsEveryRecordAndItsBytes) {
  struct Case {
    const char* name;
    std::string input;
    const char* options;
    std::string output;
    const char* before = "";  // options of the input, ahead of the subcommand
  };
  const Case cases[] = {
      {"big- to little-endian reverses each word and keeps the empty record",
       rec_be(be64(bits(1.0)) + be64(bits(-2.5))) + rec_be("") + rec_be(be64(bits(3.0))), "--to 1",
       rec_le(le64(bits(1.0)) + le64(bits(-2.5))) + rec_le("") + rec_le(le64(bits(3.0)))},
      {"4-byte elements of an 8-byte-word file", rec_le(le32(1) + le32(0xFFFFFFFE)),
       "--to 4 --width 4", rec_be(be32(1) + be32(0xFFFFFFFE))},
      {"4-byte words between the byte orders", rec_be(be32(7) + be32(0x3FC00000)) + rec_be(""),
       "--to 3", rec_le(le32(7) + le32(0x3FC00000)) + rec_le(""), "-f 2 "},
      {"16-byte elements", rec_le(le64(1) + le64(2)), "--to 4 --width 16",
       rec_be(be64(2) + be64(1))},
      {"raw bytes keep their order", rec_le("abcdefgh"), "--to 4 --type raw", rec_be("abcdefgh")},
      {"raw bytes are not narrowed", rec_le("abcdefgh"), "--to 2 --type raw", rec_be("abcdefgh")},
      {"integers widened", rec_be(be32(0xFFFFFFFE) + be32(5)), "--to 1 --type int",
       rec_le(le64(uint64_t(-2)) + le64(5)), "-f 2 "},
      {"integers narrowed", rec_le(le64(uint64_t(-7)) + le64(2147483647)) + rec_le(""),
       "--to 2 --type int", rec_be(be32(uint32_t(-7)) + be32(2147483647)) + rec_be("")},
      {"the same format copies", rec_be(be64(9)), "--to 4", rec_be(be64(9))},
  };
  for (const Case& c : cases) {
    vrx_test::TempDir dir;
    std::string in = dir.write("in.bin", c.input);
    std::string out = dir.write("out.bin", "an older file");  // replaced whole
    ToolRun r = vrxrec(std::string(c.before) + "convert " + in + " " + out + " " + c.options, dir);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(vrx_test::read_file(out), c.output) << c.name;
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{}) << c.name;
  }
}

// What cannot be converted exactly is refused with the record and the
// reason, and an existing output stays as it was.
TEST(Vrxrec, ConvertRefusesWhatItCannotKeepExactly) {
  struct Case {
    const char* name;
    std::string input;
    const char* options;
    int status;
    std::string message;  // after "vrxrec: "; IN stands for the input's path
    const char* before = "";  // options of the input, ahead of the subcommand
  };
  const std::string wide_first = rec_le(std::string(600000, '\x01'));
  const Case cases[] = {
      {"a record of no whole elements",
       rec_le(le64(1)) + rec_le(std::string(17, 'x')), "--to 4", 4,
       "IN: record 2: 17 bytes are not a whole number of 8-byte elements"},
      {"a record of no whole output words", rec_le(le64(1)) + rec_le(std::string(17, 'x')),
       "--to 1 --type raw", 4,
       "IN: record 2: 17 bytes cannot be written to format 1, whose records hold whole 8-byte words"},
      {"4-byte elements left over", rec_le(le64(1)) + rec_le(std::string(12, 'x')), "--to 4 --width 8", 4,
       "IN: record 2: 12 bytes are not a whole number of 8-byte elements"},
      {"an integer that needs 8 bytes", rec_le(le64(3)) + rec_le(le64(5) + le64(uint64_t(1) << 40)),
       "--to 3 --type int", 4,
       "IN: record 2: value 2 (1099511627776) does not fit a 4-byte integer: it would read back as 0"},
      {"a real beyond the 4-byte range", rec_le(le64(bits(1e300))), "--to 2 --type real", 4,
       "IN: record 1: value 1 (1.0000000000000001e+300) does not fit a 4-byte real: it would read "
       "back as inf"},
      {"a real that needs 8 bytes", rec_le(le64(bits(0.5)) + le64(bits(0.1))), "--to 3 --type real", 4,
       "IN: record 1: value 2 (0.10000000000000001) does not fit a 4-byte real: it would read back "
       "as 0.10000000149011612"},
      {"a first record too long to be recognised once widened", wide_first, "--to 1 --type int", 4,
       "IN: record 1: would take 1200000 bytes, more than a first record may hold for the output "
       "to be recognised as a record file (1048575)", "-f 3 "},
      {"a change of word width without a kind", rec_le(le64(1)), "--to 3", 2,
       "format 1 has 8-byte words and format 3 4-byte words: say what the words hold with --type "
       "int or --type real (or raw to keep the bytes as they stand)"},
      {"an element width for raw bytes", rec_le(le64(1)), "--to 4 --type raw --width 4", 2,
       "--width has no meaning with --type raw, whose bytes are never reordered"},
      {"an element width across a change of word width", rec_le(le64(1)),
       "--to 2 --type int --width 4", 2,
       "--width 4 with a change of word width: the values are 8-byte words"},
  };
  for (const Case& c : cases) {
    vrx_test::TempDir dir;
    std::string in = dir.write("in.bin", c.input);
    std::string out = dir.write("out.bin", "an older file");
    ToolRun r = vrxrec(std::string(c.before) + "convert " + in + " " + out + " " + c.options, dir);
    std::string message = c.message;
    if (message.rfind("IN", 0) == 0) message.replace(0, 2, in);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, "vrxrec: " + message + "\n") << c.name;
    EXPECT_EQ(vrx_test::read_file(out), "an older file") << c.name;
    EXPECT_EQ(vrx_test::read_file(in), c.input) << c.name;
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{}) << c.name;
  }
}

// The output replaces its target only when written whole: a write that
// fails (here the file size limit, EFBIG), the input named as the output,
// or an output folder that is missing leave every file as it was.
TEST(Vrxrec, ConvertReplacesTheOutputWholeOrNotAtAll) {
  vrx_test::TempDir dir;
  std::string data = rec_le(std::string(4000, '\x01'));
  std::string in = dir.write("in.bin", data + data + data);
  std::string out = dir.write("out.bin", "an older file");
  // 4 blocks of 1 KiB: the second record no longer fits.
  ToolRun r = vrxrec("convert " + in + " " + out + " --to 4", dir, "trap '' XFSZ; ulimit -f 4; ");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vrxrec: " + out + ": ", 0), 0u) << r.err;
  EXPECT_EQ(vrx_test::read_file(out), "an older file");
  EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});

  // The input as its own output, also under another name.
  std::string link = dir.file("link.bin");
  ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
  for (const std::string& same : {in, link}) {
    r = vrxrec("convert " + in + " " + same + " --to 4", dir);
    EXPECT_EQ(r.status, 2) << same;
    EXPECT_EQ(r.err, "vrxrec: " + same + ": is the input file; write the conversion to another file\n");
    EXPECT_EQ(vrx_test::read_file(in), data + data + data);
  }

  // A narrowing is read back: not possible from a device.
  r = vrxrec("convert " + in + " /dev/null --to 3 --type int", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vrxrec: /dev/null: is not a regular file; a narrowing is checked by reading its output back\n");

  r = vrxrec("convert " + in + " " + dir.file("none/out.bin") + " --to 4", dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vrxrec: " + dir.file("none/out.bin") + ": cannot create a temporary file beside it: ", 0), 0u)
      << r.err;

  // Written whole, a link to the output stays a link: the file it names
  // is replaced, with the permissions it had.
  std::string target = dir.write("target.bin", "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::string to_target = dir.file("to_target.bin");
  ASSERT_EQ(symlink(target.c_str(), to_target.c_str()), 0);
  r = vrxrec("convert " + in + " " + to_target + " --to 1", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(to_target));
  EXPECT_EQ(vrx_test::read_file(target), data + data + data);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
}

// Output that does not reach standard output is an error: a message
// naming the tool and the cause, exit status 3.
TEST(Vrxrec, UnwrittenStandardOutputFails) {
  vrx_test::TempDir dir;
  std::string in = dir.write("in.bin", rec_le(le64(1)) + rec_le(le64(2)));
  for (const std::string& args : {"list " + in, "dump -r 2 " + in, std::string("--help")}) {
    ToolRun r = vrxrec(args + " >/dev/full", dir);
    EXPECT_EQ(r.status, 3) << args;
    EXPECT_EQ(r.err, "vrxrec: standard output: " + std::string(std::strerror(ENOSPC)) + "\n") << args;
  }
}

// Memory that runs out ends the tool with a message and exit status 3,
// not an uncaught exception.
TEST(Vrxrec, LackOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's operator new reports a failed allocation and aborts
  // instead of throwing, and its reserved address space rules out a limit.
  GTEST_SKIP() << "AddressSanitizer's operator new never throws std::bad_alloc";
#endif
  vrx_test::TempDir dir;
  // A record of 64 MiB read whole, with less memory than that.
  std::string path = dir.write("big.bin", rec_le(le64(1)) + rec_le(std::string(64 << 20, '\x02')));
  ToolRun r = vrxrec("dump -r 2 " + path, dir, "ulimit -v 49152; ");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vrxrec: out of memory\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
