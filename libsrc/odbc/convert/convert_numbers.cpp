// Integers, REAL and DOUBLE into the application's C types, and the small writers every
// converter shares. Numbers become text through std::to_chars: the C locale's digits, point
// and exponent whatever the application's locale is.
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "odbc/convert/c_types.h"
#include "odbc/convert/converters.h"
#include "odbc/convert/copy_out.h"
#include "odbc/convert/text_parsers.h"
#include "odbc/core/trace.h"

namespace ifx::odbc {
namespace {

// Turns numeric values into the type the application bound, and supplies the writers and the
// integer range table that the date and text converters use as well. The BYTE, SHORT and LONG
// entry points feed ConvertInteger, the FLOAT and DOUBLE ones ConvertReal. Both deal with text,
// floating, numeric and binary targets first, then look up an IntegerRange, check the value
// against it and write through PutInteger. The check comes before the write, so a number outside
// the range leaves the application's buffer alone. Failures return -1 with the reason in t.code.
constexpr IntegerRange kBit{0, 1, 1};
// Lowest value, highest value and width in bytes. The lowest is signed and the highest unsigned,
// so that one type can hold both INT64_MIN and UINT64_MAX.
constexpr IntegerRange kTinyint{-128, 127, 1};
constexpr IntegerRange kUTinyint{0, 255, 1};
constexpr IntegerRange kShort{-32768, 32767, 2};
constexpr IntegerRange kUShort{0, 65535, 2};
constexpr IntegerRange kLong{INT32_MIN, INT32_MAX, 4};
constexpr IntegerRange kULong{0, UINT32_MAX, 4};
constexpr IntegerRange kBigint{INT64_MIN, INT64_MAX, 8};
constexpr IntegerRange kUBigint{0, UINT64_MAX, 8};

// The 64 bits of v are read as is_signed says. An unsigned or non-negative value needs only the
// upper bound, since no range starts above 0; a negative one needs only the lower. Signed -1 fails
// kUTinyint, while the same bits taken as unsigned are 2^64 - 1 and fit kUBigint alone.
bool InRange(int64_t v, bool is_signed, const IntegerRange &r) {
    if (!is_signed || v >= 0) return static_cast<uint64_t>(v) <= r.max;
    return v >= r.min;
}

// The bounds a REAL or DOUBLE is checked against before it is truncated toward zero; the 64-bit
// targets stop below 2^63 and 2^64, which a double holds exactly.
bool FloatInRange(double v, const IntegerRange &r) {
    if (!(v >= static_cast<double>(r.min))) return false;  // NaN fails too
    // Strictly less, because INT64_MAX and UINT64_MAX round up to 2^63 and 2^64 as doubles;
    // comparing with <= would let those two values through to an undefined cast.
    if (r.size == 8) return v < (r.min < 0 ? 0x1p63 : 0x1p64);
    // The fraction counts: 127.5 is out of range for a signed byte although it would truncate to
    // 127.
    return v <= static_cast<double>(r.max);
}

// Call only after FloatInRange has passed, since casting a double that does not fit is undefined.
// Unsigned 64-bit targets are cast directly, as values from 2^63 up do not fit int64_t; the rest
// go through int64_t so that negatives keep their two's complement bits: -3.7 becomes -3.
uint64_t TruncatedBits(double v, const IntegerRange &r) {
    if (r.size == 8 && r.min == 0) return static_cast<uint64_t>(v);
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// The numeric structure from a double, written whole when the conversion succeeds.
int PutNumeric(ConvertTarget &t, double v, uint8_t default_precision) {
    SQL_NUMERIC_STRUCT n{};
    // A precision of 0 in the target means none was set, and the source type's default applies. A
    // negative result leaves the buffer untouched; a positive one is handed on after the structure
    // is written.
    const int r = DoubleToNumeric(v, t.scale, t.precision ? t.precision : default_precision, &n, t.code);
    if (r < 0) return -1;
    PutFixed(t, &n, sizeof n);
    return r;
}

// The value's own bytes into SQL_C_BINARY: no terminator, no cut.
int PutOwnBytes(ConvertTarget &t, const void *bytes, uint32_t size) {
    return CopyCharOut(bytes, size, size, 0, false, false, t.value, t.buffer_length, t.length, t.code);
}

int ConvertInteger(int64_t v, bool is_signed, uint32_t bytes, uint8_t numeric_precision, ConvertTarget &t) {
    switch (t.c_type) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR: {
            // The longest values, INT64_MIN and UINT64_MAX, take 20 characters. std::to_chars
            // writes no terminator, so the length is passed on.
            char text[24];
            const char *end = is_signed ? std::to_chars(text, text + sizeof text, v).ptr
                                        : std::to_chars(text, text + sizeof text, static_cast<uint64_t>(v)).ptr;
            return PutText(t, text, static_cast<uint32_t>(end - text), true);
        }
        case SQL_C_FLOAT: {
            const auto f = static_cast<float>(v);
            return PutFixed(t, &f, sizeof f);
        }
        case SQL_C_DOUBLE: {
            const auto d = static_cast<double>(v);
            return PutFixed(t, &d, sizeof d);
        }
        // The callers pass integers of at most four bytes, which a double holds exactly.
        case SQL_C_NUMERIC: return PutNumeric(t, static_cast<double>(v), numeric_precision);
        // On a little-endian machine the first `bytes` bytes of v are the value at its source
        // width.
        case SQL_C_BINARY: return PutOwnBytes(t, &v, bytes);
        default: break;
    }
    const IntegerRange *range = IntegerTarget(t.c_type);
    if (!range) return ConvertFail(t, err::kRestrictedType);
    if (!InRange(v, is_signed, *range)) return ConvertFail(t, err::kNumericRange);
    return PutInteger(t, *range, static_cast<uint64_t>(v));
}

int ConvertReal(double v, bool real, ConvertTarget &t) {
    switch (t.c_type) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR: {
            char text[32];
            // Significant digits: 17 are enough to read the same double back, so 0.1 as DOUBLE
            // prints as 0.10000000000000001, while 0.1 as REAL prints as 0.1 with 8.
            const char *end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, real ? 8 : 17).ptr;
            return PutText(t, text, static_cast<uint32_t>(end - text), true);
        }
        case SQL_C_BIT:
            // Handled ahead of the range lookup, which would accept 0.5 and truncate it to 0. NaN
            // fails as well, since it differs from both.
            if (v != 0.0 && v != 1.0) return ConvertFail(t, err::kNumericRange);
            return PutInteger(t, kBit, v == 1.0);
        case SQL_C_FLOAT: {
            const float f = DoubleToFloat(v);
            return PutFixed(t, &f, sizeof f);
        }
        case SQL_C_DOUBLE: return PutFixed(t, &v, sizeof v);
        case SQL_C_NUMERIC: return PutNumeric(t, v, real ? 7 : 15);
        case SQL_C_BINARY: {
            if (real) {
                // The REAL was widened to a double on the way in, so narrowing it restores its
                // four bytes exactly.
                const auto f = static_cast<float>(v);
                return PutOwnBytes(t, &f, sizeof f);
            }
            return PutOwnBytes(t, &v, sizeof v);
        }
        default: break;
    }
    const IntegerRange *range = IntegerTarget(t.c_type);
    if (!range) return ConvertFail(t, err::kRestrictedType);
    if (!FloatInRange(v, *range)) return ConvertFail(t, err::kNumericRange);
    return PutInteger(t, *range, TruncatedBits(v, *range));
}

