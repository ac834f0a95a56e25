// A static cursor over 1,000,000 rows (integer, double, 20-character text, date) through
// unixODBC, rowset 100: FIRST, then NEXT to the end and PRIOR back to the start, against a
// forward-only fetch of the same rows with the same rowset in the same run. Reports the CPU of
// both and the peak resident size of the static pass (VmHWM, reset before it starts).
// Usage: static_cursor_bench [rows]; exits 1 when a step fails, the static pass needs more
// than 3 times the forward-only CPU or its peak resident size reaches 64 MB.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "esql/esql_control.h"
#include "odbc_bench_rows.h"
#include "../private_odbc_config.h"

namespace {

using namespace bench_odbc;

constexpr SQLULEN kRowset = 100;

// Column-wise arrays of one rowset.
struct Rowset {
    int32_t a[kRowset];
    double b[kRowset];
    char t[kRowset][kTextLength + 1];
    SQL_DATE_STRUCT d[kRowset];
    SQLLEN len[4][kRowset];
    SQLULEN fetched = 0;
    SQLUSMALLINT status[kRowset];

    bool Bind(SQLHSTMT s) {
        return SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0)) &&
               SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) &&
               SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0)) &&
               SQL_SUCCEEDED(SQLBindCol(s, 1, SQL_C_SLONG, a, 0, len[0])) &&
               SQL_SUCCEEDED(SQLBindCol(s, 2, SQL_C_DOUBLE, b, 0, len[1])) &&
               SQL_SUCCEEDED(SQLBindCol(s, 3, SQL_C_CHAR, t, kTextLength + 1, len[2])) &&
               SQL_SUCCEEDED(SQLBindCol(s, 4, SQL_C_TYPE_DATE, d, 0, len[3]));
    }
    long long Sum() const {
        long long sum = 0;
        for (SQLULEN i = 0; i < fetched; ++i) sum += Checksum(a[i], b[i], t[i], d[i]);
        return sum;
    }
};

// Reads the whole result rowset by rowset in one direction; false on a failure.
bool Pass(SQLHSTMT s, Rowset &r, SQLSMALLINT first, SQLSMALLINT then, long long *sum, long *rows) {
    SQLRETURN rc = SQLFetchScroll(s, first, 0);
    while (rc == SQL_SUCCESS) {
        *sum += r.Sum();
        *rows += static_cast<long>(r.fetched);
        rc = SQLFetchScroll(s, then, 0);
    }
    return rc == SQL_NO_DATA || !failed(rc, SQL_HANDLE_STMT, s, "fetch");
}

bool Read(Target &t, SQLULEN cursorType, bool back, long long *sum, long *rows) {
    // A fresh statement: the cursor type is set before anything is prepared on it.
    SQLFreeHandle(SQL_HANDLE_STMT, t.stmt);
    if (failed(SQLAllocHandle(SQL_HANDLE_STMT, t.dbc, &t.stmt), SQL_HANDLE_DBC, t.dbc, "stmt")) return false;
    SQLHSTMT s = t.stmt;
    Rowset r{};
    if (failed(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursorType, 0), SQL_HANDLE_STMT, s, "cursor type") ||
        !r.Bind(s) || !t.Run("select a, b, t, d from bench order by a"))
        return false;
    const SQLSMALLINT first = cursorType == SQL_CURSOR_STATIC ? SQL_FETCH_FIRST : SQL_FETCH_NEXT;
    bool ok = Pass(s, r, first, SQL_FETCH_NEXT, sum, rows);
    if (ok && back) ok = Pass(s, r, SQL_FETCH_PRIOR, SQL_FETCH_PRIOR, sum, rows);
    SQLFreeStmt(s, SQL_CLOSE);
    SQLFreeStmt(s, SQL_UNBIND);
    return ok;
}

long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace

int main(int argc, char **argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    char tmpl[] = "/tmp/ifx-static-bench-XXXXXX";
    if (rows <= 0 || !mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    setenv("TMPDIR", dir.c_str(), 1);
    if (!UsePrivateOdbcConfig(dir, "[ifxbench]\nDriver = " IFX_BENCH_DRIVER "\nThreading = 0\n", "") ||
        esqlctl_create_server("bench", 1) != 0 || esqlctl_create_database("bench", "benchdb", ESQLCTL_DB_LOG) != 0)
        return 1;
    Target ifx;
    ifx.name = "ifxdrv";
    bool ok = ifx.Open("DRIVER={ifxbench};DATABASE=benchdb;INFSERVER=bench") &&
              ifx.Run("create table bench (a integer, b float, t varchar(20), d date)") && ifx.Commit() &&
              Insert(ifx, rows);
    long long forwardSum = 0, staticSum = 0;
    long forwardRows = 0, staticRows = 0;
    double forward = 0, scrolled = 0;
    long peak = -1;
    if (ok) {
        double t0 = cpu_seconds();
        ok = Read(ifx, SQL_CURSOR_FORWARD_ONLY, false, &forwardSum, &forwardRows);
        forward = cpu_seconds() - t0;
        ResetPeak();
        t0 = cpu_seconds();
        ok = ok && Read(ifx, SQL_CURSOR_STATIC, true, &staticSum, &staticRows);
        scrolled = cpu_seconds() - t0;
        peak = PeakKilobytes();
    }
    int status = ok ? 0 : 1;
    if (ok && (staticRows != 2 * forwardRows || staticSum != 2 * forwardSum || forwardRows != rows)) {
        std::fprintf(stderr, "static_cursor_bench: the passes disagree (%ld rows forward, %ld static)\n", forwardRows,
                     staticRows);
        status = 1;
    }
    if (ok) {
        const double ratio = scrolled / forward;
        std::printf("%ld rows, rowset %lu: forward-only %.3f s CPU; static FIRST, NEXT to the end, PRIOR back %.3f s "
                    "CPU (ratio %.2f, target 3.0); static peak resident %ld kB (target below 65536)\n",
                    rows, static_cast<unsigned long>(kRowset), forward, scrolled, ratio, peak);
        if (ratio > 3.0 || peak < 0 || peak >= 65536) status = 1;
    }
    ifx.Close();
    esqlctl_drop_server("bench");
    for (const char *f : {"/odbcinst.ini", "/odbc.ini"}) unlink((dir + f).c_str());
    rmdir((dir + "/data").c_str());
    rmdir(dir.c_str());
    return status;
}
