// Node lists: order kept by insertion, early stop of a failed lookup,
// removal at every place, appending, and nodes as areas of the current
// context (a failed node leaves the list as it was).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "keyed/nodes.h"
#include "os/alloc.h"
#include "vrx_memory.h"

namespace {

using namespace vrx::keyed;

// Checks the node list calls against data the test owns. Sorted inserts, plain appends and links
// at a known place each build one list, and the tests read it back to compare its order. Counting
// areas of the current context shows that each node takes one area, and that removing or freeing a
// node gives it back. The global comparisons counter is bumped by both comparators and reset right
// before the lookup whose comparisons are counted.
int comparisons = 0;

// Orders C strings as strcmp does and counts each call, so findnode's early stop can be checked.
int32_t compare_names(const void* a, const void* b) {
  ++comparisons;
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Returns -1, 0 or 1 without subtracting, so keys far apart cannot overflow the int32_t result.
int32_t compare_ints(const void* a, const void* b) {
  ++comparisons;
  int64_t x = *static_cast<const int64_t*>(a), y = *static_cast<const int64_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Walks next until null and reads each element through nodedata, while ints_of reads n->data
// directly.
std::vector<std::string> names_of(Node* head) {
  std::vector<std::string> out;
  for (Node* n = head; n != nullptr; n = n->next) out.emplace_back(static_cast<char*>(nodedata(n)));
  return out;
}

std::vector<int64_t> ints_of(Node* head) {
  std::vector<int64_t> out;
  for (Node* n = head; n != nullptr; n = n->next) out.push_back(*static_cast<int64_t*>(n->data));
  return out;
}

// areas starts at -1, so a call that leaves it unwritten shows as -1 rather than as a count.
int32_t areas_of_current() {
  char name[9];
  uint64_t handle = 0;
  int32_t areas = -1;
  void* pool = nullptr;
  int32_t flags = 0;
  Get_Current_Context_Data(name, &handle, &areas, &pool, &flags);
  return areas;
}

TEST(NodeLists, NamesAreHeldInOrderAndAFailedLookupStopsAtTheFirstGreater) {
  char y[] = "Y", x[] = "X", z[] = "Z", w[] = "W";
  Node* head = nullptr;
  int32_t error = 7;
  for (char* s : {y, x, z}) {
    head = insertnode(head, s, compare_names, &error);
    ASSERT_EQ(error, 0);
  }
  EXPECT_EQ(names_of(head), (std::vector<std::string>{"X", "Y", "Z"}));
  EXPECT_EQ(countnodes(head), 3);

  // YY sorts between Y and Z: the walk compares X, Y, Z and stops there
  // even though W follows.
  head = appendnode(head, w, &error);
  // Reset just before the failed lookup so that only its walk is counted: YY is compared with X
  // and Y (both smaller), then with Z (greater), and the walk stops at 3 without reaching the
  // appended W.
  comparisons = 0;
  EXPECT_EQ(findnode(head, "YY", compare_names), nullptr);
  EXPECT_EQ(comparisons, 3);
  Node* found = findnode(head, "Y", compare_names);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(nodedata(found), static_cast<void*>(y));
  freenodes(head);
}

TEST(NodeLists, EqualElementsGoBeforeTheirEqualsAndIntegersSortAscending) {
  int64_t v[] = {3, 1, 2, 2};
  Node* head = nullptr;
  int32_t error = 0;
  for (int64_t& k : v) head = insertnode(head, &k, compare_ints, &error);
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{1, 2, 2, 3}));
  // The second 2 went in front of the first one.
  EXPECT_EQ(head->next->data, &v[3]);
  freenodes(head);
}

TEST(NodeLists, RemovalAtTheHeadInTheMiddleAtTheEndAndOfAStranger) {
  int64_t v[] = {1, 2, 3, 4};
  Node* head = nullptr;
  int32_t error = 0;
  for (int64_t& k : v) head = appendnode(head, &k, &error);
  Node* second = head->next;
  // Taken after the four appends, so the drop of one that follows comes from the removal alone.
  int32_t before = areas_of_current();

  head = removenode(head, head);
  EXPECT_EQ(head, second);
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(areas_of_current(), before - 1) << "a removed node goes back to the context";

  head = removenode(head, head->next);  // 3
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{2, 4}));
  head = removenode(head, head->next);  // the last one
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{2}));

  int32_t other_error = 0;
  // A one-node list of its own: removing it from head's list must leave that list and the area
  // count unchanged.
  Node* stranger = appendnode(nullptr, &v[0], &other_error);
  int32_t with_stranger = areas_of_current();
  EXPECT_EQ(removenode(head, stranger), head);
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{2}));
  EXPECT_EQ(areas_of_current(), with_stranger) << "a stranger is not released";
  EXPECT_EQ(removenode(nullptr, stranger), nullptr);

  head = removenode(head, head);
  EXPECT_EQ(head, nullptr);
  freenodes(stranger);
}