// "%.*g" of a value for the trace lines.
const char *GText(char (&text)[32], double v, int digits) {
    *std::to_chars(text, text + sizeof text - 1, v, std::chars_format::general, digits).ptr = '\0';
    return text;
}

}  // namespace

// Null means that the type is no integer target, which the callers report as kRestrictedType. The
// size in each range must match the type's real width, because PutInteger writes that many bytes.
const IntegerRange *IntegerTarget(int32_t c_type) {
    switch (c_type) {
        case SQL_C_BIT: return &kBit;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT: return &kTinyint;
        case SQL_C_UTINYINT: return &kUTinyint;
        case SQL_C_SHORT:
        case SQL_C_SSHORT: return &kShort;
        case SQL_C_USHORT: return &kUShort;
        case SQL_C_LONG:
        case SQL_C_SLONG: return &kLong;
        case SQL_C_ULONG: return &kULong;
        case SQL_C_SBIGINT: return &kBigint;
        case SQL_C_UBIGINT: return &kUBigint;
        default: return nullptr;
    }
}

float DoubleToFloat(double v) {
    // Beyond the float range the cast would be undefined; rounding makes it an infinity.
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return v > 0 ? HUGE_VALF : -HUGE_VALF;
    // Infinities and NaN get past the test above and convert as they are.
    return static_cast<float>(v);
}

