// The process-wide reader state, its character class table and the first-call
// initialisation that adopts the deck file and its directory.
#include <cstring>

#include "os/os.h"
#include "reader/reader.h"
#include "vrx_fileio.h"

namespace vrx::reader {

Reader reader;

namespace {

void set_class(unsigned char c, uint32_t bits, unsigned char norm) {
  reader.char_class[c] = static_cast<uint64_t>(bits) | (static_cast<uint64_t>(norm) << 16);
  reader.normalised_char[c] = norm;
}

void set_class(const char* chars, uint32_t bits) {
  for (const char* p = chars; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    set_class(c, bits, c);
  }
}

// Places `dir` (length n) at the end of the directory area and makes it the
// deck's search path; an empty directory leaves the empty path at the end.
void place_deck_directory(const char* dir, size_t n) {
  char* end = reader.directory_area + kDirectoryAreaSize;
  *end = '\0';
  if (n > static_cast<size_t>(kDirectoryAreaSize)) n = 0;
  char* start = end - n;
  if (n) std::memcpy(start, dir, n);
  reader.deck.search_path = start;
}

// The deck's directory: the deck file's full name up to its last "/", "\"
// or ":", else the value of JIDDIR; one trailing separator dropped.
void find_deck_directory() {
  char name[kLineSize + 1];
  size_t n = 0;
  if (reader.deck.file_number != 0) {
    int64_t name_length = 0, status = 0;
    file_name(reader.deck.file_number, name, kLineSize, &name_length, &status);
    if (status == 0 && name_length > 0) {
      size_t len = name_length < kLineSize ? static_cast<size_t>(name_length) : kLineSize;
      for (size_t i = len; i > 0; --i) {
        char c = name[i - 1];
        if (c == '/' || c == '\\' || c == ':') {
          n = i;
          break;
        }
      }
    }
  }
  char value[kEnvValueSize + 1];
  const char* dir = name;
  if (n == 0) {
    long len = vrx::os::env_get("JIDDIR", value, sizeof value);
    if (len > 0) {
      n = len < kEnvValueSize ? static_cast<size_t>(len) : kEnvValueSize;
      dir = value;
    }
  }
  if (n > 1 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) --n;
  place_deck_directory(dir, n);
}

}  // namespace

void build_char_class_table() {
  for (int c = 0; c < 256; ++c) set_class(static_cast<unsigned char>(c), kClassOther, '|');
  for (int c = 'A'; c <= 'Z'; ++c) set_class(static_cast<unsigned char>(c), kClassUpper, static_cast<unsigned char>(c));
  for (int c = 'a'; c <= 'z'; ++c)
    set_class(static_cast<unsigned char>(c), kClassLower, static_cast<unsigned char>(c - 'a' + 'A'));
  for (int c = '0'; c <= '9'; ++c) set_class(static_cast<unsigned char>(c), kClassDigit, static_cast<unsigned char>(c));
  set_class("=()*/", kClassOperator);
  set_class("+-", kClassOperator | kClassSign);
  set_class("\"#&;:<>?@![]^%\\", 0);
  set_class("\t", kClassTab);
  set_class("_", kClassUnderscore);
  set_class("$", kClassComment);
  set_class(" ", kClassBlank);
  set_class("'", kClassQuote);
  set_class(",", kClassComma);
  set_class(".", kClassPeriod);
}

void initialise(int64_t file, int64_t options) {
  reader.pending = 0;
  reader.no_bulk = 0;
  reader.section = kSectionFileManagement;
  reader.continuation = 0;
  for (int level = 1; level <= kMaxIncludeLevel; ++level) reader.include_stack[level] = nullptr;
  reader.files_read = 0;
  reader.records_read = 0;
  reader.substitutions = 0;
  reader.include_stack[0] = &reader.deck;

  build_char_class_table();
  reader.initialised = 0;
  // A new deck starts with a fresh record: nothing read, not ended.
  reader.deck.file_number = 0;
  reader.deck.kind = kKindDeck;
  reader.deck.records_read = 0;
  reader.deck.line[0] = '\0';
  if ((options & kOptOptionsForm) && (options & (kOptDeckStructure | kOptInclude)))
    reader.deck.file_number = file;

  find_deck_directory();
  reader.include_level = 0;
  prepare_keyword_tables();
}

}  // namespace vrx::reader
