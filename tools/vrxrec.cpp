// vrxrec: inspects and converts binary record files through the library's
// own record operations: detects the format, lists the records with their
// lengths, dumps one record as numbers, converts between the four formats
// without losing a record, a byte or a value.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "output_file.h"
#include "vrx_fileio.h"

namespace {

// Exit statuses (documented in --help and tools/README.md).
constexpr int kExitOk = 0;
constexpr int kExitCorrupt = 1;   // a damaged record: the file is not sound
constexpr int kExitUsage = 2;     // wrong arguments
constexpr int kExitNoFile = 3;    // cannot open, not a record file, cannot write, no memory
constexpr int kExitInexact = 4;   // convert: a record cannot be converted exactly

const char* const kProgram = "vrxrec";

// Record bytes move between the library's 8-byte memory words and byte
// strings by their place in memory: the low half of a word is its first
// four bytes.
static_assert(std::endian::native == std::endian::little, "a little-endian host is assumed");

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
bool big_endian(int64_t format) { return format == 2 || format == 4; }
int64_t word_bytes(int64_t format) { return four_byte_words(format) ? 4 : 8; }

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
    vrx_tools::note_standard_output();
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
      vrx_tools::note_standard_output();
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
    vrx_tools::note_standard_output();
  }
  return kExitOk;
}

// How convert turns the input's records into the output's.
//
// Where both formats have words of one width, every record keeps its bytes:
// each element (`element` bytes, the file word unless --width says
// otherwise) is reversed when the byte order changes, and a record that is
// not a whole number of elements is refused. Where the word width changes,
// the values are converted by the library's own record operations (read as
// integers or reals, written as the same), so the output reads back through
// them as the input did; a narrowing is read back and compared, and a value
// that does not survive it is refused. `raw` keeps every byte as it stands
// in any case. The library writes records of whole words of the output's
// width: a record of another length is refused, never padded.
struct Conversion {
  int64_t from = 0, to = 0;            // formats
  int64_t from_word = 8, to_word = 8;  // bytes per file word
  int64_t element = 8;                 // bytes reversed as one
  bool reorder = false;                // the byte order changes
  bool raw = false;                    // bytes as they stand
  bool retype = false;                 // the word width changes: values converted
  int64_t code = -1;                   // type code of a retyping read and write
};

// Longest first record that lets the library's open recognise a record file.
constexpr int64_t kLongestFirstRecord = 0xFFFFF;
constexpr int64_t kLongestRecord = 0xFFFFFFFF;  // what a length word holds

int refuse(const std::string& file, int64_t record, const std::string& why) {
  std::fprintf(stderr, "%s: %s: record %" PRId64 ": %s\n", kProgram, file.c_str(), record,
               why.c_str());
  return kExitInexact;
}

// The `length` bytes of a record read untyped into `words`. Untyped words
// keep their bytes: an 8-byte-word file's record is the words' bytes, a
// 4-byte-word file's holds the first four bytes of each word.
void record_bytes(const std::vector<int64_t>& words, int64_t length, int64_t word,
                  std::vector<unsigned char>* bytes) {
  bytes->resize(static_cast<size_t>(length));
  const auto* memory = reinterpret_cast<const unsigned char*>(words.data());
  if (word == 8) {
    std::memcpy(bytes->data(), memory, static_cast<size_t>(length));
    return;
  }
  for (int64_t at = 0; at < length; at += 4)
    std::memcpy(bytes->data() + at, memory + 2 * at, static_cast<size_t>(length - at < 4 ? length - at : 4));
}

// The words that file_write_bin, untyped, writes as exactly `bytes` into a
// file of `word`-byte words (a whole number of them).
void packed_words(const std::vector<unsigned char>& bytes, int64_t word,
                  std::vector<int64_t>* words) {
  size_t count = bytes.size() / static_cast<size_t>(word);
  words->assign(count, 0);
  auto* memory = reinterpret_cast<unsigned char*>(words->data());
  if (word == 8) {
    std::memcpy(memory, bytes.data(), bytes.size());
    return;
  }
  for (size_t i = 0; i < count; ++i) std::memcpy(memory + 8 * i, bytes.data() + 4 * i, 4);
}

