// Read statistics: the lines that report when an include file is entered,
// how many records each file gave, and the total over all files; and the
// close of a deck, which reports them last.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "os/alloc.h"
#include "reader/read_call.h"
#include "reader/reader.h"
#include "vrx_fileio.h"

namespace vrx::reader {

namespace {

constexpr int kUnknownNameLength = 9;  // "*UNKNOWN*"

}  // namespace

void readstatistics(int64_t kind, InputFile& file, const char* name, int64_t name_length) {
  // The file name: as given, else from the file layer, else "*UNKNOWN*".
  char asked[kLineSize + 1];
  if (name_length < 1 || !name) {
    int64_t asked_length = 0, status = 0;
    file_name(file.file_number, asked, kLineSize, &asked_length, &status);
    if (status == 0 && asked_length >= 1) {
      name = asked;
      name_length = asked_length < kLineSize ? asked_length : kLineSize;
    } else {
      name = kUnknownName;
      name_length = kUnknownNameLength;
    }
  }
  if (name_length > kLineSize) name_length = kLineSize;

  // An ended file keeps its kind negated (the deck file as -1).
  int64_t k = file.kind < 0 ? -file.kind : file.kind;
  if (k > kKindRfAlter) k = kKindDeck;
  if (file.kind == -1 && &file == &reader.deck) k = kKindDeck;
  const KindName& kind_name = kKindNames[k];

  // Longest line: the texts below with a 260-character name and two
  // 64-bit counts fit easily.
  char line[2 * kLineSize];
  int32_t type = 0;
  int32_t count = 1;
  const int n = static_cast<int>(name_length);
  switch (kind) {
    case 1:
      type = vrx::messages::kMsgStatsOpening;
      std::snprintf(line, sizeof line, "Reading %.*s file \"%.*s\"", kind_name.length,
                    kind_name.name, n, name);
      break;
    case 2:
      type = vrx::messages::kMsgStatsEndOfFile;
      std::snprintf(line, sizeof line, "%" PRId64 " records read from %.*s file \"%.*s\"",
                    file.records_read, kind_name.length, kind_name.name, n, name);
      ++reader.files_read;
      reader.records_read += file.records_read;
      break;
    case 3:
      type = vrx::messages::kMsgStatsTotal;
      std::snprintf(line, sizeof line,
                    "A total of %" PRId64 " records were read from %" PRId64 " files.",
                    reader.records_read, reader.files_read);
      break;
    case 4:
      type = vrx::messages::kMsgStatsSilent;
      count = 3;
      std::snprintf(line, sizeof line, "%.*s|%.*s|%" PRId64, kind_name.length, kind_name.name,
                    n, name, file.records_read);
      break;
    default:
      return;
  }
  vrx::messages::getlinmessage(&type, line, &count,
                               static_cast<int32_t>(strnlen(line, sizeof line)));
}

void close_reader(int64_t file) {
  if (reader.initialised >= 0 && reader.include_level >= 0 &&
      reader.include_level <= kMaxIncludeLevel && file == reader.deck.file_number) {
    // Include files still open, innermost first. The deck file stays open:
    // it belongs to the caller.
    for (int64_t level = reader.include_level; level >= 1; --level) {
      InputFile* record = reader.include_stack[level];
      if (!record) continue;
      readstatistics(2, *record, nullptr, 0);
      file_close(record->file_number);
    }
    // Levels 1 to 10 all point into the one block that level 1 starts.
    vrx::os::rt_free(reader.include_stack[1]);
    for (int level = 1; level <= kMaxIncludeLevel; ++level) reader.include_stack[level] = nullptr;
    reader.deck.kind = kKindDeck;
    readstatistics(2, reader.deck, nullptr, 0);
    if (reader.files_read > 1) readstatistics(3, reader.deck, nullptr, 0);
    vrx::os::rt_free(reader.bulk_names);
    reader.bulk_names = nullptr;
    reader.bulk_count = 0;
  }
  reader.initialised = -1;
  reader.deck.file_number = 0;
  reader.include_level = -1;
  // The usage report (report level above 0) and the release of the
  // replacement variables.
  finish_replacement();
}

}  // namespace vrx::reader
