// Text into numbers, SQL_NUMERIC_STRUCT, dates, times and GUIDs. Each parser is one template
// over the code unit: narrow text is read byte by byte, UTF-16 text unit by unit with every unit
// beyond ASCII read as a character no number may hold, which is how its UTF-8 form would read.
// So the wide forms need no copy of the text, and nothing here allocates unless tracing is on.
#include "odbc/convert/text_parsers.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "odbc/core/trace.h"
#include "util/textconv.h"

namespace ifx::odbc {
namespace {

// A character as the parsers see it; 0x80 stands for everything beyond ASCII.
inline unsigned At(const char *t, size_t i) { return static_cast<unsigned char>(t[i]); }
// A unit is compared whole before it is narrowed: U+0130 cut to one byte would be 0x30 and read as
// the digit 0.
inline unsigned At(const SQLWCHAR *t, size_t i) { return t[i] < 0x80 ? t[i] : 0x80u; }

// isspace in the C locale.
inline bool IsBlank(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// The text has no terminator, so the precision bounds what is printed; it must be an int, hence
// the cap at INT_MAX.
void TraceText(const char *name, const char *text, size_t n) {
    TraceLog("%s: %.*s", name, static_cast<int>(std::min<size_t>(n, INT_MAX)), text);
}
// The W in the format turns the shared name into the wide one, so "CharToNumber" is traced as
// "WCharToNumber". When no copy could be made the trace line is left out, and free accepts the
// null.
void TraceText(const char *name, const SQLWCHAR *text, size_t n) {
    char *utf8 = wide_to_utf8_dup_n(text, static_cast<int64_t>(n));
    if (utf8) TraceLog("W%s: %s", name, utf8);
    free(utf8);
}
template <class U>
void TraceValue(const char *name, const U *text, size_t n) {
    // The level is tested first because the wide form converts and allocates a copy just to print
    // it.
    if (TraceLevel() != 0) TraceText(name, text, n);
}

// Callers return its result directly, so the code is written on failure paths only and a success
// leaves it as it was.
int Fail(DriverErrorCode *code, DriverErrorCode value) {
    *code = value;
    return -1;
}

// Magnitude of a lower bound: the limit of a negative number (0 for an unsigned range).
uint64_t NegativeLimit(int64_t min) { return min < 0 ? static_cast<uint64_t>(-(min + 1)) + 1 : 0; }

// Blanks, an optional sign, digits, blanks: the magnitude within the sign's limit.
template <class U>
int ParseInteger(const U *t, size_t n, uint64_t positive_limit, uint64_t negative_limit, uint64_t *magnitude,
                 bool *negative, DriverErrorCode *code) {
    size_t i = 0;
    while (i < n && IsBlank(At(t, i))) ++i;
    *negative = false;
    // One sign at most is taken, and digits must follow it at once: "+-5" and "- 5" both end with
    // no digits and are refused.
    if (i < n && (At(t, i) == '+' || At(t, i) == '-')) *negative = At(t, i++) == '-';
    // For a range from -128 to 127 the limit is 128 after a minus and 127 otherwise. With an
    // unsigned range the negative limit is 0, so "-0" is accepted and "-1" is out of range.
    const uint64_t limit = *negative ? negative_limit : positive_limit;
    uint64_t v = 0;
    // Overflow is remembered instead of returned, so the rest of the text is still checked: a long
    // run of digits followed by "x" is reported as not a number, not as out of range.
    bool overflow = false;
    size_t digits = 0;
    for (; i < n && IsDigit(At(t, i)); ++i, ++digits) {
        const unsigned d = At(t, i) - '0';
        // The test comes before the multiplication, so v cannot wrap even at the largest 64-bit
        // limit. With limit 127 and v = 12, the digit 7 passes and the digit 8 overflows.
        if (overflow || v > limit / 10 || (v == limit / 10 && d > limit % 10)) overflow = true;
        else v = 10 * v + d;
    }
    while (i < n && IsBlank(At(t, i))) ++i;
    // Empty text, blanks alone and anything left after the trailing blanks end here.
    if (digits == 0 || i != n) return Fail(code, err::kAssignment);
    if (overflow) return Fail(code, err::kNumericRange);
    *magnitude = v;
    return 0;
}

// An integer of the range as its bits (two's complement when negative).
template <class U>
int Integer(const char *trace_name, const U *t, size_t n, int64_t min, uint64_t max, uint64_t *bits,
            DriverErrorCode *code) {
    TraceValue(trace_name, t, n);
    uint64_t v = 0;
    bool negative = false;
    // The magnitude is already within its limit when it is negated below. The negation is
    // unsigned, so a magnitude of 2^63 gives the bits of the smallest int64_t without signed
    // overflow.
    if (ParseInteger(t, n, max, NegativeLimit(min), &v, &negative, code)) return -1;
    *bits = negative ? 0 - v : v;
    return 0;
}

template <class U>
int Number(const U *t, size_t n, int64_t min, int64_t max, int64_t *out, DriverErrorCode *code) {
    uint64_t bits = 0;
    // Cast to unsigned, a negative max would become a huge limit. Raised to 0, it refuses positive
    // numbers instead.
    if (Integer("CharToNumber", t, n, min, static_cast<uint64_t>(std::max<int64_t>(max, 0)), &bits, code)) return -1;
    *out = static_cast<int64_t>(bits);
    return 0;
}

// Created on the first call and kept for the life of the process, so it must not be freed by a
// caller. If creation fails, the null result is kept too, and Decimal tests for it.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

constexpr size_t kDecimalMax = 512;

// strtod_l needs a terminated narrow string, so the text is filtered into a stack buffer first and
// the syntax is judged on that copy.
template <class U>
int Decimal(const U *t, size_t n, double *out, DriverErrorCode *code) {
    TraceValue("CharToDecimal", t, n);
    // The limit applies to the source length, before "$" and commas are dropped, and it keeps
    // every write below inside the buffer.
    if (n > kDecimalMax) return Fail(code, err::kNumericRange);
    char text[kDecimalMax + 1];
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = At(t, i);
        // "$1,234.50" becomes "1234.50". The dollar sign is dropped only as the very first
        // character, so " $5" is refused, while commas go wherever they stand.
        if ((i == 0 && c == '$') || c == ',') continue;
        text[m++] = static_cast<char>(c);
    }
    text[m] = '\0';
    // Text of only "$" or commas also arrives here and gives 0.0. Blanks are kept in the copy, so
    // blank text is not empty: strtod_l finds no number in it and the call fails.
    if (m == 0) {
        *out = 0.0;
        return 0;
    }
    const locale_t c = CLocale();
    if (c == static_cast<locale_t>(nullptr)) return Fail(code, err::kMemory);
    // strtod_l reports a range error only through errno and does not clear it, so it is zeroed
    // before the call. The old value is put back afterwards for the application.
    const int saved_errno = errno;
    errno = 0;
    char *end = nullptr;
    const double v = strtod_l(text, &end, c);
    // ERANGE can also mean underflow, so the result must be infinite as well: "1e400" is out of
    // range, while "1e-400" passes with the tiny or zero value strtod_l returned.
    const bool overflow = errno == ERANGE && std::isinf(v);
    errno = saved_errno;
    size_t k = static_cast<size_t>(end - text);
    if (k == 0) return Fail(code, err::kAssignment);
    while (k < m && IsBlank(static_cast<unsigned char>(text[k]))) ++k;
    // Comparing with m also catches a NUL inside the text, where strtod_l stops early. This test
    // precedes the overflow test, so "1e999x" is not a number.
    if (k != m) return Fail(code, err::kAssignment);
    if (overflow) return Fail(code, err::kNumericRange);
    *out = v;
    return 0;
}

// The shape of a decimal number's text: where its integer and fraction digits lie and its
// exponent (saturated far beyond what 16 bytes can hold).
struct NumericShape {
    // Each pair is a half-open range of indexes into the caller's text. No digits are copied, so
    // that text must stay in place while the shape is used.
    size_t int_begin = 0, int_end = 0;
    size_t frac_begin = 0, frac_end = 0;
    int64_t exponent = 0;
    bool negative = false;
};
constexpr int64_t kExponentCap = 100000;

// Fills the shape in one pass from left to right: "12.50e1" gives integer digits [0, 2), fraction
// digits [3, 5) and exponent 1. After a false return the shape may be partly filled and must not
// be used.
template <class U>
bool ScanNumeric(const U *t, size_t n, NumericShape *s) {
    size_t i = 0;
    while (i < n && IsBlank(At(t, i))) ++i;
    if (i < n && (At(t, i) == '+' || At(t, i) == '-')) s->negative = At(t, i++) == '-';
    s->int_begin = i;
    while (i < n && IsDigit(At(t, i))) ++i;
    // Setting all three gives a number without a point an empty fraction range.
    s->int_end = s->frac_begin = s->frac_end = i;
    if (i < n && At(t, i) == '.') {
        s->frac_begin = ++i;
        while (i < n && IsDigit(At(t, i))) ++i;
        s->frac_end = i;
    }
    // One side of the point may be empty, so "5." and ".5" pass, but "." alone does not.
    if (s->int_end == s->int_begin && s->frac_end == s->frac_begin) return false;
    if (i < n && (At(t, i) == 'e' || At(t, i) == 'E')) {
        ++i;
        bool negative = false;
        if (i < n && (At(t, i) == '+' || At(t, i) == '-')) negative = At(t, i++) == '-';
        // An exponent letter needs a digit after its optional sign; "1e" and "1e+" are refused as
        // a whole.
        if (i == n || !IsDigit(At(t, i))) return false;
        int64_t e = 0;
        // Clamping at each step keeps the intermediate value at 1000009 or less, however many
        // exponent digits follow.
        for (; i < n && IsDigit(At(t, i)); ++i) e = std::min<int64_t>(10 * e + (At(t, i) - '0'), kExponentCap);
        s->exponent = negative ? -e : e;
    }
    while (i < n && IsBlank(At(t, i))) ++i;
    return i == n;
}

// The digits of a shape in order (integer digits, then fraction digits).
template <class U>
struct ShapeDigits {
    const U *t;
    // A reference, so the shape must outlive this view of it.
    const NumericShape &s;
    size_t count() const { return (s.int_end - s.int_begin) + (s.frac_end - s.frac_begin); }
    // Takes k below count() and steps over the point: in "12.5", k = 2 reads the first fraction
    // digit.
    unsigned operator[](size_t k) const {
        const size_t ints = s.int_end - s.int_begin;
        return At(t, k < ints ? s.int_begin + k : s.frac_begin + (k - ints)) - '0';
    }
};

// Integer digits and all digits of the value, leading zeros not counted.
template <class U>
void CountDigits(const ShapeDigits<U> &d, int64_t *integer_digits, int64_t *total_digits) {
    const size_t len = d.count();
    size_t zeros = 0;
    while (zeros < len && d[zeros] == 0) ++zeros;
    const auto significant = static_cast<int64_t>(len - zeros);
    // The place of the decimal point counted from the first significant digit. "0012.50" gives
    // point 2 and 4 significant digits, so 2 integer digits and 4 in all; "0.05" gives point -1
    // and 1 significant digit, so 0 and 2; "5e3" gives point 4, so 4 and 4.
    const int64_t point =
        static_cast<int64_t>(d.s.int_end - d.s.int_begin) + d.s.exponent - static_cast<int64_t>(zeros);
    if (significant == 0) {  // zero: only the places after the point count
        *integer_digits = 0;
        *total_digits = std::max<int64_t>(-point, 0);
        return;
    }
    *integer_digits = std::max<int64_t>(point, 0);
    *total_digits = point >= 0 ? std::max(significant, point) : significant - point;
}

using u128 = unsigned __int128;
constexpr u128 kU128Max = ~u128{0};

// Appends one decimal digit. The limit is tested by division before the multiplication, so on
// false the value is unchanged and has not wrapped.
bool MulAdd(u128 *v, unsigned digit) {
    if (*v > (kU128Max - digit) / 10) return false;
    *v = *v * 10 + digit;
    return true;
}

// Scans the text, checks the integer digits against the precision, then builds the unscaled value
// digit by digit in 128 bits. No floating point is involved, so the kept digits are exact.
template <class U>
int Numeric(const U *t, size_t n, SQL_NUMERIC_STRUCT *out, int8_t scale, uint8_t precision, DriverErrorCode *code) {
    TraceValue("CharToNumeric", t, n);
    NumericShape s;
    if (!ScanNumeric(t, n, &s)) return Fail(code, err::kAssignment);
    const ShapeDigits<U> d{t, s};
    int64_t integer_digits = 0, total_digits = 0;
    CountDigits(d, &integer_digits, &total_digits);
    if (integer_digits > precision) return Fail(code, err::kNumericRange);
    // value = digits x 10^k at the scale; a negative k drops that many trailing digits.
    const int64_t k = scale + s.exponent - static_cast<int64_t>(s.frac_end - s.frac_begin);
    const size_t len = d.count();
    // "12.345" at scale 2 has k = -1, drops the 5 and keeps 1234. "1.5e3" at scale 2 has k = 4, so
    // 15 grows to 150000. The cap at len covers texts such as "5e-50", where every digit is
    // dropped and the value is 0.
    const size_t dropped = k < 0 ? static_cast<size_t>(std::min<int64_t>(-k, static_cast<int64_t>(len))) : 0;
    u128 v = 0;
    for (size_t i = 0; i + dropped < len; ++i)
        if (!MulAdd(&v, d[i])) return Fail(code, err::kNumericRange);
    // Stopping at zero saves up to 100000 useless rounds for a text like "0e99999". A nonzero
    // value overflows after at most 39 rounds, so the loop is short either way.
    for (int64_t i = 0; i < k && v != 0; ++i)
        if (!MulAdd(&v, 0)) return Fail(code, err::kNumericRange);
    out->precision = precision;
    out->scale = scale;
    // Sign 1 is plus and 0 is minus. A value truncated to zero is stored as plus, so "-0.001" at
    // scale 2 does not become a negative zero.
    out->sign = s.negative && v != 0 ? 0 : 1;
    // The lowest byte goes first, as ODBC lays the value out: 1234 is 0x04D2, so val[0] is 0xD2
    // and val[1] is 0x04.
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) out->val[i] = static_cast<SQLCHAR>(v >> (8 * i));
    // The structure is complete by now, so the caller can use it with this result. Dropped zeros
    // count too: "1.500" at scale 2 returns 1.
    if (dropped > 0 || total_digits > precision) {
        *code = err::kFractionalTruncation;
        return 1;
    }
    return 0;
}

template <class U>
uint8_t TextPrecision(const U *t, size_t n) {
    size_t mark = n;
    for (size_t i = 0; i < n && mark == n; ++i)
        if (At(t, i) == 'e' || At(t, i) == 'E') mark = i;
    int64_t p = 0;
    // With an exponent, counting starts at the first digit of the mantissa and skips the point, so
    // "1.50e3" counts 3.
    if (mark < n) {
        size_t first = 0;
        while (first < mark && !IsDigit(At(t, first))) ++first;
        for (size_t i = first; i < mark; ++i) p += At(t, i) != '.';
    } else {
        for (size_t i = 0; i < n; ++i) p += IsDigit(At(t, i));
    }
    NumericShape s;
    // The count is raised to what the written-out value needs: "1.50e3" is 1500, so 3 becomes 4. A
    // text that does not scan keeps its plain count, and the failure is left to the parser.
    if (ScanNumeric(t, n, &s)) {
        int64_t integer_digits = 0, total_digits = 0;
        CountDigits(ShapeDigits<U>{t, s}, &integer_digits, &total_digits);
        p = std::max(p, total_digits);
    }
    return static_cast<uint8_t>(std::min<int64_t>(p, UINT8_MAX));
}

// Leading blanks, a sign, digits: atoi's reading of a date or time field, saturated.
int FieldValue(const char *t, size_t n) {
    size_t i = 0;
    while (i < n && IsBlank(static_cast<unsigned char>(t[i]))) ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int64_t v = 0;
    // Stops at the first character that is not a digit, so a closing quote or brace after the last
    // field needs no handling of its own. The clamp at INT_MAX also keeps the negated value within
    // an int.
    for (; i < n && IsDigit(static_cast<unsigned char>(t[i])); ++i) v = std::min<int64_t>(10 * v + (t[i] - '0'), INT_MAX);
    return static_cast<int>(negative ? -v : v);
}

// Walks the fields of an escape literal's value.
struct FieldReader {
    const char *t;
    size_t n;
    size_t i = 0;
    bool more = true;  // the last field ended at one of its delimiters
    char ended = 0;    // that delimiter

