// DATETIME and INTERVAL arithmetic. Spans are counted in 10^-5 seconds (or months) while
// they are computed, and stored in the unit of their qualifier's last field.
#include "datetime_math.h"

#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <ctime>


namespace ifx::esql {

namespace {

// Parses, formats, converts, adds and compares DATETIME and INTERVAL values under a qualifier,
// which packs a first field, a last field and a digit count. Major field codes step by two up to
// SECOND and FRACTION follows one above it, which next_pos hides from the loops over fields. Spans
// are scaled by unit() in 128-bit integers and divided by the unit of the last field to give the
// stored count. Month spans and time spans stay apart, since a month has no fixed number of days.
constexpr int kFraction = ESQL_TU_SECOND + 1;  // the FRACTION field as a position

// 10^-5 seconds in one step of a time field (DAY .. F5), or months in YEAR and MONTH.
int64_t unit(int field) {
    switch (field) {
    case ESQL_TU_YEAR: return 12;
    case ESQL_TU_MONTH: return 1;
    case ESQL_TU_DAY: return 8640000000LL;
    case ESQL_TU_HOUR: return 360000000LL;
    case ESQL_TU_MINUTE: return 6000000LL;
    case ESQL_TU_SECOND: return 100000LL;
    default: {
        int64_t u = 1;
        // FRACTION(3) lies three above SECOND, so k takes 3 and 4 and the result is 100: one
        // thousandth is 100 steps of 10^-5 s.
        for (int k = field - ESQL_TU_SECOND; k < 5; ++k)
            u *= 10;
        return u;
    }
    }
}

// The positions a qualifier names: major fields at their codes, then kFraction.
int next_pos(int pos) { return pos >= ESQL_TU_SECOND ? pos + 1 : pos + 2; }

int field_value(const DtFields &f, int pos) {
    switch (pos) {
    case ESQL_TU_YEAR: return f.year;
    case ESQL_TU_MONTH: return f.month;
    case ESQL_TU_DAY: return f.day;
    case ESQL_TU_HOUR: return f.hour;
    case ESQL_TU_MINUTE: return f.minute;
    case ESQL_TU_SECOND: return f.second;
    default: return static_cast<int>(f.fraction);
    }
}

void set_field(DtFields &f, int pos, int v) {
    switch (pos) {
    case ESQL_TU_YEAR: f.year = v; break;
    case ESQL_TU_MONTH: f.month = v; break;
    case ESQL_TU_DAY: f.day = v; break;
    case ESQL_TU_HOUR: f.hour = v; break;
    case ESQL_TU_MINUTE: f.minute = v; break;
    case ESQL_TU_SECOND: f.second = v; break;
    default: f.fraction = v; break;
    }
}

// The fields as 10^-5 seconds since the day before 1900-01-01.
__int128 absolute(const DtFields &f) {
    __int128 days = days_from_civil(f.year, f.month, f.day);
    return days * unit(ESQL_TU_DAY) + static_cast<__int128>(f.hour) * unit(ESQL_TU_HOUR) +
           static_cast<__int128>(f.minute) * unit(ESQL_TU_MINUTE) + static_cast<__int128>(f.second) * unit(ESQL_TU_SECOND) +
           f.fraction;
}

void from_absolute(__int128 t, DtFields &f) {
    int64_t per_day = unit(ESQL_TU_DAY);
    __int128 days = t / per_day, rest = t % per_day;
    // Division truncates toward zero, so an instant before day 0 leaves a negative rest and a day
    // is borrowed. For t = -1 this gives day -1 and 8639999999, which is 23:59:59.99999.
    if (rest < 0) {
        rest += per_day;
        --days;
    }
    // The day count is narrowed to 32 bits, so the caller has to bound t first, as dt_add does.
    civil_from_days(static_cast<int32_t>(days), f.year, f.month, f.day);
    int64_t r = static_cast<int64_t>(rest);
    f.hour = static_cast<int>(r / unit(ESQL_TU_HOUR));
    r %= unit(ESQL_TU_HOUR);
    f.minute = static_cast<int>(r / unit(ESQL_TU_MINUTE));
    r %= unit(ESQL_TU_MINUTE);
    f.second = static_cast<int>(r / unit(ESQL_TU_SECOND));
    f.fraction = static_cast<int32_t>(r % unit(ESQL_TU_SECOND));
}

// The field separators of interval text, before the field at pos.
char iv_sep(int pos) {
    switch (pos) {
    case ESQL_TU_MONTH: return '-';
    case ESQL_TU_HOUR: return ' ';
    case kFraction: return '.';
    default: return ':';
    }
}

} // namespace

int qual_first(int32_t q) {
    int s = ESQL_TU_START(q);
    // All first codes above SECOND fold into the one FRACTION position, so loops can start from
    // the result directly.
    return s > ESQL_TU_SECOND ? kFraction : s;
}
int qual_last(int32_t q) { return ESQL_TU_END(q); }

bool qual_valid(int32_t q) {
    int f = qual_first(q), l = qual_last(q);
    // Major fields have even codes, so an odd code up to SECOND names no field.
    bool major = f <= ESQL_TU_SECOND ? f % 2 == 0 : f == kFraction;
    return major && l >= (f == kFraction ? kFraction : f) && l <= ESQL_TU_F5 && (l > ESQL_TU_SECOND || l % 2 == 0) &&
           ESQL_TU_LEN(q) > 0;
}

// The last field alone decides the class, so YEAR TO DAY counts as a time span here.
bool interval_months(int32_t q) { return qual_last(q) <= ESQL_TU_MONTH; }

int32_t make_qual(int first, int last, int first_digits) {
    // The encoded length is the sum over all fields. DAY TO FRACTION(3) with 9 leading digits
    // gives 9 + 2 + 2 + 2 + 3 = 18. When FRACTION leads, first_digits is ignored and the scale is
    // the length.
    int digits = first > ESQL_TU_SECOND ? last - ESQL_TU_SECOND : first_digits;
    if (first <= ESQL_TU_SECOND) {
        for (int f = first + 2; f <= ESQL_TU_SECOND && f <= last; f += 2)
            digits += 2;
        if (last > ESQL_TU_SECOND)
            digits += last - ESQL_TU_SECOND;
    }
    return ESQL_TU_ENCODE(digits, first > ESQL_TU_SECOND ? ESQL_TU_FRAC : first, last);
}

int lead_digits(int32_t q) {
    int first = qual_first(q), last = qual_last(q);
    if (first == kFraction)
        return last - ESQL_TU_SECOND;
    // Undoes the sum of make_qual: for a length of 18 in DAY TO FRACTION(3), the later fields take
    // 9, which leaves 9 for the days.
    int other = 0;
    for (int f = first + 2; f <= ESQL_TU_SECOND && f <= last; f += 2)
        other += 2;
    if (last > ESQL_TU_SECOND)
        other += last - ESQL_TU_SECOND;
    return ESQL_TU_LEN(q) - other;
}

int32_t iv_parse(std::string_view s, int32_t q, int64_t &count) {
    if (!qual_valid(q))
        return -1263;
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ')
        ++i;
    // One sign covers the whole span, so it is kept aside and applied to the finished total.
    bool neg = false;
    if (i < n && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    while (i < n && s[i] == ' ')
        ++i;
    int first = qual_first(q), last = qual_last(q);
    if (first <= ESQL_TU_MONTH && last > ESQL_TU_MONTH)  // the two classes do not mix
        return -1263;
    int end = last > ESQL_TU_SECOND ? kFraction : last;
    __int128 total = 0;
    for (int pos = first; pos <= end; pos = next_pos(pos)) {
        if (pos != first) {
            if (i >= n)
                break;  // missing trailing fields count as 0
            if (s[i] != iv_sep(pos))
                return -1264;
            ++i;
        }
        if (i >= n || !std::isdigit(static_cast<unsigned char>(s[i])))
            return -1262;
        int64_t v = 0;
        int nd = 0;
        if (pos == kFraction) {
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) {
                // Digits after the fifth are read but dropped, and short fractions are padded
                // below: ".5" becomes 50000 and ".123456" becomes 12345.
                if (nd < 5) {
                    v = v * 10 + (s[i] - '0');
                    ++nd;
                }
                ++i;
            }
            for (; nd < 5; ++nd)
                v *= 10;
            total += v;
            break;
        }
        // Width is limited by the qualifier for the leading field and by two digits for the later
        // ones.
        int max_digits = pos == first ? lead_digits(q) : 2;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) {
            if (++nd > max_digits)
                return -1261;
            v = v * 10 + (s[i++] - '0');
        }
        // Indexed by field code: 12 months, 24 hours, 60 minutes, 60 seconds. The leading field is
        // exempt, so 100 hours is valid in HOUR TO MINUTE. DAY has no entry because it cannot
        // follow another field once mixed classes are refused.
        static const int limit[] = {0, 0, 12, 0, 0, 0, 24, 0, 60, 0, 60};
        if (pos != first && v >= limit[pos])
            return -1263;
        total += static_cast<__int128>(v) * unit(pos);
    }
    while (i < n && s[i] == ' ')
        ++i;
    if (i != n)
        return -1264;
    // Turns the total into the stored unit, cutting toward zero. "1 02:30" in DAY TO MINUTE
    // becomes 1440 + 150 = 1590 minutes.
    total /= unit(last);
    count = static_cast<int64_t>(neg ? -total : total);
    return 0;
}

