// set_environment_var when its copy of the name cannot be allocated: null,
// and the environment is left as it was.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/alloc.h"
#include "test_support.h"
#include "vrx_platform.h"

namespace {

TEST(EnvironmentUnit, NoMemoryForTheCopyLeavesTheEnvironmentAlone) {
  vrx_test::set_env("VRX_ENV_OOM", "before");
  vrx::os::inject_allocation_failure(1);
  EXPECT_EQ(set_environment_var("VRX_ENV_OOM", "after"), nullptr);
  EXPECT_STREQ(std::getenv("VRX_ENV_OOM"), "before");
  vrx::os::inject_allocation_failure(1);
  EXPECT_EQ(set_environment_var("VRX_ENV_OOM", nullptr), nullptr);
  EXPECT_STREQ(std::getenv("VRX_ENV_OOM"), "before");
}

}  // namespace
