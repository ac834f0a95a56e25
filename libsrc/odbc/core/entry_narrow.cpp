// The narrow ODBC entry points (the ANSI build exports them): each hands its arguments to
// CallODBC with its call descriptor, and the width mark 'A' where the work depends on it.
#include <sql.h>
#include <sqlext.h>

#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"

// Exports the narrow ODBC functions as thin forwarders. An entry point picks the call id that fits
// its handle, passes the caller's arguments on in the order of the ODBC signature, and returns
// what the dispatcher returns. Allocating an environment goes through DispatchNoHandle, because no
// handle exists yet to dispatch on, and SQLCancel takes a path of its own. Handle types outside
// the listed cases are answered here with SQL_INVALID_HANDLE and do not reach the dispatcher.
// Nothing is stored between calls; the handle tables are consulted directly just where a
// transaction call must choose or refuse a handle.
#define IFX_API extern "C" __attribute__((visibility("default")))

using namespace ifx::odbc;

namespace {

// Goes in last, after the arguments of the ODBC signature, so a new argument must be placed before
// it. SQLError and SQLGetDiagRec go without the mark although they return text, because their wide
// forms also hand the call narrow buffers and convert afterwards.
constexpr ArgSlot kNarrow = 'A';

// Tells whether a handle is live in one particular table. A null handle ends the test before
// HandleIdOf is asked, and a handle that yields no id ends it before the lookup, so the table is
// searched just with an id that HandleIdOf delivered.
bool InTable(HandleTable *table, SQLHANDLE handle) {
    uint32_t id = 0;
    return handle && HandleIdOf(handle, &id) && HandleLookup(table, id) != nullptr;
}

}  // namespace

// ---- handles

IFX_API SQLRETURN SQLAllocEnv(SQLHENV *phenv) { return DispatchNoHandle(CallId::AllocEnv, phenv); }

// The call is dispatched on the parent environment, since the connection does not exist yet; phdbc
// travels as a plain output argument.
IFX_API SQLRETURN SQLAllocConnect(SQLHENV henv, SQLHDBC *phdbc) { return Dispatch(CallId::AllocConnect, henv, phdbc); }

// As with SQLAllocConnect, the parent is the handle dispatched on, here the connection.
IFX_API SQLRETURN SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT *phstmt) { return Dispatch(CallId::AllocStmt, hdbc, phstmt); }

// One ODBC function fans out into four call ids, because the kind of the input handle depends on
// the type asked for: an environment for a connection, a connection for a statement or a
// descriptor.
IFX_API SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
    switch (type) {
        // An environment has no parent, so the input handle is passed as an ordinary argument
        // beside the type instead of being dispatched on.
        case SQL_HANDLE_ENV: return DispatchNoHandle(CallId::AllocHandleEnv, type, input, output);
        // From here on the type is dropped: the call id already carries it.
        case SQL_HANDLE_DBC: return Dispatch(CallId::AllocHandleDbc, input, output);
        case SQL_HANDLE_STMT: return Dispatch(CallId::AllocHandleStmt, input, output);
        case SQL_HANDLE_DESC: return Dispatch(CallId::AllocHandleDesc, input, output);
        // An unknown type leaves the output untouched and sets no diagnostic here, as there is no
        // known kind of handle to put one on.
        default: return SQL_INVALID_HANDLE;
    }
}

IFX_API SQLRETURN SQLFreeEnv(SQLHENV henv) { return Dispatch(CallId::FreeEnv, henv); }

IFX_API SQLRETURN SQLFreeConnect(SQLHDBC hdbc) { return Dispatch(CallId::FreeConnect, hdbc); }

// The option decides whether the statement survives: SQL_DROP frees the handle, while SQL_CLOSE,
// SQL_UNBIND and SQL_RESET_PARAMS keep it. The choice is left to the call behind the id, so all of
// them share this one path.
IFX_API SQLRETURN SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) { return Dispatch(CallId::FreeStmt, hstmt, option); }

