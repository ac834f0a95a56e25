// The SQL functions, aggregates and the collation that translated statements call on each
// SQLite handle: exact DECIMAL arithmetic, DATE, DATETIME and INTERVAL arithmetic by
// qualifier, MATCHES, and the Informix scalar functions SQLite lacks. A failure is reported
// as "ifx:<sqlcode>" so that the server answers it with the Informix error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datetime_math.h"
#include "decimal.h"
#include "engine.h"

namespace ifx::esql {

namespace {

// Values beyond Informix's DECIMAL range are an overflow, not a result.
constexpr int kMaxIntDigits = 130;

// Sends the Informix code through SQLite's plain error text, the one channel a SQL function has.
// For -1202 the message is "ifx:-1202", which function_error turns back into the number, so the
// two must agree on the prefix. Callers must return straight afterwards, because a later
// sqlite3_result call would replace the error.
void fail(sqlite3_context *ctx, int32_t code) {
    char msg[32];
    std::snprintf(msg, sizeof msg, "ifx:%d", code);
    sqlite3_result_error(ctx, msg, -1);
}

bool is_null(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// The view points into memory that SQLite owns for this argument, so it must not outlive the call
// or a later conversion of the same value. The text is fetched before the byte count because
// fetching it may convert the value to UTF-8, and the count must describe that form. NULL gives an
// empty view.
std::string_view text_of(sqlite3_value *v) {
    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// A numeric argument as a Decimal; false (with the error set) when it is not a number.
bool dec_arg(sqlite3_context *ctx, sqlite3_value *v, Decimal &d) {
    // Dispatches on the storage class SQLite holds, not on a declared column type. A blob, a NULL
    // that a caller let through, unparsable text and a double that dec_from_double refuses all end
    // at -1213 below.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        dec_from_int(sqlite3_value_int64(v), d);
        return true;
    case SQLITE_FLOAT:
        if (dec_from_double(sqlite3_value_double(v), d))
            return true;
        break;
    case SQLITE_TEXT:
        if (dec_parse(text_of(v), d))
            return true;
        break;
    default:
        break;
    }
    fail(ctx, -1213);
    return false;
}

// Common exit for DECIMAL results. The integer digits are checked first and then the value is
// rounded in place, which is why d is not const. The answer goes back as text, since an SQLite
// REAL could not hold the digits exactly.
void dec_result(sqlite3_context *ctx, Decimal &d) {
    if (dec_int_digits(d) > kMaxIntDigits) {
        fail(ctx, -1226);
        return;
    }
    dec_round_digits(d, Decimal::kPrecision);
    std::string r = dec_format(d);
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

// The return leaves the function that uses the macro, so it works only in functions returning
// void, and it must come before the arguments are read. Where n is smaller than the argument
// count, the rest are trailing parameters such as qualifiers or a scale, and a NULL there reads as
// 0.
#define NULL_IF_ANY_NULL(n)              \
    for (int k_ = 0; k_ < (n); ++k_)     \
        if (is_null(argv[k_])) {         \
            sqlite3_result_null(ctx);    \
            return;                      \
        }

// The operation is a template argument, so each instance is a plain function pointer that fits the
// registration table and needs no user data from SQLite.
template <void (*Op)(const Decimal &, const Decimal &, Decimal &)>
void dec_binary(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    Decimal a, b, r;
    // The || stops at the first bad operand, so b is not converted once a has already set the
    // error.
    if (!dec_arg(ctx, argv[0], a) || !dec_arg(ctx, argv[1], b))
        return;
    Op(a, b, r);
    dec_result(ctx, r);
}

// ifx_dec_div and the exact half of ifx_mod: a zero divisor is -1202
template <bool (*Op)(const Decimal &, const Decimal &, Decimal &)>
void dec_divide(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    Decimal a, b, r;
    if (!dec_arg(ctx, argv[0], a) || !dec_arg(ctx, argv[1], b))
        return;
    if (!Op(a, b, r)) {
        fail(ctx, -1202);
        return;
    }
    dec_result(ctx, r);
}

// ifx_dec_neg, ifx_dec_abs, ifx_dec, ifx_ceil, ifx_floor: one Decimal changed in place
template <int Which>
void dec_unary(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    Decimal a;
    if (!dec_arg(ctx, argv[0], a))
        return;
    // Which is fixed at compile time by the registration table. The value 2, used by ifx_dec,
    // matches no branch: the number is merely converted and passes through dec_result for the
    // range check and rounding.
    if (Which == 0)
        dec_neg(a);
    else if (Which == 1)
        a.neg = false;
    else if (Which == 3)
        dec_ceil(a);
    else if (Which == 4)
        dec_floor(a);
    dec_result(ctx, a);
}

void dec_cmp_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    Decimal a, b;
    if (!dec_arg(ctx, argv[0], a) || !dec_arg(ctx, argv[1], b))
        return;
    sqlite3_result_int(ctx, dec_cmp(a, b));
}

// ifx_dec_store(x, precision, scale): the stored form of a DECIMAL(p,s) value
void dec_store_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    Decimal a;
    if (!dec_arg(ctx, argv[0], a))
        return;
    // Precision and scale are not covered by the NULL check above. A NULL precision reads as 0 and
    // is refused by the shape test.
    int p = sqlite3_value_int(argv[1]), s = sqlite3_value_int(argv[2]);
    bool shape = p >= 1 && p <= Decimal::kPrecision && (s == Decimal::kFloating || (s >= 0 && s <= p));
    // dec_fit returns nonzero when the value cannot be held, and it runs only once the shape is
    // known to be valid. For example, (5,2) is a valid shape, while (5,6) is refused because the
    // scale exceeds the precision.
    if (!shape || dec_fit(a, p, s)) {
        fail(ctx, -1226);
        return;
    }
    // Formatting with s gives the text the scale of the column, not the scale the argument
    // happened to have. This path does not go through dec_result, since the precision has already
    // been enforced.
    std::string r = dec_format(a, s);
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

// ifx_round(x, n) and ifx_trunc(x, n): n digits after the point (negative: before it)
template <bool Round>
void dec_places(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(argc)
    Decimal a;
    if (!dec_arg(ctx, argv[0], a))
        return;
    // The function is registered for a variable number of arguments, so argc tells the two forms
    // apart. Without the second argument the value goes to a whole number.
    int n = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
    // Refuses extreme digit positions before they reach the Decimal routines.
    if (n > 100 || n < -100) {
        fail(ctx, -1226);
        return;
    }
    if (Round)
        dec_round(a, n);
    else
        dec_trunc(a, n);
    dec_result(ctx, a);
}

void float_trunc_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    double x = sqlite3_value_double(argv[0]), f = std::pow(10.0, sqlite3_value_int(argv[1]));
    // Scales, drops the fraction toward zero and scales back: 2.789 with 2 places becomes 278.9,
    // then 278, then 2.78. A negative count works before the point, so 1234 with -2 gives about
    // 1200. The arithmetic is binary floating point, so the result is as exact as a double allows.
    sqlite3_result_double(ctx, std::trunc(x * f) / f);
}

void mod_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
        // Two integers stay in 64-bit arithmetic and give an integer result. The remainder takes
        // the sign of the dividend, so -7 and 3 give -1.
        int64_t a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
        if (b == 0) {
            fail(ctx, -1202);
            return;
        }
        // A divisor of -1 is answered without dividing, because INT64_MIN % -1 overflows in C++
        // and can trap on some processors. The remainder is 0 for every dividend, so nothing is
        // lost.
        sqlite3_result_int64(ctx, b == -1 ? 0 : a % b);
        return;
    }
    // With a non-integer operand the Decimal version does the whole job, including the zero
    // divisor error and setting the result.
    dec_divide<dec_mod>(ctx, 2, argv);
}

