// Replacement definitions, undefinitions and widths: every
// syntax error offset, the stored values with and without history, the
// sorted tables, and out-of-memory at every allocation leaving them as they
// were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/alloc.h"
#include "reader/read_call.h"
#include "reader/replacement.h"
#include "vrx_reader.h"

namespace {

using namespace vrx::reader;

// "NAME=current[history values]" for every entry, in table order; an unset
// variable shows "-" as its current value, an empty value "".
std::string dump(int t) {
  // Walks the shared replacement table in stored order; an empty table dumps as "", which is what
  // every failing definition case expects afterwards.
  const VariableTable& table = replacement.tables[t];
  std::string out;
  for (int32_t i = 0; i < table.count; ++i) {
    const VariableEntry& e = table.entries[i];
    if (!out.empty()) out += ";";
    out += e.name;
    out += "=";
    // A null current pointer is how an unset name shows, apart from a node whose text is null,
    // which prints the same as a quoted empty value.
    out += e.current ? (e.current->text ? e.current->text : "") : "-";
    out += "[";
    // History is printed in list order from its head, so the tests below also pin down where new
    // values are linked in.
    for (const ValueNode* v = e.history; v; v = v->next) {
      out += v->text ? v->text : "";
      if (v->next) out += ",";
    }
    out += "]";
  }
  return out;
}

// Passes the length explicitly so embedded NUL characters in the test string reach the parser
// instead of ending the text early.
int32_t define(const std::string& text, int table = kTableSetrepsym) {
  return parserepsym(text.data(), static_cast<int64_t>(text.size()), table);
}

// Each test starts from empty tables because TearDown releases them, and at report level 0, where
// the cases show that only one value per name is kept.
class Repsym : public ::testing::Test {
 protected:
  void SetUp() override {
    build_char_class_table();
    reader.report_level = 0;
  }
  void TearDown() override { release_tables(); }
};

// One definition text, the value parserepsym must return, and the expected dump of the target
// table.
struct DefineCase {
  std::string text;
  int32_t result;
  std::string table;  // dump of the table afterwards
};

TEST_F(Repsym, DefinitionSyntax) {
  const std::string n32(32, 'N'), n33(33, 'N');
  const std::string v260(260, 'v'), V260(260, 'V'), v261(261, 'v');
  // Failures return 11 plus the offset where the scan stopped, for example "A=1 2" stops at the
  // '2' at offset 4, giving 15, and "A=(abc]" finds no ')' and runs to the end at offset 7, giving
  // 18. The long cases set the limits: 32 name characters and 260 value characters, so the 33rd
  // name character gives 11+32. Unquoted values are upper-cased and quoted ones kept as written. A
  // NUL ends unquoted input but is an error inside quotes; a blank text returns 1.
  const std::vector<DefineCase> cases = {
      {"alpha=beta", 0, "ALPHA=BETA[BETA]"},
      {"ALPHA='beta gamma'", 0, "ALPHA=beta gamma[beta gamma]"},
      {"  b_1=+1.5e-3 ", 0, "B_1=+1.5E-3[+1.5E-3]"},
      {"_x9=a $ comment here", 0, "_X9=A[A]"},
      {"Q=\"x y\"$c", 0, "Q=x y[x y]"},
      {"Q=/p q/", 0, "Q=p q[p q]"},
      {"Q=\\r s\\", 0, "Q=r s[r s]"},
      {"Q=(t u)", 0, "Q=t u[t u]"},
      {"Q=[v w]", 0, "Q=v w[v w]"},
      {"Q={x y}", 0, "Q=x y[x y]"},
      {"Q=''", 0, "Q=[]"},
      {std::string("Q=1\0rest", 8), 0, "Q=1[1]"},
      {n32 + "=1", 0, n32 + "=1[1]"},
      {"A=" + v260, 0, "A=" + V260 + "[" + V260 + "]"},
      {"A='" + v260 + "'", 0, "A=" + v260 + "[" + v260 + "]"},
      {"", 1, ""},
      {" \t ", 1, ""},
      {"A = 1", 12, ""},
      {"A", 12, ""},
      {"=1", 11, ""},
      {"1A=2", 11, ""},
      {"A-B=2", 12, ""},
      {"A=", 13, ""},
      {"A= 1", 13, ""},
      {std::string("A=\0", 3), 13, ""},
      {"A=1 2", 15, ""},
      {"A='x'y", 16, ""},
      {"A='abc", 17, ""},
      {"A=(abc]", 18, ""},
      {std::string("A='a\0b'", 7), 15, ""},
      {"A=a*b", 14, ""},
      {n33 + "=1", 11 + 32, ""},
      {"A=" + v261, 11 + 2 + 260, ""},
      {"A='" + v261 + "'", 11 + 3 + 260, ""},
  };
  // Releasing after every case keeps each expected dump independent of the definitions before it.
  for (const auto& c : cases) {
    EXPECT_EQ(define(c.text), c.result) << c.text;
    EXPECT_EQ(dump(kTableSetrepsym), c.table) << c.text;
    release_tables();
  }
}

TEST_F(Repsym, HistoryKeptFromReportLevelOne) {
  reader.report_level = 2;
  EXPECT_EQ(define("A=1"), 0);
  EXPECT_EQ(define("A=2"), 0);
  EXPECT_EQ(define("A=1"), 0);
  // Redefining a value already in the history reuses that node: after 1, 2, 1 the list still holds
  // two values.
  EXPECT_EQ(dump(kTableSetrepsym), "A=1[1,2]");
  EXPECT_EQ(define("A=''"), 0);
  EXPECT_EQ(define("A=2"), 0);
  // An empty value gets its own history node, appended after 1 and 2, and going back to 2 adds
  // nothing.
  EXPECT_EQ(dump(kTableSetrepsym), "A=2[1,2,]");
}

TEST_F(Repsym, OneValueWithoutHistory) {
  reader.report_level = 0;
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"A=1", "A=1[1]"},
      {"A=22222", "A=22222[22222]"},  // longer: a new node
      {"A=333", "A=333[333]"},        // shorter: in place
      {"A=''", "A=[]"},
      {"A=4", "A=4[4]"},
  };
  for (const auto& [text, table] : steps) {
    EXPECT_EQ(define(text), 0) << text;
    EXPECT_EQ(dump(kTableSetrepsym), table) << text;
  }
}

