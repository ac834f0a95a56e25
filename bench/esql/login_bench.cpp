// Connect and disconnect cycles per second through the ANSI driver and unixODBC, against an
// embedded server without users (local users trusted) and one with users (a password hash to
// check), with 1 and 16 threads. The first login of the process is made before timing.
// Usage: esql_login_bench [driver.so] [seconds per run]; exits 1 when a connect fails or when,
// after the first login, the server with users reaches less than half the other's rate.
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "esql/esql_control.h"
#include "../private_odbc_config.h"

namespace {

const char *const kUser = "alice";
const char *const kPassword = "bench-pw";

bool failed(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
    if (SQL_SUCCEEDED(rc))
        return false;
    SQLCHAR state[6] = "", text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
    std::fprintf(stderr, "login_bench: %s failed: %s %s\n", what, state, text);
    return true;
}

// One connect and disconnect; false (after saying why) when either fails.
bool cycle(SQLHENV env, const std::string &dsn) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (failed(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle"))
        return false;
    bool ok = !failed(SQLConnect(dbc, (SQLCHAR *)dsn.c_str(), SQL_NTS, (SQLCHAR *)kUser, SQL_NTS,
                                 (SQLCHAR *)kPassword, SQL_NTS),
                      SQL_HANDLE_DBC, dbc, "SQLConnect") &&
              !failed(SQLDisconnect(dbc), SQL_HANDLE_DBC, dbc, "SQLDisconnect");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return ok;
}

// Cycles per second of n threads cycling for the given time.
double rate(SQLHENV env, const std::string &dsn, int threads, double seconds) {
    std::atomic<long> done{0};
    std::atomic<bool> broken{false};
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            while (!broken && std::chrono::steady_clock::now() < end) {
                if (!cycle(env, dsn)) {
                    broken = true;
                    return;
                }
                ++done;
            }
        });
    for (auto &t : pool)
        t.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return broken ? -1 : static_cast<double>(done) / took;
}

} // namespace

int main(int argc, char **argv) {
    std::string driver = argc > 1 ? argv[1] : IFX_BENCH_DRIVER;
    double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    char tmpl[] = "/tmp/ifx-login-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;
    if (!UsePrivateOdbcConfig(dir, "[ifxbench]\nDriver = " + driver + "\nThreading = 0\n",
                              "[open]\nDriver = ifxbench\nDatabase = db\nInfServer = open\n\n"
                              "[users]\nDriver = ifxbench\nDatabase = db\nInfServer = users\n"))
        return 1;
    int status = 1;
    if (esqlctl_create_server("open", 1) == 0 && esqlctl_create_database("open", "db", ESQLCTL_DB_LOG) == 0 &&
        esqlctl_create_server("users", 1) == 0 && esqlctl_set_user("users", kUser, kPassword) == 0 &&
        esqlctl_create_database("users", "db", ESQLCTL_DB_LOG) == 0) {
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        auto t0 = std::chrono::steady_clock::now();
        bool ready = cycle(env, "open") && cycle(env, "users");
        double first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ready) {
            std::printf("first login of the process (both servers): %.1f ms\n", first_ms);
            status = 0;
            for (int threads : {1, 16}) {
                double open = rate(env, "open", threads, seconds), users = rate(env, "users", threads, seconds);
                if (open < 0 || users < 0) {
                    status = 1;
                    break;
                }
                std::printf("%2d thread%s: %8.0f cycles/s without users, %8.0f cycles/s with users (%.0f%%)\n",
                            threads, threads == 1 ? " " : "s", open, users, 100.0 * users / open);
                if (users < open / 2)
                    status = 1;
            }
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0)
        status = 1;
    return status;
}
