// vrxdeck: reads an input deck through the library's deck reader exactly as
// the solver does and prints what the reader delivers, one card per line,
// with the reader's messages where they occur; replacement variables and
// widths may be defined first, and the usage report printed after.
//
// Exit status: 0 the deck was read without a fatal reader message; 1 a
// fatal reader message was issued; 2 a usage error (bad option, a refused
// definition, a deck or output file that cannot be opened, a flattened deck
// that would replace a file the deck reads); 3 the output was not written
// whole (standard output, the flattened deck) or memory ran out.
#include <CLI/CLI.hpp>
#include <unistd.h>
#ifdef __linux__
#  include <sys/inotify.h>
#endif

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "VRXSolverMemoryMgt.h"
#include "output_file.h"

#ifndef VRX_VERSION
#define VRX_VERSION "unknown"
#endif

namespace {

constexpr int kExitClean = 0;
constexpr int kExitFatalMessage = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotWritten = 3;  // output not written whole, or out of memory

// Reader error code left by a fatal reader message.
constexpr int32_t kFatalReaderMessage = -208;

// The solver's own option word: every processing bit, include echo and the
// deck structure included.
constexpr int64_t kSolverOptions = 0xFFF;
constexpr int64_t kKeywordSize = 17;  // 16 characters and the NUL
constexpr int kLongestCard = 260;
constexpr int kLongestName = 260;  // the file layer's longest name

const char* const kProgram = "vrxdeck";

// Statement types as the reader hands them out; the section shown for a
// line follows from its type (blank and comment lines keep the last one).
const char* section_of_type(int64_t type, const char* current) {
  switch (type) {
    case 2: case 3: return "FMS";
    case 4: return "EXEC";
    case 5: return "ALTER";
    case 6: case 7: return "CASE";
    case 8: case 9: case 10: case 11: return "BULK";
    default: return current;
  }
}

// Reader message lines go to standard output between the cards, in order.
void print_message(const char* text, int32_t length) {
  if (length < 0) length = 0;
  std::fwrite(text, 1, strnlen(text, static_cast<size_t>(length)), stdout);
  std::fputc('\n', stdout);
  vrx_tools::note_standard_output();
}

// Accepts decimal, 0x-hexadecimal and 0-octal option words.
bool parse_option_word(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || v < 0) return false;
  *value = v;
  return true;
}

struct Settings {
  std::string deck;
  std::vector<std::string> definitions;  // "NAME=VALUE", before reading
  std::vector<std::string> widths;       // width texts, before reading
  int report_level = 0;
  std::string options_text = "0xFFF";
  int64_t options = kSolverOptions;
  bool details = false;
  int card_width = 80;
  std::string flatten;
};

// Why a definition or width text was refused, from the handlers' result.
std::string refusal(int32_t result) {
  switch (result) {
    case 1: return "nothing to define";
    case 2: return "refused once reading has started";
    case 3: return "out of memory";
    default: return "syntax error at character " + std::to_string(result - 10);
  }
}

// Variables, widths and the report level, set before the first read.
bool define_replacements(const Settings& s) {
  for (const std::string& text : s.definitions) {
    int32_t r = getlin_repsym(text.c_str());
    if (r != 0) {
      std::fprintf(stderr, "%s: --define '%s': %s\n", kProgram, text.c_str(),
                   refusal(r).c_str());
      return false;
    }
  }
  for (const std::string& text : s.widths) {
    int32_t r = getlin_repwidth(text.c_str());
    if (r != 0) {
      std::fprintf(stderr, "%s: --width '%s': %s\n", kProgram, text.c_str(),
                   refusal(r).c_str());
      return false;
    }
  }
  if (s.report_level > 0 && getlin_repinfo(static_cast<uint32_t>(s.report_level)) != 0) {
    std::fprintf(stderr, "%s: --report-level %d: refused\n", kProgram, s.report_level);
    return false;
  }
  return true;
}

// The usage report the close built, one line each, then its lines freed.
void print_usage_report() {
  for (VRXGetlinLine* line = VRXgetGetlinRepsymLines(nullptr); line; line = line->next)
    std::printf("%s\n", line->text);
  vrx_tools::note_standard_output();
  VRXfreeGetlinRepsymLines();
}

// The identity of the open deck file `deck`, from the name the file layer
// opened it under (logical names expanded); standard input ("-") by its
// descriptor. false when it cannot be learnt.
bool deck_identity(int64_t deck, const std::string& given, vrx_tools::FileIdentity* id) {
  if (given == "-") {
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0) return false;
    id->device = st.st_dev;
    id->inode = st.st_ino;
    return true;
  }
  char name[kLongestName + 1];
  int64_t length = 0;
  if (file_name(deck, name, kLongestName, &length, nullptr) != 0 || length > kLongestName)
    return false;
  return vrx_tools::identify(std::string(name, static_cast<size_t>(length)), id);
}

