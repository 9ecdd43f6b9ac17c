// The POSIX backend of the OS layer: errno values in the Windows numbering,
// what a pipe does, absolute names, the replaceable table of system calls
// (every call made to fail), and the name sources read from the file-sharing
// service's configuration and the mount table.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/posix/syscalls.h"
#include "test_support.h"

namespace os = vrx::os;

namespace {

TEST(OsErrors, ErrnoValuesMapToTheWindowsNumbering) {
  struct Case {
    int err;
    uint32_t code;
  };
  const Case cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},  {EMFILE, 4},   {EACCES, 5},  {EPERM, 5},
      {EISDIR, 5},   {EBADF, 6},    {ENOMEM, 8},   {EEXIST, 80}, {EINVAL, 87},
      {EPIPE, 109},  {ENOSPC, 112}, {ENAMETOOLONG, 206},           {EROFS, 19},
      {12345, 31},  // anything else: a general failure, which has a text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::posix::error_from_errno(c.err), c.code) << c.err;
    char text[64];
    EXPECT_GT(os::error_text(c.code, text, sizeof text), 0u) << c.code;
  }
}

TEST(OsFiles, WritingToAPipeWithoutReaderIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_FALSE(os::write_file(fds[1], "data", 4));
  EXPECT_EQ(os::last_error(), 109u);
  close(fds[1]);
  // The end of a pipe reads as 0 bytes.
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  char buf[4];
  uint32_t got = 9;
  EXPECT_TRUE(os::read_file(fds[0], buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
  close(fds[0]);
}

TEST(OsFiles, AbsoluteFullPathNames) {
  struct Case {
    std::string path;
    std::string full;
  };
  const std::vector<Case> cases = {
      {"/x//y/", "/x/y"},
      {"/../..", "/"},
      {"/a/b/../../..", "/"},
      {"\\\\host\\share", "/host/share"},
  };
  for (const Case& c : cases) {
    char buf[300];
    uint32_t n = os::full_path_name(c.path.c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), c.full) << c.path;
  }
  char small[4];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(os::full_path_name("/abcdef", small, sizeof small), 8u);  // size needed
  EXPECT_EQ(small[0], '#');
}

// A replaced read call fails; the layer reports its code and recovers once
// the real call is back.
ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST(OsSyscalls, TheTableMakesCallsFail) {
  vrx_test::TempDir dir;
  std::string path = dir.write("f.txt", "abc");
  os::file_handle h = os::open_file(path.c_str(), os::file_access::read,
                                    os::file_disposition::open_existing);
  ASSERT_NE(h, os::invalid_file_handle);
  char buf[4];
  uint32_t got = 7;
  os::posix::syscalls.read = failing_read;
  EXPECT_FALSE(os::read_file(h, buf, sizeof buf, &got));
  EXPECT_EQ(os::last_error(), 1117u);
  EXPECT_EQ(got, 0u);
  os::posix::reset_syscalls();
  EXPECT_TRUE(os::read_file(h, buf, sizeof buf, &got));
  EXPECT_EQ(got, 3u);
  os::close_file(h);
}

// Starts a listing of the folder that holds `file`: whether it started.
bool lists_its_folder(const std::string& file) {
  os::found_file found;
  std::string pattern = file.substr(0, file.rfind('/')) + "/*";
  os::directory_search* s = os::find_first_file(pattern.c_str(), &found);
  os::find_close(s);
  return s != nullptr;
}

// Each raw call in turn fails with EIO: the operation that makes it fails
// with code 1117 (or reports nothing found), and works again once the real
// call is back.
TEST(OsSyscalls, EveryCallCanBeMadeToFail) {
  vrx_test::TempDir dir;
  std::string file = dir.write("d/f.txt", "abc");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    const char* call;
    void (*fail)();
    bool (*operation)(const std::string& file);
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"open", [] { os::posix::syscalls.open = [](const char*, int, mode_t) { errno = EIO; return -1; }; },
       [](const std::string& f) {
         return os::open_file(f.c_str(), os::file_access::read, os::file_disposition::open_existing) !=
                os::invalid_file_handle;
       },
       1117},
      {"stat", [] { os::posix::syscalls.stat = [](const char*, struct stat*) { errno = EIO; return -1; }; },
       [](const std::string& f) { return os::file_attributes(f.c_str()) != os::invalid_attributes; },
       1117},
      {"opendir", [] { os::posix::syscalls.opendir = [](const char*) -> DIR* { errno = EIO; return nullptr; }; },
       lists_its_folder,
       1117},
      // A listing whose first read fails is no empty listing.
      {"readdir", [] { os::posix::syscalls.readdir = [](DIR*) -> struct dirent* { errno = EIO; return nullptr; }; },
       lists_its_folder,
       1117},
      // The stream is released (as a real failing closedir does), then the
      // failure reported.
      {"closedir", [] { os::posix::syscalls.closedir = [](DIR* d) { ::closedir(d); errno = EIO; return -1; }; },
       [](const std::string& f) {
         os::found_file found;
         std::string pattern = f.substr(0, f.rfind('/')) + "/*";
         os::directory_search* s = os::find_first_file(pattern.c_str(), &found);
         return s != nullptr && os::find_close(s);
       },
       1117},
      {"getcwd", [] { os::posix::syscalls.getcwd = [](char*, size_t) -> char* { errno = EIO; return nullptr; }; },
       [](const std::string&) {
         char buf[300];
         return os::full_path_name("relative", buf, sizeof buf) != 0;
       },
       1117},
      {"fstat", [] { os::posix::syscalls.fstat = [](int, struct stat*) { errno = EIO; return -1; }; },
       [](const std::string& f) {
         // Both the open (which looks at what it opened) and the size use it.
         os::file_handle h = os::open_file(f.c_str(), os::file_access::read, os::file_disposition::open_existing);
         if (h == os::invalid_file_handle) return false;
         int64_t size = 0;
         bool ok = os::file_size(h, &size);
         os::close_file(h);
         return ok;
       },
       1117},
      {"lseek", [] { os::posix::syscalls.lseek = [](int, off_t, int) -> off_t { errno = EIO; return -1; }; },
       [](const std::string& f) {
         os::file_handle h = os::open_file(f.c_str(), os::file_access::read, os::file_disposition::open_existing);
         bool ok = os::set_file_position(h, 0, os::file_origin::end, nullptr);
         os::close_file(h);
         return ok;
       },
       1117},
      {"write", [] { os::posix::syscalls.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; }; },
       [](const std::string& f) {
         os::file_handle h = os::open_file(f.c_str(), os::file_access::read_write, os::file_disposition::open_existing);
         bool ok = os::write_file(h, "x", 1);
         os::close_file(h);
         return ok;
       },
       112},
      // The open makes the descriptor blocking again after opening it
      // without waiting; a descriptor it cannot set so is no handle.
      {"fcntl", [] { os::posix::syscalls.fcntl = [](int, int, int) { errno = EIO; return -1; }; },
       [](const std::string& f) {
         os::file_handle h = os::open_file(f.c_str(), os::file_access::read, os::file_disposition::open_existing);
         if (h == os::invalid_file_handle) return false;
         os::close_file(h);
         return true;
       },
       1117},
      {"ftruncate", [] { os::posix::syscalls.ftruncate = [](int, off_t) { errno = EIO; return -1; }; },
       [](const std::string& f) {
         os::file_handle h = os::open_file(f.c_str(), os::file_access::read_write, os::file_disposition::open_existing);
         bool ok = os::truncate_file(h);
         os::close_file(h);
         return ok;
       },
       1117},
      {"gethostname", [] { os::posix::syscalls.gethostname = [](char*, size_t) { errno = EIO; return -1; }; },
       [](const std::string&) {
         char name[129];
         return os::name_sources.host_name(name, sizeof name) != 0;
       },
       1117},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.operation(file)) << c.call;
    c.fail();
    os::set_last_error(0);
    EXPECT_FALSE(c.operation(file)) << c.call;
    EXPECT_EQ(os::last_error(), c.code) << c.call;
    os::posix::reset_syscalls();
    EXPECT_TRUE(c.operation(file)) << c.call;
  }
}

