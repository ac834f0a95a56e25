// The cost of SQLColumns, SQLStatistics and SQLPrimaryKeys of one table (five columns, a
// two-column primary key, an index) in a database of 10 tables and in one of 2,000, through the
// agent's catalog operations and fetch over the embedded server.
// Usage: catalog_bench [tables] [rounds]; exits 1 when the large catalog costs more than 2 times
// as much as the small one.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "drv_inf/agent_op_table.h"
#include "esql/esql_control.h"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const AgentOps *ops = &InfOpTable;

bool Run(AgentHandle k, const std::string &sql) {
    return AgentCall<&AgentOps::DRV_Prepare>(ops, k, sql.c_str()) == 0 && AgentCall<&AgentOps::DRV_Execute>(ops, k) == 0;
}

// Makes `tables` tables t0 ... in the database; false on failure.
bool MakeTables(AgentHandle conn, int tables) {
    AgentHandle k = 0;
    if (AgentCall<&AgentOps::DRV_AllocCursor>(ops, conn, &k) != 0) return false;
    bool ok = Run(k, "begin work");
    for (int i = 0; ok && i < tables; ++i) {
        const std::string t = "t" + std::to_string(i);
        ok = Run(k, "create table " + t + " (a integer not null, b smallint not null, c varchar(40), d date, " +
                        "e decimal(10,2), primary key (a, b))") &&
             Run(k, "create index " + t + "_c on " + t + " (c, d)");
    }
    ok = ok && Run(k, "commit work");
    AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    return ok;
}

// Rows of the cursor's result, fetched as the ODBC layer does.
long FetchAll(AgentHandle k) {
    long rows = 0;
    for (;;) {
        Dataset ds{};
        const int32_t rc = AgentCall<&AgentOps::DRV_Fetch>(ops, k, 60, &ds);
        const uint32_t got = ds.rowsFilled;
        DatasetFree(&ds);
        if (rc != 0 || got == 0) return rc != 0 ? -1 : rows;
        rows += got;
    }
}

template <auto Slot>
long Catalog(AgentHandle k, const char *table, uint16_t value) {
    char empty[] = "", percent[] = "%";
    CatalogArgs args{};
    args.names[kCatQualifier] = empty;
    args.names[kCatOwner] = empty;
    args.names[kCatName] = const_cast<char *>(table);
    args.names[kCatColumn] = percent;
    args.values[0] = value;
    if (AgentCall<Slot>(ops, k, &args) != 0) return -1;
    return FetchAll(k);
}

struct Timing {
    double columns = 0, statistics = 0, keys = 0;
    bool ok = true;
};

// Times `rounds` rounds of each call on table t5 of a database with `tables` tables.
Timing Measure(AgentHandle server, const std::string &db, int tables, int rounds) {
    Timing t;
    esqlctl_create_database("bench", db.c_str(), ESQLCTL_DB_LOG);
    ConnectInfo ci{};
    const std::string path = db + "@bench";
    ci.databasePath = path.c_str();
    ci.userName = "";
    ci.password = "";
    AgentHandle conn = 0, k = 0;
    if (AgentCall<&AgentOps::DRV_Connect>(ops, server, &ci, &conn) != 0 || !MakeTables(conn, tables) ||
        AgentCall<&AgentOps::DRV_AllocCursor>(ops, conn, &k) != 0) {
        fprintf(stderr, "catalog_bench: the database of %d tables could not be made\n", tables);
        t.ok = false;
        return t;
    }
    auto time = [&](auto call, long want, double *total) {
        for (int r = 0; r < rounds; ++r) {
            const double t0 = cpu_seconds();
            const long rows = call();
            *total += cpu_seconds() - t0;
            if (rows != want) {
                fprintf(stderr, "catalog_bench: %ld rows where %ld were due\n", rows, want);
                t.ok = false;
            }
        }
    };
    time([&] { return Catalog<&AgentOps::DRV_DDColumns>(k, "t5", 0); }, 5, &t.columns);
    time([&] { return Catalog<&AgentOps::DRV_DDStatistics>(k, "t5", 1); }, 4, &t.statistics);
    time([&] { return Catalog<&AgentOps::DRV_DDPrimaryKeys>(k, "t5", 0); }, 2, &t.keys);
    AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    AgentCall<&AgentOps::DRV_EndConnect>(ops, conn);
    return t;
}

}  // namespace

int main(int argc, char **argv) {
    const int large = argc > 1 ? atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 100;
    char dir[] = "/tmp/catalogbench.XXXXXX";
    if (!mkdtemp(dir)) return 2;
    setenv("IFX_EMBED_DATA", dir, 1);
    setenv("HOME", dir, 1);
    esqlctl_create_server("bench", 1);
    AllocServerRecord record{};
    AgentHandle server = 0;
    char name[32];
    int16_t length = 0;
    // Asking the agent's name is what makes it ready, as the ODBC layer does at connect.
    if (AgentCall<&AgentOps::DRV_AllocServer>(ops, &record, &server) != 0 ||
        AgentCall<&AgentOps::DRV_GetInfo>(ops, server, Info::kAgentName, name, 32, &length) != 0)
        return 2;
    const Timing small = Measure(server, "small", 10, rounds);
    const Timing big = Measure(server, "big", large, rounds);
    AgentCall<&AgentOps::DRV_FreeServer>(ops, server);
    std::filesystem::remove_all(dir);
    if (!small.ok || !big.ok) {
        fprintf(stderr, "catalog_bench: a catalog call failed or gave the wrong rows\n");
        return 2;
    }
    bool within = true;
    auto report = [&](const char *call, double a, double b) {
        const double ratio = b / a;
        printf("%-15s %5d tables: %8.3f ms   %5d tables: %8.3f ms   ratio %.2f\n", call, 10, 1000 * a / rounds, large,
               1000 * b / rounds, ratio);
        within = within && ratio <= 2.0;
    };
    report("SQLColumns", small.columns, big.columns);
    report("SQLStatistics", small.statistics, big.statistics);
    report("SQLPrimaryKeys", small.keys, big.keys);
    return within ? 0 : 1;
}