// A history made at a level with history, then a longer value without it:
// the current node is replaced where it is and no value is lost.
TEST_F(Repsym, LongerValueReplacesTheCurrentNodeInItsPlace) {
  reader.report_level = 1;
  EXPECT_EQ(define("A=1"), 0);
  EXPECT_EQ(define("A=2"), 0);
  reader.report_level = 0;
  // With history [1,2] and current 2, the longer value takes the place of the node that held 2, so
  // the list reads 1 then 2345.
  EXPECT_EQ(define("A=2345"), 0);
  EXPECT_EQ(dump(kTableSetrepsym), "A=2345[1,2345]");
}

TEST_F(Repsym, TablesStaySortedAndGrowBy42) {
  // Because 7 and 100 share no factor, i*7%100 visits every number 0..99 once in scrambled order,
  // so new names are inserted at many positions rather than only appended.
  for (int i = 99; i >= 0; --i) {
    std::string name = "V" + std::to_string(i * 7 % 100);
    EXPECT_EQ(define(name + "=" + std::to_string(i)), 0);
  }
  const VariableTable& t = replacement.tables[kTableSetrepsym];
  EXPECT_EQ(t.count, 100);
  // 126 is three steps of 42, so 100 entries needed the array to grow twice past its first 42
  // slots.
  EXPECT_EQ(t.capacity, 126);
  for (int32_t i = 1; i < t.count; ++i)
    EXPECT_LT(std::strcmp(t.entries[i - 1].name, t.entries[i].name), 0);
  for (int i = 0; i < 100; ++i)
    EXPECT_GE(find_entry(t, ("V" + std::to_string(i)).c_str(), ("V" + std::to_string(i)).size()), 0);
  EXPECT_EQ(find_entry(t, "V100", 4), -1);
  // "V" is a prefix of every stored name, so -1 here shows that a lookup does not match on a
  // prefix.
  EXPECT_EQ(find_entry(t, "V", 1), -1);
}

