// The upper-case forms as a C caller of them sees them: length checks and
// statuses, word-index answers, Fortran names, list maxima from the low 32
// bits, pool forms in words, trace lines, and the index-relative listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "memory_test_helpers.h"
#include "test_support.h"
#include "vrx_memory.h"

namespace {

using memory_test::format;
using memory_test::collect_trace;

using memory_test::collected;
using memory_test::ptr;

// The largest word count the length checks accept. Any case that passes this value plus one
// expects status 228, and PushWithPoolDebugLines expects the library's own debug line to name the
// same maximum.
constexpr int64_t kMaxWords = 2199023255544LL;

// The Fortran array that all index forms take as their base. Word index 1 is the address of base
// itself, so an area that starts 16 bytes past base has index 16 / 8 + 1 = 3.
alignas(16) int64_t base[4];

// The area at word index `idx` of `base`, as the caller's code reaches it.
int64_t* at(int64_t idx) {
  int64_t address = 0;
  // FIDX2PTR writes the address into an integer word rather than returning a pointer, so the word
  // is cast back here. Each test calls at() again after a resize, because the area can move.
  FIDX2PTR(base, &idx, &address);
  return reinterpret_cast<int64_t*>(address);
}

// A Fortran name: four characters in the first four bytes of each word,
// the other bytes as given (a caller's variables need not be blank there).
struct FName {
  // Two 8-byte words that hold one eight-character Fortran name, four characters at the start of
  // each word.
  int64_t w[2];
  // The first four characters go to bytes 0-3 and the next four go to bytes 8-11. For example,
  // "WORKAREA" gives "WORK" and "AREA". The argument needs at least eight readable characters, and
  // the filler goes into bytes 4-7 and 12-15.
  explicit FName(const char* eight, char filler = ' ') {
    char bytes[16];
    std::memset(bytes, filler, sizeof bytes);
    std::memcpy(bytes, eight, 4);
    std::memcpy(bytes + 8, eight + 4, 4);
    std::memcpy(w, bytes, sizeof bytes);
  }
  // Reads back only the two four-byte halves, so the filler bytes never appear in the result.
  std::string text() const {
    char bytes[16];
    std::memcpy(bytes, w, sizeof bytes);
    return std::string(bytes, 4) + std::string(bytes + 8, 4);
  }
  // True only when both padding halves are blanks. Tests fill an output name with 'x' or '.'
  // first, so this proves the library wrote blanks into the padding.
  bool blank_padded() const {
    char bytes[16];
    std::memcpy(bytes, w, sizeof bytes);
    return std::string(bytes + 4, 4) == "    " && std::string(bytes + 12, 4) == "    ";
  }
};

// Covers each refused length: a zero, a negative or an oversized word count, a zero or negative
// element count, and a count-times-element product over the maximum. For example, (kMaxWords / 2 +
// 1) * 2 is kMaxWords + 2, which gives 228 even though each factor alone is in range.
TEST(FortranAreas, LengthChecksGiveStatusesAndZeroOutputs) {
  struct Case {
    const char* what;
    std::function<int64_t(int64_t* out)> call;  // returns the status
    int64_t status;
  } cases[] = {
      {"FMALLC 0", [](int64_t* o) { int64_t w = 0, s; FMALLC(base, o, &w, &s); return s; }, 228},
      {"FMALLC -1", [](int64_t* o) { int64_t w = -1, s; FMALLC(base, o, &w, &s); return s; }, 228},
      {"FMALLC max+1", [](int64_t* o) { int64_t w = kMaxWords + 1, s; FMALLC(base, o, &w, &s); return s; }, 228},
      {"FMALLCP 0", [](int64_t* o) { int64_t w = 0, s; FMALLCP(o, &w, &s); return s; }, 228},
      {"FCALLC count 0", [](int64_t* o) { int64_t c = 0, e = 2, s; FCALLC(base, o, &c, &e, &s); return s; }, 2},
      {"FCALLC count -3", [](int64_t* o) { int64_t c = -3, e = 2, s; FCALLC(base, o, &c, &e, &s); return s; }, 2},
      {"FCALLC element 0", [](int64_t* o) { int64_t c = 2, e = 0, s; FCALLC(base, o, &c, &e, &s); return s; }, 3},
      {"FCALLC product", [](int64_t* o) { int64_t c = kMaxWords / 2 + 1, e = 2, s; FCALLC(base, o, &c, &e, &s); return s; }, 228},
      {"FCALLCP element -1", [](int64_t* o) { int64_t c = 1, e = -1, s; FCALLCP(o, &c, &e, &s); return s; }, 3},
  };
  for (const auto& c : cases) {
    // The output starts nonzero so that a 0 afterwards proves each refusing call still wrote its
    // output.
    int64_t out = 12345;
    EXPECT_EQ(c.call(&out), c.status) << c.what;
    EXPECT_EQ(out, 0) << c.what;
  }
  // Resizes refuse without touching the index or pointer.
  int64_t idx = 0, w = 4, s = 0;
  // A real 4-word area, so the resize cases below have a valid index that they must leave
  // unchanged.
  FMALLC(base, &idx, &w, &s);
  ASSERT_EQ(s, 0);
  struct Resize {
    int64_t words, status;
  } resizes[] = {{0, 2}, {-7, 2}, {kMaxWords + 1, 228}};
  for (const auto& r : resizes) {
    // The copy i and the pointer sentinel 77 let each case check that a refused resize writes
    // nothing back.
    int64_t i = idx, p = 77, words = r.words;
    FRALLC(base, &i, &words, &s);
    EXPECT_EQ(s, r.status) << r.words;
    EXPECT_EQ(i, idx) << r.words;
    FRALLCP(&p, &words, &s);
    EXPECT_EQ(s, r.status) << r.words;
    EXPECT_EQ(p, 77) << r.words;
  }
}

TEST(FortranAreas, IndexAnswersAndPointerForms) {
  int64_t idx = 0, words = 3, status = -9;
  FMALLC(base, &idx, &words, &status);
  ASSERT_EQ(status, 0);
  auto* area = at(idx);
  int64_t check = 0;
  // Get_Mem_Index must give back the same index that FMALLC returned, so that address and index
  // convert both ways against one base.
  ASSERT_EQ(Get_Mem_Index(area, base, &check), 0);
  EXPECT_EQ(check, idx);
  area[0] = 1;
  area[2] = 3;

  int64_t bigger = 1000;
  // Grows the area from 3 to 1000 words. Words 0 and 2 must survive the move, and the pointer is
  // taken again from the new index.
  FRALLC(base, &idx, &bigger, &status);
  ASSERT_EQ(status, 0);
  area = at(idx);
  EXPECT_EQ(area[0], 1);
  EXPECT_EQ(area[2], 3);
  // Word 999 is the last of the 1000 words requested.
  area[999] = 9;  // the whole new length is the caller's

  // A successful release sets the caller's index to 0, which is what makes the second FFREE below
  // harmless.
  FFREE(base, &idx, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(idx, 0);
  // Index 0 names no area: releasing it again does nothing, resizing it
  // makes a new area.
  FFREE(base, &idx, &status);
  EXPECT_EQ(status, 0);
  // A zero index makes the resize allocate a new area of `words` (3) words.
  FRALLC(base, &idx, &words, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(idx, 0);

  int64_t p = 0, count = 4, element = 2;
  // Asks for 4 elements of 2 words, which is 8 words, and every one of the 8 must read as zero.
  FCALLCP(&p, &count, &element, &status);
  ASSERT_EQ(status, 0);
  auto* zeroed = reinterpret_cast<int64_t*>(p);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(zeroed[i], 0);
  // Resizes through the pointer variable; FFREEP below then sets that variable to 0.
  FRALLCP(&p, &words, &status);
  EXPECT_EQ(status, 0);
  FFREEP(&p, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p, 0);
}

TEST(FortranAreas, ReleaseOfAnUnknownAreaIsRefusedWithBoundsChecking) {
  // In bounds mode the library tracks each live area, so it can refuse a release of one it no
  // longer knows.
  vrx_test::set_env("MEMOPTS", "bounds");
  int64_t idx = 0, words = 2, status = 0;
  FMALLC(base, &idx, &words, &status);
  ASSERT_EQ(status, 0);
  // The copy keeps the index, because the first FFREE sets idx to 0.
  int64_t again = idx;
  FFREE(base, &idx, &status);
  ASSERT_EQ(status, 0);
  FFREE(base, &again, &status);
  EXPECT_EQ(status, -2);
  EXPECT_NE(again, 0) << "the index stays when the release fails";
  // An address that was never handed out; the refusal must leave the variable at 0x1000.
  int64_t p = 0x1000;
  FFREEP(&p, &status);
  EXPECT_EQ(status, -2);
  EXPECT_EQ(p, 0x1000);
}

TEST(FortranAreas, TraceLines) {
  vrx_test::set_env("MEMOPTS", "trace");
  collect_trace();
  // FCALLC gets count 2 and element 3, so its trace reports 2 * 3 = 6 words, the same as `bigger`.
  int64_t idx = 0, words = 5, status = 0, count = 2, element = 3, p = 0, bigger = 6;
  FMALLC(base, &idx, &words, &status);
  // Each address is captured right after its call, because later resizes and releases move or
  // invalidate the areas.
  const void* a = at(idx);
  int64_t idx2 = 0;
  FCALLC(base, &idx2, &count, &element, &status);
  const void* b = at(idx2);
  // FRALLC rewrites idx, so the index before and after the resize are both kept for the FRALLC and
  // FFREE lines.
  const int64_t old_idx = idx;
  FRALLC(base, &idx, &bigger, &status);
  const void* c = at(idx);
  const int64_t new_idx = idx;
  FFREE(base, &idx, &status);
  FMALLCP(&p, &words, &status);
  const void* d = reinterpret_cast<void*>(p);
  FRALLCP(&p, &bigger, &status);
  const void* e = reinterpret_cast<void*>(p);
  FFREEP(&p, &status);
  FCALLCP(&p, &count, &element, &status);
  const void* f = reinterpret_cast<void*>(p);
  // One line per call, in call order. The FFREE line names area c and the new index, because the
  // release follows the resize.
  const std::vector<std::string> expected = {
      format("FMALLC: leng = 5 words, area at %s, index is %lld.", ptr(a).c_str(),
             static_cast<long long>(old_idx)),
      format("FCALLC: leng = 6 words, area at %s, index is %lld.", ptr(b).c_str(),
             static_cast<long long>(idx2)),
      format("FRALLC: Initial area at %s, index is %lld, new leng = 6 words, new area at %s, "
             "index is %lld.",
             ptr(a).c_str(), static_cast<long long>(old_idx), ptr(c).c_str(),
             static_cast<long long>(new_idx)),
      format("FFREE: Released area at %s, index is %lld.", ptr(c).c_str(),
             static_cast<long long>(new_idx)),
      format("FMALLCP: leng = 5 words, area at %s.", ptr(d).c_str()),
      format("FRALLCP: Initial area at %s, new leng = 6 words, new area at %s.", ptr(d).c_str(),
             ptr(e).c_str()),
      format("FFREEP: Released area at %s.", ptr(e).c_str()),
      format("FCALLCP: leng = 6 words, area at %s.", ptr(f).c_str()),
  };
  EXPECT_EQ(collected(), expected);
}

TEST(FortranContexts, NamesHandlesAndCallerNames) {
  vrx_test::set_env("MEMOPTS", "trace");
  int64_t h = 0, status = -9;
  // The filler 'q' puts non-blank bytes in the padding; the lookup below with '\0' filler must
  // still find the same context.
  FName work("WORKAREA", 'q');
  SMCNTX(work.w, &h, &status);
  ASSERT_EQ(status, 0);
  // The exact handle this test expects the library to return for this push.
  EXPECT_EQ(h, 0x200801);
  // The same name with other filler bytes is the same context.
  FName again("WORKAREA", '\0');
  int64_t exists = 0;
  // FCTXEST writes 1 for an existing name and -1 when the first word is zero, whatever the second
  // word holds.
  FCTXEST(again.w, &exists);
  EXPECT_EQ(exists, 1);
  int64_t zero_word[2] = {0, 0x41414141};
  FCTXEST(zero_word, &exists);
  EXPECT_EQ(exists, -1);

  int64_t ht = 0;
  SMCNTX(zero_word, &ht, &status);  // a zero first word: a new temporary context
  ASSERT_EQ(status, 0);
  // The ten bits starting at bit 11 of a temporary context's handle must read 1023.
  EXPECT_EQ((ht >> 11) & 0x3FF, 1023);

  // FSNPCTX pushes only a new name: an existing name gives status 1, and a zero first word gives
  // -1.
  FSNPCTX(again.w, &h, &status);
  EXPECT_EQ(status, 1);
  FSNPCTX(zero_word, &h, &status);
  EXPECT_EQ(status, -1);

  // One word allocated in the temporary context, which is current at this point.
  int64_t idx = 0, words = 1;
  FMALLC(base, &idx, &words, &status);
  const void* area = at(idx);
  // Collecting starts after the allocation, so the last line must come from the pop.
  collect_trace();
  PMCNTX(&status);  // pops and frees the temporary context's area
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(collected().empty());
  EXPECT_EQ(collected().back(), "PMCNTX (freeallcontextareas): Released area at " + ptr(area) + ".");

  // After the pop WORKAREA is current again, so this area belongs to it and FRMALL on its handle
  // releases it.
  FMALLC(base, &idx, &words, &status);
  area = at(idx);
  collected().clear();
  int64_t hw = 0x200801;
  FRMALL(&hw, &status);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(collected().empty());
  EXPECT_EQ(collected().back(), "FRMALL (freeallcontextareas): Released area at " + ptr(area) + ".");

  // The cases run in table order. The last one expects the base to be current, which follows from
  // the case before it deleting WORKAREA, the current context.
  struct Case {
    const char* what;
    std::function<void(int64_t*)> call;
    int64_t status;
  } cases[] = {
      {"RMCNTX of a never-pushed handle", [](int64_t* s) { int64_t x = 0x400802; RMCNTX(&x, s); }, 212},
      {"DMCNTX of handle 0", [](int64_t* s) { int64_t x = 0; DMCNTX(&x, s); }, 214},
      {"DMCNTX of the base", [](int64_t* s) { int64_t x = -1; DMCNTX(&x, s); }, 213},
      {"FRMALL of an unknown handle", [](int64_t* s) { int64_t x = 0x7FF; FRMALL(&x, s); }, 210},
      {"DMCNTX of the current context", [](int64_t* s) { int64_t x = 0x200801; DMCNTX(&x, s); }, 0},
      {"PMCNTX on the base", [](int64_t* s) { PMCNTX(s); }, 211},
  };
  for (const auto& c : cases) {
    int64_t s = -99;
    c.call(&s);
    EXPECT_EQ(s, c.status) << c.what;
  }
}

// Each form passes the caller name its table row gives to the inner steps it
// causes, and their trace lines carry it.
TEST(FortranContexts, CallerNamesInTheTracesOfInnerSteps) {
  // trace2 makes the inner steps write their own lines, each tagged with the name of the form that
  // caused them.
  vrx_test::set_env("MEMOPTS", "trace2");
  // Each pool is 9000 words and aligned to 1024 bytes. They are static so they outlive the lambdas
  // that connect them.
  alignas(1024) static int64_t pool_a[9000];
  alignas(1024) static int64_t pool_b[9000];
  struct Case {
    const char* what;
    std::function<std::string()> run;  // returns the line the step must write
  } cases[] = {
      {"RMCNTX", [] {
         int64_t h = 0, s = 0, zero[2] = {0, 0}, p = 0, one = 1, base_h = -1;
         SMCNTX(zero, &h, &s);
         FMALLCP(&p, &one, &s);
         collected().clear();
         // Handle -1 names the base. Removing down to it releases the area in the temporary
         // context pushed above.
         RMCNTX(&base_h, &s);
         return "RMCNTX (freeallcontextareas): Released area at " + ptr(reinterpret_cast<void*>(p)) + ".";
       }},
      {"DMCNTX", [] {
         int64_t h = 0, s = 0, p = 0, one = 1;
         FName n("DOOMED  ");
         SMCNTX(n.w, &h, &s);
         FMALLCP(&p, &one, &s);
         // The context is popped before DMCNTX deletes it by handle, and the deletion releases its
         // one-word area.
         PMCNTX(&s);
         collected().clear();
         DMCNTX(&h, &s);
         return "DMCNTX (freeallcontextareas): Released area at " + ptr(reinterpret_cast<void*>(p)) + ".";
       }},
      {"FRMMPL", [] {
         int64_t h = 0, s = 0, p = 0, one = 1, w = 9000, f = 3;
         FName n("POOLA   ");
         SMCNTXP(n.w, &h, pool_a, &w, &f, &s);
         FMALLCP(&p, &one, &s);
         collected().clear();
         // The area came out of pool_a, so disconnecting the pool releases it. The pop afterwards
         // keeps the next case from starting inside POOLA.
         FRMMPL(&h, pool_a, &s);
         PMCNTX(&s);
         return "FRMMPL (disconnectmempool): Releasing area at " + ptr(reinterpret_cast<void*>(p)) + ".";
       }},
      {"FRMMPLP", [] {
         int64_t h = 0, s = 0, p = 0, one = 1, w = 9000, f = 3, zero = 0;
         int64_t pool = reinterpret_cast<int64_t>(pool_b);
         FName n("POOLB   ");
         SMCNTXPP(n.w, &h, &pool, &w, &f, &s);
         FMALLCP(&p, &one, &s);
         collected().clear();
         // Handle 0 with the pool given by pointer variable; the line must name FRMMPLP as the
         // caller.
         FRMMPLP(&zero, &pool, &s);
         PMCNTX(&s);
         return "FRMMPLP (disconnectmempool): Releasing area at " + ptr(reinterpret_cast<void*>(p)) + ".";
       }},
      {"FRALLC", [] {
         int64_t idx = 0, s = 0, two = 2, nine = 9;
         FMALLC(base, &idx, &two, &s);
         const void* old = at(idx);
         collected().clear();
         FRALLC(base, &idx, &nine, &s);
         // Nine words at 8 bytes each give the 72 in the expected line.
         return "FRALLC: New length is 72, original area at " + ptr(old) + ".";
       }},
      // The release forms name no caller of their own: the inner step
      // carries the name of the operation they wrap.
      {"FFREE", [] {
         int64_t idx = 0, s = 0, two = 2;
         FMALLC(base, &idx, &two, &s);
         const void* area = at(idx);
         collected().clear();
         FFREE(base, &idx, &s);
         return "Release_Memory: Releasing area at " + ptr(area) + ".";
       }},
      {"FFREEP", [] {
         int64_t p = 0, s = 0, two = 2;
         FMALLCP(&p, &two, &s);
         const void* area = reinterpret_cast<void*>(p);
         collected().clear();
         FFREEP(&p, &s);
         return "Release_Memory: Releasing area at " + ptr(area) + ".";
       }},
      {"FRALLCP", [] {
         int64_t p = 0, s = 0, two = 2, nine = 9;
         FMALLCP(&p, &two, &s);
         const void* old = reinterpret_cast<void*>(p);
         collected().clear();
         FRALLCP(&p, &nine, &s);
         return "FRALLCP: New length is 72, original area at " + ptr(old) + ".";
       }},
  };
  // Collection is switched on once; each case clears it just before the step it checks.
  collect_trace();
  for (const auto& c : cases) {
    const std::string line = c.run();
    // The expected line may appear anywhere among the collected lines, because a step can write
    // several.
    EXPECT_NE(std::find(collected().begin(), collected().end(), line), collected().end())
        << c.what << ": no line \"" << line << "\"";
  }
}

TEST(FortranQueries, ContextDataWithPoolIndexOrPointer) {
  alignas(1024) static int64_t pool[16384];
  // Flags 3 is the value FICRCTX must report back below.
  int64_t h = 0, status = 0, words = 16384, flags = 3;
  FName name("POOLCTX ");
  SMCNTXP(name.w, &h, pool, &words, &flags, &status);
  ASSERT_EQ(status, 0);

  // Pre-filled with 'x', so the blank padding and the name check prove the query wrote both words.
  FName out("xxxxxxxx", 'x');
  int64_t hout = 0, areas = -1, pidx = 0, fl = 0;
  FICRCTX(out.w, &hout, &areas, base, &pidx, &fl, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out.text(), "POOLCTX ");
  EXPECT_TRUE(out.blank_padded());
  EXPECT_EQ(hout, h);
  EXPECT_EQ(areas, 0);
  // The pool index is the byte distance from base divided by 8, plus 1. A pool 80 bytes past base
  // would be index 11.
  EXPECT_EQ(pidx, (reinterpret_cast<char*>(pool) - reinterpret_cast<char*>(base)) / 8 + 1);
  EXPECT_EQ(fl, 3);
  int64_t pptr = 0;
  FICRCTXP(out.w, &hout, &areas, &pptr, &fl, &status);
  EXPECT_EQ(pptr, reinterpret_cast<int64_t>(pool));

  // The base context has no pool: index -1, pointer 0; by handle.
  FName blank("        ");
  int64_t hb = -1;
  // A blank name with handle -1 selects the base, whose name comes back as " *BASE* ". With no
  // pool, the index form gives -1 and the pointer form gives 0.
  FISPCTX(blank.w, &hb, &areas, base, &pidx, &fl, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(blank.text(), " *BASE* ");
  EXPECT_EQ(pidx, -1);
  FISPCTXP(blank.w, &hb, &areas, &pptr, &fl, &status);
  EXPECT_EQ(pptr, 0);

  FName missing("NOSUCH  ");
  int64_t hm = 5;
  // An unknown name gives status 210, and both the name words and the handle variable (5) stay as
  // passed.
  FISPCTX(missing.w, &hm, &areas, base, &pidx, &fl, &status);
  EXPECT_EQ(status, 210);
  EXPECT_EQ(missing.text(), "NOSUCH  ") << "outputs only on success";
  EXPECT_EQ(hm, 5);
}

TEST(FortranQueries, ListsReadTheirMaximumFromTheLow32Bits) {
  // Bounds mode is switched on for the area listings below.
  vrx_test::set_env("MEMOPTS", "bounds");
  int64_t h = 0, status = 0;
  FName name("LISTS   ");
  SMCNTX(name.w, &h, &status);
  int64_t i1 = 0, i2 = 0, i3 = 0, w1 = 3, w2 = 1, w3 = 2;
  FMALLC(base, &i1, &w1, &status);
  FMALLC(base, &i2, &w2, &status);
  FMALLC(base, &i3, &w3, &status);

  int64_t max = (int64_t{1} << 32) | 2;  // upper half ignored: 2
  int64_t idx[3] = {0, 0, 0}, len[3] = {0, 0, 0}, count = 0;
  // count reports all 3 areas while only max (2) pairs are stored, so idx[2] keeps its 0.
  FGCTXAR(name.w, &h, base, &max, idx, len, &count, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(idx[2], 0) << "only two stored";
  // The stored pairs must be the two lowest indexes in ascending order, as the sorted list of all
  // three shows.
  std::vector<std::pair<int64_t, int64_t>> got = {{idx[0], len[0]}, {idx[1], len[1]}};
  std::vector<std::pair<int64_t, int64_t>> all = {{i1, 3}, {i2, 1}, {i3, 2}};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(got[0], all[0]);
  EXPECT_EQ(got[1], all[1]);

  int64_t handles[2] = {0, 0};
  int64_t zero = 0;
  // Lists handles of contexts with this name, so one entry is expected.
  FGCTXHD(name.w, &max, handles, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 1);
  // A null count pointer gives status 227 in each list form: FGCTXHD, FGCTXAR and FLSMPL.
  FGCTXHD(name.w, &max, handles, nullptr, &status);
  EXPECT_EQ(status, 227);
  FGCTXAR(name.w, &h, base, &zero, idx, len, nullptr, &status);
  EXPECT_EQ(status, 227);
  FLSMPL(base, &zero, idx, len, idx, handles, nullptr, &status);
  EXPECT_EQ(status, 227);
  FName missing("NOSUCH  ");
  count = 9;
  // The count is preset to 9 and must be zeroed on the 210 refusal.
  FGCTXAR(missing.w, &zero, base, &max, idx, len, &count, &status);
  EXPECT_EQ(status, 210);
  EXPECT_EQ(count, 0);
}

TEST(FortranQueries, GeneratedNameAsTwoWords) {
  int64_t prefix = 0x20202020'20626178LL;  // "xab" then blanks: only four bytes count
  FName out("........", '.');
  // The prefix comes back upper-cased with a five-digit number, and bytes 4-7 and 12-15 come back
  // blank.
  FGCTXNM(&prefix, out.w);
  EXPECT_EQ(out.text(), "XAB00000");
  EXPECT_TRUE(out.blank_padded());
  int64_t none = 0;
  FGCTXNM(&none, out.w);
  // A zero prefix gives "MEM". The number part counts up across calls: the first call gave 00000
  // and this one 00001.
  EXPECT_EQ(out.text(), "MEM00001");
}

TEST(FortranPools, LengthsInWordsPointerFormsAndStatuses) {
  alignas(1024) static int64_t pool[20000];
  alignas(1024) static int64_t other[9000];
  int64_t h = 0, status = 0, words = 20000, flags = 3;
  FName name("PP      ");
  int64_t pptr = reinterpret_cast<int64_t>(pool);
  // The pool is passed through a pointer variable. Sizes come back in words, 20000 in both forms.
  SMCNTXPP(name.w, &h, &pptr, &words, &flags, &status);
  ASSERT_EQ(status, 0);
  int64_t size = 0;
  FIMEMPZP(&pptr, &size, &status);
  EXPECT_EQ(size, 20000);
  FIMEMPZ(pool, &size, &status);
  EXPECT_EQ(size, 20000);

  int64_t p = 0, one = 1;
  FMALLCP(&p, &one, &status);
  ASSERT_EQ(status, 0);
  // An area from the pool lies strictly inside the pool's byte range, pptr to pptr + 160000.
  EXPECT_GT(p, pptr);
  EXPECT_LT(p, pptr + 20000 * 8);

  // names holds two words for each of the max = 4 names.
  int64_t largest = 0, max = 4, names[8] = {}, handles[4] = {}, fl[4] = {}, count = 0;
  // One context uses the pool, and the largest block reported is 20000 words.
  FIMEMPLP(&pptr, &largest, &max, names, handles, fl, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(largest, 20000);
  EXPECT_EQ(handles[0], h);
  EXPECT_EQ(fl[0], 3);
  // `other` is connected to no context, so the list is empty with status 0.
  FIMEMPL(other, &largest, &max, names, handles, fl, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 0);

  int64_t optr = reinterpret_cast<int64_t>(other), result = -1;
  // The two argument orders give different answers: 2 for (pool, other) and 1 for (other, pool).
  FIMEMPNSP(&pptr, &optr, &result);
  EXPECT_EQ(result, 2);
  FIMEMPNS(other, pool, &result);
  EXPECT_EQ(result, 1);

  struct Case {
    const char* what;
    std::function<void(int64_t*)> call;
    int64_t status;
  } cases[] = {
      {"FADMPL 8191 words", [&](int64_t* s) { int64_t w = 8191, f = 3; FADMPL(&h, other, &w, &f, s); }, 219},
      {"FADMPL negative words", [&](int64_t* s) { int64_t w = -1, f = 3; FADMPL(&h, other, &w, &f, s); }, 228},
      {"FADMPLP unknown handle", [&](int64_t* s) { int64_t w = 9000, f = 3; FADMPLP(&optr, &optr, &w, &f, s); }, 210},
      {"FADMPL flags 4", [&](int64_t* s) { int64_t w = 9000, f = 4; FADMPL(&h, other, &w, &f, s); }, 216},
      {"FRMMPLP handle 0, null pool", [&](int64_t* s) { int64_t z = 0, n = 0; FRMMPLP(&z, &n, s); }, 225},
      {"FSNPCTXP existing name", [&](int64_t* s) { int64_t hh, w = 9000, f = 3; FSNPCTXP(name.w, &hh, other, &w, &f, s); }, 1},
      {"FSNPCTXPP blank name", [&](int64_t* s) { int64_t hh, z[2] = {0, 0}, w = 9000, f = 3; FSNPCTXPP(z, &hh, &optr, &w, &f, s); }, -1},
      {"FSNPCTXP too long", [&](int64_t* s) { int64_t hh, w = kMaxWords + 1, f = 3; FSNPCTXP(name.w, &hh, other, &w, &f, s); }, 228},
      {"FRMMPL of the context's pool", [&](int64_t* s) { FRMMPL(&h, nullptr, s); }, 0},
  };
  // The lambdas capture h, name and optr by reference. The last case disconnects the pool, so the
  // size query afterwards gives 0.
  for (const auto& c : cases) {
    int64_t s = -99;
    c.call(&s);
    EXPECT_EQ(s, c.status) << c.what;
  }
  FIMEMPZ(pool, &size, &status);
  EXPECT_EQ(size, 0) << "removed";
}

TEST(FortranPools, NullPointerVariablesGetStatusesNotCrashes) {
  int64_t null_ptr = 0, h = 0, status = 0, words = 9000, flags = 3;
  FName name("NULLS   ");
  SMCNTXPP(name.w, &h, &null_ptr, &words, &flags, &status);
  // A null pool pointer variable only pushes the context, so every later case runs with NULLS
  // current.
  ASSERT_EQ(status, 0) << "a null pool pushes only";
  struct Case {
    const char* what;
    std::function<void(int64_t*)> call;
    int64_t status;
  } cases[] = {
      {"FADMPLP null pool", [&](int64_t* s) { FADMPLP(&h, &null_ptr, &words, &flags, s); }, 217},
      {"FIMEMPNSP null first", [&](int64_t* s) { FIMEMPNSP(&null_ptr, &h, s); }, 217},
      {"FRMMPLP handle 0, null pool", [&](int64_t* s) { int64_t z = 0; FRMMPLP(&z, &null_ptr, s); }, 225},
      {"FRMMPLP own context without pool", [&](int64_t* s) { FRMMPLP(&h, &null_ptr, s); }, 0},
      {"FFREEP of a null pointer", [&](int64_t* s) { int64_t p = 0; FFREEP(&p, s); }, 0},
      {"FIMEMPZP null pool", [&](int64_t* s) { int64_t w = -1; FIMEMPZP(&null_ptr, &w, s); if (w != 0) *s = 99; }, 0},
      {"FIMEMPLP null pool", [&](int64_t* s) {
         int64_t largest = -1, max = 2, names[4], handles[2], fl[2], count = -1;
         FIMEMPLP(&null_ptr, &largest, &max, names, handles, fl, &count, s);
         // The same folding checks that both the count and the largest block come back as 0.
         if (count != 0 || largest != 0) *s = 99; }, 0},
  };
  for (const auto& c : cases) {
    int64_t s = -99;
    c.call(&s);
    EXPECT_EQ(s, c.status) << c.what;
  }
  // A null pointer variable to FRALLCP is a new area, as for the value form.
  int64_t p = 0, two = 2;
  FRALLCP(&p, &two, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(p, 0);
}

// A push that succeeds stays made when the pool is refused afterwards (as
// with the value forms), so the refusal comes with the pushed context's
// handle; a refused push leaves the handle variable alone.
TEST(FortranPools, RefusedPoolKeepsThePushAndReturnsItsHandle) {
  // small is one word short of the 8192 words the 8192-word pool in AreaListingWithIndexes is
  // accepted with, so connecting it gives 219.
  alignas(1024) static int64_t small[8191];
  alignas(1024) static int64_t big[9000];
  int64_t small_ptr = reinterpret_cast<int64_t>(small);
  int64_t big_ptr = reinterpret_cast<int64_t>(big);
  FName made_here("MADEHERE");
  int64_t existing_h = 0, status = 0;
  // MADEHERE is created and popped again, so it exists without being current; FSNPCTXP of that
  // name then refuses with 1.
  SMCNTX(made_here.w, &existing_h, &status);
  ASSERT_EQ(status, 0);
  PMCNTX(&status);
  ASSERT_EQ(status, 0);

  struct Case {
    const char* what;
    std::function<void(int64_t* name, int64_t* h, int64_t* s)> call;
    const char* name;
    int64_t status;
    bool pushed;
  } cases[] = {
      {"SMCNTXP 8191 words", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = 8191, f = 3; SMCNTXP(n, h, small, &w, &f, s); }, "SHORT   ", 219, true},
      {"SMCNTXPP 8191 words", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = 8191, f = 3; SMCNTXPP(n, h, &small_ptr, &w, &f, s); }, "SHORTP  ", 219, true},
      {"SMCNTXP flags 4, temporary", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = 9000, f = 4; SMCNTXP(n, h, big, &w, &f, s); }, "        ", 216, true},
      {"FSNPCTXP flags 8", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = 9000, f = 8; FSNPCTXP(n, h, big, &w, &f, s); }, "NEWFLAGS", 216, true},
      {"FSNPCTXPP 8191 words", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = 8191, f = 3; FSNPCTXPP(n, h, &small_ptr, &w, &f, s); }, "NEWSHORT", 219, true},
      {"SMCNTXPP length above the maximum", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = kMaxWords + 1, f = 3; SMCNTXPP(n, h, &big_ptr, &w, &f, s); }, "TOOLONG ", 228, false},
      {"FSNPCTXP of an existing name", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = 9000, f = 3; FSNPCTXP(n, h, big, &w, &f, s); }, "MADEHERE", 1, false},
      {"FSNPCTXPP negative length", [&](int64_t* n, int64_t* h, int64_t* s) { int64_t w = -1, f = 3; FSNPCTXPP(n, h, &big_ptr, &w, &f, s); }, "NEGATIVE", 228, false},
  };
  for (const auto& c : cases) {
    FName name(c.name);
    // 0x5A5A shows whether the call wrote a handle; a refused push must leave it unchanged.
    int64_t h = 0x5A5A, s = -99;
    c.call(name.w, &h, &s);
    EXPECT_EQ(s, c.status) << c.what;
    FName current("........");
    int64_t hc = 0, areas = 0, pool = -1, flags = -1, qs = -1;
    // Each case reads back whatever context is current after the call.
    FICRCTXP(current.w, &hc, &areas, &pool, &flags, &qs);
    ASSERT_EQ(qs, 0);
    if (c.pushed) {
      // A blank-named temporary context is reported as " *TEMP* ".
      const std::string shown = c.name[0] == ' ' ? " *TEMP* " : c.name;
      EXPECT_EQ(current.text(), shown) << c.what;
      EXPECT_EQ(h, hc) << c.what << ": the handle of the context left pushed";
      EXPECT_NE(h, 0) << c.what;
      EXPECT_EQ(pool, 0) << c.what << ": no pool connected";
      // Pops each context left pushed, so the next case starts from the base again.
      PMCNTX(&s);
      EXPECT_EQ(s, 0) << c.what;
    } else {
      EXPECT_EQ(current.text(), " *BASE* ") << c.what << ": nothing pushed";
      EXPECT_EQ(h, 0x5A5A) << c.what;
    }
  }
}

