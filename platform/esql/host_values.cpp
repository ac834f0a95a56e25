// Values in the server's stored forms and the runtime's host variables: conversion between
// Informix types, binding an input sqlda into a SQLite statement, and converting a fetched
// column into the host type of an output variable.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datetime_math.h"
#include "decimal.h"
#include "engine.h"

namespace ifx::esql {

namespace {

// Both locator directions cast this to int32_t for the application's functions, so it has to stay
// within that range. On input it is also the size of the piece buffer, which makes it the largest
// count loc_read may report.
constexpr size_t kPiece = 64 * 1024;  // bytes moved per call of a locator's own functions

// A host variable's value read from (or written to) its possibly unaligned buffer.
template <class T>
T load(const char *p) {
    T x;
    // Copying the bytes avoids dereferencing a misaligned T pointer, which is undefined behaviour.
    std::memcpy(&x, p, sizeof x);
    return x;
}
template <class T>
void put(char *p, T x) {
    std::memcpy(p, &x, sizeof x);
}

// Turns a day number into the form in which dates are stored. Year, month and day have fixed
// widths, so stored dates sort as text in calendar order. The number has to pass valid_days first
// to keep the year at four digits.
std::string iso_date(int32_t days) {
    int y, m, d;
    civil_from_days(days, y, m, d);
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

// Day 0 is 31 December 1899, so day 1 is 1 January 1900. The limits are 0001-01-01 and 9999-12-31,
// both included.
bool valid_days(int64_t days) { return days >= -693594 && days <= 2958464; }  // years 1 to 9999

// A date written as ISO or mm/dd/yyyy text.
bool text_days(std::string_view t, int32_t &days) { return date_text(t, days); }

// Strips blanks and tabs from both ends. The result is a view into the caller's bytes, so it must
// not outlive them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The first n bytes of s, never splitting a character.
size_t cut_bytes(std::string_view s, size_t n) {
    if (s.size() <= n)
        return s.size();
    // s[n] is the first byte that would be dropped. While it is a UTF-8 continuation byte the cut
    // lies inside a character, so it moves back. With "aé" (61 C3 A9) and n = 2, s[2] is A9, so n
    // becomes 1; s[1] is C3, a lead byte, and just "a" is kept.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

bool blank_padded(int code) { return code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR; }

// The bytes a character column keeps.
size_t char_capacity(const ColInfo &to) {
    // For the varying types the length field is packed, and ESQL_VCMAX takes the maximum out of
    // it. Other character types use the length as it stands, and a length of zero or less means no
    // limit, which cut_bytes then treats as keeping everything.
    int code = to.type & ESQL_SQLTYPE_MASK;
    if (code == ESQL_SQLVCHAR || code == ESQL_SQLNVCHAR)
        return static_cast<size_t>(ESQL_VCMAX(to.len));
    return to.len > 0 ? static_cast<size_t>(to.len) : SIZE_MAX;
}

std::string float_text(double d) {
    char b[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 shows as "0.1". It also ignores the locale, so the decimal point is a dot.
    auto r = std::to_chars(b, b + sizeof b, d);
    return r.ec == std::errc() ? std::string(b, r.ptr) : std::string();
}

// A number from a StoredValue: false when it is text that is not a number.
bool value_decimal(const StoredValue &v, Decimal &d) {
    // Text, blobs and NULL all reach the default case and are judged by whether their bytes parse
    // as a number. Callers that treat NULL or blank text specially have to test for it before
    // calling.
    switch (v.kind) {
    case StoredValue::Kind::Int: dec_from_int(v.i, d); return true;
    case StoredValue::Kind::Real: return dec_from_double(v.r, d);
    default: return dec_parse(v.s, d);
    }
}

StoredValue text_value(std::string s) {
    StoredValue v;
    v.kind = StoredValue::Kind::Text;
    v.s = std::move(s);
    return v;
}
StoredValue int_value(int64_t i) {
    StoredValue v;
    v.kind = StoredValue::Kind::Int;
    v.i = i;
    return v;
}

// The text a value of type `from` shows in a character column or host variable.
std::string display_text(const StoredValue &in, const ColInfo &from) {
    // Only types whose stored form differs from their display form are handled in the switch. A
    // value that doesn't fit its case, such as date text that can't be read, falls through to the
    // plain rendering at the end and is shown as it is.
    switch (type_code(from.type)) {
    case ESQL_SQLDATE: {
        int32_t days = 0;
        // A date may arrive as a day number or as text. The comma expression stores the number and
        // yields true, so both forms reach the same formatting: "2024-03-05" becomes "03/05/2024".
        if (in.kind == StoredValue::Kind::Int ? (days = static_cast<int32_t>(in.i), true) : text_days(in.s, days)) {
            int y, m, d;
            civil_from_days(days, y, m, d);
            char b[16];
            std::snprintf(b, sizeof b, "%02d/%02d/%04d", m, d, y);
            return b;
        }
        break;
    }
    case ESQL_SQLINTERVAL:
        if (in.kind == StoredValue::Kind::Int)
            return iv_format(in.i, from.len);
        break;
    case ESQL_SQLDECIMAL: case ESQL_SQLMONEY: {
        Decimal d;
        // Decimal text is left out on purpose of this step and returned unchanged at the end.
        // Integers and floating values are formatted here with the column's scale.
        if (in.kind != StoredValue::Kind::Text && value_decimal(in, d))
            return dec_format(d, ESQL_DECSCALE(from.len));
        break;
    }
    default:
        break;
    }
    if (in.kind == StoredValue::Kind::Int)
        return std::to_string(in.i);
    if (in.kind == StoredValue::Kind::Real)
        return float_text(in.r);
    return in.s;
}

// The lowest 16-bit and 32-bit values are refused as well, because Informix reserves them for
// NULL: -32768 gives -1214 for SMALLINT, while -32767 passes. Codes not named here, including -1
// for an unknown type and the 64-bit types, pass unchecked.
int32_t int_range(int code, int64_t v) {
    if (code == ESQL_SQLSMINT && (v < -32767 || v > 32767))
        return -1214;
    if ((code == ESQL_SQLINT || code == ESQL_SQLSERIAL) && (v < -2147483647LL || v > 2147483647LL))
        return -1215;
    return 0;
}

} // namespace

// A negative type means the type is unknown. It has to stay -1, because masking it would turn it
// into some valid looking code. For known types the mask drops the flag bits above the code.
int type_code(int type) { return type < 0 ? -1 : (type & ESQL_SQLTYPE_MASK); }

// Converts a value of type `from` into the stored form of type `to`: numbers as SQLite integers or
// reals, decimals, dates and datetimes as text, intervals as an integer. Returns 0 or an Informix
// error without recording it, so callers pass the result to set_error themselves.
int32_t convert_value(const StoredValue &in, const ColInfo &from, const ColInfo &to, StoredValue &out) {
    // NULL stays NULL for every target, and a value for an unknown target keeps the form it has.
    // Because this comes first, `from` need not be filled in for a NULL.
    if (in.kind == StoredValue::Kind::Null || to.type < 0) {
        out = in;
        return 0;
    }
    int fc = type_code(from.type), tc = type_code(to.type);
    bool text_in = in.kind == StoredValue::Kind::Text || in.kind == StoredValue::Kind::Blob;
    // Blank text counts as NULL for the targets that call this. Text from DATE and DATETIME
    // sources is excluded and goes on to its own parser, which reports an error if it can't read
    // it.
    auto null_if_blank = [&] {
        if (text_in && fc != ESQL_SQLDATE && fc != ESQL_SQLDTIME && trim(in.s).empty()) {
            out = StoredValue();
            return true;
        }
        return false;
    };
    switch (tc) {
    case ESQL_SQLCHAR: case ESQL_SQLNCHAR: case ESQL_SQLVCHAR: case ESQL_SQLNVCHAR: case ESQL_SQLLVARCHAR: {
        std::string t = display_text(in, from);
        // The cut comes before the blanks are stripped, so "ab  cd" going into CHAR(4) becomes "ab
        // " and is stored as "ab". Overlong text is shortened here without an error.
        t.resize(cut_bytes(t, char_capacity(to)));
        if (blank_padded(tc))
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
        out = text_value(std::move(t));
        return 0;
    }
    case ESQL_SQLSMINT: case ESQL_SQLINT: case ESQL_SQLSERIAL: case ESQL_SQLINT8: case ESQL_SQLSERIAL8:
    case ESQL_SQLBIGINT: case ESQL_SQLBIGSERIAL: case ESQL_SQLBOOL: {
        int64_t v = 0;
        if (in.kind == StoredValue::Kind::Int) {
            v = in.i;
        } else if (in.kind == StoredValue::Kind::Real) {
            // Written as a negated comparison so that NaN fails too. The bound lies just inside
            // the 64-bit range, because casting a double beyond that range is undefined. The cast
            // drops the fraction.
            if (!(std::fabs(in.r) < 9.2e18))
                return -1215;
            v = static_cast<int64_t>(in.r);
        } else if (null_if_blank()) {
            return 0;
        } else if (fc == ESQL_SQLDATE) {
            // A date going into an integer column becomes its day number, the same number that the
            // DATE case below accepts back.
            int32_t days;
            if (!text_days(in.s, days))
                return -1218;
            v = days;
        } else {
            Decimal d;
            if (!dec_parse(in.s, d))
                return -1213;
            // Text with a fraction is cut rather than rounded, so "12.9" is stored as 12. Without
            // this step, dec_to_int would be given a value that is not whole.
            dec_trunc(d, 0);
            if (!dec_to_int(d, v))
                return tc == ESQL_SQLSMINT ? -1214 : -1215;
        }
        // Applied to every source alike, after the value is a 64-bit integer. BOOLEAN isn't
        // limited by int_range; any nonzero value becomes 1 below.
        if (int32_t rc = int_range(tc, v))
            return rc;
        out = int_value(tc == ESQL_SQLBOOL ? v != 0 : v);
        return 0;
    }
    case ESQL_SQLFLOAT: case ESQL_SQLSMFLOAT: {
        if (in.kind == StoredValue::Kind::Int || in.kind == StoredValue::Kind::Real) {
            out.kind = StoredValue::Kind::Real;
            out.r = in.kind == StoredValue::Kind::Int ? static_cast<double>(in.i) : in.r;
            return 0;
        }
        if (null_if_blank())
            return 0;
        Decimal d;
        if (!dec_parse(in.s, d))
            return -1213;
        out.kind = StoredValue::Kind::Real;
        out.r = dec_to_double(d);
        return 0;
    }
    case ESQL_SQLDECIMAL: case ESQL_SQLMONEY: {
        if (null_if_blank())
            return 0;
        Decimal d;
        if (!value_decimal(in, d))
            return -1213;
        // A value that doesn't fit the column's precision and scale gives -1226. What fits is
        // stored as text with the column's scale, and value_text relies on this form when it
        // returns decimals without parsing them.
        if (dec_fit(d, ESQL_DECPREC(to.len), ESQL_DECSCALE(to.len)))
            return -1226;
        out = text_value(dec_format(d, ESQL_DECSCALE(to.len)));
        return 0;
    }
    case ESQL_SQLDATE: {
        int32_t days = 0;
        // A number is read as a day number, with the fraction of a floating value dropped by the
        // cast. The range test is needed because iso_date does none itself.
        if (in.kind == StoredValue::Kind::Int || in.kind == StoredValue::Kind::Real) {
            double dd = in.kind == StoredValue::Kind::Int ? static_cast<double>(in.i) : in.r;
            if (!valid_days(static_cast<int64_t>(dd)))
                return -1218;
            days = static_cast<int32_t>(dd);
        } else if (null_if_blank()) {
            return 0;
        } else if (fc == ESQL_SQLDTIME) {
            DtFields f;
            if (dt_read(in.s, from.len, f) != 0)
                return -1218;
            // The datetime is brought to year to day first, so that year, month and day are all
            // filled in even when its own qualifier lacks some of them.
            dt_extend(f, from.len, kQualDate);
            days = days_from_civil(f.year, f.month, f.day);
        } else if (!text_days(in.s, days)) {
            return -1218;
        }
        out = text_value(iso_date(days));
        return 0;
    }
    case ESQL_SQLDTIME: {
        DtFields f;
        // For DATETIME and INTERVAL the length field holds the qualifier, the first and last field
        // kept, and not a size in bytes.
        int32_t q = to.len;
        if (fc == ESQL_SQLDTIME && text_in) {
            if (int32_t rc = dt_read(in.s, from.len, f))
                return rc;
            dt_extend(f, from.len, q);
        } else if (fc == ESQL_SQLDATE || in.kind == StoredValue::Kind::Int) {
            int32_t days = 0;
            if (in.kind == StoredValue::Kind::Int)
                days = static_cast<int32_t>(in.i);
            else if (!text_days(in.s, days))
                return -1218;
            civil_from_days(days, f.year, f.month, f.day);
            dt_extend(f, kQualDate, q);
        } else if (text_in) {
            if (null_if_blank())
                return 0;
            // the type's own fields, else a date, a whole datetime or a time of day whose
            // fields the type keeps (as EXTEND would)
            std::string_view t = trim(in.s);
            // This result is kept while the other readings are tried. The first that succeeds sets
            // it to 0, which skips the rest; if none does, the caller gets the error of reading
            // the text with the target's own qualifier.
            int32_t rc = dt_read(t, q, f), days;
            static const int32_t wider[] = {kQualFull, ESQL_TU_ENCODE(11, ESQL_TU_HOUR, ESQL_TU_F5)};
            if (rc != 0 && text_days(t, days)) {
                civil_from_days(days, f.year, f.month, f.day);
                dt_extend(f, kQualDate, q);
                rc = 0;
            }
            for (int32_t w : wider)
                if (rc != 0 && dt_read(t, w, f) == 0) {
                    dt_extend(f, w, q);
                    rc = 0;
                }
            if (rc != 0)
                return rc;
        } else {
            return -1260;
        }
        out = text_value(dt_write(f, q));
        return 0;
    }
    case ESQL_SQLINTERVAL: {
        int64_t n = 0;
        // Intervals are stored as one integer whose meaning depends on the qualifier, so moving
        // between qualifiers goes through iv_convert. An integer of another type is taken as that
        // stored count unchanged.
        if (fc == ESQL_SQLINTERVAL && in.kind == StoredValue::Kind::Int) {
            if (int32_t rc = iv_convert(in.i, from.len, to.len, n))
                return rc;
        } else if (in.kind == StoredValue::Kind::Int) {
            n = in.i;
        } else if (text_in) {
            if (null_if_blank())
                return 0;
            if (int32_t rc = iv_parse(in.s, to.len, n))
                return rc;
        } else {
            return -1260;
        }
        out = int_value(n);
        return 0;
    }
    case ESQL_SQLBYTES: case ESQL_SQLTEXT: {
        // Text and blob input keeps its exact bytes; numbers are stored as their display text. For
        // BYTE the kind is then switched to Blob, which makes bind_value use SQLite's blob
        // storage.
        std::string t = text_in ? in.s : display_text(in, from);
        out = text_value(std::move(t));
        if (tc == ESQL_SQLBYTES)
            out.kind = StoredValue::Kind::Blob;
        return 0;
    }
    default:
        out = in;
        return 0;
    }
}

// Parameters are numbered from 1. The result is an SQLite code, not an Informix error. Text and
// blobs are bound as SQLITE_TRANSIENT, so SQLite takes its own copy and the value may be destroyed
// right after the call, as callers here do with their local values.
int bind_value(sqlite3_stmt *st, int idx, const StoredValue &v) {
    switch (v.kind) {
    case StoredValue::Kind::Int: return sqlite3_bind_int64(st, idx, v.i);
    case StoredValue::Kind::Real: return sqlite3_bind_double(st, idx, v.r);
    case StoredValue::Kind::Text:
        return sqlite3_bind_text64(st, idx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    case StoredValue::Kind::Blob: return sqlite3_bind_blob64(st, idx, v.s.data(), v.s.size(), SQLITE_TRANSIENT);
    default: return sqlite3_bind_null(st, idx);
    }
}

// Converts first and binds the converted form, so the parameter holds what a column of the target
// type stores. Conversion errors are recorded under their own number, and a refusal by SQLite
// becomes -1260.
int32_t bind_value_as(sqlite3_stmt *st, int idx, const StoredValue &v, const ColInfo &type, const ColInfo &target) {
    StoredValue stored;
    if (int32_t rc = convert_value(v, type, target, stored))
        return set_error(rc);
    return bind_value(st, idx, stored) == SQLITE_OK ? 0 : set_error(-1260);
}

// The reverse of bind_value, with columns numbered from 0. Only the member that matches the kind
// is set, so a reused value may still hold older contents in the others and must be read by its
// kind.
void column_value(sqlite3_stmt *st, int i, StoredValue &out) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        out.kind = StoredValue::Kind::Int;
        out.i = sqlite3_column_int64(st, i);
        break;
    case SQLITE_FLOAT:
        out.kind = StoredValue::Kind::Real;
        out.r = sqlite3_column_double(st, i);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // The type is asked before the data is read, and the data before its length, since
        // SQLite's accessors may convert the value. An empty blob comes back as a null pointer,
        // hence the "" fallback.
        out.kind = sqlite3_column_type(st, i) == SQLITE_TEXT ? StoredValue::Kind::Text : StoredValue::Kind::Blob;
        const void *p = sqlite3_column_blob(st, i);
        out.s.assign(static_cast<const char *>(p ? p : ""), static_cast<size_t>(sqlite3_column_bytes(st, i)));
        break;
    }
    default:
        out = StoredValue();
        break;
    }
}

// ---------------------------------------------------------------- input binding

namespace {

// A locator's value: its buffer, or the pieces its own functions give.
int32_t locator_bytes(const esql_locator &loc, std::string &out) {
    // Every location other than ESQL_LOCUSER is read as a memory buffer. A negative size or a null
    // buffer gives an empty value, not an error.
    if (loc.loc_loctype != ESQL_LOCUSER) {
        int32_t size = loc.loc_size < 0 ? 0 : loc.loc_size;
        out.assign(loc.loc_buffer ? loc.loc_buffer : "", loc.loc_buffer ? static_cast<size_t>(size) : 0);
        return 0;
    }
    auto *l = const_cast<esql_locator *>(&loc);  // the application's own functions see its locator
    // loc_read is required, while loc_open and loc_close are optional. If opening fails, loc_close
    // is not called.
    if (!l->loc_read || (l->loc_open && l->loc_open(l, ESQL_LOC_RONLY) < 0))
        return -451;
    std::string piece(kPiece, '\0');
    int32_t rc = 0;
    for (;;) {
        int32_t n = l->loc_read(l, piece.data(), static_cast<int32_t>(kPiece));
        // A count above the piece size would make the append read past the buffer, so it is
        // treated like a failed read. Zero marks the end of the data.
        if (n < 0 || n > static_cast<int32_t>(kPiece)) {
            rc = -451;
            break;
        }
        if (n == 0)
            break;
        out.append(piece.data(), static_cast<size_t>(n));
    }
    // Closing happens even after a failed read, so that the application can release what it
    // opened. A failed close spoils a value that was otherwise read completely.
    if (l->loc_close && l->loc_close(l) < 0 && rc == 0)
        rc = -451;
    return rc;
}

// The value of a host variable, with the Informix type it stands for.
int32_t host_value(const esql_sqlvar &v, const ColInfo &target, StoredValue &out, ColInfo &from) {
    // The pointer must not be null here: bind_inputs sorts out missing data and negative
    // indicators before it calls this.
    const char *p = v.sqldata;
    switch (v.sqltype) {
    case ESQL_CCHARTYPE: case ESQL_CSTRINGTYPE: case ESQL_CFIXCHARTYPE: {
        // With a length given, the scan stops there, so the buffer needs no terminator. Without
        // one, a fixed-size variable counts as empty and the other two must end in a zero byte.
        size_t len = v.sqllen > 0 ? strnlen(p, static_cast<size_t>(v.sqllen))
                                  : (v.sqltype == ESQL_CFIXCHARTYPE ? 0 : std::strlen(p));
        out = text_value(std::string(p, len));
        from = ColInfo{"", ESQL_SQLCHAR, static_cast<int32_t>(len)};
        return 0;
    }
    // The integer cases leave the switch with break and share the 8-byte integer type set at the
    // end. The range of the real target is checked later, by convert_value.
    case ESQL_CSHORTTYPE: out = int_value(load<int16_t>(p)); break;
    case ESQL_CINTTYPE: case ESQL_CLONGTYPE: out = int_value(load<int32_t>(p)); break;
    case ESQL_CBIGINTTYPE: out = int_value(load<int64_t>(p)); break;
    case ESQL_CFLOATTYPE: case ESQL_CDOUBLETYPE:
        out.kind = StoredValue::Kind::Real;
        out.r = v.sqltype == ESQL_CFLOATTYPE ? load<float>(p) : load<double>(p);
        from = ColInfo{"", ESQL_SQLFLOAT, 8};
        return 0;
    case ESQL_CDECIMALTYPE: case ESQL_CMONEYTYPE: {
        esql_decimal h = load<esql_decimal>(p);
        // The host record's sign field also carries NULL: negative means NULL, 0 a negative
        // number, and other values a positive one. `from` stays unset, which is fine since
        // convert_value returns before using it.
        if (h.dec_pos < 0) {
            out = StoredValue();
            return 0;
        }
        // The record holds one decimal digit per element, as a fraction scaled by a power of ten.
        // Digits 1, 2, 5 with exponent 1 become "0.125e1", which is 1.25. An element outside 0 to
        // 9 would make a wrong character, so it is refused.
        std::string digits = h.dec_pos == 0 ? "-0." : "0.";
        for (int k = 0; k < h.dec_ndgts && k < ESQL_DECDIGITS; ++k) {
            if (h.dec_dgts[k] < 0 || h.dec_dgts[k] > 9)
                return -1213;
            digits += static_cast<char>('0' + h.dec_dgts[k]);
        }
        Decimal d;
        if (!dec_parse(digits + "e" + std::to_string(h.dec_exp), d))
            return -1213;
        out = text_value(dec_format(d));
        from = ColInfo{"", ESQL_SQLDECIMAL, ESQL_DECLEN(32, 255)};
        return 0;
    }
    case ESQL_CDATETYPE: {
        int32_t days = load<int32_t>(p);
        if (!valid_days(days))
            return -1218;
        out = text_value(iso_date(days));
        from = ColInfo{"", ESQL_SQLDATE, 4};
        return 0;
    }
    case ESQL_CDTIMETYPE: {
        esql_dtime dt = load<esql_dtime>(p);
        // A qualifier of zero means the application set none, and the value is then read as a full
        // datetime.
        int32_t q = dt.dt_qual ? dt.dt_qual : kQualFull;
        if (!qual_valid(q))
            return -1263;
        out = text_value(dt_write(dtime_fields(dt), q));
        from = ColInfo{"", ESQL_SQLDTIME, q};
        return 0;
    }
    case ESQL_CLOCATORTYPE: {
        // The record is used in place rather than copied, because the application's own functions
        // receive its address and may keep state in it.
        const auto *loc = reinterpret_cast<const esql_locator *>(p);  // the caller's own record
        std::string bytes;
        if (int32_t rc = locator_bytes(*loc, bytes))
            return rc;
        // The locator's own type decides. If it is unset (0), a BYTE target makes the value a blob
        // and any other target makes it text.
        bool blob = loc->loc_type == ESQL_SQLBYTES || (loc->loc_type == 0 && type_code(target.type) == ESQL_SQLBYTES);
        out = text_value(std::move(bytes));
        if (blob)
            out.kind = StoredValue::Kind::Blob;
        from = ColInfo{"", static_cast<int16_t>(blob ? ESQL_SQLBYTES : ESQL_SQLTEXT), 56};
        return 0;
    }
    default:
        return -1260;
    }
    from = ColInfo{"", ESQL_SQLINT8, 8};
    return 0;
}

} // namespace

// Binds the variables of the input sqlda to parameters 1 to n, converting each to the type in
// targets. Common pairs of types take a direct route that must give the same result as host_value
// followed by convert_value. Stops at the first value that is refused.
int32_t bind_inputs(sqlite3_stmt *st, const esql_sqlda *in, const std::vector<ColInfo> &targets, bool borrow) {
    int n = in && in->sqlvar ? in->sqld : 0;
    if (n < 0)
        n = 0;
    // A missing sqlda or variable array counts as zero values, which is right for a statement
    // without parameters. Checking the count here keeps targets[i] in range below.
    if (static_cast<size_t>(n) != targets.size())
        return set_error(-254);
    // With borrow, SQLite keeps a pointer into the host variable instead of a copy. The caller
    // must then leave the variables unchanged until the statement has finished with them or has
    // been bound again. This affects just the direct text route; converted values are copied.
    auto keep = borrow ? SQLITE_STATIC : SQLITE_TRANSIENT;
    for (int i = 0; i < n; ++i) {
        const esql_sqlvar &v = in->sqlvar[i];
        int idx = i + 1;
        const ColInfo &target = targets[static_cast<size_t>(i)];
        int tc = type_code(target.type);
        // A null data pointer or a negative indicator makes the value NULL. A locator carries an
        // indicator of its own, which is checked next.
        bool null = !v.sqldata || (v.sqlind && *v.sqlind < 0);
        if (!null && v.sqltype == ESQL_CLOCATORTYPE)
            null = load<esql_locator>(v.sqldata).loc_indicator < 0;
        if (null) {
            sqlite3_bind_null(st, idx);
            continue;
        }
        int rc;
        // the common cases go straight from the host variable into SQLite
        bool text_host = v.sqltype == ESQL_CCHARTYPE || v.sqltype == ESQL_CSTRINGTYPE || v.sqltype == ESQL_CFIXCHARTYPE;
        bool char_target = tc == ESQL_SQLCHAR || tc == ESQL_SQLNCHAR || tc == ESQL_SQLVCHAR || tc == ESQL_SQLNVCHAR ||
                           tc == ESQL_SQLLVARCHAR;
        // Text for a date, number or other typed target is excluded because it needs parsing. An
        // unknown target takes the text unchanged.
        if (text_host && (tc < 0 || char_target || tc == ESQL_SQLTEXT)) {
            size_t len = v.sqllen > 0 ? strnlen(v.sqldata, static_cast<size_t>(v.sqllen))
                                      : (v.sqltype == ESQL_CFIXCHARTYPE ? 0 : std::strlen(v.sqldata));
            std::string_view s(v.sqldata, len);
            if (char_target) {
                // Same order as in convert_value: cut at a character boundary, then strip trailing
                // blanks for CHAR and NCHAR. Working on a view changes only the length, so the
                // application's buffer is not modified.
                s = s.substr(0, cut_bytes(s, char_capacity(target)));
                if (blank_padded(tc))
                    while (!s.empty() && s.back() == ' ')
                        s.remove_suffix(1);
            }
            rc = sqlite3_bind_text64(st, idx, s.data(), s.size(), keep, SQLITE_UTF8);
        } else if ((v.sqltype == ESQL_CSHORTTYPE || v.sqltype == ESQL_CINTTYPE || v.sqltype == ESQL_CLONGTYPE ||
                    v.sqltype == ESQL_CBIGINTTYPE) &&
                   (tc < 0 || tc == ESQL_SQLINT || tc == ESQL_SQLSMINT || tc == ESQL_SQLSERIAL ||
                    tc == ESQL_SQLINT8 || tc == ESQL_SQLBIGINT || tc == ESQL_SQLSERIAL8 || tc == ESQL_SQLBIGSERIAL)) {
            int64_t x = v.sqltype == ESQL_CSHORTTYPE ? load<int16_t>(v.sqldata)
                        : v.sqltype == ESQL_CBIGINTTYPE ? load<int64_t>(v.sqldata)
                                                        : load<int32_t>(v.sqldata);
            // An unknown target passes int_range unchecked. BOOLEAN is missing from the list above
            // so that it goes through convert_value and is stored as 0 or 1.
            if (int32_t e = int_range(tc, x))
                return set_error(e);
            rc = sqlite3_bind_int64(st, idx, x);
        } else if ((v.sqltype == ESQL_CDOUBLETYPE || v.sqltype == ESQL_CFLOATTYPE) &&
                   (tc < 0 || tc == ESQL_SQLFLOAT || tc == ESQL_SQLSMFLOAT)) {
            double x = v.sqltype == ESQL_CFLOATTYPE ? load<float>(v.sqldata) : load<double>(v.sqldata);
            rc = sqlite3_bind_double(st, idx, x);
        } else {
            // These live only inside this block, so bind_value has to copy them even when borrow
            // is set.
            StoredValue hv, stored;
            ColInfo from;
            if (int32_t e = host_value(v, target, hv, from))
                return set_error(e);
            if (int32_t e = convert_value(hv, from, target, stored))
                return set_error(e);
            rc = bind_value(st, idx, stored);
        }
        if (rc != SQLITE_OK)
            return set_error(rc == SQLITE_TOOBIG ? -1262 : -1260);
    }
    return 0;
}

// ---------------------------------------------------------------- output conversion

namespace {

// The column value as text, formatted as the server formats it for a character host variable.
std::string_view value_text(const ColInfo &col, sqlite3_stmt *st, int i, int ct, std::string &scratch) {
    // The returned view points either into SQLite's column memory or into scratch. It has to be
    // used before the statement moves on and while scratch is still alive and unchanged.
    int code = type_code(col.type);
    if (ct == SQLITE_TEXT && code != ESQL_SQLDATE && code != ESQL_SQLDECIMAL && code != ESQL_SQLMONEY) {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        return std::string_view(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
    if (ct == SQLITE_TEXT && (code == ESQL_SQLDECIMAL || code == ESQL_SQLMONEY)) {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        std::string_view sv(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
        // the stored form already has the column's scale
        int scale = ESQL_DECSCALE(col.len);
        size_t dot = sv.find('.');
        // With scale 2, "12.50" has its dot at 2 and 5 - 2 - 1 = 2 digits after it, so it is
        // returned without parsing. "12.5" has just one and is formatted again. With scale 0, any
        // dot means reformatting. Text that does not parse is returned as it is.
        bool canonical = scale == Decimal::kFloating ||
                         (scale == 0 ? dot == std::string_view::npos : dot != std::string_view::npos && sv.size() - dot - 1 == static_cast<size_t>(scale));
        Decimal d;
        if (canonical || !dec_parse(sv, d))
            return sv;
        scratch = dec_format(d, scale);
        return scratch;
    }
    StoredValue v;
    column_value(st, i, v);
    scratch = display_text(v, col);
    return scratch;
}

// A number from a column for a numeric host variable; false for text that is not one.
// Empty or blank text is NULL.
bool value_number(sqlite3_stmt *st, int i, int ct, const ColInfo &col, double &d, long long &ll, bool &is_int,
                  bool &null) {
    // Delivers the number twice, as d for floating targets and as ll for integer ones. is_int
    // tells whether ll is exact; if not, the caller must test d against the integer range before
    // using ll.
    null = false;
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
    std::string_view s = trim(std::string_view(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, i))));
    if (s.empty()) {
        null = true;
        return true;
    }
    int32_t days;
    // Must come before the plain number parsers, since a stored date is text. It yields the day
    // number, as an integer host variable expects for a DATE.
    if (type_code(col.type) == ESQL_SQLDATE && text_days(s, days)) {
        ll = days;
        d = days;
        is_int = true;
        return true;
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), ll);
    // The whole text must be consumed. "12.5" stops at the dot and goes on to the decimal parser,
    // and so does a whole number too large for 64 bits.
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        d = static_cast<double>(ll);
        is_int = true;
        return true;
    }
    Decimal x;
    if (!dec_parse(s, x))
        return false;
    d = dec_to_double(x);
    dec_trunc(x, 0);
    int64_t whole;
    // "12.9" gives d = 12.9 and ll = 12. A value beyond 64 bits gets the nearest limit here, and
    // with is_int false the caller rejects it through d.
    ll = dec_to_int(x, whole) ? whole : (d < 0 ? INT64_MIN : INT64_MAX);
    is_int = false;
    return true;
}

// A value cut to fit its host variable: the warning, and the full length in the indicator.
void warn_truncated(esql_sqlvar &v, size_t len) {
    sqlca().sqlwarn[0] = sqlca().sqlwarn[1] = 'W';
    // The indicator has 16 bits. Without the cap, a length of 40000 would be stored as -25536, and
    // a negative indicator means NULL.
    if (v.sqlind)
        *v.sqlind = static_cast<int16_t>(len > 32767 ? 32767 : len);
}

// Each character host type has its own layout. For a CHAR value "ab" and sqllen 5,
// ESQL_CSTRINGTYPE gets "ab" and a zero byte, ESQL_CCHARTYPE gets "ab", two blanks and a zero
// byte, and ESQL_CFIXCHARTYPE gets "ab" and three blanks with no terminator.
void put_text(esql_sqlvar &v, const char *t, size_t len, int code) {
    bool is_char = code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR;
    // Done before the lengths are compared, so losing trailing blanks of a CHAR value does not
    // count as truncation.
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
    // One byte is reserved for the terminator. "abcdef" with sqllen 5 keeps four characters,
    // raises the warning and puts 6 into the indicator.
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

// Marks NULL in the indicator and, where the host type has a way to show it, in the variable too.
// Integer, floating, date, datetime and fixed-size character variables keep their old contents, so
// for them the indicator is the one sign of NULL.
void null_into(esql_sqlvar &v) {
    if (v.sqlind)
        *v.sqlind = -1;
    if (!v.sqldata)
        return;
    if (v.sqltype == ESQL_CLOCATORTYPE) {
        auto *loc = reinterpret_cast<esql_locator *>(v.sqldata);
        loc->loc_indicator = -1;
        loc->loc_size = 0;
    } else if (v.sqltype == ESQL_CDECIMALTYPE || v.sqltype == ESQL_CMONEYTYPE) {
        esql_decimal h{};
        // The same mark that host_value reads as NULL, so a fetched NULL decimal can be passed
        // back as input.
        h.dec_pos = -1;
        put(v.sqldata, h);
    } else if ((v.sqltype == ESQL_CSTRINGTYPE || v.sqltype == ESQL_CCHARTYPE) && v.sqllen > 0) {
        v.sqldata[0] = 0;
    }
}

// A fetched BYTE or TEXT value into a locator: in memory, or in pieces.
int32_t into_locator(esql_locator *loc, const char *p, size_t n, int code) {
    // The header is filled in before any function of the application runs, so loc_open and
    // loc_write can already see the size and type. loc_size is the full length of the value, even
    // when a fixed buffer below holds less.
    loc->loc_indicator = 0;
    loc->loc_size = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
    loc->loc_type = static_cast<int16_t>(code == ESQL_SQLBYTES ? ESQL_SQLBYTES : ESQL_SQLTEXT);
    if (loc->loc_loctype == ESQL_LOCUSER) {
        if (!loc->loc_write || (loc->loc_open && loc->loc_open(loc, ESQL_LOC_WONLY) < 0))
            return set_error(-452);
        int32_t rc = 0;
        // A value of 150000 bytes goes out as 65536, 65536 and 18928. An empty value causes no
        // write, but the locator is still opened and closed. A write that takes fewer bytes than
        // offered ends the transfer with -452.
        for (size_t k = 0; k < n && rc == 0; k += kPiece) {
            int32_t m = static_cast<int32_t>(n - k < kPiece ? n - k : kPiece);
            if (loc->loc_write(loc, p + k, m) != m)
                rc = -452;
        }
        if (loc->loc_close && loc->loc_close(loc) < 0 && rc == 0)
            rc = -452;
        return rc ? set_error(rc) : 0;
    }
    // A negative buffer size asks for memory to be allocated here. Only a buffer marked
    // ESQL_LOC_ALLOC may go to realloc; an unmarked one may be the application's own memory, so a
    // new block is made instead.
    if (loc->loc_bufsize < 0) {
        char *buf = (loc->loc_mflags & ESQL_LOC_ALLOC) && loc->loc_buffer ? static_cast<char *>(std::realloc(loc->loc_buffer, n + 1))
                                                                           : static_cast<char *>(std::malloc(n + 1));
        // The locator still holds its old buffer at this point, and a failed realloc leaves that
        // block valid.
        if (!buf)
            return set_error(-208);
        if (n)
            std::memcpy(buf, p, n);
        buf[n] = 0;
        loc->loc_buffer = buf;
        loc->loc_mflags |= ESQL_LOC_ALLOC;
    } else if (loc->loc_buffer) {
        // A fixed buffer gets as much as fits and no terminator. The application sees the loss
        // from the warning, or by comparing loc_size with loc_bufsize.
        size_t k = n < static_cast<size_t>(loc->loc_bufsize) ? n : static_cast<size_t>(loc->loc_bufsize);
        if (k > 0)
            std::memcpy(loc->loc_buffer, p, k);
        if (n > static_cast<size_t>(loc->loc_bufsize))
            sqlca().sqlwarn[0] = sqlca().sqlwarn[1] = 'W';
    }
    return 0;
}

} // namespace

// Writes column i of the current row into one output variable, converting by the host type and,
// where it matters, by the column's declared type. Returns 0 or the recorded error. Truncation is
// a warning and still returns 0.
int32_t store_value(sqlite3_stmt *st, int i, const ColInfo &col, esql_sqlvar &v) {
    int code = type_code(col.type);
    // Cleared first, because null_into and warn_truncated may overwrite it below with -1 or the
    // full length.
    if (v.sqlind)
        *v.sqlind = 0;
    // Read before any accessor, since column_text may convert the value and leave its reported
    // type undefined.
    int ct = sqlite3_column_type(st, i);
    if (ct == SQLITE_NULL) {
        null_into(v);
        return 0;
    }
    // Without a data buffer the fetch still reports through the indicator whether the column was
    // NULL.
    if (!v.sqldata)
        return 0;
    switch (v.sqltype) {
    case ESQL_CCHARTYPE:
    case ESQL_CSTRINGTYPE:
    case ESQL_CFIXCHARTYPE: {
        // Declared next to the view because the view may point into it, so both must last until
        // put_text has copied the bytes.
        std::string scratch;
        std::string_view t = value_text(col, st, i, ct, scratch);
        put_text(v, t.data(), t.size(), code);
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
        bool is_int = false, null = false;
        if (!value_number(st, i, ct, col, d, ll, is_int, null))
            return set_error(-1213);
        if (null) {
            null_into(v);
            return 0;
        }
        if (v.sqltype == ESQL_CDOUBLETYPE) {
            put(v.sqldata, d);
        } else if (v.sqltype == ESQL_CFLOATTYPE) {
            put(v.sqldata, static_cast<float>(d));
        } else {
            // ll can't be relied on for a value outside the 64-bit range, so d is tested first:
            // "1e30" gives -1215. The negated form also catches NaN.
            if (!is_int && !(std::fabs(d) < 9.2e18))
                return set_error(-1215);
            if (v.sqltype == ESQL_CSHORTTYPE) {
                // As on input, -32768 is refused and not stored, since Informix programs read it
                // as NULL. The 32-bit branch below does the same with its lowest value.
                if (ll < -32767 || ll > 32767)
                    return set_error(-1214);
                put(v.sqldata, static_cast<int16_t>(ll));
            } else if (v.sqltype == ESQL_CBIGINTTYPE) {
                put(v.sqldata, static_cast<int64_t>(ll));
            } else {
                if (ll < -2147483647LL || ll > 2147483647LL)
                    return set_error(-1215);
                put(v.sqldata, static_cast<int32_t>(ll));
            }
        }
        return 0;
    }
    case ESQL_CDECIMALTYPE:
    case ESQL_CMONEYTYPE: {
        StoredValue cv;
        column_value(st, i, cv);
        // Numbers are excluded first because their text member is unused and would look blank.
        if (cv.kind != StoredValue::Kind::Int && cv.kind != StoredValue::Kind::Real && trim(cv.s).empty()) {
            null_into(v);
            return 0;
        }
        Decimal d;
        if (!value_decimal(cv, d))
            return set_error(-1213);
        // The host record has room for ESQL_DECDIGITS digits, so the value is rounded to that many
        // before the copy loop.
        dec_round_digits(d, ESQL_DECDIGITS);
        esql_decimal h{};
        h.dec_pos = d.neg ? 0 : 1;
        h.dec_ndgts = d.n;
        // The server's form counts the exponent from the last digit, the host record from before
        // the first, so the digit count is added. For 12.5 the digits 1, 2, 5 with exponent -1
        // become 0.125 with exponent 2. Zero gets exponent 0.
        h.dec_exp = static_cast<int16_t>(d.zero() ? 0 : d.exp + d.n);
        for (int k = 0; k < d.n; ++k)
            h.dec_dgts[k] = static_cast<char>(d.d[k]);
        put(v.sqldata, h);
        return 0;
    }
    case ESQL_CDATETYPE: {
        int32_t days;
        if (ct == SQLITE_INTEGER) {
            days = static_cast<int32_t>(sqlite3_column_int64(st, i));
        } else {
            const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
            std::string_view s(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
            DtFields f;
            // A datetime column is read with its own qualifier and brought to year to day. Other
            // text must be a date; blank text counts as NULL, and only what is left over gives
            // -1218.
            if (code == ESQL_SQLDTIME && dt_read(s, col.len, f) == 0) {
                dt_extend(f, col.len, kQualDate);
                days = days_from_civil(f.year, f.month, f.day);
            } else if (!text_days(s, days)) {
                if (trim(s).empty()) {
                    null_into(v);
                    return 0;
                }
                return set_error(-1218);
            }
        }
        put(v.sqldata, days);
        return 0;
    }
    case ESQL_CDTIMETYPE: {
        // The record is read before it is written because the application may have set dt_qual to
        // ask for particular fields. If it is zero, the column's own qualifier is used.
        esql_dtime dt = load<esql_dtime>(v.sqldata);
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        std::string_view s(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
        int32_t from = code == ESQL_SQLDATE ? kQualDate : code == ESQL_SQLDTIME ? col.len : kQualFull;
        int32_t q = dt.dt_qual ? dt.dt_qual : from;
        if (!qual_valid(q))
            return set_error(-1263);
        DtFields f;
        int32_t days;
        // Text that isn't a datetime may still be a date. `from` is then changed to match, so that
        // dt_extend knows which fields were really read.
        if (from == kQualDate || dt_read(s, from, f) != 0) {
            if (!text_days(s, days))
                return set_error(-1262);
            civil_from_days(days, f.year, f.month, f.day);
            from = kQualDate;
        }
        dt_extend(f, from, q);  // leading fields from the current time, trailing ones zero
        fields_to_dtime(f, static_cast<int16_t>(q), dt);
        put(v.sqldata, dt);
        return 0;
    }
    case ESQL_CLOCATORTYPE: {
        const void *p = sqlite3_column_blob(st, i);
        size_t n = static_cast<size_t>(sqlite3_column_bytes(st, i));
        // The locator is passed by its address, since into_locator updates its fields in place and
        // hands it to the application's functions.
        return into_locator(reinterpret_cast<esql_locator *>(v.sqldata), static_cast<const char *>(p ? p : ""), n, code);
    }
    default:
        return set_error(-1260);
    }
}

} // namespace ifx::esql
