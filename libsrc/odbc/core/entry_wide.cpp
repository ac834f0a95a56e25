// The wide ODBC entry points (the Unicode build exports them). Input texts become new UTF-8
// strings passed with the length SQL_NTS; outputs counted in characters go through a narrow
// scratch buffer of four bytes per character and come back as UTF-16, with 01004 on the
// handle when they are cut. Outputs counted in bytes are converted by the callbacks, which
// receive the width mark 'W'.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>

#include "odbc/core/dispatcher.h"
#include "odbc/core/wide_args.h"
#include "seam/driver_errors.h"
#include "util/textconv.h"

// Exports the wide ODBC functions, which convert UTF-16 texts at the edge and run the same kind of
// dispatch as the narrow ones. WideIn objects hold the converted inputs and WideOut objects the
// scratch for outputs; both are locals, so they last until the dispatched call has returned. They
// are checked before dispatching, and a failure returns SQL_ERROR with nothing run.
// CallWithWideOut then carries a name or statement text back, while DiagWide does so for error
// messages, where a new diagnostic would disturb what is being read. Calls whose buffers are
// counted in bytes pass straight through.
#define IFX_API extern "C" __attribute__((visibility("default")))

using namespace ifx::odbc;

namespace {

// Added as the last argument, in the place where the narrow entry points put 'A'.
constexpr ArgSlot kWide = 'W';
// Covers just the two codes after which output texts are valid. SQL_NO_DATA and SQL_NEED_DATA
// count as not succeeded, so nothing is converted after them.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Runs a call that fills a wide output text through `out`: run(scratch, size, narrow length
// out). A repeatable call whose narrow text was cut is asked again with room for all of it, so
// the length in characters is exact; then the text goes into the caller's buffer.
template <typename Len, typename Run>
SQLRETURN CallWithWideOut(WideOut &out, Len *length, int32_t kind, SQLHANDLE handle, Run run) {
    // Starts at zero so that a call which succeeds without storing a length yields an empty text,
    // not a random size.
    Len narrow_len = 0;
    // The cast to Len loses nothing as long as the limit given to the WideOut is the largest value
    // of Len: 0x7FFF for SQLSMALLINT and 0x7FFFFFFF for SQLINTEGER. Four bytes for each of 10000
    // characters would be 40000, which is beyond an SQLSMALLINT.
    SQLRETURN rc = run(out.scratch(), static_cast<Len>(out.size()), &narrow_len);
    // The scratch and its size are fetched anew because Regrow may have replaced them. The second
    // result takes the place of the first, so a failure on the repeat is what the caller sees.
    if (Succeeded(rc) && out.Regrow(narrow_len)) rc = run(out.scratch(), static_cast<Len>(out.size()), &narrow_len);
    // On this path the caller's text buffer and length are left as they were.
    if (!Succeeded(rc)) return rc;
    // Finish converts into the caller's buffer, stores the length and tells whether the text was
    // cut there. A cut turns even a plain SQL_SUCCESS into SQL_SUCCESS_WITH_INFO, with the warning
    // set on the handle that was called.
    if (out.Finish(narrow_len, length)) {
        SetHandleError(kind, handle, err::kTruncated);
        return SQL_SUCCESS_WITH_INFO;
    }
    // Without a cut, the result of the last run stands, so warnings raised by the call itself
    // still reach the caller.
    return rc;
}

// The SQLSTATE into the caller's six characters.
void StateOut(const char *state, SQLWCHAR *out) {
    // The state pointer is optional for the caller.
    if (!out) return;
    // A SQLSTATE is five ASCII characters, so widening each byte is a full conversion. Going
    // through unsigned char keeps a byte such as 0x80 at 0x0080; a signed char would be extended
    // to 0xFF80.
    for (int i = 0; i < 5; ++i) out[i] = static_cast<SQLWCHAR>(static_cast<unsigned char>(state[i]));
    out[5] = 0;
}

// The message of SQLErrorW and SQLGetDiagRecW, through a WideOut: SQLGetDiagRecW only reads
// and may be asked again; SQLErrorW consumes its record and gets the whole scratch at once. A
// cut gives SQL_SUCCESS_WITH_INFO with no diagnostic of its own.
template <typename Run>
SQLRETURN DiagWide(SQLWCHAR *state, SQLWCHAR *message, SQLSMALLINT max, SQLSMALLINT *length, bool repeatable,
                   Run run) {
    // Begins empty so that the test further down can tell whether the call delivered a state at
    // all.
    char narrow_state[6] = "";
    WideOut out(message, max, 0x7FFF, repeatable);
    // Leaving before the first call means that SQLErrorW has not yet consumed the record, which
    // can still be read later.
    if (out.failed()) return SQL_ERROR;
    SQLSMALLINT narrow_len = 0;
    // The lambda asks for scratch and size at the time it runs, so the second use after Regrow
    // sees the larger buffer. Storing the pointer outside would leave the repeat writing to the
    // old one.
    auto call = [&] {
        return run(reinterpret_cast<SQLCHAR *>(narrow_state), out.scratch(), static_cast<SQLSMALLINT>(out.size()),
                   &narrow_len);
    };
    SQLRETURN rc = call();
    // Regrow can lead to a repeat just for SQLGetDiagRecW, as the flag given to the WideOut rules
    // it out for SQLErrorW.
    if (Succeeded(rc) && out.Regrow(narrow_len)) rc = call();
    // Done before the result is examined, so a state that comes with SQL_NO_DATA also reaches the
    // caller; an untouched state array stays as it was.
    if (narrow_state[0]) StateOut(narrow_state, state);
    // The result is made anew from the final conversion. A warning that the narrow call gave about
    // its own buffer is dropped when the text fits the caller's UTF-16 buffer.
    if (Succeeded(rc)) return out.Finish(narrow_len, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (rc == SQL_NO_DATA) {
        // With no record left, the caller gets an empty message instead of old contents. A buffer
        // of zero characters has no room even for the terminator, so it is not written.
        if (message && max > 0) message[0] = 0;
        if (length) *length = 0;
    }
    return rc;
}

}  // namespace

// ---- connections

IFX_API SQLRETURN SQLConnectW(SQLHDBC hdbc, SQLWCHAR *dsn, SQLSMALLINT cb_dsn, SQLWCHAR *uid, SQLSMALLINT cb_uid,
                              SQLWCHAR *pwd, SQLSMALLINT cb_pwd) {
    // Each text keeps its own converted copy, alive until Dispatch returns, because text() is
    // handed on as a pointer.
    WideIn d(dsn, cb_dsn), u(uid, cb_uid), p(pwd, cb_pwd);
    if (d.failed() || u.failed() || p.failed()) return SQL_ERROR;
    // The lengths come from the converted texts, not from the caller: cb_dsn counts UTF-16 units,
    // which do not match UTF-8 bytes. SQL_NTS (-3) fits the SQLSMALLINT cast.
    return Dispatch(CallId::ConnectW, hdbc, d.text(), static_cast<SQLSMALLINT>(d.length()), u.text(),
                    static_cast<SQLSMALLINT>(u.length()), p.text(), static_cast<SQLSMALLINT>(p.length()), kWide);
}

IFX_API SQLRETURN SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR *in, SQLSMALLINT cb_in, SQLWCHAR *out,
                                    SQLSMALLINT cb_out_max, SQLSMALLINT *pcb_out, SQLUSMALLINT completion) {
    WideIn i(in, cb_in);
    WideOut o(out, cb_out_max, 0x7FFF, false);  // a connect is not asked twice
    // Both checks come before the connect, so a lack of scratch cannot leave an open connection
    // behind an SQL_ERROR.
    if (i.failed() || o.failed()) return SQL_ERROR;
    // If the completed connection string does not fit, the connection has still been made: the
    // caller gets SQL_SUCCESS_WITH_INFO and 01004 on hdbc. SQL_NO_DATA or an error leaves out and
    // pcb_out untouched.
    return CallWithWideOut(o, pcb_out, kKindDbc, hdbc, [&](SQLCHAR *scratch, SQLSMALLINT size, SQLSMALLINT *len) {
        return Dispatch(CallId::DriverConnectW, hdbc, hwnd, i.text(), static_cast<SQLSMALLINT>(i.length()), scratch,
                        size, len, completion, kWide);
    });
}

