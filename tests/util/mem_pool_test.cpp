/*
 * Exercises a pool that builds one growing object at a time inside a chunk, seals it to fix its
 * address, and can release memory back to a given address. The tests read the pool's own fields to
 * see when a chunk is added, replaced or freed. The fixture initialises a pool before each test
 * and releases it afterwards, so a test may leave objects behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "util/mem_pool.h"

namespace {

size_t chunk_size(const mem_pool &p) { return static_cast<size_t>(p.chunk_end - p.chunk); }
// A chunk begins with the address of the chunk before it, null for the oldest. The pool must
// already have a chunk, since its memory is read here.
char *older_chunk(const mem_pool &p) { return *reinterpret_cast<char **>(p.chunk); }
bool aligned16(const void *p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

struct UtilPool : testing::Test {
    mem_pool pool;
    void SetUp() override { mpl_pool_init(&pool); }
    void TearDown() override { mpl_release_all(&pool); }
};

TEST_F(UtilPool, ChunkSizeGrowsWithTheObject) {
    // {bytes already in the object, bytes appended next, size of the chunk that results}
    const size_t cases[][3] = {{0, 1, 4096}, {0, 5000, 8192}, {10000, 1, 12288}, {4000, 200, 8192}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + "+" + std::to_string(c[1]));
        // Each case needs an empty pool of its own, because the chunk size depends on what is
        // already there. 4000 + 200 bytes outgrow a chunk of 4096, so the object moves to one of
        // 8192.
        mem_pool p;
        mpl_pool_init(&p);
        const std::string first(c[0], 'x'), more(c[1], 'y');
        if (c[0] > 0) mpl_append(&p, first.data(), first.size());
        mpl_append(&p, more.data(), more.size());
        EXPECT_EQ(chunk_size(p), c[2]);
        EXPECT_EQ(older_chunk(p), nullptr);  // a chunk holding only the moved object is freed
        ASSERT_EQ(mpl_object_size(&p), c[0] + c[1]);
        EXPECT_EQ(std::string(p.object_start, c[0]), first);
        EXPECT_EQ(std::string(p.object_start + c[0], c[1]), more);
        mpl_release_all(&p);
    }
}

TEST_F(UtilPool, SealedObjectsKeepTheirAddressesWhenANewChunkIsAdded) {
    // The length 3 takes in the terminator, which the string comparisons below rely on.
    auto *a = static_cast<char *>(mpl_append(&pool, "ab", 3));
    EXPECT_EQ(mpl_seal_object(&pool), a);
    auto *b = static_cast<char *>(mpl_append(&pool, "cd", 3));
    EXPECT_EQ(mpl_seal_object(&pool), b);
    EXPECT_EQ(b - a, 16);
    EXPECT_TRUE(aligned16(a));
    char *first_chunk = pool.chunk;

    const std::string big(6000, 'z');
    // This object starts in the first chunk and outgrows it, so its first byte has to move along.
    // The sealed a and b stay behind and keep the old chunk linked.
    mpl_append(&pool, "<", 1);
    mpl_append(&pool, big.data(), big.size());
    size_t len = 0;
    auto *c = static_cast<char *>(mpl_finish_sized(&pool, &len));
    EXPECT_EQ(len, big.size() + 1);
    EXPECT_NE(pool.chunk, first_chunk);
    EXPECT_EQ(older_chunk(pool), first_chunk);
    EXPECT_STREQ(a, "ab");
    EXPECT_STREQ(b, "cd");
    EXPECT_EQ(c[0], '<');
    EXPECT_EQ(std::string(c + 1, big.size()), big);
}

TEST_F(UtilPool, AppendByteAllocReserveAndAlign) {
    for (char ch : std::string("hello")) mpl_append_byte(&pool, ch);
    mpl_append_byte(&pool, '\0');
    auto *s = static_cast<char *>(mpl_seal_object(&pool));
    EXPECT_STREQ(s, "hello");

    auto *blk = static_cast<char *>(mpl_alloc(&pool, 40));
    EXPECT_TRUE(aligned16(blk));
    EXPECT_EQ(mpl_object_size(&pool), 0u);
    // The 40 bytes are rounded up to 48, and the next object starts right after them.
    EXPECT_EQ(pool.object_start, blk + 48);

    auto *r = static_cast<char *>(mpl_reserve(&pool, 5));
    EXPECT_EQ(r, pool.object_start);
    // Reserving extends the open object instead of sealing it, and 5 bytes count as 16. One more
    // byte makes 17, which aligning pads to 32.
    EXPECT_EQ(mpl_object_size(&pool), 16u);
    mpl_append(&pool, "x", 1);
    mpl_align(&pool);
    EXPECT_EQ(mpl_object_size(&pool), 32u);
    EXPECT_STREQ(s, "hello");
}

TEST_F(UtilPool, ReleaseToRestartsAtTheAddress) {
    mpl_release_all(&pool);  // a fresh pool: nothing to do
    EXPECT_EQ(pool.chunk, nullptr);

    auto *first = static_cast<char *>(mpl_alloc(&pool, 100));
    char *oldest = pool.chunk;
    const std::string big(9000, 'q');
    for (int i = 0; i < 3; ++i) {
        mpl_append(&pool, big.data(), big.size());
        mpl_seal_object(&pool);
    }
    ASSERT_NE(pool.chunk, oldest);
    // Chunks newer than the one holding the address are freed, and the address becomes the start
    // of the next object, so the next allocation returns it again.
    mpl_release_to(&pool, first);
    EXPECT_EQ(pool.chunk, oldest);
    EXPECT_EQ(older_chunk(pool), nullptr);
    EXPECT_EQ(pool.object_start, first);
    EXPECT_EQ(mpl_alloc(&pool, 8), first);

    mpl_append(&pool, "abc", 3);
    mpl_release_to(&pool, nullptr);  // discards the object being built only
    EXPECT_EQ(mpl_object_size(&pool), 0u);
    EXPECT_EQ(pool.chunk, oldest);

    int outside = 0;
    mpl_release_to(&pool, &outside);  // no chunk holds it: everything goes
    EXPECT_EQ(pool.chunk, nullptr);
    EXPECT_EQ(pool.next_free, nullptr);
    mpl_append(&pool, "again", 6);  // reusable afterwards
    EXPECT_STREQ(static_cast<char *>(mpl_seal_object(&pool)), "again");
}

}  // namespace
