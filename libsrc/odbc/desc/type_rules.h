// The rules that derive a descriptor record's numeric fields from a type code: SQL types for
// result columns and parameter descriptions, C types for bindings (the integer C types -28..-25
// and -18..-15 share the code space with the SQL types, so one rule serves both).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

namespace ifx::odbc::type_rules {

constexpr bool InRange(int32_t t, int32_t low, int32_t high) { return t >= low && t <= high; }
constexpr bool IsInterval(int32_t t) { return InRange(t, SQL_INTERVAL_YEAR, SQL_INTERVAL_MINUTE_TO_SECOND); }
constexpr bool IsWideText(int32_t t) { return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR; }
// The signed and unsigned integer C types and the TINYINT and BIGINT SQL types.
constexpr bool IsIntegerCode(int32_t t) {
    return InRange(t, -28, -25) || InRange(t, -18, -15) || t == SQL_TINYINT || t == SQL_BIGINT;
}

// SQL_DESC_TYPE: the date, time and timestamp codes of both ODBC versions are SQL_DATETIME,
// the intervals SQL_INTERVAL.
constexpr int16_t VerboseType(int32_t t) {
    if (t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || InRange(t, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP))
        return SQL_DATETIME;
    return IsInterval(t) ? static_cast<int16_t>(SQL_INTERVAL) : static_cast<int16_t>(t);
}

// SQL_DESC_DATETIME_INTERVAL_CODE.
constexpr int16_t IntervalCode(int32_t t) {
    switch (t) {
        case SQL_DATE:
        case SQL_TYPE_DATE: return SQL_CODE_DATE;
        case SQL_TIME:
        case SQL_TYPE_TIME: return SQL_CODE_TIME;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return SQL_CODE_TIMESTAMP;
        default: return IsInterval(t) ? static_cast<int16_t>(t - 100) : int16_t{0};
    }
}

// SQL_DESC_NUM_PREC_RADIX.
constexpr int32_t Radix(int32_t t) {
    if (t == SQL_FLOAT || t == SQL_REAL || t == SQL_DOUBLE) return 2;
    if (IsIntegerCode(t) || InRange(t, SQL_NUMERIC, SQL_SMALLINT)) return 10;
    return 0;
}

// SQL_DESC_PRECISION: fractional-second digits for the types with seconds, the column size
// for the numbers.
constexpr int64_t Precision(int32_t t, int64_t size, int64_t digits) {
    if (t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP ||
        t == SQL_INTERVAL_SECOND)
        return digits;
    if (IsIntegerCode(t) || InRange(t, SQL_NUMERIC, SQL_DOUBLE)) return size;
    return 0;
}

// SQL_DESC_LENGTH from a fixed-type length and a character length; 0 for the long types.
constexpr int64_t Length(int32_t t, int64_t fixed, int64_t character) {
    if (t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR) return character;
    if (IsIntegerCode(t) || t == SQL_BIT || t == SQL_BINARY || t == SQL_VARBINARY ||
        InRange(t, SQL_NUMERIC, SQL_TIMESTAMP) || InRange(t, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP) || IsInterval(t))
        return fixed;
    return 0;
}

// SQL_DESC_OCTET_LENGTH from a size (column size or buffer length). The 8-byte integers
// (BIGINT and both BIGINT C types, the bookmark's among them) take 8 bytes.
constexpr int64_t OctetLength(int32_t t, int64_t size) {
    switch (t) {
        case SQL_NUMERIC:
        case SQL_DECIMAL: return size + 2;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_C_UBIGINT:
        case SQL_C_SBIGINT:
        case SQL_BIGINT: return 8;
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME: return 6;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return 16;
        case SQL_C_UTINYINT:
        case SQL_C_STINYINT:
        case SQL_TINYINT: return 1;
        case SQL_C_ULONG:
        case SQL_C_SLONG:
        case SQL_INTEGER:
        case SQL_REAL: return 4;
        case SQL_C_USHORT:
        case SQL_C_SSHORT:
        case SQL_SMALLINT: return 2;
        case SQL_WLONGVARCHAR:
        case SQL_WVARCHAR:
        case SQL_WCHAR:
        case SQL_LONGVARBINARY:
        case SQL_VARBINARY:
        case SQL_BINARY:
        case SQL_LONGVARCHAR:
        case SQL_CHAR:
        case SQL_VARCHAR: return size;
        default: return IsInterval(t) ? 34 : 0;
    }
}

// The SQL types whose values are numbers, for SQL_DESC_UNSIGNED (every other type is unsigned).
constexpr bool IsNumericSqlType(int32_t t) {
    return t == SQL_TINYINT || t == SQL_BIGINT || InRange(t, SQL_NUMERIC, SQL_DOUBLE);
}

// SQL_DESC_FIXED_PREC_SCALE: an exact number with decimal digits.
constexpr bool FixedPrecScale(int32_t t, int64_t digits) {
    return digits != 0 && (t == SQL_DECIMAL || t == SQL_NUMERIC || t == SQL_SMALLINT || t == SQL_INTEGER ||
                           t == SQL_TINYINT || t == SQL_BIGINT);
}

}  // namespace ifx::odbc::type_rules
