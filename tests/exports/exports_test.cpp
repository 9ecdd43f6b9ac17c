// The shared library exports exactly the symbols of its export list: every
// listed name (and the gfortran alias of every upper-case form) is defined,
// and nothing else is visible.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

std::set<std::string> expected_symbols() {
  std::set<std::string> names;
  std::ifstream in(VRX_SYMBOLS_FILE);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.insert(line);
  return names;
}

// Defined dynamic symbols of the library, as nm reports them.
std::set<std::string> exported_symbols() {
  std::set<std::string> names;
  std::string cmd = std::string("nm -D --defined-only '") + VRX_LIBRARY_FILE + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    // "<address> <type> <name>"
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    auto sp = s.rfind(' ');
    if (sp == std::string::npos) continue;
    names.insert(s.substr(sp + 1));
  }
  pclose(p);
  return names;
}

TEST(Exports, LibraryExportsExactlyTheList) {
  auto expected = expected_symbols();
  auto actual = exported_symbols();
  for (const auto& name : expected)
    EXPECT_TRUE(actual.count(name)) << "listed but not exported: " << name;
  for (const auto& name : actual)
    EXPECT_TRUE(expected.count(name)) << "exported but not listed: " << name;
}

TEST(Exports, UpperCaseFormsHaveTheirGfortranAlias) {
  auto actual = exported_symbols();
  for (const auto& name : actual) {
    bool upper = !name.empty();
    for (char c : name)
      if (c >= 'a' && c <= 'z') upper = false;
    if (!upper) continue;
    std::string alias;
    for (char c : name) alias += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    alias += '_';
    EXPECT_TRUE(actual.count(alias)) << name << " has no alias " << alias;
  }
}

}  // namespace
