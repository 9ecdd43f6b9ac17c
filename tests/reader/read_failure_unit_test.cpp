// Read failures (the file layer's read made to fail) and the first-call
// initialisation of the deck's directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "includes_fixture.h"
#include "os/posix/syscalls.h"
#include "reader/reader.h"
#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_messages.h"
#include "vrx_reader.h"

namespace {

using namespace vrx::reader;

// Put into the syscall table in place of read once the file is open: every call fails with EIO and
// returns -1, so the reader's next block read gets no bytes at all.
ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}

// Blank-pads, or cuts, to exactly n characters, so the text can be compared with a fixed-width
// field such as the 80-column card or the 8-character keyword.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Collapses every run of blanks and line feeds to one blank.
std::string words(const std::string& s) {
  std::string r;
  for (char c : s) {
    bool space = c == ' ' || c == '\n';
    // A leading run is dropped entirely because r is still empty, and a trailing run leaves one
    // blank; for example "\n*** A\n  B\n" becomes "*** A B ".
    if (space && (r.empty() || r.back() == ' ')) continue;
    r += space ? ' ' : c;
  }
  return r;
}

// Uses EXPECT rather than ASSERT, so a failed open is reported and the test goes on with code 0 as
// the file.
int64_t open_text(const std::string& path) {
  int64_t code = 0;
  EXPECT_EQ(file_open(0, path.c_str(), &code, nullptr), 0) << path;
  return code;
}

// One scenario; deck decides whether the read asks for the deck option, which changes the return
// value and the state checked below.
struct FailureCase {
  const char* name;
  std::string file;  // relative to the temporary folder
  bool deck;
};

TEST(ReadFailure, CommentLineAndMessage) {
  vrx_test::TempDir dir;
  // Two 60-character directory names make the path longer than the 103 characters the message
  // leaves for a name, so only the long-name case has to be abbreviated.
  const std::string long_dir = std::string(60, 'd') + "/" + std::string(60, 'e');
  const FailureCase cases[] = {
      {"other file", "bad.dat", false},
      {"long name abbreviated", long_dir + "/bad.dat", false},
      {"deck file", "deck.dat", true},
  };
  for (const auto& c : cases) {
    reader.initialised = -1;  // a fresh reader for every case
    // The open reads the first block; the first line needs a second one.
    std::string path = dir.write(c.file, std::string(9000, 'x') + "\nGRID,2\n");
    int64_t file = open_text(path);
    // Replaced only after the open, because the open itself reads the first block and must
    // succeed; reset_syscalls restores read before any assertion can leave the loop.
    vrx::os::posix::syscalls.read = failing_read;
    char card[80];
    char keyword[9];
    int64_t length[2] = {-1, -1}, state = 0, type = -1, position[2];
    // Only the deck case adds 0x1; the other flags are the same for every case.
    int64_t options = (c.deck ? 0x1 : 0) | 0x8 | 0x10 | 0x20 | 0x40;
    // Cleared so that the -208 checked below can only come from this call.
    VRXresetGetlinErrorCode();
    std::string out;
    int64_t r;
    {
      // The capture is scoped so that it ends before the assertions, and gtest's own output is not
      // mixed into out.
      vrx_test::CaptureStdout capture;
      r = getlinecx_opts(file, options, card, 80, length, keyword, 9, &state, &type, position,
                         nullptr);
      out = capture.text();
    }
    vrx::os::posix::reset_syscalls();
    // With the deck option the failing call still returns 0 and delivers the error card, and the
    // end comes on the next call; without it the same call returns 1 with state 8.
    EXPECT_EQ(r, c.deck ? 0 : 1) << c.name;
    EXPECT_EQ(std::string(card, 80), pad("$ I/O ERROR ENCOUNTERED - FILE READ TERMINATED", 80))
        << c.name;
    EXPECT_EQ(std::string(keyword, 8), pad("$", 8)) << c.name;
    EXPECT_EQ(length[0], 0) << c.name;
    EXPECT_EQ(type, 1) << c.name;
    EXPECT_EQ(state, c.deck ? 0 : 8) << c.name;

    // The message: read status 2, INPUT, the (abbreviated) name, the text
    // of the error code.
    std::string shown = path;
    // 111 minus the 8 characters of "2|INPUT|" leaves 103 for the name; a longer path is expected
    // as "..." followed by its last component.
    size_t room = 111 - std::string("2|INPUT|").size();
    if (shown.size() > room) {
      size_t last = shown.rfind('/');
      // The last component must fit on its own, or the abbreviated form cannot be checked.
      ASSERT_LT(shown.size() - last, room);
      EXPECT_EQ(words(out).find(path), std::string::npos) << c.name;
      shown = "..." + shown.substr(last);
    }
    const char* text = file_errmsg(0, 1117, nullptr);
    ASSERT_NE(text, nullptr);
    std::string expected = "*** USER FATAL MESSAGE (fn: GETLIN) I/O error encountered reading "
                           "INPUT file. IOSTAT = 2. User action: Check status of file or "
                           "filesystem. File is '";
    std::string got = words(out);
    // The raw text starts with a line feed before "*** ". words() drops that line feed, so the
    // check is made on out itself.
    ASSERT_EQ(out.substr(0, 5), "\n*** ") << c.name;
    EXPECT_EQ(got.substr(0, expected.size()), expected) << c.name;
    std::string rest = got.substr(expected.size());
    size_t quote = rest.find("'.");
    ASSERT_NE(quote, std::string::npos) << c.name;
    std::string name_shown = rest.substr(0, quote);
    EXPECT_LE(name_shown.size(), room) << c.name;
    if (shown != path) {
      EXPECT_NE(name_shown.find("..."), std::string::npos) << c.name;
      EXPECT_EQ(name_shown.substr(name_shown.size() - 8), "/bad.dat") << c.name;
    } else {
      EXPECT_EQ(name_shown, path) << c.name;
    }
    // Both sides go through words(), so wrapping inside the error text does not matter; the final
    // blank matches the one blank that the message's closing line feed becomes.
    EXPECT_EQ(rest.substr(quote), words(std::string("'. Error message is '") + text + "' "))
        << c.name;
    int32_t code = 0;
    VRXgetGetlinErrorCode(&code);
    EXPECT_EQ(code, -208) << c.name;

    if (c.deck) {
      // The deck's reading ended: the next call is its end.
      EXPECT_EQ(reader.deck.kind, -1);
      EXPECT_EQ(getlinecx_opts(file, options, card, 80, length, keyword, 9, &state, &type,
                               position, nullptr),
                1);
      EXPECT_EQ(state, 8);
    }
    file_close(file);
  }
}