void fdiv_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    double b = sqlite3_value_double(argv[1]);
    // Tested by hand because floating-point division by zero raises no error; it would give an
    // infinity or a NaN instead of -1202.
    if (b == 0) {
        fail(ctx, -1202);
        return;
    }
    sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) / b);
}

// ifx_int(x, bits): an integer of that width, toward zero; -1214/-1215 when it does not fit
void int_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    int bits = sqlite3_value_int(argv[1]);
    int64_t v = 0;
    // An integer argument skips Decimal altogether and needs just the width check below.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        v = sqlite3_value_int64(argv[0]);
    } else {
        Decimal d;
        if (!dec_arg(ctx, argv[0], d))
            return;
        // Truncation comes before the conversion, so 7.9 becomes 7 and -7.9 becomes -7. dec_to_int
        // then fails only when the whole part is beyond 64 bits, which is reported with the same
        // codes as a width overflow.
        dec_trunc(d, 0);
        if (!dec_to_int(d, v)) {
            fail(ctx, bits == 16 ? -1214 : -1215);
            return;
        }
    }
    // The range is symmetric: for 16 bits it is -32767 to 32767, so -32768 is refused. Informix
    // reserves the lowest value of each integer type for NULL. A width other than 16 or 32 is
    // treated as 64 bits.
    int64_t lim = bits == 16 ? 32767 : bits == 32 ? 2147483647 : INT64_MAX;
    if (v > lim || v < -lim) {
        fail(ctx, bits == 16 ? -1214 : -1215);
        return;
    }
    sqlite3_result_int64(ctx, v);
}

void float_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    int ty = sqlite3_value_type(argv[0]);
    // Numbers are converted directly. Text goes through Decimal below, because
    // sqlite3_value_double would quietly turn text that is not a number into 0 where -1213 is
    // wanted.
    if (ty == SQLITE_INTEGER || ty == SQLITE_FLOAT) {
        sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
        return;
    }
    Decimal d;
    if (!dec_arg(ctx, argv[0], d))
        return;
    sqlite3_result_double(ctx, dec_to_double(d));
}

// SUM and AVG of exact values.
struct DecAgg {
    Decimal sum;
    // Counts the non-NULL values added. Zero also means that sum has not been set up yet.
    int64_t n;
    // Set once an argument is not a number; later rows are then skipped and dec_final leaves the
    // error standing.
    bool failed;
};

void dec_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
    // SQLite allocates this block zeroed on the first call for a group and hands back the same
    // block on later calls. It is null when memory runs out. SQLite frees it, so DecAgg must own
    // nothing that needs a destructor.
    auto *agg = static_cast<DecAgg *>(sqlite3_aggregate_context(ctx, sizeof(DecAgg)));
    if (!agg || is_null(argv[0]) || agg->failed)
        return;
    Decimal x, r;
    if (!dec_arg(ctx, argv[0], x)) {
        agg->failed = true;
        return;
    }
    // The block was zeroed by SQLite and no constructor ran, so sum gets a properly built zero
    // before its first use.
    if (agg->n == 0)
        agg->sum = Decimal();
    dec_add(agg->sum, x, r);
    agg->sum = r;
    ++agg->n;
}

