// Node lists: singly linked lists of data pointers, kept sorted by a
// comparison routine or appended to. The keyed layer keeps its records in
// them and symbolic replacement its saved report lines.
#pragma once

#include <cstdint>

#include "vrx_internal.h"

namespace vrx::keyed {

// One node, an area from utaloc in the memory context current when it was
// made. A list is the pointer to its first node; null is the empty list.
// The list never owns what `data` points to.
struct Node {
  void* data;
  Node* next;
};
static_assert(sizeof(Node) == 16, "a node is two pointers");

// Ordering comparison (two elements) or find-comparison (a key and an
// element): negative, zero or positive.
using NodeCompare = int32_t (*)(const void* a, const void* b);
using NodeVisit = void (*)(void* data);

// Inserts `data` before the first element not smaller than it and returns
// the new head. *error = 0, or 1 when no node could be had (list unchanged,
// old head returned).
VRX_INTERNAL Node* insertnode(Node* head, void* data, NodeCompare compare, int32_t* error);

// The node whose element matches `key`, or null. The walk stops at the
// first element the key sorts before.
VRX_INTERNAL Node* findnode(Node* head, const void* key, NodeCompare findcompare);

VRX_INTERNAL int64_t countnodes(const Node* head);

// Calls visit(data) for every node from first to last.
VRX_INTERNAL void walknodes(Node* head, NodeVisit visit);

// Unlinks `node` and gives it back with utfree; returns the new head. A
// node that is not in the list changes nothing.
VRX_INTERNAL Node* removenode(Node* head, Node* node);

// The node's data, or null for a null node.
VRX_INTERNAL void* nodedata(const Node* node);

// Gives every node back with utfree; the data stays.
VRX_INTERNAL void freenodes(Node* head);

// Appends `data` at the end without ordering and returns the head (the new
// node when the list was empty). *error = 0, or 1 when no node could be had.
VRX_INTERNAL Node* appendnode(Node* head, void* data, int32_t* error);

// For callers that already know where an element belongs (an index beside
// the list): links a new node after `prev` (at the head when `prev` is
// null) and returns the new head; *error as for insertnode.
VRX_INTERNAL Node* insertnodeafter(Node* head, Node* prev, void* data, int32_t* error);

// Unlinks `node`, whose predecessor is `prev` (null: `node` is the head),
// gives it back with utfree and returns the new head. The caller
// guarantees the relation; nothing is walked.
VRX_INTERNAL Node* removenodeafter(Node* head, Node* prev, Node* node);

}  // namespace vrx::keyed
