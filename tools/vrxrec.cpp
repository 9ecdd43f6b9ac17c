// vrxrec: inspects and converts binary record files through the library's
// own record operations: detects the format, lists the records with their
// lengths, dumps one record as numbers, converts between the four formats.
#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vrx_fileio.h"

namespace {

// Exit statuses (documented in --help and tools/README.md).
constexpr int kExitOk = 0;
constexpr int kExitCorrupt = 1;   // a damaged record: the file is not sound
constexpr int kExitUsage = 2;     // wrong arguments
constexpr int kExitNoFile = 3;    // cannot open, not a record file, or cannot write

constexpr int64_t kChunkWords = 65536;  // words read per call

const char* format_name(int64_t format) {
  switch (format) {
    case 1: return "little-endian length words, 8-byte words";
    case 2: return "big-endian length words, 4-byte words";
    case 3: return "little-endian length words, 4-byte words";
    case 4: return "big-endian length words, 8-byte words";
    default: return "not a record format";
  }
}
bool four_byte_words(int64_t format) { return format == 2 || format == 3; }

// An open record file and the counts the messages need.
struct Input {
  std::string name;
  int64_t number = 0;
  int64_t format = 0;
  int64_t size = 0;     // bytes
  int64_t offset = 0;   // start of the next record
  int64_t record = 0;   // records passed, counted from 1
};

int fail(const Input& in, int64_t record, const std::string& what, int code) {
  std::fprintf(stderr, "vrxrec: %s: record %" PRId64 ": %s\n", in.name.c_str(), record, what.c_str());
  return code;
}

// The first length word of `name` in both byte orders, each 0 where it is
// not a valid length: the open's detection settles which one holds.
void first_lengths(const std::string& name, int64_t* little, int64_t* big) {
  *little = *big = 0;
  unsigned char b[4];
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return;
  size_t got = std::fread(b, 1, 4, f);
  std::fclose(f);
  if (got < 4) return;
  uint32_t le = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  uint32_t be = (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  if (le >= 1 && le <= 0xFFFFF) *little = le;
  if (be >= 1 && be <= 0xFFFFF) *big = be;
}

// Opens `name` for reading. The byte order is always detected; the word
// width comes from the expected first-record length in words (`words`, 0
// none) or, for a `format` of 1 to 4, from that format, and a file whose
// length words say otherwise is refused.
int open_input(const std::string& name, int64_t format, int64_t words, Input* in) {
  in->name = name;
  // The expected first-record length in words, for each byte order the
  // first length word may be read in (a big-endian 2048 also reads as a
  // little-endian length).
  int64_t lengths[3] = {words, 0, 0};
  if (format > 0) {
    int64_t little = 0, big = 0;
    first_lengths(name, &little, &big);
    int64_t unit = four_byte_words(format) ? 4 : 8;
    bool big_format = format == 2 || format == 4;
    lengths[0] = (big_format ? big : little) / unit;
    lengths[1] = (big_format ? little : big) / unit;
    if (lengths[0] == 0) std::swap(lengths[0], lengths[1]);  // the walk stops at a 0
  }
  int64_t code = 0, status = -1;
  file_open_bin(10, lengths, name.c_str(), &code, &status);
  if (status != 0) {
    const char* text = file_errmsg(0, code, nullptr);
    std::fprintf(stderr, "vrxrec: %s: %s\n", name.c_str(),
                 status == 4 ? "not a binary record file (empty, or no valid first length word)"
                             : text ? text : "cannot be opened");
    return kExitNoFile;
  }
  in->number = code;
  int64_t size[2] = {0, 0};
  file_query(code, &in->format, size, nullptr);
  in->size = (size[0] << 32) | size[1];
  if (format > 0 && in->format != format) {
    std::fprintf(stderr, "vrxrec: %s: record 1: the length words make it format %" PRId64
                 ", not %" PRId64 "\n", name.c_str(), in->format, format);
    file_close(code);
    return kExitUsage;
  }
  return kExitOk;
}

// The message for a failed read status inside record `record`.
std::string read_failure(int64_t status, int64_t delivered) {
  if (status == VRX_FILE_BIN_LENGTH_MISMATCH) return "trailing length word differs from the leading one";
  if (status == VRX_FILE_BIN_END_OF_FILE) return "the file ends inside the record";
  if (status == VRX_FILE_BIN_READ_ERROR) {
    const char* text = file_errmsg(0, delivered, nullptr);
    return std::string("read error: ") + (text ? text : "unknown");
  }
  return "cannot be read (status " + std::to_string(status) + ")";
}

// Reads the next record whole into `words` with one type code for all its
// elements (`code` < 0: untyped). *length receives its byte length when
// `length` is given. Returns 0, -1 at a clean end of the file, or an exit
// status after reporting the damage.
int next_record(Input& in, int64_t code, std::vector<int64_t>* words, int64_t* length) {
  int64_t record = in.record + 1;
  // The first word tells the length: 8 bytes are taken (code 15 keeps
  // 4-byte-word files at 8 file bytes too), and what remains follows.
  int64_t probe = 0, delivered = 0, remaining = 0, status = 0;
  int64_t probe_code = 15;
  file_read_bin_rec(in.number, &probe, 1, &delivered, &probe_code, 1, &remaining, &status);
  if (status == VRX_FILE_BIN_END_OF_FILE && in.offset == in.size) return -1;
  if (status == VRX_FILE_BIN_END_OF_FILE)
    return fail(in, record, in.size - in.offset < 4 ? "the file ends inside a length word"
                                                     : "the file ends inside the record",
                kExitCorrupt);
  if (status != 0) return fail(in, record, read_failure(status, delivered), kExitCorrupt);
  int64_t bytes = delivered == 0 ? 0 : 8 + remaining;
  if (length) *length = bytes;
  in.offset += bytes + 8;
  in.record = record;
  if (!words) {
    // Skip the rest of the record, checking its trailing length word.
    std::vector<int64_t> scratch(kChunkWords);
    while (remaining > 0) {
      file_read_bin_rec(in.number, scratch.data(), kChunkWords, &delivered, nullptr, 0,
                        &remaining, &status);
      if (status != 0) return fail(in, record, read_failure(status, delivered), kExitCorrupt);
    }
    return kExitOk;
  }
  // Read it again from its start: back to the record's offset.
  // (Moving first finishes the record, which checks its trailing word.)
  int64_t position[2] = {(in.offset - bytes - 8) >> 32, (in.offset - bytes - 8) & 0xFFFFFFFF};
  file_set_pos(in.number, 2, position, &status);
  if (status != 0) return fail(in, record, read_failure(status, 0), kExitCorrupt);
  words->clear();
  int64_t types[1] = {code};
  int64_t type_count = code < 0 ? 0 : 1;
  do {
    size_t at = words->size();
    words->resize(at + kChunkWords);
    file_read_bin_rec(in.number, words->data() + at, kChunkWords, &delivered, types, type_count,
                      &remaining, &status);
    if (status != 0) return fail(in, record, read_failure(status, delivered), kExitCorrupt);
    words->resize(at + delivered);
  } while (remaining > 0);
  return kExitOk;
}

int run_info(const std::string& file, int64_t format, int64_t words) {
  Input in;
  if (int rc = open_input(file, format, words, &in)) return rc;
  std::printf("%s: format %" PRId64 " (%s), %" PRId64 " bytes\n", file.c_str(), in.format,
              format_name(in.format), in.size);
  file_close(in.number);
  return kExitOk;
}

int run_list(const std::string& file, int64_t format, int64_t words) {
  Input in;
  if (int rc = open_input(file, format, words, &in)) return rc;
  std::printf("%s: format %" PRId64 " (%s)\n", file.c_str(), in.format, format_name(in.format));
  int64_t unit = four_byte_words(in.format) ? 4 : 8;
  int rc;
  for (;;) {
    int64_t offset = in.offset, length = 0;
    rc = next_record(in, -1, nullptr, &length);
    if (rc != kExitOk) break;
    std::printf("record %" PRId64 ": offset %" PRId64 ", %" PRId64 " bytes, %" PRId64 " words\n",
                in.record, offset, length, length / unit);
  }
  file_close(in.number);
  if (rc < 0) {
    std::printf("%" PRId64 " records\n", in.record);
    return kExitOk;
  }
  return rc;
}

int run_dump(const std::string& file, int64_t format, int64_t words, int64_t wanted,
             const std::string& as, int width) {
  Input in;
  if (int rc = open_input(file, format, words, &in)) return rc;
  bool four = four_byte_words(in.format);
  if (width == 0) width = four ? 4 : 8;
  bool real = as == "real";
  // Values of the file's own word width come converted by the library;
  // 4-byte values in an 8-byte-word file are taken from the raw bytes.
  bool raw = !four && width == 4;
  int64_t code = raw ? -1 : width == 8 && four ? 15 : real ? 2 : 1;
  std::vector<int64_t> data;
  int64_t length = 0;
  int rc = kExitOk;
  while (in.record < wanted) {
    rc = next_record(in, code, in.record + 1 == wanted ? &data : nullptr, &length);
    if (rc != kExitOk) break;
  }
  file_close(in.number);
  if (rc < 0) {
    std::fprintf(stderr, "vrxrec: %s: record %" PRId64 ": no such record (the file has %" PRId64 ")\n",
                 file.c_str(), wanted, in.record);
    return kExitUsage;
  }
  if (rc != kExitOk) return rc;
  std::printf("record %" PRId64 ": %" PRId64 " bytes\n", wanted, length);
  if (raw) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (int64_t at = 0; at + 4 <= length; at += 4) {
      uint32_t v;
      std::memcpy(&v, bytes + at, 4);
      if (in.format == 4) v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
      float f;
      std::memcpy(&f, &v, 4);
      if (real)
        std::printf("%.9g\n", static_cast<double>(f));
      else
        std::printf("%" PRId32 "\n", static_cast<int32_t>(v));
    }
    return kExitOk;
  }
  for (int64_t w : data) {
    double d;
    std::memcpy(&d, &w, 8);
    if (real)
      std::printf(width == 4 ? "%.9g\n" : "%.17g\n", d);
    else
      std::printf("%" PRId64 "\n", w);
  }
  return kExitOk;
}

int run_convert(const std::string& from, const std::string& to, int64_t format, int64_t words,
                int64_t target, const std::string& type) {
  Input in;
  if (int rc = open_input(from, format, words, &in)) return rc;
  int64_t out = 0, status = -1;
  file_open(target * 10 + 1, to.c_str(), &out, &status);
  if (status != 0) {
    const char* text = file_errmsg(0, out, nullptr);
    std::fprintf(stderr, "vrxrec: %s: %s\n", to.c_str(), text ? text : "cannot be created");
    file_close(in.number);
    return kExitNoFile;
  }
  int64_t code = type == "int" ? 1 : type == "real" ? 2 : -1;
  int64_t types[1] = {code};
  std::vector<int64_t> data;
  int rc;
  for (;;) {
    rc = next_record(in, code, &data, nullptr);
    if (rc != kExitOk) break;
    file_write_bin(out, data.data(), static_cast<int64_t>(data.size()), code < 0 ? nullptr : types,
                   code < 0 ? 0 : 1, &status);
    if (status != 0) {
      const char* text = file_errmsg(0, status, nullptr);
      std::fprintf(stderr, "vrxrec: %s: record %" PRId64 ": %s\n", to.c_str(), in.record,
                   text ? text : "cannot be written");
      rc = kExitNoFile;
      break;
    }
  }
  file_close(in.number);
  file_close(out);
  return rc < 0 ? kExitOk : rc;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Inspects and converts binary record files (4-byte length words around each "
               "record; formats 1 to 4).",
               "vrxrec"};
  app.set_version_flag("--version", std::string("vrxrec ") + VRX_VERSION);
  app.footer(
      "Formats: 1 little-endian, 8-byte words; 2 big-endian, 4-byte words; 3 little-endian,\n"
      "4-byte words; 4 big-endian, 8-byte words. The byte order is detected from the first\n"
      "length word; the word width is 8 bytes unless --words or --format says otherwise.\n"
      "Exit status: 0 success; 1 a damaged record (the message names the file and the\n"
      "record); 2 wrong arguments or no such record; 3 a file that cannot be opened, is not\n"
      "a record file, or cannot be written.");
  app.require_subcommand(1);

  int64_t format = 0, words = 0;
  app.add_option("-f,--format", format, "record format of the input (default: detected)")
      ->check(CLI::Range(1, 4));
  app.add_option("-w,--words", words,
                 "expected length in words of the first record, for detecting 4-byte words")
      ->check(CLI::PositiveNumber);

  std::string file, output, as = "int", type = "raw";
  int64_t record = 1, target = 1;
  int width = 0;

  CLI::App* info = app.add_subcommand("info", "show the detected format and the file size");
  info->add_option("file", file, "record file")->required();
  CLI::App* list = app.add_subcommand("list", "list the records with their offsets and lengths");
  list->add_option("file", file, "record file")->required();
  CLI::App* dump = app.add_subcommand("dump", "print the values of one record, one per line");
  dump->add_option("file", file, "record file")->required();
  dump->add_option("-r,--record", record, "record number, from 1")->check(CLI::PositiveNumber);
  dump->add_option("--as", as, "int or real")->check(CLI::IsMember({"int", "real"}));
  dump->add_option("--width", width, "value width in bytes, 4 or 8 (default: the file's word)")
      ->check(CLI::IsMember({4, 8}));
  CLI::App* convert = app.add_subcommand("convert", "copy every record into another format");
  convert->add_option("input", file, "record file to read")->required();
  convert->add_option("output", output, "record file to write (replaced)")->required();
  convert->add_option("-t,--to", target, "record format of the output")
      ->required()
      ->check(CLI::Range(1, 4));
  convert->add_option("--type", type,
                      "what the words are: int, real (converted between widths and byte "
                      "orders) or raw (low four bytes kept when narrowing, never reordered)")
      ->check(CLI::IsMember({"int", "real", "raw"}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }
  if (*info) return run_info(file, format, words);
  if (*list) return run_list(file, format, words);
  if (*dump) return run_dump(file, format, words, record, as, width);
  return run_convert(file, output, format, words, target, type);
}
