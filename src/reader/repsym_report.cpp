// The usage report of symbolic replacement, saved as a list of text lines
// that lives across reader sessions until the caller frees it.
#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "keyed/nodes.h"
#include "messages/messages.h"
#include "os/alloc.h"
#include "reader/replacement.h"
#include "vrx_reader.h"

namespace vrx::reader {

namespace {

using vrx::keyed::Node;

// Report lines are at most a prefix, a number or two and a 260-character
// value or file name.
constexpr size_t kReportLineSize = 400;

constexpr const char* kTableTitles[kTableCount] = {"REPSYM", "SETREPSYM", "DEFREPSYM",
                                                   "Default"};

// Report lines that could not be stored (no memory) in the report being
// made; the report then ends with a line that says so.
int32_t lost_lines = 0;

void save(const char* line) {
  if (VRXsaveGetlinRepsymLine(line, static_cast<int32_t>(std::strlen(line))) != kRepDone)
    ++lost_lines;
}

void savef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void savef(const char* format, ...) {
  char line[kReportLineSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  save(line);
}

const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

int32_t count_uses(const ValueNode* v) {
  int32_t n = 0;
  for (const UsageRecord* u = v->usage; u; u = u->next) ++n;
  return n;
}

void report_entry(const VariableEntry& entry, int32_t number, bool with_records) {
  int32_t values = 0;
  for (const ValueNode* v = entry.history; v; v = v->next) ++values;
  savef("  Variable %d with name '%s' was set %d time%s", number, entry.name, values,
        plural(values));
  if (!entry.history) return;
  if (!with_records) save("   Value Number  Used Count  Value");
  int32_t k = 0;
  for (const ValueNode* v = entry.history; v; v = v->next) {
    ++k;
    const char* text = v->text ? v->text : "";
    if (!with_records) {
      savef("   %10d    %9d   %s", k, v->use_count, text);
      continue;
    }
    int32_t used = count_uses(v);
    savef("   Value %d (used %d time%s) is: %s", k, used, plural(used), text);
    if (used == 0) continue;
    save("      Record  Col  File");
    for (const UsageRecord* u = v->usage; u; u = u->next)
      savef("   %9d  %3d  %s", u->record, u->column, u->file_name);
  }
}

// The last lines of a report that misses something, fetched with the
// others: uses or defaults that were never recorded, then lines that could
// not be stored. When even the line saying so cannot be stored, a fatal
// message gives the count instead.
void mark_incomplete() {
  if (int32_t records = replacement.records_lost)
    savef(" *** This report is incomplete: %d use%s or default%s could not be recorded for "
          "lack of memory.",
          static_cast<int>(records), plural(records), plural(records));
  if (lost_lines == 0) return;
  char line[kReportLineSize];
  std::snprintf(line, sizeof line,
                " *** This report is incomplete: %d line%s could not be stored for lack of "
                "memory.",
                static_cast<int>(lost_lines), plural(lost_lines));
  if (VRXsaveGetlinRepsymLine(line, static_cast<int32_t>(std::strlen(line))) == kRepDone) return;
  char count[16];
  int n = std::snprintf(count, sizeof count, "%d", static_cast<int>(lost_lines));
  int32_t type = vrx::messages::kMsgReportNoMemory;
  int32_t parameters = 1;
  vrx::messages::getlinmessage(&type, count, &parameters, n);
}

void report_tables();

}  // namespace

void reportrepsym() {
  lost_lines = 0;
  report_tables();
  mark_incomplete();
}

namespace {

void report_tables() {
  bool any = false;
  for (const VariableTable& t : replacement.tables)
    if (t.entries || t.count > 0) any = true;
  if (!any) {
    save(" No Symbolic Replacement variables or values were specified.");
    save("  ");
    return;
  }
  int64_t total = reader.substitutions;
  save(" Symbolic Replacement Variables, Values and Usage Report");
  savef(" There %s %" PRId64 " symbolic replacement%s.", total == 1 ? "was" : "were", total,
        plural(total));
  save("  ");

  int level = reader.report_level;
  bool with_records = level >= 5;
  int last = with_records ? level - 5 : level - 1;
  if (last >= kTableCount) last = kTableCount - 1;
  for (int t = 0; t <= last; ++t) {
    if (t > 0) save("  ");
    const VariableTable& table = replacement.tables[t];
    const char* title = kTableTitles[t];
    int title_length = static_cast<int>(std::strlen(title));
    if (table.count <= 0) {
      savef(" No '%.*s' variables were defined.", title_length, title);
      continue;
    }
    savef(" There %s %d '%.*s' variable%s", table.count == 1 ? "is" : "are", table.count,
          title_length, title, plural(table.count));
    for (int32_t i = 0; i < table.count; ++i)
      report_entry(table.entries[i], i + 1, with_records);
  }
  save("  ");
  save(" End of Symbolic Replacement Variables, Values and Usage Report");
  save("  ");
}

}  // namespace

}  // namespace vrx::reader

using vrx::keyed::Node;
using vrx::reader::replacement;

static_assert(sizeof(VRXGetlinLine) == sizeof(Node) &&
                  offsetof(VRXGetlinLine, text) == offsetof(Node, data) &&
                  offsetof(VRXGetlinLine, next) == offsetof(Node, next),
              "the public line node is the node of the list");

extern "C" {

VRX_API int32_t VRXsaveGetlinRepsymLine(const char* text, int32_t length) {
  if (!text || length < 0) return vrx::reader::kRepNothing;
  // A text that ends (NUL) before `length` is copied up to its end.
  size_t n = strnlen(text, static_cast<size_t>(length));
  auto* copy = static_cast<char*>(vrx::os::rt_malloc(n + 1));
  if (!copy) return vrx::reader::kRepNoMemory;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  int32_t error = 0;
  auto* head = static_cast<Node*>(replacement.report_lines);
  head = vrx::keyed::appendnode(head, copy, &error);
  if (error != 0) {
    vrx::os::rt_free(copy);
    return vrx::reader::kRepNoMemory;
  }
  replacement.report_lines = head;
  return vrx::reader::kRepDone;
}

VRX_API VRXGetlinLine* VRXgetGetlinRepsymLines(VRXGetlinLine** first) {
  auto* head = static_cast<VRXGetlinLine*>(replacement.report_lines);
  if (first) *first = head;
  return head;
}

VRX_API void VRXfreeGetlinRepsymLines(void) {
  auto* head = static_cast<Node*>(replacement.report_lines);
  if (!head) return;
  for (Node* n = head; n; n = n->next) vrx::os::rt_free(n->data);
  vrx::keyed::freenodes(head);
  replacement.report_lines = nullptr;
}

}  // extern "C"
