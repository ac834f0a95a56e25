// Chained hash table of caller-owned values, keyed by NUL-terminated text or by binary keys
// of one fixed length.
#pragma once

#include <cstdio>

struct hash_entry {
    void *key;         // the table's own copy of the key
    void *value;       // never dereferenced or freed by the table
    hash_entry *next;  // older entry of the same bucket
};

struct hash_table {
    hash_entry **buckets;
    int bucket_count;     // at least 1
    int key_length;       // 0: NUL-terminated text keys; else bytes in every key
    int entry_count;
    int collision_count;  // entries that share their bucket with an older one
};

using hash_visit_fn = void (*)(void *value, const void *key, void *user);

// A count of 0 or less becomes 1; null when memory runs out.
hash_table *hash_table_new(int bucket_count, int key_length);
// Frees the entries, their key copies and the table; the values are the caller's.
void hash_table_free(hash_table *table);
// Every entry, bucket 0 first, newest first within a bucket; fn must not add or remove entries.
int hash_table_foreach(hash_table *table, hash_visit_fn fn, void *user);
// The value under the key, or null.
void *hash_lookup(const hash_table *table, const void *key);
// Replaces the value of a present key, else adds an entry; null when memory runs out.
hash_entry *hash_insert(hash_table *table, const void *key, void *value);
// 1 when the key's entry was removed, 0 when absent.
int hash_delete(hash_table *table, const void *key);
void hash_table_print_stats(const hash_table *table, FILE *stream);