TEST(Initialisation, DeckDirectory) {
  vrx_test::TempDir dir;
  std::string deck_path = dir.write("sub/deck.dat", "INIT\n");
  int64_t deck = open_text(deck_path);
  struct Case {
    const char* name;
    bool adopt_deck;
    const char* jiddir;  // null: not set
    std::string expected;
  };
  const Case cases[] = {
      {"deck's own directory", true, "/ignored", dir.path() + "/sub"},
      {"JIDDIR without a deck", false, "/proj/decks/", "/proj/decks"},
      {"JIDDIR of one separator", false, "/", "/"},
      {"JIDDIR with backslash", false, "C:\\decks\\", "C:\\decks"},
      {"JIDDIR empty", false, "", ""},
      {"nothing", false, nullptr, ""},
  };
  for (const auto& c : cases) {
    vrx_test::set_env("JIDDIR", c.jiddir);
    reader.initialised = -1;
    char card[80];
    int64_t length[2];
    // With the deck options the deck's own directory is taken and JIDDIR is ignored. Otherwise
    // JIDDIR is used with one trailing separator removed (either slash or backslash), but a lone
    // "/" is kept.
    initialise(deck, c.adopt_deck ? (kOptOptionsForm | kOptDeckStructure) : kOptionsGetlin);
    EXPECT_EQ(reader.deck.file_number, c.adopt_deck ? deck : 0) << c.name;
    ASSERT_NE(reader.deck.search_path, nullptr) << c.name;
    EXPECT_EQ(std::string(reader.deck.search_path), c.expected) << c.name;
    // The path is stored right-aligned in directory_area, ending at directory_area +
    // kDirectoryAreaSize; for the empty cases search_path points exactly at that end.
    EXPECT_EQ(reader.deck.search_path + c.expected.size(),
              reader.directory_area + kDirectoryAreaSize)
        << c.name;
    // These hold for every case, whatever directory was chosen.
    EXPECT_EQ(reader.include_level, 0);
    EXPECT_EQ(reader.section, 2);
    (void)card;
    (void)length;
  }
  file_close(deck);
}

