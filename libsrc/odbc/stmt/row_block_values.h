// How bound values whose C type does not travel as it is are written into row-block cells, for
// the parameter row block of an execute and the bound-value blocks of SQLSetPos and
// SQLBulkOperations alike: escape literals as date, time or timestamp structures, numeric
// structures as exact decimal text (a double would lose digits), 64-bit integers as decimal text
// with nothing after the digits, and the length of a NUL-terminated value read within its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include <utility>
#include <vector>

#include "odbc/convert/text_parsers.h"
#include "seam/dataset.h"

namespace ifx::odbc {

// A new block of the given column layouts (value type, element size) with room for `rows` rows,
// all NULL; null when memory runs out.
Dataset *RowBlockNew(const std::vector<std::pair<int32_t, uint32_t>> &layouts, uint32_t rows);

// The bytes of a NUL-terminated narrow or (SQL_C_WCHAR) wide value, reading at most `limit`
// bytes.
size_t TerminatedLength(int16_t c_type, const uint8_t *src, size_t limit);

// Text of `length` bytes holding an ODBC escape literal ({d '...'}, {t '...'}, {ts '...'}) of the
// SQL type (0: the literal's own) as its structure in `out` (room for a timestamp): the value
// type it converts to, or 0 when the text is no such literal.
int32_t EscapeLiteralToStructure(int16_t c_type, int32_t sql_type, const uint8_t *data, size_t length, void *out);

// A SQL_C_SBIGINT or SQL_C_UBIGINT value as decimal text: its length.
inline constexpr size_t kBigintTextMax = 32;
int BigintText(int16_t c_type, const uint8_t *src, char (&text)[kBigintTextMax]);

// A SQL_NUMERIC_STRUCT of `length` bytes (at most the structure's) as exact decimal text: its length.
size_t NumericText(const uint8_t *data, size_t length, char (&text)[kNumericTextMax]);

}  // namespace ifx::odbc