template <bool Avg>
void dec_final(sqlite3_context *ctx) {
    // A size of 0 asks for the existing block without creating one, so a group for which dec_step
    // never ran gives null here.
    auto *agg = static_cast<DecAgg *>(sqlite3_aggregate_context(ctx, 0));
    // An empty group, or one holding only NULLs, gives NULL for both SUM and AVG. After a failed
    // step no result is set, because setting NULL would wipe out the error that dec_step reported.
    if (!agg || agg->n == 0 || agg->failed) {
        if (!agg || !agg->failed)
            sqlite3_result_null(ctx);
        return;
    }
    if (!Avg) {
        dec_result(ctx, agg->sum);
        return;
    }
    Decimal n, r;
    dec_from_int(agg->n, n);
    // The count is at least 1 here, so the division cannot meet a zero divisor and its return
    // value is not needed. NULL rows were not counted: 10, NULL and 20 average to 15.
    dec_div(agg->sum, n, r);
    dec_result(ctx, r);
}

// SQLite passes collation operands as a pointer and a byte length without promising a terminator,
// so both lengths must be handed on.
int dec_collate(void *, int na, const void *a, int nb, const void *b) {
    return dec_text_cmp(static_cast<const char *>(a), static_cast<size_t>(na), static_cast<const char *>(b),
                        static_cast<size_t>(nb));
}

// ---------------------------------------------------------------- text

// UTF-8 characters of s, and the byte length of the first n of them.
size_t chars_of(std::string_view s) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 marks a continuation
    // byte. The two bytes C3 A9 therefore count as one character.
    size_t n = 0;
    for (unsigned char ch : s)
        n += (ch & 0xC0) != 0x80;
    return n;
}
size_t prefix_bytes(std::string_view s, size_t chars) {
    size_t i = 0, n = 0;
    while (i < s.size()) {
        // Stopping is decided at the first byte of the character after the last one wanted, so the
        // continuation bytes of the last one are included. In "aéb" two characters take 3 bytes.
        // If s has fewer characters than asked, the whole length is returned.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == chars)
                break;
            ++n;
        }
        ++i;
    }
    return i;
}

// The display text of a stored value of Informix type code/len.
std::string display(sqlite3_value *v, int code, int32_t len) {
    int ty = sqlite3_value_type(v);
    switch (code) {
    // A date may be stored as a day count or as text. Text that cannot be read as a date is
    // returned as it stands, not reported as an error.
    case ESQL_SQLDATE: {
        DtFields f;
        int32_t days = 0;
        if (ty == SQLITE_INTEGER)
            days = static_cast<int32_t>(sqlite3_value_int64(v));
        else if (!date_text(text_of(v), days))
            return std::string(text_of(v));
        civil_from_days(days, f.year, f.month, f.day);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", f.month, f.day, f.year);
        return buf;
    }
    // Only an integer with a valid qualifier can be laid out as an interval; other cases fall
    // through to the general text at the end.
    case ESQL_SQLINTERVAL:
        if (ty == SQLITE_INTEGER && qual_valid(len))
            return iv_format(sqlite3_value_int64(v), len);
        break;
    case ESQL_SQLDECIMAL: case ESQL_SQLMONEY:
        // A decimal stored as text already has its digits and goes to the end unchanged. Integers
        // and doubles are formatted here with the scale taken from the type length.
        if (ty != SQLITE_TEXT) {
            Decimal d;
            bool ok = ty == SQLITE_INTEGER ? (dec_from_int(sqlite3_value_int64(v), d), true)
                                           : dec_from_double(sqlite3_value_double(v), d);
            if (ok)
                return dec_format(d, ESQL_DECSCALE(len));
        }
        break;
    default:
        break;
    }
    // Doubles are formatted through Decimal, so that their text follows the same rules as a
    // DECIMAL and not SQLite's own number format.
    if (ty == SQLITE_FLOAT) {
        Decimal d;
        if (dec_from_double(sqlite3_value_double(v), d))
            return dec_format(d);
    }
    return std::string(text_of(v));
}

// ifx_cast_text(x, code, len, n): the display text, cut to n bytes (negative: a CHAR(-n),
// whose trailing blanks are not kept); 0 no limit.
void cast_text_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    std::string r = display(argv[0], sqlite3_value_int(argv[1]), sqlite3_value_int(argv[2]));
    int64_t n = sqlite3_value_int64(argv[3]);
    // Negating n directly would overflow for INT64_MIN, so one is added before the negation and
    // again after it. For n = -5 that is -(-4) + 1 = 5.
    size_t cap = n < 0 ? static_cast<size_t>(-(n + 1)) + 1 : static_cast<size_t>(n);
    if (n && r.size() > cap) {
        size_t cut = cap;
        // The limit is in bytes and may fall inside a character, so the cut moves back to where
        // that character begins. "aé" limited to 2 bytes becomes "a" and not "a" with half a
        // character. Reading r[cut] is in range because the text is longer than the limit.
        while (cut > 0 && (static_cast<unsigned char>(r[cut]) & 0xC0) == 0x80)
            --cut;
        r.resize(cut);
    }
    // Blanks are trimmed after the cut, so those that the cut leaves at the end go too.
    if (n < 0)
        while (!r.empty() && r.back() == ' ')
            r.pop_back();
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