// The type given by the caller selects the call id, and the handle is not compared with it here. A
// statement handle passed with SQL_HANDLE_DBC is therefore dispatched as FreeHandleDbc, and it is
// up to the dispatch to judge the handle.
IFX_API SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
        case SQL_HANDLE_ENV: return Dispatch(CallId::FreeHandleEnv, handle);
        case SQL_HANDLE_DBC: return Dispatch(CallId::FreeHandleDbc, handle);
        case SQL_HANDLE_STMT: return Dispatch(CallId::FreeHandleStmt, handle);
        case SQL_HANDLE_DESC: return Dispatch(CallId::FreeHandleDesc, handle);
        default: return SQL_INVALID_HANDLE;
    }
}

// Value is either an integer carried in the pointer or a real address, depending on the attribute,
// so it must not be dereferenced here.
IFX_API SQLRETURN SQLSetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return Dispatch(CallId::SetEnvAttr, henv, attribute, value, length);
}

IFX_API SQLRETURN SQLGetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER max,
                                SQLINTEGER *length) {
    return Dispatch(CallId::GetEnvAttr, henv, attribute, value, max, length);
}

// A connection wins over the environment, so the transaction of one connection can be ended even
// when henv is given too. The test is a table lookup and not a null check: with a null hdbc, or
// one that the connection table does not hold, the call goes to henv. SQLTransact(env, null,
// SQL_COMMIT) thus dispatches TransactEnv on env.
IFX_API SQLRETURN SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type) {
    if (InTable(&g_conn_table, hdbc)) return Dispatch(CallId::TransactDbc, hdbc, type);
    return Dispatch(CallId::TransactEnv, henv, type);
}

// Shares the two call ids of SQLTransact, so both generations of the function end a transaction by
// the same code. Unlike SQLTransact it does not fall back to another handle: the named type must
// match the table that holds the handle.
IFX_API SQLRETURN SQLEndTran(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT type) {
    switch (handle_type) {
        case SQL_HANDLE_ENV:
            if (!InTable(&g_env_table, handle)) return SQL_INVALID_HANDLE;
            // The ODBC 3 signature has a signed type and the ODBC 2 one an unsigned type; the cast
            // gives the shared call the same argument width from both. SQL_COMMIT (0) and
            // SQL_ROLLBACK (1) keep their values.
            return Dispatch(CallId::TransactEnv, handle, static_cast<SQLUSMALLINT>(type));
        case SQL_HANDLE_DBC:
            if (!InTable(&g_conn_table, handle)) return SQL_INVALID_HANDLE;
            return Dispatch(CallId::TransactDbc, handle, static_cast<SQLUSMALLINT>(type));
        default: return SQL_INVALID_HANDLE;  // only environments and connections end transactions
    }
}

// Skips Dispatch, unlike the other statement calls. ODBC lets one thread cancel a statement while
// another is still inside a call on it, so cancelling must not be handled like an ordinary call
// that waits its turn.
IFX_API SQLRETURN SQLCancel(SQLHSTMT hstmt) { return CancelStatement(hstmt); }

// ---- connections

IFX_API SQLRETURN SQLConnect(SQLHDBC hdbc, SQLCHAR *dsn, SQLSMALLINT cb_dsn, SQLCHAR *uid, SQLSMALLINT cb_uid,
                             SQLCHAR *pwd, SQLSMALLINT cb_pwd) {
    // A length may be SQL_NTS for a terminated text, so lengths are handed on as given and must
    // not be taken for byte counts at this level.
    return Dispatch(CallId::Connect, hdbc, dsn, cb_dsn, uid, cb_uid, pwd, cb_pwd, kNarrow);
}

