// Text, wide text and binary values into the application's C types: copies through the four
// copy routines, hexadecimal text for binary values, and the parsers for number targets.
#include <cstring>

#include "odbc/convert/c_types.h"
#include "odbc/convert/converters.h"
#include "odbc/convert/copy_out.h"
#include "odbc/convert/text_parsers.h"
#include "odbc/core/trace.h"

namespace ifx::odbc {
namespace {

// The parsers of each text form, so that one template serves both text families.
template <class U>
struct Parsers;
// The constants are function pointers fixed at compile time. Both specialisations must offer the
// same names with matching parameters, because TextToNumber is written once against them.
template <>
struct Parsers<char> {
    static constexpr auto kNumber = CharToNumber;
    static constexpr auto kNumber64 = CharToNumber64;
    static constexpr auto kDecimal = CharToDecimal;
    static constexpr auto kNumeric = CharToNumeric;
    static constexpr auto kPrecision = NumericTextPrecision;
};
template <>
struct Parsers<SQLWCHAR> {
    static constexpr auto kNumber = WCharToNumber;
    static constexpr auto kNumber64 = WCharToNumber64;
    static constexpr auto kDecimal = WCharToDecimal;
    static constexpr auto kNumeric = WCharToNumeric;
    static constexpr auto kPrecision = WNumericTextPrecision;
};

// Text of n characters into a number target; 43 for the date and time types, 07006 otherwise.
template <class U>
int TextToNumber(const U *v, size_t n, ConvertTarget &t) {
    switch (t.c_type) {
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE: {
            double d = 0;
            // The parser was given t.code, so any nonzero result is passed on as a failure without
            // setting a code here.
            if (Parsers<U>::kDecimal(v, n, &d, t.code)) return -1;
            if (t.c_type == SQL_C_DOUBLE) return PutFixed(t, &d, sizeof d);
            // Narrowed through DoubleToFloat because text such as 1e300 is a valid double but
            // beyond a float; it becomes infinity.
            const float f = DoubleToFloat(d);
            return PutFixed(t, &f, sizeof f);
        }
        case SQL_C_NUMERIC: {
            SQL_NUMERIC_STRUCT num{};
            // When the application set no precision, the text itself supplies it.
            const uint8_t p = t.precision ? t.precision : Parsers<U>::kPrecision(v, n);
            const int r = Parsers<U>::kNumeric(v, n, &num, t.scale, p, t.code);
            if (r < 0) return -1;
            PutFixed(t, &num, sizeof num);
            // A positive result still reaches the caller, after the structure has been written.
            return r;
        }
        case SQL_C_DATE:
        case SQL_C_TIME:
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_DATE:
        case SQL_C_TYPE_TIME:
        case SQL_C_TYPE_TIMESTAMP: return ConvertFail(t, err::kNotCapable);
        default: break;
    }
    const IntegerRange *range = IntegerTarget(t.c_type);
    if (!range) return ConvertFail(t, err::kRestrictedType);
    uint64_t bits = 0;
    int r;
    // Eight-byte targets need their own parser, since UINT64_MAX does not fit the signed upper
    // bound that the other one takes. In the other branch the maximum is at most UINT32_MAX, so
    // the cast to int64_t loses nothing.
    if (range->size == 8) {
        r = Parsers<U>::kNumber64(v, n, range->min, range->max, &bits, t.code);
    } else {
        int64_t value = 0;
        r = Parsers<U>::kNumber(v, n, range->min, static_cast<int64_t>(range->max), &value, t.code);
        bits = static_cast<uint64_t>(value);
    }
    if (r) {
        // For a bit, whatever code the parser left is replaced, so every parse failure reports the
        // same one.
        if (t.c_type == SQL_C_BIT) *t.code = err::kNumericRange;
        return -1;
    }
    return PutInteger(t, *range, bits);
}

// Each byte as two digits, high half first, with a terminator: all of them when they fit,
// else the whole bytes that fit with the terminator (code 19). The length out counts the
// digits of the whole value.
int HexOut(const uint8_t *v, uint32_t h, int64_t total, bool wide, ConvertTarget &t) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int64_t unit = wide ? 2 : 1;  // bytes of one digit, and of the terminator
    // Counted in bytes without the terminator: three source bytes give 6 narrow or 12 wide. It is
    // set before the size checks, so the application learns it even when nothing fits.
    if (t.length) *t.length = total == SQL_NO_TOTAL ? SQL_NO_TOTAL : static_cast<SQLLEN>(2 * unit * total);
    t.consumed = 0;
    const SQLLEN size = t.buffer_length;
    // There is no room even for the terminator, so the buffer stays untouched and consumed stays
    // 0.
    if (size < unit) {
        *t.code = err::kTruncated;
        return 1;
    }
    // h is the piece at hand and total the whole value. A piece that fits is still reported as
    // truncated when total is larger, which tells the caller that more remains.
    int64_t bytes = h;
    if (size < 2 * unit * h + unit) {
        *t.code = err::kTruncated;
        // Rounds down to whole pairs. Four bytes as narrow text need 9; a buffer of 6 gives (6 -
        // 1) / 2 = 2 bytes, so four digits, the terminator and one unused byte.
        bytes = (size - unit) / (2 * unit);
    } else if (total != SQL_NO_TOTAL && total > h) {
        *t.code = err::kTruncated;
    }
    auto *out = static_cast<uint8_t *>(t.value);
    for (int64_t i = 0; i < bytes; ++i) {
        const char pair[2] = {kDigits[v[i] >> 4], kDigits[v[i] & 0xF]};
        for (int k = 0; k < 2; ++k, out += unit) {
            if (wide) {
                const uint16_t u = static_cast<unsigned char>(pair[k]);
                // Copied bytewise because the application's buffer need not be aligned for 16-bit
                // units.
                std::memcpy(out, &u, 2);
            } else {
                *out = static_cast<uint8_t>(pair[k]);
            }
        }
    }
    std::memset(out, 0, static_cast<size_t>(unit));
    // Counts source bytes, not digits: 2 in the example above.
    t.consumed = bytes;
    // The result is read back from the code, so the caller must not come in with kTruncated left
    // over from an earlier conversion.
    return *t.code == err::kTruncated ? 1 : 0;
}

}  // namespace

