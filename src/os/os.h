// The operating-system layer: every service the subsystems need from the
// system, as plain functions named after what they do. One backend per OS
// lives in its own folder (src/os/posix/ here); subsystems include only this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::os {

// ---------------------------------------------------------------------------
// Process and system facts.

// Seconds since 1970-01-01 UTC (the 64-bit time of the runtime).
VRX_INTERNAL int64_t time_now();

// Size of a virtual-memory page in bytes; read once and cached.
VRX_INTERNAL size_t page_size();

// Bytes that may be read from a block obtained from the runtime heap
// (malloc/calloc/realloc), counted from its start. At least the size the
// block was asked for; 0 for a null block.
VRX_INTERNAL size_t heap_block_extent(const void* block);

// Width in columns of the terminal that standard output writes to, or -1
// when standard output is not a terminal (or its width is unknown).
VRX_INTERNAL int console_width();

// A name for a file that does not exist yet: in the directory named by the
// TMP environment variable when that is a directory, else in `dir` when
// that is a directory, else in the system's temporary directory; the file
// part starts with `prefix` (may be null). `counter` is the caller's serial
// number, advanced for every name tried (the memory layer keeps it in its
// state record; null counts from 1 for this call alone). The result comes from rt_malloc (the caller frees it with
// rt_free), or null with errno set (ENOMEM: no memory for the name).
VRX_INTERNAL char* temp_name(const char* dir, const char* prefix, uint64_t* counter);

// Registers `routine` to run when the process exits normally (or when the
// library is unloaded before). false when it cannot be registered.
VRX_INTERNAL bool at_process_exit(void (*routine)());

// ---------------------------------------------------------------------------
// Hooks of the memory layer that depend on the platform.

// Writes one trace line to the caller's Fortran unit: `nwords` words of
// four characters each in their first four bytes. Does nothing where no
// Fortran runtime is connected to the library (as on POSIX).
VRX_INTERNAL void write_trace_unit(int64_t unit, const uint64_t* words, int64_t nwords);

// An address range [start, end] (both inclusive) that areas must not overlap.
struct AddressRange {
  uintptr_t start;
  uintptr_t end;
};
// Stores up to `max` ranges the system keeps for itself; returns how many.
// None on POSIX.
VRX_INTERNAL int reserved_address_ranges(AddressRange* ranges, int max);

// ---------------------------------------------------------------------------
// Environment variables.

// Copies the value of `name` (NUL-terminated) into buf[0..size-1], cut to
// fit. Returns the full length of the value, or -1 when it is not set.
VRX_INTERNAL long env_get(const char* name, char* buf, size_t size);

// Sets `name` to `value`, or removes it when `value` is null. 0 or an OS
// error code (kErrorEnvvarNotFound when removing a variable that is not
// set, error_invalid_parameter for an empty name or one holding '=').
VRX_INTERNAL uint32_t env_set(const char* name, const char* value);

// ---------------------------------------------------------------------------
// What the local-path/UNC name conversion reads about the machine: the
// directories it shares (share name and local path), its local roots with
// what they stand for (a network location mapped to a local name, or a
// drive substituted for a directory), and its DNS host name.
//
// Reached through one replaceable table, so that tests describe a machine
// of their own and a backend reads its own sources. Each list is a snapshot
// taken by its enumerate entry and held by the source until its release
// entry; the entry readers are asked again for every pass over the list.
// Strings are stored NUL-terminated; an entry whose strings do not fit the
// given buffers is no entry (false / LocationKind::other).

enum class LocationKind {
  other,        // neither: contributes nothing
  network,      // a network location: target = its remote name (//server/share...)
  substituted   // a drive standing for a directory: target = that directory
};