std::string iv_format(int64_t count, int32_t q) {
    int first = qual_first(q), last = qual_last(q);
    int end = last > ESQL_TU_SECOND ? kFraction : last;
    bool neg = count < 0;
    // Negated in 128 bits, because the smallest 64-bit count has no positive 64-bit counterpart.
    __int128 total = static_cast<__int128>(neg ? -static_cast<__int128>(count) : count) * unit(last);
    std::string r;
    char buf[64];
    for (int pos = first; pos <= end; pos = next_pos(pos)) {
        if (pos == kFraction) {
            int digits = last - ESQL_TU_SECOND;
            std::snprintf(buf, sizeof buf, "%05d", static_cast<int>(total % unit(ESQL_TU_SECOND)));
            if (pos != first)
                r += '.';
            // Five digits are printed and the first ones kept: a count of 123 in FRACTION(3)
            // scales to 12300 and is cut back to "123".
            r.append(buf, static_cast<size_t>(digits));
            break;
        }
        __int128 u = unit(pos);
        long long v = static_cast<long long>(total / u);
        total %= u;
        if (pos == first) {
            std::snprintf(buf, sizeof buf, "%s%lld", neg ? "-" : "", v);
            std::string lead = buf;
            // The sign counts toward the width: with two leading digits, 5 gets one blank and -5
            // gets none.
            int width = lead_digits(q);
            if (static_cast<int>(lead.size()) < width)
                r.append(static_cast<size_t>(width) - lead.size(), ' ');
            r += lead;
        } else {
            std::snprintf(buf, sizeof buf, "%c%02lld", iv_sep(pos), v);
            r += buf;
        }
    }
    return r;
}

