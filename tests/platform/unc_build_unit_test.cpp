// The conversion table's build: once per process, each failure with its code
// (returned by every later call of either conversion) and its line on the
// standard error stream, nothing held after a failure, and the clean-up that
// runs at process exit.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "os/alloc.h"
#include "os/posix/syscalls.h"
#include "platform/platform.h"
#include "test_support.h"
#include "vrx_platform.h"

namespace {

using fake_machine::machine;
using vrx::os::LocationKind;

// Calls both conversions three times; each must answer `code` with an
// empty result. Returns what they wrote to the standard error stream.
std::string expect_every_call_answers(int32_t code) {
  vrx_test::CaptureStderr err;
  for (int round = 0; round < 3; ++round) {
    char out[64] = "previous";
    EXPECT_EQ(pathtouncname("/Proj/a", out, sizeof out), code) << round;
    EXPECT_STREQ(out, "") << round;
    std::strcpy(out, "previous");
    EXPECT_EQ(unctopathname("//node1/data/a", out, sizeof out), code) << round;
    EXPECT_STREQ(out, "") << round;
    // An empty name is only looked at once the table is there.
    EXPECT_EQ(pathtouncname("", out, sizeof out), code) << round;
  }
  return err.text();
}

void one_share_one_mount() {
  machine.shares = {{"Data", "/Proj"}, {"Other", "/Other"}};
  machine.locations = {{"/mnt/x", "//srv/vol", LocationKind::network},
                       {"S:", "/sub", LocationKind::substituted}};
}

struct FailureCase {
  const char* name;
  void (*arrange)();
  int32_t code;
  std::string line;
};

const std::vector<FailureCase> failure_cases = {
    {"unsupported system", [] { machine.unsupported = true; }, -6,
     "This option is not availabie for Windows Me/98/95.\n"},
    {"host name unreadable", [] { machine.host_error = 5; }, -7,
     "GetComputerNameEx failed, error code = 0x5, error message = \"Access is denied.\"\n"},
    {"host name with an unknown code", [] { machine.host_error = 0x4D2; }, -7,
     "GetComputerNameEx failed, error code = 0x4d2, error message = \"Unknown error code "
     "(value = 1234 decimal)\"\n"},
    {"shares cannot be enumerated", [] { machine.shares_fail = true; }, -1, ""},
    {"local roots cannot be read", [] { machine.locations_fail = true; }, -2, ""},
    {"out of memory", [] { vrx::os::inject_allocation_failure(1); }, -3, ""},
    // The second pass sees more share pairs than the first counted.
    {"share pairs overflow",
     [] {
       machine.shares.push_back({"New", ""});
       machine.shares.push_back({"Newer", ""});
       machine.shares_second = {{"Data", "/Proj"}, {"Other", "/Other"}, {"New", "/New"},
                                {"Newer", "/Newer"}};
     },
     -5, "Internal logic error building local path/UNC info. (1, 3, 3)\n"},
    // A mount turns from substituted to network between the passes.
    {"mapped pairs overflow",
     [] { machine.locations_second = {{"/mnt/x", "//srv/vol", LocationKind::network},
                                      {"/mnt/y", "//srv/y", LocationKind::network}}; },
     -5, "Internal logic error building local path/UNC info. (2, 3, 3)\n"},
    {"substitutions overflow",
     [] { machine.locations_second = {{"T:", "/t", LocationKind::substituted},
                                      {"S:", "/sub", LocationKind::substituted}}; },
     -5, "Internal logic error building SUBST info. (1, 1, 1)\n"},
    {"fewer substitutions",
     [] { machine.locations_second = {{"/mnt/x", "//srv/vol", LocationKind::network},
                                      {"S:", "/sub", LocationKind::other}}; },
     -5, "Internal logic error building SUBST info. (2, 0, 1)\n"},
    {"fewer pairs",
     [] { machine.shares_second = {{"Data", "/Proj"}, {"Other", ""}}; },
     -5, "Internal logic error building local path/UNC info. (3, 2, 3)\n"},
    // Same number of pairs, but longer strings than the space counted.
    {"longer strings",
     [] { machine.shares_second = {{"Data", "/Proj"}, {"Other", "/Other/" + std::string(60, 'x')}}; },
     -5, "Internal logic error building local path/UNC info. (1, 1, 3)\n"},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BuildFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BuildFailure, EveryCallAnswersTheCodeAndTheLineIsWrittenOnce) {
  one_share_one_mount();
  fake_machine::install();
  GetParam().arrange();
  EXPECT_EQ(expect_every_call_answers(GetParam().code), GetParam().line);
  EXPECT_EQ(machine.held, 0);  // snapshots released
  EXPECT_EQ(vrx::platform::platform_state.unc_table, nullptr);
  EXPECT_EQ(vrx::platform::platform_state.unc_build_state, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Table, BuildFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

TEST(UncBuild, TheExitRoutineCannotBeRegistered) {
  one_share_one_mount();
  fake_machine::install();
  vrx::os::posix::syscalls.atexit = [](void (*)()) { return -1; };
  EXPECT_EQ(expect_every_call_answers(-4), "Unable to register UNC_atexit_cleanup().");
  vrx::os::posix::reset_syscalls();
  EXPECT_EQ(machine.held, 0);
}

// The table is built at the first call only: later changes of the machine
// are not seen.
TEST(UncBuild, BuiltOnceAtTheFirstCall) {
  one_share_one_mount();
  fake_machine::install();
  char out[64];
  EXPECT_EQ(pathtouncname("/Proj/a", out, sizeof out), 0);
  EXPECT_STREQ(out, "//node1/data/a");
  machine.shares = {{"Data", "/Elsewhere"}};
  machine.shares_fail = true;
  EXPECT_EQ(unctopathname("//node1/data/a", out, sizeof out), 0);
  EXPECT_STREQ(out, "/proj/a");
  EXPECT_EQ(machine.share_pass, 2);
}

// The routine registered for process exit frees the table; a conversion
// made after it (from another exit routine) converts nothing and is safe.
TEST(UncBuild, TheExitCleanUpFreesTheTable) {
  static void (*registered)() = nullptr;
  vrx::os::posix::syscalls.atexit = [](void (*routine)()) {
    registered = routine;
    return 0;
  };
  one_share_one_mount();
  fake_machine::install();
  char out[64];
  EXPECT_EQ(pathtouncname("/Proj/a", out, sizeof out), 0);
  vrx::os::posix::reset_syscalls();
  ASSERT_NE(registered, nullptr);
  ASSERT_NE(vrx::platform::platform_state.unc_table, nullptr);
  registered();
  EXPECT_EQ(vrx::platform::platform_state.unc_table, nullptr);
  EXPECT_EQ(pathtouncname("/Proj/a", out, sizeof out), 1);
  EXPECT_STREQ(out, "/proj/a");
  EXPECT_EQ(unctopathname("//node1/data/a", out, sizeof out), 1);
  EXPECT_STREQ(out, "//node1/data/a");
}

}  // namespace
