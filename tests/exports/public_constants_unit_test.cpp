// The named constants of the public headers say what the library does: each
// is compared with the library's own value or with its observable result,
// so a header and the code cannot drift apart.
#include <gtest/gtest.h>

#include <cstring>

#include "VRXSolverMemoryMgt.h"
#include "fileio/fileio_codes.h"
#include "fileio/file_table.h"
#include "reader/reader.h"
#include "test_support.h"

namespace {

namespace rd = vrx::reader;

// Each header macro is paired with the reader's own constant, and both are widened to long long so
// option bits, continuation flags, section numbers and line types can all be checked in one loop
// whatever integer type each side uses.
TEST(PublicConstants, ReaderBitsAndTypesMatchTheReader) {
  struct Pair {
    long long header, library;
  };
  const Pair pairs[] = {
      {VRX_GETLIN_OPT_INCLUDE, rd::kOptInclude},
      {VRX_GETLIN_OPT_RFINCLUDE, rd::kOptRfInclude},
      {VRX_GETLIN_OPT_FORMAT_CARD, rd::kOptFormatCard},
      {VRX_GETLIN_OPT_KEYWORD, rd::kOptKeyword},
      {VRX_GETLIN_OPT_STATE, rd::kOptStateExchange},
      {VRX_GETLIN_OPT_TYPE, rd::kOptType},
      {VRX_GETLIN_OPT_POSITION, rd::kOptPosition},
      {VRX_GETLIN_OPT_COMMENTS, rd::kOptComments},
      {VRX_GETLIN_OPT_INCLUDE_ECHO, rd::kOptIncludeEcho},
      {VRX_GETLIN_OPT_DECK, rd::kOptDeckStructure},
      {VRX_GETLIN_OPT_KEEP_ASSIGN, rd::kOptKeepCaseAssign},
      {VRX_GETLIN_OPTIONS_GETLIN, rd::kOptionsGetlin},
      {VRX_GETLIN_OPTIONS_GETLINX, rd::kOptionsGetlinx},
      {VRX_GETLIN_CONT_COMMA, rd::kContComma},
      {VRX_GETLIN_CONT_OPEN_QUOTE, rd::kContOpenQuote},
      {VRX_GETLIN_CONT_UPPER_CASE, rd::kContUpperCase},
      {VRX_GETLIN_CONT_DECK_ENDED, rd::kContDeckEnded},
      {VRX_GETLIN_CONT_LINK_OR_SET, rd::kContLinkOrSet},
      {VRX_GETLIN_TYPE_BLANK, rd::kTypeBlank},
      {VRX_GETLIN_TYPE_COMMENT, rd::kTypeComment},
      {VRX_GETLIN_TYPE_FILE_MANAGEMENT, rd::kSectionFileManagement},
      {VRX_GETLIN_TYPE_EXECUTIVE, rd::kSectionExecutive},
      {VRX_GETLIN_TYPE_ALTER_LINE, rd::kSectionAlter},
      {VRX_GETLIN_TYPE_CASE_CONTROL, rd::kSectionCaseControl},
      {VRX_GETLIN_TYPE_BEGIN_BULK, rd::kTypeBeginBulk},
      {VRX_GETLIN_TYPE_BULK, rd::kSectionBulkData},
      {VRX_GETLIN_TYPE_ENDDATA, rd::kSectionAfterEnddata},
  };
  // A failing pair reports the two values but not the macro name, so the failing entry is found
  // from the values.
  for (const Pair& p : pairs) EXPECT_EQ(p.header, p.library);
}

// The status codes are compared by name first, and then two of them are checked against what the
// file layer actually returns.
TEST(PublicConstants, FileStatusesMatchTheFileLayer) {
  EXPECT_EQ(VRX_FILE_OPENED, vrx::fileio::open_ok);
  EXPECT_EQ(VRX_FILE_OPEN_FAILED, vrx::fileio::open_failed);
  EXPECT_EQ(VRX_FILE_MISSING_OR_NO_MEMORY, vrx::fileio::open_missing_or_nomem);
  EXPECT_EQ(VRX_FILE_EMPTY_NAME, vrx::fileio::open_empty_name);
  EXPECT_EQ(VRX_FILE_BAD_CONTENT, vrx::fileio::open_bad_content);
  EXPECT_EQ(VRX_FILE_TABLE_FULL, vrx::fileio::open_table_full);
  EXPECT_EQ(VRX_FILE_FIRST_NUMBER, vrx::fileio::first_number);
  EXPECT_EQ(VRX_FILE_LAST_NUMBER, vrx::fileio::last_number);

  int64_t code = 0, status = -1;
  vrx_test::TempDir dir;
  // The name lies inside a fresh temporary directory where nothing was created, so the open must
  // go down the missing-file path.
  file_open(0, dir.file("missing.dat").c_str(), &code, &status);
  EXPECT_EQ(status, VRX_FILE_MISSING_OR_NO_MEMORY);
  // An empty name must give its own status rather than the missing-file one.
  file_open(0, "", &code, &status);
  EXPECT_EQ(status, VRX_FILE_EMPTY_NAME);
}

// The loop takes the memory error codes as one unbroken range; the first code past its end must
// have no message, so the header's last code and the message table end together.
TEST(PublicConstants, EveryMemoryCodeHasItsMessageAndTheNamedOnesHappen) {
  for (int code = VRX_MEM_INVALID_NAME; code <= VRX_MEM_POOL_LONGER_THAN_AREA; ++code)
    EXPECT_NE(Get_Mem_Error_Message(code), nullptr) << code;
  EXPECT_EQ(Get_Mem_Error_Message(VRX_MEM_POOL_LONGER_THAN_AREA + 1), nullptr);
  EXPECT_STREQ(Get_Mem_Error_Message(VRX_MEM_STACK_FULL), "Maximum context stack depth reached.");

  // This test pushes no context, and a pop is then expected to report the empty stack.
  EXPECT_EQ(Pop_Memory_Context(), VRX_MEM_STACK_EMPTY);
  // An all-ones handle passed to delete is expected to return the delete-base code.
  EXPECT_EQ(Delete_Memory_Context(~0ull), VRX_MEM_DELETE_BASE);
}

}  // namespace
