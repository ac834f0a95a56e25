/*
 * Turns column type declarations, already split into tokens, into a type code plus an encoded
 * length, and reads those two back to choose SQLite affinity and storage size. DATETIME and
 * INTERVAL lengths hold a packed qualifier (digit count, first field, last field), which the
 * datetime code later unpacks to know which fields a text holds. Dates are day counts at the
 * interface but text in storage, so stored text goes through DtFields and a calendar check before
 * it becomes a number. Apart from constant tables and a cached base day there is no shared state,
 * and the functions can be called in any order.
 */
#include "types.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "esql/esql.h"

namespace ifx::esql {

namespace {

// Reads an optional "(a)" or "(a,b)". A missing parenthesis is a success with count 0, so callers
// must test count before using a or b, which are then left as they were. The index i moves only
// when the whole group is well formed.
bool read_paren_ints(const std::vector<Token> &t, size_t &i, int &a, int &b, int &count) {
    count = 0;
    if (i >= t.size() || t[i].text != "(")
        return true;
    size_t j = i + 1;
    if (j >= t.size() || t[j].kind != Tok::Number)
        return false;
    a = std::atoi(t[j].text.c_str());
    count = 1;
    ++j;
    if (j < t.size() && t[j].text == ",") {
        ++j;
        if (j >= t.size() || t[j].kind != Tok::Number)
            return false;
        b = std::atoi(t[j].text.c_str());
        count = 2;
        ++j;
    }
    if (j >= t.size() || t[j].text != ")")
        return false;
    i = j + 1;
    return true;
}

// Codes rise by two from YEAR 0 to SECOND 10, which is why the loops over fields step by 2. A
// token that is no field name gives -1.
int field_code(const Token &t) {
    static const char *names[] = {"year", "month", "day", "hour", "minute", "second", "fraction"};
    for (int k = 0; k < 7; ++k)
        if (is_kw(t, names[k]))
            return k * 2;  // fraction: 12, refined by its precision
    return -1;
}

// Default digits of a field: 4 for a year, 2 for the others, and for a fraction code its distance
// from SECOND, so 13 gives 3. The bare 12 from field_code is not a precision yet; parse_qualifier
// replaces both code and digits in that case.
int field_digits(int code) {
    if (code == ESQL_TU_YEAR)
        return 4;
    if (code > ESQL_TU_SECOND)
        return code - ESQL_TU_SECOND;
    return 2;
}

// "YEAR TO SECOND", "FRACTION(3) TO FRACTION(5)", "DAY(3) TO HOUR" (interval precision).
bool parse_qualifier(const std::vector<Token> &t, size_t &i, bool interval, int32_t &qual) {
    if (i >= t.size())
        return false;
    int first = field_code(t[i]);
    if (first < 0)
        return false;
    ++i;
    int a = 0, b = 0, cnt = 0;
    if (!read_paren_ints(t, i, a, b, cnt))
        return false;
    int first_digits = field_digits(first);
    if (first == 12) {
        // A fraction code carries its precision: FRACTION(5) becomes 10 + 5 = 15, and a plain
        // FRACTION gets 3 digits, code 13.
        first = ESQL_TU_SECOND + (cnt ? a : 3);
        first_digits = first - ESQL_TU_SECOND;
    } else if (cnt && interval) {
        // Only an interval can widen its leading field; for a datetime a number after the first
        // field is read and ignored, unless that field is FRACTION.
        first_digits = a;
    }
    // Without TO the qualifier covers a single field.
    int last = first;
    if (i < t.size() && is_kw(t[i], "to")) {
        ++i;
        if (i >= t.size())
            return false;
        last = field_code(t[i]);
        if (last < 0)
            return false;
        ++i;
        cnt = 0;
        if (!read_paren_ints(t, i, a, b, cnt))
            return false;
        if (last == 12)
            last = ESQL_TU_SECOND + (cnt ? a : 3);
    }
    // FRACTION(3) TO FRACTION(5) arrives as 13 and 15 and leaves with first 11 and 5 digits.
    // Setting first to the lowest fraction code also keeps the order test below from refusing
    // FRACTION(3) TO FRACTION(1).
    if (first > ESQL_TU_SECOND && last > ESQL_TU_SECOND) {
        // FRACTION TO FRACTION(n): one field of n digits
        first = ESQL_TU_SECOND + 1;
        first_digits = last - ESQL_TU_SECOND;
    }
    if (last < first || last > ESQL_TU_F5)
        return false;
    int digits = first_digits;
    int f = (first > ESQL_TU_SECOND) ? last : first;
    // Adds two digits for each whole field after the first, then the fraction's precision. YEAR TO
    // FRACTION(3) gives 4 + 5 * 2 + 3 = 17; the interval DAY(3) TO HOUR gives 3 + 2 = 5.
    if (first <= ESQL_TU_SECOND) {
        for (f = first + 2; f <= ESQL_TU_SECOND && f <= last; f += 2)
            digits += 2;
        if (last > ESQL_TU_SECOND)
            digits += last - ESQL_TU_SECOND;
    }
    // A qualifier made only of a fraction is stored with ESQL_TU_FRAC as its start, whatever its
    // precision. Readers must map that back to the lowest fraction code, as stored_to_fields does.
    qual = ESQL_TU_ENCODE(digits, first > ESQL_TU_SECOND ? ESQL_TU_FRAC : first, last);
    return true;
}

} // namespace

// The index is already past the type name when a later check fails, and out may have been filled
// in too, so a caller that wants to try something else after false must restore both itself.
bool parse_type(const std::vector<Token> &t, size_t &i, ColType &out) {
    if (i >= t.size() || t[i].kind != Tok::Ident)
        return false;
    std::string w = lower(t[i].text);
    ++i;
    int a = 0, b = 0, cnt = 0;
    auto paren = [&] { return read_paren_ints(t, i, a, b, cnt); };
    if (w == "char" || w == "character" || w == "nchar") {
        if (w == "character" && i < t.size() && is_kw(t[i], "varying")) {
            ++i;
            if (!paren())
                return false;
            // Maximum and reserved sizes share one number: (20,10) is stored as 10 * 256 + 20 =
            // 2580. The maximum has to fit in the low byte for this to be reversible, hence the
            // limit of 255 in the VARCHAR branch.
            out = {ESQL_SQLVCHAR, cnt ? (cnt > 1 ? b * 256 + a : a) : 1};
            return true;
        }
        if (!paren())
            return false;
        out = {static_cast<int16_t>(w == "nchar" ? ESQL_SQLNCHAR : ESQL_SQLCHAR), cnt ? a : 1};
        // No parentheses means length 1, but an explicit CHAR(0) is refused.
        return cnt == 0 || a > 0;
    }
    if (w == "varchar" || w == "nvarchar") {
        if (!paren() || cnt == 0 || a < 1 || a > 255)
            return false;
        out = {static_cast<int16_t>(w == "varchar" ? ESQL_SQLVCHAR : ESQL_SQLNVCHAR), cnt > 1 ? b * 256 + a : a};
        return true;
    }
    if (w == "lvarchar") {
        if (!paren())
            return false;
        out = {ESQL_SQLLVARCHAR, cnt ? a : 2048};
        return true;
    }
    if (w == "smallint") {
        out = {ESQL_SQLSMINT, 2};
        return true;
    }
    if (w == "int" || w == "integer") {
        out = {ESQL_SQLINT, 4};
        return true;
    }
    if (w == "int8" || w == "bigint") {
        out = {static_cast<int16_t>(w == "int8" ? ESQL_SQLINT8 : ESQL_SQLBIGINT), 8};
        return true;
    }
    if (w == "serial" || w == "serial8" || w == "bigserial") {
        if (!paren())
            return false;
        // The third value is the first serial to hand out: SERIAL(100) gives length 4 and start
        // 100, plain SERIAL starts at 1.
        out = {static_cast<int16_t>(w == "serial" ? ESQL_SQLSERIAL : w == "serial8" ? ESQL_SQLSERIAL8 : ESQL_SQLBIGSERIAL),
               w == "serial" ? 4 : 8, cnt ? a : 1};
        return cnt == 0 || a >= 1;
    }
    if (w == "float" || w == "double") {
        if (w == "double" && i < t.size() && is_kw(t[i], "precision"))
            ++i;
        // A precision such as FLOAT(8) is accepted and dropped; the column is 8 bytes wide either
        // way.
        if (!paren())
            return false;
        out = {ESQL_SQLFLOAT, 8};
        return true;
    }
    if (w == "smallfloat" || w == "real") {
        out = {ESQL_SQLSMFLOAT, 4};
        return true;
    }
    if (w == "decimal" || w == "dec" || w == "numeric" || w == "money") {
        if (!paren())
            return false;
        bool money = w == "money";
        int p = cnt ? a : 16;
        // Scale 255 marks a decimal without a fixed scale. With only a precision given, DECIMAL(8)
        // gets 255, NUMERIC(8) gets 0 and MONEY(8) gets 2; NUMERIC without parentheses also gets
        // 255. The range test below must let 255 through, since it exceeds every precision.
        int s = cnt > 1 ? b : (money ? 2 : (w == "numeric" && cnt ? 0 : 255));
        if (p < 1 || p > 32 || (s != 255 && (s < 0 || s > p)))
            return false;
        out = {static_cast<int16_t>(money ? ESQL_SQLMONEY : ESQL_SQLDECIMAL), ESQL_DECLEN(p, s)};
        return true;
    }
    if (w == "date") {
        out = {ESQL_SQLDATE, 4};
        return true;
    }
    if (w == "datetime" || w == "interval") {
        int32_t q = 0;
        if (!parse_qualifier(t, i, w == "interval", q))
            return false;
        out = {static_cast<int16_t>(w == "datetime" ? ESQL_SQLDTIME : ESQL_SQLINTERVAL), q};
        return true;
    }
    if (w == "byte" || w == "text") {
        if (i < t.size() && is_kw(t[i], "in")) // IN TABLE / IN dbspace
            i += 2;
        out = {static_cast<int16_t>(w == "byte" ? ESQL_SQLBYTES : ESQL_SQLTEXT), 56};
        return true;
    }
    if (w == "boolean") {
        out = {ESQL_SQLBOOL, 1};
        return true;
    }
    return false;
}

// The result is text for a column declaration, so it may carry a collation as well as a type.
// Flags above the type bits are masked off first. DATE and DATETIME fall to the default TEXT,
// where fixed-width ISO values sort in time order.
const char *sqlite_affinity(int16_t code) {
    switch (code & ESQL_SQLTYPE_MASK) {
    case ESQL_SQLSMINT: case ESQL_SQLINT: case ESQL_SQLSERIAL: case ESQL_SQLINT8: case ESQL_SQLSERIAL8:
    case ESQL_SQLBIGINT: case ESQL_SQLBIGSERIAL: case ESQL_SQLBOOL:
        return "INTEGER";
    case ESQL_SQLFLOAT: case ESQL_SQLSMFLOAT:
        return "REAL";
    case ESQL_SQLDECIMAL: case ESQL_SQLMONEY:
        return "TEXT COLLATE ifx_dec";  // exact text, ordered as numbers
    case ESQL_SQLINTERVAL:
        return "INTEGER";
    case ESQL_SQLBYTES:
        return "BLOB";
    default:
        return "TEXT";
    }
}

int16_t catalog_coltype(int32_t code) {
    if ((code & ESQL_SQLTYPE_MASK) == ESQL_SQLLVARCHAR)
        code = (code & ~ESQL_SQLTYPE_MASK) | kCatalogLvarchar;
    return static_cast<int16_t>(code);
}

// Decides on the type bits alone: a code whose type is 40 becomes LVARCHAR, and other codes pass
// through unchanged.
int16_t described_coltype(int32_t coltype) {
    if ((coltype & ESQL_SQLTYPE_MASK) == kCatalogLvarchar)
        coltype = (coltype & ~ESQL_SQLTYPE_MASK) | ESQL_SQLLVARCHAR;
    return static_cast<int16_t>(coltype);
}

bool is_serial(int16_t code) {
    int c = code & ESQL_SQLTYPE_MASK;
    return c == ESQL_SQLSERIAL || c == ESQL_SQLSERIAL8 || c == ESQL_SQLBIGSERIAL;
}

// The meaning of len depends on the type: a plain length, a packed maximum and reserve, a packed
// precision and scale, or a packed qualifier. It must therefore come from the same ColType as the
// code. An unknown type gives 0.
int32_t storage_size(int32_t code, int32_t len) {
    switch (code & ESQL_SQLTYPE_MASK) {
    case ESQL_SQLCHAR: case ESQL_SQLNCHAR: case ESQL_SQLLVARCHAR:
        return len;
    case ESQL_SQLVCHAR: case ESQL_SQLNVCHAR:
        return ESQL_VCMAX(len);
    case ESQL_SQLSMINT:
        return 2;
    case ESQL_SQLINT: case ESQL_SQLSERIAL: case ESQL_SQLDATE: case ESQL_SQLSMFLOAT:
        return 4;
    case ESQL_SQLFLOAT: case ESQL_SQLINT8: case ESQL_SQLSERIAL8: case ESQL_SQLBIGINT: case ESQL_SQLBIGSERIAL:
        return 8;
    case ESQL_SQLDECIMAL: case ESQL_SQLMONEY:
        return ESQL_DECPREC(len) + 8;
    case ESQL_SQLDTIME:
        return static_cast<int32_t>(sizeof(esql_dtime));
    case ESQL_SQLINTERVAL: {
        int first = ESQL_TU_START(len), last = ESQL_TU_END(len);
        // Counts the fields because n fields need n - 1 separators plus one place for the sign,
        // which is n extra characters. DAY(3) TO HOUR has 5 digits and 2 fields, so 7, enough for
        // "-123 04".
        int fields = 1;
        for (int f = first + 2; f <= ESQL_TU_SECOND && f <= last; f += 2)
            ++fields;
        if (last > ESQL_TU_SECOND && first <= ESQL_TU_SECOND)
            ++fields;
        return ESQL_TU_LEN(len) + fields; // separators and a sign
    }
    case ESQL_SQLBYTES: case ESQL_SQLTEXT:
        return static_cast<int32_t>(sizeof(esql_locator));
    case ESQL_SQLBOOL:
        return 1;
    default:
        return 0;
    }
}

// Years run from 1 to 9999 with Gregorian leap years throughout: 29 February exists in 2000 and
// 2024 but not in 1900.
bool civil_valid(int y, int m, int d) {
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    int md = mdays[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        md = 29;
    return d <= md;
}

// Days since 1970-01-01. January and February count as months of the previous year, so the leap
// day falls at the end of the shifted year and the month formula needs no special case. For
// 1970-01-01 the year becomes 1969, era 4, day of era 135080, and 4 * 146097 + 135080 - 719468 =
// 0.
static int64_t raw_days(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Moves the zero point to 1899-12-31, which is -25568 in raw_days, so 1900-01-01 is 1 and
// 1970-01-01 is 25568. The date is not checked here; run civil_valid first.
int32_t days_from_civil(int y, int m, int d) {
    static const int64_t base = raw_days(1899, 12, 31);
    return static_cast<int32_t>(raw_days(y, m, d) - base);
}

// Inverse of days_from_civil, using the same March-based year, so the constants of both must
// change together. Day 1 gives z = 693901, era 4, year of era 299 and day of year 306, which is
// 1900-01-01.
void civil_from_days(int32_t days, int &y, int &m, int &d) {
    int64_t z = days + raw_days(1899, 12, 31) + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

bool date_text(std::string_view text, int32_t &days) {
    // The view need not end in a null character, and stored_to_fields reads a C string, so the
    // text is copied. On failure days keeps its old value.
    std::string t(text);
    DtFields f;
    if (!stored_to_fields(ESQL_SQLDATE, 0, t.c_str(), f))
        return false;
    days = days_from_civil(f.year, f.month, f.day);
    return true;
}

int32_t today_date() {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    return days_from_civil(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
}

// Indexed by field code: the character that stands before that field. The fraction's '.' is
// handled by the callers.
static const char field_sep[] = {0, 0, '-', 0, '-', 0, ' ', 0, ':', 0, ':', 0};

// Returns 0 or a negative error code. Fields outside first..last, or missing at the end of the
// text, keep what f held on entry, so pass a fresh DtFields to get the defaults. After an error f
// may be partly filled.
int32_t dt_parse(const char *s, int first, int last, DtFields &f) {
    if (!s)
        return -1264;
    while (*s == ' ')
        ++s;
    int start = first > ESQL_TU_SECOND ? ESQL_TU_SECOND + 1 : first;
    // All fraction codes are treated as one slot, SECOND + 1. The step drops from 2 to 1 at SECOND
    // so that the loop lands on it.
    for (int fld = start; fld <= (last > ESQL_TU_SECOND ? ESQL_TU_SECOND + 1 : last);
         fld += (fld >= ESQL_TU_SECOND ? 1 : 2)) {
        bool frac = fld > ESQL_TU_SECOND;
        if (fld != start) {
            char sep = frac ? '.' : field_sep[fld];
            if (*s == 0)
                return 0; // missing trailing fields count as 0
            if (*s != sep)
                return -1264;
            ++s;
        }
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return *s == 0 && fld != start ? 0 : -1264;
        if (frac) {
            // Scales to five digits whatever was written: ".5" becomes 50000, and ".123456"
            // becomes 12345 because further digits are skipped, not rounded.
            int32_t v = 0;
            int nd = 0;
            while (std::isdigit(static_cast<unsigned char>(*s))) {
                if (nd < 5) {
                    v = v * 10 + (*s - '0');
                    ++nd;
                }
                ++s;
            }
            while (nd++ < 5)
                v *= 10;
            f.fraction = v;
            break;
        }
        long v = 0;
        int nd = 0;
        // Stopping after nine digits keeps v within even a 32-bit long.
        while (std::isdigit(static_cast<unsigned char>(*s)) && nd < 9) {
            v = v * 10 + (*s - '0');
            ++s;
            ++nd;
        }
        switch (fld) {
        case ESQL_TU_YEAR: if (v < 1 || v > 9999) return -1262; f.year = static_cast<int>(v); break;
        case ESQL_TU_MONTH: if (v < 1 || v > 12) return -1263; f.month = static_cast<int>(v); break;
        case ESQL_TU_DAY: if (v < 1 || v > 31) return -1263; f.day = static_cast<int>(v); break;
        case ESQL_TU_HOUR: if (v > 23) return -1263; f.hour = static_cast<int>(v); break;
        case ESQL_TU_MINUTE: if (v > 59) return -1263; f.minute = static_cast<int>(v); break;
        case ESQL_TU_SECOND: if (v > 59) return -1263; f.second = static_cast<int>(v); break;
        default: break;
        }
    }
    while (*s == ' ')
        ++s;
    if (*s)
        return -1264;
    // The range test for a day alone accepts up to 31, so for YEAR TO DAY it is this check that
    // refuses 2023-02-30. It needs a year to know the length of February, hence the condition on
    // first.
    if (first <= ESQL_TU_DAY && last >= ESQL_TU_DAY && first == ESQL_TU_YEAR && !civil_valid(f.year, f.month, f.day))
        return -1263;
    return 0;
}

DtFields dtime_fields(const esql_dtime &d) {
    DtFields f;
    f.year = d.year;
    f.month = d.month;
    f.day = d.day;
    f.hour = d.hour;
    f.minute = d.minute;
    f.second = d.second;
    f.fraction = d.fraction;
    return f;
}

void fields_to_dtime(const DtFields &f, int16_t qual, esql_dtime &d) {
    std::memset(&d, 0, sizeof d);
    d.dt_qual = qual;
    d.year = static_cast<int16_t>(f.year);
    d.month = static_cast<uint8_t>(f.month);
    d.day = static_cast<uint8_t>(f.day);
    d.hour = static_cast<uint8_t>(f.hour);
    d.minute = static_cast<uint8_t>(f.minute);
    d.second = static_cast<uint8_t>(f.second);
    d.fraction = f.fraction;
}

// Writes the same form dt_parse reads. The last field must not go beyond F5, since only five
// fraction digits are available.
std::string dt_format(const DtFields &f, int first, int last) {
    char buf[64];
    std::string r;
    int start = first > ESQL_TU_SECOND ? ESQL_TU_SECOND + 1 : first;
    for (int fld = start; fld <= ESQL_TU_SECOND && fld <= last; fld += 2) {
        if (fld != start)
            r += field_sep[fld];
        int v = fld == ESQL_TU_YEAR ? f.year : fld == ESQL_TU_MONTH ? f.month : fld == ESQL_TU_DAY ? f.day
                : fld == ESQL_TU_HOUR ? f.hour : fld == ESQL_TU_MINUTE ? f.minute : f.second;
        snprintf(buf, sizeof buf, fld == ESQL_TU_YEAR ? "%04d" : "%02d", v);
        r += buf;
    }
    if (last > ESQL_TU_SECOND) {
        int nd = last - ESQL_TU_SECOND;
        if (start <= ESQL_TU_SECOND)
            r += '.';
        snprintf(buf, sizeof buf, "%05d", static_cast<int>(f.fraction % 100000));
        // Takes the leading digits, so precision is cut and not rounded: fraction 12345 with F3
        // prints "123". The zero padding keeps 50 as "00050".
        r.append(buf, static_cast<size_t>(nd));
    }
    return r;
}

bool stored_to_fields(int16_t code, int32_t len, const char *text, DtFields &f) {
    if (!text)
        return false;
    if ((code & ESQL_SQLTYPE_MASK) == ESQL_SQLDATE) {
        // yyyy-mm-dd or mm/dd/yyyy, blanks around it, nothing else
        int y = 0, m = 0, d = 0, used = 0;
        char c1 = 0, c2 = 0;
        auto digits = [text](int at, int n) {
            int v = 0;
            for (int i = at; i < at + n; ++i) {
                if (text[i] < '0' || text[i] > '9')
                    return -1;
                v = v * 10 + (text[i] - '0');
            }
            return v;
        };
        // The length test comes first because it makes the fixed positions readable. If a digit
        // test fails, y, m or d may hold -1, but sscanf then sets all three or the call returns
        // false.
        if (strnlen(text, 11) == 10 && text[4] == '-' && text[7] == '-' &&
            (y = digits(0, 4)) >= 0 && (m = digits(5, 2)) >= 0 && (d = digits(8, 2)) >= 0) {
            // The form every stored date has, read without sscanf: fetching reads one per row.
            c1 = '-';
        } else if (sscanf(text, " %d%c%d%c%d %n", &y, &c1, &m, &c2, &d, &used) != 5 || text[used] != 0 ||
                   c1 != c2 || (c1 != '/' && c1 != '-')) {
            return false;
        }
        // The numbers were read in the order written: 02/29/2024 arrives as y = 2, m = 29, d =
        // 2024 and is rotated into year, month and day.
        if (c1 == '/') { // mm/dd/yyyy
            int mm = y, dd = m;
            y = d;
            m = mm;
            d = dd;
        }
        if (!civil_valid(y, m, d))
            return false;
        f.year = y;
        f.month = m;
        f.day = d;
        return true;
    }
    int first = ESQL_TU_START(len), last = ESQL_TU_END(len);
    // Undoes the packing done by parse_qualifier. FRACTION(1) has start 12 but end 11, so without
    // this step the start would lie after the end.
    if (first == ESQL_TU_FRAC && last > ESQL_TU_SECOND)
        first = ESQL_TU_SECOND + 1;
    return dt_parse(text, first, last, f) == 0;
}

} // namespace ifx::esql
