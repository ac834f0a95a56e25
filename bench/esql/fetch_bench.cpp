// Reads 1,000,000 rows of four columns through prepare, declare, open and fetch of the
// embedded server, and the same rows with SQLite's own API, and compares the CPU time.
// Usage: esql_fetch_bench [rows]; exits 1 when the runtime costs more than 2 times as much.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_server.h"

namespace {

// Both readers add this up for each row, so main can tell whether they saw the same values. Of b
// only the character at index 4 counts, the 'n' of "row number" (110). Row 3 is (3, "row number
// 3", 1.5, 3) and gives 3 + 3 + 1 + 110 = 117, the fraction of c being cut off.
long long checksum(const BenchRow &r) { return r.a + r.d + static_cast<long long>(r.c) + static_cast<unsigned char>(r.b[4]); }

double read_sqlite(const std::string &path, long long &sum, long &rows) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The clock starts once the file is open, as read_runtime starts its own on a connection that
    // already exists; preparing and finalizing count on both sides.
    double t0 = cpu_seconds();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "select a, b, c, d from b", -1, &st, nullptr);
    BenchRow r;
    sum = 0;
    rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        r.a = sqlite3_column_int(st, 0);
        const unsigned char *t = sqlite3_column_text(st, 1);
        size_t n = static_cast<size_t>(sqlite3_column_bytes(st, 1));
        // b holds 48 bytes, so at most 47 are copied and the terminator always fits. The copy is
        // needed because SQLite's text pointer is good only until the next step.
        if (n > sizeof r.b - 1)
            n = sizeof r.b - 1;
        std::memcpy(r.b, t, n);
        r.b[n] = 0;
        r.c = sqlite3_column_double(st, 2);
        r.d = sqlite3_column_int(st, 3);
        sum += checksum(r);
        ++rows;
    }
    sqlite3_finalize(st);
    double t = cpu_seconds() - t0;
    sqlite3_close(db);
    return t;
}

double read_runtime(long long &sum, long &rows) {
    double t0 = cpu_seconds();
    esql_prepare(1, "bench_st", "select a, b, c, d from b", 0, 0, -1, 0, 0);
    // The new cursor is tied to the prepared statement here; it is then looked up again by name to
    // get the handle that open and fetch take.
    esql_declare(esql_find(1, "bench_cur", ESQL_FIND_NEWCURSOR), esql_find(1, "bench_st", ESQL_FIND_DECLSTMT),
                 ESQL_CURSOR_HOLD);
    esql_stmt *cur = esql_find(1, "bench_cur", ESQL_FIND_CURSOR);
    esql_open(cur, nullptr);
    BenchRow r;
    sum = 0;
    rows = 0;
    // The loop ends on any nonzero code, end of data and error alike. A read cut short shows in
    // main as differing row counts or checksums.
    while (esql_fetch(cur, &r.da) == 0) {
        sum += checksum(r);
        ++rows;
    }
    esql_close("bench_cur");
    esql_free("bench_cur");
    esql_free("bench_st");
    return cpu_seconds() - t0;
}

} // namespace

int main(int argc, char **argv) {
    long want = argc > 1 ? std::atol(argv[1]) : 1000000;
    BenchServer server(ESQLCTL_DB_NOLOG);
    if (!server.ok)
        return 2;
    esql_execute_immediate("create table b (a integer, b varchar(40), c float, d integer)");
    // s counts x from 1 to want, and each x makes one row; d starts again at 0 on every thousandth
    // row. The first select stands outside the limit, so even a want of 0 yields one row.
    std::string fill = "insert into b with recursive s(x) as (select 1 union all select x + 1 from s where x < " +
                       std::to_string(want) + ") select x, 'row number ' || x, x * 0.5, x % 1000 from s";
    if (esql_execute_immediate(fill.c_str()) != 0) {
        std::fprintf(stderr, "fill failed: %d\n", esql_sqlca_get()->sqlcode);
        return 2;
    }
    std::string path = server.database_file();
    // Larger than any real run, so the first round replaces both.
    double best_sqlite = 1e9, best_runtime = 1e9;
    long long s1 = 0, s2 = 0;
    long r1 = 0, r2 = 0;
    for (int round = 0; round < 3; ++round) {
        double a = read_sqlite(path, s1, r1), b = read_runtime(s2, r2);
        best_sqlite = a < best_sqlite ? a : best_sqlite;
        best_runtime = b < best_runtime ? b : best_runtime;
    }
    double ratio = best_runtime / best_sqlite;
    std::printf("rows %ld/%ld, checksums %s\n", r1, r2, s1 == s2 ? "equal" : "DIFFER");
    std::printf("sqlite3 API  %.3f s CPU\nembedded     %.3f s CPU\nratio        %.2f (limit 2.00)\n", best_sqlite,
                best_runtime, ratio);
    return (s1 == s2 && r1 == r2 && ratio <= 2.0) ? 0 : 1;
}
