// Keyed pools: the default length from VRX_DEFAULTMEMORY, creation on the
// caller's memory or a pool of the layer's own, the length query, nested
// pools and their release innermost first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keyed_test_helpers.h"
#include "test_support.h"

namespace {

using namespace keyed_test;

// One value for VRX_DEFAULTMEMORY and the length and code it must give. In these cases, 301 means
// the value was taken. 302 means the default of 65536 was used instead.
struct DefaultCase {
  const char* value;  // null: unset
  int64_t length;
  int64_t code;
};

// Lets gtest name each instance by its environment text rather than by the struct's bytes. A null
// value prints as "(unset)".
void PrintTo(const DefaultCase& c, std::ostream* os) {
  *os << (c.value ? c.value : "(unset)");
}

class DefaultLength : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultLength, IsAPlainByteCountOfAtLeast65536) {
  const DefaultCase& c = GetParam();
  vrx_test::set_env("VRX_DEFAULTMEMORY", c.value);
  // Both outputs start at -1, so a call that leaves either one unwritten fails the check. The
  // return value and rc must both equal the case's code.
  int64_t length = -1, rc = -1;
  EXPECT_EQ(VRXgetMemoryPoolDefaultLength(&length, &rc), c.code);
  EXPECT_EQ(rc, c.code);
  EXPECT_EQ(length, c.length);
}

// A leading blank or plus sign is accepted, but a trailing blank, a sign of minus, a unit suffix
// or an empty text falls back to 65536. So do values below 65536, and 65535 is not rounded up.
// INT64_MAX is taken, and one past it is refused.
INSTANTIATE_TEST_SUITE_P(
    Values, DefaultLength,
    ::testing::Values(DefaultCase{"131072", 131072, 301}, DefaultCase{"  +65536", 65536, 301},
                      DefaultCase{"65535", 65536, 302}, DefaultCase{"131072 ", 65536, 302},
                      DefaultCase{nullptr, 65536, 302}, DefaultCase{"", 65536, 302},
                      DefaultCase{"-131072", 65536, 302}, DefaultCase{"64k", 65536, 302},
                      DefaultCase{"9223372036854775807", INT64_MAX, 301},
                      DefaultCase{"9223372036854775808", 65536, 302},
                      // 33 characters: too long to count as a number.
                      DefaultCase{"000000000000000000000000000131072", 65536, 302}));

// Each test starts with MEMOPTS and VRX_DEFAULTMEMORY unset, so the trace level is 0 and the
// default length is 65536. The trace lines go to the capture.
struct Pools : ::testing::Test {
  void SetUp() override {
    vrx_test::set_env("MEMOPTS", nullptr);
    vrx_test::set_env("VRX_DEFAULTMEMORY", nullptr);
    capture_trace();
  }
};

// Null memory with length 0 takes the pool from the base context as one more of its areas. The
// call reports 302, the default-length code. The new context becomes current under its name padded
// with blanks to 8 characters.
TEST_F(Pools, ADefaultedPoolIsAnAreaOfTheBaseContextAndReportsItsCode) {
  int32_t base_before = areas_of(" *BASE* ");
  uint64_t handle = 0;
  int64_t rc = -9;
  EXPECT_EQ(VRXinitMemoryPool(nullptr, 0, "DPOOL", &handle, &rc), 302);
  EXPECT_EQ(rc, 302);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(areas_of(" *BASE* "), base_before + 1);
  EXPECT_EQ(current_context(), "DPOOL   ");
  int64_t length = 0;
  VRXgetMemoryPoolLength("DPOOL", 0, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(length, 65536);

  // A second pool of that name is refused with the memory layer's code; the
  // pool made for it is given back.
  uint64_t again = 7;
  EXPECT_NE(VRXinitMemoryPool(nullptr, 0, "DPOOL", &again, &rc), 0);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, 302);
  EXPECT_EQ(areas_of(" *BASE* "), base_before + 1);
}

TEST_F(Pools, ACallersPoolIsLeftToTheCallerWhenRefused) {
  Pool first("CPOOL", 1 << 17);
  ASSERT_EQ(first.rc, 0);
  // The caller's memory is 1<<14 words of 8 bytes, so 131072 bytes, filled with a pattern. After
  // the refusal every word must still hold that pattern, which shows the layer wrote nothing into
  // memory it was refused.
  std::vector<uint64_t> memory(1 << 14, 0x5A5A5A5A5A5A5A5Aull);
  uint64_t handle = 0;
  int64_t rc = 0;
  VRXinitMemoryPool(memory.data(), memory.size() * 8, "CPOOL", &handle, &rc);
  EXPECT_NE(rc, 0);
  for (uint64_t w : memory) ASSERT_EQ(w, 0x5A5A5A5A5A5A5A5Aull);

  int64_t length = 0;
  VRXgetMemoryPoolLength(nullptr, first.handle, &length, &rc);
  EXPECT_EQ(rc, 0) << "a null name looks the context up by its handle";
  EXPECT_EQ(length, 1 << 17);
  // An unknown name gives 210 and also resets the length to 0.
  VRXgetMemoryPoolLength("NOSUCH", 0, &length, &rc);
  EXPECT_EQ(rc, 210);
  EXPECT_EQ(length, 0);
}

