// Binary records through an entry's 64 KiB buffer: reading whole records,
// pieces of records and looking ahead, writing one record per call, and
// positioning any open file.
#include <cstdint>
#include <cstring>

#include "fileio/file_table.h"
#include "fileio/fileio_codes.h"
#include "fileio/record_conversions.h"
#include "vrx_fileio.h"

namespace vrx::fileio {

namespace {

using records::ElementSize;

int64_t report(int64_t* status, int64_t value) {
  if (status) *status = value;
  return value;
}

bool is_big(const file_entry* e) { return e->format == kFormatBig4 || e->format == kFormatBig8; }
bool has_four_byte_words(const file_entry* e) {
  return e->format == kFormatBig4 || e->format == kFormatLittle4;
}

// Result of a step that may meet the end of the file or a read error.
struct Outcome {
  int64_t status = kBinOk;
  int64_t code = 0;  // the delivered value that goes with a failed status
};

Outcome end_of_file() { return {kBinEndOfFile, 0}; }

// Reads the next block into the empty buffer.
Outcome refill(file_entry* e) {
  uint32_t got = 0;
  bool ok = os::read_file(e->os_handle, e->buffer, binary_buffer_size, &got);
  e->cursor = e->buffer;
  e->buffered = ok ? got : 0;
  if (ok && got > 0) return {};
  if (ok || os::last_error() == code_broken_pipe) return end_of_file();
  return {kBinReadError, static_cast<int64_t>(os::last_error())};
}

// Takes n bytes (n <= 32) into out, across a block end when needed.
Outcome take(file_entry* e, unsigned char* out, int64_t n) {
  while (n > 0) {
    if (e->buffered == 0) {
      Outcome r = refill(e);
      if (r.status != kBinOk) return r;
    }
    int64_t k = n < e->buffered ? n : e->buffered;
    std::memcpy(out, e->cursor, static_cast<size_t>(k));
    e->cursor += k;
    e->buffered -= k;
    out += k;
    n -= k;
  }
  return {};
}

Outcome skip(file_entry* e, int64_t n) {
  while (n > 0) {
    if (e->buffered == 0) {
      Outcome r = refill(e);
      if (r.status != kBinOk) return r;
    }
    int64_t k = n < e->buffered ? n : e->buffered;
    e->cursor += k;
    e->buffered -= k;
    n -= k;
  }
  return {};
}

Outcome read_length_word(file_entry* e, uint32_t* length) {
  unsigned char word[4];
  Outcome r = take(e, word, 4);
  if (r.status == kBinOk) *length = records::load_length(word, is_big(e));
  return r;
}

// Skips the open record's unread bytes and checks its trailing length word.
// A mismatch leaves the record open; the end of the file closes it.
Outcome finish_record(file_entry* e) {
  Outcome r = skip(e, e->record_length - e->record_done);
  uint32_t trailing = 0;
  if (r.status == kBinOk) r = read_length_word(e, &trailing);
  if (r.status == kBinEndOfFile) {
    e->record_length = 0;
    e->record_done = 0;
    return r;
  }
  if (r.status != kBinOk) return r;
  e->record_done = e->record_length;
  if (trailing != static_cast<uint64_t>(e->record_length)) return {kBinLengthMismatch, kCodeLengthMismatch};
  e->record_length = 0;
  e->record_done = 0;
  return {};
}

Outcome open_record(file_entry* e) {
  uint32_t length = 0;
  Outcome r = read_length_word(e, &length);
  if (r.status != kBinOk) return r;
  e->record_length = length;
  e->record_done = 0;
  return {};
}

// ---------------------------------------------------------------------------
// Runs of equal elements. While the element code stays the same and the
// run lies inside the buffer, the common conversions run as tight loops.

enum class Run { none, copy, swap8, widen_real_le, widen_real_be, sign_le, sign_be, raw_low };

// The loop for `code` in this format, with the element sizes it assumes,
// or Run::none (element by element).
Run read_run(int32_t code, bool four, bool big, ElementSize size) {
  int unit = records::reversal_unit(code, four, big);
  if (size.memory == size.file) {
    if (unit == 0) return Run::copy;
    if (unit == 8 && (size.file == 8 || code == 5 || code == 16)) return Run::swap8;
    return Run::none;
  }
  if (size.memory != 2 * size.file) return Run::none;
  switch (code) {
    case 2:
    case 5: return big ? Run::widen_real_be : Run::widen_real_le;
    case 1: case 7: case 17: case 18: return big ? Run::sign_be : Run::sign_le;
    case 3: case 4: case 6: case 21: return Run::none;
    default: return unit == 0 ? Run::raw_low : Run::none;
  }
}

// Converts `bytes` file bytes at `from` into memory at `to`.
void read_run_convert(Run run, const unsigned char* from, unsigned char* to, int64_t bytes) {
  switch (run) {
    case Run::copy: std::memcpy(to, from, static_cast<size_t>(bytes)); break;
    case Run::swap8: records::reverse_words64(from, to, bytes / 8); break;
    case Run::widen_real_le: records::widen_singles<false>(from, to, bytes / 4); break;
    case Run::widen_real_be: records::widen_singles<true>(from, to, bytes / 4); break;
    case Run::sign_le:
      for (int64_t i = 0; i < bytes; i += 4) {
        int64_t v = static_cast<int32_t>(records::load32<false>(from + i));
        records::store64<false>(to + 2 * i, static_cast<uint64_t>(v));
      }
      break;
    case Run::sign_be:
      for (int64_t i = 0; i < bytes; i += 4) {
        int64_t v = static_cast<int32_t>(records::load32<true>(from + i));
        records::store64<false>(to + 2 * i, static_cast<uint64_t>(v));
      }
      break;
    case Run::raw_low:  // zero-extended, except that all ones stays all ones
      for (int64_t i = 0; i < bytes; i += 4) {
        uint64_t v = records::load32<false>(from + i);
        records::store64<false>(to + 2 * i, v == 0xFFFFFFFFu ? ~0ull : v);
      }
      break;
    case Run::none: break;
  }
}

Run write_run(int32_t code, bool four, bool big, ElementSize size) {
  int unit = records::reversal_unit(code, four, big);
  if (size.memory == size.file) {
    if (unit == 0) return Run::copy;
    if (unit == 8 && (size.file == 8 || code == 5 || code == 16)) return Run::swap8;
    return Run::none;
  }
  if (size.memory != 2 * size.file) return Run::none;
  switch (code) {
    case 2:
    case 5: return big ? Run::widen_real_be : Run::widen_real_le;  // narrowing, see below
    case 1: case 7: case 11: case 17: case 18: return big ? Run::sign_be : Run::sign_le;
    case 4: case 6: case 21: return Run::none;
    default: return unit == 0 ? Run::raw_low : Run::none;  // code 3 too: its first four bytes
  }
}

// Converts memory at `from` into `bytes` file bytes at `to` (the narrowing
// counterparts of the read runs: reals narrowed, integers and raw words cut
// to their low four bytes).
void write_run_convert(Run run, const unsigned char* from, unsigned char* to, int64_t bytes) {
  switch (run) {
    case Run::copy: std::memcpy(to, from, static_cast<size_t>(bytes)); break;
    case Run::swap8: records::reverse_words64(from, to, bytes / 8); break;
    case Run::widen_real_le: records::narrow_doubles<false>(from, to, bytes / 4); break;
    case Run::widen_real_be: records::narrow_doubles<true>(from, to, bytes / 4); break;
    case Run::sign_le:
    case Run::raw_low:
      for (int64_t i = 0; i < bytes; i += 4) std::memcpy(to + i, from + 2 * i, 4);
      break;
    case Run::sign_be:
      for (int64_t i = 0; i < bytes; i += 4)
        records::store32<true>(to + i, records::load32<false>(from + 2 * i));
      break;
    case Run::none: break;
  }
}

// The code of element i under the caller's type list.
struct TypeList {
  const int64_t* types;
  int64_t count;
  int32_t code_at(int64_t i, int32_t current) const {
    if (!types || count <= 0) return records::kUntyped;
    return i < count ? records::type_code(types[i]) : current;
  }
  // true when element i and every later one take the same code.
  bool fixed_from(int64_t i) const { return !types || count <= 0 || i >= count - 1; }
};

// ---------------------------------------------------------------------------
// Reading.

struct Transfer {
  int64_t delivered_bytes = 0;
  bool record_ended = false;  // the record's bytes are used up
};

// Moves record bytes into out[0..room-1] as the format and the type list
// say. `may_refill` false: every byte needed is already in the buffer (a
// look-ahead), and running out is "not enough data".
Outcome transfer_in(file_entry* e, unsigned char* out, int64_t room, const TypeList& list,
                    bool may_refill, Transfer* t) {
  bool four = has_four_byte_words(e), big = is_big(e);
  int64_t left = e->record_length - e->record_done;
  auto consume = [&](int64_t n) {
    e->cursor += n;
    e->buffered -= n;
    e->record_done += n;
    left -= n;
  };

  if (e->format == kFormatLittle8 || (e->format == kFormatBig8 && !list.types)) {
    // Bytes as they stand; large pieces go straight into the caller's words.
    int64_t want = room < left ? room : left;
    while (want > 0) {
      if (e->buffered == 0) {
        if (!may_refill) return {kBinBadLookAhead, 0};
        if (want >= binary_buffer_size) {
          uint32_t ask = want > (1 << 30) ? (1u << 30) : static_cast<uint32_t>(want);
          uint32_t got = 0;
          if (!os::read_file(e->os_handle, out, ask, &got)) {
            if (os::last_error() != code_broken_pipe)
              return {kBinReadError, static_cast<int64_t>(os::last_error())};
            got = 0;
          }
          if (got == 0) return end_of_file();
          out += got;
          want -= got;
          e->record_done += got;
          left -= got;
          t->delivered_bytes += got;
          continue;
        }
        Outcome r = refill(e);
        if (r.status != kBinOk) return r;
      }
      int64_t n = want < e->buffered ? want : e->buffered;
      std::memcpy(out, e->cursor, static_cast<size_t>(n));
      consume(n);
      out += n;
      want -= n;
      t->delivered_bytes += n;
    }
    t->record_ended = left == 0;
    return {};
  }

  int32_t code = records::kUntyped;
  for (int64_t i = 0; left > 0 && room > 0;) {
    code = list.code_at(i, code);
    ElementSize size = records::element_size(code, four, room, left);
    bool cut = size.file > left;
    if (cut) {
      size.memory = size.memory == size.file ? static_cast<int32_t>(left) : size.memory / 2;
      size.file = static_cast<int32_t>(left);
    }
    // A long run of elements that keep their width goes straight into the
    // caller's words, up to kDirectPiece bytes per read (few system calls,
    // and a piece small enough to be reordered there while it is still in
    // cache). The start of an element the buffer ends inside goes ahead of
    // it; the bytes of an element cut by a short read go back to the
    // buffer, where the next element starts.
    int64_t span = room < left ? room : left;
    if (!cut && may_refill && e->buffered < size.file && list.fixed_from(i) &&
        size.memory == size.file && span >= binary_buffer_size) {
      Run run = read_run(code, four, big, size);
      if (run == Run::copy || run == Run::swap8) {
        constexpr int64_t kDirectPiece = 1 << 20;
        int64_t piece = span < kDirectPiece ? span : kDirectPiece;
        piece -= piece % size.file;
        int64_t have = e->buffered;
        std::memcpy(out, e->cursor, static_cast<size_t>(have));
        e->cursor = e->buffer;
        e->buffered = 0;
        uint32_t got = 0;
        if (!os::read_file(e->os_handle, out + have, static_cast<uint32_t>(piece - have), &got)) {
          if (os::last_error() != code_broken_pipe)
            return {kBinReadError, static_cast<int64_t>(os::last_error())};
          got = 0;
        }
        if (got == 0) return end_of_file();
        int64_t total = have + got;
        int64_t usable = total - total % size.file;
        std::memcpy(e->buffer, out + usable, static_cast<size_t>(total - usable));
        e->buffered = total - usable;
        if (run == Run::swap8) read_run_convert(run, out, out, usable);
        out += usable;
        room -= usable;
        left -= usable;
        e->record_done += usable;
        t->delivered_bytes += usable;
        i += usable / size.file;
        continue;
      }
    }
    // A run of equal elements inside the buffer.
    if (!cut && list.fixed_from(i) && size.memory <= room && e->buffered >= size.file) {
      Run run = read_run(code, four, big, size);
      if (run != Run::none) {
        int64_t n = e->buffered / size.file;
        if (room / size.memory < n) n = room / size.memory;
        if (left / size.file < n) n = left / size.file;
        read_run_convert(run, reinterpret_cast<unsigned char*>(e->cursor), out, n * size.file);
        consume(n * size.file);
        out += n * size.memory;
        room -= n * size.memory;
        t->delivered_bytes += n * size.memory;
        i += n;
        continue;
      }
    }
    unsigned char work[32];
    const unsigned char* from;
    if (e->buffered >= size.file) {
      from = reinterpret_cast<unsigned char*>(e->cursor);
      consume(size.file);
    } else {
      // The element runs past the block end: gathered from both blocks.
      if (!may_refill) return {kBinBadLookAhead, 0};
      Outcome r = take(e, work, size.file);
      if (r.status != kBinOk) return r;
      e->record_done += size.file;
      left -= size.file;
      from = work;
    }
    if (size.memory > room) break;  // consumed, not delivered: the room is used up
    records::read_element(from, out, code, size, four, big, cut);
    out += size.memory;
    room -= size.memory;
    t->delivered_bytes += size.memory;
    ++i;
  }
  t->record_ended = left == 0;
  return {};
}

// A look-ahead of `words` (> 0) elements of one type code: delivered without
// moving the position. A record not open is opened (its leading length
// word consumed) and stays open.
int64_t look_ahead(file_entry* e, unsigned char* out, int64_t words, int32_t code,
                   int64_t* delivered, int64_t* status) {
  bool open = e->record_length > 0;
  if (open && e->record_done >= e->record_length) return report(status, kBinBadLookAhead);
  int64_t per_word = records::look_ahead_size(code, has_four_byte_words(e));
  if (words > binary_buffer_size / per_word) return report(status, kBinBadLookAhead);
  int64_t needed = words * per_word;
  if (open && e->record_length - e->record_done < needed) return report(status, kBinBadLookAhead);
  // The data (and a new record's length word) must lie in the buffer at
  // once, so that the position can be restored without reading again.
  int64_t in_buffer = needed + (open ? 0 : 4);
  if (in_buffer > binary_buffer_size) return report(status, kBinBadLookAhead);
  if (e->buffered < in_buffer) {
    std::memmove(e->buffer, e->cursor, static_cast<size_t>(e->buffered));
    e->cursor = e->buffer;
    // One read fills the buffer as far as the file goes: nothing more is
    // the end of the file (1); something, but still too little, is a
    // record or file shorter than the look-ahead (5), not its end.
    uint32_t got = 0;
    bool ok = os::read_file(e->os_handle, e->buffer + e->buffered,
                            static_cast<uint32_t>(binary_buffer_size - e->buffered), &got);
    if (!ok && os::last_error() != code_broken_pipe) {
      *delivered = os::last_error();
      return report(status, kBinReadError);
    }
    if (!ok || got == 0) {
      *delivered = 0;
      return report(status, kBinEndOfFile);
    }
    e->buffered += got;
    if (e->buffered < in_buffer) return report(status, kBinBadLookAhead);
  }
  char* before_cursor = e->cursor;
  int64_t before_buffered = e->buffered;
  if (!open) {
    uint32_t length = records::load_length(reinterpret_cast<unsigned char*>(e->cursor), is_big(e));
    if (length < needed) return report(status, kBinBadLookAhead);  // nothing consumed
    // An empty record (only with a count of 0) cannot be held open: a
    // record length of 0 means none is open. Its length word stays unread.
    if (length == 0) return report(status, kBinOk);
    e->cursor += 4;
    e->buffered -= 4;
    e->record_length = length;
    e->record_done = 0;
  }
  char* saved_cursor = e->cursor;
  int64_t saved_buffered = e->buffered;
  int64_t saved_done = e->record_done;
  int64_t one_code = code;
  Transfer t;
  Outcome r = transfer_in(e, out, words * 8, TypeList{&one_code, 1}, false, &t);
  e->cursor = saved_cursor;
  e->buffered = saved_buffered;
  e->record_done = saved_done;
  if (r.status != kBinOk) {
    if (!open) {  // give the length word back: nothing was looked at
      e->cursor = before_cursor;
      e->buffered = before_buffered;
      e->record_length = 0;
    }
    return report(status, r.status);
  }
  *delivered = (t.delivered_bytes + 7) / 8;
  return report(status, kBinOk);
}

// The body of both read forms; `remaining` is null for the plain form.
int64_t read_binary(int64_t number, int64_t* data, int64_t count, int64_t* delivered,
                    const int64_t* types, int64_t type_count, bool record_form,
                    int64_t* remaining, int64_t* status) {
  file_table_init();
  int64_t scratch = 0;
  if (!delivered) delivered = &scratch;
  file_entry* e = open_entry(number);
  if (!e || e->format < kFormatLittle8 || !e->buffer) {
    *delivered = -1;
    return report(status, kBinNotBinary);
  }
  if (e->direction > kDirectionReading) {
    *delivered = -1;
    return report(status, kBinWriting);
  }
  if (int64_t code = take_unreported(e); code != 0) {
    *delivered = code;
    if (remaining) *remaining = 0;
    return report(status, kBinReadError);
  }
  e->direction = kDirectionReading;
  auto* out = reinterpret_cast<unsigned char*>(data);

  if (count <= 0) {
    if (!record_form || !types || type_count != 1) {
      *delivered = 0;
      return report(status, kBinBadLookAhead);
    }
    *delivered = 0;
    // A count of 0 looks at nothing but still opens the next record, so
    // that it tells the caller whether one follows (status 1 at the end).
    if (count < 0 && !data) return report(status, kBinBadLookAhead);
    return look_ahead(e, out, -count, records::type_code(types[0]), delivered, status);
  }

  auto fail = [&](Outcome r) {
    *delivered = r.code;
    if (remaining) *remaining = 0;
    return report(status, r.status);
  };

  bool continuing = record_form && e->record_length > 0 && e->record_done < e->record_length;
  if (!continuing) {
    if (e->record_length > 0) {
      Outcome r = finish_record(e);
      if (r.status != kBinOk) return fail(r);
    }
    Outcome r = open_record(e);
    if (r.status != kBinOk) return fail(r);
  }

  int64_t room = data ? (count > INT64_MAX / 8 ? INT64_MAX & ~int64_t{7} : count * 8) : 0;
  Transfer t;
  Outcome r = transfer_in(e, out, room, TypeList{types, type_count}, true, &t);
  if (r.status == kBinEndOfFile) {  // the file ended inside the record
    e->record_length = 0;
    e->record_done = 0;
  }
  if (r.status != kBinOk) return fail(r);
  if (!record_form || t.record_ended) {
    r = finish_record(e);
    if (r.status != kBinOk) return fail(r);
  }
  *delivered = (t.delivered_bytes + 7) / 8;
  if (remaining) {
    int64_t partial = t.delivered_bytes % 8;
    *remaining = t.record_ended && partial != 0 ? -(8 - partial) : e->record_length - e->record_done;
  }
  return report(status, kBinOk);
}

// ---------------------------------------------------------------------------
// Writing.

// The size of an element on writing: the memory bytes still to be written
// are the room. An element that would need more memory bytes than the
// caller gave is cut to them and written as raw words.
ElementSize write_size(int32_t code, bool four, int64_t left, bool* cut) {
  ElementSize size = records::element_size(code, four, left, INT64_MAX);
  *cut = size.memory > left;
  if (*cut) {
    size.memory = static_cast<int32_t>(left);
    size.file = four ? size.memory / 2 : size.memory;
  }
  return size;
}

// Bytes of the record that data[0..count-1] makes under the type list.
int64_t record_bytes(int64_t count, const TypeList& list, bool four) {
  if (!four) return count * 8;
  if (!list.types || list.count <= 0) return count * 4;
  int64_t left = count * 8, total = 0;
  int32_t code = records::kUntyped;
  for (int64_t i = 0; left > 0; ++i) {
    code = list.code_at(i, code);
    if (list.fixed_from(i) && code != 5 && code != 6 && code != 16) {
      bool cut = false;
      ElementSize size = write_size(code, four, left, &cut);
      int64_t n = left / size.memory;
      total += n * size.file;
      left -= n * size.memory;
      if (left > 0) total += four ? left / 2 : left;  // a cut last element
      break;
    }
    bool cut = false;
    ElementSize size = write_size(code, four, left, &cut);
    total += size.file;
    left -= size.memory;
  }
  return total;
}

// Puts n bytes into the write buffer, flushing it when full.
int64_t put(file_entry* e, const unsigned char* from, int64_t n) {
  while (n > 0) {
    if (e->buffered == binary_buffer_size) {
      int64_t rc = flush_entry(e);
      if (rc != 0) return rc;
    }
    if (e->buffered == 0 && n >= binary_buffer_size) {
      // Whole blocks go to the file from the caller's words directly.
      int64_t whole = n - n % binary_buffer_size;
      if (whole > (1 << 30)) whole = 1 << 30;
      if (!os::write_file(e->os_handle, from, static_cast<uint32_t>(whole)))
        return os::last_error() != 0 ? os::last_error() : os::kErrorIoDevice;
      from += whole;
      n -= whole;
      continue;
    }
    int64_t k = binary_buffer_size - e->buffered;
    if (n < k) k = n;
    std::memcpy(e->cursor, from, static_cast<size_t>(k));
    e->cursor += k;
    e->buffered += k;
    from += k;
    n -= k;
  }
  return 0;
}

int64_t put_length_word(file_entry* e, uint32_t length) {
  if (e->buffered + 4 > binary_buffer_size) {
    int64_t rc = flush_entry(e);
    if (rc != 0) return rc;
  }
  records::store_length(reinterpret_cast<unsigned char*>(e->cursor), length, is_big(e));
  e->cursor += 4;
  e->buffered += 4;
  return 0;
}

int64_t transfer_out(file_entry* e, const unsigned char* from, int64_t count, const TypeList& list) {
  bool four = has_four_byte_words(e), big = is_big(e);
  if (e->format == kFormatLittle8 || (e->format == kFormatBig8 && !list.types))
    return put(e, from, count * 8);
  int64_t left = count * 8;
  int32_t code = records::kUntyped;
  for (int64_t i = 0; left > 0;) {
    code = list.code_at(i, code);
    bool cut = false;
    ElementSize size = write_size(code, four, left, &cut);
    if (e->buffered + size.file > binary_buffer_size) {
      int64_t rc = flush_entry(e);
      if (rc != 0) return rc;
    }
    if (!cut && list.fixed_from(i)) {
      Run run = write_run(code, four, big, size);
      if (run != Run::none) {
        int64_t n = (binary_buffer_size - e->buffered) / size.file;
        if (left / size.memory < n) n = left / size.memory;
        write_run_convert(run, from, reinterpret_cast<unsigned char*>(e->cursor), n * size.file);
        e->cursor += n * size.file;
        e->buffered += n * size.file;
        from += n * size.memory;
        left -= n * size.memory;
        i += n;
        continue;
      }
    }
    records::write_element(from, reinterpret_cast<unsigned char*>(e->cursor),
                           cut ? records::kUntyped : code, size, four, big);
    e->cursor += size.file;
    e->buffered += size.file;
    from += size.memory;
    left -= size.memory;
    ++i;
  }
  return 0;
}

}  // namespace

}  // namespace vrx::fileio

