// Where INCLUDE, RFINCLUDE and RFALTER look for their files: the order of
// the directories, the default extension and its two candidates, names with
// a directory part, logical names, subdirectory requests and the search
// paths of nested files, each in a real folder tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "includes_fixture.h"
#include "os/os.h"
#include "reader/include_search.h"

namespace {

using namespace includes_test;

// "@" in paths, values and statements stands for the tree's root folder.
std::string at_root(std::string s, const std::string& root) {
  for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, root);
  return s;
}

struct SearchCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path under the root, content
  std::vector<std::pair<const char*, std::string>> env;    // variables set for the case
  std::string statement;                                   // line 1 of deck/deck.dat
  std::vector<std::string> expected;                       // every card delivered
};

// The current folder is @/cwd and the deck is @/deck/deck.dat; the deck's
// second line is AFTER.
TEST(IncludeSearch, OrderOfDirectoriesAndCandidates) {
  const std::vector<SearchCase> cases = {
      {"current folder first",
       {{"cwd/a.dat", "CWD"}, {"deck/a.dat", "DECK"}, {"jid1/a.dat", "JID"}},
       {{"VRX_JIDPATH", "@/jid1"}},
       "include 'a'",
       {"CWD", "AFTER"}},
      {"the deck's folder before VRX_JIDPATH",
       {{"deck/a.dat", "DECK"}, {"jid1/a.dat", "JID"}},
       {{"VRX_JIDPATH", "@/jid1"}},
       "include 'a'",
       {"DECK", "AFTER"}},
      {"VRX_JIDPATH before RFADIR for INCLUDE",
       {{"jid1/a.dat", "JID"}, {"rfa/a.dat", "RFA"}},
       {{"VRX_JIDPATH", "@/jid1"}, {"RFADIR", "@/rfa"}},
       "INCL 'a'",
       {"JID", "AFTER"}},
      {"VRX_JIDPATH is a list searched in order",
       {{"jid2/a.dat", "JID2"}},
       {{"VRX_JIDPATH", "@/jid1;@/jid2"}},
       "include 'a'",
       {"JID2", "AFTER"}},
      {"RFADIR last for INCLUDE",
       {{"rfa/a.dat", "RFA"}, {"alter/a.dat", "ALTER"}},
       {{"RFADIR", "@/rfa"}, {"SSSALTERDIR", "@/alter"}},
       "include 'a'",
       {"RFA", "AFTER"}},
      {"SSSALTERDIR after RFADIR for INCLUDE",
       {{"alter/a.dat", "ALTER"}},
       {{"RFADIR", "@/rfa"}, {"SSSALTERDIR", "@/alter"}},
       "include 'a'",
       {"ALTER", "AFTER"}},
      {"RFINCLUDE: RFADIR before the deck's folder",
       {{"deck/a.dat", "DECK"}, {"rfa/a.dat", "RFA"}},
       {{"RFADIR", "@/rfa"}},
       "rfinclude 'a'",
       {"RFA", "AFTER"}},
      {"RFALTER: SSSALTERDIR before the deck's folder and VRX_JIDPATH",
       {{"deck/a.dat", "DECK"}, {"alter/a.dat", "ALTER"}, {"jid1/a.dat", "JID"}},
       {{"SSSALTERDIR", "@/alter"}, {"VRX_JIDPATH", "@/jid1"}},
       "RFAL 'a'",
       {"ALTER", "AFTER"}},
      {"RFINCLUDE: the current folder still first",
       {{"cwd/a.dat", "CWD"}, {"rfa/a.dat", "RFA"}},
       {{"RFADIR", "@/rfa"}},
       "rfinclude 'a'",
       {"CWD", "AFTER"}},
      {"the extended name anywhere before the name as written",
       {{"cwd/a", "PLAIN"}, {"jid1/a.dat", "EXTENDED"}},
       {{"VRX_JIDPATH", "@/jid1"}},
       "include 'a'",
       {"EXTENDED", "AFTER"}},
      {"the name as written when no extended name exists",
       {{"deck/a", "PLAIN"}},
       {},
       "include 'a'",
       {"PLAIN", "AFTER"}},
      {"VRX_JIDTYPE without its dot, lower-cased",
       {{"cwd/a.bdf", "BDF"}, {"cwd/a.dat", "DAT"}},
       {{"VRX_JIDTYPE", "BDF"}},
       "include 'a'",
       {"BDF", "AFTER"}},
      {"a name with the extension is the only candidate",
       {{"cwd/a.dat.dat", "DOUBLE"}, {"deck/a.dat", "DECK"}},
       {},
       "include 'a.dat'",
       {"DECK", "AFTER"}},
      // (Windows matches file names whatever their case: there the first
      // folder searched, the current one, has the name.)
      {"an unquoted name is upper-cased",
       {{"cwd/part1.dat", "LOWER"}, {"deck/PART1.dat", "UPPER"}},
       {},
       "include part1",
       {vrx_test::on_windows() ? "LOWER" : "UPPER", "AFTER"}},
      {"a directory part: the name as written, from the current folder",
       {{"cwd/sub/Part1.bdf", "CWDSUB"}, {"deck/sub/Part1.bdf", "DECKSUB"}},
       {},
       "include 'sub/Part1.bdf'",
       {"CWDSUB", "AFTER"}},
      {"an absolute name",
       {{"jid2/x.dat", "ABSOLUTE"}},
       {},
       "include '@/jid2/x.dat'",
       {"ABSOLUTE", "AFTER"}},
      {"a logical name: its value, lower-cased",
       {{"jid1/sub/file.dat", "LOGICAL"}},
       {{"DATA", "../JID1"}},
       "include DATA:SUB/FILE",
       {"LOGICAL", "AFTER"}},
      {"a logical name whose variable is not set stays",
       {{"cwd/NOVAR:x.dat", "UNSET"}},
       {},
       "include 'NOVAR:x'",
       {"UNSET", "AFTER"}},
      {"a subdirectory request searches the tree below",
       {{"tree/a/b/wing.dat", "WING"}, {"tree/c/other.dat", "OTHER"}},
       {},
       "include '@/tree/*/wing.dat'",
       {"WING", "AFTER"}},
      {"a subdirectory request from the current folder, extension added",
       {{"cwd/x/y/wing.dat", "CWDWING"}},
       {},
       "include '*/wing'",
       {"CWDWING", "AFTER"}},
      {"a nested file searches its own folder, then the including file's path",
       {{"deck/lib/one.dat", "include 'two'\ninclude 'three'\nONE"},
        {"deck/lib/two.dat", "LIBTWO"},
        {"deck/two.dat", "DECKTWO"},
        {"deck/three.dat", "DECKTHREE"}},
       {},
       "include '@/deck/lib/one.dat'",
       {"LIBTWO", "DECKTHREE", "ONE", "AFTER"}},
      {"RFINC abbreviates RFINCLUDE",
       {{"cwd/a.dat", "CWD"}},
       {},
       "rfinc 'a'",
       {"CWD", "AFTER"}},
  };
  const char* variables[] = {"VRX_JIDPATH", "VRX_JIDTYPE", "RFADIR", "SSSALTERDIR", "DATA"};
  for (const auto& c : cases) {
    vrx_test::TempDir root;
    for (const auto& f : c.files) root.write(f.first, at_root(f.second, root.path()) + "\n");
    root.write("cwd/.keep", "");
    std::string deck = root.write("deck/deck.dat", at_root(c.statement, root.path()) + "\nAFTER\n");
    for (const char* v : variables) vrx_test::set_env(v, nullptr);
    for (const auto& e : c.env) vrx_test::set_env(e.first, at_root(e.second, root.path()).c_str());
    InFolder in(root.file("cwd"));
    std::string out;
    auto lines = read_deck(deck, kOptions, &out);
    EXPECT_EQ(cards(lines), c.expected) << c.name << "\n" << out;
  }
  reset_reader();
}

