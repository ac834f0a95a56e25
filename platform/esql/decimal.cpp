// Exact decimal arithmetic on digit arrays: no heap, no doubles in between.
#include "decimal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace ifx::esql {

namespace {

// Working room for a full product: two coefficients of kDigits digits each multiply to at most 2 *
// kDigits digits. dec_parse also stops collecting digits at this length.
constexpr int kWork = 2 * Decimal::kDigits + 8;

// A coefficient wider than a Decimal, most significant digit first, while a result is built.
struct Wide {
    // The value is the first n digits read as an integer, times 10^exp, negated if neg is set:
    // 12.5 is 1 2 5 with n 3 and exp -1. Digits from n on are uninitialised.
    bool neg = false;
    int n = 0;
    int32_t exp = 0;
    uint8_t d[kWork];
};

// Brings a number to the one form the comparisons rely on: no zero at either end, and zero itself
// as n 0, exp 0 and not negative. Dropping leading zeros leaves exp alone, while a dropped
// trailing zero raises it, so 0 1 2 0 with exp 0 becomes 1 2 with exp 1.
template <class T>
void normalize(T &x) {
    int lead = 0;
    while (lead < x.n && x.d[lead] == 0)
        ++lead;
    if (lead) {
        std::memmove(x.d, x.d + lead, static_cast<size_t>(x.n - lead));
        x.n -= lead;
    }
    while (x.n > 0 && x.d[x.n - 1] == 0) {
        --x.n;
        ++x.exp;
    }
    if (x.n == 0) {
        x.neg = false;
        x.exp = 0;
    }
}

// Adds one unit in the last place; all nines become a single 1 further up.
template <class T>
void increment(T &x) {
    int i = x.n - 1;
    while (i >= 0 && x.d[i] == 9)
        x.d[i--] = 0;
    if (i >= 0) {
        ++x.d[i];
    } else {
        // exp grows by the old length, so 999 with exp 0 becomes 1 with exp 3 and the array needs
        // no extra digit.
        x.exp += x.n;
        x.n = 1;
        x.d[0] = 1;
    }
    normalize(x);
}

// Rounds half away from zero to a multiple of 10^e.
template <class T>
void round_at(T &x, int32_t e) {
    if (x.n == 0 || x.exp >= e)
        return;
    int64_t drop = static_cast<int64_t>(e) - x.exp;
    // Even the leading digit lies below the rounding digit, so the value is under a tenth of 10^e
    // and goes to zero.
    if (drop > x.n) {
        x.n = 0;
        normalize(x);
        return;
    }
    int keep = x.n - static_cast<int>(drop);
    bool up = x.d[keep] >= 5;
    x.n = keep;
    x.exp = e;
    // No digit is kept, yet the first dropped one still decides: at e 0, 0.6 becomes 1 and 0.4
    // becomes 0.
    if (keep == 0) {
        if (up) {
            x.n = 1;
            x.d[0] = 1;
        }
        normalize(x);
        return;
    }
    if (up)
        increment(x);
    else
        normalize(x);
}

// Cuts toward zero for either sign: at e 0, -1.7 becomes -1, and -0.7 becomes a zero that loses
// its sign in normalize.
template <class T>
void truncate_at(T &x, int32_t e) {
    if (x.n == 0 || x.exp >= e)
        return;
    int64_t drop = static_cast<int64_t>(e) - x.exp;
    x.n = drop >= x.n ? 0 : x.n - static_cast<int>(drop);
    x.exp = e;
    normalize(x);
}

// Final step of the arithmetic. Normalizing comes first so that zeros at the ends do not use up
// precision; only a coefficient still longer than kDigits is rounded. w is changed on the way.
void store(Wide &w, Decimal &out) {
    normalize(w);
    if (w.n > Decimal::kDigits)
        round_at(w, w.exp + (w.n - Decimal::kDigits));
    out.neg = w.neg;
    out.n = static_cast<int16_t>(w.n);
    out.exp = w.exp;
    std::memcpy(out.d, w.d, static_cast<size_t>(w.n));
}

// The position just above the most significant digit.
int64_t top(const Decimal &x) { return static_cast<int64_t>(x.exp) + x.n; }

// Needs normalized operands. With no leading zeros, the higher top wins: 20 (top 2) beats 3 (top
// 1). With equal tops and a common prefix the longer one wins, because its last digit is not zero:
// 2.5 beats 2.
int cmp_mag(const Decimal &a, const Decimal &b) {
    if (a.n == 0 || b.n == 0)
        return (a.n != 0) - (b.n != 0);
    if (top(a) != top(b))
        return top(a) < top(b) ? -1 : 1;
    int k = a.n < b.n ? a.n : b.n;
    for (int i = 0; i < k; ++i)
        if (a.d[i] != b.d[i])
            return a.d[i] < b.d[i] ? -1 : 1;
    return (a.n > b.n) - (a.n < b.n);
}

// |a| + |b| or |a| - |b| (|a| >= |b| for the difference), with the sign given; both non-zero.
void add_mag(Decimal a, Decimal b, bool subtract, bool neg, Decimal &out) {
    auto hi_of = [&] { return top(a) > top(b) || b.zero() ? top(a) : top(b); };
    int64_t hi = hi_of();
    int64_t lo = a.exp < b.exp ? a.exp : b.exp;
    if (hi - lo > kWork - 2) {  // the smaller operand only rounds the result
        round_at(a, static_cast<int32_t>(hi - (kWork - 2)));
        round_at(b, static_cast<int32_t>(hi - (kWork - 2)));
        hi = hi_of();
        lo = b.zero() || a.exp < b.exp ? a.exp : b.exp;
    }
    // One place more than the operands span, for the last carry: 999 + 1 has hi 3 and lo 0, so
    // four digits hold 1000. If no carry arrives, the top digit is 0 and store strips it.
    int len = static_cast<int>(hi - lo) + 1;
    uint8_t w[kWork + 1] = {};  // least significant first
    for (int i = 0; i < a.n; ++i)
        w[a.exp - lo + (a.n - 1 - i)] = a.d[i];
    int carry = 0;
    for (int k = 0; k < len; ++k) {
        int bd = 0;
        // Index of b's digit at place 10^(lo + k). For 2.5 (2 5, exp -1) and lo -1, k 0 gives
        // index 1, the 5, and k 1 gives index 0, the 2. Outside b's digits the place counts as 0.
        int64_t bi = static_cast<int64_t>(b.n) - 1 - (lo + k - b.exp);
        if (b.n && k >= b.exp - lo && bi >= 0 && bi < b.n)
            bd = b.d[bi];
        // carry serves as the borrow when subtracting. With |a| >= |b| no borrow is left over at
        // the top place.
        int v = subtract ? w[k] - bd - carry : w[k] + bd + carry;
        carry = 0;
        if (v < 0) {
            v += 10;
            carry = 1;
        } else if (v >= 10) {
            v -= 10;
            carry = 1;
        }
        w[k] = static_cast<uint8_t>(v);
    }
    Wide r;
    r.neg = neg;
    r.n = len;
    r.exp = static_cast<int32_t>(lo);
    for (int k = 0; k < len; ++k)
        r.d[k] = w[len - 1 - k];
    store(r, out);
}

// b_neg replaces b.neg, which lets dec_sub share this code without copying b. Equal signs add
// magnitudes; different signs subtract the smaller from the larger and take the larger one's sign.
void signed_add(const Decimal &a, const Decimal &b, bool b_neg, Decimal &out) {
    if (b.zero() || a.zero()) {
        out = b.zero() ? a : b;
        // out was copied from b, whose own sign may not be the wanted one: 0 - 5 arrives with
        // b_neg true and must give -5. Two zeros stay unsigned.
        if (a.zero())
            out.neg = b_neg && !b.zero();
        return;
    }
    if (a.neg == b_neg) {
        add_mag(a, b, false, a.neg, out);
        return;
    }
    int c = cmp_mag(a, b);
    if (c == 0) {
        out.n = 0;
        out.neg = false;
        out.exp = 0;
    } else if (c > 0) {
        add_mag(a, b, true, a.neg, out);
    } else {
        add_mag(b, a, true, b_neg, out);
    }
}

// Long division of the coefficients: digits of num (most significant first) by den;
// quotient digits out, the remainder left in rem (least significant first, den.n + 1 long).
struct Divider {
    // Borrowed, not copied: the digit array must outlive the Divider.
    const uint8_t *den;  // most significant first
    int dn;
    uint8_t rem[kWork + 2] = {};
    // One digit more than the divisor, because a remainder below den, times ten plus a new digit,
    // can be that long.
    int rn;
    Divider(const uint8_t *d, int n) : den(d), dn(n), rn(n + 1) {}
    bool rem_ge_den() const {
        for (int k = rn - 1; k >= dn; --k)
            if (rem[k])
                return true;
        for (int k = dn - 1; k >= 0; --k) {
            int dd = den[dn - 1 - k];
            if (rem[k] != dd)
                return rem[k] > dd;
        }
        return true;
    }
    void sub_den() {
        int borrow = 0;
        for (int k = 0; k < rn; ++k) {
            int dd = k < dn ? den[dn - 1 - k] : 0;
            int v = rem[k] - dd - borrow;
            borrow = v < 0;
            rem[k] = static_cast<uint8_t>(v < 0 ? v + 10 : v);
        }
    }
    // Brings down one digit: the remainder is shifted one place up, then den is subtracted as
    // often as it fits. The old remainder is below den, so the count is at most 9. For 17 by 5,
    // step(1) returns 0 and step(7) returns 3, leaving 2. A zero den would loop forever; dec_div
    // and dec_mod return before that.
    int step(int digit) {
        for (int k = rn - 1; k > 0; --k)
            rem[k] = rem[k - 1];
        rem[0] = static_cast<uint8_t>(digit);
        int q = 0;
        while (rem_ge_den()) {
            sub_den();
            ++q;
        }
        return q;
    }
    bool rem_zero() const {
        for (int k = 0; k < rn; ++k)
            if (rem[k])
                return false;
        return true;
    }
};

} // namespace

