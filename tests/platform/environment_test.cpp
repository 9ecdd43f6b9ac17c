// get_environment_var, set_environment_var and reset_environment_var as a
// caller sees them: which buffer holds the value, when the answer is null,
// and what setting and removing leave in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_platform.h"

namespace {

enum class Where { caller, library, none };

struct GetCase {
  const char* label;
  size_t value_length;  // 0 with set = an empty value
  bool set;
  int64_t buffer_size;  // 0: no buffer
  Where where;
};

TEST(Environment, WhichBufferHoldsTheValue) {
  const std::vector<GetCase> cases = {
      {"unset", 0, false, 64, Where::none},
      {"empty value", 0, true, 64, Where::none},
      {"empty value, no buffer", 0, true, 0, Where::none},
      {"fits the caller's buffer", 20, true, 64, Where::caller},
      {"fits with its terminator exactly", 63, true, 64, Where::caller},
      {"one byte short", 64, true, 64, Where::library},
      {"100 characters, buffer of 10", 100, true, 10, Where::library},
      {"no buffer", 20, true, 0, Where::library},
      {"8191 characters, no buffer", 8191, true, 0, Where::library},
      {"8191 characters, small buffer", 8191, true, 16, Where::library},
      {"8192 characters, no buffer", 8192, true, 0, Where::none},
      {"8192 characters, small buffer", 8192, true, 16, Where::none},
      {"8192 characters, large buffer", 8192, true, 9000, Where::caller},
      {"20000 characters, large buffer", 20000, true, 20001, Where::caller},
  };
  for (const GetCase& c : cases) {
    std::string value;
    for (size_t i = 0; i < c.value_length; ++i) value += static_cast<char>('a' + i % 26);
    vrx_test::set_env("VRX_ENV_TEST", c.set ? value.c_str() : nullptr);
    std::vector<char> buffer(c.buffer_size > 0 ? c.buffer_size : 1, '#');
    char* got = get_environment_var("VRX_ENV_TEST", c.buffer_size > 0 ? buffer.data() : nullptr,
                                    c.buffer_size);
    switch (c.where) {
      case Where::none:
        EXPECT_EQ(got, nullptr) << c.label;
        break;
      case Where::caller:
        EXPECT_EQ(got, buffer.data()) << c.label;
        break;
      case Where::library:
        EXPECT_NE(got, nullptr) << c.label;
        EXPECT_NE(got, buffer.data()) << c.label;
        break;
    }
    if (got) {
      EXPECT_EQ(std::string(got), value) << c.label;
    }
    // The caller's buffer is written only when it is the result.
    if (c.where != Where::caller) {
      EXPECT_EQ(buffer[0], '#') << c.label;
    }
  }
}

TEST(Environment, TheLibraryBufferServesTheNextCallToo) {
  vrx_test::set_env("VRX_ENV_A", "first");
  vrx_test::set_env("VRX_ENV_B", "second");
  char* a = get_environment_var("VRX_ENV_A", nullptr, 0);
  ASSERT_NE(a, nullptr);
  char* b = get_environment_var("VRX_ENV_B", nullptr, 0);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "second");
  EXPECT_EQ(get_environment_var(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(get_environment_var("", nullptr, 0), nullptr);
}

TEST(Environment, SetReturnsACopyOfTheNameTheCallerFrees) {
  const char* name = "VRX_ENV_SET";
  char* copy = set_environment_var(name, "value 1");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, name);
  EXPECT_STREQ(copy, name);
  std::free(copy);
  EXPECT_STREQ(std::getenv(name), "value 1");
  // Empty values are values: the system's environment holds the name with
  // nothing after "=", and the removal below finds it. (The C runtime's
  // own copy on Windows cannot hold an empty value and drops the name, so
  // getenv shows it on POSIX only.)
  copy = set_environment_var(name, "");
  ASSERT_NE(copy, nullptr);
  std::free(copy);
  if (!vrx_test::on_windows()) {
    EXPECT_STREQ(std::getenv(name), "");
  }
  // A null value removes the variable and still hands back a copy.
  copy = set_environment_var(name, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, name);
  std::free(copy);
  EXPECT_EQ(std::getenv(name), nullptr);
  // Removing what is not there is refused by the system: null, no copy.
  EXPECT_EQ(set_environment_var(name, nullptr), nullptr);
  EXPECT_EQ(std::getenv(name), nullptr);
  // A name the environment cannot hold fails.
  EXPECT_EQ(set_environment_var("A=B", "x"), nullptr);
  EXPECT_EQ(set_environment_var("A=B", nullptr), nullptr);
  EXPECT_EQ(std::getenv("A"), nullptr);
  EXPECT_EQ(set_environment_var("", "x"), nullptr);
  EXPECT_EQ(set_environment_var(nullptr, "x"), nullptr);
}

TEST(Environment, ResetReturnsTheNameItself) {
  const char* name = "VRX_ENV_RESET";
  EXPECT_EQ(reset_environment_var(name, "v"), name);
  EXPECT_STREQ(std::getenv(name), "v");
  EXPECT_EQ(reset_environment_var(name, nullptr), name);
  EXPECT_EQ(std::getenv(name), nullptr);
  EXPECT_EQ(reset_environment_var(name, nullptr), nullptr);  // no longer set
  EXPECT_EQ(reset_environment_var("A=B", "x"), nullptr);
  // An empty or null name: null, and the environment is not touched.
  vrx_test::set_env("VRX_ENV_KEEP", "kept");
  EXPECT_EQ(reset_environment_var("", "x"), nullptr);
  EXPECT_EQ(reset_environment_var(nullptr, "x"), nullptr);
  EXPECT_STREQ(std::getenv("VRX_ENV_KEEP"), "kept");
}

}  // namespace
