// Context pushes through the shared library: handle layout, names, the call
// counter, the stack depth and permanent-context limits, message texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "test_support.h"
#include "vrx_memory.h"

namespace {

// Handle fields: position in bits 0 to 10, context index in bits 11 to 20, call count in bits 21
// to 31.
uint64_t index_of(uint64_t h) { return (h >> 11) & 0x3FF; }
uint64_t position_of(uint64_t h) { return h & 0x7FF; }
uint64_t calls_of(uint64_t h) { return (h >> 21) & 0x7FF; }

TEST(ContextHandles, FirstPushesFollowTheBitLayout) {
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("alpha", &h), 0);
  // 0x200801 is (1 << 21) | (1 << 11) | 1: first call, index 1, stack position 1.
  EXPECT_EQ(h, 0x200801u);
  ASSERT_EQ(Set_Memory_Context("", &h), 0);
  // Temporaries take index 1023 and the base 1022; the call count and position grow by one with
  // each push.
  EXPECT_EQ(h, (2u << 21) | (1023u << 11) | 2u);
  ASSERT_EQ(Set_Memory_Context(" *BASE* ", &h), 0);
  EXPECT_EQ(h, (3u << 21) | (1022u << 11) | 3u);
}

TEST(ContextHandles, CallCounterWrapsAfter2047Pushes) {
  uint64_t first = 0, h = 0;
  ASSERT_EQ(Set_Memory_Context("ctx", &first), 0);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  // The same context pushed again counts calls 2 through 2047, the largest value of the 11-bit
  // field.
  for (int i = 2; i <= 2047; ++i) {
    ASSERT_EQ(Set_Memory_Context("ctx", &h), 0);
    ASSERT_EQ(calls_of(h), static_cast<uint64_t>(i));
    ASSERT_EQ(Pop_Memory_Context(), 0);
  }
  // The 2048th push wraps the count to 1; index and position repeat too, so the handle equals the
  // first.
  ASSERT_EQ(Set_Memory_Context("ctx", &h), 0);
  EXPECT_EQ(calls_of(h), 1u);
  EXPECT_EQ(h, first);  // equal handles recur after the wrap
  // The wrapped handle is still not the base handle.
  EXPECT_NE(h, ~0ULL);
}

TEST(ContextHandles, FullStackRefusesThePushAndChangesNothing) {
  uint64_t h = 0, last = 0;
  // Alternating permanent and temporary pushes fill positions 1 through 2047.
  for (int i = 1; i <= 2047; ++i) {
    ASSERT_EQ(Set_Memory_Context(i % 2 ? "odd" : nullptr, &last), 0) << i;
    ASSERT_EQ(position_of(last), static_cast<uint64_t>(i));
  }
  h = 12345;
  EXPECT_EQ(Set_Memory_Context("more", &h), 206);
  // A refused push writes 0 through the handle pointer.
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(Set_Memory_Context(nullptr, &h), 206);
  // The refused pushes left the stack as it was: the last activation is
  // current and popping all 2047 entries reaches the base context.
  void* a = Allocate_Memory(8);
  ASSERT_NE(a, nullptr);
  // The area a belongs to the last activation, so freeing all of its areas succeeds.
  EXPECT_EQ(Free_All_Areas(last), 0);
  for (int i = 0; i < 2047; ++i) ASSERT_EQ(Pop_Memory_Context(), 0) << i;
  // After 2047 pops the stack is empty and a further pop gives 211.
  EXPECT_EQ(Pop_Memory_Context(), 211);
}

