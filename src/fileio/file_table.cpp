// The file table: lazy set-up, name expansion, open with its text check and
// binary format detection, close, rewind and the two query operations.
#include <cstdlib>
#include <cstring>

#include "fileio/file_table.h"
#include "fileio/fileio_codes.h"
#include "os/alloc.h"
#include "vrx_fileio.h"

namespace vrx::fileio {

file_table_state file_table;

namespace {

void set_free(file_entry* e) {
  e->os_handle = 0;
  e->display_name = nullptr;
  e->buffer = nullptr;
  e->cursor = nullptr;
  e->std_stream = kEntryFree;
  e->access = -1;
  e->format = kFormatRaw;  // -1, as the access: neither a text nor a record format
  e->direction = kDirectionNone;
  e->name_length = 0;
  e->buffered = 0;
  e->record_length = 0;
  e->record_done = 0;
}

int64_t report(int64_t* status, int64_t value) {
  if (status) *status = value;
  return value;
}

// Open modes: units digit the access, tens digit the record format; 100
// raw read and 101 raw write. Every other mode is 0.
int64_t valid_mode(int64_t mode) {
  if (mode == 100 || mode == 101) return mode;
  if (mode >= 0 && mode <= 52 && mode % 10 <= 2) return mode;
  return 0;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Byte counted against a text file's first bytes: neither a line end nor a
// tab nor printable in the "C" locale (so 0x7F and all bytes above count).
bool is_binary_byte(unsigned char c) {
  if (c == '\n' || c == '\r' || c == '\t') return false;
  return c < 0x20 || c >= 0x7F;
}

// Open's text check on the first block, which stays in the buffer as the
// start of the first line. false: the file does not look like text.
bool check_text(file_entry* e) {
  uint32_t got = 0;
  if (!os::read_file(e->os_handle, e->buffer, text_buffer_size, &got)) got = 0;
  e->buffered = got;
  e->cursor = e->buffer;
  if (got == 0) return true;
  uint32_t examined = got < 16 ? got : 16;
  uint32_t bad = 0;
  for (uint32_t i = 0; i < examined; ++i)
    bad += is_binary_byte(static_cast<unsigned char>(e->buffer[i])) ? 1 : 0;
  // 7 of 16 bytes, or half of a shorter start. A single byte is judged on
  // itself (halving would give a threshold of 0 and refuse every such file).
  uint32_t threshold = got >= 16 ? 7 : got >= 2 ? got / 2 : 1;
  return bad < threshold;
}

uint32_t load_le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t load_be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Binary format detection from the first length word and the caller's
// expected first-record lengths in words (up to four, ended by a value that
// is not positive). Returns 0 (the file rewound), kNotRecords when it is not
// a record file of any format, or the OS error code of a read or a move
// that failed: a file the system cannot read is not judged by what it
// delivered, nor left at some other position than its start.
constexpr int64_t kNotRecords = -1;
int64_t detect_format(file_entry* e, const int64_t* lengths) {
  uint32_t got = 0;
  if (!os::read_file(e->os_handle, e->buffer, binary_buffer_size, &got)) {
    int64_t code = os::last_error();
    if (code != code_broken_pipe) return code != 0 ? code : os::kErrorIoDevice;
    got = 0;
  }
  if (got > 0) {
    if (got < 4) return kNotRecords;
    auto* p = reinterpret_cast<const unsigned char*>(e->buffer);
    uint32_t le = load_le32(p), be = load_be32(p);
    bool le_valid = le >= 1 && le <= max_record_length;
    bool be_valid = be >= 1 && be <= max_record_length;
    if (!le_valid && !be_valid) return kNotRecords;
    bool little = le_valid;
    if (le_valid && be_valid) {
      // Both readings are lengths (a big-endian length such as 2048 reads
      // 524288 little-endian): the trailing length word, from the block or
      // else from the file, tells them apart. Big-endian only where its
      // reading is confirmed and the little-endian one is not; where both
      // or neither are confirmed, little-endian as ever. A file shorter
      // than the record confirms nothing; a failed move or read ends the
      // open with its code.
      int64_t failure = 0;
      auto confirmed = [&](uint32_t length, bool in_little) {
        unsigned char word[4];
        int64_t at = 4 + static_cast<int64_t>(length);
        if (at + 4 <= got) {
          std::memcpy(word, p + at, 4);
        } else {
          uint32_t n = 0;
          if (!os::set_file_position(e->os_handle, at, os::file_origin::begin, nullptr) ||
              !os::read_file(e->os_handle, word, 4, &n)) {
            failure = os::last_error() != 0 ? os::last_error() : os::kErrorIoDevice;
            return false;
          }
          if (n != 4) return false;
        }
        return (in_little ? load_le32(word) : load_be32(word)) == length;
      };
      bool little_confirmed = confirmed(le, true);
      if (failure != 0) return failure;
      bool big_confirmed = !little_confirmed && confirmed(be, false);
      if (failure != 0) return failure;
      little = little_confirmed || !big_confirmed;
    }
    int64_t length = little ? le : be;
    int width = 8;
    for (int i = 0; lengths && i < 4 && lengths[i] > 0; ++i) {
      if (length % 8 == 0 && length / 8 == lengths[i]) {
        width = 8;
        break;
      }
      if (length % 4 == 0 && length / 4 == lengths[i]) {
        width = 4;
        break;
      }
    }
    e->format = little ? (width == 8 ? kFormatLittle8 : kFormatLittle4)
                       : (width == 4 ? kFormatBig4 : kFormatBig8);
  }
  return rewind_entry(e);
}

// Result of a failed open: *code and the status.
int64_t refuse(int64_t* code, int64_t code_value, int64_t* status, int64_t status_value) {
  *code = code_value;
  return report(status, status_value);
}

// At process exit, output that sits in the buffers of files the program
// never closed goes to the disk, so a program that stops without closing
// loses no line. Nothing is closed or freed: an exit routine registered
// later than ours may still use the table.
void flush_at_exit() {
  if (file_table.initialised < 0) return;
  for (file_entry& e : file_table.entries) {
    // No caller is left to learn of a failure here.
    if (e.std_stream >= 0 && e.access > 0 && e.direction > 0 && e.buffered > 0) (void)flush_entry(&e);
  }
}

}  // namespace

void file_table_setup() {
  if (file_table.initialised >= 0) return;
  for (file_entry& e : file_table.entries) {
    set_free(&e);
    e.name_length = -1;
  }
  file_table.std_input = os::standard_input();
  file_table.std_output = os::standard_output();
  file_table.initialised = 1;
  std::atexit(flush_at_exit);
}

int file_expand_name(const char* name, char* out, bool* cut) {
  if (cut) *cut = false;
  if (!name) name = "";
  size_t end = std::strlen(name);
  while (end > 0 && name[end - 1] == ' ') --end;
  size_t start = 0;
  while (start < end && name[start] == ' ') ++start;

  // A logical name: NAME: with the colon past the second character, text
  // behind it, and no separator before it (so C:\x and a:b are plain names).
  const char* colon = static_cast<const char*>(std::memchr(name + start, ':', end - start));
  if (colon) {
    size_t logical_len = static_cast<size_t>(colon - (name + start));
    size_t rest = static_cast<size_t>(colon - name) + 1;
    bool separator_before = false;
    for (size_t i = start; i < start + logical_len; ++i) separator_before |= is_separator(name[i]);
    if (logical_len >= 2 && rest < end && !separator_before && logical_len <= max_name) {
      while (rest < end && is_separator(name[rest])) ++rest;
      char logical[max_name + 1];
      std::memcpy(logical, name + start, logical_len);
      logical[logical_len] = '\0';
      char value[max_name + 1];
      long full = rest < end ? os::env_get(logical, value, sizeof value) : -1;
      if (full >= 0 && full <= max_name) {
        size_t vlen = static_cast<size_t>(full);
        while (vlen > 0 && is_separator(value[vlen - 1])) --vlen;
        size_t rest_len = end - rest;
        if (vlen > 0 && vlen + 1 + rest_len <= max_name) {
          std::memcpy(out, value, vlen);
          out[vlen] = '\\';
          std::memcpy(out + vlen + 1, name + rest, rest_len);
          out[vlen + 1 + rest_len] = '\0';
          return static_cast<int>(vlen + 1 + rest_len);
        }
      }
    }
  }
  if (start == end) end = 0;  // all blank
  size_t len = end < static_cast<size_t>(max_name) ? end : max_name;
  if (cut) *cut = len < end;
  std::memcpy(out, name, len);
  out[len] = '\0';
  return static_cast<int>(len);
}

int64_t file_release(file_entry* e) {
  int64_t* unreported = &file_table.unreported[e - file_table.entries];
  int64_t failure = *unreported;
  if (e->access > kAccessRead && e->direction > kDirectionReading) {
    int64_t rc = flush_entry(e);
    if (failure == 0) failure = rc;
  }
  if (e->std_stream == kDiskFile && !os::close_file(e->os_handle) && failure == 0)
    failure = os::last_error() != 0 ? os::last_error() : os::kErrorIoDevice;
  os::rt_free(e->buffer);
  os::rt_free(e->display_name);
  set_free(e);
  *unreported = failure;
  return failure;
}

int64_t rewind_entry(file_entry* e) {
  int64_t failure = 0;
  if (e->direction > kDirectionReading) {
    failure = flush_entry(e);
    // The output the system did not take is dropped: the file is read or
    // written again from its start, where these bytes have no place.
    e->cursor = e->buffer;
    e->buffered = 0;
  }
  if (!os::set_file_position(e->os_handle, 0, os::file_origin::begin, nullptr)) {
    // Not moved: a file being read goes on where it was.
    int64_t code = os::last_error() != 0 ? os::last_error() : os::kErrorIoDevice;
    return failure != 0 ? failure : code;
  }
  e->cursor = e->buffer;
  e->buffered = 0;
  if (e->format != kFormatText) {
    e->direction = kDirectionNone;
    // A record left open by a partial read belongs to the old position.
    e->record_length = 0;
    e->record_done = 0;
  }
  return failure;
}

int64_t take_unreported(file_entry* e) {
  int64_t* unreported = &file_table.unreported[e - file_table.entries];
  int64_t code = *unreported;
  *unreported = 0;
  return code;
}

// Common body of every open form. `lengths`: expected first-record lengths
// for the binary format detection, or null.
//
// The free entry and the memory are reserved before the disk is touched:
// an open for writing or updating that is refused for a full table or a
// lack of memory leaves an existing file as it was (no truncation, no
// creation). A name longer than max_name is refused (status 1, code 206)
// rather than cut to a prefix that names some other file.
static int64_t open_file(int64_t mode, const int64_t* lengths, const char* name, int64_t* code,
                         int64_t* status) {
  file_table_init();
  int64_t scratch = 0;
  if (!code) code = &scratch;
  mode = valid_mode(mode);
  char expanded[max_name + 1];
  bool cut = false;
  int name_len = file_expand_name(name, expanded, &cut);
  if (name_len == 0) return refuse(code, code_invalid_data, status, open_empty_name);
  if (cut) return refuse(code, code_name_too_long, status, open_failed);

  int64_t access = mode == 100 ? kAccessRead : mode == 101 ? kAccessWrite : mode % 10;
  bool dash = name_len == 1 && expanded[0] == '-';
  bool std_stream = dash && mode <= 2;

  // Register, first half: the lowest free entry, the name copy, the buffer.
  int index = 0;
  while (index < entry_count && file_table.entries[index].std_stream >= 0) ++index;
  if (index == entry_count) return refuse(code, code_table_full, status, open_table_full);
  const char* shown = expanded;
  if (std_stream) shown = mode == 0 ? "[stdin]" : "[stdout]";
  size_t shown_len = std::strlen(shown);
  char* name_copy = static_cast<char*>(os::rt_malloc(shown_len + 8));
  uint32_t buffer_size = mode < 10 ? text_buffer_size : binary_buffer_size;
  char* buffer = mode <= 100 ? static_cast<char*>(os::rt_malloc(buffer_size)) : nullptr;
  auto drop_memory = [&] {
    os::rt_free(name_copy);
    os::rt_free(buffer);
  };
  if (!name_copy || (mode <= 100 && !buffer)) {
    drop_memory();
    return refuse(code, code_out_of_memory, status, open_missing_or_nomem);
  }
  std::memcpy(name_copy, shown, shown_len + 1);

  os::file_handle h;
  if (std_stream) {
    // "-" is standard input for reading and standard output for writing;
    // appending to standard output is writing to it.
    h = mode == 0 ? file_table.std_input : file_table.std_output;
    if (mode != 0) access = kAccessWrite;
  } else {
    auto disposition = access == kAccessRead    ? os::file_disposition::open_existing
                       : access == kAccessWrite ? os::file_disposition::create_always
                                     : os::file_disposition::open_always;
    h = os::open_file(expanded, access == kAccessRead ? os::file_access::read : os::file_access::read_write,
                      disposition);
    if (h == os::invalid_file_handle) {
      int64_t err = os::last_error();
      drop_memory();
      return refuse(code, err, status,
                    access == kAccessRead && err == code_file_not_found ? open_missing_or_nomem : open_failed);
    }
  }
  auto drop_handle = [&] {
    if (!std_stream) os::close_file(h);
  };

  // Register, second half: a binary file to read or update must be measurable.
  bool binary = mode >= 10 && mode <= 99;
  if (binary && access != kAccessWrite) {
    int64_t size = 0;
    bool measured = os::file_size(h, &size);
    if (!measured || (size == 0 && access == kAccessRead)) {
      drop_memory();
      drop_handle();
      return refuse(code, code_invalid_data, status, open_bad_content);
    }
    if (size == 0) access = kAccessWrite;  // an empty update file is simply written
  }

  file_entry* e = &file_table.entries[index];
  e->os_handle = h;
  e->display_name = name_copy;
  e->buffer = buffer;
  e->cursor = buffer;
  e->std_stream = std_stream ? kStdStream : kDiskFile;
  e->access = access;
  e->format = mode < 10 ? kFormatText : binary ? (mode / 10 == 5 ? kFormatLittle8 : mode / 10) : kFormatRaw;
  e->direction = mode < 10 ? access : kDirectionNone;
  e->name_length = static_cast<int64_t>(shown_len);
  e->buffered = 0;
  e->record_length = 0;
  e->record_done = 0;
  file_table.unreported[index] = 0;  // the last close's failure belonged to another file
  int64_t number = first_number + index;
  *code = number;

  // A failure of the system on the way (a read or a move of the format
  // detection, the move to the end for updating) is the open's failure,
  // status 1 with the system's code: the file is neither judged by what it
  // failed to deliver nor written over from its start. Releasing an entry
  // that wrote nothing loses nothing, so its own result does not matter.
  auto give_up = [&](int64_t code_value, int64_t status_value) {
    file_release(e);
    file_table.unreported[index] = 0;
    return refuse(code, code_value, status, status_value);
  };
  if (e->format >= kFormatLittle8 && e->format <= kFormatBig8 &&
      (access == kAccessRead || access == kAccessUpdate)) {
    int64_t detected = detect_format(e, lengths);
    if (detected == kNotRecords) return give_up(code_invalid_data, open_bad_content);
    if (detected != 0) return give_up(detected, open_failed);
  }
  if (e->format == kFormatText && access == kAccessRead && !check_text(e))
    return give_up(code_invalid_data, open_bad_content);
  if (access == kAccessUpdate) {
    if (!os::set_file_position(h, 0, os::file_origin::end, nullptr))
      return give_up(os::last_error() != 0 ? os::last_error() : os::kErrorIoDevice, open_failed);
    e->buffered = 0;
  }
  return report(status, open_ok);
}

}  // namespace vrx::fileio

using namespace vrx::fileio;
namespace os = vrx::os;

extern "C" {

VRX_API int64_t file_open(int64_t mode, const char* name, int64_t* code, int64_t* status) {
  return open_file(mode, nullptr, name, code, status);
}

VRX_API int64_t file_open_bin(int64_t mode, const int64_t* lengths, const char* name,
                              int64_t* code, int64_t* status) {
  return open_file(mode, lengths, name, code, status);
}

VRX_API int64_t file_flush(int64_t number) {
  file_table_init();
  file_entry* e = open_entry(number);
  if (!e) return flush_not_open;
  int64_t rc = 0;
  if (e->access > kAccessRead && e->direction > kDirectionReading && e->buffer) rc = flush_entry(e);
  // A failure of an earlier rewind is reported once, before this flush's own.
  if (int64_t earlier = take_unreported(e); earlier != 0) rc = earlier;
  return rc;
}

VRX_API void file_close(int64_t number) {
  file_table_init();
  if (file_entry* e = open_entry(number)) file_release(e);
}

VRX_API int64_t file_close_status(int64_t number) {
  file_table_init();
  if (number < first_number || number > last_number) return flush_not_open;
  if (open_entry(number)) return 0;  // not closed since it was opened
  return file_table.unreported[number - first_number];
}

VRX_API void file_rewind(int64_t number) {
  file_table_init();
  file_entry* e = open_entry(number);
  if (!e || e->std_stream != kDiskFile) return;
  int64_t rc = rewind_entry(e);
  int64_t* unreported = &file_table.unreported[e - file_table.entries];
  if (rc != 0 && *unreported == 0) *unreported = rc;
}

VRX_API int64_t file_query(int64_t number, int64_t* format, int64_t* size, int64_t* status) {
  file_table_init();
  if (format) *format = -1;
  if (size) size[0] = size[1] = 0;
  file_entry* e = open_entry(number);
  if (!e) return report(status, query_not_found);
  if (format) *format = e->format;
  if (e->std_stream != kDiskFile) return report(status, query_ok);
  int64_t position = 0, bytes = 0;
  bool positioned = os::set_file_position(e->os_handle, 0, os::file_origin::current, &position);
  bool measured = os::file_size(e->os_handle, &bytes);
  if (positioned) os::set_file_position(e->os_handle, position, os::file_origin::begin, nullptr);
  if (!measured) return report(status, query_ok);
  if (e->direction > kDirectionReading) bytes += e->buffered;
  if (size) {
    size[0] = static_cast<int64_t>(static_cast<uint64_t>(bytes) >> 32);
    size[1] = static_cast<int64_t>(static_cast<uint64_t>(bytes) & 0xFFFFFFFFu);
  }
  return report(status, query_ok);
}

VRX_API int64_t file_query_name(const char* name, int64_t* type, int64_t* size, int64_t* status) {
  file_table_init();
  if (type) *type = -1;
  if (size) size[0] = size[1] = 0;
  char expanded[max_name + 1];
  bool cut = false;
  if (file_expand_name(name, expanded, &cut) == 0) return report(status, query_empty_name);
  if (cut) return report(status, query_not_found);  // its cut form is another name
  os::found_file found;
  os::directory_search* search = os::find_first_file(expanded, &found);
  if (!search) return report(status, query_not_found);
  os::find_close(search);
  uint32_t attributes = found.attributes;
  int64_t kind;
  if (attributes == os::invalid_attributes) {
    kind = -1;
  } else if (attributes & os::attr_directory) {
    kind = 1;
  } else {
    if ((attributes & 0x77) == 0) attributes = os::attr_normal;
    kind = (attributes & 0xA1) ? 0 : 2;
    if (kind == 0 && size) {
      size[0] = static_cast<int64_t>(found.size >> 32);
      size[1] = static_cast<int64_t>(found.size & 0xFFFFFFFFu);
    }
  }
  if (type) *type = kind;
  return report(status, query_ok);
}

}  // extern "C"
