// The Windows backend's readers of the UNC conversion's sources, on the
// machine the suite runs on (Windows, or Wine, which has no share
// enumeration): what every machine has, and that a failing source takes
// the failure path the conversion defines. Built for the DLL only.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "os/os.h"
#include "vrx_platform.h"

namespace os = vrx::os;

namespace {

TEST(Win32NameSources, HostNameHasNoDomainAndReportsASmallBuffer) {
  char name[129];
  uint32_t n = os::name_sources.host_name(name, sizeof name);
  ASSERT_GT(n, 0u) << os::last_error();
  EXPECT_EQ(std::strlen(name), n);
  EXPECT_EQ(std::strchr(name, '.'), nullptr) << name;
  char small[2];
  EXPECT_EQ(os::name_sources.host_name(small, sizeof small), 0u);
  EXPECT_NE(os::last_error(), 0u);
}

TEST(Win32NameSources, DrivesAreListedWithRootsOfTheirOwn) {
  int64_t count = os::name_sources.enumerate_locations();
  ASSERT_GT(count, 0) << os::last_error();
  // Whatever each drive is, an entry's strings fit their buffers and a
  // network or substituted drive names "x:\" as its root.
  for (uint32_t i = 0; i < count; ++i) {
    char root[260] = {}, target[260] = {};
    os::LocationKind kind = os::name_sources.location_entry(i, root, sizeof root, target,
                                                            sizeof target);
    if (kind == os::LocationKind::other) continue;
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':') << root;
    EXPECT_NE(target[0], '\0') << root;
  }
  EXPECT_EQ(os::name_sources.location_entry(static_cast<uint32_t>(count), nullptr, 0, nullptr, 0),
            os::LocationKind::other);
  os::name_sources.release_locations();
}

TEST(Win32NameSources, SharesAreListedOrTheEnumerationFailsWithACode) {
  int64_t count = os::name_sources.enumerate_shares();
  if (count < 0) {
    // Wine: the share enumeration is not available.
    EXPECT_NE(os::last_error(), 0u);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      char name[257], path[4096];
      if (os::name_sources.share_entry(i, name, sizeof name, path, sizeof path)) {
        EXPECT_NE(name[0], '\0');
        EXPECT_NE(path[0], '\0');
      }
    }
  }
  os::name_sources.release_shares();
  os::name_sources.release_shares();  // twice is harmless
}

TEST(Win32NameSources, ConversionsFollowTheTableBuild) {
  char out[260];
  int32_t status = pathtouncname("c:\\data\\a.dat", out, sizeof out);
  if (os::name_sources.enumerate_shares() < 0) {
    // No share enumeration: the table fails to build with -1, and every
    // conversion of the process says so.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(unctopathname("\\\\host\\share\\x", out, sizeof out), -1);
  } else {
    EXPECT_TRUE(status == 0 || status == 1) << status;
  }
  os::name_sources.release_shares();
}

}  // namespace