bool dec_parse(std::string_view s, Decimal &out) {
    size_t i = 0, n = s.size();
    auto blank = [&](size_t k) { return k < n && (s[k] == ' ' || s[k] == '\t'); };
    while (blank(i))
        ++i;
    Wide w;
    if (i < n && (s[i] == '-' || s[i] == '+'))
        w.neg = s[i++] == '-';
    bool any = false, point = false, round_up = false, rounded = false;
    int32_t exp = 0;
    for (; i < n; ++i) {
        char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        any = true;
        int dg = c - '0';
        // Leading zeros are not stored, but behind the point they still move the exponent: 0.05
        // becomes the digit 5 with exp -2.
        if (w.n == 0 && dg == 0) {
            if (point)
                --exp;
            continue;
        }
        if (w.n < kWork) {
            w.d[w.n++] = static_cast<uint8_t>(dg);
            if (point)
                --exp;
        } else {
            // The array is full. Only the first digit that no longer fits decides the rounding;
            // later ones just count as places if they stand before the point.
            if (!rounded) {
                round_up = dg >= 5;
                rounded = true;
            }
            if (!point)
                ++exp;
            if (exp > 100000)
                return false;
        }
    }
    if (!any)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        bool eneg = false;
        if (j < n && (s[j] == '-' || s[j] == '+'))
            eneg = s[j++] == '-';
        if (j >= n || s[j] < '0' || s[j] > '9')
            return false;
        int32_t e = 0;
        // Testing after each digit keeps e small enough that the next e * 10 cannot overflow.
        for (; j < n && s[j] >= '0' && s[j] <= '9'; ++j)
            if ((e = e * 10 + (s[j] - '0')) > 100000)
                return false;
        exp += eneg ? -e : e;
        i = j;
    }
    while (blank(i))
        ++i;
    if (i != n)
        return false;
    // exp must be in w before increment and normalize, since both adjust it when digits drop away.
    w.exp = exp;
    if (round_up)
        increment(w);
    normalize(w);
    // Tested after normalizing, when exp has its final value for these digits. out is written only
    // past this point, so a failed parse leaves it untouched.
    if (w.n && (w.exp + w.n > 100000 || w.exp < -100000))
        return false;
    store(w, out);
    return true;
}