IFX_API SQLRETURN SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR *in, SQLSMALLINT cb_in, SQLCHAR *out,
                                   SQLSMALLINT cb_out_max, SQLSMALLINT *pcb_out, SQLUSMALLINT completion) {
    // The window handle and the completion mode go along unread; whether a dialog is wanted is not
    // decided here.
    return Dispatch(CallId::DriverConnect, hdbc, hwnd, in, cb_in, out, cb_out_max, pcb_out, completion, kNarrow);
}

IFX_API SQLRETURN SQLDisconnect(SQLHDBC hdbc) { return Dispatch(CallId::Disconnect, hdbc); }

// Value holds a number for some options and the address of a text for others, all in one SQLULEN.
// That is why a call without a visible text argument still carries the width mark.
IFX_API SQLRETURN SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT option, SQLULEN value) {
    return Dispatch(CallId::SetConnectOption, hdbc, option, value, kNarrow);
}

// There is no buffer length in this older signature, so none can be passed on; the caller must
// supply a buffer large enough for the option asked for.
IFX_API SQLRETURN SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT option, SQLPOINTER value) {
    return Dispatch(CallId::GetConnectOption, hdbc, option, value, kNarrow);
}

IFX_API SQLRETURN SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return Dispatch(CallId::SetConnectAttr, hdbc, attribute, value, length, kNarrow);
}

IFX_API SQLRETURN SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER max,
                                    SQLINTEGER *length) {
    return Dispatch(CallId::GetConnectAttr, hdbc, attribute, value, max, length, kNarrow);
}

// Depending on function, exists points to a single value or to an array covering many functions,
// so the pointer is passed on without being written here.
IFX_API SQLRETURN SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT function, SQLUSMALLINT *exists) {
    return Dispatch(CallId::GetFunctions, hdbc, function, exists);
}

// The type decides whether value receives text or a number, and max and length count bytes for
// text. The width mark tells the call which kind of text to write.
IFX_API SQLRETURN SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max,
                             SQLSMALLINT *length) {
    return Dispatch(CallId::GetInfo, hdbc, type, value, max, length, kNarrow);
}

IFX_API SQLRETURN SQLNativeSql(SQLHDBC hdbc, SQLCHAR *in, SQLINTEGER cb_in, SQLCHAR *out, SQLINTEGER cb_out_max,
                               SQLINTEGER *pcb_out) {
    return Dispatch(CallId::NativeSql, hdbc, in, cb_in, out, cb_out_max, pcb_out, kNarrow);
}

// ---- diagnostics

IFX_API SQLRETURN SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR *state, SQLINTEGER *native,
                           SQLCHAR *message, SQLSMALLINT max, SQLSMALLINT *length) {
    // The most specific handle wins: with environment, connection and statement all given, the
    // statement's errors are read. To read those of the connection the caller passes a null hstmt.
    // Only null is tested, so a non-null hstmt is chosen even when the dispatch then refuses it.
    if (hstmt) return Dispatch(CallId::ErrorStmt, hstmt, state, native, message, max, length);
    if (hdbc) return Dispatch(CallId::ErrorDbc, hdbc, state, native, message, max, length);
    if (henv) return Dispatch(CallId::ErrorEnv, henv, state, native, message, max, length);
    // With three null handles there is nothing to dispatch on, and the output arguments stay as
    // they were.
    return SQL_INVALID_HANDLE;
}

// The record number goes through unchanged, so asking twice with the same rec addresses the same
// record. This differs from SQLError, which takes no number and moves on through the records.
IFX_API SQLRETURN SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLCHAR *state,
                                SQLINTEGER *native, SQLCHAR *message, SQLSMALLINT max, SQLSMALLINT *length) {
    switch (type) {
        case SQL_HANDLE_ENV: return Dispatch(CallId::GetDiagRecEnv, handle, rec, state, native, message, max, length);
        case SQL_HANDLE_DBC: return Dispatch(CallId::GetDiagRecDbc, handle, rec, state, native, message, max, length);
        case SQL_HANDLE_STMT: return Dispatch(CallId::GetDiagRecStmt, handle, rec, state, native, message, max, length);
        case SQL_HANDLE_DESC: return Dispatch(CallId::GetDiagRecDesc, handle, rec, state, native, message, max, length);
        default: return SQL_INVALID_HANDLE;
    }
}

