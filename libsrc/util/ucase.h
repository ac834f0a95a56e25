// Unicode case mapping (simple one-to-one mappings of Unicode 3.2) and in-place case change of
// UTF-8 text.
#pragma once

#include <cstdint>

// Sorted entries: code point in bits 0-17, delta magnitude in bits 18-30, sign in bit 31.
extern const uint32_t ucase_lower_table[];
extern const int ucase_lower_count;
extern const uint32_t ucase_upper_table[];
extern const int ucase_upper_count;

// Deltas that do not fit 13 bits (KELVIN SIGN, ANGSTROM SIGN); their entries hold magnitude 0
// with the sign bit set.
struct ucase_wide_delta {
    uint32_t code_point;
    int32_t delta;
};
extern const ucase_wide_delta ucase_wide_deltas[];
extern const int ucase_wide_delta_count;

// The signed delta of the code point's entry, or 0.
int32_t unicode_case_delta(int count, const uint32_t *table, uint32_t code_point);
uint32_t unicode_to_lower(uint32_t code_point);
uint32_t unicode_to_upper(uint32_t code_point);

// Changes the case of the text in place: written back as whole characters within size - 1
// bytes and terminated (size < 0: the text's own length plus its terminator). Bad UTF-8 becomes
// U+FFFD. Unchanged when the working copy cannot be allocated. Returns text.
char *utf8_upper_in_place(char *text, int64_t size);
char *utf8_lower_in_place(char *text, int64_t size);
