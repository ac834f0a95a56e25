// Search tree: descent, walk and release are iterative, since a tree fed sorted keys is a list.
#include "util/bst.h"

#include <cstdlib>
#include <vector>

bst_tree *bst_new(bst_compare_fn compare, bst_create_fn create, bst_destroy_fn destroy) {
    if (compare == nullptr || create == nullptr || destroy == nullptr) return nullptr;
    auto *t = static_cast<bst_tree *>(calloc(1, sizeof(bst_tree)));
    if (t == nullptr) return nullptr;
    t->compare = compare;
    t->create = create;
    t->destroy = destroy;
    return t;
}

bst_node *bst_insert(bst_tree *tree, const void *key) {
    if (tree == nullptr) return nullptr;
    bst_node **link = &tree->root;
    while (*link != nullptr) {
        const int c = tree->compare((*link)->data, key);
        if (c == 0) return *link;
        link = c < 0 ? &(*link)->left : &(*link)->right;
    }
    auto *n = static_cast<bst_node *>(calloc(1, sizeof(bst_node)));
    if (n == nullptr) return nullptr;
    n->tree = tree;
    if (tree->create(&n->data, key) == 0) {
        free(n);
        return nullptr;
    }
    *link = n;
    ++tree->count;
    return n;
}

bst_node *bst_find(const bst_tree *tree, const void *key) {
    if (tree == nullptr) return nullptr;
    bst_node *n = tree->root;
    while (n != nullptr) {
        const int c = tree->compare(n->data, key);
        if (c == 0) return n;
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}

void bst_walk(const bst_tree *tree, bst_visit_fn fn) {
    if (tree == nullptr || fn == nullptr) return;
    std::vector<bst_node *> stack;
    bst_node *n = tree->root;
    while (n != nullptr || !stack.empty()) {
        while (n != nullptr) {
            stack.push_back(n);
            n = n->left;
        }
        n = stack.back();
        stack.pop_back();
        fn(n->data);
        n = n->right;
    }
}

void bst_free(bst_tree *tree) {
    if (tree == nullptr) return;
    // Every node goes after both its subtrees (the destroy callback may rely on it), without a
    // stack however deep the tree: the way back up is kept in the child pointers already
    // followed. Below a node's left child its left pointer holds its parent; below its right
    // child its right pointer does and its left is null. `top` is the root's parent.
    bst_node top{};
    bst_node *parent = &top;
    bst_node *n = tree->root;
    // Goes down the child pointer `link` of n, leaving the parent behind in it.
    auto down = [&](bst_node **link) {
        bst_node *child = *link;
        *link = parent;
        parent = n;
        n = child;
    };
    while (n != nullptr) {
        if (n->left != nullptr) {
            down(&n->left);
            continue;
        }
        if (n->right != nullptr) {
            down(&n->right);
            continue;
        }
        if (n->data != nullptr) {
            tree->destroy(n->data);
            free(n->data);
        }
        free(n);
        if (parent == &top) break;
        // Back up to the parent and clear the pointer that led down to the node just freed.
        n = parent;
        if (n->left != nullptr) {
            parent = n->left;
            n->left = nullptr;
        } else {
            parent = n->right;
            n->right = nullptr;
        }
    }
    free(tree);
}