// A field can be text or a number, and info alone does not show which. So the width mark is needed
// here, though SQLGetDiagRec, whose message is text in any case, does without it.
IFX_API SQLRETURN SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT field,
                                  SQLPOINTER info, SQLSMALLINT max, SQLSMALLINT *length) {
    switch (type) {
        case SQL_HANDLE_ENV: return Dispatch(CallId::GetDiagFieldEnv, handle, rec, field, info, max, length, kNarrow);
        case SQL_HANDLE_DBC: return Dispatch(CallId::GetDiagFieldDbc, handle, rec, field, info, max, length, kNarrow);
        case SQL_HANDLE_STMT: return Dispatch(CallId::GetDiagFieldStmt, handle, rec, field, info, max, length, kNarrow);
        case SQL_HANDLE_DESC: return Dispatch(CallId::GetDiagFieldDesc, handle, rec, field, info, max, length, kNarrow);
        default: return SQL_INVALID_HANDLE;
    }
}

// ---- statements

IFX_API SQLRETURN SQLCloseCursor(SQLHSTMT hstmt) { return Dispatch(CallId::CloseCursor, hstmt); }

// Length counts the bytes of the statement text or is SQL_NTS, and the text is not copied or
// examined on the way.
IFX_API SQLRETURN SQLPrepare(SQLHSTMT hstmt, SQLCHAR *sql, SQLINTEGER length) {
    return Dispatch(CallId::Prepare, hstmt, sql, length, kNarrow);
}

IFX_API SQLRETURN SQLExecDirect(SQLHSTMT hstmt, SQLCHAR *sql, SQLINTEGER length) {
    return Dispatch(CallId::ExecDirect, hstmt, sql, length, kNarrow);
}

IFX_API SQLRETURN SQLExecute(SQLHSTMT hstmt) { return Dispatch(CallId::Execute, hstmt); }

IFX_API SQLRETURN SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT *count) { return Dispatch(CallId::NumParams, hstmt, count); }

IFX_API SQLRETURN SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT *count) {
    return Dispatch(CallId::NumResultCols, hstmt, count);
}

// Name, max and length describe the text output, while the remaining pointers take numbers; the
// mark concerns the column name.
IFX_API SQLRETURN SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT col, SQLCHAR *name, SQLSMALLINT max,
                                 SQLSMALLINT *length, SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *scale,
                                 SQLSMALLINT *nullable) {
    return Dispatch(CallId::DescribeCol, hstmt, col, name, max, length, type, size, scale, nullable, kNarrow);
}

// The ODBC 2 form keeps a call id apart from SQLColAttribute, although the two signatures match,
// because the two generations number some of their fields differently.
IFX_API SQLRETURN SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT col, SQLUSMALLINT type, SQLPOINTER desc,
                                   SQLSMALLINT max, SQLSMALLINT *length, SQLLEN *numeric) {
    return Dispatch(CallId::ColAttributes, hstmt, col, type, desc, max, length, numeric, kNarrow);
}

IFX_API SQLRETURN SQLColAttribute(SQLHSTMT hstmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER chars,
                                  SQLSMALLINT max, SQLSMALLINT *length, SQLLEN *numeric) {
    return Dispatch(CallId::ColAttribute, hstmt, col, field, chars, max, length, numeric, kNarrow);
}

IFX_API SQLRETURN SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT par, SQLSMALLINT *type, SQLULEN *size,
                                   SQLSMALLINT *scale, SQLSMALLINT *nullable) {
    return Dispatch(CallId::DescribeParam, hstmt, par, type, size, scale, nullable);
}