void reverse_elements(std::vector<unsigned char>* bytes, int64_t element) {
  for (size_t at = 0; at < bytes->size(); at += static_cast<size_t>(element)) {
    unsigned char* first = bytes->data() + at;
    unsigned char* last = first + element - 1;
    while (first < last) std::swap(*first++, *last--);
  }
}

// The output being written: the library's file and, for the empty records
// the library cannot write (a count of 0 writes nothing), a descriptor of
// the same file that appends them.
struct Output {
  std::string name;      // as the user gave it, for messages
  std::string path;      // the file written
  int64_t number = 0;    // library file number, 0 when not open
  int append = -1;       // descriptor for empty records, -1 until needed
};

int write_failure(const Output& out, int64_t record, const std::string& why) {
  std::fprintf(stderr, "%s: %s: record %" PRId64 ": %s\n", kProgram, out.name.c_str(), record,
               why.c_str());
  return kExitNoFile;
}

std::string os_text(int64_t code) {
  const char* text = file_errmsg(0, code, nullptr);
  return text ? text : "error " + std::to_string(code);
}

// Appends an empty record (two length words of 0, the same in every
// format): what the library holds goes out first, the 8 bytes are appended
// behind it, and the library's position moves to the new end.
int append_empty_record(Output& out, int64_t record) {
  int64_t rc = file_flush(out.number);
  if (rc != 0) return write_failure(out, record, os_text(rc));
  if (out.append < 0) {
    out.append = ::open(out.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out.append < 0) return write_failure(out, record, vrx_tools::system_text(errno));
  }
  const unsigned char zeros[8] = {};
  size_t done = 0;
  while (done < sizeof zeros) {
    ssize_t n = ::write(out.append, zeros + done, sizeof zeros - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return write_failure(out, record, vrx_tools::system_text(n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  int64_t status = -1;
  file_set_pos(out.number, 3, nullptr, &status);
  if (status != 0) return write_failure(out, record, "cannot move to the end of the file");
  return kExitOk;
}

// Writes the next record: `words` untyped (code < 0) or of one type code.
int write_record(Output& out, int64_t record, const std::vector<int64_t>& words, int64_t code) {
  if (words.empty()) return append_empty_record(out, record);
  int64_t types[1] = {code};
  int64_t status = -1;
  file_write_bin(out.number, words.data(), static_cast<int64_t>(words.size()),
                 code < 0 ? nullptr : types, code < 0 ? 0 : 1, &status);
  if (status == VRX_FILE_BIN_NOT_WRITABLE) return write_failure(out, record, "cannot be written");
  if (status != 0) return write_failure(out, record, os_text(status));
  return kExitOk;
}

// Writes out and closes the output, every step checked. Returns 0 or the
// exit status after a message.
int close_output(Output& out) {
  int rc = kExitOk;
  if (out.number != 0) {
    int64_t flushed = file_flush(out.number);
    if (flushed != 0) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, out.name.c_str(), os_text(flushed).c_str());
      rc = kExitNoFile;
    }
    file_close(out.number);
    out.number = 0;
  }
  if (out.append >= 0) {
    if (::close(out.append) != 0 && rc == kExitOk) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, out.name.c_str(),
                   vrx_tools::system_text(errno).c_str());
      rc = kExitNoFile;
    }
    out.append = -1;
  }
  return rc;
}

// The value of word `w` for a message.
std::string shown(int64_t w, int64_t code) {
  char text[40];
  if (code == 2)
    std::snprintf(text, sizeof text, "%.17g", std::bit_cast<double>(w));
  else
    std::snprintf(text, sizeof text, "%" PRId64, w);
  return text;
}

