// The registry of key tables when a table whose listing node went cannot
// be listed again: the call says so (-1), nothing is lost, and a later call
// lists the table and finds its keys.
#include <gtest/gtest.h>

#include <cstdint>

#include "os/alloc.h"
#include "test_support.h"
#include "vrx_keyed.h"
#include "vrx_memory.h"

namespace {

TEST(KeyedTables, AListingNodeThatCannotBeMadeAgainIsReportedAndMadeLater) {
  vrx_test::set_env("MEMOPTS", nullptr);
  VRXsetTraceFile(nullptr);
  int64_t rc = -9, h = 0;
  void* alpha = VRXallocateMemoryFromContext("ALPHA", &h, 64, "LISTED", &rc);
  ASSERT_NE(alpha, nullptr);
  // The listing node is an area of the base context: it goes with them.
  ASSERT_EQ(Free_All_Areas(~uint64_t{0}), 0);
  uint64_t handle = 0;
  ASSERT_EQ(Set_Memory_Context("LISTED", &handle), 0);

  void* memory = nullptr;
  uint64_t length = 0;
  h = 0;
  vrx::os::inject_allocation_failure(1);
  VRXgetMemoryDataFromKeyContext("ALPHA", &h, "LISTED", &memory, &length, &rc);
  vrx::os::inject_allocation_failure(0);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(memory, nullptr);
  char current[9] = {};
  ASSERT_EQ(Get_Current_Context_Data(current, &handle, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(current, "LISTED  ") << "the context current before stays current";

  VRXgetMemoryDataFromKeyContext("ALPHA", &h, "LISTED", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memory, alpha);
  EXPECT_EQ(length, 64u);
  ASSERT_EQ(Get_Current_Context_Data(current, &handle, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(current, "LISTED  ");
}

}  // namespace