// A listing that fails after some entries: the enumeration ends with the
// failure's code, not with the code of a listing read to its end.
int reads_before_failure = 0;
struct dirent* readdir_then_fail(DIR* dir) {
  if (reads_before_failure-- > 0) return ::readdir(dir);
  errno = EIO;
  return nullptr;
}

TEST(OsSyscalls, AListingCutShortIsToldFromItsEnd) {
  vrx_test::TempDir dir;
  for (const char* n : {"a", "b", "c", "d"}) dir.write(n, "x");
  const std::string pattern = dir.path() + "/*";
  struct Case {
    int reads;       // readdir calls that succeed; -1: all
    uint32_t code;   // last_error() when the enumeration ends
  };
  // ".", "..", a, b, c, d: six entries in all.
  const Case cases[] = {{-1, os::kErrorNoMoreFiles}, {2, 1117}, {5, 1117}};
  for (const Case& c : cases) {
    if (c.reads >= 0) {
      reads_before_failure = c.reads;
      os::posix::syscalls.readdir = readdir_then_fail;
    }
    os::found_file f;
    os::directory_search* s = os::find_first_file(pattern.c_str(), &f);
    ASSERT_NE(s, nullptr) << c.reads;
    int entries = 1;
    while (os::find_next_file(s, &f)) ++entries;
    EXPECT_EQ(os::last_error(), c.code) << c.reads;
    EXPECT_EQ(entries, c.reads >= 0 ? c.reads : 6) << c.reads;
    // Asked again after its end, it stays ended.
    EXPECT_FALSE(os::find_next_file(s, &f));
    EXPECT_TRUE(os::find_close(s));
    os::posix::reset_syscalls();
  }
}