// Value may be the address of a UTF-16 text, which cannot be told from a number without knowing
// the option. So it is not converted here, and the mark tells the callback how to read it.
IFX_API SQLRETURN SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT option, SQLULEN value) {
    return Dispatch(CallId::SetConnectOptionW, hdbc, option, value, kWide);
}

IFX_API SQLRETURN SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT option, SQLPOINTER value) {
    return Dispatch(CallId::GetConnectOptionW, hdbc, option, value, kWide);
}

IFX_API SQLRETURN SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return Dispatch(CallId::SetConnectAttrW, hdbc, attribute, value, length, kWide);
}

// Max and length count bytes in this call, so the caller's buffer goes through directly instead of
// through a WideOut, which counts characters.
IFX_API SQLRETURN SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER max,
                                     SQLINTEGER *length) {
    return Dispatch(CallId::GetConnectAttrW, hdbc, attribute, value, max, length, kWide);
}

IFX_API SQLRETURN SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max,
                              SQLSMALLINT *length) {
    // Many information types return numbers into value; sending this through a text scratch would
    // spoil them, so the callback converts where the type calls for it.
    return Dispatch(CallId::GetInfoW, hdbc, type, value, max, length, kWide);
}

IFX_API SQLRETURN SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR *in, SQLINTEGER cb_in, SQLWCHAR *out, SQLINTEGER cb_out_max,
                                SQLINTEGER *pcb_out) {
    WideIn i(in, cb_in);
    // The lengths are SQLINTEGER here, hence the larger limit. Translating a statement has no
    // lasting effect, so it may be run twice to learn the full length.
    WideOut o(out, cb_out_max, 0x7FFFFFFF, true);
    if (i.failed() || o.failed()) return SQL_ERROR;
    return CallWithWideOut(o, pcb_out, kKindDbc, hdbc, [&](SQLCHAR *scratch, SQLINTEGER size, SQLINTEGER *len) {
        return Dispatch(CallId::NativeSqlW, hdbc, i.text(), static_cast<SQLINTEGER>(i.length()), scratch, size, len,
                        kWide);
    });
}

