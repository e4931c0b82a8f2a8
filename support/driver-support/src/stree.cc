/*
 * Implements a self-adjusting binary search tree, which lookups reshape as well as updates. Keyed
 * calls first splay the wanted key, bringing it or its neighbour in key order to the root, and
 * then need to look only at the root and its subtrees. An empty tree has no root to compare with,
 * so callers test for it before splaying. Ordering, disposal of keys and values, and memory go
 * through function pointers stored in the tree record.
 */
#include "driver-support/stree.h"

#include <cstdlib>
#include <initializer_list>

#include "support/alloc.h"

namespace {

// Lifts x, the left child of p, into p's place. place must be the link that holds p; the right
// subtree of x lies between the two keys, so it becomes p's left.
void rotate_left_child(stree_node** place, stree_node* p, stree_node* x) {
  p->left = x->right;
  x->right = p;
  *place = x;
}

void rotate_right_child(stree_node** place, stree_node* p, stree_node* x) {
  p->right = x->left;
  x->left = p;
  *place = x;
}

// Works from the root, two levels a round, until the key is there or its search path ends. An
// absent key leaves its immediate predecessor or successor at the root, which stree_insert relies
// on. t->root must not be null.
void splay(stree* t, stree_key key) {
  for (;;) {
    stree_node* n = t->root;
    int c1 = t->compare(key, n->key);
    if (c1 == 0) return;
    stree_node* c = c1 < 0 ? n->left : n->right;
    if (c == nullptr) return;
    int c2 = t->compare(key, c->key);
    // The search path ends at c, so one rotation finishes; going on would rotate with a missing
    // grandchild.
    if (c2 == 0 || (c2 < 0 && c->left == nullptr) || (c2 > 0 && c->right == nullptr)) {
      if (c1 < 0)
        rotate_left_child(&t->root, n, c);
      else
        rotate_right_child(&t->root, n, c);
      return;
    }
    if (c1 < 0 && c2 < 0) {
      // The grandchild is rotated over c first, then over n: a left chain 3, 2, 1 becomes root 1
      // with right child 3, whose left child is 2.
      rotate_left_child(&n->left, c, c->left);
      rotate_left_child(&t->root, n, n->left);
    } else if (c1 > 0 && c2 > 0) {
      rotate_right_child(&n->right, c, c->right);
      rotate_right_child(&t->root, n, n->right);
    } else if (c1 < 0 && c2 > 0) {
      rotate_right_child(&n->left, c, c->right);
      rotate_left_child(&t->root, n, n->left);
    } else {
      rotate_left_child(&n->right, c, c->left);
      rotate_right_child(&t->root, n, n->right);
    }
  }
}

void delete_contents(stree* t, stree_node* n) {
  if (t->delete_key != nullptr) t->delete_key(n->key);
  if (t->delete_value != nullptr) t->delete_value(n->value);
}

}  // namespace

void* stree_default_alloc(size_t size, void*) { return xmalloc(size); }
void stree_default_free(void* block, void*) { free(block); }

stree* stree_create_typed(stree_compare_fn compare, stree_delete_key_fn delete_key,
                          stree_delete_value_fn delete_value, stree_alloc_fn record_alloc,
                          stree_alloc_fn node_alloc, stree_free_fn deallocate, void* data) {
  // The record and the nodes may come from different allocators, yet both go back through
  // deallocate, which must accept blocks from either.
  stree* t = static_cast<stree*>(record_alloc(sizeof(stree), data));
  *t = {nullptr, compare, delete_key, delete_value, node_alloc, deallocate, data};
  return t;
}

stree* stree_create_with_alloc(stree_compare_fn compare, stree_delete_key_fn delete_key,
                               stree_delete_value_fn delete_value, stree_alloc_fn allocate,
                               stree_free_fn deallocate, void* data) {
  return stree_create_typed(compare, delete_key, delete_value, allocate, allocate, deallocate,
                            data);
}

stree* stree_create(stree_compare_fn compare, stree_delete_key_fn delete_key,
                    stree_delete_value_fn delete_value) {
  return stree_create_with_alloc(compare, delete_key, delete_value, stree_default_alloc,
                                 stree_default_free, nullptr);
}

stree_node* stree_insert(stree* t, stree_key key, stree_value value) {
  int cmp = 0;
  if (t->root != nullptr) {
    splay(t, key);
    cmp = t->compare(t->root->key, key);
    if (cmp == 0) {
      if (t->delete_value != nullptr) t->delete_value(t->root->value);
      t->root->value = value;
      return t->root;
    }
  }
  stree_node* node =
      static_cast<stree_node*>(t->allocate(sizeof(stree_node), t->allocate_data));
  node->key = key;
  node->value = value;
  if (t->root == nullptr) {
    node->left = node->right = nullptr;
  } else if (cmp < 0) {
    // The root is the key's immediate predecessor here, so its whole right subtree exceeds the key
    // and can move under the new node.
    node->left = t->root;
    node->right = t->root->right;
    t->root->right = nullptr;
  } else {
    node->right = t->root;
    node->left = t->root->left;
    t->root->left = nullptr;
  }
  t->root = node;
  return node;
}

