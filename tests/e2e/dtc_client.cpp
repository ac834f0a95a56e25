// An application of the stand-in coordinator through the Driver Manager: two connections, to
// the databases stores and accounts, enlisted in one transaction after another with
// SQL_ATTR_ENLIST_IN_DTC. Commit, abort, a statement that waits while the branches are in doubt,
// a disconnect refused before the commit, a failing prepare and a failing commit (the embedded
// server's control interface) that the coordinator's recovery completes. Rows are counted on
// fresh connections.
//   dtc_client <stores dsn> <accounts dsn> <password>
// Exit status 0 when every check held.
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "dtc/coordinator.h"
#include "esql/esql_control.h"

namespace {

int failures = 0;
std::string g_user_password;

void Expect(bool ok, const std::string &what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

std::string State(SQLHDBC dbc) {
    SQLCHAR state[6] = "", text[256];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &len);
    return reinterpret_cast<char *>(state);
}

SQLHENV env = SQL_NULL_HENV;

SQLHDBC Connect(const std::string &dsn) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string text = "DSN=" + dsn + ";UID=alice;PWD=" + g_user_password;
    const SQLRETURN rc =
        SQLDriverConnect(dbc, nullptr, (SQLCHAR *)text.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) Expect(false, "connect to " + dsn + " " + State(dbc));
    return dbc;
}

void Close(SQLHDBC dbc) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// Runs the statement; a query's first value, else "" (or "error").
std::string Run(SQLHDBC dbc, const char *sql) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) return "error";
    std::string out;
    if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR *)sql, SQL_NTS))) {
        out = "error";
    } else {
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        char value[64] = "";
        SQLLEN ind = 0;
        if (cols > 0 && SQLFetch(st) == SQL_SUCCESS &&
            SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, value, sizeof value, &ind)))
            out = value;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
}

std::string Rows(const std::string &dsn) {
    SQLHDBC dbc = Connect(dsn);
    const std::string n = Run(dbc, "select count(*) from t");
    Close(dbc);
    return n;
}

SQLRETURN Enlist(SQLHDBC dbc, dtc::ITransaction *t) {
    return SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, reinterpret_cast<SQLPOINTER>(t), SQL_IS_POINTER);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <stores dsn> <accounts dsn> <password>\n", argv[0]);
        return 2;
    }
    const std::string stores = argv[1], accounts = argv[2];
    g_user_password = argv[3];
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC a = Connect(stores), b = Connect(accounts);
    Run(a, "create table t (a int)");
    Run(b, "create table t (a int)");

    struct Case {
        const char *name;
        bool commit;
        int service;  // a runtime XA service whose second call answers XAER_RMERR, or 0
        const char *rows;
    };
    const Case cases[] = {
        {"commit", true, 0, "1 1"},
        {"abort", false, 0, "0 0"},
        {"a failing prepare aborts", true, ESQLCTL_XA_PREPARE, "0 0"},
        {"a failing commit is recovered", true, ESQLCTL_XA_COMMIT, "1 1"},
    };
    // One transaction after another on the same two connections.
    for (const Case &c : cases) {
        Run(a, "delete from t");
        Run(b, "delete from t");
        dtc::ITransaction *t = dtc::BeginTransaction();
        Expect(Enlist(a, t) == SQL_SUCCESS && Enlist(b, t) == SQL_SUCCESS, std::string(c.name) + ": enlisted " + State(a));
        Expect(Run(a, "insert into t values (1)").empty() && Run(b, "insert into t values (2)").empty(),
               std::string(c.name) + ": inserted");
        if (c.service) esqlctl_fault(c.service, 2, -3, 0, nullptr);
        if (c.commit)
            t->Commit(0, 0, 0);
        else
            t->Abort(nullptr, 0, 0);
        esqlctl_clear_faults();
        Expect(Rows(stores) + " " + Rows(accounts) == c.rows, std::string(c.name) + ": rows " + c.rows);
        t->Release();
    }

    // While the branches are in doubt a statement waits; a disconnect before the commit is
    // refused and the connection stays.
    Run(a, "delete from t");
    Run(b, "delete from t");
    dtc::ITransaction *t = dtc::BeginTransaction();
    Expect(Enlist(a, t) == SQL_SUCCESS && Enlist(b, t) == SQL_SUCCESS, "enlisted again");
    Run(a, "insert into t values (1)");
    Run(b, "insert into t values (2)");
    Expect(SQLDisconnect(b) == SQL_ERROR && State(b) == "25000", "a disconnect before the commit answers 25000");
    dtc::PauseBetweenPhases(true);
    auto commit = std::async(std::launch::async, [t] { return t->Commit(0, 0, 0); });
    Expect(dtc::WaitPaused(10000), "the coordinator paused between its phases");
    auto statement = std::async(std::launch::async, [a] { return Run(a, "select count(*) from t"); });
    Expect(statement.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout,
           "a statement waits while the branch is in doubt");
    dtc::ResumeCommit();
    Expect(commit.get() == dtc::kS_OK, "the commit");
    Expect(statement.get() != "error", "the statement ran after the commit");
    Expect(Rows(stores) + " " + Rows(accounts) == "1 1", "rows 1 1 after the paused commit");
    Expect(Run(b, "select count(*) from t") == "1", "the refused disconnect left the connection usable");
    t->Release();
    Close(a);
    Close(b);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return failures ? 1 : 0;
}