// ---- diagnostics

IFX_API SQLRETURN SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLWCHAR *state, SQLINTEGER *native,
                            SQLWCHAR *message, SQLSMALLINT max, SQLSMALLINT *length) {
    // Id and handle are set together in each branch, or the function returns, so neither is used
    // unset. The order of the tests matches SQLError: statement, then connection, then
    // environment.
    CallId id;
    SQLHANDLE handle;
    if (hstmt) {
        id = CallId::ErrorWStmt;
        handle = hstmt;
    } else if (hdbc) {
        id = CallId::ErrorWDbc;
        handle = hdbc;
    } else if (henv) {
        id = CallId::ErrorWEnv;
        handle = henv;
    } else {
        return SQL_INVALID_HANDLE;
    }
    // A negative max is passed to the call before any scratch is made from it. State and message
    // go in as null because the caller's arrays hold UTF-16 and the call writes narrow characters.
    if (max < 0) return Dispatch(id, handle, static_cast<SQLCHAR *>(nullptr), native, static_cast<SQLCHAR *>(nullptr),
                                 max, length);
    // Not repeatable: reading a record here removes it, so a second request would return the next
    // error or none.
    return DiagWide(state, message, max, length, false,
                    [&](SQLCHAR *s, SQLCHAR *m, SQLSMALLINT size, SQLSMALLINT *len) {
                        return Dispatch(id, handle, s, native, m, size, len);
                    });
}

IFX_API SQLRETURN SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLWCHAR *state,
                                 SQLINTEGER *native, SQLWCHAR *message, SQLSMALLINT max, SQLSMALLINT *length) {
    // Left unset on purpose until the switch, whose default returns; any type added must assign
    // its own id.
    CallId id;
    switch (type) {
        case SQL_HANDLE_ENV: id = CallId::GetDiagRecWEnv; break;
        case SQL_HANDLE_DBC: id = CallId::GetDiagRecWDbc; break;
        case SQL_HANDLE_STMT: id = CallId::GetDiagRecWStmt; break;
        case SQL_HANDLE_DESC: id = CallId::GetDiagRecWDesc; break;
        default: return SQL_INVALID_HANDLE;
    }
    // A negative length reaches the call, which refuses it.
    if (max < 0) return Dispatch(id, handle, rec, static_cast<SQLCHAR *>(nullptr), native,
                                 static_cast<SQLCHAR *>(nullptr), max, length);
    // Repeatable, because rec names the record and reading does not remove it. A long message can
    // thus be fetched again in full, and length reports its true size even when the caller's
    // buffer is short.
    return DiagWide(state, message, max, length, true,
                    [&](SQLCHAR *s, SQLCHAR *m, SQLSMALLINT size, SQLSMALLINT *len) {
                        return Dispatch(id, handle, rec, s, native, m, size, len);
                    });
}

