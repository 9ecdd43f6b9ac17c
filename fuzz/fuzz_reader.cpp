// Fuzz target: the whole deck reader over a deck whose INCLUDE files come
// from the same input, written as a small folder tree to a fresh temporary
// folder for every run.
//
// Input layout:
//   byte 0-1   option bits (little-endian, 0xFFF kept); the reads use the
//              options form with them, and always with INCLUDE (0x1)
//   byte 2     bits 0-1: VRX_JIDTYPE unset, "bdf", ".INC" or empty;
//              bit 2: read with a card of 72 instead of 80 characters
//   the rest   the deck (deck/deck.dat); a line "#FILE name" starts the next
//              file of the tree, named relative to the tree's root.
// The tree's root is the current folder (under /dev/shm, or VRX_FUZZ_TMP);
// VRX_JIDPATH names jid/ and lib/, RFADIR rfa/, SSSALTERDIR alter/, and the
// logical name LIB: lib/. Nothing outside the tree can be opened or listed.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "os/alloc.h"
#include "os/posix/syscalls.h"
#include "reader/reader.h"
#include "vrx_fileio.h"
#include "vrx_messages.h"
#include "vrx_reader.h"

namespace {

constexpr size_t kMaxCalls = 4000;      // reads per run
constexpr size_t kMaxNameLength = 120;  // characters of a tree file's name

std::string base_folder;  // holds one tree per run

// A tree file name made safe: relative, no "..", only plain characters.
std::string safe_name(std::string_view raw) {
  std::string name;
  for (char c : raw) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-' || c == '/';
    if (plain) name += c;
    if (name.size() >= kMaxNameLength) break;
  }
  while (!name.empty() && name[0] == '/') name.erase(0, 1);
  if (name.empty() || name.find("..") != std::string::npos || name.back() == '/') return "";
  return name;
}

void write_file(const std::filesystem::path& root, const std::string& name,
                std::string_view content) {
  std::error_code ec;
  std::filesystem::path p = root / name;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The run's tree. Every file and directory the library touches must lie in
// it: the file services' open, stat and opendir are wrapped (through the
// OS layer's call table) so that anything else is missing. A deck may
// name an absolute path or a subdirectory request of "/"; without this a
// run would read or walk the machine's whole file system.
std::string tree_root;

bool inside_tree(const char* path) {
  if (!path) return false;
  std::string p = path;
  if (p.empty() || p[0] != '/') p = tree_root + "/" + p;
  for (size_t at = 0; (at = p.find("..", at)) != std::string::npos; ++at) {
    bool starts = at > 0 && p[at - 1] == '/';
    bool ends = at + 2 == p.size() || p[at + 2] == '/';
    if (starts && ends) return false;
  }
  return p == tree_root || p.rfind(tree_root + "/", 0) == 0;
}

int tree_open(const char* path, int flags, mode_t mode) {
  if (!inside_tree(path)) {
    errno = ENOENT;
    return -1;
  }
  return ::open(path, flags, mode);
}

int tree_stat(const char* path, struct stat* st) {
  if (!inside_tree(path)) {
    errno = ENOENT;
    return -1;
  }
  return ::stat(path, st);
}

DIR* tree_opendir(const char* path) {
  if (!inside_tree(path)) {
    errno = ENOENT;
    return nullptr;
  }
  return ::opendir(path);
}

// Closes what the reader holds and frees its include records, so that the
// next run starts a new deck with nothing left open.
void reset_reader() {
  using namespace vrx::reader;
  if (reader.initialised >= 0 && reader.include_level >= 0) {
    for (int64_t level = reader.include_level; level >= 1; --level)
      if (reader.include_stack[level]) file_close(reader.include_stack[level]->file_number);
  }
  if (reader.deck.file_number) file_close(reader.deck.file_number);
  if (reader.include_stack[1]) vrx::os::rt_free(reader.include_stack[1]);
  for (int level = 1; level <= kMaxIncludeLevel; ++level) reader.include_stack[level] = nullptr;
  reader.initialised = -1;
  reader.include_level = -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The trees live in memory when /dev/shm is there (a run writes and
  // removes a whole tree); VRX_FUZZ_TMP names another place.
  std::string place = "/tmp";
  std::error_code ec;
  if (const char* chosen = getenv("VRX_FUZZ_TMP"))
    place = chosen;
  else if (std::filesystem::is_directory("/dev/shm", ec))
    place = "/dev/shm";
  // Only the variables set here may name folders: a logical name must not
  // reach outside the tree.
  clearenv();
  std::string pattern = place + "/vrx_fuzz_reader_XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  base_folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(base_folder, ignored);
  });
  VRXsetGetlinMessageRoutine(nullptr);  // the messages are not of interest here
  vrx::os::posix::syscalls.open = tree_open;
  vrx::os::posix::syscalls.stat = tree_stat;
  vrx::os::posix::syscalls.opendir = tree_opendir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  const int64_t options = ((data[0] | (data[1] << 8)) & 0xFFF) | 0x1 | 0x80000000;
  const char* jidtypes[] = {nullptr, "bdf", ".INC", ""};
  const char* jidtype = jidtypes[data[2] & 3];
  const int64_t card_size = (data[2] & 4) ? 72 : 81;

  std::filesystem::path root = base_folder + "/run";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root / "deck", ec);
  for (const char* dir : {"jid", "lib", "rfa", "alter"})
    std::filesystem::create_directories(root / dir, ec);

  // The deck, then every "#FILE name" section.
  std::string current = "deck/deck.dat";
  size_t start = 0;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.substr(0, 6) == "#FILE ") {
      if (!current.empty()) write_file(root, current, text.substr(start, pos - start));
      current = safe_name(line.substr(6));
      if (current == "deck/deck.dat") current.clear();
      start = end + 1 < text.size() ? end + 1 : text.size();
    }
    pos = end + 1;
  }
  if (!current.empty()) write_file(root, current, text.substr(start));

  const std::string r = root.string();
  tree_root = r;
  setenv("VRX_JIDPATH", (r + "/jid;" + r + "/lib").c_str(), 1);
  setenv("RFADIR", (r + "/rfa").c_str(), 1);
  setenv("SSSALTERDIR", (r + "/alter").c_str(), 1);
  setenv("LIB", (r + "/lib").c_str(), 1);
  if (jidtype)
    setenv("VRX_JIDTYPE", jidtype, 1);
  else
    unsetenv("VRX_JIDTYPE");
  if (chdir(r.c_str()) != 0) return 0;

  reset_reader();
  int64_t deck = 0;
  if (file_open(0, "deck/deck.dat", &deck, nullptr) == 0) {
    char card[81];
    char keyword[17];
    int64_t length[2], state = 0, type = 0, position[2];
    for (size_t i = 0; i < kMaxCalls; ++i) {
      if (getlinecx_opts(deck, options, card, card_size, length, keyword, sizeof keyword, &state,
                         &type, position, nullptr) != 0)
        break;
      // What a caller does with the line: every delivered byte is read.
      const int64_t n = card_size > 80 ? card_size - 1 : card_size;
      if (length[0] < 0 || length[0] > n) abort();
      if (card_size > 80 && card[card_size - 1] != '\0') abort();
      (void)getlin_filename(deck);
    }
  }
  reset_reader();
  if (chdir(base_folder.c_str()) != 0) abort();
  return 0;
}
