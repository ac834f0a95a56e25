// The driver's main paths through unixODBC beside Debian's SQLite ODBC driver over the same
// rows, in one process: inserting the rows with parameter arrays of 1,000, fetching them with
// bound columns and with SQLGetData, and a trivial call (SQLNumResultCols) repeated. The rows
// have four columns: integer, double, 20-character text, date. CPU time of the whole process is
// measured (both databases run inside it), the fastest of three runs for each read, and each
// ratio is compared with its target.
// Usage: odbc_bench [rows] [trivial calls]; exits 1 when a step fails or a ratio misses its
// target.
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "esql/esql_control.h"
#include "odbc_bench_rows.h"
#include "../private_odbc_config.h"

namespace {

using namespace bench_odbc;

const char kSelect[] = "select a, b, t, d from bench";

// Every row through SQLFetch, its four columns bound or read with SQLGetData.
bool FetchAll(Target &t, bool bound, long long *sum, long *count) {
    SQLHSTMT s = t.stmt;
    int32_t a = 0;
    double b = 0;
    char text[kTextLength + 1];
    SQL_DATE_STRUCT d{};
    SQLLEN lengths[4] = {};
    if (!t.Run(kSelect)) return false;
    if (bound) {
        SQLBindCol(s, 1, SQL_C_SLONG, &a, 0, &lengths[0]);
        SQLBindCol(s, 2, SQL_C_DOUBLE, &b, 0, &lengths[1]);
        SQLBindCol(s, 3, SQL_C_CHAR, text, sizeof text, &lengths[2]);
        SQLBindCol(s, 4, SQL_C_TYPE_DATE, &d, 0, &lengths[3]);
    }
    SQLRETURN rc;
    while ((rc = SQLFetch(s)) == SQL_SUCCESS) {
        if (!bound && (!SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &a, 0, &lengths[0])) ||
                       !SQL_SUCCEEDED(SQLGetData(s, 2, SQL_C_DOUBLE, &b, 0, &lengths[1])) ||
                       !SQL_SUCCEEDED(SQLGetData(s, 3, SQL_C_CHAR, text, sizeof text, &lengths[2])) ||
                       !SQL_SUCCEEDED(SQLGetData(s, 4, SQL_C_TYPE_DATE, &d, 0, &lengths[3]))))
            return !failed(SQL_ERROR, SQL_HANDLE_STMT, s, "get data");
        *sum += Checksum(a, b, text, d);
        ++*count;
    }
    SQLFreeStmt(s, SQL_UNBIND);
    SQLFreeStmt(s, SQL_CLOSE);
    return rc == SQL_NO_DATA || !failed(rc, SQL_HANDLE_STMT, s, "fetch");
}

// SQLNumResultCols on an executed query, calls times.
bool Trivial(Target &t, long calls, long long *sum) {
    if (!t.Run(kSelect)) return false;
    SQLSMALLINT n = 0;
    for (long i = 0; i < calls; ++i) {
        if (SQLNumResultCols(t.stmt, &n) != SQL_SUCCESS) return !failed(SQL_ERROR, SQL_HANDLE_STMT, t.stmt, "count");
        *sum += n;
    }
    SQLFreeStmt(t.stmt, SQL_CLOSE);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long calls = argc > 2 ? std::atol(argv[2]) : 10000000;
    char tmpl[] = "/tmp/ifx-odbc-bench-XXXXXX";
    if (rows <= 0 || calls <= 0 || !mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    if (!UsePrivateOdbcConfig(dir,
                              "[ifxbench]\nDriver = " IFX_BENCH_DRIVER "\nThreading = 0\n\n"
                              "[sqlitebench]\nDriver = " IFX_BENCH_SQLITE_DRIVER "\n",
                              ""))
        return 1;
    if (esqlctl_create_server("bench", 1) != 0 || esqlctl_create_database("bench", "benchdb", ESQLCTL_DB_LOG) != 0)
        return 1;

    Target ifx, lite;
    ifx.name = "ifxdrv";
    lite.name = "sqliteodbc";
    bool ok = ifx.Open("DRIVER={ifxbench};DATABASE=benchdb;INFSERVER=bench") &&
              lite.Open("DRIVER={sqlitebench};Database=" + dir + "/bench.sqlite") &&
              ifx.Run("create table bench (a integer, b float, t varchar(20), d date)") && ifx.Commit() &&
              lite.Run("create table bench (a integer, b double, t varchar(20), d date)");

    struct Step {
        const char *name;
        double target;
        int runs;  // the fastest run counts: other work on the machine only ever adds time
        std::function<bool(Target &, long long *, long *)> run;
    };
    const Step steps[] = {
        {"insert, parameter arrays of 1,000", 1.0, 1,
         [&](Target &t, long long *, long *n) { return (*n = rows), Insert(t, rows); }},
        {"fetch, bound columns", 0.6, 3,
         [](Target &t, long long *sum, long *n) { return FetchAll(t, true, sum, n); }},
        {"fetch, SQLGetData", 0.8, 3, [](Target &t, long long *sum, long *n) { return FetchAll(t, false, sum, n); }},
        {"SQLNumResultCols", 1.2, 3,
         [&](Target &t, long long *sum, long *n) { return (*n = calls), Trivial(t, calls, sum); }},
    };
    int status = ok ? 0 : 1;
    if (ok) std::printf("%ld rows of (integer, double, 20-character text, date); CPU seconds\n", rows);
    for (const Step &step : steps) {
        if (!ok) break;
        long long sums[2] = {0, 0};
        long counts[2] = {0, 0};
        double took[2] = {1e300, 1e300};
        Target *targets[2] = {&ifx, &lite};
        for (int run = 0; run < step.runs && ok; ++run) {
            for (int k = 0; k < 2 && ok; ++k) {
                sums[k] = counts[k] = 0;
                const double t0 = cpu_seconds();
                ok = step.run(*targets[k], &sums[k], &counts[k]);
                took[k] = std::min(took[k], cpu_seconds() - t0);
            }
        }
        if (!ok) break;
        if (sums[0] != sums[1] || counts[0] != counts[1]) {
            std::fprintf(stderr, "odbc_bench: %s: the drivers disagree (%lld/%ld, %lld/%ld)\n", step.name, sums[0],
                         counts[0], sums[1], counts[1]);
            ok = false;
            break;
        }
        const double ratio = took[0] / took[1];
        const bool within = ratio <= step.target;
        std::printf("%-36s ifxdrv %7.3f  sqliteodbc %7.3f  ratio %5.2f (target %.1f) %s\n", step.name, took[0],
                    took[1], ratio, step.target, within ? "ok" : "MISSED");
        if (!within) status = 1;
    }
    ifx.Close();
    lite.Close();
    esqlctl_drop_server("bench");
    unlink((dir + "/bench.sqlite").c_str());
    rmdir((dir + "/data").c_str());
    unlink((dir + "/odbcinst.ini").c_str());
    unlink((dir + "/odbc.ini").c_str());
    rmdir(dir.c_str());
    return ok ? status : 1;
}
