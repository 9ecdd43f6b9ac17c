// Where INCLUDE, RFINCLUDE and RFALTER look for their files: the order of
// the directories, the default extension and its two candidates, names with
// a directory part, logical names, subdirectory requests and the search
// paths of nested files, each in a real folder tree.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "includes_fixture.h"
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