template <int Which>  // 0 LENGTH (bytes without trailing blanks), 1 CHAR_LENGTH, 2 OCTET_LENGTH
void length_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    std::string_view s = text_of(argv[0]);
    // For "ab" followed by two blanks LENGTH gives 2, while the other two forms count the blanks
    // and give 4.
    if (Which == 0)
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
    sqlite3_result_int64(ctx, static_cast<int64_t>(Which == 1 ? chars_of(s) : s.size()));
}

// LPAD / RPAD(s, n [, pad]): s cut or padded to n characters
template <bool Left>
void pad_fn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(argc)
    std::string s(text_of(argv[0]));
    int64_t n = sqlite3_value_int64(argv[1]);
    std::string pad = argc > 2 ? std::string(text_of(argv[2])) : " ";
    // An empty pad has to stop here even when no padding is needed, because the loop below
    // subtracts the pad's character count and would not end with a count of zero. The upper bound
    // keeps a statement from asking for a huge string.
    if (n < 0 || n > 32767 || pad.empty()) {
        sqlite3_result_null(ctx);
        return;
    }
    size_t want = static_cast<size_t>(n), have = chars_of(s);
    // Both LPAD and RPAD shorten from the right, keeping the first n characters.
    if (have >= want) {
        s.resize(prefix_bytes(s, want));
    } else {
        std::string fill;
        size_t pc = chars_of(pad), need = want - have;
        // Whole copies of the pad come first, then a part of one measured in characters. Padding
        // "x" to 6 with "ab" needs 5 characters: two copies leave 1, so the fill is "ababa", and
        // LPAD gives "ababax".
        while (need >= pc) {
            fill += pad;
            need -= pc;
        }
        fill += pad.substr(0, prefix_bytes(pad, need));
        s = Left ? fill + s : s + fill;
    }
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// The character (code point) at p, and its length in bytes; malformed bytes stand alone.
uint32_t next_char(const char *p, const char *e, size_t &len) {
    auto b = static_cast<unsigned char>(*p);
    // The leading bits of the first byte give the length: 110 means 2 bytes, 1110 means 3 and
    // 11110 means 4. The caller must ensure p < e, since this byte is read unconditionally.
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (p + n > e)
        n = 1;
    // The mask keeps the payload bits of the first byte: for 2 bytes 0x7F >> 2 is 0x1F. C3 A9
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        auto x = static_cast<unsigned char>(p[k]);
        // A broken sequence is returned as its first byte with length 1. The length is therefore
        // at least 1 on every path, which is what lets the scanning loops move forward.
        if ((x & 0xC0) != 0x80) {
            len = 1;
            return b;
        }
        c = (c << 6) | (x & 0x3F);
    }
    len = static_cast<size_t>(n);
    return c;
}

// One element of a MATCHES pattern at p against the character c: a literal, ?, a class
// ([...], [^...], with a-z ranges) or an escaped character; its length goes to len. False
// when it does not match (an unclosed class matches nothing).
bool match_one(const char *p, const char *pe, uint32_t c, uint32_t esc, size_t &len) {
    size_t k;
    uint32_t pc = next_char(p, pe, k);
    // An escape counts as one only when something follows it. At the very end of the pattern it is
    // treated as an ordinary character.
    if (esc && pc == esc && p + k < pe) {
        size_t k2;
        uint32_t lit = next_char(p + k, pe, k2);
        len = k + k2;
        return c == lit;
    }
    len = k;
    if (pc == '?')
        return true;
    if (pc != '[')
        return c == pc;
    const char *q = p + 1;
    bool neg = q < pe && *q == '^';
    if (neg)
        ++q;
    // While first is true a ']' is a member and not the end, so "[]a]" matches either ']' or 'a'.
    bool hit = false, first = true;
    while (q < pe) {
        uint32_t lo = next_char(q, pe, k);
        if (lo == ']' && !first) {
            len = static_cast<size_t>(q - p) + 1;
            // The length covers the class up to and including the ']'. Comparing hit with neg
            // flips the answer for "[^...]".
            return hit != neg;
        }
        first = false;
        q += k;
        // An escaped character is taken as a member without being tested for ']', so a class can
        // contain a closing bracket in any position.
        if (esc && lo == esc && q < pe) {
            lo = next_char(q, pe, k);
            q += k;
        }
        uint32_t hi = lo;
        // A '-' makes a range only if something other than ']' follows it. In "[a-]" it is
        // therefore a member itself, while "[a-c]" sets lo to 'a' and hi to 'c'.
        if (q + 1 < pe && *q == '-' && q[1] != ']') {
            hi = next_char(q + 1, pe, k);
            q += 1 + k;
        }
        // A hit does not end the loop, because the rest of the class must still be read to find
        // its length.
        hit = hit || (c >= lo && c <= hi);
    }
    return false;
}

