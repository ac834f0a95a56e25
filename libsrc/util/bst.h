// Unbalanced binary search tree whose nodes hold caller-made data; the shape follows the
// insertion order.
#pragma once

struct bst_tree;

struct bst_node {
    bst_node *left;
    bst_node *right;
    bst_tree *tree;
    void *data;  // made by the create callback, owned by the tree
};

using bst_compare_fn = int (*)(const void *data, const void *key);  // <0 left, 0 found, >0 right
using bst_create_fn = int (*)(void **data_slot, const void *key);   // non-zero on success
using bst_destroy_fn = void (*)(void *data);
using bst_visit_fn = void (*)(void *data);

struct bst_tree {
    bst_node *root;
    bst_compare_fn compare;
    bst_create_fn create;
    bst_destroy_fn destroy;
    int count;
};

// Null when a callback is missing or memory runs out.
bst_tree *bst_new(bst_compare_fn compare, bst_create_fn create, bst_destroy_fn destroy);
// The node equal to the key, else a new one made by create; null on failure (nothing linked).
bst_node *bst_insert(bst_tree *tree, const void *key);
bst_node *bst_find(const bst_tree *tree, const void *key);
// Calls fn with every node's data in order.
void bst_walk(const bst_tree *tree, bst_visit_fn fn);
// Destroys and frees every node's data, the nodes and the tree; null is ignored.
void bst_free(bst_tree *tree);
