// Node lists: sorted insertion, lookup, removal and appending on nodes that
// are areas of the current memory context (utaloc/utfree).
#include "keyed/nodes.h"

#include "vrx_memory.h"

namespace vrx::keyed {

namespace {

// Keeps singly linked lists in ascending order under a caller's comparison, and each node is an
// area got through utaloc and given back through utfree. Every routine that can change the list
// returns the head to use afterwards, so callers must store that result. insertnode and findnode
// walk from the head. insertnodeafter and removenodeafter only relink around a predecessor the
// caller already holds, and removenode finds that predecessor first.
Node* newnode(void* data, int32_t* error) {
  *error = 0;
  auto* node = static_cast<Node*>(utaloc(static_cast<int32_t>(sizeof(Node))));
  if (node == nullptr) {
    *error = 1;
    return nullptr;
  }
  node->data = data;
  node->next = nullptr;
  return node;
}

}  // namespace

Node* insertnode(Node* head, void* data, NodeCompare compare, int32_t* error) {
  Node* node = newnode(data, error);
  // On a failed allocation *error is 1 and the list is returned unchanged.
  if (node == nullptr) return head;
  // A key equal to the head's goes in front of it, and the walk below also stops at the first
  // element not smaller: inserting 5 into 5,7 gives the new 5, then the old 5, then 7.
  if (head == nullptr || compare(data, head->data) <= 0) {
    node->next = head;
    return node;
  }
  Node* at = head;
  while (at->next != nullptr && compare(data, at->next->data) > 0) at = at->next;
  node->next = at->next;
  at->next = node;
  return head;
}

Node* findnode(Node* head, const void* key, NodeCompare findcompare) {
  for (Node* at = head; at != nullptr; at = at->next) {
    int32_t order = findcompare(key, at->data);
    if (order == 0) return at;
    // Because the list ascends, the first element greater than the key ends the search.
    if (order < 0) return nullptr;
  }
  return nullptr;
}

int64_t countnodes(const Node* head) {
  int64_t count = 0;
  for (const Node* at = head; at != nullptr; at = at->next) ++count;
  return count;
}

void walknodes(Node* head, NodeVisit visit) {
  for (Node* at = head; at != nullptr;) {
    // Read the successor first: the routine may release what it is given,
    // though never the node itself.
    Node* next = at->next;
    visit(at->data);
    at = next;
  }
}

Node* removenode(Node* head, Node* node) {
  if (head == nullptr || node == nullptr) return head;
  if (node == head) return removenodeafter(head, nullptr, node);
  Node* prev = head;
  while (prev->next != nullptr && prev->next != node) prev = prev->next;
  // A node not in this list leaves the list untouched.
  if (prev->next == nullptr) return head;  // not in this list
  return removenodeafter(head, prev, node);
}

void* nodedata(const Node* node) { return node == nullptr ? nullptr : node->data; }

void freenodes(Node* head) {
  while (head != nullptr) {
    Node* next = head->next;
    utfree(head);
    head = next;
  }
}

Node* appendnode(Node* head, void* data, int32_t* error) {
  Node* node = newnode(data, error);
  if (node == nullptr) return head;
  if (head == nullptr) return node;
  Node* last = head;
  while (last->next != nullptr) last = last->next;
  last->next = node;
  return head;
}

Node* insertnodeafter(Node* head, Node* prev, void* data, int32_t* error) {
  Node* node = newnode(data, error);
  if (node == nullptr) return head;
  if (prev == nullptr) {
    node->next = head;
    return node;
  }
  node->next = prev->next;
  prev->next = node;
  return head;
}

Node* removenodeafter(Node* head, Node* prev, Node* node) {
  // node must be prev->next, or the head when prev is null; this is not checked.
  if (prev == nullptr)
    head = node->next;
  else
    prev->next = node->next;
  utfree(node);
  return head;
}

}  // namespace vrx::keyed