// MATCHES: * any run, ? any character, [...] a class, and the escape character taking the
// next character literally. A * that fails resumes one character further on (no nesting,
// so many stars cost no more than one).
bool matches(const char *s, const char *se, const char *p, const char *pe, uint32_t esc) {
    // The place to resume from: the pattern just after the latest star, and the first character of
    // the text that this star has not yet swallowed.
    const char *star_p = nullptr, *star_s = nullptr;
    while (s < se) {
        // The star is recognised here and not in match_one. With the default backslash, an escaped
        // star begins with the backslash, so it passes this test and is matched as a literal. A
        // run of stars counts as one, and at first the star swallows nothing.
        if (p < pe && *p == '*') {
            while (p < pe && *p == '*')
                ++p;
            star_p = p;
            star_s = s;
            continue;
        }
        size_t len = 0, sl;
        uint32_t c = next_char(s, se, sl);
        if (p < pe && match_one(p, pe, c, esc, len)) {
            p += len;
            s += sl;
            continue;
        }
        if (!star_p)
            return false;
        // On a mismatch the latest star takes one more character and the pattern restarts after
        // it. For "aab" against "*ab", the first try matches 'a' and fails on 'b', so the star
        // swallows the first 'a' and the rest, "ab", matches. Without a star there is nothing to
        // retry.
        p = star_p;
        next_char(star_s, se, sl);
        s = star_s += sl;
    }
    // The text is used up, so what remains of the pattern may only be stars, which match nothing.
    // Anything else means no match.
    while (p < pe && *p == '*')
        ++p;
    return p == pe;
}

void matches_fn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    std::string_view s = text_of(argv[0]), p = text_of(argv[1]);
    // A missing or NULL escape argument means a backslash. The escape is not part of the NULL
    // check above, so a NULL there does not make the result NULL.
    std::string_view e = argc > 2 && !is_null(argv[2]) ? text_of(argv[2]) : std::string_view("\\");
    size_t el = 0;
    // An empty escape gives 0, which match_one takes as having no escape character. For other
    // values el is the length of the first character, so a mismatch with the full size means that
    // more than one was given.
    uint32_t esc = e.empty() ? 0 : next_char(e.data(), e.data() + e.size(), el);
    if (el != e.size()) {
        fail(ctx, -1260);  // the escape is one character
        return;
    }
    // CHAR values are compared without their trailing blanks
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    sqlite3_result_int(ctx, matches(s.data(), s.data() + s.size(), p.data(), p.data() + p.size(), esc));
}

// ---------------------------------------------------------------- dates

// A DATE argument: ISO or mm/dd/yyyy text, a stored datetime (its date), or a day count.
bool date_arg(sqlite3_value *v, int32_t &days) {
    int ty = sqlite3_value_type(v);
    if (ty == SQLITE_INTEGER || ty == SQLITE_FLOAT) {
        double d = sqlite3_value_double(v);
        // Informix counts days from 31 December 1899, which makes these limits 1 January 0001 and
        // 31 December 9999. The test is made on the double, before the cast, because converting an
        // out-of-range double to int32_t is undefined. A fraction of a day is dropped toward zero.
        if (d < -693594 || d > 2958464)
            return false;
        days = static_cast<int32_t>(d);
        return true;
    }
    std::string_view t = text_of(v);
    if (date_text(t, days))
        return true;
    DtFields f;
    // Text of 10 bytes or fewer has no room for a date with a time after it, so it is not tried as
    // a datetime. Longer text must read under the full qualifier, and its time part is then
    // ignored.
    if (t.size() <= 10 || dt_read(t, kQualFull, f) != 0)
        return false;
    days = days_from_civil(f.year, f.month, f.day);
    return true;
}

// Text that is a date and nothing more.
bool whole_date(sqlite3_value *v, int32_t &days) {
    // Stricter than date_arg for text: a datetime is not reduced to its date. dt_arg relies on
    // this, so that text which dt_read has refused keeps that error.
    return sqlite3_value_type(v) == SQLITE_TEXT ? date_text(text_of(v), days) : date_arg(v, days);
}

void date_result(sqlite3_context *ctx, int64_t days) {
    int y, m, d;
    // days is 64 bits wide so that the sums from date_add_fn are checked here before being
    // narrowed. Results go back as ISO text, a form that date_arg reads again.
    if (days < -693594 || days > 2958464) {
        fail(ctx, -1218);
        return;
    }
    civil_from_days(static_cast<int32_t>(days), y, m, d);
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
    sqlite3_result_text(ctx, iso, -1, SQLITE_TRANSIENT);
}

void date_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    int32_t days;
    if (!date_arg(argv[0], days)) {
        fail(ctx, -1218);
        return;
    }
    date_result(ctx, days);
}

void date_add_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    int32_t days;
    if (!date_arg(argv[0], days)) {
        fail(ctx, -1218);
        return;
    }
    Decimal n;
    int64_t k = 0;
    if (!dec_arg(ctx, argv[1], n))
        return;
    dec_trunc(n, 0);
    // The whole span of valid dates is 2958464 + 693594 = 3652058 days, so a larger shift than
    // 4000000 could not give a valid date. The bound also keeps the addition below far from
    // overflow.
    if (!dec_to_int(n, k) || k > 4000000 || k < -4000000) {
        fail(ctx, -1218);
        return;
    }
    date_result(ctx, days + k);
}

void date_diff_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    int32_t a, b;
    if (!date_arg(argv[0], a) || !date_arg(argv[1], b)) {
        fail(ctx, -1218);
        return;
    }
    sqlite3_result_int64(ctx, static_cast<int64_t>(a) - b);
}

// DAY, MONTH, YEAR, WEEKDAY (0 Sunday) of a DATE or DATETIME
template <int Which>
void date_part_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    int32_t days;
    if (!date_arg(argv[0], days)) {
        fail(ctx, -1218);
        return;
    }
    int y, m, d;
    civil_from_days(days, y, m, d);
    // The % of a negative number is negative in C++, so 7 is added and the remainder taken again.
    // Day 0 is a Sunday; day -1 gives -1, then 6, a Saturday.
    int r = Which == 0 ? d : Which == 1 ? m : Which == 2 ? y : static_cast<int>(((days % 7) + 7) % 7);
    sqlite3_result_int(ctx, r);
}