    // The next field up to one of the delimiters (or the end); 0 once a field was missing.
    int Next(const char *delimiters) {
        // Without this test a short literal would read on from the end. "2024-03" gives year 2024
        // and month 3, and the call for the day returns 0.
        if (!more) return 0;
        const size_t start = i;
        const size_t count = std::strlen(delimiters);
        while (i < n && !std::memchr(delimiters, t[i], count)) ++i;
        const int v = FieldValue(t + start, i - start);
        more = i < n;
        ended = more ? t[i++] : 0;
        return v;
    }
};

enum class Literal { kNone, kDate, kTime, kTimestamp };

bool IsDateTimeType(int32_t sql_type) {
    switch (sql_type) {
        // Type 0 means that the literal chooses its own type. The ODBC 2 codes and the ODBC 3
        // SQL_TYPE codes are both accepted.
        case 0: case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP:
        case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP: return true;
        default: return false;
    }
}

// Counts the characters examined after the first one; longer text is ignored beyond it.
// WCharToDateTime sizes its buffer from this value.
constexpr size_t kLiteralWindow = 49;

// The literal as a structure in target (which holds room bytes); false when it is not converted.
bool ParseDateTime(void *target, size_t room, const char *text, size_t n, DatasetColumn *column, int32_t sql_type) {
    // The empty case must leave first, because n - 1 below would wrap.
    if (n == 0 || !IsDateTimeType(sql_type)) return false;
    const char *w = text + 1;
    const size_t m = std::min(n - 1, kLiteralWindow);
    Literal kind = Literal::kNone;
    size_t pos = 0;
    // The keyword must be lower case with one blank directly after it; any other spelling leaves
    // the text unconverted.
    if (m >= 2 && w[0] == 'd' && w[1] == ' ') kind = Literal::kDate, pos = 2;
    else if (m >= 2 && w[0] == 't' && w[1] == ' ') kind = Literal::kTime, pos = 2;
    else if (m >= 3 && w[0] == 't' && w[1] == 's' && w[2] == ' ') kind = Literal::kTimestamp, pos = 3;
    if (kind == Literal::kNone) return false;
    ++pos;  // the opening quote
    // Both clamps are needed for a text that ends right after the keyword: "{d " has m = 2 and pos
    // = 3, and the reader then gets an empty range instead of a wrapped length.
    FieldReader r{w + std::min(pos, m), m - std::min(pos, m)};
    // Starts as all zeros, so a date literal requested as a timestamp has the time 00:00:00, and a
    // time literal has a zero date.
    SQL_TIMESTAMP_STRUCT ts{};
    if (kind != Literal::kTime) {
        ts.year = static_cast<SQLSMALLINT>(r.Next("-/"));
        ts.month = static_cast<SQLUSMALLINT>(r.Next("-/"));
        ts.day = static_cast<SQLUSMALLINT>(r.Next(" "));
    }
    if (kind != Literal::kDate) {
        ts.hour = static_cast<SQLUSMALLINT>(r.Next(":"));
        ts.minute = static_cast<SQLUSMALLINT>(r.Next(":"));
        ts.second = static_cast<SQLUSMALLINT>(r.Next(":."));
        if (kind == Literal::kTimestamp && r.more && r.ended == '.') {
            // The fraction is held in billionths of a second: ".5" becomes 500000000 and ".123"
            // becomes 123000000. Digits after the ninth are not read, so the value fits in 32
            // bits.
            uint32_t fraction = 0;
            int digits = 0;
            for (; r.i < r.n && IsDigit(static_cast<unsigned char>(r.t[r.i])) && digits < 9; ++r.i, ++digits)
                fraction = 10 * fraction + (r.t[r.i] - '0');
            for (; digits < 9; ++digits) fraction *= 10;
            ts.fraction = fraction;
        }
    }
    if (sql_type == 0) sql_type = kind == Literal::kDate ? SQL_DATE : kind == Literal::kTime ? SQL_TIME : SQL_TIMESTAMP;
    int32_t value_type = 0;
    uint32_t size = 0;
    if (sql_type == SQL_DATE || sql_type == SQL_TYPE_DATE) {
        // The size is checked before anything is written, so on false the target is untouched and
        // the caller can copy the text there instead. The structures go in by memcpy because the
        // target is a plain address with no promised alignment.
        if (room < sizeof(SQL_DATE_STRUCT)) return false;
        const SQL_DATE_STRUCT d{ts.year, ts.month, ts.day};
        std::memcpy(target, &d, sizeof d);
        value_type = CVT_DATE, size = sizeof d;
    } else if (sql_type == SQL_TIME || sql_type == SQL_TYPE_TIME) {
        if (room < sizeof(SQL_TIME_STRUCT)) return false;
        const SQL_TIME_STRUCT t{ts.hour, ts.minute, ts.second};
        std::memcpy(target, &t, sizeof t);
        value_type = CVT_TIME, size = sizeof t;
    } else {
        if (room < sizeof ts) return false;
        std::memcpy(target, &ts, sizeof ts);
        value_type = CVT_TIMESTAMP, size = sizeof ts;
    }
    // Reached only after a conversion, so a column whose text was merely copied keeps its type and
    // size.
    if (column) {
        column->valueType = value_type;
        column->elementSize = size;
    }
    return true;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills the field from its last digit backwards, with leading zeros, and returns the position
// after it so calls can be chained: 0x1F in 4 digits is "001F".
char *PutHex(char *to, uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) to[i] = kHexDigits[v & 0xF], v >>= 4;
    return to + digits;
}

uint32_t HexField(const char *t, size_t from, size_t digits) {
    uint32_t v = 0;
    for (size_t i = from; i < from + digits; ++i) v = v << 4 | static_cast<uint32_t>(HexDigitValue(t[i]));
    return v;
}

}  // namespace

