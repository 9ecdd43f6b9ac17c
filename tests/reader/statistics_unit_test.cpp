// Read statistics lines: their texts, where they go (echo lines to the
// message routing, timestamp lines to standard error) and the totals.
#include <gtest/gtest.h>

#include <string>

#include "reader/reader.h"
#include "test_support.h"
#include "vrx_fileio.h"

namespace {

using namespace vrx::reader;

// The statistics text of a timestamp line " <time>  <text>\n": what follows
// the first two blanks after the time.
std::string after_time(const std::string& line) {
  size_t p = line.find("  ");
  return p == std::string::npos ? line : line.substr(p + 2);
}

struct StatisticsCase {
  const char* name;
  int64_t kind;         // line kind
  int64_t file_kind;    // kind of the record
  const char* given;    // name handed in (null: ask the file layer)
  std::string stdout_text;
  std::string stderr_text;  // timestamp stripped
};

TEST(ReadStatistics, LinesByKind) {
  const std::string blanks(30, ' ');
  const StatisticsCase cases[] = {
      {"opening an include file", 1, kKindInclude, "sub/a.dat",
       blanks + "$INCLUDE \"sub/a.dat\"\n", "Reading INCLUDE file \"sub/a.dat\"\n"},
      {"end of an include file", 2, kKindInclude, "sub/a.dat",
       blanks + "$END OF INCLUDE FILE \"sub/a.dat\"\n",
       "7 records read from INCLUDE file \"sub/a.dat\"\n"},
      {"end of the deck file: no echo", 2, kKindDeck, "deck.dat", "",
       "7 records read from JID file \"deck.dat\"\n"},
      {"an RFALTER file ended by an error", 2, -kKindRfAlter, "x.alt",
       blanks + "$END OF INCLUDE FILE \"x.alt\"\n",
       "7 records read from RFALTER file \"x.alt\"\n"},
      {"silent end writes nothing", 4, kKindInclude, "sub/a.dat", "", ""},
      {"no name known", 1, kKindRfInclude, nullptr, blanks + "$INCLUDE \"*UNKNOWN*\"\n",
       "Reading RFINCLUDE file \"*UNKNOWN*\"\n"},
  };
  for (const auto& c : cases) {
    reader = Reader{};
    build_char_class_table();
    InputFile file{};
    file.file_number = 0;  // never open: the file layer knows no name
    file.kind = c.file_kind;
    file.records_read = 7;
    vrx_test::CaptureStdout out;
    vrx_test::CaptureStderr err;
    readstatistics(c.kind, file, c.given, c.given ? static_cast<int64_t>(strlen(c.given)) : 0);
    std::string e = err.text();
    EXPECT_EQ(out.text(), c.stdout_text) << c.name;
    EXPECT_EQ(e.empty() ? e : after_time(e), c.stderr_text) << c.name;
    int64_t counted = c.kind == 2 ? 1 : 0;
    EXPECT_EQ(reader.files_read, counted) << c.name;
    EXPECT_EQ(reader.records_read, 7 * counted) << c.name;
  }
}

TEST(ReadStatistics, TotalAndNameFromTheFileLayer) {
  vrx_test::TempDir dir;
  std::string path = dir.write("deck.dat", "X\n");
  int64_t number = 0;
  ASSERT_EQ(file_open(0, path.c_str(), &number, nullptr), 0);
  InputFile deck{};
  deck.file_number = number;
  deck.records_read = 3;
  InputFile inc{};
  inc.file_number = 0;
  inc.kind = kKindInclude;
  inc.records_read = 4;
  vrx_test::CaptureStdout out;
  vrx_test::CaptureStderr err;
  readstatistics(2, inc, "a", 1);
  readstatistics(2, deck, nullptr, 0);
  readstatistics(3, deck, nullptr, 0);
  std::string e = err.text();
  out.text();
  EXPECT_NE(e.find("3 records read from JID file \"" + path + "\"\n"), std::string::npos) << e;
  EXPECT_NE(e.find("A total of 7 records were read from 2 files.\n"), std::string::npos) << e;
  // Timestamp lines start with a blank and the time of day.
  EXPECT_EQ(e[0], ' ');
  file_close(number);
}

}  // namespace
