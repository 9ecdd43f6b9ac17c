// Upper-case forms of the keyed layer for Fortran callers: every argument
// by reference, names as two words of four characters, lengths in 8-byte
// words, areas as word indexes into a base array, the return code through
// the last argument. Argument conversion only.
#include <cstring>

#include "keyed/keyed.h"
#include "vrx_memory.h"

using namespace vrx::keyed;

namespace {

constexpr int64_t kWordBytes = 8;

// Text of a Fortran name: the first four bytes of each word, trailing
// blanks included; a null pointer or a first word of zero is no name.
struct FortranName {
  char text[9];
  explicit FortranName(const int64_t* words) {
    text[0] = '\0';
    if (words == nullptr || words[0] == 0) return;
    std::memcpy(text, &words[0], 4);
    std::memcpy(text + 4, &words[1], 4);
    text[8] = '\0';
  }
  // Null for no name, so that the value forms see it as not given.
  const char* get() const { return text[0] != '\0' ? text : nullptr; }
};

// Stores up to eight characters as an out name whose two words the caller
// zeroed first: characters 1 to 4 go to the first four bytes of the first
// word, 5 to 8 to those of the second (short names blank-filled there); the
// last four bytes of each word stay 0.
void storefortranname(const char* text, int64_t* words) {
  char chars[8];
  std::memset(chars, ' ', sizeof chars);
  for (size_t i = 0; i < 8 && text[i] != '\0'; ++i) chars[i] = text[i];
  std::memcpy(&words[0], chars, 4);
  std::memcpy(&words[1], chars + 4, 4);
}

int64_t value_of(const int64_t* p) { return p != nullptr ? *p : 0; }

void set(int64_t* p, int64_t v) {
  if (p != nullptr) *p = v;
}

}  // namespace

extern "C" {

VRX_API void VRX_INIT_MEMPOOL(void* pool, int64_t* words, int64_t* context_name,
                              int64_t* context_handle, int64_t* retcode) {
  FortranName name(context_name);
  uint64_t handle = 0;
  int64_t rc = 0;
  VRXinitMemoryPool(pool, static_cast<uint64_t>(value_of(words)) * kWordBytes, name.get(),
                    &handle, &rc);
  // Only a plain success hands the handle back (not a defaulted length).
  if (rc == 0) set(context_handle, static_cast<int64_t>(handle));
  set(retcode, rc);
}

VRX_API void VRX_FREE_MEMPOOL(int64_t* context_name, int64_t* context_handle, int64_t* retcode) {
  FortranName name(context_name);
  int64_t rc = 0;
  VRXreleaseMemoryPool(name.get(), static_cast<uint64_t>(value_of(context_handle)), &rc);
  set(retcode, rc);
}

VRX_API void VRX_GET_MEMPOOL_LENGTH(int64_t* context_name, int64_t* context_handle,
                                    int64_t* words, int64_t* retcode) {
  set(words, 0);
  set(retcode, 0);
  FortranName name(context_name);
  int64_t length = 0;
  int64_t rc = 0;
  VRXgetMemoryPoolLength(name.get(), static_cast<uint64_t>(value_of(context_handle)), &length,
                         &rc);
  if (rc == 0) set(words, length / kWordBytes);
  set(retcode, rc);
}

VRX_API void VRX_INIT_NESTED_MEMPOOL(int64_t* words, int64_t* parent_context_name,
                                     int64_t* context_prefix, int64_t* context_name,
                                     int64_t* context_handle, int64_t* retcode) {
  if (context_name != nullptr) context_name[0] = context_name[1] = 0;
  set(context_handle, 0);
  FortranName parent(parent_context_name);
  FortranName prefix(context_prefix);
  char made[9] = {};
  uint64_t handle = 0;
  int64_t rc = 0;
  VRXinitNestedMemoryPool(static_cast<uint64_t>(value_of(words)) * kWordBytes, parent.get(),
                          prefix.get(), made, &handle, &rc);
  if (rc == 0) {
    if (context_name != nullptr) storefortranname(made, context_name);
    set(context_handle, static_cast<int64_t>(handle));
  }
  set(retcode, rc);
}

VRX_API void VRX_ALLC_MEMORY_FRM_CNTXT(int64_t* area_name, int64_t* area_handle, int64_t* words,
                                       int64_t* context_name, void* base, int64_t* index,
                                       int64_t* retcode) {
  FortranName name(area_name);
  FortranName context(context_name);
  // The value form works on a copy: the caller's handle is left as it is.
  int64_t handle = value_of(area_handle);
  int64_t rc = 0;
  void* area = VRXallocateMemoryFromContext(
      name.get(), &handle, static_cast<uint64_t>(value_of(words)) * kWordBytes, context.get(), &rc);
  if (rc == 0) {
    int64_t at = 0;
    rc = Get_Mem_Index(area, base, &at);
    set(index, at);
  }
  set(retcode, rc);
}

VRX_API void VRX_GET_MEMDATA_FRM_CNTXT(int64_t* area_name, int64_t* area_handle,
                                       int64_t* words, int64_t* context_name, void* base,
                                       int64_t* index, int64_t* retcode) {
  set(words, 0);
  FortranName name(area_name);
  FortranName context(context_name);
  int64_t handle = value_of(area_handle);
  void* memory = nullptr;
  uint64_t length = 0;
  int64_t rc = 0;
  VRXgetMemoryDataFromKeyContext(name.get(), &handle, context.get(), &memory, &length, &rc);
  if (rc == 0) {
    int64_t at = 0;
    rc = Get_Mem_Index(memory, base, &at);
    set(index, at);
    if (rc == 0) {
      set(words, static_cast<int64_t>(length / kWordBytes));
      if (name.get() != nullptr) set(area_handle, handle);
    }
  }
  set(retcode, rc);
}

VRX_API void VRX_FREE_MEMORY_FRM_CNTXT(int64_t* area_name, int64_t* area_handle, int64_t* unused,
                                       int64_t* context_name, int64_t* retcode) {
  (void)unused;
  FortranName name(area_name);
  FortranName context(context_name);
  const int64_t handle = value_of(area_handle);
  // The third argument does not locate an area: without a key there is
  // nothing this form can release.
  if (!namegiven(name.get()) && handle < 1) {
    set(retcode, KEYED_BAD_KEY);
    return;
  }
  int64_t rc = 0;
  VRXreleaseMemoryFromContext(name.get(), handle, context.get(), nullptr, &rc);
  set(retcode, rc);
}

VRX_API void VRX_PRNT_MEMARS_FRM_CNTXT(int64_t* context_name, int64_t* retcode) {
  FortranName context(context_name);
  int64_t rc = 0;
  VRXprintMemoryAreasFromContext(context.get(), &rc);
  set(retcode, rc);
}

}  // extern "C"
