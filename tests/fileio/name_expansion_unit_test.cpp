// Name expansion: where a logical name NAME: may stand, how its value is
// joined to the rest, and the 260-character limit of the result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fileio/file_table.h"
#include "test_support.h"

namespace {

std::string expand(const std::string& name) {
  char out[vrx::fileio::max_name + 1];
  std::memset(out, '#', sizeof out);
  int n = vrx::fileio::file_expand_name(name.c_str(), out);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(out)) << name;
  return out;
}

TEST(NameExpansion, WhereTheColonMayStand) {
  vrx_test::set_env("DATA", "/d/");
  for (const char* var : {"C", "a", "ab", "x", "LONG"}) vrx_test::set_env(var, "/v");
  struct Case {
    std::string name;
    std::string expanded;
  };
  const std::vector<Case> cases = {
      {"DATA:f.dat", "/d\\f.dat"},
      {"  DATA:/sub/f.dat  ", "/d\\sub/f.dat"},
      {"DATA:\\\\/f", "/d\\f"},
      {"ab:c", "/v\\c"},                 // colon as the third character
      {"C:x.dat", "C:x.dat"},           // second character: a drive
      {"C:\\x.dat", "C:\\x.dat"},
      {"a:b", "a:b"},
      {":ab", ":ab"},                   // first character
      {"ab:", "ab:"},                   // nothing after the colon
      {"ab:   ", "ab:"},
      {"x/ab:c", "x/ab:c"},             // a separator before the colon
      {"x\\ab:c", "x\\ab:c"},
      {"LONG:/", "LONG:/"},             // only separators after it
      {"LONG:\\\\", "LONG:\\\\"},
      {"UNSET_VAR:f", "UNSET_VAR:f"},
      {"  plain name  ", "  plain name"},
      {"   ", ""},
      {"", ""},
  };
  vrx_test::set_env("UNSET_VAR", nullptr);
  for (const Case& c : cases) EXPECT_EQ(expand(c.name), c.expanded) << "'" << c.name << "'";
}

TEST(NameExpansion, ResultsNeverExceedTwoHundredSixtyCharacters) {
  std::string v250(250, 'v');
  struct Case {
    const char* what;
    std::string value;
    std::string name;
    std::string expanded;
  };
  const std::vector<Case> cases = {
      {"value + separator + rest = 260", v250, "DATA:" + std::string(9, 'r'),
       v250 + "\\" + std::string(9, 'r')},
      {"261: not expanded", v250, "DATA:" + std::string(10, 'r'), "DATA:" + std::string(10, 'r')},
      {"value of 261 characters", std::string(261, 'w'), "DATA:r", "DATA:r"},
      {"value of 260 plus trailing separators", std::string(255, 'w') + "/////", "DATA:r",
       std::string(255, 'w') + "\\r"},
      {"a plain name is cut", v250, std::string(300, 'p'), std::string(260, 'p')},
      {"a logical name beyond 260 characters is not looked up", v250,
       std::string(300, 'L') + ":r", std::string(260, 'L')},
  };
  for (const Case& c : cases) {
    vrx_test::set_env("DATA", c.value.c_str());
    EXPECT_EQ(expand(c.name), c.expanded) << c.what;
  }
}

TEST(NameExpansion, ACutResultIsFlagged) {
  vrx_test::set_env("DATA", std::string(250, 'v').c_str());
  struct Case {
    std::string name;
    bool cut;
  };
  const std::vector<Case> cases = {
      {std::string(260, 'p'), false},
      {std::string(260, 'p') + "   ", false},  // trailing blanks are not part of it
      {std::string(261, 'p'), true},
      {"DATA:" + std::string(9, 'r'), false},     // expands to 260
      {"DATA:" + std::string(256, 'r'), true},    // too long to expand, and cut
      {"", false},
  };
  for (const Case& c : cases) {
    char out[vrx::fileio::max_name + 1];
    bool cut = !c.cut;
    vrx::fileio::file_expand_name(c.name.c_str(), out, &cut);
    EXPECT_EQ(cut, c.cut) << c.name.size();
  }
}

}  // namespace