TEST_F(Pools, NestedPoolsAreNamedAreasOfTheirParentAndGoFirstOnRelease) {
  Pool parent("PARENT", 1 << 20);
  ASSERT_EQ(parent.rc, 0);
  // The child name buffer starts as "x" to show the call overwrites it. The name returned begins
  // with the prefix "SUB".
  char child[9] = "x";
  uint64_t child_handle = 0;
  int64_t rc = -9;
  VRXinitNestedMemoryPool(1 << 17, "PARENT", "SUB", child, &child_handle, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(std::string(child).substr(0, 3), "SUB");
  EXPECT_NE(child_handle, 0u);
  char grandchild[9] = {};
  uint64_t grandchild_handle = 0;
  // The grandchild asks for length 0, which defaults to 65536 as checked below. Its rc is still 0,
  // and it gets a name distinct from the child's even though both use the same prefix.
  VRXinitNestedMemoryPool(0, child, "SUB", grandchild, &grandchild_handle, &rc);
  ASSERT_EQ(rc, 0) << "a defaulted length is not reported by a nested pool";
  ASSERT_NE(std::string(grandchild), std::string(child));

  // The nested pool is listed under its context name in its parent.
  void* memory = nullptr;
  uint64_t length = 0;
  int64_t h = 0;
  // The child's pool is an area of PARENT stored under the child's context name as key, with the
  // child's full length.
  VRXgetMemoryDataFromKeyContext(child, &h, "PARENT", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(length, 1u << 17);
  int64_t pool_length = 0;
  VRXgetMemoryPoolLength(child, 0, &pool_length, &rc);
  EXPECT_EQ(pool_length, 1 << 17);
  int64_t nested = 0;
  VRXgetMemoryPoolLength(grandchild, 0, &nested, &rc);
  EXPECT_EQ(nested, 65536);

  // Key 3 is given an area in the grandchild, so that after the names are reused the lookup of
  // that key can be shown to fail.
  h = 3;
  EXPECT_NE(VRXallocateMemoryFromContext(nullptr, &h, 64, grandchild, &rc), nullptr);

  // Releasing the outermost pool takes both nested contexts with it.
  VRXreleaseMemoryPool("PARENT", parent.handle, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Context_Exists(grandchild), 0);
  EXPECT_EQ(Context_Exists(child), 0);
  EXPECT_EQ(Context_Exists("PARENT"), 0);
  lines().clear();
  VRXprintMemoryAreasFromContext("PARENT", &rc);
  EXPECT_EQ(rc, 210);
  EXPECT_TRUE(has_line("  Context does not exist."));

  // The name can be used again, with keys of its own.
  Pool again("PARENT", 1 << 17);
  EXPECT_EQ(again.rc, 0);
  // Here h is still 3 from above. The reused PARENT and the old grandchild name both answer 404,
  // so no key survived the release.
  VRXgetMemoryDataFromKeyContext(nullptr, &h, "PARENT", &memory, &length, &rc);
  EXPECT_EQ(rc, 404);
  h = 3;
  VRXgetMemoryDataFromKeyContext(nullptr, &h, grandchild, &memory, &length, &rc);
  EXPECT_EQ(rc, 404);
}

TEST_F(Pools, TheReleaseTraceShowsNestedPoolsReleasedInnermostFirst) {
  vrx_test::set_env("MEMOPTS", "context");
  Pool parent("PARENT", 1 << 20);
  char child[9] = {}, grandchild[9] = {};
  uint64_t h1 = 0, h2 = 0;
  int64_t rc = 0;
  VRXinitNestedMemoryPool(1 << 17, "PARENT", "SUB", child, &h1, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(has_line(std::string("nested set to true for context: ") + child +
                       ", within context: PARENT"));
  VRXinitNestedMemoryPool(1 << 16, child, "SUB", grandchild, &h2, &rc);
  ASSERT_EQ(rc, 0);
  // Too large for its parent's pool: taken from the runtime heap instead.
  char outside[9] = {};
  uint64_t h3 = 0;
  // 4 MiB exceeds the parent's 1 MiB pool, yet the call still succeeds.
  VRXinitNestedMemoryPool(4 << 20, "PARENT", "BIG", outside, &h3, &rc);
  ASSERT_EQ(rc, 0);
  // Holds the memory layer's stderr output for the release so it does not mix into the test
  // output.
  vrx_test::CaptureStderr memory_trace;  // the memory layer's stack printouts
  lines().clear();
  VRXreleaseMemoryPool("PARENT", parent.handle, &rc);
  memory_trace.text();
  EXPECT_EQ(rc, 0);
  char buf[160];
  // Rebuilds the release trace line for one handle, printed both as a decimal int and as hex.
  auto delete_line = [&](uint64_t handle) {
    std::snprintf(buf, sizeof buf, "VRXreleaseMemoryPool: delete_memory_context with handle: %d, %x.",
                  static_cast<int>(handle), static_cast<unsigned>(handle));
    return std::string(buf);
  };
  // The three positions must rise from grandchild to child to parent. That order proves nested
  // pools are released innermost first, and it also needs all three lines to be present.
  int64_t inner = index_of(delete_line(h2));
  int64_t middle = index_of(delete_line(h1));
  int64_t outer = index_of(delete_line(parent.handle));
  ASSERT_GE(inner, 0);
  EXPECT_LT(inner, middle);
  EXPECT_LT(middle, outer);
  EXPECT_TRUE(has_line("VRXcheckIfNestedContext: a nested context if found - release it"));
  // The warning comes from the BIG pool, which was not placed inside PARENT's memory.
  EXPECT_TRUE(has_line("VRXhechIfNestedContext: Warning - memory pool was allocated in operating "
                        "system - not within its parent context memory pool."));
}

// Releasing the area of a nested pool by key releases the nested pool
// first: its key table does not stay listed on memory given back.
TEST_F(Pools, ReleasingANestedPoolsAreaByKeyReleasesThePoolFirst) {
  Pool parent("PARENT", 1 << 20);
  char child[9] = {};
  uint64_t child_handle = 0;
  int64_t rc = 0;
  VRXinitNestedMemoryPool(1 << 17, "PARENT", "SUB", child, &child_handle, &rc);
  ASSERT_EQ(rc, 0);
  int64_t h = 4;
  ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 64, child, &rc), nullptr);
  // Releasing the area keyed by the child's name in PARENT releases the child's pool, and with it
  // the child context.
  VRXreleaseMemoryFromContext(child, 0, "PARENT", nullptr, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Context_Exists(child), 0);
  void* memory = nullptr;
  uint64_t length = 0;
  VRXgetMemoryDataFromKeyContext(nullptr, &h, child, &memory, &length, &rc);
  EXPECT_EQ(rc, 404) << "no key table left for the released pool";
  // The name can be had again, with a fresh table.
  Pool again(child, 1 << 17);
  EXPECT_EQ(again.rc, 0);
  ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 64, child, &rc), nullptr);
  EXPECT_EQ(rc, 0);
}