TEST(ContextHandles, PermanentContextsStopAt1020) {
  uint64_t h = 0;
  // Each new name takes the next index, 1 through 1020; popping leaves the context defined.
  for (int i = 1; i <= 1020; ++i) {
    std::string name = "P" + std::to_string(i);
    ASSERT_EQ(Set_Memory_Context(name.c_str(), &h), 0) << name;
    ASSERT_EQ(index_of(h), static_cast<uint64_t>(i));
    ASSERT_EQ(Pop_Memory_Context(), 0);
  }
  h = 99;
  // The 1021st distinct name is refused with 207 and a zero handle.
  EXPECT_EQ(Set_Memory_Context("P1021", &h), 207);
  EXPECT_EQ(h, 0u);
  // Existing permanent contexts, temporaries and the base still push.
  ASSERT_EQ(Set_Memory_Context("P7", &h), 0);
  EXPECT_EQ(index_of(h), 7u);
  ASSERT_EQ(Set_Memory_Context(nullptr, &h), 0);
  EXPECT_EQ(index_of(h), 1023u);
}

// Two names that make the same context push the same index.
TEST(ContextNames, NamesAreCutUpperCasedAndEndAtOtherCharacters) {
  // "*base*" without the surrounding blanks is an ordinary permanent name, unlike " *BASE* ".
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"abc", "ABC", true},
      {"a-b", "A", true},
      {"abcdefghij", "ABCDEFGH", true},
      {"abcdefgh", "abcdefgi", false},
      {"x y", "X", true},
      {"*base*", "*BASE*", true},
      {"Q1*", "q1*", true},
  };
  for (const Case& c : cases) {
    uint64_t ha = 0, hb = 0;
    ASSERT_EQ(Set_Memory_Context(c.a, &ha), 0) << c.a;
    ASSERT_EQ(Set_Memory_Context(c.b, &hb), 0) << c.b;
    // Only indices are compared, since handles also differ in call count and position.
    EXPECT_EQ(index_of(ha) == index_of(hb), c.same) << c.a << " / " << c.b;
    EXPECT_LT(index_of(ha), 1021u) << c.a;  // a permanent context
  }
}

TEST(ContextNames, BlankNullAndLeadingBlankNamesAreTemporary) {
  // A leading blank, tab or dash makes the name temporary like null or empty; each push still
  // yields a new handle.
  const char* temporary[] = {nullptr, "", " ", " abc", "\tX", "-abc"};
  uint64_t seen = 0;
  for (const char* name : temporary) {
    uint64_t h = 0;
    ASSERT_EQ(Set_Memory_Context(name, &h), 0);
    EXPECT_EQ(index_of(h), 1023u) << (name ? name : "(null)");
    EXPECT_NE(h, seen);
    seen = h;
  }
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context(" *BASE* ", &h), 0);
  EXPECT_EQ(index_of(h), 1022u);
}

TEST(ContextNames, NullHandlePointerIsTolerated) {
  // With a null handle pointer the push still happens, since the pop that follows succeeds.
  EXPECT_EQ(Set_Memory_Context("nohandle", nullptr), 0);
  EXPECT_EQ(Pop_Memory_Context(), 0);
}

TEST(ErrorMessages, TextsAreExactAndOnlyFor201To231) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {201, "Invalid character found in context identifier."},
      {202, "No space for context management areas."},
      {203, "No space for context mememory areas lists."},
      {204, "Logic error -- attempt to add duplicate area to memory areas list."},
      {205, "Logic error -- memory areas chain error encountered when adding new area."},
      {206, "Maximum context stack depth reached."},
      {207, "Too many permanent contexts defined."},
      {208, "Logic error -- Stack chain areas do not match stack count value."},
      {209, "Logic error -- stack entry does not point to context."},
      {210, "Specified context was not found."},
      {211, "Stack empty condition found during pop request."},
      {212, "Restore context not found in stack."},
      {213, "Base context specified for context delete request."},
      {214, "An invalid handle was specified for context delete request."},
      {215, "No space for context handles list."},
      {216, "Memory pool flags value is invalid."},
      {217, "Memory pool area cannot be NULL."},
      {218, "Memory pool length less than 65,536 bytes."},
      {219, "Memory pool length less than 8,192 words."},
      {220, "Specified memory pool length is shorter than previous use of same memory pool."},
      {221, "Context has a different memory pool connected to it."},
      {222, "Specified memory pool overlaps an existing memory pool."},
      {223, "Memory pool length required for a new memory pool."},
      {224, "A memory pool cannot be an area associated with a temporary context."},
      {225, "Cannot specify a NULL memory pool area when context handle is 0."},
      {226, "Cannot change the size of a memory area being used as a memory pool."},
      {227, "Argument error --- count argument is NULL"},
      {228, "Argument error -- memory area length negative or too large"},
      {229, "Invalid new memory pool -- encloses existing memory pool"},
      {230, "Invalid nested memory pool -- not an allocated area"},
      {231, "Memory pool length longer than allocated area length"},
  };
  // Every code from 201 to 231 has its exact text.
  for (const Case& c : cases) {
    ASSERT_NE(Get_Mem_Error_Message(c.code), nullptr) << c.code;
    EXPECT_STREQ(Get_Mem_Error_Message(c.code), c.text);
  }
  // Codes outside 201 to 231 give null.
  for (int code : {0, -1, -2, 1, 200, 232})
    EXPECT_EQ(Get_Mem_Error_Message(code), nullptr) << code;
}

