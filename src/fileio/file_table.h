// The process-wide file table shared by the file-access sources: entry
// layout, table state and the internal routines the transfer routines use.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "vrx_internal.h"

namespace vrx::fileio {

inline constexpr int entry_count = 64;
inline constexpr int64_t first_number = 1234;  // file number = first_number + entry index
inline constexpr int64_t last_number = first_number + entry_count - 1;
inline constexpr int max_name = 260;           // longest name; buffers hold max_name + 1
inline constexpr uint32_t text_buffer_size = 8192;
inline constexpr uint32_t binary_buffer_size = 65536;
inline constexpr int64_t max_record_length = 0xFFFFF;  // longest first record (bytes) detected

// Values of an entry's std_stream, access, format and direction fields.
inline constexpr int64_t kEntryFree = -1;   // std_stream of a free entry
inline constexpr int64_t kDiskFile = 0;
inline constexpr int64_t kStdStream = 1;
inline constexpr int64_t kAccessRead = 0;
inline constexpr int64_t kAccessWrite = 1;
inline constexpr int64_t kAccessUpdate = 2;   // read and write, positioned at the end
inline constexpr int64_t kFormatRaw = -1;     // modes 100 and 101
inline constexpr int64_t kFormatText = 0;
inline constexpr int64_t kFormatLittle8 = 1;  // little-endian length words, 8-byte words
inline constexpr int64_t kFormatBig4 = 2;     // big-endian, 4-byte words
inline constexpr int64_t kFormatLittle4 = 3;  // little-endian, 4-byte words
inline constexpr int64_t kFormatBig8 = 4;     // big-endian, 8-byte words
inline constexpr int64_t kDirectionNone = -1; // binary entry not transferred since open/rewind
inline constexpr int64_t kDirectionReading = 0;
inline constexpr int64_t kDirectionWriting = 1;  // (any positive value writes)

// One open file. Every field is 64 bits wide (handles and pointers too), in
// this order. A free entry has std_stream, access and format -1, os_handle 0
// and neither name copy nor buffer; the entry is in use exactly when
// std_stream is not negative, and then owns its name copy and its buffer.
struct file_entry {
  os::file_handle os_handle;  // disk file, or the cached standard handle
  char* display_name;         // expanded name, or "[stdin]" / "[stdout]"
  char* buffer;               // transfer buffer (none for raw write mode 101)
  char* cursor;               // next byte to take from / put into the buffer
  int64_t std_stream;         // -1 free; 0 disk file; 1 standard stream
  int64_t access;             // 0 read; 1 write; 2 update (read/write, at the end)
  int64_t format;             // 0 text; 1..4 binary record formats; -1 raw
  int64_t direction;          // -1 none yet; 0 reading; 1 or 2 writing
  int64_t name_length;        // length of display_name without terminator
  int64_t buffered;           // unread input / unwritten output bytes in buffer
  int64_t record_length;      // byte length of the binary record being read; 0 none
  int64_t record_done;        // bytes of that record already consumed
};
static_assert(sizeof(file_entry) == 12 * 8, "file_entry: twelve 64-bit fields");

// The file table: set up on first use of any file operation.
struct file_table_state {
  int initialised = -1;  // -1 not yet; 1 set up
  os::file_handle std_input = os::invalid_file_handle;
  os::file_handle std_output = os::invalid_file_handle;
  file_entry entries[entry_count];
  // Per entry, the OS error code of a failure that no status could carry,
  // 0 for none. While the entry is open: a failed flush or move of
  // file_rewind (the next file_flush reports it, once). Once it is closed:
  // the failure of that close (its flush or the release of the handle),
  // read by file_close_status until the entry is opened again.
  int64_t unreported[entry_count] = {};
};
VRX_INTERNAL extern file_table_state file_table;

// Sets every entry free and caches the standard handles (once).
VRX_INTERNAL void file_table_setup();

// Sets the table up on first use. Inline: every file operation, including
// each line read, starts here.
inline void file_table_init() {
  if (file_table.initialised < 0) file_table_setup();
}

// The entry of an open file, or null when `number` is out of range or free.
// The range check comes first: a number outside it is never an index.
inline file_entry* open_entry(int64_t number) {
  if (number < first_number || number > last_number) return nullptr;
  file_entry* e = &file_table.entries[number - first_number];
  return e->std_stream >= 0 ? e : nullptr;
}

// Expands `name` (logical name prefix NAME: taken from the environment,
// trailing blanks dropped, cut to max_name) into out[max_name + 1].
// Returns the length of the result (0 for an empty or all-blank name).
// *cut (may be null) tells whether the name was longer than max_name and
// lost its end: such a result names some other file and must not be used.
VRX_INTERNAL int file_expand_name(const char* name, char* out, bool* cut = nullptr);

// Writes the entry's buffered output (short writes continued). Returns 0
// with the buffer empty, or the system's error code with the buffer holding
// exactly the bytes the system did not take (the whole buffer where the
// file position cannot be read, as on a pipe).
VRX_INTERNAL int64_t flush_entry(file_entry* e);

// The logical end of an entry being written: its file position plus the
// bytes buffered, or -1 when the position cannot be read.
VRX_INTERNAL int64_t output_end(file_entry* e);

// After a failed transfer that began at the logical end `end` (from
// output_end): takes the transfer's bytes back out of the buffer and, when
// some of them reached the file, cuts the file back to `end`, so that the
// file and the buffer hold what they held before it. false when that is
// not possible (`end` unknown, or the file could not be cut).
VRX_INTERNAL bool undo_output(file_entry* e, int64_t end);

// Writes pending output and moves an open disk entry to the start of its
// file. 0, or the OS error code of the flush (its output is dropped: the
// position moves all the same) or of the move (the entry then stays where
// it was, its read buffer kept).
VRX_INTERNAL int64_t rewind_entry(file_entry* e);

// The OS error code of a failure of this entry that no call has reported
// yet (a rewind, whose form has no status), cleared as it is taken; 0 when
// there is none. A read takes it first, so that a file whose rewind could
// not move is not read on from the old position as if it had.
VRX_INTERNAL int64_t take_unreported(file_entry* e);

// Closes an open entry (flushing pending output) and frees it. Returns 0,
// or the OS error code of the first failure: an unreported one of the
// entry, its flush, the release of its handle.
VRX_INTERNAL int64_t file_release(file_entry* e);

// Copies a blank-padded Fortran string of `len` characters without its
// trailing blanks, cut to `size` - 1, into out (NUL-terminated).
VRX_INTERNAL void fortran_to_c(const char* text, vrx_flen len, char* out, int size);

// Stores `text` (length n) into the blank-padded buffer out[0..size-1].
VRX_INTERNAL void c_to_fortran(const char* text, int64_t n, char* out, int64_t size);

// Text of a system error code in the layer's static 256-character buffer
// (shared with the path conversion), overwritten by the next call.
VRX_INTERNAL const char* file_os_error_text(int64_t code);

}  // namespace vrx::fileio
