// Closing with include files still open: they are reported and closed
// innermost first, then the deck file, then the total; the include record
// block and the bulk name table are released.
#include <gtest/gtest.h>

#include <string>

#include "os/alloc.h"
#include "reader/reader.h"
#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_reader.h"

namespace {

using namespace vrx::reader;

TEST(CloseUnit, IncludeFilesInnermostFirst) {
  vrx_test::TempDir dir;
  std::string deck_path = dir.write("deck.dat", "CEND\n");
  int64_t deck = 0;
  ASSERT_EQ(file_open(0, deck_path.c_str(), &deck, nullptr), 0);
  char card[80];
  int64_t length[2], state, type, position[2];
  ASSERT_EQ(getlinecx_opts(deck, 0xFFF, card, 80, length, nullptr, 0, &state, &type, position,
                           nullptr),
            0);
  ASSERT_NE(reader.bulk_names, nullptr);

  // Two include files open, one read to its end before (already counted).
  auto* block = static_cast<InputFile*>(vrx::os::rt_calloc(kMaxIncludeLevel, sizeof(InputFile)));
  ASSERT_NE(block, nullptr);
  int64_t numbers[2];
  const char* names[2] = {"outer.dat", "inner.dat"};
  for (int i = 0; i < 2; ++i) {
    std::string p = dir.write(names[i], "X\n");
    ASSERT_EQ(file_open(0, p.c_str(), &numbers[i], nullptr), 0);
    block[i].file_number = numbers[i];
    block[i].kind = i == 0 ? kKindInclude : -kKindRfInclude;  // the inner one ended by an error
    block[i].records_read = 10 * (i + 1);
    reader.include_stack[i + 1] = &block[i];
  }
  reader.include_level = 2;
  reader.files_read = 1;
  reader.records_read = 5;

  vrx_test::CaptureStdout out;
  vrx_test::CaptureStderr err;
  getlin_close(deck);
  std::string e = err.text();
  std::string o = out.text();
  size_t inner = e.find("20 records read from RFINCLUDE file \"" + dir.file("inner.dat"));
  size_t outer = e.find("10 records read from INCLUDE file \"" + dir.file("outer.dat"));
  size_t jid = e.find("1 records read from JID file");
  size_t total = e.find("A total of 36 records were read from 4 files.");
  ASSERT_NE(inner, std::string::npos) << e;
  ASSERT_NE(outer, std::string::npos) << e;
  ASSERT_NE(jid, std::string::npos) << e;
  ASSERT_NE(total, std::string::npos) << e;
  EXPECT_LT(inner, outer);
  EXPECT_LT(outer, jid);
  EXPECT_LT(jid, total);
  // Echo lines for the include files, none for the deck file.
  EXPECT_LT(o.find("$END OF INCLUDE FILE \"" + dir.file("inner.dat")),
            o.find("$END OF INCLUDE FILE \"" + dir.file("outer.dat")));
  EXPECT_EQ(o.find("JID"), std::string::npos);

  // Include files closed, the deck file left open.
  for (int64_t n : numbers) {
    char name[64];
    int64_t name_length = 0, status = 0;
    file_name(n, name, sizeof name, &name_length, &status);
    EXPECT_NE(status, 0) << n;
  }
  char line[16];
  int64_t count = 0;
  EXPECT_EQ(file_read(deck, line, sizeof line, &count, nullptr), 1);  // at its end, but open
  for (int level = 1; level <= kMaxIncludeLevel; ++level)
    EXPECT_EQ(reader.include_stack[level], nullptr);
  EXPECT_EQ(reader.bulk_names, nullptr);
  EXPECT_EQ(reader.bulk_count, 0);
  EXPECT_EQ(reader.initialised, -1);
  EXPECT_EQ(reader.include_level, -1);
  EXPECT_EQ(reader.deck.file_number, 0);
  file_close(deck);
}

// ENDDATA read from an include file ends the deck silently; the include
// file stays open and is reported with its full count at close.
TEST(CloseUnit, EnddataInsideAnIncludeFile) {
  vrx_test::TempDir dir;
  int64_t deck = 0, inc = 0;
  ASSERT_EQ(file_open(0, dir.write("deck.dat", "CEND\nBEGIN BULK\n").c_str(), &deck, nullptr), 0);
  ASSERT_EQ(file_open(0, dir.write("inc.dat", "GRID,1\nENDDATA\nGRID,2\n").c_str(), &inc, nullptr),
            0);
  char card[80];
  int64_t length[2], state, type, position[2];
  auto next = [&] {
    return getlinecx_opts(deck, 0xFFF, card, 80, length, nullptr, 0, &state, &type, position,
                          nullptr);
  };
  ASSERT_EQ(next(), 0);
  ASSERT_EQ(next(), 0);
  ASSERT_EQ(reader.section, kSectionBulkData);
  // As an INCLUDE leaves it: level 1 reads the include file.
  auto* block = static_cast<InputFile*>(vrx::os::rt_calloc(kMaxIncludeLevel, sizeof(InputFile)));
  ASSERT_NE(block, nullptr);
  for (int level = 1; level <= kMaxIncludeLevel; ++level)
    reader.include_stack[level] = &block[level - 1];
  block[0].file_number = inc;
  block[0].kind = kKindInclude;
  reader.include_level = 1;

  std::string out, err;
  {
    vrx_test::CaptureStdout o;
    vrx_test::CaptureStderr e;
    EXPECT_EQ(next(), 0);  // GRID,1
    EXPECT_EQ(next(), 0);  // ENDDATA
    EXPECT_EQ(type, 11);
    EXPECT_EQ(position[0], 1);
    EXPECT_EQ(position[1], 2);
    EXPECT_EQ(next(), 1);  // the deck has ended; GRID,2 is never read
    EXPECT_EQ(state, 8);
    out = o.text();
    err = e.text();
  }
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  vrx_test::CaptureStdout o;
  vrx_test::CaptureStderr e;
  getlin_close(deck);
  err = e.text();
  o.text();
  EXPECT_NE(err.find("2 records read from INCLUDE file"), std::string::npos) << err;
  EXPECT_NE(err.find("2 records read from JID file"), std::string::npos) << err;
  EXPECT_NE(err.find("A total of 4 records were read from 2 files."), std::string::npos) << err;
  file_close(deck);
}

}  // namespace
