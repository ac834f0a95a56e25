// Values of procedure variables: assignment to an Informix type with the server's conversion
// errors, and the passage of values in and out of SQLite statements.
#include "spl_program.h"

namespace ifx::esql::spl {

namespace {

using K = Value::Kind;

} // namespace

// A variable's value converted as the server converts a value for a column of that type
// (exactly, for DECIMAL and MONEY); its own type is not known here.
int32_t convert(const Value &in, const ColType &type, Value &out) {
    if (in.kind == K::Null || in.kind == K::Undefined) {
        out.set_null();
        return 0;
    }
    StoredValue from, to;
    from.kind = static_cast<StoredValue::Kind>(static_cast<int>(in.kind) - 1);
    from.i = in.i;
    from.r = in.r;
    from.s = in.s;
    if (int32_t rc = convert_value(from, ColInfo{"", -1, 0}, ColInfo{"", type.code, type.len}, to))
        return rc;
    switch (to.kind) {
    case StoredValue::Kind::Int: out.set_int(to.i); break;
    case StoredValue::Kind::Real: out.set_real(to.r); break;
    case StoredValue::Kind::Text: out.set_text(to.s); break;
    case StoredValue::Kind::Blob: out.set_text(to.s, K::Blob); break;
    default: out.set_null(); break;
    }
    return 0;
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