IFX_API SQLRETURN SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT field,
                                   SQLPOINTER info, SQLSMALLINT max, SQLSMALLINT *length) {
    // The field may be text or a number and max counts bytes, so info goes to the callback as it
    // is, without DiagWide.
    switch (type) {
        case SQL_HANDLE_ENV: return Dispatch(CallId::GetDiagFieldWEnv, handle, rec, field, info, max, length, kWide);
        case SQL_HANDLE_DBC: return Dispatch(CallId::GetDiagFieldWDbc, handle, rec, field, info, max, length, kWide);
        case SQL_HANDLE_STMT: return Dispatch(CallId::GetDiagFieldWStmt, handle, rec, field, info, max, length, kWide);
        case SQL_HANDLE_DESC: return Dispatch(CallId::GetDiagFieldWDesc, handle, rec, field, info, max, length, kWide);
        default: return SQL_INVALID_HANDLE;
    }
}

// ---- statements

IFX_API SQLRETURN SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR *sql, SQLINTEGER length) {
    // Length counts UTF-16 units. A statement with one é has one unit there but two bytes in
    // UTF-8, so the caller's count must not be passed along with the converted text.
    WideIn s(sql, length);
    if (s.failed()) return SQL_ERROR;
    return Dispatch(CallId::PrepareW, hstmt, s.text(), static_cast<SQLINTEGER>(s.length()), kWide);
}

IFX_API SQLRETURN SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR *sql, SQLINTEGER length) {
    WideIn s(sql, length);
    // No diagnostic is set here, so the caller sees a bare SQL_ERROR and the statement has not
    // been run.
    if (s.failed()) return SQL_ERROR;
    return Dispatch(CallId::ExecDirectW, hstmt, s.text(), static_cast<SQLINTEGER>(s.length()), kWide);
}

IFX_API SQLRETURN SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT col, SQLWCHAR *name, SQLSMALLINT max,
                                  SQLSMALLINT *length, SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *scale,
                                  SQLSMALLINT *nullable) {
    // Repeatable, as describing a column changes nothing. On a repeat the type, size, scale and
    // nullable outputs are written a second time for the same column.
    WideOut o(name, max, 0x7FFF, true);
    if (o.failed()) return SQL_ERROR;
    return CallWithWideOut(o, length, kKindStmt, hstmt, [&](SQLCHAR *scratch, SQLSMALLINT n, SQLSMALLINT *len) {
        // The n passed on is the size of the scratch in bytes, not the caller's max; using max
        // would cut names with multi-byte characters too early.
        return Dispatch(CallId::DescribeColW, hstmt, col, scratch, n, len, type, size, scale, nullable, kWide);
    });
}

IFX_API SQLRETURN SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT col, SQLUSMALLINT type, SQLPOINTER desc,
                                    SQLSMALLINT max, SQLSMALLINT *length, SQLLEN *numeric) {
    // Desc is counted in bytes and some attributes give their answer through numeric instead, so
    // the callback handles the conversion.
    return Dispatch(CallId::ColAttributesW, hstmt, col, type, desc, max, length, numeric, kWide);
}

IFX_API SQLRETURN SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER chars,
                                   SQLSMALLINT max, SQLSMALLINT *length, SQLLEN *numeric) {
    return Dispatch(CallId::ColAttributeW, hstmt, col, field, chars, max, length, numeric, kWide);
}

IFX_API SQLRETURN SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *name, SQLSMALLINT max, SQLSMALLINT *length) {
    // With max 10 the scratch has room for 40 bytes, so a name of ten characters fits whatever its
    // UTF-8 form.
    WideOut o(name, max, 0x7FFF, true);
    if (o.failed()) return SQL_ERROR;
    return CallWithWideOut(o, length, kKindStmt, hstmt, [&](SQLCHAR *scratch, SQLSMALLINT n, SQLSMALLINT *len) {
        return Dispatch(CallId::GetCursorNameW, hstmt, scratch, n, len, kWide);
    });
}

IFX_API SQLRETURN SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *name, SQLSMALLINT length) {
    // The converted name is owned by this local and released on return.
    WideIn n(name, length);
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::SetCursorNameW, hstmt, n.text(), static_cast<SQLSMALLINT>(n.length()), kWide);
}

IFX_API SQLRETURN SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    // For many attributes value is an integer or an address to be stored, so treating it as UTF-16
    // text here would read memory that is not text.
    return Dispatch(CallId::SetStmtAttrW, hstmt, attribute, value, length, kWide);
}

IFX_API SQLRETURN SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER max,
                                  SQLINTEGER *length) {
    return Dispatch(CallId::GetStmtAttrW, hstmt, attribute, value, max, length, kWide);
}