// A subdirectory request over a tree whose links lead back up: every
// folder is walked once, so the search ends with the file or without it
// (each link back used to repeat the tree below it until the names reached
// 260 characters, a walk without end in sight). The alarm turns such a
// walk into a failure.
TEST(IncludeSearch, SubdirectoryWalkThroughLinksBackUp) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need rights the Windows suite does not have";
#else
  struct Case {
    const char* name;
    const char* file;  // where x.dat is, or null
    bool found;
  };
  const Case cases[] = {
      {"no such file anywhere", nullptr, false},
      {"in a folder beside the links", "tree/d/e/x.dat", true},
      {"at the bottom, below three links back", "tree/a/b/c/x.dat", true},
  };
  const std::pair<const char*, const char*> links[] = {
      {"tree/a/up", ".."},          {"tree/a/b/up", "../.."},  {"tree/a/b/c/up", "../../.."},
      {"tree/a/b/c/side", "../../../d"}, {"tree/d/up", ".."},  {"tree/d/e/up", "../.."},
      {"tree/f/up", ".."},          {"tree/f/self", "."},
  };
  vrx_test::set_env("VRX_JIDTYPE", nullptr);
  alarm(60);
  for (const auto& c : cases) {
    vrx_test::TempDir root;
    for (const char* d : {"tree/a/b/c/.keep", "tree/d/e/.keep", "tree/f/.keep", "cwd/.keep"})
      root.write(d, "");
    for (const auto& l : links) ASSERT_EQ(symlink(l.second, root.file(l.first).c_str()), 0);
    if (c.file) root.write(c.file, "FOUND\n");
    std::string deck = root.write("deck/deck.dat", "include '" + root.path() + "/tree/*/x.dat'\nAFTER\n");
    InFolder in(root.file("cwd"));
    auto lines = read_deck(deck, kOptions);
    ASSERT_EQ(lines.size(), 2u) << c.name;
    if (c.found) {
      EXPECT_EQ(lines[0].card, "FOUND") << c.name;
    } else {
      EXPECT_EQ(lines[0].card.rfind("$INCLUDE ", 0), 0u) << c.name;
      EXPECT_NE(lines[0].card.find("x.dat FAILED"), std::string::npos) << lines[0].card;
    }
  }
  alarm(0);
  reset_reader();
