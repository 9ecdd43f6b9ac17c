// The fault sweep: a deck with INCLUDE files and replacement read through the
// reader, keyed areas by name and by key in keyed pools, and binary records
// written and read in every format, each run once fault-free and then with
// the Nth runtime allocation, or the Nth system call of one kind, made to
// fail (once, and from N on) for every N the fault-free run makes. Every run
// must end by itself, and give the fault-free transcript or tell the caller
// (a non-zero status, a fatal reader message) at the first call that differs.
#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sweep_harness.h"
#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_keyed.h"
#include "vrx_messages.h"
#include "vrx_reader.h"

namespace {

// The folder all runs share: fixtures, the files the writers make, the
// child's transcript and log.
std::string g_dir;

std::string hex_masked(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      out += "0x#";
      p += 2;
      while (std::isxdigit(static_cast<unsigned char>(*p))) ++p;
      --p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

uint64_t fnv(const void* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// ---------------------------------------------------------------------------
// Scenario: the reader over a deck with INCLUDE files (a plain name, a
// nested one, a subdirectory request), a caller's definition, %SETREPSYM
// directives and their references, and the usage report saved at close.

const char* const kDeckFiles[][2] = {
    {"deck.dat",
     "$ sweep deck\n"
     "%SETREPSYM MAT=STEEL\n"
     "%SETREPSYM YOUNG=2.1E5\n"
     "SOL 101\n"
     "INCLUDE 'exec.dat'\n"
     "CEND\n"
     "TITLE = %TITLE%\n"
     "INCLUDE 'tree/*/case.dat'\n"
     "BEGIN BULK\n"
     "GRID,1,,0.,0.,0.\n"
     "INCLUDE 'bulk/part.dat'\n"
     "MAT1,1,%YOUNG%,,0.3\n"
     "ENDDATA\n"},
    {"exec.dat", "TIME 10\nDIAG 8\n"},
    {"tree/a/case.dat", "SUBCASE 1\n  LOAD = 1\n"},
    {"bulk/part.dat", "GRID,2,,1.,0.,0.\nINCLUDE 'more.dat'\nPSHELL,1,1,0.1\n"},
    {"bulk/more.dat", "$ material %MAT%\nGRID,3,,2.,0.,0.\n"},
};

void reader_message(const char* text, int32_t length) {
  sweep::transcript().detail(std::string(text, length > 0 ? static_cast<size_t>(length) : 0));
}

void reader_scenario() {
  sweep::Transcript& t = sweep::transcript();
  VRXsetGetlinMessageRoutine(reader_message);
  VRXresetGetlinErrorCode();
  // Names with a folder part are looked for from the current folder.
  std::string deck_dir = g_dir + "/deck";
  if (::chdir(deck_dir.c_str()) != 0) {
    t.line("chdir failed", true);
    return;
  }
  // The report of every table, every use.
  int32_t reported = getlin_repinfo(8);
  t.line(printed("repinfo %d", reported), reported != 0);
  int32_t defined = getlin_repsym("TITLE=SWEEP");
  t.line(printed("repsym %d", defined), defined != 0);
  std::string deck_path = deck_dir + "/deck.dat";
  int64_t deck = 0, status = 0;
  file_open(0, deck_path.c_str(), &deck, &status);
  t.line(printed("open %" PRId64, status), status != 0);
  if (status != 0) return;
  int32_t code = 0;
  for (int call = 0; call < 200; ++call) {
    char card[81] = {};
    char keyword[17] = {};
    int64_t length[2] = {}, state = 0, type = 0, position[2] = {}, result = 0;
    int64_t rc = getlinecx_opts(deck, VRX_GETLIN_OPTIONS_GETLINX, card, 80, length, keyword,
                                sizeof keyword, &state, &type, position, &result);
    int32_t now = 0;
    VRXgetGetlinErrorCode(&now);
    bool fatal = now != code;
    code = now;
    if (rc != 0) {
      t.line(printed("end %" PRId64 " code %d", rc, now), fatal);
      break;
    }
    t.line(printed("card %2" PRId64 " L%" PRId64 " R%" PRId64 " [%.*s] state %" PRId64 " code %d",
                  type, position[0], position[1], static_cast<int>(length[0]), card, state, now),
           fatal);
  }
  getlin_close(deck);
  int32_t now = 0;
  VRXgetGetlinErrorCode(&now);
  t.line(printed("close code %d", now), now != code);
  // The usage report saved at close, one result of one call: a report cut
  // short by a failure must say so in a line of its own.
  bool incomplete = false;
  int lines = 0;
  for (VRXGetlinLine* line = VRXgetGetlinRepsymLines(nullptr); line; line = line->next) {
    std::string text = line->text ? line->text : "(null)";
    incomplete = incomplete || text.find("incomplete") != std::string::npos;
    t.detail("report " + text);
    ++lines;
  }
  t.line(printed("report of %d lines%s", lines, incomplete ? ", incomplete" : ""), incomplete);
  VRXfreeGetlinRepsymLines();
  file_close(deck);
}

// ---------------------------------------------------------------------------
// Scenario: keyed pools (one of the layer's own, one on the caller's memory,
// one nested), areas by name and by integer key, lookups of each, the
// listing, releases by name, by key and by address, and the pools' release.

alignas(16) unsigned char g_caller_pool[256 * 1024];

void keyed_trace(const char* text, int32_t) {
  sweep::transcript().detail(hex_masked(text ? text : "(null)"));
}

bool keyed_ok(int64_t rc) { return rc == 0 || rc == 301 || rc == 302; }

struct KeyedArea {
  const char* name;  // null: keyed by `key`
  int64_t key;
  uint64_t length;
  const char* context;
  unsigned char fill;
};
const KeyedArea kKeyedAreas[] = {
    {"ALPHA", 0, 1000, "SWPOOL", 0xa1},   {"BETA", 0, 20000, "SWPOOL", 0xb2},
    {nullptr, 1, 64, "SWPOOL", 0x01},     {nullptr, 2, 4096, "SWPOOL", 0x02},
    {nullptr, 77, 8, "SWCALLER", 0x4d},   {"GAMMA", 0, 300, "SWCALLER", 0xc3},
    {"DELTA", 0, 5000, "SWCALLER", 0xd4},
};

std::string area_label(const KeyedArea& a) {
  return a.name ? std::string(a.name) : "key " + std::to_string(a.key);
}

// Looks the area up; `expected` is the code the lookup gives when nothing
// failed (0, or the code of an area or context that is gone). Another
// failing code is a failure reported to the caller; success where a failure
// is expected is not.
void keyed_lookup(const KeyedArea& a, const char* context, int64_t expected = 0) {
  int64_t handle = a.key, rc = -9;
  void* memory = nullptr;
  uint64_t length = 0;
  VRXgetMemoryDataFromKeyContext(a.name, &handle, context, &memory, &length, &rc);
  std::string data = "-";
  if (keyed_ok(rc) && memory != nullptr) {
    const unsigned char* p = static_cast<const unsigned char*>(memory);
    size_t good = 0;
    while (good < a.length && good < length && p[good] == a.fill) ++good;
    data = good == a.length ? "intact" : "changed at " + std::to_string(good);
  }
  sweep::transcript().line(printed("lookup %s in %s rc %" PRId64 " length %" PRIu64 " data %s",
                                  area_label(a).c_str(), context, rc, length, data.c_str()),
                           !keyed_ok(rc) && rc != expected);
}

void keyed_scenario() {
  sweep::Transcript& t = sweep::transcript();
  VRXsetTraceRoutine(keyed_trace);
  uint64_t own = 0, caller = 0, nested = 0;
  int64_t rc = -9;
  VRXinitMemoryPool(nullptr, 0, "SWPOOL", &own, &rc);
  t.line(printed("pool SWPOOL rc %" PRId64, rc), !keyed_ok(rc));
  VRXinitMemoryPool(g_caller_pool, sizeof g_caller_pool, "SWCALLER", &caller, &rc);
  t.line(printed("pool SWCALLER rc %" PRId64, rc), !keyed_ok(rc));
  // A nested pool of the default length carved from the caller's pool, and
  // one too large for its parent's pool (taken from the runtime heap).
  char nested_name[9] = {}, big_name[9] = {};
  uint64_t big = 0;
  VRXinitNestedMemoryPool(0, "SWCALLER", "NST", nested_name, &nested, &rc);
  t.line(printed("nested rc %" PRId64 " name %s", rc, keyed_ok(rc) ? nested_name : "-"),
         !keyed_ok(rc));
  bool nested_made = keyed_ok(rc);
  VRXinitNestedMemoryPool(1 << 17, "SWPOOL", "BIG", big_name, &big, &rc);
  t.line(printed("nested rc %" PRId64 " name %s", rc, keyed_ok(rc) ? big_name : "-"),
         !keyed_ok(rc));

  for (const KeyedArea& a : kKeyedAreas) {
    int64_t handle = a.key;
    rc = -9;
    void* memory = VRXallocateMemoryFromContext(a.name, &handle, a.length, a.context, &rc);
    if (memory != nullptr && keyed_ok(rc)) std::memset(memory, a.fill, a.length);
    t.line(printed("allocate %s in %s rc %" PRId64 " handle %" PRId64 " %s",
                  area_label(a).c_str(), a.context, rc, handle, memory ? "address" : "null"),
           !keyed_ok(rc) || memory == nullptr);
  }
  // An area in the nested pool, and an unkeyed zero-filled one.
  const KeyedArea inner{"INNER", 0, 2000, nullptr, 0x11};
  if (nested_made) {
    int64_t handle = 0;
    void* memory = VRXallocateMemoryFromContext(inner.name, &handle, inner.length, nested_name, &rc);
    if (memory != nullptr && keyed_ok(rc)) std::memset(memory, inner.fill, inner.length);
    t.line(printed("allocate INNER in nested rc %" PRId64, rc), !keyed_ok(rc) || memory == nullptr);
  }
  void* zeroed = VRXallocinitMemoryFromContext(16, 8, "SWPOOL", &rc);
  bool zero = zeroed != nullptr;
  for (int i = 0; zeroed && i < 128; ++i) zero = zero && static_cast<unsigned char*>(zeroed)[i] == 0;
  t.line(printed("allocinit rc %" PRId64 " %s", rc, zero ? "zeroed" : "not zeroed"),
         !keyed_ok(rc) || zeroed == nullptr);

  for (const KeyedArea& a : kKeyedAreas) keyed_lookup(a, a.context);
  if (nested_made) keyed_lookup(inner, nested_name);
  // Lookups that find nothing: a name, a key, a context without keys.
  keyed_lookup(KeyedArea{"NOPE", 0, 0, nullptr, 0}, "SWPOOL", 406);
  keyed_lookup(KeyedArea{nullptr, 5, 0, nullptr, 0}, "SWPOOL", 405);

  VRXprintMemoryAreasFromContext("SWPOOL", &rc);
  t.line(printed("listing SWPOOL rc %" PRId64, rc), !keyed_ok(rc));
  VRXprintMemoryAreasFromContext("SWCALLER", &rc);
  t.line(printed("listing SWCALLER rc %" PRId64, rc), !keyed_ok(rc));

  // Releases: by name, by key, by address; then what is left is looked up.
  VRXreleaseMemoryFromContext("ALPHA", 0, "SWPOOL", nullptr, &rc);
  t.line(printed("release ALPHA rc %" PRId64, rc), !keyed_ok(rc));
  VRXreleaseMemoryFromContext(nullptr, 2, "SWPOOL", nullptr, &rc);
  t.line(printed("release key 2 rc %" PRId64, rc), !keyed_ok(rc));
  if (zeroed != nullptr) {
    VRXreleaseMemoryFromContext(nullptr, 0, "SWPOOL", zeroed, &rc);
    t.line(printed("release unkeyed rc %" PRId64, rc), !keyed_ok(rc));
  }
  for (const KeyedArea& a : kKeyedAreas) {
    bool released = (a.name && std::strcmp(a.name, "ALPHA") == 0) || a.key == 2;
    keyed_lookup(a, a.context, !released ? 0 : a.name ? 406 : 405);
  }
  VRXprintMemoryAreasFromContext("SWPOOL", &rc);
  t.line(printed("listing SWPOOL rc %" PRId64, rc), !keyed_ok(rc));

  // The pools go: the outer one takes the nested one with it.
  VRXreleaseMemoryPool("SWPOOL", 0, &rc);
  t.line(printed("release pool SWPOOL rc %" PRId64, rc), !keyed_ok(rc));
  keyed_lookup(kKeyedAreas[1], "SWPOOL", 404);
  VRXreleaseMemoryPool("SWCALLER", 0, &rc);
  t.line(printed("release pool SWCALLER rc %" PRId64, rc), !keyed_ok(rc));
  keyed_lookup(kKeyedAreas[5], "SWCALLER", 404);
  // A pool of the same name again starts without the old keys.
  VRXinitMemoryPool(nullptr, 0, "SWPOOL", &own, &rc);
  t.line(printed("pool SWPOOL again rc %" PRId64, rc), !keyed_ok(rc));
  keyed_lookup(kKeyedAreas[1], "SWPOOL", 404);
  VRXreleaseMemoryPool("SWPOOL", 0, &rc);
  t.line(printed("release pool SWPOOL rc %" PRId64, rc), !keyed_ok(rc));
}

// ---------------------------------------------------------------------------
// Binary records in the four formats (and a text file): what one file holds.

struct Record {
  std::vector<int64_t> words;
  int64_t type;
};

int64_t word_of(double d) {
  int64_t w;
  std::memcpy(&w, &d, sizeof w);
  return w;
}

std::vector<Record> records_to_write() {
  std::vector<Record> out;
  out.push_back({{1, -2, 300000, 7}, 1});
  out.push_back({{word_of(1.5), word_of(-0.25), word_of(1024.0)}, 2});
  int64_t chars;
  std::memcpy(&chars, "ABCDEFGH", 8);
  out.push_back({{chars, chars}, 3});
  out.push_back({{word_of(3.141592653589793), word_of(-2.5e-300)}, 4});
  // Longer than the 64 KiB transfer buffer in every format.
  Record big{{}, 1};
  for (int64_t i = 0; i < 20000; ++i) big.words.push_back(i * 7 - 5000);
  out.push_back(big);
  return out;
}

const int64_t kFormats[] = {1, 2, 3, 4};

std::string records_path(const char* stem, int64_t format) {
  return g_dir + "/" + stem + "_" + std::to_string(format) + ".bin";
}

// Flushes as a careful caller does before close (close itself has no
// status). Marks the transcript when the flush reports a failure.
void flush_before_close(int64_t number, const char* what) {
  int64_t rc = file_flush(number);
  sweep::transcript().line(printed("flush %s %" PRId64, what, rc), rc != 0);
}

// Writes the records in `format` to stem_<format>.bin, then appends one more
// record through an update open.
void write_records(const char* stem, int64_t format) {
  sweep::Transcript& t = sweep::transcript();
  std::string path = records_path(stem, format);
  ::unlink(path.c_str());
  int64_t number = 0, status = 0;
  file_open_bin(format * 10 + 1, nullptr, path.c_str(), &number, &status);
  t.line(printed("open write format %" PRId64 " status %" PRId64, format, status), status != 0);
  if (status != 0) return;
  for (const Record& r : records_to_write()) {
    int64_t rc = file_write_bin(number, r.words.data(), static_cast<int64_t>(r.words.size()),
                                &r.type, 1, &status);
    t.line(printed("write %zu words type %" PRId64 " status %" PRId64, r.words.size(), r.type, rc),
           rc != 0);
  }
  // A count of 0 writes no record at all: status 0 and nothing in the file.
  const int64_t none_type = 1;
  int64_t none = file_write_bin(number, nullptr, 0, &none_type, 1, &status);
  t.line(printed("write 0 words status %" PRId64, none), none != 0);
  flush_before_close(number, "records");
  file_close(number);
  file_open_bin(format * 10 + 2, nullptr, path.c_str(), &number, &status);
  t.line(printed("open update format %" PRId64 " status %" PRId64, format, status), status != 0);
  if (status != 0) return;
  const int64_t last[] = {42, 43};
  const int64_t type = 1;
  int64_t rc = file_write_bin(number, last, 2, &type, 1, &status);
  t.line(printed("append status %" PRId64, rc), rc != 0);
  flush_before_close(number, "append");
  file_close(number);
}

void write_text(const char* stem) {
  sweep::Transcript& t = sweep::transcript();
  std::string path = g_dir + "/" + stem + ".txt";
  ::unlink(path.c_str());
  int64_t number = 0, status = 0;
  file_open(1, path.c_str(), &number, &status);
  t.line(printed("open text status %" PRId64, status), status != 0);
  if (status != 0) return;
  for (int i = 0; i < 200; ++i) {
    std::string line = printed("LINE %04d ", i) + std::string(50, static_cast<char>('A' + i % 26));
    int64_t rc = file_write(number, line.c_str(), static_cast<int64_t>(line.size()), &status);
    if (rc != 0 || i % 50 == 0) t.line(printed("text line %d status %" PRId64, i, rc), rc != 0);
  }
  flush_before_close(number, "text");
  file_close(number);
}

// Reads every record back (faults stopped): what the file now holds.
void read_back_records(const char* stem, int64_t format) {
  sweep::Transcript& t = sweep::transcript();
  std::string path = records_path(stem, format);
  int64_t number = 0, status = 0;
  // The first record has 4 words: that tells 4-byte from 8-byte words.
  const int64_t lengths[] = {4, 0, 0, 0};
  file_open_bin(10, lengths, path.c_str(), &number, &status);
  t.line(printed("holds: open %" PRId64 " code %" PRId64, status, status == 0 ? 0 : number));
  if (status != 0) return;
  int64_t stored_format = 0;
  file_query(number, &stored_format, nullptr, nullptr);
  t.line(printed("holds: format %" PRId64, stored_format));
  std::vector<Record> written = records_to_write();
  std::vector<int64_t> data(20000);
  for (size_t i = 0; i <= written.size() + 1; ++i) {
    int64_t type = i < written.size() ? written[i].type : 1;
    int64_t delivered = 0;
    int64_t rc = file_read_bin(number, data.data(), static_cast<int64_t>(data.size()), &delivered,
                               &type, 1, &status);
    size_t n = delivered > 0 ? static_cast<size_t>(delivered) : 0;
    t.line(printed("holds: record %zu status %" PRId64 " words %" PRId64 " sum %016" PRIx64, i, rc,
                  delivered, fnv(data.data(), n * sizeof(int64_t))));
    if (rc != 0) break;
  }
  file_close(number);
}

void read_back_text(const char* stem) {
  std::string path = g_dir + "/" + stem + ".txt";
  std::string content = sweep::whole_file(path);
  sweep::transcript().line(printed("holds: text %zu bytes sum %016" PRIx64, content.size(),
                                  fnv(content.data(), content.size())));
}

void records_written_scenario() {
  for (int64_t format : kFormats) write_records("written", format);
  write_text("written");
  sweep::stop_faults();
  for (int64_t format : kFormats) read_back_records("written", format);
  read_back_text("written");
}

// The fixtures the reading scenario reads, made by a fault-free run.
void fixtures_scenario() {
  for (int64_t format : kFormats) write_records("fixture", format);
  write_text("fixture");
}

// Reads the fixtures: whole records, a record in pieces, a look-ahead, a
// position taken and gone back to, the end, a rewind; and the text file.
void records_read_scenario() {
  sweep::Transcript& t = sweep::transcript();
  std::vector<int64_t> data(20000);
  for (int64_t format : kFormats) {
    std::string path = records_path("fixture", format);
    const int64_t lengths[] = {4, 0, 0, 0};
    int64_t number = 0, status = 0;
    file_open_bin(10, lengths, path.c_str(), &number, &status);
    t.line(printed("open format %" PRId64 " status %" PRId64, format, status), status != 0);
    if (status != 0) continue;
    int64_t stored = 0;
    int64_t rc = file_query(number, &stored, nullptr, &status);
    t.line(printed("query %" PRId64 " format %" PRId64, rc, stored), rc != 0);
    auto read = [&](const char* what, int64_t count, int64_t type, bool pieces) {
      int64_t delivered = 0, remaining = 0;
      int64_t got = pieces ? file_read_bin_rec(number, data.data(), count, &delivered, &type, 1,
                                               &remaining, &status)
                           : file_read_bin(number, data.data(), count, &delivered, &type, 1,
                                           &status);
      size_t n = delivered > 0 ? static_cast<size_t>(delivered) : 0;
      if (count < 0) n = static_cast<size_t>(-count) < n ? static_cast<size_t>(-count) : n;
      t.line(printed("%s status %" PRId64 " words %" PRId64 " remaining %" PRId64 " sum %016" PRIx64,
                    what, got, delivered, remaining, fnv(data.data(), n * sizeof(int64_t))),
             got != 0 && got != 1);
      return got;
    };
    read("first half", 2, 1, true);
    read("second half", 2, 1, true);
    read("look ahead", -1, 1, true);
    read("reals", 10, 2, true);  // the record the look-ahead opened, from its start
    int64_t position[2] = {};
    rc = file_set_pos(number, 1, position, &status);
    t.line(printed("position %" PRId64 " at %" PRId64 ":%" PRId64, rc, position[0], position[1]),
           rc != 0);
    read("characters", 10, 3, false);
    int64_t back[2] = {position[0], position[1]};
    rc = file_set_pos(number, 2, back, &status);
    t.line(printed("set position %" PRId64, rc), rc != 0);
    read("characters again", 10, 3, false);
    read("doubles", 10, 4, false);
    for (int piece = 0; piece < 4; ++piece) read("big piece", 5000, 1, true);
    read("appended", 10, 1, false);
    read("end", 10, 1, false);
    file_rewind(number);
    read("after rewind", 10, 1, false);
    file_close(number);
  }
  int64_t number = 0, status = 0;
  std::string text_path = g_dir + "/fixture.txt";
  file_open(0, text_path.c_str(), &number, &status);
  t.line(printed("open text status %" PRId64, status), status != 0);
  if (status != 0) return;
  uint64_t sum = fnv("", 0);
  int lines = 0;
  for (;;) {
    char line[80];
    int64_t count = 0;
    int64_t rc = file_read(number, line, sizeof line, &count, &status);
    if (rc != 0) {
      t.line(printed("text end status %" PRId64 " count %" PRId64 " after %d lines sum %016" PRIx64,
                    rc, count, lines, sum),
             rc != 1);
      break;
    }
    sum = sum * 31 + fnv(line, static_cast<size_t>(count));
    ++lines;
  }
  file_close(number);
}

// ---------------------------------------------------------------------------
// The sweep.

constexpr unsigned kChildSeconds = 20;
// After this many runs that did not end, the rest of a fault kind's runs
// are left out (each costs the whole alarm).
constexpr int kHangsPerKind = 3;

// VRX_SWEEP_SHOW="<fault name>:<n>:once|on" prints that run's transcript
// and output (for looking into a failure by hand).
bool show_run(sweep::Fault fault, long n, bool from_on) {
  const char* wanted = std::getenv("VRX_SWEEP_SHOW");
  if (wanted == nullptr) return false;
  std::string run = std::string(sweep::fault_name(fault)) + ":" + std::to_string(n) + ":" +
                    (from_on ? "on" : "once");
  return run == wanted;
}

struct Figures {
  long identical = 0, reported = 0, failed = 0;
};

class FaultSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The reader's search and the keyed trace read these once; the
    // children inherit them.
    for (const char* name : {"VRX_JIDPATH", "VRX_JIDTYPE", "RFADIR", "SSSALTERDIR", "JIDDIR",
                             "VRX_DEFAULTMEMORY", "TMP"})
      vrx_test::set_env(name, nullptr);
    vrx_test::set_env("MEMOPTS", "context3");
  }

  void SetUp() override {
    g_dir = dir_.path();
    for (const auto& file : kDeckFiles) dir_.write(std::string("deck/") + file[0], file[1]);
  }

  // Runs the scenario fault-free twice (the transcripts must agree), then
  // with every fault at every N, once and from N on. Prints the figures.
  void sweep(const char* name, void (*scenario)()) {
    sweep::Outcome clean = sweep::run_child(scenario, {}, g_dir, kChildSeconds);
    ASSERT_TRUE(clean.exited && clean.exit_code == 0)
        << name << ": the fault-free run failed:\n" << clean.log;
    sweep::Outcome again = sweep::run_child(scenario, {}, g_dir, kChildSeconds);
    ASSERT_EQ(clean.transcript, again.transcript) << name << ": the fault-free run is not repeatable";
    ASSERT_EQ(clean.transcript.find('!'), std::string::npos)
        << name << ": the fault-free run reports a failure:\n" << clean.transcript;

    std::string sites;
    for (int s = 0; s < sweep::kSiteCount; ++s)
      sites += printed(" %s %ld", sweep::kSiteNames[s], clean.counts[s]);
    std::printf("[sweep] %s: sites:%s\n", name, sites.c_str());

    int reported_failures = 0;
    for (sweep::Fault fault : sweep::kAllFaults) {
      long sites_of_kind = clean.counts[sweep::site_of(fault)];
      for (bool from_on : {false, true}) {
        Figures f;
        int hangs = 0;
        for (long n = 1; n <= sites_of_kind && hangs < kHangsPerKind; ++n) {
          sweep::Plan plan{fault, n, from_on};
          sweep::Outcome run = sweep::run_child(scenario, plan, g_dir, kChildSeconds);
          sweep::Judgement j = sweep::judge(clean, run);
          if (show_run(fault, n, from_on))
            std::printf("[sweep] %s, %s #%ld %s: transcript\n%s\nlog:\n%s\n", name,
                        sweep::fault_name(fault), n, from_on ? "and on" : "once",
                        run.transcript.c_str(), run.log.c_str());
          if (j.verdict == sweep::Verdict::identical) ++f.identical;
          else if (j.verdict == sweep::Verdict::reported) ++f.reported;
          else {
            ++f.failed;
            if (!run.exited && run.signal == SIGALRM) ++hangs;
            // One line per failed run, whatever the count: the list to mend.
            std::string first = j.why.substr(0, j.why.find('\n'));
            std::string at = j.why.substr(j.why.find('\n') + 1);
            std::printf("[sweep] FAILED %s, %s #%ld %s: %s | %s\n", name,
                        sweep::fault_name(fault), n, from_on ? "and on" : "once", first.c_str(),
                        sweep::one_line(at).c_str());
            if (++reported_failures <= 25)
              ADD_FAILURE() << name << ", " << sweep::fault_name(fault) << " #" << n
                            << (from_on ? " and on" : " once") << ": " << j.why;
          }
        }
        if (sites_of_kind > 0)
          std::printf("[sweep] %s: %s %s: %ld runs, identical %ld, clean error %ld, failed %ld%s\n",
                      name, sweep::fault_name(fault), from_on ? "from N on" : "once",
                      f.identical + f.reported + f.failed, f.identical, f.reported, f.failed,
                      hangs >= kHangsPerKind ? " (stopped after repeated hangs)" : "");
      }
    }
    if (reported_failures > 25)
      ADD_FAILURE() << name << ": " << reported_failures - 25 << " more failed runs not shown";
  }

  vrx_test::TempDir dir_;
};

bool has(const sweep::Outcome& o, const std::string& text) {
  return o.transcript.find(text) != std::string::npos;
}

TEST_F(FaultSweep, ReaderDeckWithIncludeFilesAndReplacement) {
  sweep::Outcome clean = sweep::run_child(reader_scenario, {}, g_dir, kChildSeconds);
  ASSERT_TRUE(clean.exited && clean.exit_code == 0) << clean.log;
  // Every file of the deck was read, and the references were replaced.
  for (const char* card : {"[TIME 10", "[SUBCASE 1", "[GRID,2,", "[GRID,3,", "[PSHELL,1,",
                           "STEEL", "SWEEP", "2.1E5", "[ENDDATA"})
    EXPECT_TRUE(has(clean, card)) << card << " missing from:\n" << clean.transcript;
  EXPECT_TRUE(has(clean, "report ")) << "no usage report saved:\n" << clean.transcript;
  EXPECT_GT(clean.counts[sweep::kSiteOpendir], 0) << "the subdirectory request walked nothing";
  sweep("reader", reader_scenario);
}

TEST_F(FaultSweep, KeyedAreasByNameAndByKeyInKeyedPools) {
  sweep::Outcome clean = sweep::run_child(keyed_scenario, {}, g_dir, kChildSeconds);
  ASSERT_TRUE(clean.exited && clean.exit_code == 0) << clean.log;
  EXPECT_TRUE(has(clean, "lookup key 77 in SWCALLER rc 0 length 8 data intact")) << clean.transcript;
  EXPECT_TRUE(has(clean, "lookup INNER in NST")) << clean.transcript;
  EXPECT_TRUE(has(clean, "\"ALPHA\"")) << "the listing names no area:\n" << clean.transcript;
  sweep("keyed", keyed_scenario);
}

TEST_F(FaultSweep, BinaryRecordsWrittenInEveryFormat) {
  sweep::Outcome clean = sweep::run_child(records_written_scenario, {}, g_dir, kChildSeconds);
  ASSERT_TRUE(clean.exited && clean.exit_code == 0) << clean.log;
  for (int format = 1; format <= 4; ++format)
    EXPECT_TRUE(has(clean, "holds: format " + std::to_string(format))) << clean.transcript;
  // Five records and the appended one; the write of 0 words added none.
  EXPECT_TRUE(has(clean, "holds: record 5 status 0 words 2 ")) << clean.transcript;
  EXPECT_TRUE(has(clean, "holds: record 6 status 1 ")) << clean.transcript;
  sweep("records written", records_written_scenario);
}

TEST_F(FaultSweep, BinaryRecordsReadInEveryFormat) {
  sweep::Outcome made = sweep::run_child(fixtures_scenario, {}, g_dir, kChildSeconds);
  ASSERT_TRUE(made.exited && made.exit_code == 0 && made.transcript.find('!') == std::string::npos)
      << made.log << made.transcript;
  sweep::Outcome clean = sweep::run_child(records_read_scenario, {}, g_dir, kChildSeconds);
  ASSERT_TRUE(clean.exited && clean.exit_code == 0) << clean.log;
  EXPECT_TRUE(has(clean, "appended status 0 words 2")) << clean.transcript;
  EXPECT_TRUE(has(clean, "text end status 1 count 0 after 200 lines")) << clean.transcript;
  sweep("records read", records_read_scenario);
}

}  // namespace
