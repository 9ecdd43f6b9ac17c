// Statement classification: the sorted keyword tables made at the first call
// and classifystatement, which tells file management, case control and bulk.
#include <cstdlib>
#include <cstring>

#include "messages/messages.h"
#include "os/alloc.h"
#include "reader/keyword_tables.h"
#include "reader/reader.h"

namespace vrx::reader {

namespace {

// Copies `text` into a slot of `size` characters, blank-padded.
void fill_slot(char* slot, size_t size, const char* text) {
  size_t n = std::strlen(text);
  if (n > size) n = size;
  std::memset(slot, ' ', size);
  std::memcpy(slot, text, n);
}

int compare_slot8(const void* a, const void* b) { return std::memcmp(a, b, 8); }
int compare_slot4(const void* a, const void* b) { return std::memcmp(a, b, 4); }

// Binary search over sorted 8-byte slots comparing the first `m` bytes
// (unsigned). True when one matches.
bool find_slot(const char (*slots)[8], int64_t count, const char* key, size_t m) {
  int64_t low = 0, high = count - 1;
  while (low <= high) {
    int64_t mid = low + (high - low) / 2;
    int c = std::memcmp(key, slots[mid], m);
    if (c == 0) return true;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return false;
}

const CaseControlSlot* find_case_control(const char* key) {
  int low = 0, high = kCaseControlCount - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int c = std::memcmp(key, reader.case_control[mid].abbreviation, 4);
    if (c == 0) return &reader.case_control[mid];
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return nullptr;
}

bool file_management_test(const char* keyword) {
  size_t k = 0;
  while (k < kKeywordSize && keyword[k] != ' ' && keyword[k] != '\t') ++k;
  size_t m = (k >= 4 && k <= 8) ? k : 8;
  return find_slot(reader.file_management, kFileManagementCount, keyword, m);
}

// Result of the case control test: decided (2), or go on with the bulk test.
bool case_control_test(const char* keyword, const char* line, int64_t length) {
  const CaseControlSlot* row = find_case_control(keyword);
  if (!row) return false;
  if (row->rule == 1) return true;
  const auto* s = reinterpret_cast<const unsigned char*>(line);
  int64_t i = 0;
  auto skip_separators = [&] {
    while (i < length && (class_bits(s[i]) & kBlankTabComma)) ++i;
  };
  skip_separators();
  if (i < length && (class_bits(s[i]) & kLetter)) {
    int64_t word_end = i + 25;  // at most 25 characters of the word
    ++i;
    while (i < length && i < word_end && (class_bits(s[i]) & kKeywordChar)) ++i;
    skip_separators();
  }
  if (i >= length) return row->rule == 2;
  if (s[i] == '=' || s[i] == '(') return true;
  if (row->rule == 3 && std::memchr(s + i, '=', static_cast<size_t>(length - i))) return true;
  return false;
}

bool bulk_data_test(const char* line, int64_t length) {
  if (length >= 1 && (line[0] == '+' || line[0] == '*')) return true;
  char name[kBulkSlot];
  int n = 0;
  for (int64_t i = 0; i < length && i < kBulkSlot && line[i] != ','; ++i)
    name[n++] = normalised(static_cast<unsigned char>(line[i]));
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == ',')) --n;
  if (n > 0 && name[n - 1] == '*') --n;  // large-field form
  if (n == 0) return false;
  std::memset(name + n, ' ', static_cast<size_t>(kBulkSlot - n));
  return reader.bulk_names && find_slot(reader.bulk_names, reader.bulk_count, name, kBulkSlot);
}

}  // namespace

void prepare_keyword_tables() {
  for (int i = 0; i < kFileManagementCount; ++i)
    fill_slot(reader.file_management[i], 8, kFileManagementStatements[i]);
  std::qsort(reader.file_management, kFileManagementCount, 8, compare_slot8);

  for (int i = 0; i < kCaseControlCount; ++i) {
    fill_slot(reader.case_control[i].abbreviation, 4, kCaseControlCommands[i].abbreviation);
    reader.case_control[i].rule = kCaseControlCommands[i].rule;
  }
  std::qsort(reader.case_control, kCaseControlCount, sizeof(CaseControlSlot), compare_slot4);

  // A table still there is reused (its content never changes): a close with
  // a number other than the deck's leaves it allocated. A close that frees
  // it sets bulk_names to null and bulk_count to 0, so it is rebuilt here.
  if (reader.bulk_names && reader.bulk_count == kBulkDataCount) return;
  static_assert(kBulkDataCount * kBulkSlot == 7272);
  reader.bulk_names = static_cast<char(*)[kBulkSlot]>(vrx::os::rt_malloc(kBulkDataCount * kBulkSlot));
  if (!reader.bulk_names) {
    // The deck would read on with its bulk data taken for other statements
    // (no BEGIN BULK supplied where one is missing): a fatal message says so.
    reader.bulk_count = 0;
    int32_t type = vrx::messages::kMsgBulkTableNoMemory;
    int32_t count = 0;
    vrx::messages::getlinmessage(&type, "", &count, 0);
    return;
  }
  for (int i = 0; i < kBulkDataCount; ++i) fill_slot(reader.bulk_names[i], kBulkSlot, kBulkDataNames[i]);
  std::qsort(reader.bulk_names, kBulkDataCount, kBulkSlot, compare_slot8);
  reader.bulk_count = kBulkDataCount;
}

int classifystatement(const char* keyword, const char* line, int64_t length, int flags) {
  if (!keyword) return 0;
  if (!line) length = 0;
  if (length < 0) length = 0;
  if ((flags & kClassifyFileManagement) && file_management_test(keyword))
    return kClassifyFileManagement;
  if ((flags & kClassifyCaseControl) && case_control_test(keyword, line, length))
    return kClassifyCaseControl;
  if ((flags & kClassifyBulkData) && bulk_data_test(line, length)) return kClassifyBulkData;
  return 0;
}

}  // namespace vrx::reader