void mdy_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(3)
    int m = sqlite3_value_int(argv[0]), d = sqlite3_value_int(argv[1]), y = sqlite3_value_int(argv[2]);
    // Year, month and day are checked in that order and the first wrong one decides the code.
    // February 30 passes the first two tests and gives -1206.
    if (y < 1 || y > 9999)
        return fail(ctx, -1204);
    if (m < 1 || m > 12)
        return fail(ctx, -1205);
    if (!civil_valid(y, m, d))
        return fail(ctx, -1206);
    date_result(ctx, days_from_civil(y, m, d));
}

// ---------------------------------------------------------------- datetimes and intervals

// The fields of a datetime argument stored under qualifier q (kQualDate for a DATE; 0: text
// read under `as`), complete from YEAR to FRACTION(5).
int32_t dt_arg(sqlite3_value *v, int32_t q, int32_t as, DtFields &f) {
    int32_t read_q = q ? q : as;
    // A value with no qualifier that is not text can only be a day count, so it takes the DATE
    // path too. `as` matters just for text whose type is unknown.
    if (read_q == kQualDate || (q == 0 && sqlite3_value_type(v) != SQLITE_TEXT)) {
        int32_t days;
        if (!date_arg(v, days))
            return -1218;
        civil_from_days(days, f.year, f.month, f.day);
        read_q = kQualDate;
    } else if (int32_t rc = dt_read(text_of(v), read_q, f)) {
        int32_t days;
        // Where a qualifier was given, the reading error stands. Only untyped text gets the second
        // try as a date, and if that fails too, the error from the first reading is returned.
        if (q || !whole_date(v, days))  // text given for a datetime may be a date
            return rc;
        civil_from_days(days, f.year, f.month, f.day);
        // Only year, month and day have been filled in, so the qualifier is changed to match
        // before dt_extend completes the other fields.
        read_q = kQualDate;
    }
    dt_extend(f, read_q, kQualFull);
    return 0;
}

void dt_text_result(sqlite3_context *ctx, const DtFields &f, int32_t q) {
    std::string r = dt_write(f, q);
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

// Qualifier arguments (0 allowed where the value's type is unknown) name real ranges.
bool quals_ok(sqlite3_context *ctx, sqlite3_value **argv, std::initializer_list<int> at, bool zero_ok = false) {
    // `at` lists positions in argv. A NULL qualifier reads as 0, so it is refused unless zero_ok
    // is set.
    for (int k : at) {
        int32_t q = sqlite3_value_int(argv[k]);
        if (!(qual_valid(q) || (zero_ok && q == 0))) {
            fail(ctx, -1263);
            return false;
        }
    }
    return true;
}

void current_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (!quals_ok(ctx, argv, {0}))
        return;
    DtFields f;
    // Reads the clock on each call, which is why this function is the one registered as not
    // deterministic.
    dt_now(f);
    dt_text_result(ctx, f, sqlite3_value_int(argv[0]));
}

// ifx_dt_cast(x, from, to): a datetime (or date, or text) under another qualifier
void dt_cast_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    if (!quals_ok(ctx, argv, {1}, true) || !quals_ok(ctx, argv, {2}))
        return;
    int32_t from = sqlite3_value_int(argv[1]), to = sqlite3_value_int(argv[2]);
    DtFields f;
    // The target qualifier doubles as the reading rule for untyped text, so a string is expected
    // in the form it is being cast to.
    if (int32_t rc = dt_arg(argv[0], from, to, f))
        return fail(ctx, rc);
    dt_text_result(ctx, f, to);
}

// Two datetime arguments (value, qualifier, value, qualifier), complete; false with the
// error set.
bool dt_pair(sqlite3_context *ctx, sqlite3_value **argv, DtFields &a, DtFields &b) {
    if (!quals_ok(ctx, argv, {1, 3}, true))
        return false;
    // Both sides are completed to the same full set of fields, so values with different qualifiers
    // can be compared or subtracted. The second is read only if the first succeeded, and the first
    // error is the one reported.
    int32_t rc = dt_arg(argv[0], sqlite3_value_int(argv[1]), kQualFull, a);
    if (rc == 0)
        rc = dt_arg(argv[2], sqlite3_value_int(argv[3]), kQualFull, b);
    if (rc)
        fail(ctx, rc);
    return rc == 0;
}

void dt_cmp_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(4)
    DtFields a, b;
    if (dt_pair(ctx, argv, a, b))
        sqlite3_result_int(ctx, dt_compare(a, b));
}

// An interval argument as a count in the unit of qualifier q.
int32_t iv_arg(sqlite3_value *v, int32_t q, int64_t &count) {
    // Text is parsed under q. Other values are taken as already counted in q's unit, with no check
    // against its range.
    if (sqlite3_value_type(v) == SQLITE_TEXT)
        return iv_parse(text_of(v), q, count);
    count = sqlite3_value_int64(v);
    return 0;
}

