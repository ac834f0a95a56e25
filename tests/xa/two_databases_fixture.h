// The world of the distributed-transaction tests: a private ODBC configuration with the data
// sources stores (XaInfo T=1) and accounts, the embedded server srv with the user alice and the
// two logged databases, each with the table t (a int); statements on the test's own runtime
// connection, and the trace named before the driver attaches.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "esql/esql_control.h"
#include "esql/esql_fixture.h"
#include "odbc/conn/ini_fixture.h"

namespace xa_test {

inline constexpr char kPassword[] = "pw-of-alice";

// The ODBC trace's name; the XA trace is the same name with "-xa".
inline const std::string kTraceFile = "/tmp/ifx-xa-test-" + std::to_string(getpid());
[[maybe_unused]] inline const int g_trace_named = setenv("ZEL_DEBUGFILE", kTraceFile.c_str(), 1);

inline std::string FileText(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class TwoDatabases : public ::testing::Test {
protected:
    IniFolder ini;

    void SetUp() override {
        ini.Write("user.ini",
                  "[ODBC Data Sources]\nstores = Quorvane Vusk for Informix 2000\naccounts = Quorvane Vusk for "
                  "Informix 2000\n\n[stores]\nDatabase = stores\nInfServer = srv\nXaInfo = T=1\n\n"
                  "[accounts]\nDatabase = accounts\nInfServer = srv\n");
        setenv("IFX_EMBED_DATA", ini.Path("data").c_str(), 1);
        unsetenv("INFORMIXSERVER");
        ASSERT_EQ(esqlctl_create_server("srv", 1), 0);
        ASSERT_EQ(esqlctl_set_user("srv", "alice", kPassword), 0);
        for (const char *db : {"stores", "accounts"}) {
            ASSERT_EQ(esqlctl_create_database("srv", db, ESQLCTL_DB_LOG), 0);
            ASSERT_EQ(Plain(db, "create table t (a int)"), "0");
        }
    }
    void TearDown() override {
        esqlctl_clear_faults();
        remove(kTraceFile.c_str());
        remove((kTraceFile + "-xa").c_str());
    }

    // A statement on a runtime connection of the test's own; for a query its one value, else
    // its SQLCODE as text.
    static std::string Plain(const char *db, const std::string &sql) {
        esqltest::set_login("srv", "alice", kPassword);
        if (esqltest::connect((std::string(db) + "@srv").c_str(), "plain") != 0) return "no connection";
        std::string out = sql.rfind("select", 0) == 0 ? esqltest::value(sql) : std::to_string(esqltest::run(sql));
        esql_disconnect(0, "plain", 0, 0);
        return out;
    }
    static std::string Rows(const char *db) { return Plain(db, "select count(*) from t"); }
    static std::string XaTrace() { return FileText(kTraceFile + "-xa"); }
};

}  // namespace xa_test