TEST(NodeLists, EmptyAndNullCases) {
  EXPECT_EQ(nodedata(nullptr), nullptr);
  EXPECT_EQ(countnodes(nullptr), 0);
  EXPECT_EQ(findnode(nullptr, "A", compare_names), nullptr);
  walknodes(nullptr, [](void*) { FAIL() << "visited an empty list"; });
  freenodes(nullptr);
}

TEST(NodeLists, AppendKeepsCallOrderAndWalkVisitsFirstToLast) {
  int64_t v[] = {5, 1, 9, 1};
  Node* head = nullptr;
  int32_t error = 1;
  for (int64_t& k : v) {
    head = appendnode(head, &k, &error);
    ASSERT_EQ(error, 0);
  }
  // Static so the capture-less lambda handed to walknodes can reach it.
  static std::vector<int64_t> seen;
  seen.clear();
  walknodes(head, [](void* d) { seen.push_back(*static_cast<int64_t*>(d)); });
  EXPECT_EQ(seen, (std::vector<int64_t>{5, 1, 9, 1}));
  freenodes(head);
}

TEST(NodeLists, NodesAreAreasOfTheContextCurrentWhenMadeAndTheDataStays) {
  uint64_t handle = 0;
  ASSERT_EQ(Set_Memory_Context("NODES", &handle), 0);
  // Measured after the new context is current, so the +3 counts only the three nodes made in it.
  int32_t empty = areas_of_current();
  int64_t v[] = {1, 2, 3};
  Node* head = nullptr;
  int32_t error = 0;
  for (int64_t& k : v) head = insertnode(head, &k, compare_ints, &error);
  EXPECT_EQ(areas_of_current(), empty + 3);
  freenodes(head);
  EXPECT_EQ(areas_of_current(), empty);
  // Freeing the nodes leaves the elements they pointed at as they were.
  EXPECT_EQ(v[0] + v[1] + v[2], 6);
}

TEST(NodeLists, NoMemoryForANodeLeavesTheListAsItWas) {
  int64_t v[] = {2, 1, 3};
  Node* head = nullptr;
  int32_t error = 0;
  head = insertnode(head, &v[0], compare_ints, &error);
  ASSERT_EQ(error, 0);

  struct Case {
    const char* what;
    bool append;
  };
  for (Case c : {Case{"insert", false}, Case{"append", true}}) {
    SCOPED_TRACE(c.what);
    // The failure is set only around the one call and reset before the checks, and both forms must
    // report error 1 and hand back the unchanged head.
    vrx::os::inject_allocation_failure(1);
    error = 0;
    Node* after = c.append ? appendnode(head, &v[1], &error)
                           : insertnode(head, &v[1], compare_ints, &error);
    vrx::os::inject_allocation_failure(0);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(after, head);
    EXPECT_EQ(ints_of(head), (std::vector<int64_t>{2}));
  }
  vrx::os::inject_allocation_failure(1);
  error = 0;
  // On an empty list a failed append hands back nullptr, the empty list itself.
  EXPECT_EQ(appendnode(nullptr, &v[2], &error), nullptr);
  vrx::os::inject_allocation_failure(0);
  EXPECT_EQ(error, 1);
  freenodes(head);
}

TEST(NodeLists, LinkingAtAKnownPlaceMatchesTheWalkingForms) {
  int64_t v[] = {1, 2, 3};
  int32_t error = 0;
  // A null place links at the head: 2 first, then 1 in front of it, then 3 after head->next (the
  // 2). removenodeafter takes the node before the one removed, with null meaning the head.
  Node* head = insertnodeafter(nullptr, nullptr, &v[1], &error);
  head = insertnodeafter(head, nullptr, &v[0], &error);
  head = insertnodeafter(head, head->next, &v[2], &error);
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{1, 2, 3}));
  head = removenodeafter(head, head, head->next);
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{1, 3}));
  head = removenodeafter(head, nullptr, head);
  EXPECT_EQ(ints_of(head), (std::vector<int64_t>{3}));
  freenodes(head);
}

}  // namespace
