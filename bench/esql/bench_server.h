// What the embedded server's benchmarks share: the process's CPU clock, and a server with
// one database in a scratch data directory, connected on the calling thread.
#pragma once

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "esql/esql.h"
#include "esql/esql_control.h"

inline double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct BenchServer {
    char dir[32] = "/tmp/esqlbench.XXXXXX";
    bool ok = false;
    explicit BenchServer(int kind) {
        if (!mkdtemp(dir))
            return;
        setenv("IFX_EMBED_DATA", dir, 1);
        if (esqlctl_create_server("bench", 1) || esqlctl_create_database("bench", "benchdb", kind))
            return;
        std::strcpy(esql_login_get()->server, "bench");
        ok = esql_connect(1, 0, "benchdb", "bench_conn", nullptr, 1) == 0;
    }
    ~BenchServer() {
        esql_disconnect(2, nullptr, 0, 0);
        esqlctl_drop_server("bench");
        rmdir(dir);
    }
    std::string database_file() const { return std::string(dir) + "/bench/benchdb.ifxdb"; }
};

// The benchmarks' rows: a (integer), b (varchar(40)), c (float), d (integer), with host
// variables over them in that order.
struct BenchRow {
    int32_t a = 0, d = 0;
    double c = 0;
    char b[48] = {};
    int16_t ind[4] = {};
    esql_sqlvar vars[4] = {};
    esql_sqlda da{};
    BenchRow() {
        vars[0] = {ESQL_CINTTYPE, 4, reinterpret_cast<char *>(&a), &ind[0], nullptr, nullptr, 0, 0, nullptr};
        vars[1] = {ESQL_CSTRINGTYPE, sizeof b, b, &ind[1], nullptr, nullptr, 0, 0, nullptr};
        vars[2] = {ESQL_CDOUBLETYPE, 8, reinterpret_cast<char *>(&c), &ind[2], nullptr, nullptr, 0, 0, nullptr};
        vars[3] = {ESQL_CINTTYPE, 4, reinterpret_cast<char *>(&d), &ind[3], nullptr, nullptr, 0, 0, nullptr};
        da.sqld = 4;
        da.sqlvar = vars;
    }
    BenchRow(const BenchRow &) = delete;
    void fill(long n) {  // the row n
        a = static_cast<int32_t>(n);
        d = static_cast<int32_t>(n % 1000);
        c = static_cast<double>(n) * 0.5;
        std::snprintf(b, sizeof b, "row number %ld", n);
    }
};
