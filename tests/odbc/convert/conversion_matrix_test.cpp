// The conversion matrix through GetColumn: one row of the table per cell (C type x source
// family), a few more where a cell has edges worth pinning. Each value sits in a one-row block;
// the target buffer and the 8-byte length start as sentinels, so that a write past the
// expected bytes, a short length write or a write on failure shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "odbc/convert/get_column.h"

using namespace ifx::odbc;
using namespace convert_test;

namespace {

// Runs stored column values through GetColumn and checks everything it hands back. Small builders
// turn a C++ value into a Source, and MatrixCases pairs each Source with a target C type and the
// expected return code, driver code, bytes and length. EveryCell places each Source in a one-row
// block, binds a buffer filled with sentinels and compares the outcome. EveryLayoutOfAFamily turns
// this round: the target stays SQL_C_CHAR while the storage layout of the source changes.
struct Source {
    int32_t value_type;
    uint32_t n;
    int32_t sql_type;
    int16_t digits;
    std::string bytes;
};

Source Text(const std::string &s) { return {CVT_CHAR, static_cast<uint32_t>(s.size()), SQL_CHAR, 0, s}; }
// n counts UTF-16 units while bytes holds two bytes for each, so x followed by an emoji has n 3
// and 6 bytes. A character outside the BMP takes two units, which is why the narrow conversion of
// one emoji yields two question marks.
Source WText(const std::u16string &s) { return {CVT_WCHAR, static_cast<uint32_t>(s.size()), SQL_WCHAR, 0, WideBytes(s)}; }
Source Bin(const std::string &s) { return {CVT_BINARY, static_cast<uint32_t>(s.size()), SQL_BINARY, 0, s}; }
// Builds a source of fixed width: the bytes are the value as it lies in memory, and n is its size
// in bytes. The type of v therefore has to match value_type exactly, which is why the wrappers
// below take sized parameters.
template <class T>
Source Fixed(int32_t value_type, int32_t sql_type, T v, int16_t digits = 0) {
    return {value_type, sizeof v, sql_type, digits, RawBytes(v)};
}
Source I8(int8_t v) { return Fixed(CVT_TINYINT, SQL_TINYINT, v); }
// Shares SQL_TINYINT with the signed builder, so only value_type tells the converter that the byte
// 200 is not -56. U16 and U32 differ from I16 and I32 in the same way.
Source U8(uint8_t v) { return Fixed(CVT_UTINYINT, SQL_TINYINT, v); }
Source Bit(uint8_t v) { return Fixed(CVT_BIT, SQL_BIT, v); }
Source I16(int16_t v) { return Fixed(CVT_SMALLINT, SQL_SMALLINT, v); }
Source U16(uint16_t v) { return Fixed(CVT_USMALLINT, SQL_SMALLINT, v); }
Source I32(int32_t v) { return Fixed(CVT_INTEGER, SQL_INTEGER, v); }
Source U32(uint32_t v) { return Fixed(CVT_UINTEGER, SQL_INTEGER, v); }
Source Real(float v) { return Fixed(CVT_REAL, SQL_REAL, v); }
Source Dbl(double v) { return Fixed(CVT_DOUBLE, SQL_DOUBLE, v); }
// The fields are not checked here, so a case can pass an impossible date. Date(-12345, 123, 7)
// does so to show that text output caps the fields at 9999-99-07 and keeps its ten characters.
Source Date(int16_t y, uint16_t m, uint16_t d) { return Fixed(CVT_DATE, SQL_TYPE_DATE, SQL_DATE_STRUCT{y, m, d}); }
Source Time(uint16_t h, uint16_t m, uint16_t s) { return Fixed(CVT_TIME, SQL_TYPE_TIME, SQL_TIME_STRUCT{h, m, s}); }
// The date and time are fixed, so cases differ only in fraction, counted in nanoseconds, and
// digits. A fraction of 120000 prints as .00012 with digits 5 and not at all with digits 0. Digits
// 3 does not shorten 123450000, which still prints as .12345.
Source Ts(uint32_t fraction, int16_t digits) {
    return Fixed(CVT_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2003, 4, 5, 10, 11, 12, fraction}, digits);
}