int32_t iv_convert(int64_t count, int32_t from, int32_t to, int64_t &out) {
    if (interval_months(from) != interval_months(to))
        return -1266;
    // Multiplying before dividing keeps the precision, and 128 bits hold the product. 90 minutes
    // in HOUR is 90 * 6000000 / 360000000 = 1.
    __int128 t = static_cast<__int128>(count) * unit(qual_last(from)) / unit(qual_last(to));
    if (t > INT64_MAX || t < INT64_MIN)
        return -1265;
    out = static_cast<int64_t>(t);
    return 0;
}

int64_t iv_units(int64_t n, int field, int32_t &q) {
    // A fraction field of any scale is taken as F5, so n then counts 10^-5 seconds. The count
    // itself is returned unchanged, since it is already in the unit of the qualifier built here.
    if (field > ESQL_TU_SECOND)
        field = ESQL_TU_F5;
    q = make_qual(field > ESQL_TU_SECOND ? kFraction : field, field, 9);
    return n;
}

void dt_now(DtFields &f) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tmv);
    f.year = tmv.tm_year + 1900;
    f.month = tmv.tm_mon + 1;
    f.day = tmv.tm_mday;
    f.hour = tmv.tm_hour;
    f.minute = tmv.tm_min;
    f.second = tmv.tm_sec;
    f.fraction = static_cast<int32_t>(tv.tv_usec / 10);
}

