/*
 * Checks an MD5 implementation whose context is initialised, fed in updates and then finished into
 * 16 bytes. Each text in a table is hashed in one update and again in pieces of several sizes, so
 * the digest must not depend on how the input was cut. A second test watches the state kept
 * between updates.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "util/md5.h"

namespace {

std::string hex(const uint8_t d[16]) {
    std::string s;
    // Two hex digits and the terminator that snprintf adds.
    char b[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string digest_in_pieces(const std::string &text, size_t piece) {
    md5_context ctx;
    md5_init(&ctx);
    // The piece must be at least 1, or i would not advance. An empty text makes no update, so its
    // digest comes from init and final alone.
    for (size_t i = 0; i < text.size(); i += piece) md5_update(&ctx, text.data() + i, std::min(piece, text.size() - i));
    uint8_t out[16];
    return hex(md5_final(out, &ctx));
}

struct Vector {
    std::string text;
    const char *digest;
};

// The test suite of RFC 1321, plus lengths around the padding boundary (56 and 64 bytes need a
// second padded block), whose digests come from an independent MD5 implementation.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
};

TEST(UtilMd5, KnownDigestsInOneUpdateAndInPieces) {
    for (const auto &v : kVectors) {
        SCOPED_TRACE("length " + std::to_string(v.text.size()));
        // The added 1 keeps the piece nonzero for the empty text.
        EXPECT_EQ(digest_in_pieces(v.text, v.text.size() + 1), v.digest);
        for (size_t piece : {1, 3, 63, 64, 65}) EXPECT_EQ(digest_in_pieces(v.text, piece), v.digest);
    }
}

TEST(UtilMd5, UpdateReportsBytesLeftInBuffer) {
    md5_context ctx;
    md5_init(&ctx);
    const std::string s(100, 'x');
    EXPECT_EQ(md5_update(&ctx, s.data(), 10), 10u);
    EXPECT_EQ(md5_update(&ctx, s.data(), 54), 0u);
    // 10 + 54 filled one 64-byte block exactly; 100 more fill another and leave 36.
    EXPECT_EQ(md5_update(&ctx, s.data(), 100), 36u);
    EXPECT_EQ(ctx.count[0], 164u * 8);
    EXPECT_EQ(ctx.count[1], 0u);
}

}  // namespace
