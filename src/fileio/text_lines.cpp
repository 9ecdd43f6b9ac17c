// Text line transfer through an entry's 8 KiB buffer: one line per read
// (line ends and carriage returns handled as described below) and per write.
#include <cstring>

#include "fileio/file_table.h"
#include "fileio/fileio_codes.h"
#include "vrx_fileio.h"

namespace vrx::fileio {

int64_t file_flush(file_entry* e) {
  if (e->buffered > 0) {
    if (!os::write_file(e->os_handle, e->buffer, static_cast<uint32_t>(e->buffered))) {
      if (os::last_error() != 0) return os::last_error();
    }
  }
  e->buffered = 0;
  e->cursor = e->buffer;
  return 0;
}

namespace {

constexpr char carriage_return = '\r';
constexpr char ctrl_z = 0x1A;

enum class refill_result { data, end_of_file, failed };

// Reads the next block into the buffer. At the end of the file (0 bytes, or
// the end of a pipe) and on failure the buffer is left empty.
refill_result refill(file_entry* e) {
  uint32_t got = 0;
  bool ok = os::read_file(e->os_handle, e->buffer, text_buffer_size, &got);
  e->cursor = e->buffer;
  e->buffered = ok ? got : 0;
  if (ok && got > 0) return refill_result::data;
  if (ok || os::last_error() == code_broken_pipe) return refill_result::end_of_file;
  return refill_result::failed;
}

int64_t report(int64_t* status, int64_t value) {
  if (status) *status = value;
  return value;
}

// The status of a refill that brought no data before any line byte was
// stored: end of file (count 0) or a read error (count = its code).
int64_t no_line(refill_result r, int64_t* count, int64_t* status) {
  if (r == refill_result::end_of_file) {
    *count = 0;
    return report(status, read_end_of_file);
  }
  *count = os::last_error();
  return report(status, read_error);
}

}  // namespace

}  // namespace vrx::fileio

using namespace vrx::fileio;
namespace os = vrx::os;

extern "C" {

VRX_API int64_t file_read(int64_t number, char* line, int64_t length, int64_t* count,
                          int64_t* status) {
  file_table_init();
  int64_t scratch = 0;
  if (!count) count = &scratch;
  file_entry* e = open_entry(number);
  if (!e || e->format != 0) {
    *count = -1;
    return report(status, read_not_text);
  }
  if (e->direction > 0) {
    *count = -1;
    return report(status, read_writing);
  }
  // The length is a 32-bit quantity for this operation.
  int32_t size = static_cast<int32_t>(length);
  if (size < 1 || !line) return report(status, read_bad_length);

  if (e->buffered == 0) {
    refill_result r = refill(e);
    if (r != refill_result::data) return no_line(r, count, status);
  }
  // Carriage returns at the start of a line are skipped, across blocks.
  for (;;) {
    while (e->buffered > 0 && *e->cursor == carriage_return) {
      ++e->cursor;
      --e->buffered;
    }
    if (e->buffered > 0) break;
    refill_result r = refill(e);
    if (r != refill_result::data) return no_line(r, count, status);
  }

  int32_t stored = 0;
  for (;;) {
    char* lf = static_cast<char*>(std::memchr(e->cursor, '\n', static_cast<size_t>(e->buffered)));
    int64_t piece = lf ? lf - e->cursor : e->buffered;
    const char* from = e->cursor;
    if (lf) {
      e->cursor = lf + 1;
      e->buffered -= piece + 1;
      while (piece > 0 && (from[piece - 1] == carriage_return || from[piece - 1] == ctrl_z)) --piece;
    } else {
      e->cursor += piece;
      e->buffered = 0;
    }
    int64_t room = size - stored;
    int64_t take = piece < room ? piece : room;  // the rest of a long line is dropped
    std::memcpy(line + stored, from, static_cast<size_t>(take));
    stored += static_cast<int32_t>(take);
    if (lf) {
      // A carriage return whose line feed came only with the next block.
      while (stored > 0 && (line[stored - 1] == carriage_return || line[stored - 1] == ctrl_z))
        line[--stored] = ' ';
      break;
    }
    refill_result r = refill(e);
    if (r == refill_result::end_of_file) {
      // A last line without a line feed is delivered as it stands.
      os::set_file_position(e->os_handle, 0, os::file_origin::end, nullptr);
      break;
    }
    if (r == refill_result::failed) {
      *count = os::last_error();
      return report(status, read_error);
    }
  }
  if (stored == 0) line[stored++] = ' ';  // an empty line is one blank
  *count = stored;
  std::memset(line + stored, ' ', static_cast<size_t>(size - stored));
  return report(status, read_ok);
}

VRX_API int64_t file_write(int64_t number, const char* text, int64_t length, int64_t* status) {
  file_table_init();
  file_entry* e = open_entry(number);
  if (!e || e->format != 0 || e->access <= 0 || e->direction == 0 || !e->buffer)
    return report(status, write_not_writable);
  const char* from = text;
  int64_t left = text && length > 0 ? length : 0;
  while (left > 0) {
    if (e->buffered >= text_buffer_size) {
      int64_t rc = file_flush(e);
      if (rc != 0) return report(status, rc);
    }
    int64_t room = text_buffer_size - e->buffered;
    int64_t n = left < room ? left : room;
    std::memcpy(e->cursor, from, static_cast<size_t>(n));
    e->cursor += n;
    e->buffered += n;
    from += n;
    left -= n;
  }
  if (e->buffered + 2 >= text_buffer_size) {
    int64_t rc = file_flush(e);
    if (rc != 0) return report(status, rc);
  }
  e->cursor[0] = '\r';
  e->cursor[1] = '\n';
  e->cursor += 2;
  e->buffered += 2;
  return report(status, write_ok);
}

}  // extern "C"