void dt_extend(DtFields &f, int32_t from, int32_t to) {
    // F1 to F5 collapse into one position, so the ranges compare by field and not by scale.
    int ff = qual_first(from), fl = qual_last(from) > ESQL_TU_SECOND ? kFraction : qual_last(from);
    int tf = qual_first(to), tl = qual_last(to) > ESQL_TU_SECOND ? kFraction : qual_last(to);
    DtFields now;
    bool have_now = false;
    for (int pos = tf; pos <= tl; pos = next_pos(pos)) {
        if (pos >= ff && pos <= fl)
            continue;
        if (pos < ff) {
            // The clock is read at most once, so the filled fields belong to the same instant even
            // if midnight passes meanwhile.
            if (!have_now) {
                dt_now(now);
                have_now = true;
            }
            set_field(f, pos, field_value(now, pos));
        } else {
            set_field(f, pos, pos == ESQL_TU_MONTH || pos == ESQL_TU_DAY ? 1 : 0);
        }
    }
    // fields beyond the last one kept are cut
    if (qual_last(to) > ESQL_TU_SECOND) {
        // Cuts without rounding: for FRACTION(3) keep is 100 and 12345 becomes 12300.
        int32_t keep = static_cast<int32_t>(unit(qual_last(to)));
        f.fraction = f.fraction / keep * keep;
    }
}

int32_t dt_read(std::string_view text, int32_t q, DtFields &f) {
    if (!qual_valid(q))
        return -1263;
    // dt_parse takes a terminated string, which a string_view does not promise, hence the copy.
    std::string t(text);
    int first = qual_first(q);
    return dt_parse(t.c_str(), first == kFraction ? kFraction : first, qual_last(q), f);
}

std::string dt_write(const DtFields &f, int32_t q) {
    int first = qual_first(q);
    return dt_format(f, first == kFraction ? kFraction : first, qual_last(q));
}

int32_t dt_add(DtFields &f, int64_t span, int32_t span_q, bool subtract) {
    if (interval_months(span_q)) {
        __int128 months = static_cast<__int128>(span) * unit(qual_last(span_q)) * (subtract ? -1 : 1);
        // Months are counted from zero so that division gives year and month back. 2003-11 plus 3
        // is 24046 + 3 = 24049, which is year 2004 with rest 1, so February. The bounds 12 and
        // 120000 are January of years 1 and 10000.
        __int128 m = static_cast<__int128>(f.year) * 12 + (f.month - 1) + months;
        if (m < 12 || m >= 10000 * 12)
            return -1267;
        int y = static_cast<int>(m / 12), mo = static_cast<int>(m % 12) + 1;
        // The day is not moved to the end of a shorter month: January 31 plus one month fails,
        // with f unchanged.
        if (!civil_valid(y, mo, f.day))
            return -1267;
        f.year = y;
        f.month = mo;
        return 0;
    }
    __int128 delta = static_cast<__int128>(span) * unit(qual_last(span_q));
    __int128 t = absolute(f) + (subtract ? -delta : delta);
    __int128 days = t / unit(ESQL_TU_DAY);
    // This bound keeps the 32-bit narrowing in from_absolute within range. The year test on the
    // result is the exact check, and f is replaced only after both.
    if (days < -693594 || days > 2958464)  // before year 1 or after 9999
        return -1267;
    DtFields r;
    from_absolute(t, r);
    if (r.year < 1 || r.year > 9999)
        return -1267;
    f = r;
    return 0;
}

int32_t dt_diff(const DtFields &a, const DtFields &b, int32_t rq, int64_t &count) {
    if (interval_months(rq)) {
        // Days play no part: 2003-03-01 minus 2003-02-28 is one month.
        int64_t m = (static_cast<int64_t>(a.year) * 12 + a.month) - (static_cast<int64_t>(b.year) * 12 + b.month);
        count = m / unit(qual_last(rq));
        return 0;
    }
    __int128 d = (absolute(a) - absolute(b)) / unit(qual_last(rq));
    if (d > INT64_MAX || d < INT64_MIN)
        return -1265;
    count = static_cast<int64_t>(d);
    return 0;
}

int dt_compare(const DtFields &a, const DtFields &b) {
    __int128 x = absolute(a), y = absolute(b);
    return (x > y) - (x < y);
}

int32_t dt_diff_qual(int32_t qa, int32_t qb) {
    int last = qual_last(qa) > qual_last(qb) ? qual_last(qa) : qual_last(qb);
    int first = qual_first(qa) < qual_first(qb) ? qual_first(qa) : qual_first(qb);
    if (last <= ESQL_TU_MONTH)
        return make_qual(first, last, 9);
    // With a last field past MONTH the result is a time span, so a leading YEAR or MONTH is raised
    // to DAY. Two YEAR TO DAY values give DAY TO DAY.
    if (first < ESQL_TU_DAY)
        first = ESQL_TU_DAY;
    if (first > last)
        first = last > ESQL_TU_SECOND ? kFraction : last;
    return make_qual(first, last, 9);
}

} // namespace ifx::esql
