// The upper-case forms as a Fortran caller uses them: arguments by
// reference, blank-padded names with hidden lengths, explicit buffer sizes,
// and the code 22 reported for refused content.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "test_support.h"
#include "vrx_fileio.h"

namespace {

// A blank-padded Fortran CHARACTER*(n) value.
std::string fstr(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// Each case pads its path with blanks to 400 characters and passes that whole extent as the hidden
// length, so the open must drop the trailing blanks. Codes other than zero are checked as
// returned; otherwise the file number is queried and closed.
TEST(FortranForms, OpenWithBlankPaddedNamesAndTheCode22Rule) {
  vrx_test::TempDir dir;
  std::string text = dir.write("t.txt", "line\n");
  std::string binary = dir.write("b.txt", std::string(16, '\x01'));
  struct Case {
    int64_t mode;
    std::string path;
    int64_t status;
    int64_t code;  // 0: a file number
    int64_t format;
  };
  const Case cases[] = {
      {0, text, 0, 0, 0},
      {100, text, 0, 0, 0},     // raw modes read text here
      {101, text, 0, 0, 0},
      {0, binary, 4, 22, -1},   // refused content: 22, not 13
      {0, dir.file("none"), 2, 2, -1},
  };
  for (const Case& c : cases) {
    std::string name = fstr(c.path, 400);
    int64_t mode = c.mode, code = 0, status = -1;
    // Cleared so the errno check below sees only what this open sets, and copied at once because
    // the EXPECT macros that follow may change it.
    errno = 0;
    FILOPN(&mode, name.data(), &code, &status, static_cast<vrx_flen>(name.size()));
    int err = errno;
    EXPECT_EQ(status, c.status) << c.mode << " " << c.path;
    if (c.code) {
      EXPECT_EQ(code, c.code) << c.path;
    } else {
      // A file number is never below 1234, so it cannot be taken for a code such as 2 or 22.
      EXPECT_GE(code, 1234);
      int64_t format = -9, size[2], qstatus = -1;
      FILQRY(&code, &format, size, &qstatus);
      EXPECT_EQ(format, c.format);
      // 5 is the byte count of "line\n", for mode 101 as well.
      EXPECT_EQ(size[1], 5);
      FILCLS(&code);
    }
    if (c.code == 22) {
      EXPECT_EQ(err, 22);
    }
  }
  // The hidden length is the name's extent: nothing beyond it is read.
  std::string clipped = text + "GARBAGE";
  int64_t mode = 0, code = 0, status = -1;
  FILOPN(&mode, clipped.data(), &code, &status, static_cast<vrx_flen>(text.size()));
  EXPECT_EQ(status, 0);
  FILCLS(&code);
}

// modes[0] is the mode as in FILOPN, and the other entries travel in the same array. This file is
// reported as format 3, while an empty file is refused with status 4 and code 22, the same pair as
// refused content.
TEST(FortranForms, BinaryOpenTakesModeAndLengthsFromOneArray) {
  vrx_test::TempDir dir;
  std::string path = dir.write("b.bin", std::string("\x00\x01\x00\x00", 4) + std::string(256, 'x'));
  std::string name = fstr(path, 300);
  int64_t modes[5] = {10, 64, 0, 0, 0};
  int64_t code = 0, status = -1;
  FILOPNB(modes, name.data(), &code, &status, static_cast<vrx_flen>(name.size()));
  ASSERT_EQ(status, 0);
  int64_t format = 0, size[2], qs;
  FILQRY(&code, &format, size, &qs);
  EXPECT_EQ(format, 3);
  FILCLS(&code);
  std::string empty = fstr(dir.write("e.bin", ""), 300);
  FILOPNB(modes, empty.data(), &code, &status, static_cast<vrx_flen>(empty.size()));
  EXPECT_EQ(status, 4);
  EXPECT_EQ(code, 22);
}

// Only the first 10 of the 80 card characters are written, as length says, and the disk holds them
// with CR LF once FILREW has run.
TEST(FortranForms, WriteRewindReadNameAndQueryName) {
  vrx_test::TempDir dir;
  std::string path = dir.file("f.txt");
  std::string name = fstr(path, 120);
  vrx_flen len = static_cast<vrx_flen>(name.size());
  int64_t mode = 1, out = 0, status = -1;
  FILOPN(&mode, name.data(), &out, &status, len);
  ASSERT_EQ(status, 0);
  char card[80];
  std::memset(card, ' ', sizeof card);
  std::memcpy(card, "BEGIN BULK", 10);
  int64_t length = 10;
  FILWRT(&out, card, &length, &status);
  EXPECT_EQ(status, 0);
  FILREW(&out);
  EXPECT_EQ(vrx_test::read_file(path), "BEGIN BULK\r\n");

  char got[120];
  int64_t got_len = 0;
  // got_len is the path's length, and all 120 bytes of got are filled, blank-padded like name.
  FILNAME(&out, got, &got_len, &status, sizeof got);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got_len, static_cast<int64_t>(path.size()));
  EXPECT_EQ(std::string(got, sizeof got), name);

  mode = 0;
  int64_t in = 0;
  FILOPN(&mode, name.data(), &in, &status, len);
  // The line is read into 80 characters: count is the 10 characters it holds, and the rest of card
  // is blanked, with no CR LF.
  int64_t size80 = 80, count = 0;
  FILRD(&in, card, &size80, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(std::string(card, 80), fstr("BEGIN BULK", 80));
  FILRD(&out, card, &size80, &count, &status);
  EXPECT_EQ(status, 4);  // the written file is not read
  FILCLS(&in);
  FILCLS(&out);

  int64_t type = -9, size[2] = {-1, -1};
  // The file is queried by name after both closes, and its 12 bytes are the 10 characters plus CR
  // LF.
  FILQRYN(name.data(), &type, size, &status, len);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(size[1], 12);
}

// One 100-character buffer is both the name and the found text. The search passes the missing
// first list entry, finds the file in the second, returns the full path's length and pads with
// blanks.
TEST(FortranForms, FindWithHiddenLengthsIntoTheNameBuffer) {
  vrx_test::TempDir dir;
  dir.write("inc/part.dat", "p");
  std::string found_path = dir.path() + "/inc/part.dat";
  char name[100];
  std::string n = fstr("part.dat", sizeof name);
  std::memcpy(name, n.data(), sizeof name);
  std::string list = fstr(dir.path() + "/none;" + dir.path() + "/inc", 200);
  int64_t result = -9;
  FILFIND(name, list.data(), name, &result, sizeof name, static_cast<vrx_flen>(list.size()),
          sizeof name);
  ASSERT_EQ(result, static_cast<int64_t>(found_path.size()));
  EXPECT_EQ(std::string(name, sizeof name), fstr(found_path, sizeof name));
}

TEST(FortranForms, ErrorTextIntoAnExplicitlySizedBuffer) {
  int64_t number = 0, code = 2, length = 10, text_length = 0, status = -1;
  char text[10];
  // Only 10 characters fit and are stored, yet text_length gives the length of the whole message.
  FILERR(&number, &code, text, &length, &text_length, &status);
  EXPECT_EQ(status, 0);
  std::string full = file_errmsg(0, 2, nullptr);
  EXPECT_EQ(text_length, static_cast<int64_t>(full.size()));
  EXPECT_EQ(std::string(text, 10), full.substr(0, 10));

  char wide[80];
  length = 80;
  code = -111;
  FILERR(&number, &code, wide, &length, &text_length, &status);
  EXPECT_EQ(std::string(wide, 80), fstr("Unknown error code (value = -111 decimal)", 80));

  number = 1250;  // not open
  // A number that is not open gets status 2, no text and an all-blank buffer.
  FILERR(&number, &code, wide, &length, &text_length, &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(text_length, 0);
  EXPECT_EQ(std::string(wide, 80), std::string(80, ' '));
}

}  // namespace
