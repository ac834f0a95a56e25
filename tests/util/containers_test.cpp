/*
 * Exercises a hash table with text and fixed-length keys, and an unbalanced binary search tree,
 * through their calls and by reading their counters and links. The hash tests own their table
 * through a small guard that frees it on leaving the scope. The tree tests share callbacks that
 * record into file-level counters and lists, which carry over from one test to the next. A test
 * clears what it is about to read, except that the first tree test counts creates and destroys
 * from their initial zero, so it has to run before the other tree tests in a process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "util/bst.h"
#include "util/hash_table.h"
#include "util/md5.h"

namespace {

struct Table {
    hash_table *t;
    // A key_length of 0 selects NUL-terminated text keys; any other value is the exact number of
    // bytes in a key.
    Table(int buckets, int key_length) : t(hash_table_new(buckets, key_length)) {}
    ~Table() { hash_table_free(t); }
};

int tag(int i) { return i; }
void *value(int &v) { return &v; }

TEST(UtilHashTable, TextKeysCountEntriesAndCollisions) {
    Table one(0, 0);  // a count of 0 works as one bucket
    ASSERT_NE(one.t, nullptr);
    EXPECT_EQ(one.t->bucket_count, 1);
    int a = 1, b = 2, c = 3, d = 4;
    ASSERT_NE(hash_insert(one.t, "alpha", &a), nullptr);
    ASSERT_NE(hash_insert(one.t, "beta", &b), nullptr);
    hash_entry *newest = hash_insert(one.t, "gamma", &c);
    EXPECT_EQ(one.t->entry_count, 3);
    // All three entries share the single bucket, and the first entry of a bucket is no collision,
    // so 3 entries give 2.
    EXPECT_EQ(one.t->collision_count, 2);

    // Same key again: the value changes, the counts do not.
    EXPECT_NE(hash_insert(one.t, "beta", &d), nullptr);
    EXPECT_EQ(hash_lookup(one.t, "beta"), &d);
    EXPECT_EQ(one.t->entry_count, 3);
    EXPECT_EQ(one.t->collision_count, 2);
    EXPECT_EQ(hash_lookup(one.t, "Beta"), nullptr);  // exact case

    EXPECT_EQ(hash_delete(one.t, "absent"), 0);
    EXPECT_EQ(one.t->entry_count, 3);
    // The newest entry sits at the head of the chain, and a delete that finds nothing must leave
    // that head in place.
    EXPECT_EQ(one.t->buckets[0], newest);
    EXPECT_EQ(hash_delete(one.t, "gamma"), 1);
    EXPECT_EQ(one.t->entry_count, 2);
    EXPECT_EQ(one.t->collision_count, 1);
    EXPECT_EQ(hash_delete(one.t, "alpha"), 1);
    EXPECT_EQ(hash_delete(one.t, "beta"), 1);
    EXPECT_EQ(one.t->entry_count, 0);
    EXPECT_EQ(one.t->collision_count, 0);
    EXPECT_EQ(hash_lookup(one.t, "alpha"), nullptr);
}

TEST(UtilHashTable, KeysAreCopiedAndSpreadOverBuckets) {
    Table t(101, 0);
    std::vector<int> values(500);
    for (int i = 0; i < 500; ++i) {
        values[i] = tag(i);
        std::string key = "column_" + std::to_string(i);
        ASSERT_NE(hash_insert(t.t, key.c_str(), value(values[i])), nullptr);
        key.assign(key.size(), '#');  // the table keeps its own copy
    }
    int used = 0;
    for (int i = 0; i < 101; ++i) used += t.t->buckets[i] != nullptr;
    // An even spread of 500 keys over 101 buckets leaves fewer than one bucket empty on average,
    // so this is a loose bound that still catches a poor hash.
    EXPECT_GT(used, 90);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(hash_lookup(t.t, ("column_" + std::to_string(i)).c_str()), &values[i]);
    EXPECT_EQ(t.t->entry_count, 500);
    EXPECT_EQ(t.t->collision_count, 500 - used);
}

TEST(UtilHashTable, DigestKeysOfSixteenBytes) {
    // Digests can contain zero bytes, so these keys must be compared over all 16 bytes and not as
    // text.
    Table t(101, 16);
    std::vector<std::array<uint8_t, 16>> keys(300);
    std::vector<int> values(300);
    for (int i = 0; i < 300; ++i) {
        const std::string name = "owner.table" + std::to_string(i);
        md5_context ctx;
        md5_init(&ctx);
        md5_update(&ctx, name.data(), name.size());
        md5_final(keys[i].data(), &ctx);
        values[i] = i;
        ASSERT_NE(hash_insert(t.t, keys[i].data(), &values[i]), nullptr);
    }
    for (int i = 0; i < 300; ++i) EXPECT_EQ(hash_lookup(t.t, keys[i].data()), &values[i]);
    // Keys that differ only in their last byte are distinct.
    auto other = keys[0];
    other[15] ^= 1;
    EXPECT_EQ(hash_lookup(t.t, other.data()), nullptr);
    int x = 1000;
    ASSERT_NE(hash_insert(t.t, other.data(), &x), nullptr);
    EXPECT_EQ(hash_lookup(t.t, keys[0].data()), &values[0]);
    EXPECT_EQ(hash_lookup(t.t, other.data()), &x);
    EXPECT_EQ(t.t->entry_count, 301);

    std::set<int> seen;
    hash_table_foreach(
        t.t, [](void *v, const void *, void *user) { static_cast<std::set<int> *>(user)->insert(*static_cast<int *>(v)); },
        &seen);
    // The values are 0 to 299 plus 1000, all distinct, so 301 in the set means the walk left out
    // no entry.
    EXPECT_EQ(seen.size(), 301u);
}

TEST(UtilHashTable, FourByteKeysDifferingInLastByte) {
    Table t(101, 4);
    // The arrays have no terminator, so the key length has to come from the table.
    const uint8_t k1[4] = {1, 2, 3, 4}, k2[4] = {1, 2, 3, 5};
    int a = 0, b = 0;
    hash_insert(t.t, k1, &a);
    hash_insert(t.t, k2, &b);
    EXPECT_EQ(t.t->entry_count, 2);
    EXPECT_EQ(hash_lookup(t.t, k1), &a);
    EXPECT_EQ(hash_lookup(t.t, k2), &b);
}

TEST(UtilHashTable, PrintStats) {
    struct Case {
        int buckets;
        int entries;
    };
    for (Case c : {Case{1, 0}, Case{1, 3}, Case{101, 7}}) {
        Table t(c.buckets, 0);
        int v = 0;
        for (int i = 0; i < c.entries; ++i) hash_insert(t.t, std::to_string(i).c_str(), &v);
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        hash_table_print_stats(t.t, f);
        // Closing the memory stream brings buf and len up to date; they can't be relied on before
        // a flush or close.
        fclose(f);
        char expect[200];
        // Whole-number division: 3 entries in 1 bucket give 300 and 7 in 101 give 6, which is why
        // the expected fractions are zeros.
        const int full = t.t->entry_count * 100 / t.t->bucket_count;
        // An empty table counts as 0 instead of dividing by zero; 2 collisions among 3 entries
        // give 66.
        const int coll = t.t->entry_count ? t.t->collision_count * 100 / t.t->entry_count : 0;
        snprintf(expect, sizeof expect, "size=%d, entries=%d, colls=%d, %%full=%d.000000, %%coll=%d.000000\n",
                 c.buckets, c.entries, t.t->collision_count, full, coll);
        EXPECT_STREQ(buf, expect);
        free(buf);
    }
}

// Search tree over case-blind names, as the scanner keeps them.
int creates = 0, destroys = 0;
// The stored data comes first and the key second, but the result is that of key against data: a
// negative one sends the key to the left subtree.
int cmp_name(const void *data, const void *key) {
    return strcasecmp(static_cast<const char *>(key), static_cast<const char *>(data));
}
// Returning 0 refuses the key and makes bst_insert return null. On 1, the slot holds a heap copy
// that becomes the node's data.
int make_name(void **slot, const void *key) {
    if (strcmp(static_cast<const char *>(key), "refuse") == 0) return 0;
    ++creates;
    *slot = strdup(static_cast<const char *>(key));
    return 1;
}
std::vector<std::string> destroyed;  // in the order the tree destroyed them
void drop_name(void *data) {
    ++destroys;
    destroyed.emplace_back(static_cast<const char *>(data));
}
std::vector<std::string> walked;
void collect(void *data) { walked.emplace_back(static_cast<const char *>(data)); }

TEST(UtilSearchTree, InsertFindWalkFree) {
    EXPECT_EQ(bst_new(nullptr, make_name, drop_name), nullptr);
    bst_tree *t = bst_new(cmp_name, make_name, drop_name);
    ASSERT_NE(t, nullptr);
    const char *names[] = {"mango", "apple", "zebra", "kiwi", "banana", "pear"};
    for (const char *n : names) ASSERT_NE(bst_insert(t, n), nullptr);
    EXPECT_EQ(t->count, 6);
    EXPECT_STREQ(static_cast<char *>(t->root->data), "mango");  // no rebalancing

    // An equal key (case-blind) returns the existing node without calling create.
    bst_node *kiwi = bst_find(t, "KIWI");
    ASSERT_NE(kiwi, nullptr);
    EXPECT_EQ(kiwi->tree, t);
    EXPECT_EQ(bst_insert(t, "Kiwi"), kiwi);
    EXPECT_EQ(creates, 6);
    EXPECT_EQ(bst_find(t, "plum"), nullptr);

    // A failing create links nothing.
    EXPECT_EQ(bst_insert(t, "refuse"), nullptr);
    EXPECT_EQ(t->count, 6);
    EXPECT_EQ(bst_find(t, "refuse"), nullptr);

    walked.clear();
    bst_walk(t, collect);
    EXPECT_EQ(walked, (std::vector<std::string>{"apple", "banana", "kiwi", "mango", "pear", "zebra"}));

    // Every node goes after both its subtrees: mango has apple (with kiwi over banana) on its
    // left and zebra (over pear) on its right.
    destroyed.clear();
    bst_free(t);
    EXPECT_EQ(destroys, 6);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"banana", "kiwi", "apple", "pear", "zebra", "mango"}));
    bst_free(nullptr);
    EXPECT_EQ(bst_insert(nullptr, "x"), nullptr);
}

TEST(UtilSearchTree, SortedInsertionsMakeADeepTreeThatStillWalksAndFrees) {
    bst_tree *t = bst_new(cmp_name, make_name, drop_name);
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        char key[16];
        // Zero padding makes text order equal insertion order, so each key goes to the right of
        // the one before and the tree becomes a single chain. Unpadded, k10 would sort before k2.
        snprintf(key, sizeof key, "k%06d", i);
        ASSERT_NE(bst_insert(t, key), nullptr);
    }
    walked.clear();
    bst_walk(t, collect);
    ASSERT_EQ(walked.size(), static_cast<size_t>(n));
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    destroys = 0;
    destroyed.clear();
    bst_free(t);
    EXPECT_EQ(destroys, n);
    // One chain to the right: the deepest node goes first.
    EXPECT_TRUE(std::equal(destroyed.begin(), destroyed.end(), walked.rbegin()));
}

// Recursive reference for the order that bst_free has to follow: left subtree, right subtree, then
// the node itself.
void post_order(const bst_node *n, std::vector<std::string> &out) {
    if (!n) return;
    post_order(n->left, out);
    post_order(n->right, out);
    out.emplace_back(static_cast<const char *>(n->data));
}

TEST(UtilSearchTree, TreesOfAnyShapeAreFreedChildrenFirst) {
    // The fixed seed builds the same trees on every run, so a failing round can be repeated.
    std::mt19937 rng(12);
    for (int round = 0; round < 20; ++round) {
        bst_tree *t = bst_new(cmp_name, make_name, drop_name);
        const int n = 1 + round * 17;
        // Keys may repeat among the 1000 possible ones. A repeat returns the existing node, so the
        // result is still non-null, but the tree can hold fewer than n nodes.
        for (int i = 0; i < n; ++i) ASSERT_NE(bst_insert(t, std::to_string(rng() % 1000).c_str()), nullptr);
        std::vector<std::string> want;
        // Recorded before bst_free, because the nodes can't be read afterwards.
        post_order(t->root, want);
        destroyed.clear();
        bst_free(t);
        EXPECT_EQ(destroyed, want) << round;
    }
}

}  // namespace