// Pipes and devices: the open never waits, reading takes regular files
// only, writing also takes character devices such as /dev/null and a pipe
// that a process reads. The alarm ends the test (as a failure) should an
// open wait after all.
TEST(OsFiles, OpenNeverWaitsAndTakesOnlyWhatItCanUse) {
  vrx_test::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = dir.write("f.txt", "abc");
  struct Case {
    std::string name;
    os::file_access access;
    uint32_t code;  // 0: opened
  };
  const std::vector<Case> cases = {
      {fifo, os::file_access::read, os::kErrorBadFileType},
      {fifo, os::file_access::read_write, os::kErrorPipeNotConnected},  // nobody reads it
      {"/dev/zero", os::file_access::read, os::kErrorBadFileType},
      {"/dev/urandom", os::file_access::read, os::kErrorBadFileType},
      {"/dev/null", os::file_access::read, os::kErrorBadFileType},
      {"/dev/null", os::file_access::read_write, 0},
      {file, os::file_access::read, 0},
      {file, os::file_access::read_write, 0},
  };
  alarm(20);
  for (const Case& c : cases) {
    os::set_last_error(0);
    os::file_handle h = os::open_file(c.name.c_str(), c.access, os::file_disposition::open_existing);
    if (c.code != 0) {
      EXPECT_EQ(h, os::invalid_file_handle) << c.name;
      EXPECT_EQ(os::last_error(), c.code) << c.name;
      continue;
    }
    ASSERT_NE(h, os::invalid_file_handle) << c.name;
    // What was opened transfers as a file does: it waits, it is not left
    // non-blocking.
    int flags = fcntl(static_cast<int>(h), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << c.name;
    if (c.access == os::file_access::read_write) {
      EXPECT_TRUE(os::write_file(h, "xy", 2)) << c.name;
    }
    EXPECT_TRUE(os::close_file(h)) << c.name;
  }

  // A pipe that is read takes what is written, through a descriptor that
  // does not read: once its reader has gone, writing fails at once instead
  // of filling the pipe and waiting.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  os::file_handle h = os::open_file(fifo.c_str(), os::file_access::read_write,
                                    os::file_disposition::open_always);
  ASSERT_NE(h, os::invalid_file_handle);
  EXPECT_EQ(fcntl(static_cast<int>(h), F_GETFL) & O_ACCMODE, O_WRONLY);
  EXPECT_TRUE(os::write_file(h, "xy", 2));
  char got[4] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 2);
  EXPECT_STREQ(got, "xy");
  ::close(reader);
  EXPECT_FALSE(os::write_file(h, "z", 1));
  EXPECT_EQ(os::last_error(), os::error_broken_pipe);
  EXPECT_TRUE(os::close_file(h));
  alarm(0);

  for (uint32_t code : {os::kErrorBadFileType, os::kErrorPipeNotConnected}) {
    char text[128];
    EXPECT_GT(os::error_text(code, text, sizeof text), 0u) << code;
  }
  char text[128];
  ASSERT_GT(os::error_text(os::kErrorBadFileType, text, sizeof text), 0u);
  EXPECT_NE(std::string(text).find("not a regular file"), std::string::npos) << text;
  // The descriptors of the refusals were closed: a fresh one is the lowest.
  int probe = ::open(file.c_str(), O_RDONLY);
  int next = ::open(file.c_str(), O_RDONLY);
  EXPECT_EQ(next, probe + 1);
  ::close(next);
  ::close(probe);
}