// Expected buffer contents.
std::string Sz(const std::string &s) { return s + std::string(1, '\0'); }
// The terminator of wide text is two zero bytes, so a target for ten characters needs 22 bytes:
// wchar/date fits in 22 and fails in 21.
std::string WSz(const std::u16string &s) { return WideBytes(s) + std::string(2, '\0'); }
template <class T>
std::string Raw(T v) {
    return RawBytes(v);
}
// Expected SQL_NUMERIC_STRUCT as bytes. The value is listed with its lowest byte first, so {0x40,
// 0x9C} is 0x9C40, or 40000; sign is 1 for positive and 0 for negative. At most 16 bytes fit into
// val.
std::string Numeric(uint8_t precision, int8_t scale, uint8_t sign, std::vector<uint8_t> value) {
    // Zeroed first, because all bytes of the struct are compared, including the part of val that
    // the value does not reach.
    SQL_NUMERIC_STRUCT n{};
    n.precision = precision;
    n.scale = scale;
    n.sign = sign;
    for (size_t i = 0; i < value.size(); ++i) n.val[i] = value[i];
    return RawBytes(n);
}

constexpr SQLLEN kNone = kLengthSentinel;  // the length out is not written
// Stands for the C types without a converter: its rows expect an error and code 49 for text, wide,
// binary, number, date, time and timestamp sources alike.
constexpr int16_t kIntervalYear = SQL_C_INTERVAL_YEAR;

// One row of the table: the source, how the target is bound, and what must come back. The fields
// are filled by position, so a new field has to go at the end or every row shifts.
struct Case {
    // Names the target and the source, and is printed with each failed check, as the loop gives no
    // other hint of which row broke.
    const char *cell;
    Source src;
    int16_t c_type;
    // In bytes for wide targets too. Numbers, dates and GUIDs pass 0 when the C type itself fixes
    // the size, and these conversions must succeed all the same. For text and binary targets it is
    // the real limit, including room for a text terminator.
    SQLLEN buffer_length;
    // The ODBC return code: 0 for success, 1 for success with information, -1 for an error.
    // Cutting 123456 to a 4-byte text buffer returns 1 and leaves "123" with its terminator, while
    // a date that does not fit in full as text returns -1.
    SQLRETURN rc;
    // Compared exactly, so rows also pin which failure is reported. Text that is not a number
    // gives 59 for the integer, floating and numeric targets but 58 for SQL_C_BIT, and a pair with
    // no conversion gives 49.
    DriverErrorCode code;
    // The exact bytes expected, with the terminator where there is one. Its size also marks where
    // writing must stop, so an empty string means that the buffer stays untouched.
    std::string out;
    // The full length in bytes without a terminator, even when the value was cut: "abc" into a
    // 2-byte binary target gives 3. Some errors report it too, such as 10 for a date that finds no
    // room, while the others leave it unwritten as kNone.
    SQLLEN length;
};

