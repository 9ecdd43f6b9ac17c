// Fortran-callable forms of the registry's message lookup and trace unit:
// thin wrappers that convert by-reference arguments and call the value forms.
#include <cstring>

#include "memory/memory.h"

using namespace vrx::memory;

extern "C" {

// The caller's words are blanked, needed set to 0 and status to 1 before the code is checked, so a
// null or out-of-range code leaves a blank buffer with status 1.
VRX_API void FGMEMS(int64_t* code, int64_t* words, int64_t* nwords, int64_t* needed,
                    int64_t* status) {
  int64_t n = (nwords != nullptr && words != nullptr && *nwords > 0) ? *nwords : 0;
  if (n > 0) std::memset(words, ' ', static_cast<size_t>(n) * sizeof(int64_t));
  if (needed != nullptr) *needed = 0;
  if (status != nullptr) *status = 1;
  if (code == nullptr || *code < kFirstMessageCode || *code > kLastMessageCode) return;
  const char* text = Get_Mem_Error_Message(static_cast<int>(*code));
  int64_t len = static_cast<int64_t>(std::strlen(text));
  // Words needed at four characters each, rounded up: a text of 10 characters needs 3 words,
  // filled with 4, 4 and 2 characters; unfilled bytes stay blank.
  int64_t need = (len + 3) / 4;
  if (needed != nullptr) *needed = need;
  if (status != nullptr) *status = 0;
  // Copying stops at the caller's word count, but needed still reports the full length so the
  // caller can retry with a larger buffer.
  for (int64_t i = 0; i < need && i < n; ++i) {
    int64_t chars = len - 4 * i < 4 ? len - 4 * i : 4;
    std::memcpy(reinterpret_cast<char*>(&words[i]), text + 4 * i, static_cast<size_t>(chars));
  }
}

// A null unit is stored as -1.
VRX_API void FSMTUN(int64_t* unit) {
  memory_state.trace_sink.kind = vrx::common::SinkKind::fortran_unit;
  memory_state.trace_unit = unit != nullptr ? *unit : -1;
}

}  // extern "C"
