// The MEMOPTS option list as both layers read it: the memory layer's three
// switches and the keyed layer's trace level from one parser.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/memopts.h"
#include "test_support.h"

namespace {

using vrx::common::keyed_trace_level;
using vrx::common::memory_switches;

struct OptionsCase {
  const char* name;
  const char* text;  // as the parser sees it: already lower-cased
  int32_t bounds, debug, trace, context;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

const OptionsCase kOptionsCases[] = {
    {"Empty", "", 0, 0, 0, 0},
    {"WordsAloneAreOne", "bounds,debug,trace,context", 1, 1, 1, 1},
    {"DigitsGiveTheValue", "bounds,trace2", 1, 0, 2, 0},
    {"NoPrefixGivesZero", "nobounds,debug0,trace", 0, 0, 1, 0},
    {"NoPrefixOverridesItsDigits", "nodebug5,nocontext7", 0, 0, 0, 0},
    {"TrailingJunkSkipsTheOption", "trace2x,bounds", 1, 0, 0, 0},
    {"JunkWithoutFurtherCommaStops", "bounds,trace2x", 1, 0, 0, 0},
    {"BlankMakesAnUnknownWord", "bounds, trace", 1, 0, 0, 0},
    {"ContextDigits", "context3", 0, 0, 0, 3},
    {"ContextAfterOthers", "bounds,context4", 1, 0, 0, 4},
    {"ContextEqualsIsNotTheWord", "context=3", 0, 0, 0, 0},
    {"LastOccurrenceWins", "context3,trace4,context2,trace1", 0, 0, 1, 2},
    {"NocontextAfterContext", "context5,nocontext", 0, 0, 0, 0},
    {"WordEmptyAfterNo", "no,no3,bounds", 1, 0, 0, 0},
    {"LongNumbersSaturate", "trace99999999999,context99999999999", 0, 0, INT32_MAX, INT32_MAX},
    {"EmptyOptionsBetweenCommas", ",,debug,,", 0, 1, 0, 0},
};

class MemoptsParse : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(MemoptsParse, BothLayersReadTheSameList) {
  const OptionsCase& c = GetParam();
  vrx::common::MemorySwitches s = memory_switches(c.text);
  EXPECT_EQ(s.bounds_check, c.bounds);
  EXPECT_EQ(s.debug_print, c.debug);
  EXPECT_EQ(s.trace_alloc, c.trace);
  EXPECT_EQ(keyed_trace_level(c.text), c.context);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoptsParse, ::testing::ValuesIn(kOptionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading the variable: lower-cased, at most 512 characters, unset and
// empty alike giving all zero.
TEST(MemoptsRead, CaseIsIgnored) {
  vrx_test::set_env("MEMOPTS", "BOUNDS,Context2,NOTRACE");
  EXPECT_EQ(vrx::common::read_keyed_trace_level(), 2);
  vrx::common::MemorySwitches s = vrx::common::read_memory_switches();
  EXPECT_EQ(s.bounds_check, 1);
  EXPECT_EQ(s.trace_alloc, 0);
}

TEST(MemoptsRead, UpperCaseNocontextGivesZero) {
  vrx_test::set_env("MEMOPTS", "context4,NOCONTEXT");
  EXPECT_EQ(vrx::common::read_keyed_trace_level(), 0);
}

TEST(MemoptsRead, UnsetAndEmptyGiveNothing) {
  char text[vrx::common::kMemoptsChars + 1] = "stale";
  vrx_test::set_env("MEMOPTS", nullptr);
  EXPECT_EQ(vrx::common::read_memopts(text), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(vrx::common::read_keyed_trace_level(), 0);
  vrx_test::set_env("MEMOPTS", "");
  EXPECT_EQ(vrx::common::read_memopts(text), 0u);
  EXPECT_EQ(vrx::common::read_memory_switches().debug_print, 0);
}

TEST(MemoptsRead, OnlyTheFirst512CharactersCount) {
  char text[vrx::common::kMemoptsChars + 1];
  // "context" ends exactly at character 512: read whole.
  std::string fits = std::string(505, ',') + "context";
  vrx_test::set_env("MEMOPTS", fits.c_str());
  EXPECT_EQ(vrx::common::read_memopts(text), 512u);
  EXPECT_EQ(vrx::common::read_keyed_trace_level(), 1);
  // One character later the word is cut to "contex" and unknown; the digit
  // beyond the limit is never seen.
  std::string cut = std::string(506, ',') + "context3,bounds";
  vrx_test::set_env("MEMOPTS", cut.c_str());
  EXPECT_EQ(vrx::common::read_memopts(text), 512u);
  EXPECT_EQ(std::string(text).substr(506), "contex");
  EXPECT_EQ(vrx::common::read_keyed_trace_level(), 0);
  EXPECT_EQ(vrx::common::read_memory_switches().bounds_check, 0);
}

}  // namespace