#endif
}

// The walk's bound: 4096 folders entered per search, the first one
// included; a file in a folder the walk would enter after that is not
// found. The folders' listing order is the system's, learnt here first.
TEST(IncludeSearch, SubdirectoryWalkEntersAtMost4096Folders) {
  vrx_test::TempDir root;
  root.write("cwd/.keep", "");
  const std::string tree = root.file("tree");
  ASSERT_TRUE(std::filesystem::create_directory(tree));
  for (int i = 0; i < 4100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/s%04d", i);
    ASSERT_TRUE(std::filesystem::create_directory(tree + name));
  }
  std::vector<std::string> order;
  vrx::os::found_file f;
  vrx::os::directory_search* listing = vrx::os::find_first_file((tree + "/*").c_str(), &f);
  ASSERT_NE(listing, nullptr);
  do
    if (f.name[0] == 's') order.emplace_back(f.name);
  while (vrx::os::find_next_file(listing, &f));
  ASSERT_TRUE(vrx::os::find_close(listing));
  ASSERT_EQ(order.size(), 4100u);

  struct Case {
    size_t position;  // of the folder holding x.dat in the listing
    bool found;
  };
  const Case cases[] = {{0, true}, {4094, true}, {4095, false}};
  vrx_test::set_env("VRX_JIDTYPE", nullptr);
  std::string deck = root.write("deck/deck.dat", "include '" + tree + "/*/x.dat'\nAFTER\n");
  InFolder in(root.file("cwd"));
  for (const Case& c : cases) {
    std::string file = tree + "/" + order[c.position] + "/x.dat";
    root.write("tree/" + order[c.position] + "/x.dat", "FOUND\n");
    auto lines = read_deck(deck, kOptions);
    ASSERT_EQ(lines.size(), 2u) << c.position;
    EXPECT_EQ(lines[0].card == "FOUND", c.found) << c.position << " " << lines[0].card;
    ASSERT_EQ(std::remove(file.c_str()), 0);
  }
  reset_reader();
}

TEST(IncludeSearch, SubdirectorySyntaxColumns) {
  struct Case {
    const char* name;
    int64_t column;  // 0: well formed
  };
  const Case cases[] = {
      {"/models/*/wing.dat", 0},
      {"*/wing.dat", 0},
      {"/models/x*/wing.dat", 9},   // the character before the "*"
      {"/models/*x/wing.dat", 10},  // the one after it
      {"/models/*", 10},            // ".dat" follows the "*"
      {"/models/*/a/wing.dat", 12}, // a further separator
      {"/models\\*\\wing.dat", 0},
  };
  vrx_test::set_env("VRX_JIDTYPE", nullptr);
  for (const auto& c : cases) {
    vrx::reader::IncludeName name;
    vrx::reader::prepare_include_name(c.name, static_cast<int64_t>(std::strlen(c.name)), name);
    EXPECT_EQ(name.syntax_column, c.column) << c.name;
  }
}

TEST(IncludeSearch, PreparedNames) {
  struct Case {
    const char* gathered;
    const char* jidtype;  // null: not set
    const char* name;
    const char* extended;
    bool directory_part;
  };
  const std::string long_name(258, 'n');
  const Case cases[] = {
      {"a'b'c", nullptr, "abc", "abc.dat", false},
      {"x.dat", nullptr, "x.dat", "x.dat", false},
      {"x.DAT", nullptr, "x.DAT", "x.DAT.dat", false},
      {"dir.dat/x", nullptr, "dir.dat/x", "dir.dat/x.dat", true},
      {"x.bdf", ".Bdf", "x.bdf", "x.bdf", false},
      {"x", "", "x", "x.dat", false},
      {"C:x", nullptr, "C:x", "C:x.dat", true},
      {"DRIVE:\\top\\x", nullptr, "drive_value\\top\\x", "drive_value\\top\\x.dat", true},
      {"DRIVE:x", nullptr, "drive_value/x", "drive_value/x.dat", true},
      {long_name.c_str(), nullptr, nullptr, nullptr, false},
  };
  vrx_test::set_env("DRIVE", "Drive_Value");
  for (const auto& c : cases) {
    vrx_test::set_env("VRX_JIDTYPE", c.jidtype);
    vrx::reader::IncludeName name;
    vrx::reader::prepare_include_name(c.gathered, static_cast<int64_t>(std::strlen(c.gathered)),
                                      name);
    if (!c.name) {
      // No room for the extension: the name alone is searched.
      EXPECT_EQ(name.length, 258);
      EXPECT_FALSE(name.extension_added);
      EXPECT_EQ(name.extended_length, 258);
      continue;
    }
    EXPECT_EQ(std::string(name.name), c.name) << c.gathered;
    EXPECT_EQ(name.length, static_cast<int64_t>(std::strlen(c.name))) << c.gathered;
    EXPECT_EQ(std::string(name.extended), c.extended) << c.gathered;
    EXPECT_EQ(name.extension_added, std::strcmp(c.name, c.extended) != 0) << c.gathered;
    EXPECT_EQ(name.directory_part, c.directory_part) << c.gathered;
  }
}

}  // namespace
