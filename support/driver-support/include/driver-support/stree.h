// Splay tree: an ordered map of machine-word keys and values, restructured
// around the key on every lookup, insertion and removal.
#ifndef VELMOR_DRIVER_SUPPORT_STREE_H
#define VELMOR_DRIVER_SUPPORT_STREE_H

#include <cstddef>
#include <cstdint>

using stree_key = uintptr_t;
using stree_value = uintptr_t;

// There is no parent link, so a node alone does not lead to its neighbours; predecessor and
// successor queries take the tree and a key instead.
struct stree_node {
  stree_key key;
  stree_value value;
  stree_node* left;
  stree_node* right;
};

using stree_compare_fn = int (*)(stree_key, stree_key);
using stree_delete_key_fn = void (*)(stree_key);
using stree_delete_value_fn = void (*)(stree_value);
using stree_alloc_fn = void* (*)(size_t size, void* data);
using stree_free_fn = void (*)(void* block, void* data);
using stree_foreach_fn = int (*)(stree_node*, void* data);

struct stree {
  stree_node* root;
  // Defines the order of the whole tree, so its answer for two keys must not change while they are
  // stored.
  stree_compare_fn compare;
  stree_delete_key_fn delete_key;
  stree_delete_value_fn delete_value;
  stree_alloc_fn allocate;
  stree_free_fn deallocate;
  void* allocate_data;
};

void* stree_default_alloc(size_t size, void* data);
void stree_default_free(void* block, void* data);

stree* stree_create(stree_compare_fn, stree_delete_key_fn, stree_delete_value_fn);
stree* stree_create_with_alloc(stree_compare_fn, stree_delete_key_fn, stree_delete_value_fn,
                               stree_alloc_fn, stree_free_fn, void* data);
// Takes separate allocators for the tree record and for its nodes but a single free function,
// which therefore has to suit blocks from both.
stree* stree_create_typed(stree_compare_fn, stree_delete_key_fn, stree_delete_value_fn,
                          stree_alloc_fn record_alloc, stree_alloc_fn node_alloc, stree_free_fn,
                          void* data);
stree_node* stree_insert(stree*, stree_key, stree_value);
// A lookup restructures the tree, hence the non-const argument: concurrent lookups in one tree
// need the same exclusion as insertions.
stree_node* stree_lookup(stree*, stree_key);
void stree_remove(stree*, stree_key);
stree_node* stree_min(stree*);
stree_node* stree_max(stree*);
stree_node* stree_predecessor(stree*, stree_key);
stree_node* stree_successor(stree*, stree_key);
int stree_foreach(stree*, stree_foreach_fn, void* data);
void stree_destroy(stree*);
int stree_compare_ints(stree_key, stree_key);
int stree_compare_ptrs(stree_key, stree_key);

#endif