// Reads the input and the written output again as the conversion's values
// and compares them record by record: a narrowing that changed a value is
// refused. Returns 0 or the exit status after a message.
int verify_narrowing(const std::string& from, int64_t format, int64_t words,
                     const Output& out, const Conversion& c) {
  Input in, back;
  if (int rc = open_input(from, format, words, &in)) return rc;
  if (int rc = open_input(out.path, c.to, 0, &back)) {
    file_close(in.number);
    return rc == kExitUsage ? kExitNoFile : rc;
  }
  back.name = out.name;
  std::vector<int64_t> before, after;
  int rc = kExitOk;
  for (;;) {
    int a = next_record(in, c.code, &before, nullptr);
    int b = next_record(back, c.code, &after, nullptr);
    if (a < 0 && b < 0) break;
    if (a > 0 || b > 0) {
      rc = a > 0 ? a : b;
      break;
    }
    if (a < 0 || b < 0 || before.size() != after.size()) {
      rc = refuse(out.name, in.record, "the written file does not hold the same records");
      break;
    }
    size_t i = 0;
    while (i < before.size() && before[i] == after[i]) ++i;
    if (i < before.size()) {
      rc = refuse(from, in.record,
                  "value " + std::to_string(i + 1) + " (" + shown(before[i], c.code) +
                      ") does not fit a 4-byte " + (c.code == 2 ? "real" : "integer") +
                      ": it would read back as " + shown(after[i], c.code));
      break;
    }
  }
  file_close(in.number);
  file_close(back.number);
  return rc;
}

int run_convert(const std::string& from, const std::string& to, int64_t format, int64_t words,
                int64_t target, const std::string& type, int64_t width) {
  vrx_tools::FileIdentity source, destination;
  if (vrx_tools::identify(from, &source) && vrx_tools::identify(to, &destination) &&
      source == destination) {
    std::fprintf(stderr, "%s: %s: is the input file; write the conversion to another file\n",
                 kProgram, to.c_str());
    return kExitUsage;
  }
  Input in;
  if (int rc = open_input(from, format, words, &in)) return rc;
  Conversion c;
  c.from = in.format;
  c.to = target;
  c.from_word = word_bytes(c.from);
  c.to_word = word_bytes(c.to);
  c.reorder = big_endian(c.from) != big_endian(c.to);
  c.raw = type == "raw";
  c.retype = c.from_word != c.to_word && !c.raw;
  c.code = type == "int" ? 1 : type == "real" ? 2 : -1;
  c.element = width > 0 ? width : c.from_word;
  std::string usage;
  if (c.raw && width > 0)
    usage = "--width has no meaning with --type raw, whose bytes are never reordered";
  else if (c.retype && c.code < 0)
    usage = "format " + std::to_string(c.from) + " has " + std::to_string(c.from_word) +
            "-byte words and format " + std::to_string(c.to) + " " + std::to_string(c.to_word) +
            "-byte words: say what the words hold with --type int or --type real (or raw to "
            "keep the bytes as they stand)";
  else if (c.retype && width > 0 && width != c.from_word)
    usage = "--width " + std::to_string(width) + " with a change of word width: the values are " +
            std::to_string(c.from_word) + "-byte words";
  if (!usage.empty()) {
    file_close(in.number);
    std::fprintf(stderr, "%s: %s\n", kProgram, usage.c_str());
    return kExitUsage;
  }

  vrx_tools::OutputFile file;
  std::string why;
  if (!file.begin(kProgram, to, nullptr, &why)) {
    file_close(in.number);
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, to.c_str(), why.c_str());
    return kExitNoFile;
  }
  if (file.direct && c.retype && c.to_word < c.from_word) {
    // A narrowing is checked by reading its output back, which a device
    // or a pipe does not allow.
    file_close(in.number);
    std::fprintf(stderr, "%s: %s: is not a regular file; a narrowing is checked by reading its "
                 "output back\n", kProgram, to.c_str());
    return kExitUsage;
  }
  Output out;
  out.name = to;
  out.path = file.path;
  int64_t status = -1;
  file_open(target * 10 + 1, out.path.c_str(), &out.number, &status);
  if (status != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, to.c_str(), os_text(out.number).c_str());
    out.number = 0;
    file_close(in.number);
    return kExitNoFile;
  }

  std::vector<int64_t> data;
  std::vector<unsigned char> bytes;
  int rc;
  for (;;) {
    int64_t length = 0;
    rc = next_record(in, c.retype ? c.code : -1, &data, &length);
    if (rc != kExitOk) break;
    int64_t written = length;
    if (c.retype) {
      if (length % c.from_word != 0) {
        rc = refuse(from, in.record, std::to_string(length) + " bytes are not a whole number of " +
                                         std::to_string(c.from_word) + "-byte values");
        break;
      }
      written = length / c.from_word * c.to_word;
    } else {
      record_bytes(data, length, c.from_word, &bytes);
      if (c.reorder && !c.raw) {
        if (length % c.element != 0) {
          rc = refuse(from, in.record, std::to_string(length) + " bytes are not a whole number of " +
                                           std::to_string(c.element) + "-byte elements");
          break;
        }
        reverse_elements(&bytes, c.element);
      }
      if (length % c.to_word != 0) {
        rc = refuse(from, in.record, std::to_string(length) + " bytes cannot be written to format " +
                                         std::to_string(c.to) + ", whose records hold whole " +
                                         std::to_string(c.to_word) + "-byte words");
        break;
      }
      packed_words(bytes, c.to_word, &data);
    }
    if (written > kLongestRecord || (in.record == 1 && written > kLongestFirstRecord)) {
      rc = refuse(from, in.record,
                  "would take " + std::to_string(written) + " bytes, more than " +
                      (in.record == 1 ? "a first record may hold for the output to be recognised "
                                        "as a record file (1048575)"
                                      : "a length word holds"));
      break;
    }
    rc = write_record(out, in.record, data, c.retype ? c.code : -1);
    if (rc != kExitOk) break;
  }
  file_close(in.number);
  int closed = close_output(out);
  if (rc >= 0 && rc != kExitOk) return rc;  // the temporary goes with `file`
  if (closed != kExitOk) return closed;
  if (c.retype && c.to_word < c.from_word) {
    rc = verify_narrowing(from, format, words, out, c);
    if (rc != kExitOk) return rc;
  }
  if (!file.commit(&why)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, to.c_str(), why.c_str());
    return kExitNoFile;
  }
  return kExitOk;
}

