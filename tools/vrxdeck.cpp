// vrxdeck: reads an input deck through the library's deck reader exactly as
// the solver does and prints what the reader delivers, one card per line,
// with the reader's messages where they occur.
//
// Exit status: 0 the deck was read without a fatal reader message; 1 a
// fatal reader message was issued; 2 a usage error (bad option, a deck or
// output file that cannot be opened).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VRXSolverMemoryMgt.h"

#ifndef VRXDECK_VERSION
#define VRXDECK_VERSION "unknown"
#endif

namespace {

constexpr int kExitClean = 0;
constexpr int kExitFatalMessage = 1;
constexpr int kExitUsage = 2;

// Reader error code left by a fatal reader message.
constexpr int32_t kFatalReaderMessage = -208;

// The solver's own option word: every processing bit, include echo and the
// deck structure included.
constexpr int64_t kSolverOptions = 0xFFF;
constexpr int64_t kKeywordSize = 17;  // 16 characters and the NUL
constexpr int kLongestCard = 260;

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
  std::string options_text = "0xFFF";
  int64_t options = kSolverOptions;
  bool details = false;
  int card_width = 80;
  std::string flatten;
};

int read_deck(const Settings& s) {
  int64_t deck = 0, open_status = 0;
  if (file_open(0, s.deck.c_str(), &deck, &open_status) != 0) {
    const char* why = file_errmsg(0, deck, nullptr);
    std::fprintf(stderr, "%s: %s: cannot open the deck: %s\n", kProgram, s.deck.c_str(),
                 why ? why : "unknown error");
    return kExitUsage;
  }
  std::FILE* flat = nullptr;
  if (!s.flatten.empty()) {
    flat = std::fopen(s.flatten.c_str(), "w");
    if (!flat) {
      std::fprintf(stderr, "%s: %s: cannot write the flattened deck: %s\n", kProgram,
                   s.flatten.c_str(), std::strerror(errno));
      file_close(deck);
      return kExitUsage;
    }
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
    if (flat) {
      std::fwrite(card, 1, static_cast<size_t>(n), flat);
      std::fputc('\n', flat);
    }
  }
  std::fflush(stdout);
  // Statistics of the deck (and of include files still open) go to
  // standard error; the deck file itself stays ours to close.
  getlin_close(deck);
  file_close(deck);

  int status = kExitClean;
  if (flat && std::fclose(flat) != 0) {
    std::fprintf(stderr, "%s: %s: cannot write the flattened deck: %s\n", kProgram,
                 s.flatten.c_str(), std::strerror(errno));
    status = kExitUsage;
  }
  int32_t code = 0;
  VRXgetGetlinErrorCode(&code);
  if (code == kFatalReaderMessage && status == kExitClean) status = kExitFatalMessage;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app{
      "Reads an input deck through the deck reader exactly as the solver does and prints\n"
      "the cards it delivers (trailing blanks removed), with its messages where they\n"
      "occur. Read statistics go to standard error.\n\n"
      "Statement types (--details): 0 blank, 1 comment, 2 file management, 3 ENDJOB,\n"
      "4 executive control, 5 alter block line, 6 CEND, 7 case control, 8 BEGIN BULK,\n"
      "9 bulk data, 10 bulk data starting with \"/\", 11 ENDDATA.\n\n"
      "Exit status: 0 clean, 1 a fatal reader message was issued, 2 usage error.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + VRXDECK_VERSION);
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