// Value and ind are addresses that later fetches write to. They must stay valid after this call
// returns, until the column is unbound or bound anew.
IFX_API SQLRETURN SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER value, SQLLEN max,
                             SQLLEN *ind) {
    return Dispatch(CallId::BindCol, hstmt, col, ctype, value, max, ind);
}

// As with a bound column, value and ind are remembered addresses: the parameter data is read when
// the statement runs, not here.
IFX_API SQLRETURN SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT par, SQLSMALLINT io, SQLSMALLINT ctype,
                                   SQLSMALLINT sqltype, SQLULEN size, SQLSMALLINT scale, SQLPOINTER value,
                                   SQLLEN max, SQLLEN *ind) {
    return Dispatch(CallId::BindParameter, hstmt, par, io, ctype, sqltype, size, scale, value, max, ind);
}

// The older form has neither a direction nor a buffer length, so it uses a call id of its own
// instead of being turned into SQLBindParameter with invented values.
IFX_API SQLRETURN SQLSetParam(SQLHSTMT hstmt, SQLUSMALLINT par, SQLSMALLINT ctype, SQLSMALLINT sqltype,
                              SQLULEN size, SQLSMALLINT scale, SQLPOINTER value, SQLLEN *ind) {
    return Dispatch(CallId::SetParam, hstmt, par, ctype, sqltype, size, scale, value, ind);
}

IFX_API SQLRETURN SQLParamOptions(SQLHSTMT hstmt, SQLULEN rows, SQLULEN *processed) {
    return Dispatch(CallId::ParamOptions, hstmt, rows, processed);
}

// Part of the data-at-execution loop: after SQL_NEED_DATA, this call names the parameter that is
// wanted through value, SQLPutData sends its data in one or more pieces, and SQLParamData is
// called again to go on.
IFX_API SQLRETURN SQLParamData(SQLHSTMT hstmt, SQLPOINTER *value) { return Dispatch(CallId::ParamData, hstmt, value); }

IFX_API SQLRETURN SQLPutData(SQLHSTMT hstmt, SQLPOINTER data, SQLLEN length) {
    return Dispatch(CallId::PutData, hstmt, data, length);
}

IFX_API SQLRETURN SQLFetch(SQLHSTMT hstmt) { return Dispatch(CallId::Fetch, hstmt); }

// The offset is an SQLLEN and signed, since relative scrolling can go backwards.
IFX_API SQLRETURN SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT orientation, SQLLEN offset) {
    return Dispatch(CallId::FetchScroll, hstmt, orientation, offset);
}

IFX_API SQLRETURN SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT type, SQLLEN row, SQLULEN *rows,
                                   SQLUSMALLINT *status) {
    return Dispatch(CallId::ExtendedFetch, hstmt, type, row, rows, status);
}

// Can be called repeatedly for one column to take a long value in pieces, so a repeat is not a
// harmless re-read. The C type, not the width of this entry point, determines the form of the
// data, hence no width mark.
IFX_API SQLRETURN SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER value, SQLLEN max,
                             SQLLEN *ind) {
    return Dispatch(CallId::GetData, hstmt, col, ctype, value, max, ind);
}

// Row uses the header's SQLSETPOSIROW type, whose width follows the platform; replacing it with a
// fixed short type could cut row numbers.
IFX_API SQLRETURN SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock) {
    return Dispatch(CallId::SetPos, hstmt, row, op, lock);
}

IFX_API SQLRETURN SQLBulkOperations(SQLHSTMT hstmt, SQLSMALLINT op) {
    return Dispatch(CallId::BulkOperations, hstmt, op);
}

IFX_API SQLRETURN SQLMoreResults(SQLHSTMT hstmt) { return Dispatch(CallId::MoreResults, hstmt); }

IFX_API SQLRETURN SQLRowCount(SQLHSTMT hstmt, SQLLEN *rows) { return Dispatch(CallId::RowCount, hstmt, rows); }