IFX_API SQLRETURN SQLGetTypeInfoW(SQLHSTMT hstmt, SQLSMALLINT type) {
    return Dispatch(CallId::GetTypeInfoW, hstmt, type, kWide);
}

// ---- catalog functions (three or four name arguments, then the call's own)

namespace {

// Converts and keeps the name arguments of one catalog call, so the entry points need one check
// and one owner for the converted texts. The pointers taken from it hold while the object lives,
// which is until the entry point returns.
struct Names {
    WideIn a, b, c, d;
    Names(SQLWCHAR *na, SQLSMALLINT la, SQLWCHAR *nb, SQLSMALLINT lb, SQLWCHAR *nc, SQLSMALLINT lc,
          SQLWCHAR *nd = nullptr, SQLSMALLINT ld = SQL_NTS)
        : a(na, la), b(nb, lb), c(nc, lc), d(nd, ld) {}
    // Looks at d even when a call gives three names. Such calls depend on the default, a null
    // pointer with SQL_NTS, being accepted by WideIn as no text and not as a failure.
    bool failed() const { return a.failed() || b.failed() || c.failed() || d.failed(); }
};

// Brings the length to the type of the narrow catalog arguments, so that the wide and narrow calls
// fill their slots alike.
SQLSMALLINT Len(const WideIn &w) { return static_cast<SQLSMALLINT>(w.length()); }

}  // namespace

IFX_API SQLRETURN SQLTablesW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                             SQLSMALLINT cb_schema, SQLWCHAR *table, SQLSMALLINT cb_table, SQLWCHAR *type,
                             SQLSMALLINT cb_type) {
    // SQLTables reads a name whose length is negative up to its terminator; so does its wide form.
    auto nts = [](SQLSMALLINT length) { return length < 0 ? static_cast<SQLSMALLINT>(SQL_NTS) : length; };
    // With nts, a cb_cat of -1 becomes SQL_NTS (-3) while 5 stays 5. The other catalog functions
    // hand their lengths to Names unchanged, so this leniency belongs to SQLTablesW alone.
    Names n(cat, nts(cb_cat), schema, nts(cb_schema), table, nts(cb_table), type, nts(cb_type));
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::TablesW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(), Len(n.c),
                    n.d.text(), Len(n.d), kWide);
}

IFX_API SQLRETURN SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                              SQLSMALLINT cb_schema, SQLWCHAR *table, SQLSMALLINT cb_table, SQLWCHAR *column,
                              SQLSMALLINT cb_column) {
    // The fourth name is the column pattern here, while SQLTablesW uses that place for the table
    // type.
    Names n(cat, cb_cat, schema, cb_schema, table, cb_table, column, cb_column);
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::ColumnsW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(), Len(n.c),
                    n.d.text(), Len(n.d), kWide);
}

IFX_API SQLRETURN SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                                       SQLSMALLINT cb_schema, SQLWCHAR *table, SQLSMALLINT cb_table,
                                       SQLWCHAR *column, SQLSMALLINT cb_column) {
    Names n(cat, cb_cat, schema, cb_schema, table, cb_table, column, cb_column);
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::ColumnPrivilegesW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(),
                    Len(n.c), n.d.text(), Len(n.d), kWide);
}

IFX_API SQLRETURN SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                                      SQLSMALLINT cb_schema, SQLWCHAR *table, SQLSMALLINT cb_table) {
    // With three names given, the fourth stays at its default and is left out of the dispatch.
    Names n(cat, cb_cat, schema, cb_schema, table, cb_table);
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::TablePrivilegesW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(),
                    Len(n.c), kWide);
}

IFX_API SQLRETURN SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                                  SQLSMALLINT cb_schema, SQLWCHAR *table, SQLSMALLINT cb_table) {
    Names n(cat, cb_cat, schema, cb_schema, table, cb_table);
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::PrimaryKeysW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(), Len(n.c),
                    kWide);
}