TEST_F(Repsym, Undefine) {
  // unsetrepsym returns 2 for a name it cannot find, the same code whether the table is empty or
  // the name is just absent.
  EXPECT_EQ(unsetrepsym("A", 1, kTableSetrepsym), 2);  // no entries at all
  EXPECT_EQ(define("A=1"), 0);
  EXPECT_EQ(define("B=2"), 0);
  struct Case {
    std::string text;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"", 1}, {" \t", 1}, {"C", 2}, {"1A", 11}, {"A-", 12}, {"A x", 13},
      {std::string(33, 'A'), 11 + 32}, {"\t a $ gone", 0}, {"A", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unsetrepsym(c.text.data(), static_cast<int64_t>(c.text.size()), kTableSetrepsym),
              c.result)
        << c.text;
  EXPECT_EQ(dump(kTableSetrepsym), "B=2[2]");  // level 0: the entry is removed

  reader.report_level = 1;
  EXPECT_EQ(define("B=3"), 0);
  EXPECT_EQ(unsetrepsym("b", 1, kTableSetrepsym), 0);
  EXPECT_EQ(dump(kTableSetrepsym), "B=-[2,3]");  // unset, history kept
  // Going back to a value in the kept history points current at that node without adding a new
  // one.
  EXPECT_EQ(define("B=2"), 0);
  EXPECT_EQ(dump(kTableSetrepsym), "B=2[2,3]");
}

// Prints every slot of one width setting as (justification,minimum,maximum); an unset slot is
// (-1,0,0).
std::string slots(int setting) {
  std::string out;
  for (const WidthSlot& s : replacement.widths[setting].slot)
    out += "(" + std::to_string(s.justification) + "," + std::to_string(s.minimum) + "," +
           std::to_string(s.maximum) + ")";
  return out;
}

TEST_F(Repsym, WidthSyntax) {
  struct Case {
    std::string text;
    int32_t result;
    std::string slots;  // setting 1 afterwards, starting unset
  };
  const std::string unset = "(-1,0,0)";
  // A '-' sign gives justification 0 and the default is 1. A maximum appears only after '.', and
  // "8.4" stores (1,8,8), so a smaller maximum comes out equal to the minimum. The keywords wide,
  // bulk and exact are matched in any case, and a slot left empty keeps its old value. Errors are
  // again 11 plus the offset: "4294967296" fails at its last digit (offset 9), and "8,9,10" fails
  // at the second comma even though both slots had parsed. Both slots stay untouched whenever the
  // result is not 0.
  const std::vector<Case> cases = {
      {"8.4,-16", 0, "(1,8,8)(0,16,0)"},
      {",wide", 0, unset + "(0,16,16)"},
      {"  5", 0, "(1,5,0)" + unset},
      {"3.9", 0, "(1,3,9)" + unset},
      {".5 $ at most five", 0, "(1,0,5)" + unset},
      {"-.3", 0, "(0,0,3)" + unset},
      {"+4", 0, "(1,4,0)" + unset},
      {"Exact,BULK", 0, "(0,0,0)(0,8,8)"},
      {"0", 0, "(1,0,0)" + unset},
      {"8, $ only slot 0", 0, "(1,8,0)" + unset},
      {"8,", 0, "(1,8,0)" + unset},
      {",", 0, unset + unset},
      {"8 $c", 0, "(1,8,0)" + unset},
      {"8,9$c", 0, "(1,8,0)(1,9,0)"},
      {"8$c", 12, unset + unset},  // only "," or white space ends slot 0
      {std::string("8\0", 2), 12, unset + unset},
      {std::string("8 \0", 3), 13, unset + unset},
      {std::string("8,\0", 3), 13, unset + unset},
      {std::string("8,9\0", 4), 14, unset + unset},
      {std::string(",\0", 2), 12, unset + unset},
      {std::string("8 $\0", 4), 0, "(1,8,0)" + unset},
      {"", 1, unset + unset},
      {" \t", 1, unset + unset},
      {"bulkk", 11, unset + unset},
      {"exactly", 11, unset + unset},
      {"8,9,10", 14, unset + unset},
      {",9,10", 13, unset + unset},
      {"8 x", 13, unset + unset},
      {"8x", 12, unset + unset},
      {"8, wide", 14, unset + unset},
      {"-", 12, unset + unset},
      {"8.", 13, unset + unset},
      {"-wide", 12, unset + unset},
      {"4294967296", 11 + 9, unset + unset},
      {"$ no width", 11, unset + unset},
  };
  for (const auto& c : cases) {
    // Resetting both slots first lets the expected string show exactly what this text wrote and
    // that a failing text wrote nothing.
    replacement.widths[kWidthSet].slot[0] = kWidthUnset;
    replacement.widths[kWidthSet].slot[1] = kWidthUnset;
    EXPECT_EQ(parserepwidth(c.text.data(), static_cast<int64_t>(c.text.size()), nullptr,
                            kWidthSet),
              c.result)
        << c.text;
    EXPECT_EQ(slots(kWidthSet), c.slots) << c.text;
  }
  // unsetrepwidth accepts only blanks and a "$" comment: the 'x' at offset 2 gives 13, a NUL at
  // offset 1 gives 12, and text after "$" is ignored even past a NUL.
  EXPECT_EQ(unsetrepwidth("  x", 3, kWidthSet), 13);
  EXPECT_EQ(unsetrepwidth(" \0", 2, kWidthSet), 12);
  EXPECT_EQ(unsetrepwidth("$\0x", 3, kWidthSet), 0);
  EXPECT_EQ(slots(kWidthSet), "(-1,0,0)(-1,0,0)");
}