// The files the reader has read cards from, as it names them one after
// the other: each new name is looked up once.
struct FilesRead {
  std::string last;
  std::vector<std::pair<std::string, vrx_tools::FileIdentity>> files;

  void note(const char* name) {
    if (!name || last == name) return;
    last = name;
    vrx_tools::FileIdentity id;
    if (!vrx_tools::identify(last, &id)) return;
    for (const auto& f : files)
      if (f.second == id) return;
    files.emplace_back(last, id);
  }
};

// Whether any process opens an existing file while the deck is read: the
// reader opens each file it reads, so an open of the flattened deck's
// target shows an INCLUDE file that delivered no card of its own (an empty
// file with the include echo off), which the names above never show. The
// watch holds the file itself, whatever name the reader found it under.
// Where the system offers no such watch, the names are the only check.
struct OpenWatch {
  int fd = -1;

  OpenWatch() = default;
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() {
    if (fd >= 0) ::close(fd);
  }

  // false (with errno) when the watch cannot be set.
  bool start(const std::string& name) {
#ifdef __linux__
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (::inotify_add_watch(fd, name.c_str(), IN_OPEN) < 0) {
      int error = errno;
      ::close(fd);
      fd = -1;
      errno = error;
      return false;
    }
    return true;
#else
    (void)name;
    errno = ENOSYS;
    return false;
#endif
  }

