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
// The tree's root is the current folder (under /dev/shm, or VRX_FUZZ_TMP); VRX_JIDPATH names jid/ and lib/,
// RFADIR rfa/, SSSALTERDIR alter/, and the logical name LIB: lib/.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "os/alloc.h"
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

// Names that leave the tree: a separator that starts a name (after a blank,
// tab, quote, comma, line end or at the start) would make it absolute, and
// ".." climbs out; a "*" there would walk the whole file system. Such inputs
// are not run.
bool leaves_tree(std::string_view text) {
  if (text.find("..") != std::string_view::npos) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/' && text[i] != '\\') continue;
    char before = i ? text[i - 1] : '\n';
    if (std::strchr(" \t'\",\n\r\f\v=(", before) || before == '\0') return true;
  }
  return false;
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (leaves_tree(text)) return 0;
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