TEST_F(Repsym, WidthKeepsTheSlotNotGiven) {
  EXPECT_EQ(parserepwidth("8,-16", 5, nullptr, kWidthDefault), 0);
  EXPECT_EQ(parserepwidth(",wide", 5, nullptr, kWidthDefault), 0);
  EXPECT_EQ(slots(kWidthDefault), "(1,8,0)(0,16,16)");
  // "bulk" names slot 0 only, so slot 1 keeps the wide value set before.
  EXPECT_EQ(parserepwidth("bulk", 4, nullptr, kWidthDefault), 0);
  EXPECT_EQ(slots(kWidthDefault), "(0,8,8)(0,16,16)");
  // Unsetting clears both slots together.
  EXPECT_EQ(unsetrepwidth(" $ c", 4, kWidthDefault), 0);
  EXPECT_EQ(slots(kWidthDefault), "(-1,0,0)(-1,0,0)");
}

TEST_F(Repsym, WidthInsideAReference) {
  struct Case {
    std::string text;  // what follows the "," of a reference
    int32_t result;
    int64_t end;       // offset of the ":" or "%" on success
    std::string slots;
  };
  const std::string unset = "(-1,0,0)(-1,0,0)";
  // In a reference one width fills both slots. The text must start with the width and stop at ':'
  // or '%'. An immediate ':' or '%' returns 1, a leading blank returns 11, and a second width
  // after ',' fails at that comma.
  const std::vector<Case> cases = {
      {"5%", 0, 1, "(1,5,0)(1,5,0)"},
      {"-.1:x%", 0, 3, "(0,0,1)(0,0,1)"},
      {"WIDE%", 0, 4, "(0,16,16)(0,16,16)"},
      {":x%", 1, 0, unset},
      {"%", 1, 0, unset},
      {"5x%", 12, 0, unset},
      {"5", 12, 0, unset},
      {"", 11, 0, unset},
      {" 5%", 11, 0, unset},
      {"5,6%", 12, 0, unset},
  };
  for (const auto& c : cases) {
    replacement.widths[kWidthReference].slot[0] = kWidthUnset;
    replacement.widths[kWidthReference].slot[1] = kWidthUnset;
    const char* end = nullptr;
    EXPECT_EQ(parserepwidth(c.text.data(), static_cast<int64_t>(c.text.size()), &end,
                            kWidthReference),
              c.result)
        << c.text;
    // The end pointer is only compared on success.
    if (c.result == 0) {
      EXPECT_EQ(end - c.text.data(), c.end) << c.text;
    }
    EXPECT_EQ(slots(kWidthReference), c.slots) << c.text;
  }
}

TEST_F(Repsym, EntryPointsRefusedOnceReadingStarted) {
  // Level 9 is refused with 1 while 8 is accepted and stored.
  EXPECT_EQ(getlin_repinfo(9), 1);
  EXPECT_EQ(getlin_repinfo(8), 0);
  EXPECT_EQ(reader.report_level, 8);
  EXPECT_EQ(getlin_repsym("A=1"), 0);
  EXPECT_EQ(getlin_repwidth("bulk"), 0);
  EXPECT_EQ(getlin_repsym(nullptr), 1);
  EXPECT_EQ(getlin_repwidth(nullptr), 1);

  // The deck file has given a record.
  reader.include_level = 0;
  reader.deck.records_read = 1;
  EXPECT_EQ(getlin_repsym("A=2"), 2);
  // A blank text still returns 1 rather than 2 once reading has started.
  EXPECT_EQ(getlin_repsym("   "), 1);
  EXPECT_EQ(getlin_repwidth("wide"), 2);
  for (uint32_t level : {0u, 3u, 8u, 9u, 0xFFFFFFFFu})
    EXPECT_EQ(getlin_repinfo(level), 2) << level;  // any level, a bad one too
  EXPECT_EQ(reader.report_level, 8);
  // Six values fill two slots as justification, minimum, maximum; 0x100000000 keeps only its low
  // 32 bits, all zero, so slot 0's maximum is 0.
  const int64_t data[6] = {1, 5, 0, 0x100000000LL, 16, 16};  // low 32 bits only
  EXPECT_EQ(setrepwidthdata(data), 0);
  EXPECT_EQ(slots(kWidthApi), "(1,5,0)(0,16,16)");
  // Directives still define during reading.
  EXPECT_EQ(define("A=2"), 0);
  EXPECT_EQ(dump(kTableRepsym), "A=1[1]");

  // An include file is open.
  reader.deck.records_read = 0;
  // An open include file refuses definitions even before any deck record, and include_level -1
  // counts as closed.
  reader.include_level = 1;
  EXPECT_EQ(getlin_repsym("B=2"), 2);
  reader.include_level = -1;  // closed
  EXPECT_EQ(getlin_repsym("B=2"), 0);
}