void dec_from_int(int64_t v, Decimal &out) {
    Wide w;
    // Negating as unsigned also covers INT64_MIN, whose magnitude does not fit in int64_t.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    w.neg = v < 0;
    uint8_t tmp[24];
    int k = 0;
    while (u) {
        tmp[k++] = static_cast<uint8_t>(u % 10);
        u /= 10;
    }
    w.n = k;
    for (int i = 0; i < k; ++i)
        w.d[i] = tmp[k - 1 - i];
    store(w, out);
}

bool dec_from_double(double v, Decimal &out) {
    char buf[64];
    // to_chars gives the shortest text that reads back as the same double, so 0.1 becomes exactly
    // 0.1 and not its long binary expansion. Infinity and NaN yield no digits, and dec_parse
    // rejects them.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    if (r.ec != std::errc())
        return false;
    return dec_parse(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), out);
}

bool dec_to_int(const Decimal &x, int64_t &out) {
    if (dec_int_digits(x) > 19)
        return false;
    unsigned __int128 v = 0;
    // Stops at the first digit behind the point, which truncates toward zero: -12.7 gives -12.
    for (int i = 0; i < x.n && x.exp + (x.n - 1 - i) >= 0; ++i)
        v = v * 10 + x.d[i];
    for (int32_t e = x.exp; e > 0; --e)
        v *= 10;
    // Nineteen digits can still exceed int64_t, and the negative side reaches one further than the
    // positive.
    unsigned __int128 limit = x.neg ? static_cast<unsigned __int128>(INT64_MAX) + 1 : INT64_MAX;
    if (v > limit)
        return false;
    out = x.neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
    return true;
}

