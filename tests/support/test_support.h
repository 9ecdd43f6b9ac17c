// Helpers shared by the test programs: capture what the library writes to
// standard output and standard error, set environment variables before the
// library's first call, and make and clean temporary files and folders.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vrx_test {

// Redirects one standard stream (1 or 2) into a temporary file from
// construction until text() or destruction. Flushes the C streams at both
// ends so that buffered output lands on the right side.
class CaptureFd {
 public:
  explicit CaptureFd(int fd) : fd_(fd) {
    std::fflush(nullptr);
    char path[] = "/tmp/vrx_capture_XXXXXX";
    tmp_ = mkstemp(path);
    path_ = path;
    saved_ = dup(fd_);
    dup2(tmp_, fd_);
  }
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;
  ~CaptureFd() {
    restore();
    unlink(path_.c_str());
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
    dup2(saved_, fd_);
    close(saved_);
    close(tmp_);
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
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir() {
    char path[] = "/tmp/vrx_test_XXXXXX";
    path_ = mkdtemp(path);
  }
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