// The checks the open makes after the open itself: a failing fstat is a
// refusal with its code, and the descriptor is given back.
TEST(OsSyscalls, OpenRefusesWhatItCannotExamine) {
  vrx_test::TempDir dir;
  const std::string file = dir.write("f.txt", "abc");
  static int closed = -1;
  os::posix::syscalls.fstat = [](int, struct stat*) { errno = EIO; return -1; };
  os::posix::syscalls.close = [](int fd) { closed = fd; return ::close(fd); };
  EXPECT_EQ(os::open_file(file.c_str(), os::file_access::read, os::file_disposition::open_existing),
            os::invalid_file_handle);
  EXPECT_EQ(os::last_error(), 1117u);
  EXPECT_GE(closed, 0);
  os::posix::reset_syscalls();
}

TEST(OsSyscalls, ExitRoutinesThatCannotBeRegistered) {
  os::posix::syscalls.atexit = [](void (*)()) { return -1; };
  EXPECT_FALSE(os::at_process_exit([] {}));
  os::posix::reset_syscalls();
  EXPECT_TRUE(os::at_process_exit([] {}));
}

// ---------------------------------------------------------------------------
// Name sources of the path conversion.

struct ShareSeen {
  std::string name;
  std::string path;
};

std::vector<ShareSeen> shares_seen() {
  std::vector<ShareSeen> seen;
  int64_t n = os::name_sources.enumerate_shares();
  for (int64_t i = 0; i < n; ++i) {
    char name[257], path[4096];
    if (os::name_sources.share_entry(static_cast<uint32_t>(i), name, sizeof name, path,
                                     sizeof path))
      seen.push_back({name, path});
  }
  os::name_sources.release_shares();
  return seen;
}

bool operator==(const ShareSeen& a, const ShareSeen& b) {
  return a.name == b.name && a.path == b.path;
}
void PrintTo(const ShareSeen& s, std::ostream* os) { *os << s.name << "=" << s.path; }