double dec_to_double(const Decimal &x) {
    if (x.zero())
        return 0;
    // Written as scientific text so that strtod does the conversion in one go: 12.5, held as 1 2 5
    // with exp -1, becomes 1.25e1.
    std::string t = (x.neg ? "-" : "") + std::string(1, static_cast<char>('0' + x.d[0]));
    if (x.n > 1) {
        t += '.';
        for (int i = 1; i < x.n; ++i)
            t += static_cast<char>('0' + x.d[i]);
    }
    t += 'e' + std::to_string(x.exp + x.n - 1);
    return std::strtod(t.c_str(), nullptr);
}

int dec_cmp(const Decimal &a, const Decimal &b) {
    // Signs alone can decide because a normalized zero is not negative.
    if (a.neg != b.neg)
        return a.neg ? -1 : 1;
    int c = cmp_mag(a, b);
    return a.neg ? -c : c;
}

void dec_neg(Decimal &x) {
    if (!x.zero())
        x.neg = !x.neg;
}

void dec_add(const Decimal &a, const Decimal &b, Decimal &out) { signed_add(a, b, b.neg, out); }

void dec_sub(const Decimal &a, const Decimal &b, Decimal &out) { signed_add(a, b, !b.neg && !b.zero(), out); }

void dec_mul(const Decimal &a, const Decimal &b, Decimal &out) {
    if (a.zero() || b.zero()) {
        out.n = 0;
        out.neg = false;
        out.exp = 0;
        return;
    }
    uint32_t w[kWork] = {};  // least significant first
    // Columns are summed first and carried afterwards: 25 * 4 gives columns 20 and 8, which the
    // carry loop turns into 0, 0 and 1, that is 100.
    for (int i = 0; i < a.n; ++i)
        for (int j = 0; j < b.n; ++j)
            w[(a.n - 1 - i) + (b.n - 1 - j)] += static_cast<uint32_t>(a.d[i]) * b.d[j];
    int len = a.n + b.n;
    for (int k = 0; k + 1 < len; ++k) {
        w[k + 1] += w[k] / 10;
        w[k] %= 10;
    }
    Wide r;
    r.neg = a.neg != b.neg;
    r.n = len;
    r.exp = a.exp + b.exp;
    for (int k = 0; k < len; ++k)
        r.d[k] = static_cast<uint8_t>(w[len - 1 - k]);
    store(r, out);
}

