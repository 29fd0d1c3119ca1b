// Intrusive circular doubly linked list with a head node, shared by the
// signature index, the search space and every file's block list.
//
// A record that lives in a list embeds a list_link; the head is a bare
// list_link (or a record used only for its link). An empty list is a head
// whose links point at itself. A node that leaves a list gets the poison
// link values below, so a stale pointer to it faults instead of walking into
// freed memory quietly. Not locked: one engine activity owns a list at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct list_link {
  list_link* next;
  list_link* prev;
};

// Link values of a node that was unlinked; never valid addresses.
#define LIST_POISON_NEXT (reinterpret_cast<list_link*>(static_cast<uintptr_t>(0x00100100)))
#define LIST_POISON_PREV (reinterpret_cast<list_link*>(static_cast<uintptr_t>(0x00200200)))

// The record that embeds link as its member `member`.
#define list_entry(link, type, member) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(link) - offsetof(type, member)))

// Walks every link after head; the body must not unlink `pos`.
#define list_for_each(pos, head) for (list_link* pos = (head)->next; pos != (head); pos = pos->next)

// Walks every link after head; the body may unlink and free `pos`.
#define list_for_each_safe(pos, tmp, head) \
  for (list_link *pos = (head)->next, *tmp = pos->next; pos != (head); pos = tmp, tmp = pos->next)

// Walks from the last link back to the first; the body may unlink `pos`.
#define list_for_each_prev_safe(pos, tmp, head) \
  for (list_link *pos = (head)->prev, *tmp = pos->prev; pos != (head); pos = tmp, tmp = pos->prev)

inline void list_init(list_link* head) {
  head->next = head;
  head->prev = head;
}

inline bool list_is_empty(const list_link* head) { return head->next == head; }

// Links node between two adjacent links.
inline void list_link_between(list_link* node, list_link* prev, list_link* next) {
  next->prev = node;
  node->next = next;
  node->prev = prev;
  prev->next = node;
}

// Inserts node right after pos (at the front when pos is the head).
inline void list_add_after(list_link* node, list_link* pos) { list_link_between(node, pos, pos->next); }

// Inserts node right before pos (at the end when pos is the head).
inline void list_add_before(list_link* node, list_link* pos) { list_link_between(node, pos->prev, pos); }

inline void list_add_tail(list_link* node, list_link* head) { list_add_before(node, head); }

// Unlinks node and poisons its links.
inline void list_unlink(list_link* node) {
  node->next->prev = node->prev;
  node->prev->next = node->next;
  node->next = LIST_POISON_NEXT;
  node->prev = LIST_POISON_PREV;
}

inline size_t list_count(const list_link* head) {
  size_t n = 0;
  for (const list_link* p = head->next; p != head; p = p->next) n++;
  return n;
}
