// The fault sweep's machinery: a scenario runs in a forked child with one
// fault planted (the Nth runtime allocation, or the Nth system call of one
// kind, once or from N on) and writes a transcript; the parent compares it
// with the fault-free run's and decides, from flags the scenario set, whether
// a difference was reported to the caller or lost.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/alloc.h"
#include "os/posix/syscalls.h"

namespace sweep {

// What fails. The three write kinds fail the same call (write) differently.
enum class Fault {
  none,
  allocation,
  read,
  write_eio,
  write_enospc,
  write_short,  // half the bytes are written; a 1-byte write fails with ENOSPC
  open,
  lseek,
  close,
  fstat,
  stat,
  opendir,
  readdir,
};
inline constexpr Fault kAllFaults[] = {
    Fault::allocation, Fault::read,  Fault::write_eio, Fault::write_enospc, Fault::write_short,
    Fault::open,       Fault::lseek, Fault::close,     Fault::fstat,        Fault::stat,
    Fault::opendir,    Fault::readdir};

inline const char* fault_name(Fault f) {
  switch (f) {
    case Fault::none: return "none";
    case Fault::allocation: return "allocation";
    case Fault::read: return "read";
    case Fault::write_eio: return "write EIO";
    case Fault::write_enospc: return "write ENOSPC";
    case Fault::write_short: return "short write";
    case Fault::open: return "open";
    case Fault::lseek: return "lseek";
    case Fault::close: return "close";
    case Fault::fstat: return "fstat";
    case Fault::stat: return "stat";
    case Fault::opendir: return "opendir";
    case Fault::readdir: return "readdir";
  }
  return "?";
}

// The counted sites: runtime allocations and each replaced system call.
enum Site {
  kSiteAllocation, kSiteRead, kSiteWrite, kSiteOpen, kSiteLseek, kSiteClose,
  kSiteFstat, kSiteStat, kSiteOpendir, kSiteReaddir, kSiteCount
};
inline constexpr const char* kSiteNames[kSiteCount] = {
    "allocation", "read", "write", "open", "lseek", "close", "fstat", "stat", "opendir",
    "readdir"};

inline Site site_of(Fault f) {
  switch (f) {
    case Fault::read: return kSiteRead;
    case Fault::write_eio:
    case Fault::write_enospc:
    case Fault::write_short: return kSiteWrite;
    case Fault::open: return kSiteOpen;
    case Fault::lseek: return kSiteLseek;
    case Fault::close: return kSiteClose;
    case Fault::fstat: return kSiteFstat;
    case Fault::stat: return kSiteStat;
    case Fault::opendir: return kSiteOpendir;
    case Fault::readdir: return kSiteReaddir;
    default: return kSiteAllocation;
  }
}

struct Plan {
  Fault fault = Fault::none;
  long n = 0;            // 1 = the first call of the kind
  bool from_on = false;  // every call from the nth on fails, else the nth only
};

// What a scenario records. A transcript is a list of lines, each starting
// with a mark: ' ' a plain line, '!' a line that carries a failure the
// caller was told of (a non-zero status, a fatal reader message, a reader
// error code), '|' and '?' the same for detail lines (messages, trace
// lines) that belong to the next plain or '!' line: the lines of one call
// form a group.
class Transcript {
 public:
  void line(const std::string& text, bool reported = false) { add(reported ? '!' : ' ', text); }
  void detail(const std::string& text, bool reported = false) {
    add(reported ? '?' : '|', text);
  }
  const std::string& text() const { return text_; }

