// Template members of cct_LinkList; included by containers.h.
#pragma once

#include "runtime/diagnostics.h"

// Unlinks the node but does not free it, so the caller still owns it. The result is the
// predecessor, and null covers a removed head, a null argument and a node that is not in the list.
template <class S>
S* cct_LinkList<S>::DeleteNode(S* node) {
  if (!node) return nullptr;
  S* previous = nullptr;
  for (S* n = head; n; previous = n, n = static_cast<S*>(n->next)) {
    if (n != node) continue;
    if (previous)
      previous->next = n->next;
    else
      head = static_cast<S*>(n->next);
    // When the only node goes, previous is null and tail becomes null along with head.
    if (tail == n) tail = previous;
    n->next = nullptr;
    --count;
    return previous;
  }
  cct_Diagnostics().Begin(cct_PROGRAM_BUG).Text("(lnklst)cct_LinkList<S>::DeleteNode() ---") << "\n"
                                                                                              << "\tNode not in List";
  return nullptr;
}

template <class S>
cct_LinkList<S>::~cct_LinkList() {
  // Nodes still linked are deleted here; next is read before its node goes.
  S* n = head;
  while (n) {
    S* next = static_cast<S*>(n->next);
    delete n;
    n = next;
  }
  head = tail = nullptr;
  count = 0;
}

template <class S>
void cct_LinkList<S>::Append(S* node) {
  node->next = nullptr;
  if (!head)
    head = tail = node;
  else {
    tail->next = node;
    tail = node;
  }
  ++count;
}