// ifx_dt_add(dt, q, span, span_q, sign, result_q)
void dt_add_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(3)
    if (!quals_ok(ctx, argv, {1}, true) || !quals_ok(ctx, argv, {3, 5}))
        return;
    DtFields f;
    int32_t sq = sqlite3_value_int(argv[3]);
    if (int32_t rc = dt_arg(argv[0], sqlite3_value_int(argv[1]), kQualFull, f))
        return fail(ctx, rc);
    int64_t span;
    if (int32_t rc = iv_arg(argv[2], sq, span))
        return fail(ctx, rc);
    // Adds the span to f in place. A negative sign argument selects subtraction, so the one
    // function serves both operators.
    if (int32_t rc = dt_add(f, span, sq, sqlite3_value_int(argv[4]) < 0))
        return fail(ctx, rc);
    // The sum is worked out on the full set of fields and reduced to the result qualifier only at
    // the end.
    dt_text_result(ctx, f, sqlite3_value_int(argv[5]));
}

// ifx_dt_diff(a, qa, b, qb, result_q)
void dt_diff_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(4)
    DtFields a, b;
    if (!quals_ok(ctx, argv, {4}) || !dt_pair(ctx, argv, a, b))
        return;
    int64_t n;
    if (int32_t rc = dt_diff(a, b, sqlite3_value_int(argv[4]), n))
        return fail(ctx, rc);
    sqlite3_result_int64(ctx, n);
}

// ifx_iv_cast(x, from, to): from 0 reads text (or a count) under `to`
void iv_cast_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    if (!quals_ok(ctx, argv, {1}, true) || !quals_ok(ctx, argv, {2}))
        return;
    int32_t from = sqlite3_value_int(argv[1]), to = sqlite3_value_int(argv[2]);
    int64_t n, r;
    // With no source qualifier the value is read under `to`, and the conversion below then runs
    // from `to` to itself.
    if (int32_t rc = iv_arg(argv[0], from ? from : to, n))
        return fail(ctx, rc);
    if (int32_t rc = iv_convert(n, from ? from : to, to, r))
        return fail(ctx, rc);
    sqlite3_result_int64(ctx, r);
}

// ifx_iv_mul(span, n) and ifx_iv_div(span, n): the span scaled, toward zero
template <bool Mul>
void iv_scale_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(2)
    Decimal a, n, r;
    // The span is a plain count and the factor a Decimal, so fractional factors work: 7 times 1.5
    // is 10.5, which is truncated to 10.
    if (!dec_arg(ctx, argv[0], a) || !dec_arg(ctx, argv[1], n))
        return;
    if (Mul) {
        dec_mul(a, n, r);
    } else if (!dec_div(a, n, r)) {
        return fail(ctx, -1202);
    }
    dec_trunc(r, 0);
    int64_t v;
    // Fails when the scaled span no longer fits in 64 bits.
    if (!dec_to_int(r, v))
        return fail(ctx, -1265);
    sqlite3_result_int64(ctx, v);
}

// Two interval arguments (value, qualifier, value, qualifier) as counts of qualifier `into`
// (0: the finer of theirs).
int32_t iv_pair(sqlite3_value **argv, int64_t &a, int64_t &b, int32_t into = 0) {
    int32_t qa = sqlite3_value_int(argv[1]), qb = sqlite3_value_int(argv[3]);
    if (int32_t rc = iv_arg(argv[0], qa, a))
        return rc;
    if (int32_t rc = iv_arg(argv[2], qb, b))
        return rc;
    // Choosing the qualifier whose last field is finer means the coarser operand is converted to
    // the smaller unit, and the finer one keeps its detail. If both end in the same field, qb is
    // used.
    if (!into)
        into = qual_last(qa) > qual_last(qb) ? qa : qb;
    if (int32_t rc = iv_convert(a, qa, into, a))
        return rc;
    return iv_convert(b, qb, into, b);
}

// Two interval arguments with valid qualifiers in a common unit; false with the error set.
bool iv_operands(sqlite3_context *ctx, sqlite3_value **argv, int64_t &a, int64_t &b) {
    // Zero is not accepted here, because an interval's count means nothing without its unit.
    if (!quals_ok(ctx, argv, {1, 3}))
        return false;
    if (int32_t rc = iv_pair(argv, a, b)) {
        fail(ctx, rc);
        return false;
    }
    return true;
}

// ifx_iv_add(a, qa, b, qb, sign, result_q)
void iv_add_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(4)
    if (!quals_ok(ctx, argv, {1, 3, 5}))
        return;
    int64_t a, b, r;
    // Both operands are converted straight to the result qualifier, so the sum needs no further
    // conversion. That qualifier has passed quals_ok, which refuses 0, so iv_pair does not choose
    // a unit itself.
    if (int32_t rc = iv_pair(argv, a, b, sqlite3_value_int(argv[5])))
        return fail(ctx, rc);
    // The builtins return true when the exact result does not fit in r. Plain signed overflow
    // would be undefined.
    if (sqlite3_value_int(argv[4]) < 0 ? __builtin_sub_overflow(a, b, &r) : __builtin_add_overflow(a, b, &r))
        return fail(ctx, -1265);
    sqlite3_result_int64(ctx, r);
}

void iv_cmp_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(4)
    int64_t a, b;
    if (!iv_operands(ctx, argv, a, b))
        return;
    // Gives -1, 0 or 1 without subtracting the counts, which could overflow. For 5 and 3 it is 1 -
    // 0 = 1.
    sqlite3_result_int(ctx, (a > b) - (a < b));
}

void iv_ratio_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(4)
    int64_t a, b;
    if (!iv_operands(ctx, argv, a, b))
        return;
    // Both counts are in the same unit, so it cancels out and the quotient is a plain number.
    // Decimal division keeps the fraction, so counts of 90 and 60 give 1.5.
    Decimal x, y, r;
    dec_from_int(a, x);
    dec_from_int(b, y);
    if (!dec_div(x, y, r))
        return fail(ctx, -1202);
    dec_result(ctx, r);
}

