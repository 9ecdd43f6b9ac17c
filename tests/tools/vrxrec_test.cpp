// vrxrec run as a user runs it: its output lines, its messages on standard
// error naming the file and the record, and its exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun vrxrec(const std::string& args, const vrx_test::TempDir& dir) {
  std::string err_file = dir.file("stderr.txt");
  std::string command = std::string(VRXREC_PROGRAM) + " " + args + " 2>" + err_file;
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
  }
  ToolRun r = vrxrec("list " + dir.file("missing.bin"), dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vrxrec: " + dir.file("missing.bin") + ": ", 0), 0u);
  r = vrxrec("list " + dir.write("text.bin", "hello"), dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("not a binary record file"), std::string::npos);
}

}  // namespace
