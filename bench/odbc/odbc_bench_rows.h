// What the benchmarks through unixODBC share: a connection with one statement, the values of
// the benchmark rows (integer, double, 20-character text, date) and their checksum, the insert
// of the rows with parameter arrays, and the process's CPU time.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench_odbc {

constexpr long kArray = 1000;  // parameter sets per execute
// Without the terminator; buffers for the text need one byte more.
constexpr int kTextLength = 20;

inline double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// True means failure, so calls can be chained with || and stop at the first bad one.
// SQL_SUCCESS_WITH_INFO counts as success. For a failed allocation the caller passes the parent
// handle, since that is where the diagnostics are. Only the first record is printed.
inline bool failed(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
    if (SQL_SUCCEEDED(rc)) return false;
    SQLCHAR state[6] = "", text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
    std::fprintf(stderr, "%s failed (%d): %s %s\n", what, rc, state, text);
    return true;
}

// The values of row n.
inline int32_t IntOf(long n) { return static_cast<int32_t>(n); }
// Quarters are exact in binary, so a value comes back from either database unchanged and Checksum
// can turn it into a whole number.
inline double DoubleOf(long n) { return static_cast<double>(n) * 0.25; }
// The modulo keeps the number to 8 digits, which with the 12 characters before it fill kTextLength
// exactly: row 42 is "text of row 00000042".
inline void TextOf(long n, char *out) { std::snprintf(out, kTextLength + 1, "text of row %08ld", n % 100000000); }
// The day stops at 28, so the date is valid in every month. Row 100 is 2000-05-17.
inline SQL_DATE_STRUCT DateOf(long n) {
    return SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(1990 + n % 30), static_cast<SQLUSMALLINT>(1 + n % 12),
                           static_cast<SQLUSMALLINT>(1 + n % 28)};
}
// What a reader adds up for one row: every column contributes.
inline long long Checksum(int32_t a, double b, const char *t, const SQL_DATE_STRUCT &d) {
    // Multiplying b by 4 gives the row number back, and the text adds its last digit as a
    // character code. Row 42, dated 2002-07-15, gives 42 + 42 + 50 + 2002 + 7 + 15 = 2158.
    return a + static_cast<long long>(b * 4) + static_cast<unsigned char>(t[kTextLength - 1]) + d.year + d.month +
           d.day;
}

// One connection with a single statement that every call reuses, so a cursor must be closed before
// the next Run. There is no destructor: the owner calls Close, and a copy would share the handles.
struct Target {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string name;

    // The ODBC version has to be set before a connection handle can be allocated. After a failure
    // the handles made so far stay in the members for Close to free.
    bool Open(const std::string &connection_string) {
        if (failed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "env") ||
            failed(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_HANDLE_ENV, env,
                   "version") ||
            failed(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "dbc"))
            return false;
        if (failed(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)connection_string.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT),
                   SQL_HANDLE_DBC, dbc, ("connect " + name).c_str()))
            return false;
        return !failed(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "stmt");
    }
    // Frees from the statement up to the environment, the order ODBC requires. Null handles are
    // skipped, so it also works after an Open that failed partway. The members keep their old
    // values, so it must not run twice on the same handles.
    void Close() {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    bool Run(const char *sql) {
        return !failed(SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS), SQL_HANDLE_STMT, stmt, sql);
    }
    bool Commit() { return !failed(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit"); }
};

// Inserts rows 0..rows-1 in arrays of kArray column-wise parameter sets, in one transaction.
inline bool Insert(Target &t, long rows) {
    // The driver reads these arrays at each SQLExecute through the addresses bound below, so they
    // must not be resized after binding.
    std::vector<int32_t> a(kArray);
    std::vector<double> b(kArray);
    std::vector<char> text(kArray * (kTextLength + 1));
    std::vector<SQL_DATE_STRUCT> d(kArray);
    std::vector<SQLLEN> text_len(kArray, SQL_NTS);
    SQLHSTMT s = t.stmt;
    // Autocommit stays off on the connection after Insert returns.
    if (failed(SQLSetConnectAttr(t.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC,
               t.dbc, "autocommit off") ||
        failed(SQLPrepare(s, (SQLCHAR *)"insert into bench values (?, ?, ?, ?)", SQL_NTS), SQL_HANDLE_STMT, s,
               "prepare insert") ||
        failed(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a.data(), 0, nullptr),
               SQL_HANDLE_STMT, s, "bind a") ||
        failed(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, b.data(), 0, nullptr),
               SQL_HANDLE_STMT, s, "bind b") ||
        failed(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kTextLength, 0, text.data(),
                                kTextLength + 1, text_len.data()),
               SQL_HANDLE_STMT, s, "bind t") ||
        failed(SQLBindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, d.data(), 0, nullptr),
               SQL_HANDLE_STMT, s, "bind d"))
        return false;
    for (long first = 0; first < rows; first += kArray) {
        // The last array may be shorter: 2,500 rows go as 1,000, 1,000 and 500, with the set size
        // adjusted before each execute.
        const long n = std::min(kArray, rows - first);
        for (long i = 0; i < n; ++i) {
            a[i] = IntOf(first + i);
            b[i] = DoubleOf(first + i);
            // Texts lie kTextLength + 1 bytes apart, the same stride that was given as buffer
            // length when binding.
            TextOf(first + i, &text[i * (kTextLength + 1)]);
            d[i] = DateOf(first + i);
        }
        if (failed(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)n, 0), SQL_HANDLE_STMT, s, "paramset") ||
            failed(SQLExecute(s), SQL_HANDLE_STMT, s, "insert"))
            return false;
    }
    // The bound arrays die with this function, so the bindings go first; a set size left at n
    // would run the statement's next parameterized execute n times.
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
    return t.Commit();
}

}  // namespace bench_odbc