bool dec_div(const Decimal &a, const Decimal &b, Decimal &out) {
    if (b.zero())
        return false;
    if (a.zero()) {
        out = a;
        return true;
    }
    // enough quotient digits for the precision, and one to round with
    int want = Decimal::kPrecision + 2;
    // Zeros to append to a so that the quotient has at least want digits. For 1 / 3, k equals
    // want: the loop feeds 1 and then want zeros, producing one skipped 0 and want threes, and exp
    // -k puts the point back.
    int k = want - (a.n - b.n);
    if (k < 0)
        k = 0;
    Divider dv(b.d, b.n);
    Wide q;
    q.neg = a.neg != b.neg;
    for (int i = 0; i < a.n + k; ++i) {
        int digit = dv.step(i < a.n ? a.d[i] : 0);
        if (q.n || digit)
            q.d[q.n++] = static_cast<uint8_t>(digit);
    }
    q.exp = a.exp - b.exp - k;
    store(q, out);
    dec_round_digits(out, Decimal::kPrecision);
    return true;
}

bool dec_mod(const Decimal &a, const Decimal &b, Decimal &out) {
    if (b.zero())
        return false;
    if (cmp_mag(a, b) < 0) {
        out = a;
        return true;
    }
    // both coefficients at the smaller exponent: the remainder of their division is exact
    int32_t e = a.exp < b.exp ? a.exp : b.exp;
    int an = a.n + (a.exp - e), bn = b.n + (b.exp - e);
    if (an > kWork || bn > kWork) {  // far apart: a remainder this small is lost in a anyway
        out.n = 0;
        out.neg = false;
        out.exp = 0;
        return true;
    }
    // The zeros behind b's digits scale it to the common exponent e; the loop below feeds a the
    // same way.
    uint8_t bd[kWork] = {};
    std::memcpy(bd, b.d, static_cast<size_t>(b.n));
    Divider dv(bd, bn);
    for (int i = 0; i < an; ++i)
        dv.step(i < a.n ? a.d[i] : 0);
    Wide r;
    // The remainder takes the sign of the dividend: -7 mod 3 is -1.
    r.neg = a.neg;
    r.n = dv.rn;
    r.exp = e;
    for (int i = 0; i < dv.rn; ++i)
        r.d[i] = dv.rem[dv.rn - 1 - i];
    store(r, out);
    return true;
}

// A scale counts places behind the point, hence the minus: 1.255 at scale 2 becomes 1.26, and 1250
// at scale -2 becomes 1300.
void dec_round(Decimal &x, int scale) { round_at(x, -scale); }
void dec_trunc(Decimal &x, int scale) { truncate_at(x, -scale); }

void dec_ceil(Decimal &x) {
    Decimal t = x;
    truncate_at(t, 0);
    bool frac = dec_cmp(t, x) != 0;
    x = t;
    if (frac && !x.neg) {
        Decimal one;
        dec_from_int(1, one);
        Decimal r;
        dec_add(x, one, r);
        x = r;
    }
}

void dec_floor(Decimal &x) {
    Decimal t = x;
    truncate_at(t, 0);
    bool frac = dec_cmp(t, x) != 0;
    // Saved before x is overwritten, because -0.5 truncates to an unsigned zero.
    bool neg = x.neg;
    x = t;
    if (frac && neg) {
        Decimal one;
        dec_from_int(1, one);
        // A separate result is needed: signed_add tests its operands again after writing out, so
        // subtracting into x itself would turn the floor of -0.5 into 1.
        Decimal r;
        dec_sub(x, one, r);
        x = r;
    }
}

// Counts significant digits, not places: 123456 to 3 digits has top 6, is rounded at 10^3 and
// becomes 123000.
void dec_round_digits(Decimal &x, int digits) {
    if (x.n > digits)
        round_at(x, static_cast<int32_t>(top(x) - digits));
}

int dec_int_digits(const Decimal &x) {
    int64_t t = top(x);
    return t > 0 ? static_cast<int>(t) : 0;
}

int32_t dec_fit(Decimal &x, int p, int s) {
    if (s == Decimal::kFloating) {
        dec_round_digits(x, p);
        return 0;
    }
    // Rounding comes before the digit count because it can carry: 99.995 with p 4 and s 2 becomes
    // 100.00, whose three integer digits exceed the two allowed. x stays rounded even when the
    // error is returned.
    dec_round(x, s);
    return dec_int_digits(x) > p - s ? -1226 : 0;
}