using namespace vrx::fileio;
namespace os = vrx::os;

extern "C" {

VRX_API int64_t file_read_bin(int64_t number, int64_t* data, int64_t count, int64_t* delivered,
                              const int64_t* types, int64_t type_count, int64_t* status) {
  return read_binary(number, data, count, delivered, types, type_count, false, nullptr, status);
}

VRX_API int64_t file_read_bin_rec(int64_t number, int64_t* data, int64_t count,
                                  int64_t* delivered, const int64_t* types, int64_t type_count,
                                  int64_t* remaining, int64_t* status) {
  int64_t scratch = 0;
  return read_binary(number, data, count, delivered, types, type_count, true,
                     remaining ? remaining : &scratch, status);
}

VRX_API int64_t file_write_bin(int64_t number, const int64_t* data, int64_t count,
                               const int64_t* types, int64_t type_count, int64_t* status) {
  file_table_init();
  file_entry* e = open_entry(number);
  if (!e || e->format < kFormatLittle8 || e->access < kAccessWrite || !e->buffer)
    return report(status, kBinNotWritable);
  // The file is cut where the writing starts; a move or a cut the system
  // refuses is the status (its code), and the entry stays as it was, so
  // that no record is written behind data that was meant to go.
  auto os_failure = [&] {
    return report(status, os::last_error() != 0 ? os::last_error() : os::kErrorIoDevice);
  };
  if (e->direction < kDirectionReading) {
    if (!os::truncate_file(e->os_handle)) return os_failure();
    e->direction = kDirectionWriting;
  } else if (e->direction == kDirectionReading) {
    // Writing after reading: the file ends where the reading stopped.
    if (e->record_length > 0) {
      Outcome r = finish_record(e);
      if (r.status != kBinOk) return report(status, r.status);
    }
    if (!os::set_file_position(e->os_handle, -e->buffered, os::file_origin::current, nullptr))
      return os_failure();
    e->cursor = e->buffer;
    e->buffered = 0;
    if (!os::truncate_file(e->os_handle)) return os_failure();  // still reading, at that point
    e->direction = kDirectionWriting;
  }
  if (count < 1) return report(status, kBinOk);
  if (!data) return report(status, kBinNotWritable);
  TypeList list{types, type_count};
  bool four = has_four_byte_words(e);
  // A length word holds at most 2^32 - 1 bytes: a longer record is refused.
  if (count > INT64_MAX / 8) return report(status, kBinNotWritable);
  int64_t length = record_bytes(count, list, four);
  if (length > INT64_C(0xFFFFFFFF)) return report(status, kBinNotWritable);
  // A record is written whole or not at all: when it needs a flush, the
  // logical end of the file before it is noted, and a failed flush takes
  // its bytes back out of the buffer (and off the file when some of them
  // were written), so the file never holds half a record and writing the
  // record again writes it once. A record that fits the buffer cannot fail.
  int64_t end = -1;
  if (e->buffered + length + 8 > binary_buffer_size) end = output_end(e);
  int64_t rc = put_length_word(e, static_cast<uint32_t>(length));
  if (rc == 0) rc = transfer_out(e, reinterpret_cast<const unsigned char*>(data), count, list);
  if (rc == 0) rc = put_length_word(e, static_cast<uint32_t>(length));
  if (rc != 0) undo_output(e, end);
  return report(status, rc);
}

VRX_API int64_t file_set_pos(int64_t number, int64_t how, int64_t* position, int64_t* status) {
  int64_t requested = 0;
  if (position) {
    requested = static_cast<int64_t>((static_cast<uint64_t>(position[0]) << 32) |
                                     (static_cast<uint64_t>(position[1]) & 0xFFFFFFFFu));
    position[0] = position[1] = 0;
  }
  file_table_init();
  file_entry* e = open_entry(number);
  if (!e) return report(status, kPosNotOpen);
  if (e->std_stream != kDiskFile) return report(status, kPosStdStream);
  if (how < 0 || how > 3 || (how == 2 && !position)) return report(status, kPosBadHow);
  // An offset before the start is refused before anything moves: the
  // position, the buffer and an open record stay as they are.
  if (how == 2 && requested < 0) return report(status, kPosNegative);

  // Every step that the system may refuse reports its code and leaves the
  // entry where it was: output not written stays buffered, and a read
  // buffer is dropped only once the file has moved.
  auto os_failure = [&] {
    return report(status, os::last_error() != 0 ? os::last_error() : os::kErrorIoDevice);
  };
  if (e->direction > kDirectionReading) {
    int64_t rc = flush_entry(e);
    if (rc != 0) return report(status, rc);
  } else if (e->direction == kDirectionReading && e->format >= kFormatLittle8 &&
             e->record_length > 0 && e->record_done < e->record_length) {
    Outcome r = finish_record(e);
    if (r.status != kBinOk) return report(status, r.status);
  }
  int64_t logical = 0;
  if (position || how == 1) {
    if (!os::set_file_position(e->os_handle, 0, os::file_origin::current, &logical))
      return os_failure();
    if (e->direction == kDirectionReading) logical -= e->buffered;
    if (position) {
      position[0] = static_cast<int64_t>(static_cast<uint64_t>(logical) >> 32);
      position[1] = static_cast<int64_t>(static_cast<uint64_t>(logical) & 0xFFFFFFFFu);
    }
  }
  bool moved;
  switch (how) {
    case 0: moved = os::set_file_position(e->os_handle, 0, os::file_origin::begin, nullptr); break;
    case 1: moved = os::set_file_position(e->os_handle, logical, os::file_origin::begin, nullptr); break;
    case 2: moved = os::set_file_position(e->os_handle, requested, os::file_origin::begin, nullptr); break;
    default: moved = os::set_file_position(e->os_handle, 0, os::file_origin::end, nullptr); break;
  }
  if (!moved) return os_failure();
  e->cursor = e->buffer;
  e->buffered = 0;
  return report(status, kPosOk);
}

}  // extern "C"
