// Copies of narrow text into a caller's buffer, for every layer that hands text back through
// one (size in bytes with the terminator). StrCopyOut reports the length copied;
// StrCopyOutLen the full length. -1 means cut (or, for StrCopyOut, nothing written).
#pragma once

#include <cstdint>

int StrCopyOut(const char *text, char *buffer, uint16_t size, int16_t *length);
int StrCopyOutLen(const char *text, char *buffer, uint16_t size, int16_t *length);
