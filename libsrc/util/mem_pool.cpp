// Memory pool chunks: two header words (link to the previous chunk, chunk end), then objects
// at 16-byte boundaries.
#include "util/mem_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/log.h"

namespace {

// Builds objects whose final length is not known beforehand by moving a pointer through heap
// chunks, so that many small pieces cost few allocations. Bytes are added at next_free; when they
// do not fit, mpl_add_chunk moves the unfinished object into a larger chunk, and sealing turns it
// into a block whose address stays fixed until release. Chunks are linked from newest to oldest,
// and release walks that link, so memory is given back in reverse order of building.
constexpr size_t kChunkUnit = 4096;
constexpr uintptr_t kAlign = 16;

char *align_up(char *p) {
    auto v = reinterpret_cast<uintptr_t>(p);
    return p + ((kAlign - (v % kAlign)) % kAlign);
}

char *&chunk_link(char *chunk) { return *reinterpret_cast<char **>(chunk); }
char *&chunk_end_word(char *chunk) { return *reinterpret_cast<char **>(chunk + sizeof(char *)); }
char *first_object(char *chunk) { return align_up(chunk + 2 * sizeof(char *)); }

void ensure_room(mem_pool *pool, size_t count) {
    if (pool->chunk == nullptr || count >= static_cast<size_t>(pool->chunk_end - pool->next_free))
        mpl_add_chunk(pool, count);
}

}  // namespace

void *mpl_calloc(size_t size) {
    void *p = calloc(1, size);
    if (p == nullptr) {
        log_printf(LL_ERROR, nullptr, 0, "out of memory");
        fatal_exit(1);
    }
    return p;
}

void mpl_free(void *block) { free(block); }

void mpl_pool_init(mem_pool *pool) {
    pool->chunk = pool->object_start = pool->next_free = pool->chunk_end = nullptr;
}

// Pointers that mpl_append or mpl_reserve returned into the unfinished object go stale here,
// because its bytes move.
void mpl_add_chunk(mem_pool *pool, size_t count) {
    const size_t used = pool->chunk != nullptr ? static_cast<size_t>(pool->next_free - pool->object_start) : 0;
    // The 4195 is 4096 + 99: rounding down to the unit loses at most 4095, so at least 100 bytes
    // remain for the header and alignment. With used 4000 and count 200, want is 8895 and size
    // 8192.
    const size_t want = used + used / 8 + count + 4195;
    if (want < count) {  // wrapped: no heap can satisfy it
        log_printf(LL_ERROR, nullptr, 0, "out of memory");
        fatal_exit(1);
    }
    const size_t size = want / kChunkUnit * kChunkUnit;
    auto *fresh = static_cast<char *>(mpl_calloc(size));
    char *start = first_object(fresh);
    if (used > 0) memcpy(start, pool->object_start, used);
    if (pool->chunk != nullptr && pool->object_start == first_object(pool->chunk)) {
        // The old chunk held only the object that moved: give it back at once.
        chunk_link(fresh) = chunk_link(pool->chunk);
        mpl_free(pool->chunk);
    } else {
        chunk_link(fresh) = pool->chunk;
    }
    chunk_end_word(fresh) = fresh + size;
    pool->chunk = fresh;
    pool->chunk_end = fresh + size;
    pool->object_start = start;
    pool->next_free = start + used;
}

void *mpl_append(mem_pool *pool, const void *bytes, size_t count) {
    ensure_room(pool, count);
    char *dst = pool->next_free;
    if (count > 0) memcpy(dst, bytes, count);
    pool->next_free += count;
    return dst;
}

void *mpl_seal_object(mem_pool *pool) {
    char *start = pool->object_start;
    if (pool->chunk == nullptr) return start;
    pool->next_free = align_up(pool->next_free);
    pool->object_start = pool->next_free;
    return start;
}

void *mpl_finish_sized(mem_pool *pool, size_t *length) {
    // The length must be read first: sealing sets object_start to next_free, after which the size
    // is 0.
    if (length != nullptr) *length = mpl_object_size(pool);
    return mpl_seal_object(pool);
}

// Bytes already appended but not yet sealed become the front of this block, and the pointer
// returned is theirs.
void *mpl_alloc(mem_pool *pool, size_t count) {
    ensure_room(pool, count);
    pool->next_free += count;
    return mpl_seal_object(pool);
}

// The padding counts as part of the object: with 5 bytes present, reserving 10 returns offset 5
// and leaves the size at 16.
void *mpl_reserve(mem_pool *pool, size_t count) {
    ensure_room(pool, count);
    char *p = pool->next_free;
    pool->next_free = align_up(p + count);
    return p;
}

void mpl_align(mem_pool *pool) {
    if (pool->chunk != nullptr) pool->next_free = align_up(pool->next_free);
}

size_t mpl_object_size(const mem_pool *pool) {
    return pool->chunk != nullptr ? static_cast<size_t>(pool->next_free - pool->object_start) : 0;
}

void mpl_release_to(mem_pool *pool, void *address) {
    if (address == nullptr) {
        pool->next_free = pool->object_start;
        return;
    }
    auto *a = static_cast<char *>(address);
    char *c = pool->chunk;
    while (c != nullptr && !(a >= c && a < chunk_end_word(c))) {
        char *older = chunk_link(c);
        mpl_free(c);
        c = older;
    }
    if (c == nullptr) {
        mpl_pool_init(pool);
        return;
    }
    pool->chunk = c;
    pool->chunk_end = chunk_end_word(c);
    // The bytes from here on are not cleared, so later objects may find old contents in them.
    pool->object_start = pool->next_free = a;
}

void mpl_release_all(mem_pool *pool) {
    char *c = pool->chunk;
    while (c != nullptr) {
        char *older = chunk_link(c);
        mpl_free(c);
        c = older;
    }
    mpl_pool_init(pool);
}