TEST(FortranPools, PushWithPoolDebugLines) {
  vrx_test::set_env("MEMOPTS", "debug");
  alignas(1024) static int64_t pool[9000];
  collect_trace();
  int64_t h = 0, status = 0, words = kMaxWords + 1, flags = 3;
  FName name("DBG     ");
  SMCNTXP(name.w, &h, pool, &words, &flags, &status);
  EXPECT_EQ(status, 228);
  ASSERT_GE(collected().size(), 2u);
  // The value form writes two lines for the oversized length: the length it received, then the
  // refusal against the maximum.
  EXPECT_EQ(collected()[collected().size() - 2], "In SMCNTXP, arealeng = 2199023255545.");
  EXPECT_EQ(collected().back(),
            "   arealeng = 2199023255545 too large (MAXIMUM_MEMORY_SIZE_WORDS = 2199023255544).");
  int64_t pptr = reinterpret_cast<int64_t>(pool);
  collected().clear();
  SMCNTXPP(name.w, &h, &pptr, &words, &flags, &status);
  EXPECT_EQ(status, 228);
  ASSERT_GE(collected().size(), 1u);
  // The pointer form's refusal line is matched exactly as written; its text differs from the value
  // form's line.
  EXPECT_EQ(collected().back(),
            "   arealeng = 2199023255545too large (MAXIMUM_MEMORY_SIZE_WORDS = 2199023255544).");

  collected().clear();
  words = -1;
  // A negative length pushes the context and skips the pool connection, so status is 0.
  SMCNTXP(name.w, &h, pool, &words, &flags, &status);
  EXPECT_EQ(status, 0) << "negative length: push only";
  bool after_setcontext = false, connected = false;
  // Scans all lines: the setcontext line must appear and no line may begin with the connectmempool
  // text.
  for (const auto& line : collected()) {
    after_setcontext |= line == "In SMCNTXP, after setcontext, jret = 0.";
    connected |= line.rfind("In SMCNTXP, calling connectmempool", 0) == 0;
  }
  EXPECT_TRUE(after_setcontext);
  EXPECT_FALSE(connected);
}