int CharToNumber(const char *text, size_t n, int64_t min, int64_t max, int64_t *out, DriverErrorCode *code) {
    return Number(text, n, min, max, out, code);
}
int WCharToNumber(const SQLWCHAR *text, size_t n, int64_t min, int64_t max, int64_t *out, DriverErrorCode *code) {
    return Number(text, n, min, max, out, code);
}
int CharToNumber64(const char *text, size_t n, int64_t min, uint64_t max, uint64_t *out, DriverErrorCode *code) {
    return Integer("CharToNumber64", text, n, min, max, out, code);
}
int WCharToNumber64(const SQLWCHAR *text, size_t n, int64_t min, uint64_t max, uint64_t *out,
                    DriverErrorCode *code) {
    // The name has no W because the wide trace function adds it.
    return Integer("CharToNumber64", text, n, min, max, out, code);
}
int CharToDecimal(const char *text, size_t n, double *out, DriverErrorCode *code) {
    return Decimal(text, n, out, code);
}
int WCharToDecimal(const SQLWCHAR *text, size_t n, double *out, DriverErrorCode *code) {
    return Decimal(text, n, out, code);
}
int CharToNumeric(const char *text, size_t n, SQL_NUMERIC_STRUCT *out, int8_t scale, uint8_t precision,
                  DriverErrorCode *code) {
    return Numeric(text, n, out, scale, precision, code);
}
int WCharToNumeric(const SQLWCHAR *text, size_t n, SQL_NUMERIC_STRUCT *out, int8_t scale, uint8_t precision,
                   DriverErrorCode *code) {
    return Numeric(text, n, out, scale, precision, code);
}
uint8_t NumericTextPrecision(const char *text, size_t n) { return TextPrecision(text, n); }
uint8_t WNumericTextPrecision(const SQLWCHAR *text, size_t n) { return TextPrecision(text, n); }