TEST_F(Repsym, FortranFormsUseTheHiddenLength) {
  int64_t result = -5;
  const char text[] = "A=one   B=two";
  // The hidden length 8 limits the text to "A=one   ", so the trailing blanks are accepted and
  // "B=two" is never seen. The result is written through the pointer as well as returned.
  EXPECT_EQ(GETLINREPSYM(text, &result, 8), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dump(kTableRepsym), "A=ONE[ONE]");
  EXPECT_EQ(GETLINREPSYM("        ", &result, 8), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GETLINREPWIDTH("-8,wide  ", &result, 9), 0);
  EXPECT_EQ(slots(kWidthApi), "(0,8,0)(0,16,16)");
  // A null result pointer is accepted and the code is still returned.
  EXPECT_EQ(GETLINREPWIDTH("8 x", nullptr, 3), 13);
}

// Every allocation of a definition made to fail in turn: result 3 and the
// table exactly as before, until the definition needs no more.
TEST_F(Repsym, OutOfMemoryLeavesTheTablesAsTheyWere) {
  struct Case {
    const char* name;
    int level;
    std::vector<std::string> before;
    std::string text;
    int table;
    int allocations;  // blocks the definition needs, each made to fail in turn
  };
  // 42 entries fill the first array exactly, so the next new name needs a larger one.
  std::vector<std::string> full;  // 42 entries: the next new name grows the array
  for (int i = 0; i < 42; ++i) full.push_back("N" + std::to_string(100 + i) + "=" + std::to_string(i));
  const std::vector<Case> cases = {
      {"first definition", 0, {}, "A=1", kTableSetrepsym, 3},
      {"empty first value", 0, {}, "A=''", kTableRepsym, 3},
      {"new name in a full table", 0, full, "N000=x", kTableSetrepsym, 3},
      {"new value with history", 3, {"A=1"}, "A=2", kTableDefrepsym, 1},
      {"longer value without history", 0, {"A=1"}, "A=12345", kTableSetrepsym, 1},
  };
  for (const auto& c : cases) {
    release_tables();
    reader.report_level = c.level;
    for (const auto& d : c.before) ASSERT_EQ(define(d, c.table), 0) << c.name;
    const std::string before = dump(c.table);
    // The array pointer and capacity are compared as well as the dump, so a failed grow must keep
    // the old array.
    const VariableEntry* entries_before = replacement.tables[c.table].entries;
    const int32_t capacity_before = replacement.tables[c.table].capacity;
    int failures = 0;
    for (long n = 1;; ++n) {
      vrx::os::inject_allocation_failure(n);
      int32_t r = define(c.text, c.table);
      // Failure injection is reset straight after the call, before the dumps and checks allocate.
      vrx::os::inject_allocation_failure(0);
      if (r == 0) break;
      ++failures;
      EXPECT_EQ(r, 3) << c.name << " allocation " << n;
      EXPECT_EQ(dump(c.table), before) << c.name << " allocation " << n;
      EXPECT_EQ(replacement.tables[c.table].entries, entries_before)
          << c.name << " allocation " << n;
      EXPECT_EQ(replacement.tables[c.table].capacity, capacity_before)
          << c.name << " allocation " << n;
      // Stops the loop if a definition never succeeds.
      ASSERT_LT(n, 10) << c.name;
    }
    EXPECT_EQ(failures, c.allocations) << c.name;
    // Shows that the definition that finally returned 0 really changed the table.
    EXPECT_NE(dump(c.table), before) << c.name;
  }
}

}  // namespace
