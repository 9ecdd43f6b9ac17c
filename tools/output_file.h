// An output file that replaces its target whole or not at all: written as a
// temporary file beside the target and renamed over it at the end, so that
// a failure or an interruption leaves an existing target as it was.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace vrx_tools {

// What a file is on disk: equal identities are the same file under any
// name (hard links, symbolic links, "." and ".." in the path).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The identity of the file `name` names (links followed). false when it
// cannot be learnt (no such file, no permission).
inline bool identify(const std::string& name, FileIdentity* id) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  id->device = st.st_dev;
  id->inode = st.st_ino;
  return true;
}

inline std::string system_text(int error) { return std::strerror(error); }

// Where a tool writes one output. begin() picks the file to write: for a
// regular target (or none yet) a new temporary file beside it, for a target
// that is a device or a pipe the target itself, which cannot be replaced.
// commit() makes the written temporary the target; until then the target
// is untouched, and destruction without commit removes the temporary.
struct OutputFile {
  const char* program = "";
  std::string target;     // as the user named it
  std::string final_name; // the file replaced: the target, its link resolved
  std::string path;       // the file to write
  bool direct = false;    // path is the target itself
  bool committed = false;
  bool exists = false;    // the target existed when begin() looked
  FileIdentity identity;  // the target's, when it existed

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // Prepares the output `name`: on success *descriptor (may be null) holds
  // the temporary file opened for writing, or -1 for a direct target, which
  // the caller opens itself. false with *error set: nothing was created.
  bool begin(const char* tool, const std::string& name, int* descriptor, std::string* error) {
    program = tool;
    target = name;
    final_name = name;
    if (descriptor) *descriptor = -1;
    struct stat st;
    mode_t mode = 0;
    if (::stat(name.c_str(), &st) == 0) {
      exists = true;
      identity.device = st.st_dev;
      identity.inode = st.st_ino;
      if (S_ISDIR(st.st_mode)) {
        *error = "is a folder";
        return false;
      }
      if (!S_ISREG(st.st_mode)) {
        direct = true;
        path = name;
        return true;
      }
      mode = st.st_mode & 07777;  // the replacement keeps the target's permissions
    } else if (errno == ENOENT) {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;  // as a file newly created by the tool would have
    } else {
      *error = system_text(errno);
      return false;
    }
    // A symbolic link stays a link: the file it names is replaced (a link
    // to nothing is refused rather than guessed at).
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char* resolved = ::realpath(name.c_str(), nullptr);
      if (!resolved) {
        *error = "cannot follow the link: " + system_text(errno);
        return false;
      }
      final_name = resolved;
      std::free(resolved);
    }
    // ".NAME.XXXXXX" in the target's folder: rename() then stays inside
    // one file system, which makes the replacement a single step.
    size_t slash = final_name.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : final_name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
    std::string pattern = folder + "." + base + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
      *error = "cannot create a temporary file beside it: " + system_text(errno);
      return false;
    }
    path = buffer.data();
    if (::fchmod(fd, mode) != 0) {
      *error = path + ": cannot set its permissions: " + system_text(errno);
      ::close(fd);
      abandon();
      return false;
    }
    if (descriptor) {
      *descriptor = fd;
    } else if (::close(fd) != 0) {
      *error = path + ": " + system_text(errno);
      abandon();
      return false;
    }
    return true;
  }

  // Puts the written and closed temporary in the target's place: its data
  // forced to the disk first (a full disk or an I/O error can show only
  // here), then renamed over the target. false with *error set: the
  // temporary is removed, the target untouched.
  bool commit(std::string* error) {
    if (direct) {
      committed = true;
      return true;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = system_text(errno);
      abandon();
      return false;
    }
    bool synced = ::fsync(fd) == 0;
    int sync_error = errno;
    if (::close(fd) != 0 && synced) {
      synced = false;
      sync_error = errno;
    }
    if (!synced) {
      *error = system_text(sync_error);
      abandon();
      return false;
    }
    if (::rename(path.c_str(), final_name.c_str()) != 0) {
      *error = "cannot replace it: " + system_text(errno);
      abandon();
      return false;
    }
    committed = true;
    return true;
  }

  // Removes an uncommitted temporary (a direct target is left as written).
  // A temporary that cannot be removed is named on standard error, so that
  // the user can remove it.
  void abandon() {
    if (committed || direct || path.empty()) return;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "%s: %s: cannot remove the temporary file: %s\n", program,
                   path.c_str(), std::strerror(errno));
    path.clear();
  }
};

// The first write error of standard output. stdio keeps only a flag and
// errno moves on, so a tool notes the error where its writes happen
// (note_standard_output after each line or group of lines), and the
// message at the end names the cause.
inline int& standard_output_error() {
  static int error = 0;
  return error;
}

inline void note_standard_output() {
  if (standard_output_error() == 0 && std::ferror(stdout))
    standard_output_error() = errno != 0 ? errno : EIO;
}

// Finishes standard output at the end of a tool: everything buffered is
// written out and the stream closed, each step checked, since a tool whose
// output was not written whole must not report success. false after a
// message naming `program` on standard error.
inline bool finish_standard_output(const char* program) {
  int error = 0;
  bool failed = false;
  std::cout.flush();  // what the argument parser printed (help, version)
  if (!std::cout) failed = true;
  note_standard_output();
  errno = 0;
  if (std::fflush(stdout) != 0) {
    failed = true;
    error = errno;
  }
  if (std::ferror(stdout)) failed = true;
  if (standard_output_error() != 0) {
    failed = true;
    error = standard_output_error();
  }
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (failed)
    std::fprintf(stderr, "%s: standard output: %s\n", program,
                 error != 0 ? std::strerror(error) : "write error");
  return !failed;
}

// A tool's whole run: `run` (returning the exit status) with every
// exception it lets through turned into a message naming `program` and the
// status `failed`, then standard output finished; a run that would end
// with `ok` ends with `failed` when its standard output was not written.
template <class Run>
int guarded_main(const char* program, int ok, int failed, Run run) {
  int rc = failed;
  try {
    rc = run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", program);
  }
  if (!finish_standard_output(program) && rc == ok) rc = failed;
  return rc;
}

}  // namespace vrx_tools