int DoubleToNumeric(double value, int8_t scale, uint8_t precision, SQL_NUMERIC_STRUCT *out, DriverErrorCode *code) {
    if (TraceLevel() != 0) TraceLog("DoubleToNumeric: %e", value);
    // Negative zero compares equal to zero and so gets the plus sign.
    const uint8_t sign = value >= 0 ? 1 : 0;
    // 10^scale by repeated multiplication (a negative scale divides), in extended precision.
    long double factor = 1.0L;
    for (int i = 0; i < scale; ++i) factor *= 10.0L;
    for (int i = 0; i > scale; --i) factor /= 10.0L;
    const long double magnitude = std::fabs(static_cast<long double>(value));
    const long double v = std::trunc(magnitude * factor);
    // This must precede the conversion to a 128-bit integer, which is undefined for NaN, infinity
    // or values that do not fit. The bound 1e38 lies below 2^128, about 3.4e38.
    if (std::isnan(value) || (value != 0 && magnitude * factor > 1e38L)) return Fail(code, err::kNumericRange);
    int result = 0;
    // A double holds only about 15 to 17 significant digits. From precision 16 on, the result is
    // therefore always flagged as truncated, even for 2.5, and magnitudes from 1e16 up are
    // refused.
    if (precision >= 16) {
        if (magnitude >= 1e16L) return Fail(code, err::kNumericRange);
        *code = err::kFractionalTruncation;
        result = 1;
    }
    out->precision = precision;
    out->scale = scale;
    out->sign = sign;
    const auto whole = static_cast<u128>(v);
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) out->val[i] = static_cast<SQLCHAR>(whole >> (8 * i));
    return result;
}