// h is the byte count of the piece at hand, total that of the whole value. The character and
// binary targets can take a long value in pieces and report progress in t.consumed; GUID and
// number targets parse the piece as the complete text and leave consumed alone.
int ConvertCHAR(const char *value, uint32_t h, int64_t total, ConvertTarget &t) {
    TraceConvert("ConvertCHAR", t);
    const SQLLEN b = t.buffer_length;
    switch (t.c_type) {
        case SQL_C_CHAR:
            return CopyCharOut(value, h, h, total, true, true, t.value, b, t.length, t.code, &t.consumed);
        case SQL_C_WCHAR:
            return CopyCharToWChar(value, h, h, total, true, true, t.value, b, t.length, t.code, &t.consumed);
        case SQL_C_BINARY:
            return CopyCharOut(value, h, h, total, false, true, t.value, b, t.length, t.code, &t.consumed);
        case SQL_C_GUID: {
            SQLGUID g{};
            if (CharToGUID(value, h, &g, t.code)) return -1;
            return PutFixed(t, &g, sizeof g);
        }
        default: return TextToNumber(value, h, t);
    }
}

// Both h and total are in bytes, although the text consists of two-byte units.
int ConvertWCHAR(const void *value, uint32_t h, int64_t total, ConvertTarget &t) {
    TraceConvert("ConvertWCHAR", t);
    const SQLLEN b = t.buffer_length;
    const auto *units = static_cast<const SQLWCHAR *>(value);
    switch (t.c_type) {
        case SQL_C_CHAR:
            // This routine counts units, hence the halving: 10 bytes are 5 units. SQL_NO_TOTAL is
            // a negative marker and must go through unchanged, since half of it would no longer be
            // recognised.
            return CopyWCharToChar(units, h / 2, h / 2, total == SQL_NO_TOTAL ? SQL_NO_TOTAL : total / 2, true, true,
                                   t.value, b, t.length, t.code, &t.consumed);
        case SQL_C_WCHAR:
            // Wide to wide counts in bytes, so nothing is halved here.
            return CopyWCharOut(value, h, h, total, true, true, t.value, b, t.length, t.code, &t.consumed);
        case SQL_C_BINARY:
            return CopyCharOut(value, h, h, total, false, true, t.value, b, t.length, t.code, &t.consumed);
        case SQL_C_GUID: return ConvertFail(t, err::kRestrictedType);
        default: return TextToNumber(units, h / 2, t);
    }
}

// Binary values are never interpreted as numbers, dates or GUIDs; they go out as hexadecimal text
// or as they are, and other targets are refused.
int ConvertBINARY(const uint8_t *value, uint32_t h, int64_t total, ConvertTarget &t) {
    TraceConvert("ConvertBINARY", t);
    switch (t.c_type) {
        case SQL_C_CHAR: return HexOut(value, h, total, false, t);
        case SQL_C_WCHAR: return HexOut(value, h, total, true, t);
        case SQL_C_BINARY:
            return CopyCharOut(value, h, h, total, false, true, t.value, t.buffer_length, t.length, t.code,
                               &t.consumed);
        default: return ConvertFail(t, err::kRestrictedType);
    }
}

}  // namespace ifx::odbc
