// The conversion over this system's own sources: the file-sharing service's
// share definitions and the mount table (both files of the test's own), and
// what happens when one of them cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/alloc.h"
#include "os/os.h"
#include "os/posix/syscalls.h"
#include "test_support.h"
#include "vrx_platform.h"

namespace {

namespace os = vrx::os;

struct Sources {
  vrx_test::TempDir dir;
  std::string config;
  std::string mounts;
  Sources() {
    config = dir.write("shares.conf",
                       "[global]\n  workgroup = LAB\n"
                       "[Data]\n  path = /srv/Data\n"
                       "[Runs]\n  path = /srv/Data/Runs/\n"
                       "[printers]\n  path = /var/spool\n");
    mounts = dir.write("mounts",
                       "/dev/sda1 / ext4 rw 0 0\n"
                       "//fileserver/Projects /mnt/proj cifs rw 0 0\n"
                       "nas:/export/scratch /scratch nfs rw 0 0\n");
    os::posix::name_source_files = {config.c_str(), mounts.c_str()};
    os::posix::syscalls.gethostname = [](char* name, size_t size) {
      std::strncpy(name, "Node1.lab.example", size);
      return 0;
    };
  }
};

TEST(UncPosixSources, SharesAndNetworkMountsConvertBothWays) {
  Sources sources;
  struct Case {
    bool to_unc;
    const char* input;
    int32_t status;
    const char* out;
  };
  const Case cases[] = {
      {true, "/srv/Data/a.dat", 0, "//node1/data/a.dat"},
      {true, "/srv/Data/Runs/r1/out.f06", 0, "//node1/runs/r1/out.f06"},
      {true, "/srv/Data", 0, "//node1/data"},
      {true, "/mnt/proj/Wing/mesh.bdf", 0, "//fileserver/projects/wing/mesh.bdf"},
      {true, "/scratch/tmp", 0, "//nas/export/scratch/tmp"},
      {true, "/var/spool/x", 1, "/var/spool/x"},
      {false, "\\\\NODE1\\Runs\\r1", 0, "/srv/data/runs/r1"},
      {false, "//fileserver/projects/wing", 0, "/mnt/proj/wing"},
      {false, "//nas/export/scratch", 0, "/scratch"},
      {false, "//nas/export/other", 1, "//nas/export/other"},
  };
  for (const Case& c : cases) {
    char out[128];
    int32_t status = c.to_unc ? pathtouncname(c.input, out, sizeof out)
                              : unctopathname(c.input, out, sizeof out);
    EXPECT_EQ(status, c.status) << c.input;
    EXPECT_STREQ(out, c.out) << c.input;
  }
  os::posix::reset_syscalls();
  os::reset_name_sources();
}

// A source that cannot be read fails the build with its code (no line is
// written for these two) and every conversion of the process answers it.
TEST(UncPosixSources, UnreadableShareConfiguration) {
  Sources sources;
  os::posix::name_source_files.share_config = sources.dir.path().c_str();  // a directory
  vrx_test::CaptureStderr err;
  char out[64];
  EXPECT_EQ(pathtouncname("/srv/Data/a", out, sizeof out), -1);
  EXPECT_EQ(unctopathname("//node1/data/a", out, sizeof out), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(err.text(), "");
}

TEST(UncPosixSources, UnreadableMountTable) {
  Sources sources;
  std::string missing = sources.dir.file("no-mounts");
  os::posix::name_source_files.mount_table = missing.c_str();
  char out[64];
  EXPECT_EQ(unctopathname("//node1/data/a", out, sizeof out), -2);
  EXPECT_EQ(pathtouncname("/srv/Data/a", out, sizeof out), -2);
}

// Without the service's configuration the machine simply shares nothing.
TEST(UncPosixSources, NoServiceConfiguredIsNoFailure) {
  Sources sources;
  std::string missing = sources.dir.file("none.conf");
  os::posix::name_source_files.share_config = missing.c_str();
  char out[64];
  EXPECT_EQ(pathtouncname("/srv/Data/a", out, sizeof out), 1);
  EXPECT_STREQ(out, "/srv/data/a");
  EXPECT_EQ(pathtouncname("/mnt/proj/a", out, sizeof out), 0);
  EXPECT_STREQ(out, "//fileserver/projects/a");
}

// The machine's real sources, whatever they hold, give a table: the root
// converts or stays as it is, and a server of the reserved .invalid domain
// is no one's share.
TEST(UncPosixSources, TheSystemsOwnSources) {
  char out[300];
  int32_t status = pathtouncname("/", out, sizeof out);
  EXPECT_TRUE(status == 0 || status == 1) << status;
  if (status == 1) {
    EXPECT_STREQ(out, "/");
  }
  EXPECT_EQ(unctopathname("//nohost.invalid/share/x", out, sizeof out), 1);
  EXPECT_STREQ(out, "//nohost.invalid/share/x");
}

// Every allocation a snapshot makes can fail: the enumeration reports no
// memory (code 8) and keeps nothing, and the next one sees every entry.
TEST(UncPosixSources, SnapshotsFailCleanlyWithoutMemory) {
  Sources sources;
  struct Snapshot {
    const char* what;
    int64_t (*enumerate)();
    void (*release)();
    int64_t entries;
  };
  const Snapshot snapshots[] = {
      {"shares", os::name_sources.enumerate_shares, os::name_sources.release_shares, 2},
      {"locations", os::name_sources.enumerate_locations, os::name_sources.release_locations, 3},
  };
  for (const Snapshot& s : snapshots) {
    int failed = 0;
    bool taken = false;
    for (long n = 1; n < 1000 && !taken; ++n) {
      os::inject_allocation_failure(n);
      int64_t got = s.enumerate();
      os::inject_allocation_failure(0);
      if (got >= 0) {
        EXPECT_EQ(got, s.entries) << s.what << " after " << failed << " failures";
        taken = true;
      } else {
        EXPECT_EQ(got, -1) << s.what << " allocation " << n;
        EXPECT_EQ(os::last_error(), 8u) << s.what << " allocation " << n;
        ++failed;
      }
      s.release();
    }
    EXPECT_TRUE(taken) << s.what;
    EXPECT_GT(failed, 0) << s.what << ": the allocation switch reaches none of its allocations";
  }
  os::posix::reset_syscalls();
  os::reset_name_sources();
}

}  // namespace