void NumericToDouble(void *target, const SQL_NUMERIC_STRUCT *numeric, size_t bytes) {
    long double v = 0;
    // Works down from the highest byte, since val[0] is the lowest.
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) v = v * 256 + numeric->val[i];
    const int scale = static_cast<SQLSCHAR>(numeric->scale);
    for (int i = 0; i < scale; ++i) v /= 10;
    for (int i = 0; i > scale; --i) v *= 10;
    const double d = static_cast<double>(numeric->sign == 0 ? -v : v);
    // At most 8 bytes are written, whatever size the caller gives.
    std::memcpy(target, &d, std::min(bytes, sizeof d));
}

size_t NumericToChar(char *target, const SQL_NUMERIC_STRUCT &numeric) {
    u128 v = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) v = v << 8 | numeric.val[i];
    // Taken before the loop below uses v up. Zero is printed without a minus sign, and without
    // added zeros at a negative scale.
    const bool zero = v == 0;
    char digits[40];  // 2^128 has 39 digits
    size_t n = 0;
    // The digits come out lowest first and are written in reverse later. The body runs at least
    // once, so zero gives "0".
    do {
        digits[n++] = static_cast<char>('0' + static_cast<unsigned>(v % 10));
        v /= 10;
    } while (v != 0);
    const int scale = static_cast<SQLSCHAR>(numeric.scale);
    char *out = target;
    if (numeric.sign == 0 && !zero) *out++ = '-';
    if (scale <= 0) {
        while (n > 0) *out++ = digits[--n];
        for (int i = 0; !zero && i > scale; --i) *out++ = '0';
        return static_cast<size_t>(out - target);
    }
    const auto frac = static_cast<size_t>(scale);
    // With no digits left for the integer part, a 0 is written and the gap is filled: 5 at scale 2
    // has n = 1 and gives "0.05". In the other branch 12345 at scale 2 gives "123.45".
    if (n <= frac) {
        *out++ = '0';
        *out++ = '.';
        for (size_t i = n; i < frac; ++i) *out++ = '0';
        while (n > 0) *out++ = digits[--n];
    } else {
        while (n > frac) *out++ = digits[--n];
        *out++ = '.';
        while (n > 0) *out++ = digits[--n];
    }
    return static_cast<size_t>(out - target);
}

