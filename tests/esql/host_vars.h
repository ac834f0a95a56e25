// Host variables for the embedded server's tests: a value of any runtime host type, and an
// sqlda over a list of them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "esql/esql.h"

namespace esqltest {

struct Host {
    int16_t type = ESQL_CSTRINGTYPE;
    int32_t len = 0;
    std::vector<char> buf;
    int16_t ind = 0;

    template <class T>
    static Host of(int16_t type, const T &v) {
        Host h;
        h.type = type;
        h.len = static_cast<int32_t>(sizeof v);
        h.buf.resize(sizeof v);
        std::memcpy(h.buf.data(), &v, sizeof v);
        return h;
    }
    template <class T>
    T as() const {
        T v;
        std::memcpy(&v, buf.data(), sizeof v);
        return v;
    }
    // Text host types: 100 and 109 NUL-terminated in a buffer of n bytes, 108 blank-padded.
    static Host text(int16_t type, const std::string &s, int32_t n = 0) {
        Host h;
        h.type = type;
        h.len = n ? n : static_cast<int32_t>(s.size()) + 1;
        h.buf.assign(static_cast<size_t>(h.len), type == ESQL_CFIXCHARTYPE ? ' ' : '\0');
        std::memcpy(h.buf.data(), s.data(), std::min(s.size(), h.buf.size()));
        return h;
    }
    static Host null_of(int16_t type, int32_t len) {
        Host h;
        h.type = type;
        h.len = len;
        h.buf.assign(static_cast<size_t>(len > 0 ? len : 1), '\0');
        h.ind = -1;
        return h;
    }
    static Host date(int32_t days) { return of(ESQL_CDATETYPE, days); }
    static Host dtime(int16_t qual, const char *text) {
        esql_dtime d{};
        d.dt_qual = qual;
        esql_dtime_from_text(text, &d);
        return of(ESQL_CDTIMETYPE, d);
    }
    // 107 and 111 from decimal text such as "-12.5".
    static Host decimal(int16_t type, const std::string &text) {
        esql_decimal d{};
        d.dec_pos = text[0] == '-' ? 0 : 1;
        std::string digits;
        int point = -1;
        for (char c : text) {
            if (c == '.')
                point = static_cast<int>(digits.size());
            else if (c >= '0' && c <= '9')
                digits += c;
        }
        if (point < 0)
            point = static_cast<int>(digits.size());
        size_t lead = digits.find_first_not_of('0');
        if (lead == std::string::npos) {
            digits.clear();
            point = 0;
        } else {
            digits.erase(0, lead);
            point -= static_cast<int>(lead);
        }
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        d.dec_exp = static_cast<int16_t>(point);
        d.dec_ndgts = static_cast<int16_t>(digits.size());
        for (size_t k = 0; k < digits.size(); ++k)
            d.dec_dgts[k] = static_cast<char>(digits[k] - '0');
        return of(type, d);
    }
    // Decimal text of a 107/111 value, as "0.d1d2...e<exp>" normalised to plain digits.
    std::string decimal_text() const {
        esql_decimal d = as<esql_decimal>();
        if (d.dec_pos < 0)
            return "<null>";
        std::string digits;
        for (int k = 0; k < d.dec_ndgts; ++k)
            digits += static_cast<char>('0' + d.dec_dgts[k]);
        if (digits.empty())
            return "0";
        int point = d.dec_exp;
        std::string r;
        if (point <= 0)
            r = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        else if (point >= static_cast<int>(digits.size()))
            r = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
        else
            r = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
        return (d.dec_pos == 0 ? "-" : "") + r;
    }
};

// An in-memory locator over bytes (input), or one the runtime fills (output).
inline Host locator_in(int16_t blob_type, const std::string &bytes) {
    esql_locator l{};
    l.loc_loctype = ESQL_LOCMEMORY;
    l.loc_type = blob_type;
    l.loc_buffer = const_cast<char *>(bytes.data());
    l.loc_size = l.loc_bufsize = static_cast<int32_t>(bytes.size());
    return Host::of(ESQL_CLOCATORTYPE, l);
}
inline Host locator_out() {
    esql_locator l{};
    l.loc_loctype = ESQL_LOCMEMORY;
    l.loc_bufsize = -1;
    return Host::of(ESQL_CLOCATORTYPE, l);
}

struct Sqlda {
    std::vector<Host> &hosts;
    std::vector<esql_sqlvar> vars;
    esql_sqlda da{};
    explicit Sqlda(std::vector<Host> &h) : hosts(h), vars(h.size()) {
        for (size_t k = 0; k < h.size(); ++k) {
            vars[k].sqltype = h[k].type;
            vars[k].sqllen = h[k].len;
            vars[k].sqldata = h[k].buf.data();
            vars[k].sqlind = &h[k].ind;
        }
        da.sqld = static_cast<int16_t>(h.size());
        da.sqlvar = vars.data();
    }
    esql_sqlda *get() { return &da; }
};

inline esql_stmt *stmt(const char *name) { return esql_find(1, name, ESQL_FIND_STMT); }

// Prepares sql (as "x_st", replacing the one before) and runs it once with the hosts as its
// input; the sqlca stays as the execution left it.
inline int32_t exec_with(const std::string &sql, std::vector<Host> in) {
    if (int32_t rc = esql_prepare(1, "x_st", sql.c_str(), 0, 0, -1, 0, 0))
        return rc;
    Sqlda da(in);
    return esql_execute(stmt("x_st"), da.get());
}

// Opens a cursor over sql with the hosts as input and fetches the first row into `out`;
// 0, 100 or the failing SQLCODE. The fetch's sqlca goes to *ca when given.
inline int32_t fetch_one(const std::string &sql, std::vector<Host> in, std::vector<Host> &out, esql_sqlca *ca = nullptr) {
    if (int32_t rc = esql_prepare(1, "f_st", sql.c_str(), 0, 0, -1, 0, 0))
        return rc;
    if (int32_t rc = esql_declare(esql_find(1, "f_cur", ESQL_FIND_NEWCURSOR), esql_find(1, "f_st", ESQL_FIND_DECLSTMT), 0))
        return rc;
    esql_stmt *c = esql_find(1, "f_cur", ESQL_FIND_CURSOR);
    Sqlda ida(in), oda(out);
    int32_t rc = esql_open(c, in.empty() ? nullptr : ida.get());
    if (rc == 0)
        rc = esql_fetch(c, oda.get());
    if (ca)
        *ca = *esql_sqlca_get();
    esql_close("f_cur");
    esql_free("f_cur");
    esql_free("f_st");
    return rc;
}

} // namespace esqltest
