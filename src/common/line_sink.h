// One home for text lines that leave the library: a destination (a stdio
// stream or a caller's routine) and the bounded formatter that fills lines.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vrx_internal.h"

namespace vrx::common {

// A caller's line routine: a NUL-terminated copy of the line (no line feed)
// and its length in characters.
using LineRoutine = void (*)(const char* text, int32_t length);
// The same with an int result, which is ignored (the memory trace routine).
using StatusLineRoutine = int (*)(const char* text, int length);

// Which destination a sink has. A zeroed sink is `unset`, so a sink inside a
// zero-initialised state record needs no set-up.
enum class SinkKind : int32_t {
  unset = 0,         // the first line chooses the default stream of the rules
  stream = 1,        // `stream`; null writes nothing
  routine = 2,       // `routine` (or `status_routine`); null writes nothing
  fortran_unit = 3,  // delivered by the owner itself; write_line writes nothing
};

// One destination. Owners keep it in their state record and change it
// through the setters below; switching never closes the old stream.
struct LineSink {
  SinkKind kind;
  FILE* stream;
  LineRoutine routine;
  StatusLineRoutine status_routine;  // used instead of `routine` when set
};

enum class StdStream : int32_t { out, err };

// How an owner's lines are treated; fixed per owner (the three below).
struct SinkRules {
  StdStream default_stream;  // taken by the first line of an unset sink
  int32_t blank_length;      // length handed with " " to a routine for an empty line
  bool flush;                // flush the stream after each line; a null stream then
                             // flushes every open output stream, as fflush does
  bool heap_copy;            // routine copy: a runtime block of length + 5 bytes (the
                             // whole line), else the bounded copy of kCopyChars; an
                             // owner whose allocations are counted or failed by
                             // tests (the memory layer) takes the bounded copy only
};

// The memory layer's trace and diagnostic lines.
inline constexpr SinkRules kMemoryTraceRules{StdStream::err, 1, false, false};
// The reader's message lines.
inline constexpr SinkRules kReaderMessageRules{StdStream::out, 2, true, true};
// The keyed layer's trace lines.
inline constexpr SinkRules kKeyedTraceRules{StdStream::out, 2, true, true};

// Characters of the bounded copy handed to a routine: used without
// heap_copy, and with it when the runtime block cannot be had (the line is
// then cut to this length, never dropped).
inline constexpr size_t kCopyChars = 4096;

inline void sink_to_stream(LineSink& sink, FILE* stream) {
  sink = LineSink{SinkKind::stream, stream, nullptr, nullptr};
}
inline void sink_to_routine(LineSink& sink, LineRoutine routine) {
  sink = LineSink{SinkKind::routine, nullptr, routine, nullptr};
}
inline void sink_to_routine(LineSink& sink, StatusLineRoutine routine) {
  sink = LineSink{SinkKind::routine, nullptr, nullptr, routine};
}

// Delivers one line of `length` characters of `text` (need not be
// NUL-terminated; null counts as empty). An unset sink first becomes the
// rules' default stream. Stream: the characters and a line feed ("%.*s\n"),
// an empty line (length below 1) as " \n", then a flush when the rules say
// so. Routine: a NUL-terminated copy and the length; an empty line as (" ",
// blank_length). Lengths beyond INT_MAX - 8 are cut to it.
VRX_INTERNAL void write_line(LineSink& sink, const SinkRules& rules, const char* text,
                             int64_t length);

// printf into buffer[0..size-1]: the result is cut to size - 1 characters
// and NUL-terminated; returns its length (0 for an encoding error or a zero
// size). Every bounded line of the library is formatted through here.
VRX_INTERNAL int32_t format_line(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
VRX_INTERNAL int32_t vformat_line(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace vrx::common
