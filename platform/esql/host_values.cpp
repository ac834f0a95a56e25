// Host variables and stored values: binding an input sqlda into a SQLite statement, and
// converting a fetched column into the host type of an output variable.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"

namespace ifx::esql {

namespace {

// ---------------------------------------------------------------- input binding

int32_t bind_text_for(sqlite3_stmt *st, int idx, const char *p, size_t n, const ColInfo *target) {
    int code = target ? (target->type & ESQL_SQLTYPE_MASK) : -1;
    if (code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR)
        while (n > 0 && p[n - 1] == ' ')
            --n;
    if (code == ESQL_SQLDATE) {
        DtFields f;
        std::string t(p, n);
        if (stored_to_fields(ESQL_SQLDATE, 0, t.c_str(), f)) {
            char iso[16];
            snprintf(iso, sizeof iso, "%04d-%02d-%02d", f.year, f.month, f.day);
            return sqlite3_bind_text(st, idx, iso, -1, SQLITE_TRANSIENT);
        }
    }
    return sqlite3_bind_text(st, idx, p, static_cast<int>(n), SQLITE_TRANSIENT);
}

// A host variable's value read from its (possibly unaligned) buffer.
template <class T>
T load(const char *p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

} // namespace

int32_t bind_inputs(sqlite3_stmt *st, const esql_sqlda *in, const std::vector<ColInfo> &targets) {
    int n = in && in->sqlvar ? in->sqld : 0;
    if (n < 0)
        n = 0;
    int want = st ? sqlite3_bind_parameter_count(st) : 0;
    if (n != want)
        return set_error(-254);
    for (int i = 0; i < n; ++i) {
        const esql_sqlvar &v = in->sqlvar[i];
        int idx = i + 1;
        const ColInfo *target = static_cast<size_t>(i) < targets.size() && targets[i].type >= 0 ? &targets[i] : nullptr;
        int rc = SQLITE_OK;
        bool null = v.sqlind && *v.sqlind < 0;
        if (v.sqltype == ESQL_CLOCATORTYPE && v.sqldata) {
            const auto *loc = reinterpret_cast<const esql_locator *>(v.sqldata);
            null = null || loc->loc_indicator < 0;
        }
        if (null || !v.sqldata) {
            sqlite3_bind_null(st, idx);
            continue;
        }
        switch (v.sqltype) {
        case ESQL_CCHARTYPE:
        case ESQL_CSTRINGTYPE: {
            size_t len = v.sqllen > 0 ? strnlen(v.sqldata, static_cast<size_t>(v.sqllen)) : std::strlen(v.sqldata);
            rc = bind_text_for(st, idx, v.sqldata, len, target);
            break;
        }
        case ESQL_CFIXCHARTYPE: {
            size_t len = v.sqllen > 0 ? strnlen(v.sqldata, static_cast<size_t>(v.sqllen)) : 0;
            rc = bind_text_for(st, idx, v.sqldata, len, target);
            break;
        }
        case ESQL_CSHORTTYPE:
            rc = sqlite3_bind_int(st, idx, load<int16_t>(v.sqldata));
            break;
        case ESQL_CINTTYPE:
        case ESQL_CLONGTYPE:
            rc = sqlite3_bind_int(st, idx, load<int32_t>(v.sqldata));
            break;
        case ESQL_CBIGINTTYPE:
            rc = sqlite3_bind_int64(st, idx, load<int64_t>(v.sqldata));
            break;
        case ESQL_CFLOATTYPE:
            rc = sqlite3_bind_double(st, idx, load<float>(v.sqldata));
            break;
        case ESQL_CDOUBLETYPE:
            rc = sqlite3_bind_double(st, idx, load<double>(v.sqldata));
            break;
        case ESQL_CDATETYPE: {
            int y, m, dd;
            civil_from_days(load<int32_t>(v.sqldata), y, m, dd);
            char iso[16];
            snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, dd);
            rc = sqlite3_bind_text(st, idx, iso, -1, SQLITE_TRANSIENT);
            break;
        }
        case ESQL_CDTIMETYPE: {
            esql_dtime dt = load<esql_dtime>(v.sqldata);
            DtFields f = dtime_fields(dt);
            int q = dt.dt_qual ? dt.dt_qual : ESQL_DT_YEAR_TO_F5;
            if (target && (target->type & ESQL_SQLTYPE_MASK) == ESQL_SQLDTIME)
                q = target->len;
            else if (target && (target->type & ESQL_SQLTYPE_MASK) == ESQL_SQLDATE)
                q = ESQL_TU_ENCODE(8, ESQL_TU_YEAR, ESQL_TU_DAY);
            std::string t = dt_format(f, ESQL_TU_START(q), ESQL_TU_END(q));
            rc = sqlite3_bind_text(st, idx, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case ESQL_CLOCATORTYPE: {
            const auto *loc = reinterpret_cast<const esql_locator *>(v.sqldata);
            int32_t size = loc->loc_size < 0 ? 0 : loc->loc_size;
            const char *buf = loc->loc_buffer ? loc->loc_buffer : "";
            bool blob = loc->loc_type == ESQL_SQLBYTES ||
                        (loc->loc_type == 0 && target && (target->type & ESQL_SQLTYPE_MASK) == ESQL_SQLBYTES);
            rc = blob ? sqlite3_bind_blob(st, idx, buf, size, SQLITE_TRANSIENT)
                      : sqlite3_bind_text(st, idx, buf, size, SQLITE_TRANSIENT);
            break;
        }
        default:
            return set_error(-1260);
        }
        if (rc != SQLITE_OK)
            return set_error(-1260);
    }
    return 0;
}

namespace {

// ---------------------------------------------------------------- output conversion

char *format_number(const ColInfo &col, sqlite3_stmt *st, int i, char *buf, size_t size, size_t &len) {
    int code = col.type & ESQL_SQLTYPE_MASK;
    int ct = sqlite3_column_type(st, i);
    if (ct == SQLITE_INTEGER) {
        long long x = sqlite3_column_int64(st, i);
        if ((code == ESQL_SQLDECIMAL || code == ESQL_SQLMONEY) && ESQL_DECSCALE(col.len) != 255 &&
            ESQL_DECSCALE(col.len) > 0) {
            len = static_cast<size_t>(snprintf(buf, size, "%lld.%0*d", x, ESQL_DECSCALE(col.len), 0));
            return buf;
        }
        auto r = std::to_chars(buf, buf + size, x);
        len = static_cast<size_t>(r.ptr - buf);
        return buf;
    }
    double d = sqlite3_column_double(st, i);
    if ((code == ESQL_SQLDECIMAL || code == ESQL_SQLMONEY) && ESQL_DECSCALE(col.len) != 255) {
        len = static_cast<size_t>(snprintf(buf, size, "%.*f", ESQL_DECSCALE(col.len), d));
        return buf;
    }
    auto r = std::to_chars(buf, buf + size, d);
    len = r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0;
    return buf;
}

// The column value as text, formatted as the server formats it for a character host variable.
const char *value_text(const ColInfo &col, sqlite3_stmt *st, int i, char *scratch, size_t ssize, size_t &len) {
    int code = col.type & ESQL_SQLTYPE_MASK;
    int ct = sqlite3_column_type(st, i);
    if (ct == SQLITE_INTEGER || ct == SQLITE_FLOAT) {
        if (code == ESQL_SQLDATE && ct == SQLITE_INTEGER) {
            int y, m, d;
            civil_from_days(static_cast<int32_t>(sqlite3_column_int64(st, i)), y, m, d);
            len = static_cast<size_t>(snprintf(scratch, ssize, "%02d/%02d/%04d", m, d, y));
            return scratch;
        }
        return format_number(col, st, i, scratch, ssize, len);
    }
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    len = static_cast<size_t>(sqlite3_column_bytes(st, i));
    if (!t)
        t = "";
    if (code == ESQL_SQLDATE) {
        DtFields f;
        if (stored_to_fields(ESQL_SQLDATE, 0, t, f)) {
            len = static_cast<size_t>(snprintf(scratch, ssize, "%02d/%02d/%04d", f.month, f.day, f.year));
            return scratch;
        }
    }
    if ((code == ESQL_SQLDECIMAL || code == ESQL_SQLMONEY || code == ESQL_SQLFLOAT || code == ESQL_SQLSMFLOAT) &&
        ct == SQLITE_TEXT) {
        char *end = nullptr;
        double d = std::strtod(t, &end);
        if (end && *end == 0 && end != t) {
            if ((code == ESQL_SQLDECIMAL || code == ESQL_SQLMONEY) && ESQL_DECSCALE(col.len) != 255) {
                len = static_cast<size_t>(snprintf(scratch, ssize, "%.*f", ESQL_DECSCALE(col.len), d));
                return scratch;
            }
        }
    }
    return t;
}

bool value_number(sqlite3_stmt *st, int i, double &d, long long &ll, bool &is_int) {
    int ct = sqlite3_column_type(st, i);
    if (ct == SQLITE_INTEGER) {
        ll = sqlite3_column_int64(st, i);
        d = static_cast<double>(ll);
        is_int = true;
        return true;
    }
    if (ct == SQLITE_FLOAT) {
        d = sqlite3_column_double(st, i);
        ll = static_cast<long long>(d);
        is_int = false;
        return true;
    }
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    if (!t)
        return false;
    while (*t == ' ')
        ++t;
    const char *e = t + std::strlen(t);
    while (e > t && e[-1] == ' ')
        --e;
    auto r = std::from_chars(t, e, ll);
    if (r.ec == std::errc() && r.ptr == e) {
        d = static_cast<double>(ll);
        is_int = true;
        return true;
    }
    auto r2 = std::from_chars(t, e, d);
    if (r2.ec == std::errc() && r2.ptr == e && e != t) {
        ll = static_cast<long long>(d);
        is_int = false;
        return true;
    }
    return false;
}

// A value cut to fit its host variable: the warning, and the full length in the indicator.
void warn_truncated(esql_sqlvar &v, size_t len) {
    sqlca().sqlwarn[0] = sqlca().sqlwarn[1] = 'W';
    if (v.sqlind)
        *v.sqlind = static_cast<int16_t>(len > 32767 ? 32767 : len);
}

void put_text(esql_sqlvar &v, const char *t, size_t len, int code) {
    bool is_char = code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR;
    if (v.sqltype == ESQL_CSTRINGTYPE && is_char)
        while (len > 0 && t[len - 1] == ' ')
            --len;
    size_t cap = v.sqllen > 0 ? static_cast<size_t>(v.sqllen) : 0;
    if (v.sqltype == ESQL_CFIXCHARTYPE) {
        size_t k = len < cap ? len : cap;
        std::memcpy(v.sqldata, t, k);
        std::memset(v.sqldata + k, ' ', cap - k);
        if (len > cap)
            warn_truncated(v, len);
        return;
    }
    if (cap == 0)
        return;
    size_t k = len < cap - 1 ? len : cap - 1;
    std::memcpy(v.sqldata, t, k);
    if (v.sqltype == ESQL_CCHARTYPE && is_char) {
        std::memset(v.sqldata + k, ' ', cap - 1 - k);
        k = cap - 1;
    }
    v.sqldata[k] = 0;
    if (len > cap - 1)
        warn_truncated(v, len);
}

} // namespace

int32_t store_value(sqlite3_stmt *st, int i, const ColInfo &col, esql_sqlvar &v) {
    int code = col.type & ESQL_SQLTYPE_MASK;
    if (v.sqlind)
        *v.sqlind = 0;
    if (sqlite3_column_type(st, i) == SQLITE_NULL) {
        if (v.sqlind)
            *v.sqlind = -1;
        if (v.sqltype == ESQL_CLOCATORTYPE && v.sqldata) {
            auto *loc = reinterpret_cast<esql_locator *>(v.sqldata);
            loc->loc_indicator = -1;
            loc->loc_size = 0;
        } else if ((v.sqltype == ESQL_CSTRINGTYPE || v.sqltype == ESQL_CCHARTYPE) && v.sqldata && v.sqllen > 0) {
            v.sqldata[0] = 0;
        }
        return 0;
    }
    if (!v.sqldata)
        return 0;
    switch (v.sqltype) {
    case ESQL_CCHARTYPE:
    case ESQL_CSTRINGTYPE:
    case ESQL_CFIXCHARTYPE: {
        char scratch[64];
        size_t len = 0;
        const char *t = value_text(col, st, i, scratch, sizeof scratch, len);
        put_text(v, t, len, code);
        return 0;
    }
    case ESQL_CSHORTTYPE:
    case ESQL_CINTTYPE:
    case ESQL_CLONGTYPE:
    case ESQL_CBIGINTTYPE:
    case ESQL_CFLOATTYPE:
    case ESQL_CDOUBLETYPE: {
        double d = 0;
        long long ll = 0;
        bool is_int = false;
        if (!value_number(st, i, d, ll, is_int))
            return set_error(-1213);
        if (v.sqltype == ESQL_CDOUBLETYPE) {
            std::memcpy(v.sqldata, &d, sizeof d);
        } else if (v.sqltype == ESQL_CFLOATTYPE) {
            float f = static_cast<float>(d);
            std::memcpy(v.sqldata, &f, sizeof f);
        } else {
            if (!is_int)
                ll = static_cast<long long>(d);
            if (v.sqltype == ESQL_CSHORTTYPE) {
                if (ll < -32767 || ll > 32767)
                    return set_error(-1214);
                int16_t x = static_cast<int16_t>(ll);
                std::memcpy(v.sqldata, &x, sizeof x);
            } else if (v.sqltype == ESQL_CBIGINTTYPE) {
                int64_t x = ll;
                std::memcpy(v.sqldata, &x, sizeof x);
            } else {
                if (ll < -2147483647LL || ll > 2147483647LL)
                    return set_error(-1215);
                int32_t x = static_cast<int32_t>(ll);
                std::memcpy(v.sqldata, &x, sizeof x);
            }
        }
        return 0;
    }
    case ESQL_CDATETYPE: {
        int32_t days;
        if (sqlite3_column_type(st, i) == SQLITE_INTEGER) {
            days = static_cast<int32_t>(sqlite3_column_int64(st, i));
        } else {
            DtFields f;
            const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
            if (!stored_to_fields(ESQL_SQLDATE, 0, t, f) &&
                !(code == ESQL_SQLDTIME && stored_to_fields(ESQL_SQLDTIME, col.len, t, f)))
                return set_error(-1218);
            days = days_from_civil(f.year, f.month, f.day);
        }
        std::memcpy(v.sqldata, &days, sizeof days);
        return 0;
    }
    case ESQL_CDTIMETYPE: {
        esql_dtime dt;
        std::memcpy(&dt, v.sqldata, sizeof dt);
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        DtFields f;
        int today = today_date();
        civil_from_days(today, f.year, f.month, f.day);  // leading fields default to today
        bool ok = code == ESQL_SQLDATE ? stored_to_fields(ESQL_SQLDATE, 0, t, f)
                                       : stored_to_fields(ESQL_SQLDTIME, code == ESQL_SQLDTIME ? col.len : ESQL_DT_YEAR_TO_F5, t, f);
        if (!ok)
            return set_error(-1262);
        int16_t q = dt.dt_qual ? dt.dt_qual : static_cast<int16_t>(code == ESQL_SQLDTIME ? col.len : ESQL_DT_YEAR_TO_F5);
        fields_to_dtime(f, q, dt);
        std::memcpy(v.sqldata, &dt, sizeof dt);
        return 0;
    }
    case ESQL_CLOCATORTYPE: {
        auto *loc = reinterpret_cast<esql_locator *>(v.sqldata);
        const void *p = sqlite3_column_blob(st, i);
        int n = sqlite3_column_bytes(st, i);
        loc->loc_indicator = 0;
        loc->loc_size = n;
        loc->loc_type = static_cast<int16_t>(code == ESQL_SQLBYTES ? ESQL_SQLBYTES : ESQL_SQLTEXT);
        if (loc->loc_bufsize < 0) {
            char *buf = (loc->loc_mflags & ESQL_LOC_ALLOC) && loc->loc_buffer
                            ? static_cast<char *>(std::realloc(loc->loc_buffer, static_cast<size_t>(n) + 1))
                            : static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
            if (!buf)
                return set_error(-208);
            if (n)
                std::memcpy(buf, p, static_cast<size_t>(n));
            buf[n] = 0;
            loc->loc_buffer = buf;
            loc->loc_mflags |= ESQL_LOC_ALLOC;
        } else if (loc->loc_buffer) {
            int k = n < loc->loc_bufsize ? n : loc->loc_bufsize;
            if (k > 0)
                std::memcpy(loc->loc_buffer, p, static_cast<size_t>(k));
            if (n > loc->loc_bufsize)
                sqlca().sqlwarn[0] = sqlca().sqlwarn[1] = 'W';
        }
        return 0;
    }
    default:
        return set_error(-1260);
    }
}

} // namespace ifx::esql