struct NameSourceTable {
  // True on a system that cannot provide these sources at all.
  bool (*unsupported_system)();
  // The host's DNS name without its domain into buffer[size]; its length,
  // or 0 with last_error() set.
  uint32_t (*host_name)(char* buffer, uint32_t size);
  // Takes the snapshot of shared directories: the number of entries, or -1
  // with last_error() set when they cannot be enumerated.
  int64_t (*enumerate_shares)();
  // Entry i of the share snapshot: false unless it is a shared directory
  // with a non-empty local path.
  bool (*share_entry)(uint32_t i, char* name, uint32_t name_size, char* path,
                      uint32_t path_size);
  void (*release_shares)();
  // Takes the snapshot of local roots (drive roots, mount points): their
  // number, or -1 with last_error() set when they cannot be read.
  int64_t (*enumerate_locations)();
  // Entry i of the location snapshot: its local root and its target.
  LocationKind (*location_entry)(uint32_t i, char* root, uint32_t root_size, char* target,
                                  uint32_t target_size);
  void (*release_locations)();
};

// The table in use (the backend's readers until a test replaces entries).
VRX_INTERNAL extern NameSourceTable name_sources;
// Puts the backend's readers back into every entry.
VRX_INTERNAL void reset_name_sources();


// ---------------------------------------------------------------------------
// File services. Names handed to these functions may use '\\' and '/' alike
// as separators. Every failing call sets last_error() to an error code in
// the Windows system numbering that callers compare (see error_text()).

// An open file. Negative values are never valid handles.
using file_handle = int64_t;
inline constexpr file_handle invalid_file_handle = -1;

// System error codes (Windows numbering) the layer produces and callers test.
inline constexpr uint32_t error_success = 0;
inline constexpr uint32_t error_file_not_found = 2;
inline constexpr uint32_t error_path_not_found = 3;
inline constexpr uint32_t error_too_many_open_files = 4;
inline constexpr uint32_t error_access_denied = 5;
inline constexpr uint32_t error_invalid_handle = 6;
inline constexpr uint32_t error_not_enough_memory = 8;
inline constexpr uint32_t error_invalid_data = 13;
inline constexpr uint32_t error_outofmemory = 14;
inline constexpr uint32_t error_bad_command = 22;
inline constexpr uint32_t error_gen_failure = 31;
inline constexpr uint32_t error_netname_deleted = 64;
inline constexpr uint32_t error_invalid_parameter = 87;
inline constexpr uint32_t error_broken_pipe = 109;
inline constexpr uint32_t error_disk_full = 112;
inline constexpr uint32_t error_filename_too_long = 206;
// Further codes the layer maps errno values to or sets itself.
inline constexpr uint32_t kErrorNotSameDevice = 17;
inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorNegativeSeek = 131;
inline constexpr uint32_t kErrorSeekOnDevice = 132;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorEnvvarNotFound = 203;
// An object that is not a regular file (a pipe, socket or device) where
// one is needed: refused by open_file before anything is read or written.
inline constexpr uint32_t kErrorBadFileType = 222;
// A pipe opened for writing that no process reads.
inline constexpr uint32_t kErrorPipeNotConnected = 233;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorCantResolveFilename = 1921;

// What open_file may do with the file.
enum class file_access { read, read_write };
// What open_file does when the file exists or not.
enum class file_disposition {
  open_existing,   // fail with error_file_not_found when missing
  create_always,   // create, or truncate an existing file to 0 bytes
  open_always      // open, or create when missing
};
// Origin of a position change.
enum class file_origin { begin, current, end };

// Code of the last failing call of this layer on this thread.
VRX_INTERNAL uint32_t last_error();
// Sets the code last_error() reports (for layers that report their own).
VRX_INTERNAL void set_last_error(uint32_t code);

// Opens a disk file for sequential transfer; directories are refused with
// error_access_denied. Reading needs a regular file; reading and writing
// also takes a character device (a null device, a terminal) and a pipe
// that a process reads (written only; one without reader fails with
// kErrorPipeNotConnected). Anything else (a pipe to read, a socket, a
// block device; a character device to read, such as an endless source of
// zeros) is refused with kErrorBadFileType. The open itself never waits.
// Returns invalid_file_handle on failure.
VRX_INTERNAL file_handle open_file(const char* name, file_access access,
                                   file_disposition disposition);