IFX_API SQLRETURN SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR *pk_cat, SQLSMALLINT cb_pk_cat, SQLWCHAR *pk_schema,
                                  SQLSMALLINT cb_pk_schema, SQLWCHAR *pk_table, SQLSMALLINT cb_pk_table,
                                  SQLWCHAR *fk_cat, SQLSMALLINT cb_fk_cat, SQLWCHAR *fk_schema,
                                  SQLSMALLINT cb_fk_schema, SQLWCHAR *fk_table, SQLSMALLINT cb_fk_table) {
    // Six names need two objects, p for the primary key side and f for the foreign key side, with
    // the fourth place of both unused. Both must outlive the dispatch, and both are checked before
    // it.
    Names p(pk_cat, cb_pk_cat, pk_schema, cb_pk_schema, pk_table, cb_pk_table);
    Names f(fk_cat, cb_fk_cat, fk_schema, cb_fk_schema, fk_table, cb_fk_table);
    if (p.failed() || f.failed()) return SQL_ERROR;
    return Dispatch(CallId::ForeignKeysW, hstmt, p.a.text(), Len(p.a), p.b.text(), Len(p.b), p.c.text(), Len(p.c),
                    f.a.text(), Len(f.a), f.b.text(), Len(f.b), f.c.text(), Len(f.c), kWide);
}

IFX_API SQLRETURN SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                                 SQLSMALLINT cb_schema, SQLWCHAR *proc, SQLSMALLINT cb_proc) {
    Names n(cat, cb_cat, schema, cb_schema, proc, cb_proc);
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::ProceduresW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(), Len(n.c),
                    kWide);
}

IFX_API SQLRETURN SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                                       SQLSMALLINT cb_schema, SQLWCHAR *proc, SQLSMALLINT cb_proc, SQLWCHAR *column,
                                       SQLSMALLINT cb_column) {
    Names n(cat, cb_cat, schema, cb_schema, proc, cb_proc, column, cb_column);
    if (n.failed()) return SQL_ERROR;
    return Dispatch(CallId::ProcedureColumnsW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(),
                    Len(n.c), n.d.text(), Len(n.d), kWide);
}

IFX_API SQLRETURN SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT type, SQLWCHAR *cat, SQLSMALLINT cb_cat,
                                     SQLWCHAR *schema, SQLSMALLINT cb_schema, SQLWCHAR *table, SQLSMALLINT cb_table,
                                     SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    Names n(cat, cb_cat, schema, cb_schema, table, cb_table);
    if (n.failed()) return SQL_ERROR;
    // Type goes before the converted names and scope and nullable after them, the same positions
    // as in SQLSpecialColumns.
    return Dispatch(CallId::SpecialColumnsW, hstmt, type, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(),
                    Len(n.c), scope, nullable, kWide);
}

IFX_API SQLRETURN SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR *cat, SQLSMALLINT cb_cat, SQLWCHAR *schema,
                                 SQLSMALLINT cb_schema, SQLWCHAR *table, SQLSMALLINT cb_table, SQLUSMALLINT unique,
                                 SQLUSMALLINT accuracy) {
    Names n(cat, cb_cat, schema, cb_schema, table, cb_table);
    if (n.failed()) return SQL_ERROR;
    // Unique and accuracy are plain numbers and need no conversion; they follow the names and come
    // before the mark.
    return Dispatch(CallId::StatisticsW, hstmt, n.a.text(), Len(n.a), n.b.text(), Len(n.b), n.c.text(), Len(n.c),
                    unique, accuracy, kWide);
}

// ---- descriptors

IFX_API SQLRETURN SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER max, SQLINTEGER *length) {
    // Max and length count bytes and the field decides what value holds, so the descriptor field
    // calls go through without scratch, unlike SQLGetDescRecW.
    return Dispatch(CallId::GetDescFieldW, hdesc, rec, field, value, max, length, kWide);
}

IFX_API SQLRETURN SQLSetDescFieldW(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER length) {
    return Dispatch(CallId::SetDescFieldW, hdesc, rec, field, value, length, kWide);
}

IFX_API SQLRETURN SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT rec, SQLWCHAR *name, SQLSMALLINT max,
                                 SQLSMALLINT *length, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *octets,
                                 SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable) {
    // The name is counted in characters, so it takes the scratch route. Reading a record changes
    // nothing and may be repeated.
    WideOut o(name, max, 0x7FFF, true);
    if (o.failed()) return SQL_ERROR;
    // A cut name puts 01004 on the descriptor, the handle of this call. If the record does not
    // exist and the call gives SQL_NO_DATA, that code is returned and the name stays as it was.
    return CallWithWideOut(o, length, kKindDesc, hdesc, [&](SQLCHAR *scratch, SQLSMALLINT n, SQLSMALLINT *len) {
        return Dispatch(CallId::GetDescRecW, hdesc, rec, scratch, n, len, type, subtype, octets, precision, scale,
                        nullable, kWide);
    });
}
