// A height-balanced binary search tree of opaque records, ordered by a
// comparison function the caller gives.  Used to intern user ids.
#pragma once

struct tree {
  tree *left;
  tree *right;
  void *data;
  int height;
};

using tree_compare = int (*)(const void *a, const void *b);

void tree_init(tree **root);
// The record equal to `key`, or null.
void *tree_srch(tree *root, tree_compare cmp, const void *key);
// Adds `data` (no equal record may be in the tree).
void tree_add(tree **root, tree_compare cmp, void *data);
// Removes the record equal to `key`; false when there is none.
bool tree_delete(tree **root, tree_compare cmp, const void *key);
// Calls `visit` on every record in order.
void tree_trav(tree *root, void (*visit)(void *data, void *arg), void *arg);
// Frees every node (not the records).
void tree_mung(tree **root);
