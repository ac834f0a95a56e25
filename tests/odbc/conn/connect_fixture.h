// One test process's world for connections: a private ODBC configuration with a data source
// "stores" and a "Default" section, and a private data directory of the embedded server with
// the server "srv" (user alice) and its databases "stores" (logged) and "ansidb" (ANSI).
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <string>

#include "esql/esql_control.h"
#include "odbc/conn/connection.h"
#include "odbc/conn/ini_fixture.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "zelprompt/zelprompt.h"

inline constexpr char kPassword[] = "pw-of-alice";

class ConnectWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ini.Write("user.ini",
                  "[ODBC Data Sources]\nstores = Quorvane Vusk for Informix 2000\n\n"
                  "[stores]\nDatabase = stores\nInfServer = srv\nLastUser = alice\nFetchBufferSize = 25\n\n"
                  "[Default]\nDatabase = ansidb\nInfServer = srv\nHost = dbhost\n");
        setenv("IFX_EMBED_DATA", ini.Path("data").c_str(), 1);
        unsetenv("INFORMIXSERVER");
        ASSERT_EQ(esqlctl_create_server("srv", 1), 0);
        ASSERT_EQ(esqlctl_set_user("srv", "alice", kPassword), 0);
        ASSERT_EQ(esqlctl_create_database("srv", "stores", ESQLCTL_DB_LOG), 0);
        ASSERT_EQ(esqlctl_create_database("srv", "ansidb", ESQLCTL_DB_ANSI), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override {
        ZelSetPromptHook(nullptr, nullptr);
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
    }

    // SQLDriverConnect (narrow) with a completed string of up to 1023 bytes.
    SQLRETURN DriverConnect(const std::string &in, SQLUSMALLINT mode, std::string *out = nullptr,
                            SQLSMALLINT size = 1024, SQLSMALLINT *full = nullptr) {
        SQLCHAR buf[1024] = "";
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, buf, size, &len, mode);
        if (out) *out = reinterpret_cast<char *>(buf);
        if (full) *full = len;
        return rc;
    }
    SQLRETURN Connect(const char *dsn, const char *uid, const char *pwd) {
        return SQLConnect(dbc, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)uid, SQL_NTS, (SQLCHAR *)pwd, SQL_NTS);
    }
    std::string Good() const { return std::string("DSN=stores;UID=alice;PWD=") + kPassword; }

    // SQLSTATE of record 1 ("no data" when there is none), read in place.
    static std::string State(SQLSMALLINT type, SQLHANDLE h, std::string *message = nullptr) {
        SQLCHAR state[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
        if (message) *message = reinterpret_cast<char *>(text);
        if (rc == SQL_NO_DATA) return "no data";
        return reinterpret_cast<char *>(state);
    }

    // The record behind a connection handle (white-box checks of what no call reads back).
    static ifx::odbc::ConnRecord *ConnOf(SQLHDBC h) {
        uint32_t id = 0;
        if (!ifx::odbc::HandleIdOf(h, &id)) return nullptr;
        return HandleLookupAs<ifx::odbc::ConnRecord>(&ifx::odbc::g_conn_table, id);
    }

    IniFolder ini;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};
