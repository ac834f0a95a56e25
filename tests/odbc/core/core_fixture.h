// A small set of live handles on the scripted table: one environment, one open connection
// and two statements. Freed through the environment at the end.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "fake_agent.h"

class CoreHandles : public ::testing::Test {
protected:
    void SetUp() override {
        fake::g_script = &script;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        fake::Open(dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt2), SQL_SUCCESS);
    }
    void TearDown() override {
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        fake::g_script = nullptr;
    }

    // SQLSTATE and message of record 1 of a handle (read, not consumed).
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

    fake::Script script;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLHSTMT stmt2 = SQL_NULL_HSTMT;
};
