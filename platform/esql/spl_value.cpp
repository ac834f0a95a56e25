// Values of procedure variables: assignment to an Informix type with the server's conversion
// errors, and the passage of values in and out of SQLite statements.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "spl_program.h"

namespace ifx::esql::spl {

namespace {

using K = Value::Kind;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A text read as a number: an integer when it is one, else a real; false when it is neither.
bool parse_number(std::string_view s, Value &out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    const char *b = s.data(), *e = b + s.size();
    int64_t i = 0;
    auto ri = std::from_chars(b, e, i);
    if (ri.ec == std::errc() && ri.ptr == e) {
        out.set_int(i);
        return true;
    }
    double d = 0;
    auto rd = std::from_chars(b, e, d);
    if (rd.ec == std::errc() && rd.ptr == e && std::isfinite(d)) {
        out.set_real(d);
        return true;
    }
    return false;
}

// The value as a number (Int or Real), -1213 for a text that is not one.
int32_t numeric(const Value &in, Value &out) {
    switch (in.kind) {
    case K::Int: out.set_int(in.i); return 0;
    case K::Real: out.set_real(in.r); return 0;
    default: return parse_number(in.s, out) ? 0 : -1213;
    }
}

int32_t to_integer(const Value &in, int16_t code, Value &out) {
    Value n;
    if (int32_t rc = numeric(in, n))
        return rc;
    int32_t overflow = code == ESQL_SQLSMINT ? -1214 : -1215;
    int64_t limit = code == ESQL_SQLSMINT ? 32767 : (code == ESQL_SQLINT || code == ESQL_SQLSERIAL) ? 2147483647
                                                                                                     : INT64_MAX;
    int64_t v = n.i;
    if (n.kind == K::Real) {
        // the fraction goes, as it does when a number is fetched into an integer
        if (!(n.r > -9.2e18 && n.r < 9.2e18))
            return overflow;
        v = static_cast<int64_t>(n.r);
    }
    if (v > limit || v < -limit)
        return overflow;
    if (code == ESQL_SQLBOOL)
        v = v != 0;
    out.set_int(v);
    return 0;
}

int decimal_digits(int64_t v) {
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int n = 1;
    while (u >= 10) {
        u /= 10;
        ++n;
    }
    return n;
}

// DECIMAL(p,s) and MONEY: the number rounded to its scale, -1226 when it needs more digits
// before the point than the type has.
int32_t to_decimal(const Value &in, int32_t len, Value &out) {
    Value n;
    if (int32_t rc = numeric(in, n))
        return rc;
    int p = ESQL_DECPREC(len), s = ESQL_DECSCALE(len);
    if (s == 255) {  // floating: p significant digits
        if (n.kind == K::Int) {
            if (decimal_digits(n.i) > p)
                return -1226;
            out = n;
            return 0;
        }
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf - 1, n.r, std::chars_format::general, p);
        *r.ptr = 0;
        out.set_real(std::strtod(buf, nullptr));
        return 0;
    }
    if (n.kind == K::Int) {
        if (n.i != 0 && decimal_digits(n.i) > p - s)
            return -1226;
        out = n;
        return 0;
    }
    double scale = std::pow(10.0, s);
    double r = std::round(n.r * scale) / scale;
    if (!std::isfinite(r) || std::fabs(r) >= std::pow(10.0, p - s))
        return -1226;
    if (s == 0)
        out.set_int(static_cast<int64_t>(r));
    else
        out.set_real(r);
    return 0;
}

void number_text(const Value &n, std::string &out) {
    char buf[64];
    auto r = n.kind == K::Int ? std::to_chars(buf, buf + sizeof buf, n.i) : std::to_chars(buf, buf + sizeof buf, n.r);
    out.assign(buf, r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0);
}

int32_t to_text(const Value &in, int16_t code, int32_t len, Value &out) {
    std::string t;
    if (in.kind == K::Int || in.kind == K::Real)
        number_text(in, t);
    else
        t = in.s;
    size_t cap = std::string::npos;
    if (code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR || code == ESQL_SQLLVARCHAR)
        cap = static_cast<size_t>(len > 0 ? len : 1);
    else if (code == ESQL_SQLVCHAR || code == ESQL_SQLNVCHAR)
        cap = static_cast<size_t>(ESQL_VCMAX(len) > 0 ? ESQL_VCMAX(len) : 1);
    if (t.size() > cap)
        t.resize(cap);
    // CHAR values are kept without their trailing blanks, as the server stores them
    if (code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR)
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
    out.set_text(t, code == ESQL_SQLBYTES ? K::Blob : K::Text);
    return 0;
}

void iso_date(int y, int m, int d, Value &out) {
    char iso[16];
    snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
    out.set_text(iso);
}

int32_t to_date(const Value &in, Value &out) {
    int y, m, d;
    if (in.kind == K::Int || in.kind == K::Real) {
        double days = in.kind == K::Int ? static_cast<double>(in.i) : in.r;
        if (!(days > -693594 && days < 2958464))  // years 1 to 9999
            return -1218;
        civil_from_days(static_cast<int32_t>(days), y, m, d);
        iso_date(y, m, d, out);
        return 0;
    }
    DtFields f;
    std::string t(trimmed(in.s));
    if (!stored_to_fields(ESQL_SQLDATE, 0, t.c_str(), f))
        return -1218;
    iso_date(f.year, f.month, f.day, out);
    return 0;
}

// DATETIME first TO last: the text read with those fields, or else as a whole datetime (or
// a time of day) whose fields the type keeps, as EXTEND would.
int32_t to_datetime(const Value &in, int32_t qual, Value &out) {
    int first = ESQL_TU_START(qual), last = ESQL_TU_END(qual);
    DtFields f;
    civil_from_days(today_date(), f.year, f.month, f.day);
    if (in.kind == K::Int || in.kind == K::Real) {
        Value d;
        if (int32_t rc = to_date(in, d))
            return rc;
        stored_to_fields(ESQL_SQLDATE, 0, d.s.c_str(), f);
        out.set_text(dt_format(f, first, last));
        return 0;
    }
    std::string t(trimmed(in.s));
    int32_t rc = dt_parse(t.c_str(), first == ESQL_TU_FRAC ? ESQL_TU_SECOND + 1 : first, last, f);
    if (rc != 0 && dt_parse(t.c_str(), ESQL_TU_YEAR, ESQL_TU_F5, f) != 0 &&
        dt_parse(t.c_str(), ESQL_TU_HOUR, ESQL_TU_F5, f) != 0)
        return rc;
    out.set_text(dt_format(f, first, last));
    return 0;
}

} // namespace