int CharToGUID(const char *text, size_t n, SQLGUID *out, DriverErrorCode *code) {
    // The length is checked first because everything after it reads fixed positions up to index
    // 35.
    if (n != 36) return Fail(code, err::kStringLength);
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return Fail(code, err::kAssignment);
    out->Data1 = HexField(text, 0, 8);
    out->Data2 = static_cast<uint16_t>(HexField(text, 9, 4));
    out->Data3 = static_cast<uint16_t>(HexField(text, 14, 4));
    // Where each byte's pair of digits starts. The step from 21 to 24 passes over the last dash.
    static constexpr size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(HexField(text, kBytePos[i], 2));
    return 0;
}

void GUIDToChar(char *target, const SQLGUID &guid) {
    char *p = PutHex(target, guid.Data1, 8);
    *p++ = '-';
    p = PutHex(p, guid.Data2, 4);
    *p++ = '-';
    p = PutHex(p, guid.Data3, 4);
    *p++ = '-';
    for (int i = 0; i < 8; ++i) {
        // The last dash falls after the second byte of Data4, which gives the groups of 4 and 12
        // digits.
        if (i == 2) *p++ = '-';
        p = PutHex(p, guid.Data4[i], 2);
    }
}

int HexDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

void HexToBytes(uint8_t *target, const char *text, size_t n) {
    // "0AFF1" gives the bytes 0x0A and 0xFF. The target needs room for n / 2 bytes.
    for (size_t i = 0; i + 1 < n; i += 2)
        target[i / 2] = static_cast<uint8_t>(HexDigitValue(text[i]) << 4 | HexDigitValue(text[i + 1]));
}

