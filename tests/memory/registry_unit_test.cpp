// Registry internals: MEMOPTS parsing (each case in its own process, as the
// switches are read once), context names, and the handle lookup rules.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "memory/memory.h"
#include "test_support.h"

namespace {

using namespace vrx::memory;

// One MEMOPTS case: the value the variable is set to, and the bounds, debug and trace levels
// initcontexts must then leave in memory_state.
struct MemoptsCase {
  const char* name;   // test name
  const char* value;  // null: MEMOPTS unset
  int bounds;
  int debug;
  int trace;
};

// Shows a case in test output as its value in quotes, cut to 40 characters with "..." after it, or
// as "unset" for null, so the long padding cases stay short in messages.
void PrintTo(const MemoptsCase& c, std::ostream* os) {
  if (c.value)
    *os << '"' << std::string(c.value).substr(0, 40) << (std::strlen(c.value) > 40 ? "...\"" : "\"");
  else
    *os << "unset";
}

class Memopts : public ::testing::TestWithParam<MemoptsCase> {};

TEST_P(Memopts, SwitchesFollowTheTokens) {
  const MemoptsCase& c = GetParam();
  vrx_test::set_env("MEMOPTS", c.value);
  vrx_test::CaptureStderr err;  // debug cases write their initialisation line
  initcontexts();
  // Drains the captured stderr. Only the switches are checked here, so a debug case's
  // initialisation line is read and dropped.
  err.text();
  EXPECT_EQ(memory_state.bounds_check, c.bounds);
  EXPECT_EQ(memory_state.debug_print, c.debug);
  EXPECT_EQ(memory_state.trace_alloc, c.trace);
}

// Worked length: 73 tokens of "xxxxxx," give 511 characters. resize pads this to 512, and the last
// character becomes a comma, so "bounds" starts at offset 512. Its expected level of 0 shows that
// characters from 512 on are never read.
std::string long_value() {
  // 512 characters of padding tokens, then "bounds": past the part read.
  std::string s;
  while (s.size() < 505) s += "xxxxxx,";
  s.resize(512);
  s[511] = ',';
  return s + "bounds";
}
// Built once at namespace scope, so the c_str pointers in the case list stay valid for as long as
// the cases run.
const std::string kLong = long_value();
// 505 padding characters plus ",trace" end at offset 510. This is inside the first 512, so trace
// is expected at 1.
const std::string kLongInside = std::string(505, 'x') + ",trace";  // 511 characters

// The name lambda gives each case its name field as the test suffix, for example
// Tokens/Memopts.UpperCase.
INSTANTIATE_TEST_SUITE_P(
    Tokens, Memopts,
    ::testing::Values(MemoptsCase{"Unset", nullptr, 0, 0, 0}, MemoptsCase{"Empty", "", 0, 0, 0},
                      MemoptsCase{"BoundsAndTraceLevel", "bounds,trace2", 1, 0, 2},
                      MemoptsCase{"UpperCase", "DEBUG", 0, 1, 0},
                      MemoptsCase{"BlankMakesAnUnknownWord", "bounds, trace", 1, 0, 0},
                      MemoptsCase{"NoPrefixAndZero", "nobounds,debug0,trace", 0, 0, 1},
                      MemoptsCase{"JunkAfterNumberSkipsTheToken", "trace2x,bounds", 1, 0, 0},
                      MemoptsCase{"JunkInTheLastTokenStops", "trace2x", 0, 0, 0},
                      MemoptsCase{"NoPrefixOverridesDigits", "nodebug5", 0, 0, 0},
                      MemoptsCase{"TwoLevels", "debug7,bounds3", 3, 7, 0},
                      MemoptsCase{"LaterTokenWins", "bounds,nobounds", 0, 0, 0},
                      MemoptsCase{"EmptyTokens", ",,trace,,", 0, 0, 1},
                      MemoptsCase{"WordsMustMatchExactly", "boundsx,tracer", 0, 0, 0},
                      MemoptsCase{"KeyedWordIgnored", "keyedtrace3,bounds", 1, 0, 0},
                      MemoptsCase{"LongNumberSaturates", "trace99999999999", 0, 0, 2147483647},
                      MemoptsCase{"MinusIsNoDigit", "bounds-1", 0, 0, 0},
                      MemoptsCase{"TokenPast512Ignored", kLong.c_str(), 0, 0, 0},
                      MemoptsCase{"TokenWithin512Read", kLongInside.c_str(), 0, 0, 1}),
    [](const ::testing::TestParamInfo<MemoptsCase>& info) { return std::string(info.param.name); });

TEST(MemoptsDebugLine, WrittenOnceAtInitialisation) {
  vrx_test::set_env("MEMOPTS", "debug,trace3");
  vrx_test::CaptureStderr err;
  initcontexts();
  // The second call writes nothing, since the captured text must be exactly one line.
  initcontexts();
  EXPECT_EQ(err.text(),
            "After initialization, bounds_check = 0, debug_print = 1, trace_alloc = 3, "
            "sizeof(PTR_INT_TYPE) = 8\n");
}

// Expected chars show the rules. Letters are upper-cased. Text stops at the first character that
// is not kept ("a-b" gives "A"). The result is cut to 8 and padded with blanks. A leading blank or
// tab stays as one blank.
TEST(ContextNameMaking, CharactersAndSpecialValues) {
  struct Case {
    const char* text;
    const char* chars;  // what makecontextchars builds
    uint64_t special;   // 0: the chars are the value (unless blank)
  } cases[] = {
      {"abc", "ABC     ", 0},
      {"*base*", "*BASE*  ", 0},
      {" *BASE* ", " *BASE* ", kBaseName},
      {" *base*", " *BASE* ", kBaseName},
      {"a-b", "A       ", 0},
      {"abcdefghijk", "ABCDEFGH", 0},
      {"ab cd", "AB      ", 0},
      {" abc", " ABC    ", 0},
      {"\tq", " Q      ", 0},
      {"", "        ", 0},
      {nullptr, "        ", 0},
      {"a\xe9", "A       ", 0},
  };
  for (const Case& c : cases) {
    char out[9];
    makecontextchars(c.text, out);
    EXPECT_STREQ(out, c.chars) << (c.text ? c.text : "(null)");
    // A special value wins. Otherwise the 8 characters taken as bytes are the name, and a blank
    // first character means 0. So "abc" gives the bytes of "ABC     ", while " abc" gives 0.
    uint64_t expected = 0;
    if (c.special != 0) expected = c.special;
    else if (c.chars[0] != ' ') std::memcpy(&expected, c.chars, 8);
    EXPECT_EQ(makecontextname(c.text), expected) << (c.text ? c.text : "(null)");
  }
}

TEST(HandleLookup, LocateRules) {
  uint64_t a = 0, b = 0, t = 0;
  ASSERT_EQ(setcontext(makecontextname("a"), 0, &a), 0);
  ASSERT_EQ(setcontext(makecontextname("b"), 0, &b), 0);
  ASSERT_EQ(setcontext(kTemporaryName, 0, &t), 0);
  ContextRecord* r = nullptr;
  // Handle 0 is refused with 214. The lookups below use kBaseHandle, the temporary's handle and a
  // named context's handle.
  EXPECT_EQ(locatecontext(0, &r), 214);
  ASSERT_EQ(locatecontext(kBaseHandle, &r), 0);
  EXPECT_EQ(r, &memory_state.base);
  ASSERT_EQ(locatecontext(t, &r), 0);
  // The temporary, made last, is the current record.
  EXPECT_EQ(r, memory_state.current);
  ASSERT_EQ(locatecontext(a, &r), 0);
  EXPECT_EQ(r->name, makecontextname("a"));
  // Position 1 is below stackcount but its entry holds a's handle, not this
  // one: the lookup falls through to the permanent search by index (b's).
  uint64_t other = make_handle(99, handle_index(b), 1);
  ASSERT_EQ(locatecontext(other, &r), 0);
  EXPECT_EQ(r->name, makecontextname("b"));
  // An index not given out yet, and the temporary index, are not found.
  EXPECT_EQ(locatecontext(make_handle(1, 5, 1), &r), -1);
  EXPECT_EQ(locatecontext(make_handle(1, 1023, 7), &r), -1);
  // A stack entry that no longer points at its context.
  StackEntry* e = stackentry(1);
  ASSERT_EQ(e->handle, a);
  ContextRecord* saved = e->context;
  // A cleared context pointer and, below, a magic with one bit flipped are both refused with 209.
  // Each is restored straight after, so the records stay as the setcontext calls left them.
  e->context = nullptr;
  EXPECT_EQ(locatecontext(a, &r), 209);
  e->context = saved;
  saved->magic ^= 1;
  EXPECT_EQ(locatecontext(a, &r), 209);
  saved->magic ^= 1;
}

TEST(HandleLookup, FindByNameHandleAndNewestTemporary) {
  uint64_t a = 0, t1 = 0, t2 = 0, b = 0;
  ASSERT_EQ(setcontext(makecontextname("a"), 0, &a), 0);
  ASSERT_EQ(setcontext(kTemporaryName, 0, &t1), 0);
  ASSERT_EQ(setcontext(kTemporaryName, 0, &t2), 0);
  // Taken before b is set, while the second temporary is still current, so later lookups can be
  // compared with it.
  ContextRecord* temp2 = memory_state.current;
  ASSERT_EQ(setcontext(makecontextname("b"), 0, &b), 0);
  ContextRecord* r = nullptr;
  ASSERT_EQ(findcontext(" *BASE* ", 0, &r), 0);
  EXPECT_EQ(r, &memory_state.base);
  ASSERT_EQ(findcontext("a", 0, &r), 0);
  EXPECT_EQ(r->name, makecontextname("a"));
  EXPECT_EQ(findcontext("zz", 0, &r), -1);
  // Blank name: by handle; -2 means none given.
  ASSERT_EQ(findcontext("", kBaseHandle, &r), 0);
  EXPECT_EQ(r, &memory_state.base);
  EXPECT_EQ(findcontext("", kNoHandle, &r), -1);
  EXPECT_EQ(findcontext(" *TEMP* ", kNoHandle, &r), -1);
  ASSERT_EQ(findcontext(nullptr, a, &r), 0);
  EXPECT_EQ(r->name, makecontextname("a"));
  // Blank with handle 0, or " *TEMP* " with any handle: the newest temporary.
  ASSERT_EQ(findcontext("", 0, &r), 0);
  EXPECT_EQ(r, temp2);
  ASSERT_EQ(findcontext(" *TEMP* ", a, &r), 0);
  EXPECT_EQ(r, temp2);
}

TEST(HandleLookup, HandlesReportedForRecords) {
  uint64_t a = 0, b = 0;
  ASSERT_EQ(setcontext(makecontextname("a"), 0, &a), 0);
  ContextRecord* ra = memory_state.current;
  ASSERT_EQ(setcontext(makecontextname("b"), 0, &b), 0);
  ContextRecord* rb = memory_state.current;
  EXPECT_EQ(getcontexthandle(&memory_state.base), kBaseHandle);
  EXPECT_EQ(getcontexthandle(rb), b);
  EXPECT_EQ(getcontexthandle(ra), a);  // held by a stack entry
  // Two pops leave neither context on the stack. b's record is then reported by its index shifted
  // left 11, so index 2 would give 4096.
  ASSERT_EQ(popcontext("test"), 0);
  ASSERT_EQ(popcontext("test"), 0);
  EXPECT_EQ(getcontexthandle(rb), static_cast<uint64_t>(rb->index) << 11);
}

}  // namespace
