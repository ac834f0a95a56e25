// Date and datetime conversions and storage sizes of the runtime.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine.h"

using namespace ifx::esql;

namespace {

// Converts DATE day numbers and DATETIME host variables to and from text and month/day/year
// triples for C callers. Text and triples pass a range check of year, month and day before a day
// number is written, and a day number is split back into parts whose year must be 1 to 9999 before
// it is shown. The DATETIME calls first turn the host variable's qualifier into a first and last
// field, then leave the text work to the shared parser and formatter. Results are 0 or a negative
// error code.
int read_digits(const char *&p, int max, int &v) {
    int n = 0;
    v = 0;
    while (n < max && std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        ++p;
        ++n;
    }
    return n;
}

// A date from its parts, with the error of the first part out of range.
int32_t make_date(int y, int m, int d, int32_t *date) {
    // The output is written only after all three checks pass, so a failed call leaves the caller's
    // date unchanged.
    if (y < 1 || y > 9999)
        return -1204;
    if (m < 1 || m > 12)
        return -1205;
    if (!civil_valid(y, m, d))
        return -1206;
    *date = days_from_civil(y, m, d);
    return 0;
}

// The parts of a date; false when its year is outside 1..9999.
bool date_parts(int32_t date, int &y, int &m, int &d) {
    civil_from_days(date, y, m, d);
    return y >= 1 && y <= 9999;
}

// The fields a DATETIME host variable's qualifier names (YEAR TO FRACTION(5) when it has
// none); false for a qualifier that names no valid range.
bool qualifier_fields(const esql_dtime &d, int &q, int &first, int &last) {
    q = d.dt_qual ? d.dt_qual : ESQL_DT_YEAR_TO_F5;
    first = ESQL_TU_START(q);
    last = ESQL_TU_END(q);
    return last >= first && last <= ESQL_TU_F5;
}

const char *month_names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

} // namespace

extern "C" {

ESQL_API int32_t esql_date_from_text(int32_t *date, const char *format, const char *text) {
    if (!date || !format || !text)
        return -1218;
    int y = -1, m = -1, d = -1;
    const char *f = format, *p = text;
    while (*p == ' ')
        ++p;
    while (*f) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*f)));
        int run = 0;
        // The terminator cannot equal y, m or d, so the run stops inside the format. A separator
        // leaves run at 0.
        while (std::tolower(static_cast<unsigned char>(f[run])) == c && (c == 'y' || c == 'm' || c == 'd'))
            ++run;
        if (c == 'y') {
            int v;
            // Shorter year runs take two digits, so "yymmdd" splits "030405" into 03, 04 and 05.
            int n = read_digits(p, run >= 4 ? 4 : 2, v);
            if (n == 0)
                return -1204;
            // "03" under yy gives 1903, but under yyyy it stays year 3.
            y = n <= 2 && run < 4 ? 1900 + v : v;
            f += run;
        } else if (c == 'm' && run >= 3) {
            int found = -1;
            for (int k = 0; k < 12; ++k)
                if (strncasecmp(p, month_names[k], 3) == 0)
                    found = k;
            if (found < 0)
                return -1205;
            m = found + 1;
            // A match proves that three letters are present, so this cannot step over the
            // terminator.
            p += 3;
            f += run;
        } else if (c == 'm' || c == 'd') {
            int v;
            if (read_digits(p, 2, v) == 0)
                return c == 'm' ? -1205 : -1206;
            (c == 'm' ? m : d) = v;
            f += run;
        } else {
            // a separator: the text has one non-digit there
            if (*p == 0 || std::isdigit(static_cast<unsigned char>(*p)))
                return -1209;
            ++p;
            ++f;
        }
    }
    while (*p == ' ')
        ++p;
    // Parts start at -1, so a format that lacks a year, month or day ends here even when the text
    // fits it.
    if (*p || y < 0 || m < 0 || d < 0)
        return -1218;
    return make_date(y, m, d, date);
}

ESQL_API int32_t esql_date_to_mdy(int32_t date, int16_t mdy[3]) {
    if (!mdy)
        return -1218;
    int y, m, d;
    if (!date_parts(date, y, m, d))
        return -1204;
    mdy[0] = static_cast<int16_t>(m);
    mdy[1] = static_cast<int16_t>(d);
    mdy[2] = static_cast<int16_t>(y);
    return 0;
}

ESQL_API int32_t esql_date_from_mdy(const int16_t mdy[3], int32_t *date) {
    if (!mdy || !date)
        return -1218;
    return make_date(mdy[2], mdy[0], mdy[1], date);
}

ESQL_API int32_t esql_date_to_text(int32_t date, char *buf) {
    if (!buf)
        return -1218;
    int y, m, d;
    if (!date_parts(date, y, m, d))
        return -1204;
    // The year has at most four digits here, so the text is ten characters and buf needs 11 bytes.
    snprintf(buf, 11, "%02d/%02d/%04d", m, d, y);
    return 0;
}

ESQL_API int32_t esql_dtime_from_text(const char *text, esql_dtime *d) {
    if (!d || !text)
        return -1264;
    int q, first, last;
    // The struct is input too: dt_qual must be set before the call, since it decides which fields
    // the text is read for.
    if (!qualifier_fields(*d, q, first, last))
        return -1263;
    DtFields f;
    if (int32_t rc = dt_parse(text, first, last, f))
        return rc;
    fields_to_dtime(f, static_cast<int16_t>(q), *d);
    return 0;
}

ESQL_API int32_t esql_dtime_to_text(const esql_dtime *d, char *buf) {
    if (!d || !buf)
        return -1263;
    int q, first, last;
    if (!qualifier_fields(*d, q, first, last))
        return -1263;
    std::string t = dt_format(dtime_fields(*d), first, last);
    // No size is passed in, so buf must hold the full text of the qualifier plus its terminator.
    std::memcpy(buf, t.c_str(), t.size() + 1);
    return 0;
}

ESQL_API int32_t esql_type_size(int32_t type, int32_t length) { return storage_size(type, length); }

} // extern "C"
