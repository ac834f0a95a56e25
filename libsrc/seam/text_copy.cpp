// Copies of narrow text into a caller's buffer.
#include "seam/text_copy.h"

#include <cstring>

// Both functions measure the text first, copy it whole when it fits with its terminator, and
// otherwise copy size - 1 bytes and end them with a NUL: "abcdef" into 4 bytes gives "abc" and -1.
int StrCopyOut(const char *text, char *buffer, uint16_t size, int16_t *length) {
    if (!text || !buffer) return -1;
    size_t len = strlen(text);
    if (len + 1 <= size) {
        memcpy(buffer, text, len + 1);
        if (length) *length = static_cast<int16_t>(len);
        return 0;
    }
    if (size == 0) return -1;
    memcpy(buffer, text, size - 1u);
    buffer[size - 1u] = '\0';
    if (length) *length = static_cast<int16_t>(size - 1u);
    return -1;
}

int StrCopyOutLen(const char *text, char *buffer, uint16_t size, int16_t *length) {
    if (!text) return -1;
    size_t len = strlen(text);
    // Set before the buffer is looked at, so a null buffer asks for the length alone; a length
    // above 32767 is reported as 32767.
    if (length) *length = static_cast<int16_t>(len > 0x7FFF ? 0x7FFF : len);
    if (!buffer) return 0;
    if (len + 1 <= size) {
        memcpy(buffer, text, len + 1);
        return 0;
    }
    if (size != 0) {
        memcpy(buffer, text, size - 1u);
        buffer[size - 1u] = '\0';
    }
    return -1;
}
