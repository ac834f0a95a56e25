// DATE, TIME and TIMESTAMP values into the application's C types: their text forms, the ODBC
// structures and their raw bytes.
#include <cstdlib>
#include <cstring>

#include "odbc/convert/c_types.h"
#include "odbc/convert/converters.h"
#include "odbc/convert/copy_out.h"
#include "odbc/core/trace.h"

namespace ifx::odbc {
namespace {

// Fields print with their width: the year as its magnitude up to 9999, the others up to 99.
char *Put2(char *p, unsigned v) {
    // The cap keeps both characters digits: 123 prints as 99, where 123 / 10 = 12 would give a
    // character beyond '9'.
    if (v > 99) v = 99;
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

char *PutYear(char *p, int year) {
    // The sign is lost, so -44 prints as 0044. The callers pass a 16-bit structure field, so
    // std::abs never meets INT_MIN, whose magnitude does not fit an int.
    unsigned v = static_cast<unsigned>(std::abs(year));
    if (v > 9999) v = 9999;
    // Two pairs make the four digits: 2024 is 20 and 24, and year 7 is 00 and 07.
    p = Put2(p, v / 100);
    return Put2(p, v % 100);
}

// "YYYY-MM-DD": 10 characters.
char *DateText(char *p, int year, unsigned month, unsigned day) {
    p = PutYear(p, year);
    *p++ = '-';
    p = Put2(p, month);
    *p++ = '-';
    return Put2(p, day);
}

// "HH:MM:SS": 8 characters.
char *TimeText(char *p, unsigned hour, unsigned minute, unsigned second) {
    p = Put2(p, hour);
    *p++ = ':';
    p = Put2(p, minute);
    *p++ = ':';
    return Put2(p, second);
}

// The fraction as nine digits with leading zeros, less the trailing zeros beyond the first
// `digits` digits.
char *FractionText(char *p, uint32_t nanoseconds, int digits) {
    // A tenth digit has no place in the array; without the cap the loop would drop the leading
    // digit and 1000000000 would print as all zeros.
    if (nanoseconds > 999999999) nanoseconds = 999999999;
    char nine[9];
    // Filled from the right, lowest digit first, so 5000000 becomes 005000000.
    for (int i = 8; i >= 0; --i) nine[i] = static_cast<char>('0' + nanoseconds % 10), nanoseconds /= 10;
    // Only zeros are ever dropped. With `digits` 3, 120000000 keeps 120, while 123456000 keeps
    // 123456, more than was asked for.
    int keep = 9;
    while (keep > digits && keep > 0 && nine[keep - 1] == '0') --keep;
    std::memcpy(p, nine, static_cast<size_t>(keep));
    return p + keep;
}

// Raw bytes of a structure: no terminator, and the copy is allowed to cut when the buffer is
// short.
int PutBytes(ConvertTarget &t, const void *bytes, uint32_t size) {
    return CopyCharOut(bytes, size, size, 0, false, true, t.value, t.buffer_length, t.length, t.code);
}

// ODBC 2 and ODBC 3 have different codes for the same structure; both are accepted here whatever
// version the application declared.
bool IsDateType(int32_t c) { return c == SQL_C_DATE || c == SQL_C_TYPE_DATE; }
bool IsTimeType(int32_t c) { return c == SQL_C_TIME || c == SQL_C_TYPE_TIME; }
bool IsTimestampType(int32_t c) { return c == SQL_C_TIMESTAMP || c == SQL_C_TYPE_TIMESTAMP; }

}  // namespace

int ConvertDATE(const SQL_DATE_STRUCT &value, ConvertTarget &t) {
    TraceConvert("ConvertDATE", t);
    const int32_t c = t.c_type;
    if (c == SQL_C_CHAR || c == SQL_C_WCHAR) {
        char text[16];
        const char *end = DateText(text, value.year, value.month, value.day);
        // Cutting is not allowed, because a shortened date would read as another value. The text
        // is not terminated; its length, always 10, goes along.
        return PutText(t, text, static_cast<uint32_t>(end - text), false);
    }
    if (IsDateType(c)) return PutFixed(t, &value, sizeof value);
    if (IsTimestampType(c)) {
        // A date becomes midnight of that day with no fraction.
        const SQL_TIMESTAMP_STRUCT ts{value.year, value.month, value.day, 0, 0, 0, 0};
        return PutFixed(t, &ts, sizeof ts);
    }
    if (c == SQL_C_BINARY) return PutBytes(t, &value, sizeof value);
    return ConvertFail(t, err::kRestrictedType);
}

int ConvertTIME(const SQL_TIME_STRUCT &value, ConvertTarget &t) {
    TraceConvert("ConvertTIME", t);
    const int32_t c = t.c_type;
    if (c == SQL_C_CHAR || c == SQL_C_WCHAR) {
        char text[16];
        const char *end = TimeText(text, value.hour, value.minute, value.second);
        return PutText(t, text, static_cast<uint32_t>(end - text), false);
    }
    if (IsTimeType(c)) return PutFixed(t, &value, sizeof value);
    if (IsTimestampType(c)) {
        const SQL_TIMESTAMP_STRUCT ts{0, 0, 0, value.hour, value.minute, value.second, 0};
        return PutFixed(t, &ts, sizeof ts);
    }
    if (c == SQL_C_BINARY) return PutBytes(t, &value, sizeof value);
    return ConvertFail(t, err::kRestrictedType);
}

// Only the text form uses decimal_digits; the timestamp structure and the raw bytes carry the
// fraction as it came.
int ConvertTIMESTAMP(const SQL_TIMESTAMP_STRUCT &value, int16_t decimal_digits, ConvertTarget &t) {
    const int32_t c = t.c_type;
    if (TraceLevel() != 0)
        TraceLog("ConvertTIMESTAMP: precision,scale (%ld,%ld) to %s", static_cast<long>(t.buffer_length),
                 static_cast<long>(decimal_digits), CTypeName(c));
    if (c == SQL_C_CHAR || c == SQL_C_WCHAR) {
        const bool fraction = decimal_digits > 0;
        if (TraceLevel() != 0)
            TraceLog("ConvertTIMESTAMP temBuf string = %s",
                     fraction ? "%04d-%02u-%02u %02u:%02u:%02u.%s" : "%04d-%02u-%02u %02u:%02u:%02u");
        // The longest text is 10 + 1 + 8 + 1 + 9 = 29 characters. The caps in the field writers
        // guarantee that, whatever the structure holds.
        char text[32];
        char *p = DateText(text, value.year, value.month, value.day);
        *p++ = ' ';
        p = TimeText(p, value.hour, value.minute, value.second);
        if (fraction) {
            *p++ = '.';
            // With three decimal digits and 5000000 nanoseconds the text ends in ".005".
            p = FractionText(p, value.fraction, decimal_digits);
        }
        // Unlike a date or a time, a timestamp may be cut to the buffer.
        return PutText(t, text, static_cast<uint32_t>(p - text), true);
    }
    if (IsDateType(c)) {
        const SQL_DATE_STRUCT d{value.year, value.month, value.day};
        return PutFixed(t, &d, sizeof d);
    }
    if (IsTimeType(c)) {
        const SQL_TIME_STRUCT tm{value.hour, value.minute, value.second};
        return PutFixed(t, &tm, sizeof tm);
    }
    if (IsTimestampType(c)) return PutFixed(t, &value, sizeof value);
    if (c == SQL_C_BINARY) return PutBytes(t, &value, sizeof value);
    return ConvertFail(t, err::kRestrictedType);
}

}  // namespace ifx::odbc