int32_t convert(const Value &in, const ColType &type, Value &out) {
    if (in.kind == K::Null || in.kind == K::Undefined) {
        out.set_null();
        return 0;
    }
    int16_t code = static_cast<int16_t>(type.code & ESQL_SQLTYPE_MASK);
    switch (code) {
    case ESQL_SQLSMINT: case ESQL_SQLINT: case ESQL_SQLSERIAL: case ESQL_SQLINT8: case ESQL_SQLSERIAL8:
    case ESQL_SQLBIGINT: case ESQL_SQLBIGSERIAL: case ESQL_SQLBOOL:
        if (code == ESQL_SQLBOOL && (in.kind == K::Text) && (trimmed(in.s) == "t" || trimmed(in.s) == "f")) {
            out.set_int(trimmed(in.s) == "t");
            return 0;
        }
        return to_integer(in, code, out);
    case ESQL_SQLFLOAT: case ESQL_SQLSMFLOAT: {
        Value n;
        if (int32_t rc = numeric(in, n))
            return rc;
        double d = n.kind == K::Int ? static_cast<double>(n.i) : n.r;
        out.set_real(code == ESQL_SQLSMFLOAT ? static_cast<double>(static_cast<float>(d)) : d);
        return 0;
    }
    case ESQL_SQLDECIMAL: case ESQL_SQLMONEY:
        return to_decimal(in, type.len, out);
    case ESQL_SQLDATE:
        return to_date(in, out);
    case ESQL_SQLDTIME:
        return to_datetime(in, type.len, out);
    default:
        return to_text(in, code, type.len, out);
    }
}

void read_value(sqlite3_value *v, Value &out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out.set_null(); break;
    case SQLITE_INTEGER: out.set_int(sqlite3_value_int64(v)); break;
    case SQLITE_FLOAT: out.set_real(sqlite3_value_double(v)); break;
    case SQLITE_BLOB: {
        const char *p = static_cast<const char *>(sqlite3_value_blob(v));
        out.set_text(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))), K::Blob);
        break;
    }
    default: {
        const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        out.set_text(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
        break;
    }
    }
}

void read_column(sqlite3_stmt *st, int col, Value &out) { read_value(sqlite3_column_value(st, col), out); }

void result_value(sqlite3_context *ctx, const Value &v) {
    switch (v.kind) {
    case K::Int: sqlite3_result_int64(ctx, v.i); break;
    case K::Real: sqlite3_result_double(ctx, v.r); break;
    case K::Text: sqlite3_result_text(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    case K::Blob: sqlite3_result_blob(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_result_null(ctx); break;
    }
}

int bind_value(sqlite3_stmt *st, int idx, const Value &v) {
    switch (v.kind) {
    case K::Int: return sqlite3_bind_int64(st, idx, v.i);
    case K::Real: return sqlite3_bind_double(st, idx, v.r);
    case K::Text: return sqlite3_bind_text(st, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
    case K::Blob: return sqlite3_bind_blob(st, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
    default: return sqlite3_bind_null(st, idx);
    }
}

ColType col_type(const ColInfo &ci) {
    ColType t;
    t.code = static_cast<int16_t>(ci.type & ESQL_SQLTYPE_MASK);
    t.len = ci.len;
    return t;
}

} // namespace ifx::esql::spl