// The mark covers the cursor name, the one text in this call; max and length keep their narrow
// meaning of bytes.
IFX_API SQLRETURN SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR *name, SQLSMALLINT max, SQLSMALLINT *length) {
    return Dispatch(CallId::GetCursorName, hstmt, name, max, length, kNarrow);
}

IFX_API SQLRETURN SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR *name, SQLSMALLINT length) {
    return Dispatch(CallId::SetCursorName, hstmt, name, length, kNarrow);
}

// As with the connection options, value may be a number or an address, so it is forwarded as a
// bare SQLULEN.
IFX_API SQLRETURN SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT option, SQLULEN value) {
    return Dispatch(CallId::SetStmtOption, hstmt, option, value, kNarrow);
}

IFX_API SQLRETURN SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT option, SQLPOINTER value) {
    return Dispatch(CallId::GetStmtOption, hstmt, option, value, kNarrow);
}

IFX_API SQLRETURN SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return Dispatch(CallId::SetStmtAttr, hstmt, attribute, value, length, kNarrow);
}

IFX_API SQLRETURN SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER max,
                                 SQLINTEGER *length) {
    return Dispatch(CallId::GetStmtAttr, hstmt, attribute, value, max, length, kNarrow);
}

IFX_API SQLRETURN SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT type) {
    return Dispatch(CallId::GetTypeInfo, hstmt, type, kNarrow);
}

// ---- catalog functions

IFX_API SQLRETURN SQLTables(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema, SQLSMALLINT cb_schema,
                            SQLCHAR *table, SQLSMALLINT cb_table, SQLCHAR *type, SQLSMALLINT cb_type) {
    // A null name and an empty one mean different things to the catalog functions, so neither is
    // replaced by the other here. The same holds for the catalog calls that follow.
    return Dispatch(CallId::Tables, hstmt, cat, cb_cat, schema, cb_schema, table, cb_table, type, cb_type, kNarrow);
}

IFX_API SQLRETURN SQLColumns(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema, SQLSMALLINT cb_schema,
                             SQLCHAR *table, SQLSMALLINT cb_table, SQLCHAR *column, SQLSMALLINT cb_column) {
    return Dispatch(CallId::Columns, hstmt, cat, cb_cat, schema, cb_schema, table, cb_table, column, cb_column,
                    kNarrow);
}

IFX_API SQLRETURN SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema,
                                      SQLSMALLINT cb_schema, SQLCHAR *table, SQLSMALLINT cb_table, SQLCHAR *column,
                                      SQLSMALLINT cb_column) {
    return Dispatch(CallId::ColumnPrivileges, hstmt, cat, cb_cat, schema, cb_schema, table, cb_table, column,
                    cb_column, kNarrow);
}

IFX_API SQLRETURN SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema,
                                     SQLSMALLINT cb_schema, SQLCHAR *table, SQLSMALLINT cb_table) {
    return Dispatch(CallId::TablePrivileges, hstmt, cat, cb_cat, schema, cb_schema, table, cb_table, kNarrow);
}

IFX_API SQLRETURN SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema,
                                 SQLSMALLINT cb_schema, SQLCHAR *table, SQLSMALLINT cb_table) {
    return Dispatch(CallId::PrimaryKeys, hstmt, cat, cb_cat, schema, cb_schema, table, cb_table, kNarrow);
}

IFX_API SQLRETURN SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR *pk_cat, SQLSMALLINT cb_pk_cat, SQLCHAR *pk_schema,
                                 SQLSMALLINT cb_pk_schema, SQLCHAR *pk_table, SQLSMALLINT cb_pk_table,
                                 SQLCHAR *fk_cat, SQLSMALLINT cb_fk_cat, SQLCHAR *fk_schema,
                                 SQLSMALLINT cb_fk_schema, SQLCHAR *fk_table, SQLSMALLINT cb_fk_table) {
    // The six names go in as two groups, the primary key table first and then the foreign key
    // table. Swapping the groups would still compile, as the types are the same, but would reverse
    // the question asked.
    return Dispatch(CallId::ForeignKeys, hstmt, pk_cat, cb_pk_cat, pk_schema, cb_pk_schema, pk_table, cb_pk_table,
                    fk_cat, cb_fk_cat, fk_schema, cb_fk_schema, fk_table, cb_fk_table, kNarrow);
}

