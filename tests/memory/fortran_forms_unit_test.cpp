// The FORTRAN index base: which Fortran forms and value forms set it to
// their base, which clear it and which leave it as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "memory/memory.h"

namespace {

using vrx::memory::memory_state;

// What an operation does to memory_state.fortran_index_base: sets it to the caller's base, sets it
// to null, or leaves it unchanged.
enum class Effect { sets, clears, keeps };

// The base the index forms pass in; previous_array is the value planted before each call, so it
// can be told apart.
alignas(16) int64_t base_array[8];
alignas(16) int64_t previous_array[8];

TEST(FortranIndexBase, SetClearedOrKeptPerOperation) {
  // All cases share these variables by reference and run in table order, so an index or handle
  // written by one call is what the next call sees.
  int64_t st = 0, idx = 0, h = 0, n = 0, words = 4, one = 1, zero = 0, out[16] = {};
  int64_t name[2] = {0, 0};
  uint64_t handle = 0;
  char text[9] = "";
  int32_t count = 0;
  void* area = nullptr;
  int64_t offset = 0;
  struct Case {
    const char* what;
    std::function<void()> call;
    Effect effect;
  } cases[] = {
      {"FMALLC", [&] { FMALLC(base_array, &idx, &words, &st); }, Effect::sets},
      {"FCALLC", [&] { FCALLC(base_array, &idx, &one, &words, &st); }, Effect::sets},
      {"FRALLC", [&] { FRALLC(base_array, &idx, &words, &st); }, Effect::sets},
      {"FFREE", [&] { FFREE(base_array, &idx, &st); }, Effect::sets},
      {"FMCHCK", [&] { FMCHCK(base_array, &idx, &n, name, &h, &st); }, Effect::sets},
      {"FMALST", [&] { FMALST(base_array, &zero, &st); }, Effect::sets},
      {"FMALLC refused", [&] { FMALLC(base_array, &idx, &zero, &st); }, Effect::sets},
      {"FMALLCP", [&] { FMALLCP(&idx, &words, &st); }, Effect::clears},
      {"FFREEP", [&] { FFREEP(&zero, &st); }, Effect::clears},
      {"FMCHCKP", [&] { FMCHCKP(&idx, &n, name, &h, &st); }, Effect::clears},
      {"SMCNTX", [&] { SMCNTX(name, &h, &st); }, Effect::clears},
      {"PMCNTX", [&] { PMCNTX(&st); }, Effect::clears},
      {"RMCNTX", [&] { RMCNTX(&h, &st); }, Effect::clears},
      {"FRMALL", [&] { FRMALL(&h, &st); }, Effect::clears},
      {"DMCNTX", [&] { DMCNTX(&zero, &st); }, Effect::clears},
      {"FRMMPL", [&] { FRMMPL(&zero, nullptr, &st); }, Effect::clears},
      {"FADMPL", [&] { FADMPL(&zero, out, &zero, &zero, &st); }, Effect::clears},
      {"FADMPL refused length", [&] { int64_t w = -1; FADMPL(&zero, out, &w, &zero, &st); }, Effect::clears},
      {"FSNPCTXP refused length", [&] { int64_t w = -1; FSNPCTXP(name, &h, out, &w, &one, &st); }, Effect::clears},
      {"FSNPCTXPP refused length", [&] { int64_t w = -1; FSNPCTXPP(name, &h, &zero, &w, &one, &st); }, Effect::clears},
      {"SMCNTXP push only", [&] { int64_t w = -1; SMCNTXP(name, &h, out, &w, &one, &st); }, Effect::clears},
      {"FRALLCP", [&] { FRALLCP(&zero, &zero, &st); }, Effect::clears},
      {"FCALLCP", [&] { FCALLCP(&idx, &zero, &one, &st); }, Effect::clears},
      {"Check_Memory", [&] { Check_Memory(&area, &offset, text, &handle); }, Effect::clears},
      {"Print_Context_Areas", [&] { Print_Context_Areas(0x7FFFF); }, Effect::clears},
      {"Release_Memory", [&] { Release_Memory(nullptr); }, Effect::clears},
      {"FGCTXAR", [&] { FGCTXAR(name, &zero, base_array, &zero, out, out, &n, &st); }, Effect::keeps},
      {"FICRCTX", [&] { FICRCTX(name, &h, &n, base_array, &idx, &n, &st); }, Effect::keeps},
      {"FLSMPL", [&] { FLSMPL(base_array, &zero, out, out, out, out, &n, &st); }, Effect::keeps},
      {"FCTXEST", [&] { FCTXEST(name, &n); }, Effect::keeps},
      {"FGCTXNM", [&] { FGCTXNM(&zero, out); }, Effect::keeps},
      {"FISPCTX", [&] { int64_t hb = -1; FISPCTX(out, &hb, &n, base_array, &idx, &n, &st); }, Effect::keeps},
      {"FGCTXHD", [&] { FGCTXHD(name, &zero, out, &n, &st); }, Effect::keeps},
      {"FIMEMPL", [&] { FIMEMPL(out, &n, &zero, out, out, out, &n, &st); }, Effect::keeps},
      {"FIMEMPZ", [&] { FIMEMPZ(out, &n, &st); }, Effect::keeps},
      {"FIMEMPNS", [&] { FIMEMPNS(out, base_array, &n); }, Effect::keeps},
      {"FMCTRC", [&] { FMCTRC(); }, Effect::keeps},
      {"CHMIDX", [&] { CHMIDX(base_array, &zero, &one, &one, base_array, &zero, &idx, &n, &st); }, Effect::keeps},
      {"FGMEMS", [&] { int64_t code = 201, nw = 2; FGMEMS(&code, out, &nw, &n, &st); }, Effect::keeps},
      {"Get_Context_Handles", [&] { Get_Context_Handles("x", 0, nullptr, &count); }, Effect::keeps},
      {"Print_Stack_Trace", [&] { Print_Stack_Trace(); }, Effect::keeps},
      {"FIDX2PTR", [&] { FIDX2PTR(base_array, &one, &n); }, Effect::keeps},
      {"Get_Mem_Index", [&] { Get_Mem_Index(base_array, base_array, &n); }, Effect::keeps},
  };
  Set_Memory_Trace_File(nullptr);  // listings and traces go nowhere
  for (const auto& c : cases) {
    // Planting a known value before each call is what makes keeps checkable: that value must still
    // be there afterwards.
    memory_state.fortran_index_base = previous_array;
    c.call();
    // sets expects base_array, clears expects null, and keeps expects previous_array unchanged.
    const void* expected = c.effect == Effect::sets    ? static_cast<const void*>(base_array)
                           : c.effect == Effect::clears ? nullptr
                                                        : static_cast<const void*>(previous_array);
    EXPECT_EQ(memory_state.fortran_index_base, expected) << c.what;
  }
}

}  // namespace