// Parses the arguments and runs the subcommand; returns the exit status.
int run(int argc, char** argv) {
  CLI::App app{"Inspects and converts binary record files (4-byte length words around each "
               "record; formats 1 to 4).",
               kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + VRX_VERSION);
  app.footer(
      "Formats: 1 little-endian, 8-byte words; 2 big-endian, 4-byte words; 3 little-endian,\n"
      "4-byte words; 4 big-endian, 8-byte words. The byte order is detected from the first\n"
      "length word; the word width is 8 bytes unless --words or --format says otherwise.\n\n"
      "convert keeps every record with its length. Between formats of one word width each\n"
      "element (--width bytes, default the input's word) is reversed where the byte order\n"
      "changes. A change of word width converts the values of --type int or real as the\n"
      "library's record operations do and refuses a value that narrowing would change;\n"
      "--type raw keeps the bytes as they stand. A record that cannot be converted exactly\n"
      "is refused, never padded or cut. The output is written beside its target and\n"
      "renamed over it at the end: on any failure an existing output stays as it was.\n\n"
      "Exit status: 0 success; 1 a damaged record (the message names the file and the\n"
      "record); 2 wrong arguments, no such record, or an output that is the input; 3 a file\n"
      "that cannot be opened, is not a record file or cannot be written, standard output\n"
      "that cannot be written, or out of memory; 4 a record that cannot be converted\n"
      "exactly (the message names the record and why; nothing is written).");
  app.require_subcommand(1);

  int64_t format = 0, words = 0;
  app.add_option("-f,--format", format, "record format of the input (default: detected)")
      ->check(CLI::Range(1, 4));
  app.add_option("-w,--words", words,
                 "expected length in words of the first record, for detecting 4-byte words")
      ->check(CLI::PositiveNumber);

  std::string file, output, as = "int", type;
  int64_t record = 1, target = 1, element = 0;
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
                      "what the words hold: int or real (values converted when the word width "
                      "changes) or raw (bytes kept as they stand, never reordered); without it "
                      "the word width must stay")
      ->check(CLI::IsMember({"int", "real", "raw"}));
  convert->add_option("--width", element,
                      "bytes of one element, reversed as one when the byte order changes "
                      "(default: the input's word)")
      ->check(CLI::IsMember({2, 4, 8, 16}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }
  if (*info) return run_info(file, format, words);
  if (*list) return run_list(file, format, words);
  if (*dump) return run_dump(file, format, words, record, as, width);
  return run_convert(file, output, format, words, target, type, element);
}

}  // namespace

int main(int argc, char** argv) {
  return vrx_tools::guarded_main(kProgram, kExitOk, kExitNoFile, [&] { return run(argc, argv); });
}
