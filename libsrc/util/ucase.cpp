// Case mapping: binary search over the packed tables; in-place change through a code-point copy.
#include "util/ucase.h"

#include <cstdlib>
#include <cstring>

#include "util/textconv.h"

namespace {

// Eighteen bits reach 0x3FFFF, which leaves bits 18 to 31 of a packed entry for the delta and its
// sign.
constexpr uint32_t kCodeMask = 0x3FFFF;
constexpr uint32_t kSign = 0x80000000u;

// The mapping runs on a separate UTF-16 copy, so a character whose UTF-8 length changes with its
// case cannot overwrite input still to be read.
char *change_case(char *text, int64_t size, uint32_t (*map)(uint32_t)) {
    if (text == nullptr) return nullptr;
    const size_t n = strlen(text);
    if (size < 0) size = static_cast<int64_t>(n) + 1;
    if (size == 0) return text;
    // The whole text is the input: a sequence cut by its end is bad input (U+FFFD).
    SQLWCHAR *all = utf8_to_wide_dup_n(text, static_cast<int64_t>(n));
    if (all == nullptr) return text;
    for (SQLWCHAR *p = all; *p != 0; ++p) {
        if (*p >= 0xD800 && *p <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // The pair D801 DC28 gives 0x10000 + 0x400 + 0x28 = 0x10428. If the map answers
            // 0x10400, the pair is written back as D801 DC00.
            const uint32_t cp = map(0x10000 + ((uint32_t(*p) - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00));
            // A result below 0x10000 would not fill two units, so such a pair keeps its old value.
            if (cp >= 0x10000) {
                p[0] = static_cast<SQLWCHAR>(0xD800 + ((cp - 0x10000) >> 10));
                p[1] = static_cast<SQLWCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            ++p;
            continue;
        }
        *p = static_cast<SQLWCHAR>(map(*p));
    }
    wide_to_utf8_buf(all, text, size, nullptr);
    free(all);
    return text;
}

}  // namespace

// The search needs the entries in ascending order of their low 18 bits.
int32_t unicode_case_delta(int count, const uint32_t *table, uint32_t code_point) {
    if (table == nullptr) return 0;
    int low = 0, high = count - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const uint32_t e = table[mid];
        const uint32_t cp = e & kCodeMask;
        if (cp == code_point) {
            // The entry 0x00800041 holds code point 0x41 and magnitude 32, so the result is +32;
            // with bit 31 set it would be -32.
            const auto mag = static_cast<int32_t>((e >> 18) & 0x1FFF);
            if (mag == 0 && (e & kSign) != 0) {
                for (int i = 0; i < ucase_wide_delta_count; ++i)
                    if (ucase_wide_deltas[i].code_point == code_point) return ucase_wide_deltas[i].delta;
                return 0;
            }
            return (e & kSign) != 0 ? -mag : mag;
        }
        if (cp < code_point)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return 0;
}

uint32_t unicode_to_lower(uint32_t code_point) {
    // A negative delta works through unsigned wrap-around: 0x61 + 0xFFFFFFE0 = 0x41.
    return code_point + static_cast<uint32_t>(unicode_case_delta(ucase_lower_count, ucase_lower_table, code_point));
}

uint32_t unicode_to_upper(uint32_t code_point) {
    return code_point + static_cast<uint32_t>(unicode_case_delta(ucase_upper_count, ucase_upper_table, code_point));
}

char *utf8_upper_in_place(char *text, int64_t size) { return change_case(text, size, unicode_to_upper); }
char *utf8_lower_in_place(char *text, int64_t size) { return change_case(text, size, unicode_to_lower); }
