// Hash table: text keys use the classic shift-and-add hash, binary keys FNV-1a over every byte.
#include "util/hash_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Maps a key to a bucket and keeps each bucket as a linked list that grows at its head. Lookup,
// insertion and deletion hash the key with bucket_of and then walk that one list with key_equal,
// so both must read a key the same way, as text or as key_length bytes. The bucket array is never
// resized, so the lists lengthen as entries are added.
unsigned bucket_of(const hash_table *t, const void *key) {
    const auto b = static_cast<uint32_t>(t->bucket_count);
    if (t->key_length == 0) {
        uint32_t h = 0;  // a signed 32-bit value, computed with wrap-around
        for (auto *p = static_cast<const char *>(key); *p != '\0'; ++p) {
            // The shift keeps the sign, so the top four bits come back in as -8 to 7. "ab" gives
            // 97, then 97 * 8 + 0 + 98 = 874, which is bucket 4 of 10.
            const auto sh = static_cast<int32_t>(h) >> 28;
            h = h * 8u + static_cast<uint32_t>(sh) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        }
        const auto s = static_cast<int32_t>(h);
        // Negated in 64 bits because the lowest 32-bit value has no positive counterpart in 32
        // bits; it becomes 2147483648.
        const uint32_t mag = s < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(s)) : static_cast<uint32_t>(s);
        return mag % b;
    }
    uint32_t h = 2166136261u;
    auto *p = static_cast<const unsigned char *>(key);
    for (int i = 0; i < t->key_length; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h % b;
}

// A binary key is read for key_length bytes, zeros included, so the caller's key must be at least
// that long.
bool key_equal(const hash_table *t, const void *stored, const void *key) {
    if (t->key_length == 0) return strcmp(static_cast<const char *>(stored), static_cast<const char *>(key)) == 0;
    return memcmp(stored, key, static_cast<size_t>(t->key_length)) == 0;
}

}  // namespace

hash_table *hash_table_new(int bucket_count, int key_length) {
    // At least one bucket, since bucket_of divides by the count.
    if (bucket_count <= 0) bucket_count = 1;
    if (key_length < 0) key_length = 0;
    auto *t = static_cast<hash_table *>(calloc(1, sizeof(hash_table)));
    if (t == nullptr) return nullptr;
    t->buckets = static_cast<hash_entry **>(calloc(static_cast<size_t>(bucket_count), sizeof(hash_entry *)));
    if (t->buckets == nullptr) {
        free(t);
        return nullptr;
    }
    t->bucket_count = bucket_count;
    t->key_length = key_length;
    return t;
}

void hash_table_free(hash_table *table) {
    if (table == nullptr) return;
    for (int i = 0; i < table->bucket_count; ++i) {
        hash_entry *e = table->buckets[i];
        while (e != nullptr) {
            hash_entry *next = e->next;
            free(e->key);
            free(e);
            e = next;
        }
    }
    free(table->buckets);
    free(table);
}

int hash_table_foreach(hash_table *table, hash_visit_fn fn, void *user) {
    if (table == nullptr || fn == nullptr) return 0;
    // The link to the next entry is read after fn returns, so an entry removed by fn would be read
    // after it was freed.
    for (int i = 0; i < table->bucket_count; ++i)
        for (hash_entry *e = table->buckets[i]; e != nullptr; e = e->next) fn(e->value, e->key, user);
    return 0;
}

// A stored null value gives the same answer as an absent key.
void *hash_lookup(const hash_table *table, const void *key) {
    if (table == nullptr || key == nullptr) return nullptr;
    for (hash_entry *e = table->buckets[bucket_of(table, key)]; e != nullptr; e = e->next)
        if (key_equal(table, e->key, key)) return e->value;
    return nullptr;
}

hash_entry *hash_insert(hash_table *table, const void *key, void *value) {
    if (table == nullptr || key == nullptr) return nullptr;
    hash_entry **head = &table->buckets[bucket_of(table, key)];
    for (hash_entry *e = *head; e != nullptr; e = e->next) {
        if (key_equal(table, e->key, key)) {
            e->value = value;
            return e;
        }
    }
    const size_t n = table->key_length == 0 ? strlen(static_cast<const char *>(key)) + 1
                                            : static_cast<size_t>(table->key_length);
    auto *e = static_cast<hash_entry *>(malloc(sizeof(hash_entry)));
    void *copy = malloc(n);
    // Both blocks are obtained before the table is touched, so a failure leaves it as it was;
    // free() ignores whichever is null.
    if (e == nullptr || copy == nullptr) {
        free(e);
        free(copy);
        return nullptr;
    }
    memcpy(copy, key, n);
    e->key = copy;
    e->value = value;
    e->next = *head;
    // The first entry of a bucket is no collision, each further one is: three entries in one
    // bucket count as two.
    if (*head != nullptr) ++table->collision_count;
    *head = e;
    ++table->entry_count;
    return e;
}

int hash_delete(hash_table *table, const void *key) {
    if (table == nullptr || key == nullptr) return 0;
    hash_entry **link = &table->buckets[bucket_of(table, key)];
    // Stays on the bucket's first link while link moves on, so the list can be tested for
    // emptiness after the removal.
    hash_entry **head = link;
    for (; *link != nullptr; link = &(*link)->next) {
        hash_entry *e = *link;
        if (!key_equal(table, e->key, key)) continue;
        *link = e->next;
        free(e->key);
        free(e);
        --table->entry_count;
        // Whichever entry went, a list that still has entries has one collision fewer; when the
        // last one goes there was none to take off.
        if (*head != nullptr) --table->collision_count;
        return 1;
    }
    return 0;
}

void hash_table_print_stats(const hash_table *table, FILE *stream) {
    if (table == nullptr || stream == nullptr) return;
    // Whole percentages, cut by integer division: 3 entries in 8 buckets print as 37.000000. Long
    // lists can take the figure above 100.
    const int full = table->entry_count * 100 / table->bucket_count;
    const int coll = table->entry_count != 0 ? table->collision_count * 100 / table->entry_count : 0;
    fprintf(stream, "size=%d, entries=%d, colls=%d, %%full=%f, %%coll=%f\n", table->bucket_count,
            table->entry_count, table->collision_count, static_cast<double>(full), static_cast<double>(coll));
}