// Reads up to `size` bytes; *got = bytes read (0 at the end of the file).
// false on failure; the end of a pipe is a read of 0 bytes.
VRX_INTERNAL bool read_file(file_handle h, void* buffer, uint32_t size, uint32_t* got);
// Writes all `size` bytes (short transfers are continued); false on failure.
// A write to a pipe without reader fails with error_broken_pipe and never
// raises a signal that ends the process.
VRX_INTERNAL bool write_file(file_handle h, const void* data, uint32_t size);
// Moves the position by `distance` from `origin`; *position (may be null)
// receives the new position counted from the start. false on failure; a
// position before the start of the file fails with kErrorNegativeSeek.
VRX_INTERNAL bool set_file_position(file_handle h, int64_t distance, file_origin origin,
                                    int64_t* position);
// Makes the file end at its current position. A pipe or device has no end
// of its own: true, nothing done.
VRX_INTERNAL bool truncate_file(file_handle h);
// Size of the file in bytes; false on failure.
VRX_INTERNAL bool file_size(file_handle h, int64_t* size);
// Releases the handle.
VRX_INTERNAL bool close_file(file_handle h);
// The process's standard input and output (never closed by this layer).
VRX_INTERNAL file_handle standard_input();
VRX_INTERNAL file_handle standard_output();

// File attribute bits as callers test them.
inline constexpr uint32_t attr_readonly = 0x1;
inline constexpr uint32_t attr_hidden = 0x2;
inline constexpr uint32_t attr_system = 0x4;
inline constexpr uint32_t attr_directory = 0x10;
inline constexpr uint32_t attr_archive = 0x20;
inline constexpr uint32_t attr_device = 0x40;
inline constexpr uint32_t attr_normal = 0x80;
inline constexpr uint32_t invalid_attributes = 0xFFFFFFFFu;

// Attribute bits of `path`, or invalid_attributes when nothing of that name
// exists. Directories carry attr_directory; regular files attr_archive (and
// attr_readonly when nobody may write them); devices, pipes and sockets
// attr_device.
VRX_INTERNAL uint32_t file_attributes(const char* path);

// One entry found by a directory enumeration.
struct found_file {
  char name[261];       // name within its directory, NUL-terminated
  uint32_t attributes;  // as file_attributes()
  uint64_t size;        // bytes, for files
};
struct directory_search;  // opaque enumeration state

// Starts enumerating the entries that match `pattern`: a path whose last
// part may hold '*' (any run of characters) and '?' (one character), e.g.
// "dir/*" for every entry of dir ("." and ".." included). The first match
// goes to *first. Null when nothing matches (last_error() says why).
VRX_INTERNAL directory_search* find_first_file(const char* pattern, found_file* first);
// The next match; false when there is none left, with last_error()
// kErrorNoMoreFiles, or when the listing could not be read on, with
// last_error() the reason: callers tell a whole listing from a cut one.
VRX_INTERNAL bool find_next_file(directory_search* search, found_file* next);
// Ends the enumeration (null is ignored and gives true). false, with
// last_error() set, when the system reports a failure releasing it (the
// enumeration is ended and its memory released all the same).
VRX_INTERNAL bool find_close(directory_search* search);

// What tells one file or directory from every other on this machine,
// whatever name it is reached by (links, mounts, "." and ".." parts): the
// volume (device) and the file's number on it.
struct file_identity {
  uint64_t volume;
  uint64_t index;
};
// The identity of what `path` names, links followed. false with
// last_error() set when it cannot be learnt (nothing of that name, or no
// access).
VRX_INTERNAL bool identify_file(const char* path, file_identity* id);

// Absolute, normalised form of `path` ("." and ".." parts resolved by name,
// '/' separators), relative names taken from the current directory. Stores
// it NUL-terminated when it fits and returns its length; when it does not
// fit returns the size needed (length + 1) and stores nothing; 0 on failure.
VRX_INTERNAL uint32_t full_path_name(const char* path, char* buffer, uint32_t size);

// Looks for `name` in each directory of the ';'-separated list in turn;
// the first existing match goes to buffer as full_path_name() does and its
// length is returned (or the size needed); 0 when nothing matches.
VRX_INTERNAL uint32_t search_path(const char* list, const char* name, char* buffer,
                                  uint32_t size);

// Text of a system error code, without a final line break, stored
// NUL-terminated and cut to fit; returns its length, or 0 when the code has
// no text of its own.
VRX_INTERNAL uint32_t error_text(int64_t code, char* buffer, uint32_t size);

}  // namespace vrx::os
