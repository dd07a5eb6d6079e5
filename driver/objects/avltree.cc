// AVL tree (see avltree.h).  Recursion depth is bounded by the tree's height,
// which stays logarithmic in its size.
#include "objects/avltree.h"
#include "base/xalloc.h"

#include <cstdlib>

namespace {

int height(tree *t) { return t ? t->height : 0; }

// Reads the heights stored in the children, so both must already be right. A leaf gets (0 vs 0) +
// 1 = 1.
void update(tree *t) {
  int l = height(t->left), r = height(t->right);
  t->height = (l > r ? l : r) + 1;
}

tree *rotate_right(tree *t) {
  tree *l = t->left;
  t->left = l->right;
  l->right = t;
  // t now hangs below l, so its height is recomputed first; l's height is built from it.
  update(t);
  update(l);
  return l;
}

tree *rotate_left(tree *t) {
  tree *r = t->right;
  t->right = r->left;
  r->left = t;
  update(t);
  update(r);
  return r;
}

// Expects both subtrees balanced and their heights at most 2 apart. Returns the root of the
// result, which the caller must store in place of t.
tree *balance(tree *t) {
  update(t);
  int b = height(t->left) - height(t->right);
  if (b > 1) {
    // When the inner grandchild is taller, one rotation would only move the tilt to the other
    // side. With 30 over 10 over 20 (10's right child), this puts 20 above 10, and the next
    // rotation makes 20 the root over 10 and 30.
    if (height(t->left->left) < height(t->left->right)) t->left = rotate_left(t->left);
    return rotate_right(t);
  }
  if (b < -1) {
    if (height(t->right->right) < height(t->right->left)) t->right = rotate_right(t->right);
    return rotate_left(t);
  }
  return t;
}

tree *add(tree *t, tree_compare cmp, void *data) {
  if (!t) {
    tree *n = static_cast<tree *>(xalloc(sizeof(tree)));
    n->left = n->right = nullptr;
    n->data = data;
    n->height = 1;
    return n;
  }
  if (cmp(data, t->data) < 0)
    t->left = add(t->left, cmp, data);
  else
    t->right = add(t->right, cmp, data);
  return balance(t);
}

// Unlinks the leftmost node of t into *min.
tree *take_min(tree *t, tree **min) {
  if (!t->left) {
    *min = t;
    // The leftmost node has no left child, so its right subtree takes its place. The unlinked node
    // keeps stale links and height until remove resets them.
    return t->right;
  }
  t->left = take_min(t->left, min);
  return balance(t);
}

tree *remove(tree *t, tree_compare cmp, const void *key, bool *found) {
  if (!t) return nullptr;
  int c = cmp(key, t->data);
  if (c < 0) {
    t->left = remove(t->left, cmp, key, found);
  } else if (c > 0) {
    t->right = remove(t->right, cmp, key, found);
  } else {
    *found = true;
    // The links are saved because the node is freed before they are used.
    tree *l = t->left, *r = t->right;
    std::free(t);
    if (!r) return l;
    tree *min = nullptr;
    // The smallest record of the right subtree lies between both sides, so it can replace the
    // removed node. The right side may have become one level shorter, hence the balance.
    r = take_min(r, &min);
    min->left = l;
    min->right = r;
    return balance(min);
  }
  return balance(t);
}

}  // namespace

void tree_init(tree **root) { *root = nullptr; }

void *tree_srch(tree *root, tree_compare cmp, const void *key) {
  while (root) {
    int c = cmp(key, root->data);
    if (c == 0) return root->data;
    root = c < 0 ? root->left : root->right;
  }
  return nullptr;
}

void tree_add(tree **root, tree_compare cmp, void *data) { *root = add(*root, cmp, data); }

bool tree_delete(tree **root, tree_compare cmp, const void *key) {
  bool found = false;
  *root = remove(*root, cmp, key, &found);
  return found;
}

void tree_trav(tree *root, void (*visit)(void *data, void *arg), void *arg) {
  if (!root) return;
  tree_trav(root->left, visit, arg);
  visit(root->data, arg);
  tree_trav(root->right, visit, arg);
}

void tree_mung(tree **root) {
  if (!*root) return;
  // Children go first, since their links are read from this node.
  tree_mung(&(*root)->left);
  tree_mung(&(*root)->right);
  std::free(*root);
  *root = nullptr;
}