IFX_API SQLRETURN SQLProcedures(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema,
                                SQLSMALLINT cb_schema, SQLCHAR *proc, SQLSMALLINT cb_proc) {
    return Dispatch(CallId::Procedures, hstmt, cat, cb_cat, schema, cb_schema, proc, cb_proc, kNarrow);
}

IFX_API SQLRETURN SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema,
                                      SQLSMALLINT cb_schema, SQLCHAR *proc, SQLSMALLINT cb_proc, SQLCHAR *column,
                                      SQLSMALLINT cb_column) {
    return Dispatch(CallId::ProcedureColumns, hstmt, cat, cb_cat, schema, cb_schema, proc, cb_proc, column,
                    cb_column, kNarrow);
}

IFX_API SQLRETURN SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT type, SQLCHAR *cat, SQLSMALLINT cb_cat,
                                    SQLCHAR *schema, SQLSMALLINT cb_schema, SQLCHAR *table, SQLSMALLINT cb_table,
                                    SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    // Type comes before the names and scope and nullable after them, so the names sit one place
    // later than in the other catalog calls.
    return Dispatch(CallId::SpecialColumns, hstmt, type, cat, cb_cat, schema, cb_schema, table, cb_table, scope,
                    nullable, kNarrow);
}

IFX_API SQLRETURN SQLStatistics(SQLHSTMT hstmt, SQLCHAR *cat, SQLSMALLINT cb_cat, SQLCHAR *schema,
                                SQLSMALLINT cb_schema, SQLCHAR *table, SQLSMALLINT cb_table, SQLUSMALLINT unique,
                                SQLUSMALLINT accuracy) {
    return Dispatch(CallId::Statistics, hstmt, cat, cb_cat, schema, cb_schema, table, cb_table, unique, accuracy,
                    kNarrow);
}

// ---- descriptors

IFX_API SQLRETURN SQLGetDescField(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER max, SQLINTEGER *length) {
    // The descriptor field decides whether value is text, a number or an address, so the mark is
    // passed for whatever field is asked.
    return Dispatch(CallId::GetDescField, hdesc, rec, field, value, max, length, kNarrow);
}

IFX_API SQLRETURN SQLSetDescField(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER length) {
    return Dispatch(CallId::SetDescField, hdesc, rec, field, value, length, kNarrow);
}

IFX_API SQLRETURN SQLGetDescRec(SQLHDESC hdesc, SQLSMALLINT rec, SQLCHAR *name, SQLSMALLINT max,
                                SQLSMALLINT *length, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *octets,
                                SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable) {
    return Dispatch(CallId::GetDescRec, hdesc, rec, name, max, length, type, subtype, octets, precision, scale,
                    nullable, kNarrow);
}

IFX_API SQLRETURN SQLSetDescRec(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subtype,
                                SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                SQLLEN *octets, SQLLEN *indicator) {
    // No width mark here, unlike SQLGetDescRec: this call sets no name and so has no text. Data,
    // octets and indicator are addresses to be stored, not read at once.
    return Dispatch(CallId::SetDescRec, hdesc, rec, type, subtype, length, precision, scale, data, octets, indicator);
}

// The dispatch runs on the source descriptor; the target is an ordinary argument.
IFX_API SQLRETURN SQLCopyDesc(SQLHDESC source, SQLHDESC target) { return Dispatch(CallId::CopyDesc, source, target); }
