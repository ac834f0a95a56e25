#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"

// Let an impossible request come back as null, as a real heap does, instead of ASan stopping
// the process itself: the allocators' own exit path is what these tests watch.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr size_t kHuge = SIZE_MAX / 4;

// Keeps the block reachable while the child process dies, so the leak checker stays quiet.
void *volatile g_block_being_grown = nullptr;

TEST(UtilAlloc, ZeroCountOrSizeGivesOneZeroedByte) {
    const size_t cases[][2] = {{0, 10}, {10, 0}, {0, 0}};
    for (const auto &c : cases) {
        auto *p = static_cast<unsigned char *>(s_alloc(c[0], c[1]));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        free(p);
    }
}

TEST(UtilAlloc, BlocksAreZeroedAndStrdupCopiesTerminator) {
    auto *p = static_cast<unsigned char *>(s_alloc(7, 9));
    for (int i = 0; i < 63; ++i) EXPECT_EQ(p[i], 0) << i;
    p = static_cast<unsigned char *>(s_realloc(p, 200));
    EXPECT_EQ(p[62], 0);
    // A new size of 0 keeps a block instead of reading as exhaustion.
    p = static_cast<unsigned char *>(s_realloc(p, 0));
    ASSERT_NE(p, nullptr);
    free(p);
    char *s = s_strdup("hello");
    EXPECT_STREQ(s, "hello");
    free(s);
    EXPECT_EQ(s_strdup(nullptr), nullptr);
}

TEST(UtilAllocDeathTest, ExhaustedHeapLogsAndExitsWithStatusOne) {
    EXPECT_EXIT(s_alloc(kHuge, 8), testing::ExitedWithCode(1), "s_alloc: out of memory");
    EXPECT_EXIT(s_alloc(2, kHuge), testing::ExitedWithCode(1), "s_alloc: out of memory");
    EXPECT_EXIT(
        {
            g_block_being_grown = s_alloc(1, 16);
            s_realloc(g_block_being_grown, kHuge);
        },
        testing::ExitedWithCode(1), "s_realloc: out of memory");
}

TEST(UtilAllocDeathTest, FatalExitEndsWithTheStatus) {
    EXPECT_EXIT(fatal_exit(3), testing::ExitedWithCode(3), "");
}

}  // namespace