 private:
  void add(char mark, const std::string& text) {
    text_ += mark;
    for (char c : text) text_ += c == '\n' ? ' ' : c;
    text_ += '\n';
  }
  std::string text_;
};

// ---------------------------------------------------------------------------
// The child's side: counters, the plan, the replaced system calls.

struct ChildState {
  Plan plan;
  bool faults_on = false;
  long allocations_before = 0;  // the runtime's count when faults started
  long counts[kSiteCount] = {};
  Transcript transcript;
};
inline ChildState& child() {
  static ChildState state;
  return state;
}

// The running scenario's transcript (in the child).
inline Transcript& transcript() { return child().transcript; }

// True when this call of `site` is to fail under the plan (counting it).
inline bool call_fails(Site site) {
  ChildState& c = child();
  if (!c.faults_on) return false;
  long n = ++c.counts[site];
  if (c.plan.fault == Fault::none || c.plan.fault == Fault::allocation ||
      site_of(c.plan.fault) != site)
    return false;
  return c.plan.from_on ? n >= c.plan.n : n == c.plan.n;
}

inline int fail_with(int err) {
  errno = err;
  return -1;
}

inline int swept_open(const char* path, int flags, mode_t mode) {
  if (call_fails(kSiteOpen)) return fail_with(EMFILE);
  return ::open(path, flags, mode);
}
inline ssize_t swept_read(int fd, void* buf, size_t count) {
  if (call_fails(kSiteRead)) return fail_with(EIO);
  return ::read(fd, buf, count);
}
inline ssize_t swept_write(int fd, const void* buf, size_t count) {
  if (call_fails(kSiteWrite)) {
    switch (child().plan.fault) {
      case Fault::write_eio: return fail_with(EIO);
      case Fault::write_short:
        if (count / 2 > 0) return ::write(fd, buf, count / 2);
        return fail_with(ENOSPC);
      default: return fail_with(ENOSPC);
    }
  }
  return ::write(fd, buf, count);
}
inline off_t swept_lseek(int fd, off_t offset, int whence) {
  if (call_fails(kSiteLseek)) return fail_with(EIO);
  return ::lseek(fd, offset, whence);
}
// A failed close still releases the descriptor, as the system's does.
inline int swept_close(int fd) {
  if (call_fails(kSiteClose)) {
    ::close(fd);
    return fail_with(EIO);
  }
  return ::close(fd);
}
inline int swept_fstat(int fd, struct stat* st) {
  if (call_fails(kSiteFstat)) return fail_with(EIO);
  return ::fstat(fd, st);
}
inline int swept_stat(const char* path, struct stat* st) {
  if (call_fails(kSiteStat)) return fail_with(EIO);
  return ::stat(path, st);
}
inline DIR* swept_opendir(const char* path) {
  if (call_fails(kSiteOpendir)) {
    errno = EMFILE;
    return nullptr;
  }
  return ::opendir(path);
}
inline struct dirent* swept_readdir(DIR* dir) {
  if (call_fails(kSiteReaddir)) {
    errno = EIO;
    return nullptr;
  }
  return ::readdir(dir);
}

// Stops every planted fault for the rest of the child's run: what the
// scenario does afterwards (reading back what it wrote) checks the run and
// is not under test. The counts stay as they are.
inline void stop_faults() {
  ChildState& c = child();
  vrx::os::inject_allocation_failure(0);
  if (c.faults_on) c.counts[kSiteAllocation] = vrx::os::allocation_count() - c.allocations_before;
  c.faults_on = false;
}

// ---------------------------------------------------------------------------
// The parent's side.

// One finished run.
struct Outcome {
  bool exited = false;           // ended by _exit, not by a signal
  int exit_code = 0;
  int signal = 0;                // SIGALRM: the run did not end in time
  std::string transcript;        // as written by the child
  long counts[kSiteCount] = {};  // calls made of each site with faults active
  std::string log;               // the child's standard output and error
};

inline std::string whole_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[8192];
  ssize_t got;
  while ((got = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  ::close(fd);
  return out;
}

inline bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Runs `scenario` in a child with `plan` planted; the child ends within
// `seconds` or is ended by its alarm. Files of the run go to `work_dir`:
// the transcript and the child's standard output and error (kept for the
// report of a crash).
inline Outcome run_child(void (*scenario)(), const Plan& plan, const std::string& work_dir,
                         unsigned seconds) {
  Outcome out;
  std::string result_path = work_dir + "/result";
  std::string log_path = work_dir + "/log";
  ::unlink(result_path.c_str());
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    out.log = "fork failed: " + std::string(std::strerror(errno));
    return out;
  }
  if (pid == 0) {
    ::alarm(seconds);
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(90);
    ::close(log);
    namespace posix = vrx::os::posix;
    posix::syscalls.open = swept_open;
    posix::syscalls.read = swept_read;
    posix::syscalls.write = swept_write;
    posix::syscalls.lseek = swept_lseek;
    posix::syscalls.close = swept_close;
    posix::syscalls.fstat = swept_fstat;
    posix::syscalls.stat = swept_stat;
    posix::syscalls.opendir = swept_opendir;
    posix::syscalls.readdir = swept_readdir;
    ChildState& c = child();
    c.plan = plan;
    c.allocations_before = vrx::os::allocation_count();
    if (plan.fault == Fault::allocation) {
      if (plan.from_on)
        vrx::os::inject_allocation_failures_from(plan.n);
      else
        vrx::os::inject_allocation_failure(plan.n);
    }
    c.faults_on = true;
    scenario();
    stop_faults();
    posix::reset_syscalls();
    // Counts first (one line), then the transcript.
    std::string result;
    for (long n : c.counts) result += std::to_string(n) + ' ';
    result += '\n';
    result += c.transcript.text();
    int fd = ::open(result_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || !write_all(fd, result.data(), result.size())) ::_exit(91);
    ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      out.log = "waitpid failed: " + std::string(std::strerror(errno));
      return out;
    }
  }
  out.exited = WIFEXITED(status);
  out.exit_code = out.exited ? WEXITSTATUS(status) : 0;
  out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  out.log = whole_file(log_path);
  std::string result = whole_file(result_path);
  size_t eol = result.find('\n');
  if (out.exited && out.exit_code == 0 && eol != std::string::npos) {
    const char* p = result.c_str();
    for (long& n : out.counts) n = std::strtol(p, const_cast<char**>(&p), 10);
    out.transcript = result.substr(eol + 1);
  }
  return out;
}

