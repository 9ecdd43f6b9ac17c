// Text line transfer through an entry's 8 KiB buffer: one line per read
// (line ends and carriage returns handled as described below) and per write.
#include <cstring>

#include "fileio/file_table.h"
#include "fileio/fileio_codes.h"
#include "vrx_fileio.h"

namespace vrx::fileio {

namespace {
// Set by a failed flush whose progress could not be learnt (a position
// that could not be read before or after the write): its buffer may still
// begin with bytes the system took, so undo_output must not count on it.
bool flush_progress_unknown = false;
}  // namespace

int64_t flush_entry(file_entry* e) {
  flush_progress_unknown = false;
  if (e->buffered <= 0) {
    e->buffered = 0;
    e->cursor = e->buffer;
    return 0;
  }
  // The position before the write tells, after a failure, how many bytes
  // the system took (a short write followed by an error): those leave the
  // buffer, so that the next flush neither writes them twice nor skips any.
  // Where the position cannot be read (a pipe), the buffer is kept whole.
  int64_t before = 0;
  bool known = os::set_file_position(e->os_handle, 0, os::file_origin::current, &before);
  if (os::write_file(e->os_handle, e->buffer, static_cast<uint32_t>(e->buffered))) {
    e->buffered = 0;
    e->cursor = e->buffer;
    return 0;
  }
  int64_t code = os::last_error();
  if (code == 0) code = os::kErrorIoDevice;  // a failure is never success
  int64_t after = 0;
  flush_progress_unknown = true;
  if (known && os::set_file_position(e->os_handle, 0, os::file_origin::current, &after)) {
    flush_progress_unknown = false;
    int64_t taken = after - before;
    if (taken > e->buffered) taken = e->buffered;
    if (taken > 0) {
      std::memmove(e->buffer, e->buffer + taken, static_cast<size_t>(e->buffered - taken));
      e->buffered -= taken;
      e->cursor = e->buffer + e->buffered;
    }
  }
  return code;
}

int64_t output_end(file_entry* e) {
  int64_t at = 0;
  if (!os::set_file_position(e->os_handle, 0, os::file_origin::current, &at)) return -1;
  return at + e->buffered;
}

bool undo_output(file_entry* e, int64_t end) {
  int64_t at = 0;
  if (end < 0 || flush_progress_unknown ||
      !os::set_file_position(e->os_handle, 0, os::file_origin::current, &at))
    return false;
  if (at <= end) {
    // Nothing of the transfer reached the file: it leaves the buffer.
    if (end - at > e->buffered) return false;
    e->buffered = end - at;
    e->cursor = e->buffer + e->buffered;
    return true;
  }
  // Part of it was written: the file is cut back to where it began.
  e->buffered = 0;
  e->cursor = e->buffer;
  return os::set_file_position(e->os_handle, end, os::file_origin::begin, nullptr) &&
         os::truncate_file(e->os_handle);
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

// The general path of file_read for an open text entry being read: skips
// carriage returns at the line start, follows the line across blocks, cuts
// it to `size` and reports end of file and read errors. Kept out of line so
// that the common case in file_read stays small.
[[gnu::noinline]] int64_t read_line_in_blocks(file_entry* e, char* line, int32_t size,
                                              int64_t* count, int64_t* status) {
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

  // The scan works on local copies of the cursor and the unread count: the
  // caller's buffer is a char array that may alias anything, so the entry's
  // fields would otherwise be reloaded after every store into it.
  int32_t stored = 0;
  for (;;) {
    const char* from = e->cursor;
    int64_t unread = e->buffered;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(unread)));
    int64_t piece = lf ? lf - from : unread;
    if (lf) {
      e->cursor = const_cast<char*>(lf) + 1;
      e->buffered = unread - (piece + 1);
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
      // The stored text can end in a carriage return or Ctrl-Z only when
      // this piece added nothing (a carriage return whose line feed came
      // only with the next block) or was cut; a whole trimmed piece cannot.
      if (take == 0 || take < piece) {
        while (stored > 0 && (line[stored - 1] == carriage_return || line[stored - 1] == ctrl_z))
          line[--stored] = ' ';
      }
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
  if (!e || e->format != kFormatText) {
    *count = -1;
    return report(status, read_not_text);
  }
  if (e->direction > kDirectionReading) {
    *count = -1;
    return report(status, read_writing);
  }
  // The length is a 32-bit quantity for this operation.
  int32_t size = static_cast<int32_t>(length);
  if (size < 1 || !line) return report(status, read_bad_length);
  if (int64_t code = take_unreported(e); code != 0) {
    *count = code;
    return report(status, read_error);
  }

  // The common case, in one pass: the line starts in the buffer (not on a
  // carriage return to skip), its line feed is there too, and it fits.
  // Everything else (block ends, skipped carriage returns, cut lines) takes
  // the general path below, which delivers the same bytes for this case.
  if (e->buffered > 0 && *e->cursor != carriage_return) {
    const char* from = e->cursor;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(e->buffered)));
    if (lf) {
      int64_t whole = lf - from + 1;
      int64_t piece = whole - 1;
      while (piece > 0 && (from[piece - 1] == carriage_return || from[piece - 1] == ctrl_z)) --piece;
      if (piece <= size) {
        e->cursor += whole;
        e->buffered -= whole;
        if (piece == 0) {
          line[piece++] = ' ';  // an empty line is one blank
        } else {
          std::memcpy(line, from, static_cast<size_t>(piece));
        }
        *count = piece;
        std::memset(line + piece, ' ', static_cast<size_t>(size - piece));
        return report(status, read_ok);
      }
    }
  }

  return read_line_in_blocks(e, line, size, count, status);
}

VRX_API int64_t file_write(int64_t number, const char* text, int64_t length, int64_t* status) {
  file_table_init();
  file_entry* e = open_entry(number);
  if (!e || e->format != kFormatText || e->access <= kAccessRead ||
      e->direction == kDirectionReading || !e->buffer)
    return report(status, write_not_writable);
  const char* from = text;
  int64_t left = text && length > 0 ? length : 0;
  // A line that needs a flush is taken whole or not at all: where the
  // logical end of the file was before it is noted (one position query per
  // buffer, not per line), and a failed flush takes its bytes back out of
  // the buffer (and off the file, for a line longer than the buffer), so a
  // caller that writes the line again writes it once.
  int64_t end = -1;
  if (e->buffered + left + 2 >= text_buffer_size) end = output_end(e);
  auto fail = [&](int64_t code) {
    undo_output(e, end);
    return report(status, code);
  };
  while (left > 0) {
    if (e->buffered >= text_buffer_size) {
      int64_t rc = flush_entry(e);
      if (rc != 0) return fail(rc);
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
    int64_t rc = flush_entry(e);
    if (rc != 0) return fail(rc);
  }
  e->cursor[0] = '\r';
  e->cursor[1] = '\n';
  e->cursor += 2;
  e->buffered += 2;
  return report(status, write_ok);
}

}  // extern "C"
