// One converter per source family of ColumnValueType: text, wide text, binary, the integers,
// REAL, DOUBLE, DATE, TIME and TIMESTAMP, each into any of the application's C types.
//
// Every converter returns 0, 1 (code 19, data truncated, or 104, fractional truncation, with the
// data) or -1 with the code set: 49 (07006) a conversion the matrix does not offer, 43 (S1C00)
// text into a date or time type, 58 (22003) out of range, 59 (22005) not a number, 62 (22026).
// A fixed-size target is written whole whatever the buffer length, and its length out is the
// type's size; the buffer length matters to SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY only. A
// failed conversion writes nothing into the buffer (the length out may hold the value's length).
#pragma once

#include <sqltypes.h>
#include <sqlext.h>

#include <cstdint>

#include "seam/driver_errors.h"

namespace ifx::odbc {

// Where one value goes.
struct ConvertTarget {
    int32_t c_type;
    void *value;            // the application's buffer; never null here
    SQLLEN buffer_length;   // bytes
    SQLLEN *length;         // the length out, or null
    DriverErrorCode *code;  // the statement's code field
    uint8_t precision;      // SQL_C_NUMERIC: 0 means the source's own
    int8_t scale;           // SQL_C_NUMERIC
    int64_t consumed;       // out: source bytes a cut SQL_C_CHAR, SQL_C_WCHAR or SQL_C_BINARY took
};

// Text of h bytes, the value's whole length total (SQL_NO_TOTAL when unknown).
int ConvertCHAR(const char *value, uint32_t h, int64_t total, ConvertTarget &t);
// UTF-16 text of h bytes (total in bytes too).
int ConvertWCHAR(const void *value, uint32_t h, int64_t total, ConvertTarget &t);
// Bytes; into SQL_C_CHAR and SQL_C_WCHAR as two hexadecimal digits each.
int ConvertBINARY(const uint8_t *value, uint32_t h, int64_t total, ConvertTarget &t);
// 8-, 16- and 32-bit integers (the value as read with its own signedness).
int ConvertBYTE(int64_t value, bool is_signed, ConvertTarget &t);
int ConvertSHORT(int64_t value, bool is_signed, ConvertTarget &t);
int ConvertLONG(int64_t value, bool is_signed, ConvertTarget &t);
int ConvertFLOAT(float value, ConvertTarget &t);
int ConvertDOUBLE(double value, ConvertTarget &t);
int ConvertDATE(const SQL_DATE_STRUCT &value, ConvertTarget &t);
int ConvertTIME(const SQL_TIME_STRUCT &value, ConvertTarget &t);
// decimal_digits: the fraction digits the column shows at least (0: none).
int ConvertTIMESTAMP(const SQL_TIMESTAMP_STRUCT &value, int16_t decimal_digits, ConvertTarget &t);

// Helpers the converters share (convert_numbers.cpp).
// Writes a fixed-size value whole, with its size as the length out; returns the code's result.
int PutFixed(ConvertTarget &t, const void *bytes, uint32_t size);
// A failure: the code and -1.
int ConvertFail(ConvertTarget &t, DriverErrorCode code);
// Narrow text produced by a conversion (a number's digits) into SQL_C_CHAR or SQL_C_WCHAR,
// terminated, cut allowed or not.
int PutText(ConvertTarget &t, const char *text, uint32_t n, bool allow_cut);
// The range of an integer target (SQL_C_BIT included), or null for another C type.
struct IntegerRange {
    int64_t min;
    uint64_t max;
    uint32_t size;
};
const IntegerRange *IntegerTarget(int32_t c_type);
// Stores the low bytes of an integer's bits as the target's size.
int PutInteger(ConvertTarget &t, const IntegerRange &range, uint64_t bits);
// The trace line "<name>: retBufferLength(<buffer length>) to <C type name>", when tracing.
void TraceConvert(const char *name, const ConvertTarget &t);
// A double rounded to 32 bits, without a range check (an infinity beyond the float range).
float DoubleToFloat(double v);

}  // namespace ifx::odbc