void CharToDateTime(void *target, size_t target_size, const char *text, size_t n, DatasetColumn *column,
                    int32_t sql_type) {
    // A refused literal has written nothing, so the source is still whole here. memmove allows the
    // text and the target to overlap.
    if (!ParseDateTime(target, target_size, text, n, column, sql_type) && n != 0)
        std::memmove(target, text, std::min(n, target_size));
}

void WCharToDateTime(void *target, size_t target_size, const SQLWCHAR *text, size_t n, DatasetColumn *column,
                     int32_t sql_type) {
    // The brace and the examined window are at most 50 characters, each at least one byte.
    char utf8[3 * (kLiteralWindow + 1)];
    // n is a byte count here, so it is halved to units. A UTF-16 unit takes at most 3 bytes in
    // UTF-8, which is what the buffer allows for.
    const auto units = static_cast<int64_t>(std::min(n / 2, kLiteralWindow + 1));
    int64_t consumed = 0;
    const int64_t bytes = units ? wide_to_utf8_n(text, utf8, units, sizeof utf8, &consumed) : 0;
    // The converted copy serves only for parsing; the fallback copies the original UTF-16 bytes.
    if (!ParseDateTime(target, target_size, utf8, static_cast<size_t>(bytes), column, sql_type) && n != 0)
        std::memmove(target, text, std::min(n, target_size));
}

}  // namespace ifx::odbc