// Builds the table anew on each call. The rows are grouped by target type, and within a group they
// go through the source families, so a missing pair is easy to spot. Expected bytes of multi-byte
// integers are written lowest byte first, which ties the table to a little-endian machine.
std::vector<Case> MatrixCases() {
    // Used whole for the good case and without its first digit for the short one, which must fail
    // with code 62. The same text as a wide source is refused with code 49, since only narrow text
    // converts to a GUID.
    const std::string guid = "12345678-9ABC-DEF0-0123-456789ABCDEF";
    // The first three fields are integers in the machine's byte order, while the last eight bytes
    // follow the order of the text, so this struct is not simply the hex digits read from left to
    // right.
    SQLGUID g{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // Also the expected result when a timestamp goes to a date target: the time part is dropped
    // without any notice, so the return code and driver code are both 0.
    const SQL_DATE_STRUCT d{2003, 4, 5};
    // Serves both the time source and the timestamp source, whose date and fraction are dropped
    // without notice. The opposite direction fills the gap with zeros: a time turned into a
    // timestamp has year, month and day 0.
    const SQL_TIME_STRUCT t{10, 11, 12};
    // Must match what Ts(120000, ...) builds, fraction included. As binary or as a timestamp the
    // fraction comes back even with digits 0, because digits affects only the text form.
    const SQL_TIMESTAMP_STRUCT ts{2003, 4, 5, 10, 11, 12, 120000};
    // Bounds are checked before the fraction is cut off: 3.99 becomes 3, but 127.9 does not fit a
    // signed byte, although 127 would. The floating edges use neighbours that the type can hold:
    // 2147483520 is the largest float below 2^31, and 2^64 - 2048 the largest double below 2^64.
    // Going to a float never fails for size: 16777217 rounds to 16777216, and 1e300 becomes
    // infinity.
    return {
        // SQL_C_CHAR
        {"char/text", Text("abc"), SQL_C_CHAR, 10, 0, 0, Sz("abc"), 3},
        {"char/wide", WText(u"a\u00E9\u20AC"), SQL_C_CHAR, 10, 0, 0, Sz("a\xE9\x80"), 3},
        {"char/wide beyond the BMP", WText(u"\U0001F600"), SQL_C_CHAR, 10, 0, 0, Sz("??"), 2},
        {"char/binary", Bin("\x01\xAB\xFF"), SQL_C_CHAR, 10, 0, 0, Sz("01ABFF"), 6},
        {"char/tinyint", I8(-5), SQL_C_CHAR, 10, 0, 0, Sz("-5"), 2},
        {"char/utinyint", U8(200), SQL_C_CHAR, 10, 0, 0, Sz("200"), 3},
        {"char/smallint", I16(-300), SQL_C_CHAR, 10, 0, 0, Sz("-300"), 4},
        {"char/usmallint", U16(65535), SQL_C_CHAR, 10, 0, 0, Sz("65535"), 5},
        {"char/integer", I32(-2147483647 - 1), SQL_C_CHAR, 20, 0, 0, Sz("-2147483648"), 11},
        {"char/uinteger", U32(4000000000u), SQL_C_CHAR, 20, 0, 0, Sz("4000000000"), 10},
        {"char/integer cut", I32(123456), SQL_C_CHAR, 4, 1, 19, Sz("123"), 6},
        {"char/real", Real(0.1f), SQL_C_CHAR, 20, 0, 0, Sz("0.1"), 3},
        {"char/double", Dbl(0.1), SQL_C_CHAR, 30, 0, 0, Sz("0.10000000000000001"), 19},
        {"char/double exponent", Dbl(1e-5), SQL_C_CHAR, 30, 0, 0, Sz("1.0000000000000001e-05"), 22},
        {"char/date", Date(2003, 4, 5), SQL_C_CHAR, 11, 0, 0, Sz("2003-04-05"), 10},
        {"char/date no room", Date(2003, 4, 5), SQL_C_CHAR, 10, -1, 58, "", 10},
        {"char/date fields capped", Date(-12345, 123, 7), SQL_C_CHAR, 11, 0, 0, Sz("9999-99-07"), 10},
        {"char/time", Time(10, 11, 12), SQL_C_CHAR, 9, 0, 0, Sz("10:11:12"), 8},
        {"char/time no room", Time(10, 11, 12), SQL_C_CHAR, 8, -1, 58, "", 8},
        {"char/timestamp digits 5", Ts(120000, 5), SQL_C_CHAR, 30, 0, 0, Sz("2003-04-05 10:11:12.00012"), 25},
        {"char/timestamp digits 0", Ts(120000, 0), SQL_C_CHAR, 30, 0, 0, Sz("2003-04-05 10:11:12"), 19},
        {"char/timestamp digits 3", Ts(123450000, 3), SQL_C_CHAR, 30, 0, 0, Sz("2003-04-05 10:11:12.12345"), 25},
        {"char/timestamp cut", Ts(0, 0), SQL_C_CHAR, 10, 1, 19, Sz("2003-04-0"), 19},
        // SQL_C_WCHAR
        {"wchar/text", Text("a\xE9"), SQL_C_WCHAR, 10, 0, 0, WSz(u"a\u00E9"), 4},
        {"wchar/wide", WText(u"x\U0001F600"), SQL_C_WCHAR, 10, 0, 0, WSz(u"x\U0001F600"), 6},
        {"wchar/binary", Bin("\x01\xAB"), SQL_C_WCHAR, 10, 0, 0, WSz(u"01AB"), 8},
        {"wchar/smallint", I16(-7), SQL_C_WCHAR, 10, 0, 0, WSz(u"-7"), 4},
        {"wchar/double", Dbl(2.5), SQL_C_WCHAR, 10, 0, 0, WSz(u"2.5"), 6},
        {"wchar/date", Date(2003, 4, 5), SQL_C_WCHAR, 22, 0, 0, WSz(u"2003-04-05"), 20},
        {"wchar/date no room", Date(2003, 4, 5), SQL_C_WCHAR, 21, -1, 58, "", 20},
        {"wchar/time", Time(10, 11, 12), SQL_C_WCHAR, 18, 0, 0, WSz(u"10:11:12"), 16},
        {"wchar/timestamp", Ts(0, 0), SQL_C_WCHAR, 40, 0, 0, WSz(u"2003-04-05 10:11:12"), 38},
        // SQL_C_BINARY
        {"binary/text", Text("abc"), SQL_C_BINARY, 2, 1, 19, "ab", 3},
        {"binary/wide", WText(u"ab"), SQL_C_BINARY, 10, 0, 0, WideBytes(u"ab"), 4},
        {"binary/binary", Bin("\x01\x02"), SQL_C_BINARY, 10, 0, 0, "\x01\x02", 2},
        {"binary/smallint", I16(-5), SQL_C_BINARY, 2, 0, 0, "\xFB\xFF", 2},
        {"binary/smallint no room", I16(-5), SQL_C_BINARY, 1, -1, 58, "", 2},
        {"binary/integer", I32(0x01020304), SQL_C_BINARY, 8, 0, 0, "\x04\x03\x02\x01", 4},
        {"binary/real", Real(1.5f), SQL_C_BINARY, 4, 0, 0, Raw(1.5f), 4},
        {"binary/double no room", Dbl(1.5), SQL_C_BINARY, 7, -1, 58, "", 8},
        {"binary/date", Date(2003, 4, 5), SQL_C_BINARY, 6, 0, 0, Raw(d), 6},
        {"binary/date cut", Date(2003, 4, 5), SQL_C_BINARY, 4, 1, 19, Raw(d).substr(0, 4), 6},
        {"binary/time", Time(10, 11, 12), SQL_C_BINARY, 6, 0, 0, Raw(t), 6},
        {"binary/timestamp", Ts(120000, 0), SQL_C_BINARY, 16, 0, 0, Raw(ts), 16},
        // SQL_C_BIT
        {"bit/text", Text("1"), SQL_C_BIT, 0, 0, 0, "\x01", 1},
        {"bit/text not a number", Text("abc"), SQL_C_BIT, 0, -1, 58, "", kNone},
        {"bit/text 2", Text("2"), SQL_C_BIT, 0, -1, 58, "", kNone},
        {"bit/wide", WText(u" 0 "), SQL_C_BIT, 0, 0, 0, std::string(1, '\0'), 1},
        {"bit/binary", Bin("\x01"), SQL_C_BIT, 0, -1, 49, "", kNone},
        {"bit/integer", I32(1), SQL_C_BIT, 0, 0, 0, "\x01", 1},
        {"bit/bit", Bit(1), SQL_C_BIT, 0, 0, 0, "\x01", 1},
        {"bit/integer 2", I32(2), SQL_C_BIT, 0, -1, 58, "", kNone},
        {"bit/double", Dbl(1.0), SQL_C_BIT, 0, 0, 0, "\x01", 1},
        {"bit/double 0.5", Dbl(0.5), SQL_C_BIT, 0, -1, 58, "", kNone},
        {"bit/date", Date(2003, 4, 5), SQL_C_BIT, 0, -1, 49, "", kNone},
        {"bit/time", Time(1, 2, 3), SQL_C_BIT, 0, -1, 49, "", kNone},
        {"bit/timestamp", Ts(0, 0), SQL_C_BIT, 0, -1, 49, "", kNone},
        // The integer targets
        {"short/text", Text("  -7  "), SQL_C_SHORT, 0, 0, 0, Raw<int16_t>(-7), 2},
        {"short/text out of range", Text("70000"), SQL_C_SHORT, 0, -1, 58, "", kNone},
        {"short/text not a number", Text("12x"), SQL_C_SHORT, 0, -1, 59, "", kNone},
        {"tinyint/text", Text("127"), SQL_C_TINYINT, 0, 0, 0, "\x7F", 1},
        {"stinyint/text", Text("-128"), SQL_C_STINYINT, 0, 0, 0, "\x80", 1},
        {"utinyint/text", Text("255"), SQL_C_UTINYINT, 0, 0, 0, "\xFF", 1},
        {"utinyint/text out of range", Text("256"), SQL_C_UTINYINT, 0, -1, 58, "", kNone},
        {"sshort/text", Text("-32768"), SQL_C_SSHORT, 0, 0, 0, Raw<int16_t>(-32768), 2},
        {"ushort/text", Text("65535"), SQL_C_USHORT, 0, 0, 0, Raw<uint16_t>(65535), 2},
        {"long/text", Text("-2147483648"), SQL_C_LONG, 0, 0, 0, Raw<int32_t>(INT32_MIN), 4},
        {"slong/text", Text("2147483647"), SQL_C_SLONG, 0, 0, 0, Raw<int32_t>(INT32_MAX), 4},
        {"ulong/text", Text("4294967295"), SQL_C_ULONG, 0, 0, 0, Raw<uint32_t>(UINT32_MAX), 4},
        {"sbigint/text", Text("-9223372036854775808"), SQL_C_SBIGINT, 0, 0, 0, Raw<int64_t>(INT64_MIN), 8},
        {"ubigint/text", Text("18446744073709551615"), SQL_C_UBIGINT, 0, 0, 0, Raw<uint64_t>(UINT64_MAX), 8},
        {"ubigint/text negative", Text("-1"), SQL_C_UBIGINT, 0, -1, 58, "", kNone},
        {"slong/wide", WText(u"123"), SQL_C_SLONG, 0, 0, 0, Raw<int32_t>(123), 4},
        {"slong/wide not a number", WText(u"1x"), SQL_C_SLONG, 0, -1, 59, "", kNone},
        {"long/binary", Bin("\x01\x02\x03\x04"), SQL_C_LONG, 0, -1, 49, "", kNone},
        {"ushort/smallint negative", I16(-5), SQL_C_USHORT, 0, -1, 58, "", kNone},
        {"tinyint/usmallint 65535", U16(65535), SQL_C_TINYINT, 0, -1, 58, "", kNone},
        {"ulong/integer negative", I32(-1), SQL_C_ULONG, 0, -1, 58, "", kNone},
        {"ubigint/integer negative", I32(-1), SQL_C_UBIGINT, 0, -1, 58, "", kNone},
        {"long/uinteger beyond", U32(4000000000u), SQL_C_LONG, 0, -1, 58, "", kNone},
        {"sbigint/uinteger", U32(4000000000u), SQL_C_SBIGINT, 0, 0, 0, Raw<int64_t>(4000000000), 8},
        {"sbigint/tinyint", I8(-128), SQL_C_SBIGINT, 0, 0, 0, Raw<int64_t>(-128), 8},
        {"stinyint/utinyint 255", U8(255), SQL_C_STINYINT, 0, -1, 58, "", kNone},
        {"utinyint/smallint 300", I16(300), SQL_C_UTINYINT, 0, -1, 58, "", kNone},
        {"long/double 3.99", Dbl(3.99), SQL_C_LONG, 0, 0, 0, Raw<int32_t>(3), 4},
        {"long/double -3.99", Dbl(-3.99), SQL_C_LONG, 0, 0, 0, Raw<int32_t>(-3), 4},
        {"long/double beyond", Dbl(2147483647.5), SQL_C_LONG, 0, -1, 58, "", kNone},
        {"long/real below 2^31", Real(2147483520.0f), SQL_C_LONG, 0, 0, 0, Raw<int32_t>(2147483520), 4},
        {"long/real 2^31", Real(2147483648.0f), SQL_C_LONG, 0, -1, 58, "", kNone},
        {"long/double NaN", Dbl(std::nan("")), SQL_C_LONG, 0, -1, 58, "", kNone},
        {"ulong/double", Dbl(4294967295.0), SQL_C_ULONG, 0, 0, 0, Raw<uint32_t>(UINT32_MAX), 4},
        {"sbigint/double 2^63", Dbl(0x1p63), SQL_C_SBIGINT, 0, -1, 58, "", kNone},
        {"ubigint/double below 2^64", Dbl(0x1p64 - 2048), SQL_C_UBIGINT, 0, 0, 0,
         Raw<uint64_t>(18446744073709549568ULL), 8},
        {"ushort/double -0.5", Dbl(-0.5), SQL_C_USHORT, 0, -1, 58, "", kNone},
        {"tinyint/double 127.9", Dbl(127.9), SQL_C_TINYINT, 0, -1, 58, "", kNone},  // bounds before truncation
        {"tinyint/double -128.0", Dbl(-128.0), SQL_C_TINYINT, 0, 0, 0, "\x80", 1},
        {"short/date", Date(2003, 4, 5), SQL_C_SHORT, 0, -1, 49, "", kNone},
        {"ulong/time", Time(1, 2, 3), SQL_C_ULONG, 0, -1, 49, "", kNone},
        {"sbigint/timestamp", Ts(0, 0), SQL_C_SBIGINT, 0, -1, 49, "", kNone},
        // SQL_C_FLOAT and SQL_C_DOUBLE
        {"double/text", Text("1.5e3"), SQL_C_DOUBLE, 0, 0, 0, Raw(1500.0), 8},
        {"float/text", Text("$1,234.50"), SQL_C_FLOAT, 0, 0, 0, Raw(1234.5f), 4},
        {"float/text beyond a float", Text("1e300"), SQL_C_FLOAT, 0, 0, 0, Raw(HUGE_VALF), 4},
        {"double/text not a number", Text("1.5x"), SQL_C_DOUBLE, 0, -1, 59, "", kNone},
        {"double/wide", WText(u"2.25"), SQL_C_DOUBLE, 0, 0, 0, Raw(2.25), 8},
        {"double/binary", Bin("\x01"), SQL_C_DOUBLE, 0, -1, 49, "", kNone},
        {"float/integer rounds", I32(16777217), SQL_C_FLOAT, 0, 0, 0, Raw(16777216.0f), 4},
        {"double/integer", I32(-5), SQL_C_DOUBLE, 0, 0, 0, Raw(-5.0), 8},
        {"double/real", Real(1.5f), SQL_C_DOUBLE, 0, 0, 0, Raw(1.5), 8},
        {"float/double", Dbl(0.1), SQL_C_FLOAT, 0, 0, 0, Raw(0.1f), 4},
        {"float/double beyond a float", Dbl(1e300), SQL_C_FLOAT, 0, 0, 0, Raw(HUGE_VALF), 4},
        {"double/date", Date(2003, 4, 5), SQL_C_DOUBLE, 0, -1, 49, "", kNone},
        {"float/time", Time(1, 2, 3), SQL_C_FLOAT, 0, -1, 49, "", kNone},
        {"double/timestamp", Ts(0, 0), SQL_C_DOUBLE, 0, -1, 49, "", kNone},
        // SQL_C_NUMERIC (no ARD record: precision from the value, scale 0)
        {"numeric/text", Text("123.45"), SQL_C_NUMERIC, 0, 1, 104, Numeric(5, 0, 1, {123}), 19},
        {"numeric/text not a number", Text("1x"), SQL_C_NUMERIC, 0, -1, 59, "", kNone},
        {"numeric/wide", WText(u"-42"), SQL_C_NUMERIC, 0, 0, 0, Numeric(2, 0, 0, {42}), 19},
        {"numeric/binary", Bin("\x01"), SQL_C_NUMERIC, 0, -1, 49, "", kNone},
        {"numeric/usmallint", U16(40000), SQL_C_NUMERIC, 0, 0, 0, Numeric(4, 0, 1, {0x40, 0x9C}), 19},
        {"numeric/tinyint", I8(-7), SQL_C_NUMERIC, 0, 0, 0, Numeric(2, 0, 0, {7}), 19},
        {"numeric/integer", I32(1000000), SQL_C_NUMERIC, 0, 0, 0, Numeric(9, 0, 1, {0x40, 0x42, 0x0F}), 19},
        {"numeric/double", Dbl(-2.5), SQL_C_NUMERIC, 0, 0, 0, Numeric(15, 0, 0, {2}), 19},
        {"numeric/real", Real(3.75f), SQL_C_NUMERIC, 0, 0, 0, Numeric(7, 0, 1, {3}), 19},
        {"numeric/date", Date(2003, 4, 5), SQL_C_NUMERIC, 0, -1, 49, "", kNone},
        {"numeric/time", Time(1, 2, 3), SQL_C_NUMERIC, 0, -1, 49, "", kNone},
        {"numeric/timestamp", Ts(0, 0), SQL_C_NUMERIC, 0, -1, 49, "", kNone},
        // The date types
        {"type_date/text", Text("2003-04-05"), SQL_C_TYPE_DATE, 0, -1, 43, "", kNone},
        {"date/wide", WText(u"2003-04-05"), SQL_C_DATE, 0, -1, 43, "", kNone},
        {"type_date/binary", Bin("\x01"), SQL_C_TYPE_DATE, 0, -1, 49, "", kNone},
        {"type_date/integer", I32(1), SQL_C_TYPE_DATE, 0, -1, 49, "", kNone},
        {"date/double", Dbl(1), SQL_C_DATE, 0, -1, 49, "", kNone},
        {"type_date/date", Date(2003, 4, 5), SQL_C_TYPE_DATE, 0, 0, 0, Raw(d), 6},
        {"date/date", Date(2003, 4, 5), SQL_C_DATE, 0, 0, 0, Raw(d), 6},
        {"type_date/time", Time(1, 2, 3), SQL_C_TYPE_DATE, 0, -1, 49, "", kNone},
        {"type_date/timestamp", Ts(120000, 0), SQL_C_TYPE_DATE, 0, 0, 0, Raw(d), 6},
        // The time types
        {"type_time/text", Text("10:11:12"), SQL_C_TYPE_TIME, 0, -1, 43, "", kNone},
        {"time/wide", WText(u"10:11:12"), SQL_C_TIME, 0, -1, 43, "", kNone},
        {"type_time/binary", Bin("\x01"), SQL_C_TYPE_TIME, 0, -1, 49, "", kNone},
        {"time/integer", I32(1), SQL_C_TIME, 0, -1, 49, "", kNone},
        {"type_time/double", Dbl(1), SQL_C_TYPE_TIME, 0, -1, 49, "", kNone},
        {"type_time/date", Date(2003, 4, 5), SQL_C_TYPE_TIME, 0, -1, 49, "", kNone},
        {"type_time/time", Time(10, 11, 12), SQL_C_TYPE_TIME, 0, 0, 0, Raw(t), 6},
        {"time/timestamp", Ts(120000, 0), SQL_C_TIME, 0, 0, 0, Raw(t), 6},
        // The timestamp types
        {"type_timestamp/text", Text("2003-04-05 10:11:12"), SQL_C_TYPE_TIMESTAMP, 0, -1, 43, "", kNone},
        {"timestamp/wide", WText(u"x"), SQL_C_TIMESTAMP, 0, -1, 43, "", kNone},
        {"type_timestamp/binary", Bin("\x01"), SQL_C_TYPE_TIMESTAMP, 0, -1, 49, "", kNone},
        {"timestamp/integer", I32(1), SQL_C_TIMESTAMP, 0, -1, 49, "", kNone},
        {"type_timestamp/real", Real(1), SQL_C_TYPE_TIMESTAMP, 0, -1, 49, "", kNone},
        {"type_timestamp/date", Date(2003, 4, 5), SQL_C_TYPE_TIMESTAMP, 0, 0, 0,
         Raw(SQL_TIMESTAMP_STRUCT{2003, 4, 5, 0, 0, 0, 0}), 16},
        {"timestamp/time", Time(10, 11, 12), SQL_C_TIMESTAMP, 0, 0, 0,
         Raw(SQL_TIMESTAMP_STRUCT{0, 0, 0, 10, 11, 12, 0}), 16},
        {"type_timestamp/timestamp", Ts(120000, 0), SQL_C_TYPE_TIMESTAMP, 0, 0, 0, Raw(ts), 16},
        // SQL_C_GUID
        {"guid/text", Text(guid), SQL_C_GUID, 0, 0, 0, Raw(g), 16},
        {"guid/text short", Text(guid.substr(1)), SQL_C_GUID, 0, -1, 62, "", kNone},
        {"guid/wide", WText(u"12345678-9ABC-DEF0-0123-456789ABCDEF"), SQL_C_GUID, 0, -1, 49, "", kNone},
        {"guid/binary", Bin(std::string(16, '\x01')), SQL_C_GUID, 0, -1, 49, "", kNone},
        {"guid/integer", I32(1), SQL_C_GUID, 0, -1, 49, "", kNone},
        {"guid/double", Dbl(1), SQL_C_GUID, 0, -1, 49, "", kNone},
        {"guid/date", Date(2003, 4, 5), SQL_C_GUID, 0, -1, 49, "", kNone},
        {"guid/time", Time(1, 2, 3), SQL_C_GUID, 0, -1, 49, "", kNone},
        {"guid/timestamp", Ts(0, 0), SQL_C_GUID, 0, -1, 49, "", kNone},
        // Any other C type
        {"interval/text", Text("1"), kIntervalYear, 16, -1, 49, "", kNone},
        {"interval/wide", WText(u"1"), kIntervalYear, 16, -1, 49, "", kNone},
        {"interval/binary", Bin("\x01"), kIntervalYear, 16, -1, 49, "", kNone},
        {"interval/integer", I32(1), kIntervalYear, 16, -1, 49, "", kNone},
        {"interval/double", Dbl(1), kIntervalYear, 16, -1, 49, "", kNone},
        {"interval/date", Date(2003, 4, 5), kIntervalYear, 16, -1, 49, "", kNone},
        {"interval/time", Time(1, 2, 3), kIntervalYear, 16, -1, 49, "", kNone},
        {"interval/timestamp", Ts(0, 0), kIntervalYear, 16, -1, 49, "", kNone},
    };
}

// The checks do not stop the test, so one run lists every broken cell.
TEST(ConversionMatrix, EveryCell) {
    for (const Case &c : MatrixCases()) {
        // A block with a single column whose type, width, SQL type and digits all come from the
        // source.
        RowBlock rows({{c.src.value_type, c.src.n, c.src.sql_type, c.src.digits}});
        rows.Put(1, 0, c.src.bytes);
        // A new statement for each row, so the code checked below comes from this conversion and
        // not from an earlier one.
        Statement stmt(rows);
        // Larger than the longest buffer_length in the table, which is 40, so a write somewhat
        // past the bound length lands on sentinels inside the array instead of on other variables.
        unsigned char buffer[64];
        std::memset(buffer, kBufferSentinel, sizeof buffer);
        // Two separate variables, so that the length and the indicator can be checked apart. Both
        // start as the sentinel, which shows whether GetColumn wrote them at all.
        SQLLEN length = kLengthSentinel, indicator = kLengthSentinel;
        ColumnBinding b = Binding(1, c.c_type, buffer, c.buffer_length, &length, &indicator);
        EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), c.rc) << c.cell;
        EXPECT_EQ(stmt.code, c.code) << c.cell;
        // For rows with kNone this demands that the sentinel is still there.
        EXPECT_EQ(length, c.length) << c.cell;
        // Expected even in the rows that fail: the value is not null, and that is settled whether
        // or not it converts.
        EXPECT_EQ(indicator, 0) << c.cell;
        // Built with an explicit size, because integers, structs and terminators contain zero
        // bytes that would end a plain C string too early.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), c.out.size()), c.out) << c.cell;
        // Looks for a changed byte from the end of the expected value onward; reaching sizeof
        // buffer means there was none. With an empty out the search covers the whole buffer, which
        // proves that a failed conversion wrote nothing.
        EXPECT_EQ(FirstWritten(buffer, c.out.size(), sizeof buffer), sizeof buffer) << c.cell << ": written beyond the value";
    }
}