TEST_F(Pools, NestedPoolRefusals) {
  Pool parent("PARENT", 1 << 20);
  uint64_t plain = 0;
  // A context with no pool behind it, used for the 413 case.
  Set_New_Permanent_Context("NOPOOL", &plain);
  struct Case {
    const char* what;
    const char* parent;
    const char* prefix;
    int64_t code;
    const char* line;
  };
  const Case cases[] = {
      {"no parent", "NOSUCH", "SUB", 411, "VRXInitNestedMemoryPool: the context NOSUCH does not exists."},
      {"parent without pool", "NOPOOL", "SUB", 413,
       "VRXInitNestedMemoryPool: there is no memory pool connected to the context: NOPOOL."},
      {"blank prefix", "PARENT", " ", 412, "VRXInitNestedMemoryPool: the context prefix is not valid:  ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines().clear();
    // The name and handle start filled, so every refusal must clear them to an empty name and 0.
    char name[9] = "garbage";
    uint64_t handle = 5;
    int64_t rc = 0;
    VRXinitNestedMemoryPool(0, c.parent, c.prefix, name, &handle, &rc);
    EXPECT_EQ(rc, c.code);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(handle, 0u);
    if (c.line) {
      EXPECT_TRUE(has_line(c.line));
    }
  }
}

// An unknown pool gives 210, and at level 0 nothing is traced.
TEST_F(Pools, ReleasingAnUnknownPoolGivesTheMemoryLayersCode) {
  int64_t rc = 0;
  EXPECT_EQ(VRXreleaseMemoryPool("NOSUCH", 0, &rc), 210);
  EXPECT_EQ(rc, 210);
  EXPECT_TRUE(lines().empty()) << "silent at level 0";
}

}  // namespace
