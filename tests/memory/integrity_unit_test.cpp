// The chain check's findings that callers cannot provoke directly (a broken
// tail, an unknown owner, the word-index form of the report) and the API
// message queue that utaloc fills.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "memory/memory.h"
#include "memory_test_helpers.h"
#include "test_support.h"

namespace {

using namespace vrx::memory;
using memory_test::collected;
using memory_test::ptr;

TEST(ChainCheck, OffWithoutBoundsChecking) {
  // Without MEMOPTS=bounds the chain check does nothing, so even a null tail gives 0.
  initcontexts();
  memory_state.bounds_tail = nullptr;  // would be kind 2 if checked
  EXPECT_EQ(checkmemorychain(1), 0);
  // Restores the tail to the head's address so the state left for later tests is the one these
  // tests use as consistent.
  memory_state.bounds_tail = &memory_state.bounds_head;
}

TEST(ChainCheck, TailThatDisagreesWithTheHeadIsKind2) {
  vrx_test::set_env("MEMOPTS", "bounds");
  initcontexts();
  // One live area, so the true tail no longer points at the head.
  void* a = Allocate_Memory(8);
  ASSERT_NE(a, nullptr);
  BoundsHeader** saved = memory_state.bounds_tail;
  // Pointing the tail back at the head makes it disagree with the chain of one area.
  memory_state.bounds_tail = &memory_state.bounds_head;
  Set_Memory_Trace_Routine(memory_test::collect);
  // With 1 the finding is also reported through the trace routine; the second line names the
  // unknown owner.
  EXPECT_EQ(checkmemorychain(1), 2);
  EXPECT_EQ(memory_state.finding.header, static_cast<void*>(&memory_state.bounds_head));
  EXPECT_STREQ(memory_state.finding.name, " *UNKN* ");
  EXPECT_EQ(memory_state.finding.handle, 0u);
  ASSERT_GE(collected().size(), 2u);
  EXPECT_EQ(collected()[1],
            "The associated context name is \" *UNKN* \", the context handle is 0000000000000000.");
  // With the real tail restored, a silent check finds nothing.
  memory_state.bounds_tail = saved;
  EXPECT_EQ(checkmemorychain(0), 0);
}

TEST(ChainCheck, OwnerThatIsNoRecordIsUnknown) {
  vrx_test::set_env("MEMOPTS", "bounds");
  initcontexts();
  auto* a = static_cast<uint64_t*>(Allocate_Memory(8));
  // a[-2] holds the area's owner and a[-1] its front guard; both are saved or known so they can be
  // put back.
  uint64_t saved = a[-2];
  a[-2] = 0x1000;
  a[-1] = 0;
  EXPECT_EQ(checkmemorychain(0), 1);
  EXPECT_STREQ(memory_state.finding.name, " *UNKN* ");
  // The finding's address is the front-guard word one word below the area.
  EXPECT_EQ(memory_state.finding.address, static_cast<void*>(a - 1));
  a[-2] = saved;
  a[-1] = kFrontGuard;
  EXPECT_EQ(checkmemorychain(0), 0);
}

TEST(ChainCheck, ReportGivesWordIndexesWhenAFortranBaseIsSet) {
  vrx_test::set_env("MEMOPTS", "bounds");
  initcontexts();
  uint64_t fortran_array[4];
  // 24 bytes make a 3-word area, so a[3] is its back guard.
  auto* a = static_cast<uint64_t*>(Allocate_Memory(24));
  a[3] = 0;  // back guard of a 3-word area
  memory_state.fortran_index_base = fortran_array;
  Set_Memory_Trace_Routine(memory_test::collect);
  EXPECT_EQ(checkmemorychain(1), 1);
  // The index counts words from fortran_array, starting at 1.
  int64_t index = (reinterpret_cast<char*>(a) - reinterpret_cast<char*>(fortran_array)) / 8 + 1;
  char line[200];
  std::snprintf(line, sizeof line,
                "Corrupted memory found.  Base address = %p, area index = %lld, failure offset = 3.",
                static_cast<void*>(fortran_array), static_cast<long long>(index));
  ASSERT_FALSE(collected().empty());
  EXPECT_EQ(collected()[0], line);
  // The front guard lies one word below the area: offset -1.
  a[3] = kBackGuard;
  a[-1] = 5;
  collected().clear();
  EXPECT_EQ(checkmemorychain(1), 1);
  EXPECT_NE(collected()[0].find("failure offset = -1."), std::string::npos) << collected()[0];
  a[-1] = kFrontGuard;
}

TEST(ApiMessages, LinesAreIndentedAndBrokenAtBlanks) {
  initcontexts();
  // Starts a record with program, function and two codes; later appends add text to that record.
  addapimessage("APILIB", "UTALOC", 2, 4);
  appendapimessage(" Detected a corrupted Memory Area.");
  std::string long_text(40, 'a');
  long_text += " ";
  long_text += std::string(30, 'b');  // 71 characters, blank at the 41st
  appendapimessage("%s", long_text.c_str());
  appendapimessage("%s", std::string(60, 'c').c_str());  // no blank: cut at 55
  const ApiMessage& m = memory_state.api_messages[0];
  EXPECT_EQ(m.code1, 2);
  EXPECT_EQ(m.code2, 4);
  EXPECT_STREQ(m.program, "APILIB");
  EXPECT_STREQ(m.function, "UTALOC");
  // Each line begins with a newline and 22 blanks and holds at most 55 characters. A longer text
  // breaks at its last blank, which stays at the end of the first line: 40 a's plus the blank,
  // then 30 b's.
  std::string indent = "\n" + std::string(22, ' ');
  std::string expected = indent + " Detected a corrupted Memory Area." + indent +
                         std::string(40, 'a') + " " + indent + std::string(30, 'b') + indent +
                         std::string(55, 'c') + indent + std::string(5, 'c');
  EXPECT_EQ(std::string(m.text), expected);
}

TEST(ApiMessages, FullTextAndFullQueue) {
  initcontexts();
  addapimessage("P", "F", 2, 4);
  // Thirty appends overflow the text. It stays under 800 characters and ends with "Too many
  // messages!" exactly once.
  for (int i = 0; i < 30; ++i) appendapimessage("line %d", i);
  const ApiMessage& m = memory_state.api_messages[0];
  std::string text = m.text;
  EXPECT_LT(text.size(), 800u);
  EXPECT_EQ(text.substr(text.size() - 18), "Too many messages!");
  EXPECT_EQ(text.find("Too many messages!"), text.size() - 18) << "appended once";
  // Brings the total to 45 records. The count stops at kApiMessageRecords; record 39 holds codes 1
  // and 12, while record 38 keeps the queued 2 and 4.
  for (int i = 1; i < 45; ++i) addapimessage("P", "F", 2, 4);
  EXPECT_EQ(memory_state.api_message_count, kApiMessageRecords);
  EXPECT_EQ(memory_state.api_messages[39].code1, 1);
  EXPECT_EQ(memory_state.api_messages[39].code2, 12);
  EXPECT_EQ(memory_state.api_messages[38].code1, 2);
}

}  // namespace