TEST(Initialisation, NewDeckStartsWithFreshRecord) {
  vrx_test::TempDir dir;
  int64_t first = open_text(dir.write("a.dat", "INIT\nINIT\n"));
  int64_t second = open_text(dir.write("b.dat", "INIT\n"));
  char card[80];
  int64_t length[2], position[2], state = 0, type = 0;
  const int64_t options = 0x1 | 0x80;
  getlinecx_opts(first, options, card, 80, length, nullptr, 0, &state, &type, position, nullptr);
  getlinecx_opts(first, options, card, 80, length, nullptr, 0, &state, &type, position, nullptr);
  // The second line of the first deck is record 2.
  EXPECT_EQ(position[1], 2);
  reader.initialised = -1;  // as a close leaves it
  // Adopting a new deck restarts the position at 0 and record 1 rather than carrying on from the
  // first deck's count.
  getlinecx_opts(second, options, card, 80, length, nullptr, 0, &state, &type, position, nullptr);
  EXPECT_EQ(reader.deck.file_number, second);
  EXPECT_EQ(position[0], 0);
  EXPECT_EQ(position[1], 1);
  file_close(first);
  file_close(second);
}

// The same read failure inside an INCLUDE statement, with the INCLUDE
// tests' fixture.
namespace read_failure_in_include {

using includes_test::kOptions;
using includes_test::reset_reader;
using includes_test::trim;

// A read that fails while the name goes on is a read failure of the file
// (message 5, the I/O error line), not a failed INCLUDE; the deck ends.
TEST(IncludeStatement, ReadFailureInsideTheName) {
  vrx_test::TempDir root;
  // The statement ends the first block the open reads (8192 bytes); its
  // continuation needs a read of its own.
  const std::string statement = "include 'abc\n";
  // 1 + 8177 + 1 = 8179 characters, plus the 13-character statement, gives 8192, so "include 'abc"
  // ends exactly at the end of the first block.
  const std::string first = "$" + std::string(8192 - statement.size() - 2, 'x') + "\n";
  std::string deck = root.write("deck/deck.dat", first + statement + "def'\nAFTER\n");
  reset_reader();
  int64_t file = 0;
  ASSERT_EQ(file_open(0, deck.c_str(), &file, nullptr), 0);
  char card[81];
  int64_t length[2], type = 0;
  std::string out;
  {
    vrx_test::CaptureStdout capture;
    // This call delivers the "$" comment line, which comes entirely from the first block.
    ASSERT_EQ(getlinecx_opts(file, kOptions, card, 81, length, nullptr, 0, nullptr, &type,
                             nullptr, nullptr),
              0);
    // Only the read for "def'" fails, while the INCLUDE name is still open.
    vrx::os::posix::syscalls.read = failing_read;
    EXPECT_EQ(getlinecx_opts(file, kOptions, card, 81, length, nullptr, 0, nullptr, &type,
                             nullptr, nullptr),
              0);
    vrx::os::posix::reset_syscalls();
    out = capture.text();
  }
  EXPECT_EQ(trim(std::string(card, 80)), "$ I/O ERROR ENCOUNTERED - FILE READ TERMINATED");
  EXPECT_EQ(type, 1);
  EXPECT_NE(words(out).find("I/O error encountered reading INPUT file. IOSTAT = 2."),
            std::string::npos)
      << out;
  // The failure is reported as a read error of the file, not as an INCLUDE that failed.
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
  EXPECT_EQ(vrx::reader::reader.deck.records_read, 2);  // the failed read counts nothing
  EXPECT_EQ(vrx::reader::reader.deck.kind, -1);
  // The deck has ended, so "AFTER" is never delivered.
  EXPECT_EQ(getlinecx_opts(file, kOptions, card, 81, length, nullptr, 0, nullptr, &type, nullptr,
                           nullptr),
            1);
  reset_reader();
}

}  // namespace read_failure_in_include

}  // namespace
