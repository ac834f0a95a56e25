// Inserts 1,000,000 rows of four columns through one prepared INSERT with parameter
// markers of the embedded server, and the same rows through a prepared statement of
// SQLite's own API, each in one transaction, and compares the CPU time.
// Usage: esql_insert_bench [rows]; exits 1 when the runtime costs more than 2 times as much.
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "bench_server.h"

namespace {

double write_sqlite(const std::string &path, long rows) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE b (a INTEGER, b TEXT, c REAL, d INTEGER)", nullptr, nullptr,
                 nullptr);
    double t0 = cpu_seconds();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO b VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    // One transaction spans all the rows; without it SQLite would commit each insert by itself,
    // and the commits would dominate the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    BenchRow r;
    for (long n = 1; n <= rows; ++n) {
        r.fill(n);
        sqlite3_bind_int(st, 1, r.a);
        // SQLITE_STATIC makes SQLite use r.b in place instead of copying it. That holds because
        // fill does not change the buffer again until the row has been stepped and the statement
        // reset.
        sqlite3_bind_text(st, 2, r.b, -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, r.c);
        sqlite3_bind_int(st, 4, r.d);
        sqlite3_step(st);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    double t = cpu_seconds() - t0;
    sqlite3_close(db);
    return t;
}

double write_runtime(long rows, bool &ok) {
    // Creating and dropping the table stay outside the clock, as the create does in write_sqlite.
    // The drop lets the next round create b again.
    esql_execute_immediate("create table b (a integer, b varchar(40), c float, d integer)");
    double t0 = cpu_seconds();
    BenchRow r;
    esql_prepare(1, "bench_ins", "insert into b values (?, ?, ?, ?)", 0, 0, -1, 0, 0);
    esql_stmt *st = esql_find(1, "bench_ins", ESQL_FIND_STMT);
    ok = esql_begin_work(1) == 0;
    // The first failure ends the loop, skips the commit and, through ok, stops main's rounds as
    // well.
    for (long n = 1; n <= rows && ok; ++n) {
        r.fill(n);
        ok = esql_execute(st, &r.da) == 0;
    }
    ok = ok && esql_commit_work() == 0;
    esql_free("bench_ins");
    double t = cpu_seconds() - t0;
    esql_execute_immediate("drop table b");
    return t;
}

} // namespace

int main(int argc, char **argv) {
    long want = argc > 1 ? std::atol(argv[1]) : 1000000;
    BenchServer server(ESQLCTL_DB_LOG);
    if (!server.ok)
        return 2;
    double best_sqlite = 1e9, best_runtime = 1e9;
    bool ok = true;
    for (int round = 0; round < 3 && ok; ++round) {
        std::string path = std::string(server.dir) + "/plain" + std::to_string(round) + ".db";
        double a = write_sqlite(path, want), b = write_runtime(want, ok);
        // ~BenchServer removes the directory with rmdir, which needs it empty, so the round's
        // database goes, along with the two side files that WAL mode can leave next to it.
        unlink(path.c_str());
        unlink((path + "-wal").c_str());
        unlink((path + "-shm").c_str());
        // A failed round may put a short time in best_runtime, but main returns 2 before the ratio
        // is worked out.
        best_sqlite = a < best_sqlite ? a : best_sqlite;
        best_runtime = b < best_runtime ? b : best_runtime;
    }
    if (!ok) {
        std::fprintf(stderr, "insert failed: %d\n", esql_sqlca_get()->sqlcode);
        return 2;
    }
    double ratio = best_runtime / best_sqlite;
    std::printf("rows %ld\n", want);
    std::printf("sqlite3 API  %.3f s CPU\nembedded     %.3f s CPU\nratio        %.2f (limit 2.00)\n", best_sqlite,
                best_runtime, ratio);
    return ratio <= 2.0 ? 0 : 1;
}
