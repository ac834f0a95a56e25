// MD5 message digest (RFC 1321), used as a 16-byte key, not for security.
#pragma once

#include <cstddef>
#include <cstdint>

struct md5_context {
    uint32_t state[4];   // A, B, C, D
    uint32_t count[2];   // bits hashed so far, low word first
    uint8_t buffer[64];  // partial block
};

md5_context *md5_init(md5_context *ctx);
// Returns the number of bytes left in the partial-block buffer.
unsigned md5_update(md5_context *ctx, const void *bytes, size_t count);
// Pads, runs the last transform and writes the digest; returns out.
uint8_t *md5_final(uint8_t out[16], md5_context *ctx);