std::string dec_format(const Decimal &x, int scale) {
    Decimal v = x;
    // Rounded before the sign is written, so -0.004 at scale 2 prints as 0.00 without a minus.
    if (scale != Decimal::kFloating)
        dec_round(v, scale);
    std::string r;
    if (v.neg)
        r += '-';
    int64_t t = top(v);
    // integer part
    if (t <= 0) {
        r += '0';
    } else {
        for (int64_t pos = t - 1; pos >= 0; --pos) {
            int64_t i = t - 1 - pos;
            r += static_cast<char>('0' + (i < v.n ? v.d[i] : 0));
        }
    }
    // A fixed scale pads with zeros to its full width; a floating one shows just the places the
    // value has. A negative scale prints no point.
    int frac = scale != Decimal::kFloating ? scale : (v.exp < 0 ? -v.exp : 0);
    if (frac > 0) {
        r += '.';
        for (int64_t pos = -1; pos >= -frac; --pos) {
            int64_t i = t - 1 - pos;
            r += static_cast<char>('0' + (i >= 0 && i < v.n ? v.d[i] : 0));
        }
    }
    return r;
}

namespace {

// A plain number: [-]digits[.digits], nothing else.
struct Plain {
    // ip and fp point into the caller's text; in and fn are the digit counts before and after the
    // point.
    bool neg = false;
    const char *ip = nullptr, *fp = nullptr;
    size_t in = 0, fn = 0;
};

bool plain(const char *s, size_t n, Plain &p) {
    size_t i = 0;
    if (i < n && s[i] == '-') {
        p.neg = true;
        ++i;
    }
    size_t st = i;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == st)
        return false;
    p.ip = s + st;
    p.in = i - st;
    if (i < n && s[i] == '.') {
        size_t fs = ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i;
        p.fp = s + fs;
        p.fn = i - fs;
    }
    if (i != n)
        return false;
    // Zeros that do not change the value are trimmed so that lengths can be compared: 007.50
    // becomes 7 and 5. A zero also loses its sign, making -0.0 equal to 0.
    while (p.in > 0 && *p.ip == '0') {
        ++p.ip;
        --p.in;
    }
    while (p.fn > 0 && p.fp[p.fn - 1] == '0')
        --p.fn;
    if (p.in == 0 && p.fn == 0)
        p.neg = false;
    return true;
}

int plain_cmp_mag(const Plain &a, const Plain &b) {
    if (a.in != b.in)
        return a.in < b.in ? -1 : 1;
    if (int c = std::memcmp(a.ip, b.ip, a.in))
        return c < 0 ? -1 : 1;
    size_t k = a.fn < b.fn ? a.fn : b.fn;
    // fp is null when there is no point, so memcmp is called only if both sides have fraction
    // digits.
    if (int c = k ? std::memcmp(a.fp, b.fp, k) : 0)
        return c < 0 ? -1 : 1;
    return (a.fn > b.fn) - (a.fn < b.fn);
}

} // namespace

int dec_text_cmp(const char *a, size_t na, const char *b, size_t nb) {
    Plain pa, pb;
    // Two plain numbers are compared digit by digit in place, exact at any length, where a Decimal
    // would round beyond kDigits.
    if (plain(a, na, pa) && plain(b, nb, pb)) {
        if (pa.neg != pb.neg)
            return pa.neg ? -1 : 1;
        int c = plain_cmp_mag(pa, pb);
        return pa.neg ? -c : c;
    }
    // Reached for blanks, a plus sign, an exponent or a missing integer part, so 1e3 still equals
    // 1000.
    Decimal da, db;
    bool oa = dec_parse(std::string_view(a, na), da), ob = dec_parse(std::string_view(b, nb), db);
    if (oa && ob)
        return dec_cmp(da, db);
    // A number sorts before text that is not one.
    if (oa != ob)
        return oa ? -1 : 1;
    // Neither side is a number: bytes decide, and a prefix sorts before the longer text.
    size_t k = na < nb ? na : nb;
    if (int c = k ? std::memcmp(a, b, k) : 0)
        return c < 0 ? -1 : 1;
    return (na > nb) - (na < nb);
}

} // namespace ifx::esql