// The caller has checked the range, so the bytes left out hold only sign or zero bits: -2 for a
// two-byte target is written as FE FF.
int PutInteger(ConvertTarget &t, const IntegerRange &range, uint64_t bits) {
    // Little-endian: the low bytes are the value at the target's width.
    return PutFixed(t, &bits, range.size);
}

// buffer_length is not consulted: for fixed-size types ODBC has the application provide a buffer
// that is large enough. The length pointer may be null, the value pointer may not.
int PutFixed(ConvertTarget &t, const void *bytes, uint32_t size) {
    std::memcpy(t.value, bytes, size);
    if (t.length) *t.length = size;
    return 0;
}

int ConvertFail(ConvertTarget &t, DriverErrorCode code) {
    *t.code = code;
    return -1;
}

// n counts the characters without a terminator, which the text need not have; the copy adds one.
// Pass allow_cut as false for values that mean something else when shortened.
int PutText(ConvertTarget &t, const char *text, uint32_t n, bool allow_cut) {
    if (t.c_type == SQL_C_WCHAR)
        return CopyCharToWChar(text, n, n, 0, true, allow_cut, t.value, t.buffer_length, t.length, t.code);
    return CopyCharOut(text, n, n, 0, true, allow_cut, t.value, t.buffer_length, t.length, t.code);
}

void TraceConvert(const char *name, const ConvertTarget &t) {
    if (TraceLevel() != 0)
        TraceLog("%s: retBufferLength(%ld) to %s", name, static_cast<long>(t.buffer_length), CTypeName(t.c_type));
}

int ConvertBYTE(int64_t value, bool is_signed, ConvertTarget &t) {
    TraceConvert("ConvertBYTE", t);
    // The 1 is the width used for SQL_C_BINARY and the 2 the default precision for SQL_C_NUMERIC;
    // the SHORT and LONG converters pass their own pair.
    return ConvertInteger(value, is_signed, 1, 2, t);
}

int ConvertSHORT(int64_t value, bool is_signed, ConvertTarget &t) {
    if (TraceLevel() != 0) TraceLog("ConvertSHORT: value(%ld) to %s", static_cast<long>(value), CTypeName(t.c_type));
    return ConvertInteger(value, is_signed, 2, 4, t);
}

int ConvertLONG(int64_t value, bool is_signed, ConvertTarget &t) { return ConvertInteger(value, is_signed, 4, 9, t); }

int ConvertFLOAT(float value, ConvertTarget &t) {
    if (TraceLevel() != 0) {
        char text[32];
        TraceLog("ConvertFLOAT: value (%s) to %s", GText(text, value, 8), CTypeName(t.c_type));
    }
    // Widening to double is exact; the flag keeps the REAL digits, precision and four-byte form.
    return ConvertReal(value, true, t);
}

int ConvertDOUBLE(double value, ConvertTarget &t) {
    if (TraceLevel() != 0) {
        char text[32];
        TraceLog("ConvertDOUBLE: value (%s) to %s", GText(text, value, 17), CTypeName(t.c_type));
    }
    return ConvertReal(value, false, t);
}

}  // namespace ifx::odbc
