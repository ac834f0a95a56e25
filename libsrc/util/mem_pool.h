// Memory pool: objects of growing size (chiefly text) built in chunks of multiples of 4096
// bytes, sealed one after another and released all at once.
#pragma once

#include <cstddef>

struct mem_pool {
    char *chunk;         // newest chunk, or null
    char *object_start;  // start of the object being built
    char *next_free;     // one past its last byte
    char *chunk_end;     // one past the newest chunk's last byte
};

void mpl_pool_init(mem_pool *pool);
// Copies count bytes to the end of the object being built; returns where they went.
void *mpl_append(mem_pool *pool, const void *bytes, size_t count);
// Finishes the object being built and returns its start (null for a pool never used).
void *mpl_seal_object(mem_pool *pool);
// As mpl_seal_object, and stores the object's length in bytes.
void *mpl_finish_sized(mem_pool *pool, size_t *length);
// A sealed block of count bytes.
void *mpl_alloc(mem_pool *pool, size_t count);
// Room for count bytes in the object being built; next free moves past them to a 16-byte boundary.
void *mpl_reserve(mem_pool *pool, size_t count);
// Moves next free to the next 16-byte boundary.
void mpl_align(mem_pool *pool);
// Bytes in the object being built.
size_t mpl_object_size(const mem_pool *pool);
// Makes room for count more bytes: a new chunk, into which the object being built moves.
void mpl_add_chunk(mem_pool *pool, size_t count);
// Null: discards the object being built. Otherwise frees every chunk newer than the one holding
// the address and restarts the pool there; frees everything when no chunk holds it.
void mpl_release_to(mem_pool *pool, void *address);
void mpl_release_all(mem_pool *pool);
// The pool's own zeroed allocation (ends the process on failure) and release.
void *mpl_calloc(size_t size);
void mpl_free(void *block);

inline void mpl_append_byte(mem_pool *pool, char byte) {
    if (pool->next_free == nullptr || pool->next_free >= pool->chunk_end) mpl_add_chunk(pool, 1);
    *pool->next_free++ = byte;
}