stree_node* stree_lookup(stree* t, stree_key key) {
  if (t->root == nullptr) return nullptr;
  splay(t, key);
  return t->compare(t->root->key, key) == 0 ? t->root : nullptr;
}

void stree_remove(stree* t, stree_key key) {
  if (t->root == nullptr) return;
  splay(t, key);
  if (t->compare(t->root->key, key) != 0) return;
  stree_node* old = t->root;
  stree_node* left = old->left;
  stree_node* right = old->right;
  if (t->delete_value != nullptr) t->delete_value(old->value);
  t->deallocate(old, t->allocate_data);
  if (left != nullptr) {
    t->root = left;
    if (right != nullptr) {
      while (left->right != nullptr) left = left->right;
      // Every key in right exceeds those in left, so right hangs below the largest node of left,
      // whose right link is null.
      left->right = right;
    }
  } else {
    t->root = right;
  }
}

stree_node* stree_min(stree* t) {
  stree_node* n = t->root;
  if (n == nullptr) return nullptr;
  while (n->left != nullptr) n = n->left;
  return n;
}

stree_node* stree_max(stree* t) {
  stree_node* n = t->root;
  if (n == nullptr) return nullptr;
  while (n->right != nullptr) n = n->right;
  return n;
}

// Finds the greatest node strictly below the key, whether or not the key is present. If the root
// is not below it, that is the rightmost node of the left subtree, or null if there is none.
stree_node* stree_predecessor(stree* t, stree_key key) {
  if (t->root == nullptr) return nullptr;
  splay(t, key);
  if (t->compare(t->root->key, key) < 0) return t->root;
  stree_node* n = t->root->left;
  if (n != nullptr)
    while (n->right != nullptr) n = n->right;
  return n;
}

stree_node* stree_successor(stree* t, stree_key key) {
  if (t->root == nullptr) return nullptr;
  splay(t, key);
  if (t->compare(t->root->key, key) > 0) return t->root;
  stree_node* n = t->root->right;
  if (n != nullptr)
    while (n->left != nullptr) n = n->left;
  return n;
}

// Walks in key order with a heap-allocated stack, so a very deep tree cannot exhaust the call
// stack. A nonzero callback result ends the walk and is returned. The callback must not splay the
// tree, even by a lookup, because the stacked nodes would no longer match its shape.
int stree_foreach(stree* t, stree_foreach_fn callback, void* data) {
  size_t capacity = 100, depth = 0;
  stree_node** stack = static_cast<stree_node**>(xmalloc(capacity * sizeof(stree_node*)));
  stree_node* n = t->root;
  int result = 0;
  for (;;) {
    while (n != nullptr) {
      if (depth == capacity) {
        capacity *= 2;
        stack = static_cast<stree_node**>(xrealloc(stack, capacity * sizeof(stree_node*)));
      }
      stack[depth++] = n;
      n = n->left;
    }
    if (depth == 0) break;
    n = stack[--depth];
    result = callback(n, data);
    if (result != 0) break;
    n = n->right;
  }
  free(stack);
  return result;
}

void stree_destroy(stree* t) {
  if (t->root != nullptr) {
    delete_contents(t, t->root);
    // The key field of a node whose key is already deleted links the
    // pending list: no recursion and no extra memory.
    stree_node* pending = t->root;
    pending->key = 0;
    while (pending != nullptr) {
      stree_node* active = pending;
      pending = nullptr;
      while (active != nullptr) {
        // Has to be read before the node is freed below; this field now holds the next node of the
        // current batch, not a key.
        stree_node* next = reinterpret_cast<stree_node*>(active->key);
        for (stree_node* child : {active->left, active->right}) {
          if (child == nullptr) continue;
          delete_contents(t, child);
          child->key = reinterpret_cast<stree_key>(pending);
          pending = child;
        }
        t->deallocate(active, t->allocate_data);
        active = next;
      }
    }
  }
  t->deallocate(t, t->allocate_data);
}

// Compares instead of subtracting, since the difference of two distant keys could overflow. Keys
// are read as signed, so -5 sorts before 3.
int stree_compare_ints(stree_key a, stree_key b) {
  intptr_t x = static_cast<intptr_t>(a), y = static_cast<intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int stree_compare_ptrs(stree_key a, stree_key b) { return a < b ? -1 : a > b ? 1 : 0; }