// Every value type of the text, binary and wide families reads its value the same way.
TEST(ConversionMatrix, EveryLayoutOfAFamily) {
    // The variable layouts are made for 8 characters and hold fewer; the fixed ones hold their width.
    const struct {
        int32_t value_type;
        // The declared width, not the amount of data: CVT_SZ has room for 8 but holds 3, so output
        // of 8 characters would mean that the width was read as the length. Wide layouts count
        // units, so CVT_WCHAR has 3 here for 6 bytes.
        uint32_t n;
        int32_t sql_type;
        // The payload alone, with no prefix or terminator; placing it as the layout requires is
        // left to rows.Put.
        std::string bytes;
        // The same within each family: text and wide give "abc", and the two bytes of the binary
        // family give four hex digits.
        std::string out;
    } layouts[] = {
        {CVT_CHAR, 3, SQL_CHAR, "abc", "abc"},
        {CVT_CHAR_PTR, 8, SQL_LONGVARCHAR, "abc", "abc"},
        {CVT_SZ, 8, SQL_VARCHAR, "abc", "abc"},
        {CVT_CHAR_LEN8, 8, SQL_VARCHAR, "abc", "abc"},
        {CVT_CHAR_LEN16, 8, SQL_VARCHAR, "abc", "abc"},
        {CVT_CHAR_LEN32, 8, SQL_VARCHAR, "abc", "abc"},
        {CVT_BINARY, 2, SQL_BINARY, "\x0A\x0B", "0A0B"},
        {CVT_BINARY_PTR, 8, SQL_LONGVARBINARY, "\x0A\x0B", "0A0B"},
        {CVT_BINARY_LEN8, 8, SQL_VARBINARY, "\x0A\x0B", "0A0B"},
        {CVT_BINARY_LEN16, 8, SQL_VARBINARY, "\x0A\x0B", "0A0B"},
        {CVT_BINARY_LEN32, 8, SQL_VARBINARY, "\x0A\x0B", "0A0B"},
        {CVT_WCHAR, 3, SQL_WCHAR, WideBytes(u"abc"), "abc"},
        {CVT_WSZ, 8, SQL_WVARCHAR, WideBytes(u"abc"), "abc"},
        {CVT_WCHAR_PTR, 8, SQL_WLONGVARCHAR, WideBytes(u"abc"), "abc"},
        {CVT_WCHAR_LEN32, 8, SQL_WVARCHAR, WideBytes(u"abc"), "abc"},
    };
    for (const auto &l : layouts) {
        RowBlock rows({{l.value_type, l.n, l.sql_type}});
        rows.Put(1, 0, l.bytes);
        Statement stmt(rows);
        char buffer[32];
        SQLLEN length = kLengthSentinel;
        // Length and indicator share one variable here, as ODBC programs often bind them. The
        // indicator's 0 must therefore not land after the length, or the last check in the loop
        // would see 0 instead of 3 or 4.
        ColumnBinding b = Binding(1, SQL_C_CHAR, buffer, sizeof buffer, &length, &length);
        // Stops the test on failure, since the buffer has no initial contents and must not be read
        // unless a value was written.
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS) << l.value_type;
        // Reads up to the first zero byte, so this also proves that the terminator follows the
        // value directly.
        EXPECT_EQ(std::string(buffer), l.out) << l.value_type;
        EXPECT_EQ(length, static_cast<SQLLEN>(l.out.size())) << l.value_type;
    }
    // A value type no converter reads.
    RowBlock rows({{30, 4, SQL_INTEGER}});
    // Four bytes are present, matching the declared width, so the error has to come from the value
    // type and not from missing data.
    rows.Put(1, 0, "abcd");
    Statement stmt(rows);
    char buffer[8];
    SQLLEN length = kLengthSentinel;
    ColumnBinding b = Binding(1, SQL_C_CHAR, buffer, sizeof buffer, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    // The same code as for a pair of types with no conversion in the matrix.
    EXPECT_EQ(stmt.code, 49);
}

}  // namespace