TEST(NameSources, SharedDirectoriesOfTheServiceConfiguration) {
  vrx_test::TempDir dir;
  std::string config = dir.write("shares.conf",
                                 "# comment\n"
                                 "[global]\n"
                                 "  path = /not/a/share\n"
                                 "[Data]\n"
                                 "\tPath = /srv/Data  \n"
                                 "  ; another comment\n"
                                 "[homes]\n"
                                 "  browseable = no\n"
                                 "[printers]\n"
                                 "  path = /var/spool\n"
                                 "[lp]\n"
                                 "  path = /var/spool/lp\n"
                                 "  printable = yes\n"
                                 "[per user]\n"
                                 "  path = /home/%U/work\n"
                                 "[off]\n"
                                 "  path = /srv/off\n"
                                 "  available = no\n"
                                 "[Long]\n"
                                 "  directory = /srv/a\\\n"
                                 "/b\n"
                                 "[  Spaced Name ]\n"
                                 "  P A T H=/srv/spaced dir\n");
  os::posix::name_source_files.share_config = config.c_str();
  EXPECT_EQ(shares_seen(), (std::vector<ShareSeen>{{"Data", "/srv/Data"},
                                                   {"Long", "/srv/a/b"},
                                                   {"Spaced Name", "/srv/spaced dir"}}));
  // No configuration at all: the service shares nothing, which is no failure.
  std::string missing = dir.file("missing.conf");
  os::posix::name_source_files.share_config = missing.c_str();
  EXPECT_EQ(os::name_sources.enumerate_shares(), 0);
  os::name_sources.release_shares();
  // A configuration that cannot be read is a failure with its code.
  os::posix::name_source_files.share_config = dir.path().c_str();
  os::set_last_error(0);
  EXPECT_EQ(os::name_sources.enumerate_shares(), -1);
  EXPECT_NE(os::last_error(), 0u);
  os::reset_name_sources();
}

TEST(NameSources, NetworkMountsAreTheMappedLocations) {
  vrx_test::TempDir dir;
  std::string mounts = dir.write("mounts",
                                 "/dev/sda1 / ext4 rw,relatime 0 0\n"
                                 "//srv/vol /mnt/x cifs rw 0 0\n"
                                 "files.example.com:/export/home /mnt/home nfs4 rw 0 0\n"
                                 "//srv/with\\040space /mnt/with\\040space smb3 rw 0 0\n"
                                 "proc /proc proc rw 0 0\n"
                                 "badsource /mnt/bad nfs rw 0 0\n"
                                 "\n");
  os::posix::name_source_files.mount_table = mounts.c_str();
  int64_t n = os::name_sources.enumerate_locations();
  ASSERT_EQ(n, 6);
  std::vector<std::string> seen;
  for (int64_t i = 0; i < n; ++i) {
    char root[4096], target[4096];
    os::LocationKind kind = os::name_sources.location_entry(static_cast<uint32_t>(i), root,
                                                            sizeof root, target, sizeof target);
    EXPECT_NE(kind, os::LocationKind::substituted);
    if (kind == os::LocationKind::network) seen.push_back(std::string(root) + " " + target);
  }
  os::name_sources.release_locations();
  EXPECT_EQ(seen, (std::vector<std::string>{"/mnt/x //srv/vol",
                                            "/mnt/home //files.example.com/export/home",
                                            "/mnt/with space //srv/with space"}));
  // A mount table that cannot be read is a failure.
  std::string missing = dir.file("missing");
  os::posix::name_source_files.mount_table = missing.c_str();
  EXPECT_EQ(os::name_sources.enumerate_locations(), -1);
  EXPECT_EQ(os::last_error(), 2u);
  os::reset_name_sources();
}

TEST(NameSources, HostNameWithoutItsDomain) {
  os::posix::syscalls.gethostname = [](char* name, size_t size) {
    std::strncpy(name, "Node1.Example.COM", size);
    return 0;
  };
  char name[129];
  EXPECT_EQ(os::name_sources.host_name(name, sizeof name), 5u);
  EXPECT_STREQ(name, "Node1");
  EXPECT_EQ(os::name_sources.host_name(name, 5), 0u);  // no room for the terminator
  EXPECT_EQ(os::last_error(), os::kErrorMoreData);
  os::posix::reset_syscalls();
  EXPECT_GT(os::name_sources.host_name(name, sizeof name), 0u);
  EXPECT_FALSE(os::name_sources.unsupported_system());
}

}  // namespace