  // Whether an open was seen since start(); false without a watch.
  bool opened() {
#ifdef __linux__
    if (fd < 0) return false;
    alignas(struct inotify_event) char events[4096];
    for (;;) {
      ssize_t n = ::read(fd, events, sizeof events);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // EAGAIN: nothing (more) happened
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
        if (e->mask & (IN_OPEN | IN_Q_OVERFLOW)) return true;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
#else
    return false;
#endif
  }
};

int read_deck(const Settings& s) {
  if (!define_replacements(s)) return kExitUsage;
  int64_t deck = 0, open_status = 0;
  if (file_open(0, s.deck.c_str(), &deck, &open_status) != 0) {
    const char* why = file_errmsg(0, deck, nullptr);
    std::fprintf(stderr, "%s: %s: cannot open the deck: %s\n", kProgram, s.deck.c_str(),
                 why ? why : "unknown error");
    return kExitUsage;
  }
  // The flattened deck is written beside its target and renamed over it at
  // the end, so a failure leaves the target as it was and no file the deck
  // reads is touched while it is read; a target that is the deck, or a file
  // the deck includes, is refused.
  vrx_tools::OutputFile output;
  std::FILE* flat = nullptr;
  FilesRead read;
  OpenWatch watch;
  if (!s.flatten.empty()) {
    vrx_tools::FileIdentity deck_id, target_id;
    if (deck_identity(deck, s.deck, &deck_id) && vrx_tools::identify(s.flatten, &target_id) &&
        deck_id == target_id) {
      std::fprintf(stderr, "%s: %s: is the deck being read; write the flattened deck to another file\n",
                   kProgram, s.flatten.c_str());
      file_close(deck);
      return kExitUsage;
    }
    int fd = -1;
    std::string why;
    bool ready = output.begin(kProgram, s.flatten, &fd, &why);
    if (ready) {
      flat = fd >= 0 ? ::fdopen(fd, "w") : std::fopen(output.path.c_str(), "w");
      if (!flat) {
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ready = false;
      }
    }
    if (!ready) {
      std::fprintf(stderr, "%s: %s: cannot write the flattened deck: %s\n", kProgram,
                   s.flatten.c_str(), why.c_str());
      file_close(deck);
      return kExitUsage;
    }
    if (output.exists && !output.direct && !watch.start(output.final_name) && errno != ENOSYS)
      std::fprintf(stderr, "%s: %s: cannot watch for its reading; only the names of the files "
                   "read are compared with it: %s\n", kProgram, s.flatten.c_str(),
                   std::strerror(errno));
  }

  VRXsetGetlinMessageRoutine(print_message);
  VRXresetGetlinErrorCode();
  if (s.details) std::printf("type section level record  card\n");

  // A card of more than 80 characters comes with a NUL after it (C form).
  const int64_t card_size = s.card_width > 80 ? s.card_width + 1 : s.card_width;
  char card[kLongestCard + 1];
  char keyword[kKeywordSize];
  const char* section = "FMS";
  for (;;) {
    int64_t length[2] = {0, 0}, state = 0, type = 0, position[2] = {-1, -1};
    int64_t result = getlinecx_opts(deck, s.options, card, card_size, length, keyword,
                                    kKeywordSize, &state, &type, position, nullptr);
    if (result != 0) break;
    int n = s.card_width;
    while (n > 0 && (card[n - 1] == ' ' || card[n - 1] == '\0')) --n;
    if (s.details) {
      section = section_of_type(type, section);
      char record[24] = "-";
      if (position[1] >= 0) std::snprintf(record, sizeof record, "%" PRId64, position[1]);
      std::printf("%4" PRId64 " %-7s %5" PRId64 " %6s  ", type, section, position[0], record);
    }
    std::fwrite(card, 1, static_cast<size_t>(n), stdout);
    std::fputc('\n', stdout);
    vrx_tools::note_standard_output();
    if (flat) {
      std::fwrite(card, 1, static_cast<size_t>(n), flat);
      std::fputc('\n', flat);
      read.note(getlin_filename(deck));
    }
  }
  std::fflush(stdout);
  // Statistics of the deck (and of include files still open) go to
  // standard error; the deck file itself stays ours to close.
  getlin_close(deck);
  file_close(deck);
  if (s.report_level > 0) print_usage_report();
  std::fflush(stdout);

  int status = kExitClean;
  if (flat) {
    errno = 0;
    bool written = std::fflush(flat) == 0 && !std::ferror(flat);
    int error = errno;
    if (std::fclose(flat) != 0 && written) {
      written = false;
      error = errno;
    }
    std::string why = written ? "" : error != 0 ? std::strerror(error) : "write error";
    if (written && output.exists) {
      for (const auto& f : read.files) {
        if (f.second == output.identity) {
          std::fprintf(stderr, "%s: %s: is a file the deck includes (%s); write the flattened "
                       "deck to another file\n", kProgram, s.flatten.c_str(), f.first.c_str());
          status = kExitUsage;
          break;
        }
      }
      if (status == kExitClean && watch.opened()) {
        std::fprintf(stderr, "%s: %s: is a file the deck read; write the flattened deck to "
                     "another file\n", kProgram, s.flatten.c_str());
        status = kExitUsage;
      }
    }
    if (status == kExitClean && written && !output.commit(&why)) written = false;
    if (!written) {
      std::fprintf(stderr, "%s: %s: cannot write the flattened deck: %s\n", kProgram,
                   s.flatten.c_str(), why.c_str());
      status = kExitNotWritten;
    }
  }
  int32_t code = 0;
  VRXgetGetlinErrorCode(&code);
  if (code == kFatalReaderMessage && status == kExitClean) status = kExitFatalMessage;
  return status;
}

// Parses the arguments and reads the deck; returns the exit status.
int run(int argc, char** argv) {
  Settings s;
  CLI::App app{
      "Reads an input deck through the deck reader exactly as the solver does and prints\n"
      "the cards it delivers (trailing blanks removed), with its messages where they\n"
      "occur. Read statistics go to standard error.\n\n"
      "Statement types (--details): 0 blank, 1 comment, 2 file management, 3 ENDJOB,\n"
      "4 executive control, 5 alter block line, 6 CEND, 7 case control, 8 BEGIN BULK,\n"
      "9 bulk data, 10 bulk data starting with \"/\", 11 ENDDATA.\n\n"
      "Exit status: 0 clean, 1 a fatal reader message was issued, 2 usage error (a bad\n"
      "option or definition, a deck or flattened deck that cannot be opened, a flattened\n"
      "deck that would replace the deck or a file it includes), 3 the output was not\n"
      "written whole (standard output, the flattened deck) or memory ran out.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + VRX_VERSION);
  app.add_option("deck", s.deck, "The input deck to read")->required();
  app.add_flag("-l,--details", s.details,
               "Show each line's statement type, section, include level and record number");
  app.add_option("-O,--options", s.options_text,
                 "Option word of the reader (decimal or 0x hexadecimal); 0x400 is the deck "
                 "structure, 0x200 the include echo, 0x1 INCLUDE statements")
      ->default_str("0xFFF")
      ->check([](const std::string& text) -> std::string {
        int64_t v = 0;
        return parse_option_word(text, &v) ? "" : "not an option word: " + text;
      });
  app.add_option("-w,--card-width", s.card_width, "Card width in columns")
      ->default_val(80)
      ->check(CLI::Range(1, kLongestCard));
  app.add_option("-D,--define", s.definitions,
                 "Define a replacement variable before reading, as NAME=VALUE (repeatable)");
  app.add_option("-W,--width", s.widths,
                 "Set the width of substituted values before reading, e.g. 8, -8.4 or "
                 "EXACT,BULK (repeatable: the last one holds)");
  app.add_option("-r,--report-level", s.report_level,
                 "Usage report level: 0 none, 1-4 use counts of REPSYM up to the defaults, "
                 "5-8 the same with every use; the report follows the cards")
      ->default_val(0)
      ->check(CLI::Range(0, 8));
  app.add_option("-f,--flatten", s.flatten,
                 "Also write the deck as delivered (includes resolved, substitutions made, "
                 "delimiters generated) to this file");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitClean : kExitUsage;
  }
  parse_option_word(s.options_text, &s.options);
  return read_deck(s);
}

}  // namespace

int main(int argc, char** argv) {
  return vrx_tools::guarded_main(kProgram, kExitClean, kExitNotWritten, [&] { return run(argc, argv); });
}