namespace {

TEST(ApiMessages, UtalocQueuesTheCorruptedAreaItFound) {
  vrx_test::set_env("MEMOPTS", "bounds");
  vrx_test::CaptureStderr err;
  uint64_t h = 0;
  // The name is shown upper-cased and blank-padded to eight characters in the message.
  ASSERT_EQ(Set_Memory_Context("keyed", &h), 0);
  auto* a = static_cast<uint64_t*>(utaloc(16));
  ASSERT_NE(a, nullptr);
  // The 16-byte area is 2 words, so a[2] is its back guard.
  a[2] = 0;  // back guard
  // The next utaloc checks the chain first. On the damage it returns null, sets errno to EFAULT
  // and queues one message.
  EXPECT_EQ(utaloc(16), nullptr);
  EXPECT_EQ(errno, EFAULT);
  ASSERT_EQ(memory_state.api_message_count, 1);
  const ApiMessage& m = memory_state.api_messages[0];
  EXPECT_STREQ(m.program, "APILIB");
  EXPECT_STREQ(m.function, "UTALOC");
  // Joined again, the lines give back the two texts (breaks keep their blank).
  std::string joined;
  std::string text = m.text;
  std::string indent = "\n" + std::string(22, ' ');
  // Strips each line's newline-and-22-blanks prefix and joins what follows, so the two appended
  // texts can be compared whole.
  for (size_t at = 0; at < text.size();) {
    ASSERT_EQ(text.compare(at, indent.size(), indent), 0) << text;
    size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) end = text.size();
    joined += text.substr(at + indent.size(), end - at - indent.size());
    at = end;
  }
  char expected[300];
  std::snprintf(expected, sizeof expected,
                " Detected a corrupted Memory Area. Bad address=0x%x, offset=16, context name = "
                "KEYED   , context_handle = %d",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(a)), static_cast<int>(h));
  EXPECT_EQ(joined, expected);
}

}  // namespace

namespace {

// The record's text lines (newline and 22 blanks each) joined again.
std::string joined_lines(const std::string& text) {
  // Returns an error text instead of asserting, so the result can sit inside a single EXPECT_EQ.
  std::string joined;
  const std::string indent = "\n" + std::string(22, ' ');
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, indent.size(), indent) != 0) return "bad line start: " + text;
    size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) end = text.size();
    joined += text.substr(at + indent.size(), end - at - indent.size());
    at = end;
  }
  return joined;
}

// An inconsistent chain has no failing area: the message says so with
// address 0 and offset 0, as Check_Memory reports it, instead of an address
// computed from the chain's head pointer.
TEST(ApiMessages, UtalocOnABrokenChainQueuesNoAreaAddress) {
  vrx_test::set_env("MEMOPTS", "bounds");
  vrx_test::CaptureStderr err;
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("keyed", &h), 0);
  void* a = utaloc(16);
  ASSERT_NE(a, nullptr);
  BoundsHeader** saved = memory_state.bounds_tail;
  memory_state.bounds_tail = &memory_state.bounds_head;  // tail disagrees with the head
  // errno is cleared first, so EFAULT must come from this call.
  errno = 0;
  EXPECT_EQ(utaloc(16), nullptr);
  EXPECT_EQ(errno, EFAULT);
  ASSERT_EQ(memory_state.api_message_count, 1);
  EXPECT_EQ(joined_lines(memory_state.api_messages[0].text),
            " Detected a corrupted Memory Area. Bad address=0x0, offset=0, context name =  *UNKN* "
            ", context_handle = 0");
  // Restoring the tail and freeing the area leave a chain the silent check passes.
  memory_state.bounds_tail = saved;
  utfree(a);
  EXPECT_EQ(checkmemorychain(0), 0);
}

}  // namespace
