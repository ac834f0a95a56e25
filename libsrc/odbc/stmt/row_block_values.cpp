// Row-block cell values of the C types that are converted on their way down.
#include "odbc/stmt/row_block_values.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "seam/dataset.h"

namespace ifx::odbc {

// The result is in bytes, without the terminator, for wide text too. When no terminator is found
// it is the whole of the limit, rounded down to full units for wide text.
size_t TerminatedLength(int16_t c_type, const uint8_t *src, size_t limit) {
    if (c_type != SQL_C_WCHAR) return strnlen(reinterpret_cast<const char *>(src), limit);
    size_t units = 0;
    // Both bytes of a unit must lie within the limit: with a limit of 5 the units at 0 and 2 are
    // read, the odd last byte is not, and the result is at most 4.
    for (; 2 * units + 1 < limit; ++units) {
        SQLWCHAR w;
        std::memcpy(&w, src + 2 * units, sizeof w);
        if (w == 0) break;
    }
    return 2 * units;
}

int32_t EscapeLiteralToStructure(int16_t c_type, int32_t sql_type, const uint8_t *data, size_t length, void *out) {
    const bool wide = c_type == SQL_C_WCHAR;
    if (length < (wide ? 2u : 1u)) return 0;
    // Looking for the brace first keeps ordinary text away from the parser. The wide form is
    // compared byte by byte, low byte first, so it needs no alignment.
    const bool brace = wide ? (data[0] == '{' && data[1] == 0) : data[0] == '{';
    if (!brace) return 0;
    DatasetColumn probe{};
    probe.valueType = CVT_CHAR;
    alignas(8) uint8_t scratch[sizeof(DatasetTimestamp)];
    if (wide) {
        // A literal is short: its head, copied out because the application's text need not be
        // aligned for SQLWCHAR, is all the parser reads.
        SQLWCHAR text[64];
        // At most 64 units are taken: a text of 200 bytes has 100 units, of which the first 128
        // bytes are copied.
        const size_t units = std::min(length / 2, std::size(text));
        std::memcpy(text, data, units * 2);
        WCharToDateTime(scratch, sizeof scratch, text, units * 2, &probe, sql_type);
    } else {
        CharToDateTime(scratch, sizeof scratch, reinterpret_cast<const char *>(data), length, &probe, sql_type);
    }
    // The parser tells what it found through the probe's type, which started as CVT_CHAR. Any type
    // but these three means no literal, and the caller's buffer is left untouched because the
    // parser wrote to the scratch buffer.
    if (probe.valueType != CVT_DATE && probe.valueType != CVT_TIME && probe.valueType != CVT_TIMESTAMP) return 0;
    std::memcpy(out, scratch, DatasetElementSize(probe.valueType, 0));
    return probe.valueType;
}

// The longest values, 18446744073709551615 and -9223372036854775808, take 20 characters, so the
// text always fits and the returned length, without the terminator, is exact.
int BigintText(int16_t c_type, const uint8_t *src, char (&text)[kBigintTextMax]) {
    if (c_type == SQL_C_UBIGINT) {
        uint64_t v;
        std::memcpy(&v, src, sizeof v);
        return std::snprintf(text, sizeof text, "%" PRIu64, v);
    }
    int64_t v;
    std::memcpy(&v, src, sizeof v);
    return std::snprintf(text, sizeof text, "%" PRId64, v);
}

size_t NumericText(const uint8_t *data, size_t length, char (&text)[kNumericTextMax]) {
    SQL_NUMERIC_STRUCT numeric{};
    // Copied into a zeroed structure, so a shorter input leaves the remaining bytes zero and a
    // longer one is cut at the structure's size.
    std::memcpy(&numeric, data, std::min(length, sizeof numeric));
    return NumericToChar(text, numeric);
}

// The caller owns the block returned; a block that fails halfway is deleted here. The number of
// layouts must fit in 16 bits.
Dataset *RowBlockNew(const std::vector<std::pair<int32_t, uint32_t>> &layouts, uint32_t rows) {
    Dataset *block = DatasetNew();
    if (!block || DatasetInit(block, static_cast<uint16_t>(layouts.size())) != 0) {
        DatasetDelete(block);
        return nullptr;
    }
    for (size_t k = 0; k < layouts.size(); ++k) {
        block->columns[k].valueType = layouts[k].first;
        block->columns[k].elementSize = layouts[k].second;
    }
    block->columnCount = static_cast<uint16_t>(layouts.size());
    if (DatasetAllocRows(block, rows) != 0) {
        DatasetDelete(block);
        return nullptr;
    }
    return block;
}

}  // namespace ifx::odbc
