// Helpers shared by the test programs: capture what the library writes to
// standard output and standard error, set environment variables before the
// library's first call, and make and clean temporary files and folders.
//
// The same helpers serve the Linux build and the Windows DLL's build (run
// under Wine): the few calls that differ are gathered in `portable` below.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#ifdef _WIN32
#  include <gtest/gtest.h>
#  include <io.h>
#  include <malloc.h>
#  include <process.h>
#else
#  include <dirent.h>
#  include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

namespace vrx_test {

namespace portable {
#ifdef _WIN32
inline int dup(int fd) { return ::_dup(fd); }
inline int dup2(int from, int to) { return ::_dup2(from, to); }
inline int close(int fd) { return ::_close(fd); }
inline int process_id() { return ::_getpid(); }
#else
inline int dup(int fd) { return ::dup(fd); }
inline int dup2(int from, int to) { return ::dup2(from, to); }
inline int close(int fd) { return ::close(fd); }
inline int process_id() { return static_cast<int>(::getpid()); }
#endif

// The system's folder for temporary files, with '/' separators and no
// final one ("/tmp" on Linux, "C:/users/NAME/Temp" or so on Windows).
inline std::string temp_root() {
#ifdef _WIN32
  std::error_code ec;
  std::string root = std::filesystem::temp_directory_path(ec).generic_string();
  while (root.size() > 3 && root.back() == '/') root.pop_back();
  return ec || root.empty() ? std::string(".") : root;
#else
  return "/tmp";
#endif
}

#ifdef _WIN32
// True in the child process of a death test. Windows has no fork: the
// child runs the whole test again from its start, flagged on its command
// line, and must find the folders its parent made under the same names.
extern "C" __declspec(dllimport) char* __stdcall GetCommandLineA(void);
inline bool in_death_test_child() {
  const char* line = GetCommandLineA();
  return line && std::string(line).find("--gtest_internal_run_death_test") != std::string::npos;
}
#endif

#ifdef _WIN32
inline constexpr bool on_windows() { return true; }
#else
inline constexpr bool on_windows() { return false; }
#endif

#ifdef _WIN32
// (Declared as the system's header does, so that both may be included.)
extern "C" __declspec(dllimport) struct HINSTANCE__* __stdcall GetModuleHandleA(const char* name);
extern "C" __declspec(dllimport) long long(__stdcall* __stdcall GetProcAddress(
    struct HINSTANCE__* module, const char* name))();
// True when the Windows build runs under Wine (its ntdll names its own
// version), for the few places where Wine answers otherwise than Windows.
inline bool under_wine() {
  struct HINSTANCE__* ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#else
inline bool under_wine() { return false; }
#endif

// A path under temp_root() that did not exist when asked for; created as
// a folder (make_folder) or as an empty file that the caller then owns.
// On Windows folder names are derived from the running test's name and
// the number of folders made so far, so that a death test's child process
// comes to the folder of its parent.
inline std::string fresh_path(const char* stem, bool make_folder) {
  static std::atomic<unsigned> serial{0};
#ifdef _WIN32
  if (make_folder) {
    std::string tag = stem;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
      size_t hash = std::hash<std::string>{}(std::string(info->test_suite_name()) + "." +
                                             info->name());
      tag += std::to_string(hash % 1000000007u);
    }
    std::string p = temp_root() + "/" + tag + "_" + std::to_string(++serial);
    std::error_code ec;
    if (!in_death_test_child()) std::filesystem::remove_all(p, ec);
    std::filesystem::create_directories(p, ec);
    return p;
  }
#endif
  for (;;) {
    std::string p = temp_root() + "/" + stem + std::to_string(process_id()) + "_" +
                    std::to_string(++serial);
    std::error_code ec;
    if (make_folder) {
      if (std::filesystem::create_directory(p, ec)) return p;
    } else if (!std::filesystem::exists(p, ec)) {
      std::ofstream(p, std::ios::binary);
      return p;
    }
  }
}
}  // namespace portable

#ifndef _WIN32
// Descriptors this process has open (the entries of /proc/self/fd, the
// listing's own among them), for tests that a failure leaks none.
inline int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
#endif

using portable::on_windows;
using portable::under_wine;

// A block of `bytes` bytes aligned to `alignment` (a power of two), from
// the runtime heap; released with free_aligned (Windows' runtime has no
// aligned_alloc whose blocks free() takes back).
inline void* aligned_block(size_t alignment, size_t bytes) {
  size_t rounded = (bytes + alignment - 1) / alignment * alignment;
#ifdef _WIN32
  return ::_aligned_malloc(rounded, alignment);
#else
  return std::aligned_alloc(alignment, rounded);
#endif
}
inline void free_aligned(void* block) {
#ifdef _WIN32
  ::_aligned_free(block);
#else
  std::free(block);
#endif
}

// Redirects one standard stream (1 or 2) into a temporary file from
// construction until text() or destruction. Flushes the C streams at both
// ends so that buffered output lands on the right side.
class CaptureFd {
 public:
  explicit CaptureFd(int fd) : fd_(fd) {
    std::fflush(nullptr);
    path_ = portable::fresh_path("vrx_capture_", false);
#ifdef _WIN32
    tmp_ = ::_open(path_.c_str(), _O_WRONLY | _O_BINARY | _O_TRUNC);
#else
    tmp_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
#endif
    saved_ = portable::dup(fd_);
    portable::dup2(tmp_, fd_);
  }
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;
  ~CaptureFd() {
    restore();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  // Stops capturing (once) and returns everything written meanwhile.
  std::string text() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return text_;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    portable::dup2(saved_, fd_);
    portable::close(saved_);
    portable::close(tmp_);
    saved_ = -1;
  }
  int fd_;
  int tmp_ = -1;
  int saved_ = -1;
  std::string path_;
  std::string text_;
};

struct CaptureStdout : CaptureFd {
  CaptureStdout() : CaptureFd(1) {}
};
struct CaptureStderr : CaptureFd {
  CaptureStderr() : CaptureFd(2) {}
};

// Sets (value non-null) or removes an environment variable; call before the
// library's first use of it, since the library reads its settings once.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  // Sets the runtime's copy and the system's environment block together;
  // "" removes the variable in both.
  ::_putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// A fresh folder under the system's temporary folder (its path with '/'
// separators), removed with everything in it at destruction.
class TempDir {
 public:
  TempDir() : path_(portable::fresh_path("vrx_test_", true)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` byte for byte to `name` (creating folders on the way)
  // and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p;
  }

 private:
  std::string path_;
};

// Whole content of a file, byte for byte ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vrx_test