// How a faulty run compares with the fault-free one.
enum class Verdict { identical, reported, silent, crashed };
struct Judgement {
  Verdict verdict;
  std::string why;  // for silent and crashed: what happened, where
};

// Groups of transcript lines: detail lines with the line that ends them.
inline std::vector<std::string> groups_of(const std::string& text) {
  std::vector<std::string> groups;
  std::string group;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    group.append(text, at, end - at + 1);
    if (text[at] != '|' && text[at] != '?') {
      groups.push_back(group);
      group.clear();
    }
    at = end + 1;
  }
  if (!group.empty()) groups.push_back(group);
  return groups;
}

inline bool group_reports(const std::string& group) {
  size_t at = 0;
  while (at < group.size()) {
    if (group[at] == '!' || group[at] == '?') return true;
    size_t end = group.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

inline std::string last_lines(const std::string& text, size_t count) {
  size_t at = text.size();
  for (size_t n = 0; n <= count && at > 0; ++n) {
    size_t nl = text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
    if (n == count) return text.substr(at + 1);
  }
  return text;
}

// `text` on one line, cut to 300 characters.
inline std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= 300) break;
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

// Identical transcripts pass; otherwise the first group that differs must
// carry a reported failure. A run that ended by a signal (the alarm
// included) or exited otherwise than the scenario's end is a crash.
inline Judgement judge(const Outcome& clean, const Outcome& faulty) {
  if (!faulty.exited) {
    std::string what = faulty.signal == SIGALRM ? "did not end in time (hang)"
                                                : "ended by signal " + std::to_string(faulty.signal);
    return {Verdict::crashed, what + "; its output ends:\n" + last_lines(faulty.log, 25)};
  }
  if (faulty.exit_code != 0)
    return {Verdict::crashed, "exited with " + std::to_string(faulty.exit_code) +
                                  "; its output ends:\n" + last_lines(faulty.log, 25)};
  if (faulty.transcript == clean.transcript) return {Verdict::identical, ""};
  std::vector<std::string> a = groups_of(clean.transcript), b = groups_of(faulty.transcript);
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i < b.size() && group_reports(b[i])) return {Verdict::reported, ""};
  std::string expected = i < a.size() ? a[i] : "(end of transcript)\n";
  std::string got = i < b.size() ? b[i] : "(end of transcript)\n";
  return {Verdict::silent, "first difference at call " + std::to_string(i + 1) +
                               ", unreported:\n  fault-free: " + expected + "  this run:   " + got};
}

}  // namespace sweep