TEST(FortranDiagnostics, CheckFindsTheAreaByIndexAndOffsetInWords) {
  vrx_test::set_env("MEMOPTS", "bounds");
  int64_t h = 0, status = 0, idx = 0, words = 4;
  FName name("CHECKED ");
  SMCNTX(name.w, &h, &status);
  FMALLC(base, &idx, &words, &status);
  auto* area = at(idx);
  // The area is 4 words, so word 4 is the first word past its end.
  area[4] = 0;  // back guard

  int64_t found = 0, offset = 0, hout = 0;
  FName out("xxxxxxxx", 'x');
  // FMCHCK reports the damaged area by index against base, the offset in words (4), and the owning
  // context's name and handle.
  FMCHCK(base, &found, &offset, out.w, &hout, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(found, idx);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(out.text(), "CHECKED ");
  EXPECT_EQ(hout, h);

  int64_t pointer = 0;
  // The pointer form reports the same area by its address instead of an index.
  FMCHCKP(&pointer, &offset, out.w, &hout, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(pointer, reinterpret_cast<int64_t>(area));

  // The report of the refused allocation gives the index against the base.
  collect_trace();
  // idx2 starts nonzero, so its 0 afterwards shows the refused allocation wrote its output.
  int64_t idx2 = 5;
  FMALLC(base, &idx2, &words, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(idx2, 0);
  ASSERT_FALSE(collected().empty());
  // The first trace line gives the base address and the damaged area's index, not the index of the
  // refused call.
  EXPECT_EQ(collected()[0], format("Corrupted memory found.  Base address = %s, area index = %lld, "
                                   "failure offset = 4.",
                                   ptr(base).c_str(), static_cast<long long>(idx)));
}

TEST(FortranDiagnostics, AreaListingWithIndexes) {
  int64_t h = 0, status = 0, flags = 3;
  FName name("LISTED  ");
  FName inner("INNER   ");
  SMCNTX(name.w, &h, &status);
  int64_t idx = 0, n = 8192;
  FMALLC(base, &idx, &n, &status);  // an area used as a pool below
  auto* area = at(idx);
  int64_t hi = 0, area_ptr = reinterpret_cast<int64_t>(area);
  // The 8192-word area becomes INNER's pool, which sets the pool flag shown in the listing.
  SMCNTXPP(inner.w, &hi, &area_ptr, &n, &flags, &status);
  ASSERT_EQ(status, 0);
  collect_trace();
  // Lists the areas of LISTED, which owns only the area used as a pool. The index is shown in
  // decimal and then with %#llX.
  FMALST(base, &h, &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> expected = {
      "The context with name \"LISTED  \" has 1 associated memory area.",
      " FORTRAN index values for the memory areas are relative to address " + ptr(base) + ".",
      format(" Area 1 address = %s, FORTRAN index = %lld %#llX, \"Used as memory pool\" flag set.",
             ptr(area).c_str(), static_cast<long long>(idx), static_cast<unsigned long long>(idx)),
  };
  EXPECT_EQ(collected(), expected);

  collected().clear();
  int64_t unknown = 0x7FFFF;
  // An unknown handle gives -1 and writes no lines at all.
  FMALST(base, &unknown, &status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(collected().empty());
}

}  // namespace