// n UNITS field: a count of that field
void iv_units_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    NULL_IF_ANY_NULL(1)
    Decimal n;
    if (!dec_arg(ctx, argv[0], n))
        return;
    // A fractional count loses its fraction: 2.9 becomes 2 of the unit.
    dec_trunc(n, 0);
    int64_t v;
    if (!dec_to_int(n, v))
        return fail(ctx, -1265);
    sqlite3_result_int64(ctx, v);
}

struct Fn {
    const char *name;
    // SQLite enforces this count before the call, so the functions index argv without checking. It
    // must match the highest index the function reads.
    int args;  // -1: any
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
    // Lets SQLite reuse a result for the same arguments, so it must be false for a function that
    // depends on the clock.
    bool deterministic;
};

// Template instances give each SQL name its own function pointer. The names are called by
// translated statements, so renaming one here means changing the translator as well.
const Fn scalar_functions[] = {
    {"ifx_dec_add", 2, dec_binary<dec_add>, true},   {"ifx_dec_sub", 2, dec_binary<dec_sub>, true},
    {"ifx_dec_mul", 2, dec_binary<dec_mul>, true},   {"ifx_dec_div", 2, dec_divide<dec_div>, true},
    {"ifx_dec_neg", 1, dec_unary<0>, true},          {"ifx_dec_abs", 1, dec_unary<1>, true},
    {"ifx_dec", 1, dec_unary<2>, true},              {"ifx_ceil", 1, dec_unary<3>, true},
    {"ifx_floor", 1, dec_unary<4>, true},            {"ifx_dec_cmp", 2, dec_cmp_fn, true},
    {"ifx_dec_store", 3, dec_store_fn, true},        {"ifx_round", -1, dec_places<true>, true},
    {"ifx_trunc", -1, dec_places<false>, true},      {"ifx_ftrunc", 2, float_trunc_fn, true},
    {"ifx_mod", 2, mod_fn, true},                    {"ifx_fdiv", 2, fdiv_fn, true},
    {"ifx_int", 2, int_fn, true},                    {"ifx_float", 1, float_fn, true},
    {"ifx_cast_text", 4, cast_text_fn, true},        {"ifx_length", 1, length_fn<0>, true},
    {"ifx_char_length", 1, length_fn<1>, true},      {"ifx_octet_length", 1, length_fn<2>, true},
    {"ifx_lpad", -1, pad_fn<true>, true},            {"ifx_rpad", -1, pad_fn<false>, true},
    {"ifx_matches", -1, matches_fn, true},           {"ifx_date", 1, date_fn, true},
    {"ifx_date_add", 2, date_add_fn, true},          {"ifx_date_diff", 2, date_diff_fn, true},
    {"ifx_day", 1, date_part_fn<0>, true},           {"ifx_month", 1, date_part_fn<1>, true},
    {"ifx_year", 1, date_part_fn<2>, true},          {"ifx_weekday", 1, date_part_fn<3>, true},
    {"ifx_mdy", 3, mdy_fn, true},                    {"ifx_current", 1, current_fn, false},
    {"ifx_dt_cast", 3, dt_cast_fn, true},            {"ifx_dt_cmp", 4, dt_cmp_fn, true},
    {"ifx_dt_add", 6, dt_add_fn, true},              {"ifx_dt_diff", 5, dt_diff_fn, true},
    {"ifx_iv_cast", 3, iv_cast_fn, true},            {"ifx_iv_add", 6, iv_add_fn, true},
    {"ifx_iv_mul", 2, iv_scale_fn<true>, true},      {"ifx_iv_div", 2, iv_scale_fn<false>, true},
    {"ifx_iv_cmp", 4, iv_cmp_fn, true},              {"ifx_iv_ratio", 4, iv_ratio_fn, true},
    {"ifx_iv_units", 2, iv_units_fn, true},
};

} // namespace

void install_functions(sqlite3 *h) {
    // Registrations belong to a single connection, so this must run on each new handle before
    // statements using these names are prepared. The innocuous flag also lets SQLite call the
    // function from views and triggers when the schema is not trusted.
    for (const Fn &f : scalar_functions)
        sqlite3_create_function_v2(h, f.name, f.args,
                                   SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS : 0),
                                   nullptr, f.fn, nullptr, nullptr, nullptr);
    // An aggregate has no scalar callback, so that pointer is null. SUM and AVG share dec_step and
    // differ only in how dec_final ends.
    sqlite3_create_function_v2(h, "ifx_dec_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, dec_step,
                               dec_final<false>, nullptr);
    sqlite3_create_function_v2(h, "ifx_dec_avg", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, dec_step,
                               dec_final<true>, nullptr);
    // The collation has the same name as the scalar function ifx_dec. SQLite keeps the two kinds
    // of names apart, so they do not clash.
    sqlite3_create_collation_v2(h, "ifx_dec", SQLITE_UTF8, nullptr, dec_collate, nullptr);
}

int32_t function_error(const char *msg) {
    // Returns 0 for a message that did not come from fail, which tells the caller to treat it as
    // an ordinary SQLite error. For "ifx:-1202" the number is read from just after the colon and
    // gives -1202.
    if (!msg || std::strncmp(msg, "ifx:", 4) != 0)
        return 0;
    return static_cast<int32_t>(std::strtol(msg + 4, nullptr, 10));
}

} // namespace ifx::esql