// Unpacks FGMEMS words (four characters in the first bytes of each word).
std::string unpack(const int64_t* words, int64_t n, bool whole_words = false) {
  // Appends the first four bytes of each word, or all eight when whole_words is set.
  std::string s;
  for (int64_t i = 0; i < n; ++i)
    s.append(reinterpret_cast<const char*>(&words[i]), whole_words ? 8 : 4);
  return s;
}

// Each case expects needed to hold the words the whole message takes and status 0; an unknown code
// gives status 1, needed 0 and blank words. A longer buffer is padded with blanks, a shorter one
// cut: three words give "Specified co".
TEST(ErrorMessages, FortranFormPacksFourCharactersPerWord) {
  struct Case {
    int64_t code;
    int64_t nwords;
    int64_t needed;
    int64_t status;
    std::string text;  // first 4 characters of each of the first words
  } cases[] = {
      {210, 12, 8, 0, "Specified context was not found.                "},
      {210, 3, 8, 0, "Specified co"},
      {206, 10, 9, 0, "Maximum context stack depth reached.    "},
      {200, 4, 0, 1, "                "},
      {232, 2, 0, 1, "        "},
  };
  for (const Case& c : cases) {
    int64_t words[16];
    // The 0x55 fill shows which bytes were written; the word after nwords must keep it.
    std::memset(words, 0x55, sizeof words);
    int64_t code = c.code, nwords = c.nwords, needed = -7, status = -7;
    FGMEMS(&code, words, &nwords, &needed, &status);
    EXPECT_EQ(needed, c.needed) << c.code;
    EXPECT_EQ(status, c.status) << c.code;
    EXPECT_EQ(unpack(words, c.nwords), c.text) << c.code;
    // The other bytes of every word are blank; the words past nwords untouched.
    std::string whole = unpack(words, c.nwords, true);
    for (int64_t i = 0; i < c.nwords; ++i) EXPECT_EQ(whole.substr(i * 8 + 4, 4), "    ");
    EXPECT_EQ(words[c.nwords], 0x5555555555555555LL);
  }
}

TEST(ErrorMessages, LastWordOfAMessageHoldsFewerCharacters) {
  int64_t words[4];
  int64_t code = 227, nwords = 4, needed = 0, status = 9;
  // Status starts at 9 so the test sees it set to 0, and four words are too few for the whole
  // text.
  FGMEMS(&code, words, &nwords, &needed, &status);
  // 41 characters: 11 words, the last holding one character and blanks.
  EXPECT_EQ(needed, 11);
  EXPECT_EQ(status, 0);
  int64_t all[11];
  nwords = 11;
  FGMEMS(&code, all, &nwords, &needed, &status);
  // Word 10 starts at byte 80 and holds the last character.
  EXPECT_EQ(unpack(all, 11, true).substr(80, 8), "L       ");
}

}  // namespace
