// Column descriptions and type information against the real agent over the embedded server:
// the type list's columns with the agent's extended attributes, its rows fetched for ODBC 2
// and ODBC 3 applications, and the single-type reads behind the type names.
#include <string>
#include <utility>
#include <vector>

#include "odbc/conn/connect_fixture.h"
#include "odbc/conn/connection.h"
#include "odbc/stmt/statement.h"
#include "odbc/stmt/type_info.h"

namespace {

// Fixture with a live connection and one statement on it. Text and Number each ask for one column
// attribute, TypeList runs a type-list call from SQLGetTypeInfo to the close, and Reconnect swaps
// the handles underneath them for another ODBC version. They share the member stmt, so a test has
// to open or prepare a result on it before asking for attributes.
class AgentColumns : public ConnectWorld {
protected:
    void SetUp() override {
        ConnectWorld::SetUp();
        // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a connect that carries a warning
        // passes. A failed ASSERT in SetUp keeps the test body from running without a statement.
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(Good(), SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    std::string Text(uint16_t column, uint16_t field) {
        char buf[128] = "";
        SQLSMALLINT len = 0;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. On failure buf is still empty and the test goes on. Only SQL_SUCCESS passes, so a
        // text cut at 127 characters is reported as well.
        EXPECT_EQ(SQLColAttribute(stmt, column, field, buf, sizeof buf, &len, nullptr), SQL_SUCCESS)
            << column << "/" << field << ": " << State(SQL_HANDLE_STMT, stmt);
        return buf;
    }
    SQLLEN Number(uint16_t column, uint16_t field) {
        // A start value that none of the expected answers equals, so an output left unwritten
        // shows up in the comparison.
        SQLLEN v = -12345;
        EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &v), SQL_SUCCESS)
            << column << "/" << field << ": " << State(SQL_HANDLE_STMT, stmt);
        return v;
    }
    // The connection again, for an application of another ODBC version.
    void Reconnect(SQLINTEGER version) {
        // Handles go from the inside out, statement before connection. The ODBC version can only
        // be set on an environment without connection handles, so the old one has to be freed
        // before SQLSetEnvAttr and a new one allocated after it.
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t{version}), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(Good(), SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    // TYPE_NAME and DATA_TYPE of every row of the type list of one SQL type, fetched.
    std::vector<std::pair<std::string, int>> TypeList(SQLSMALLINT sql_type) {
        std::vector<std::pair<std::string, int>> rows;
        EXPECT_EQ(SQLGetTypeInfo(stmt, sql_type), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
        SQLRETURN rc;
        // Any result other than plain SQL_SUCCESS ends the loop, a warning included, and the check
        // after it accepts only SQL_NO_DATA. A type without rows therefore gives an empty vector
        // and no failure.
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
            char name[64] = "";
            SQLSMALLINT type = 0;
            SQLLEN len = 0;
            EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
            // The buffer length of 0 is ignored for a fixed-length C type.
            EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SSHORT, &type, 0, &len), SQL_SUCCESS);
            rows.emplace_back(name, type);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << State(SQL_HANDLE_STMT, stmt);
        // The cursor has to be closed before the same statement can run the next SQLGetTypeInfo.
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        return rows;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(AgentColumns, TheTypeListHasNineteenDescribedColumns) {
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_EQ(Number(0, SQL_DESC_COUNT), 19);
    // What SQLDescribeCol should report for one column, plus the Informix type name that only the
    // attributes give. The two can differ: TYPE_NAME is SQL_VARCHAR to ODBC and CHAR to the agent.
    struct Col {
        const char *name;
        int sql_type;
        SQLULEN size;
        const char *type_name;
    };
    const Col cols[] = {
        {"TYPE_NAME", SQL_VARCHAR, 32, "CHAR"},
        {"DATA_TYPE", SQL_SMALLINT, 5, "SMALLINT"},
        {"COLUMN_SIZE", SQL_INTEGER, 10, "INTEGER"},
        {"LITERAL_PREFIX", SQL_VARCHAR, 2, "CHAR"},
        {"LITERAL_SUFFIX", SQL_VARCHAR, 2, "CHAR"},
        {"CREATE_PARAMS", SQL_VARCHAR, 32, "CHAR"},
        {"NULLABLE", SQL_SMALLINT, 5, "SMALLINT"},
        {"CASE_SENSITIVE", SQL_SMALLINT, 5, "SMALLINT"},
        {"SEARCHABLE", SQL_SMALLINT, 5, "SMALLINT"},
        {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, 5, "SMALLINT"},
        {"FIXED_PREC_SCALE", SQL_SMALLINT, 5, "SMALLINT"},
        {"AUTO_UNIQUE_VALUE", SQL_SMALLINT, 5, "SMALLINT"},
        {"LOCAL_TYPE_NAME", SQL_VARCHAR, 16, "CHAR"},
        {"MINIMUM_SCALE", SQL_SMALLINT, 5, "SMALLINT"},
        {"MAXIMUM_SCALE", SQL_SMALLINT, 5, "SMALLINT"},
        {"SQL_DATA_TYPE", SQL_SMALLINT, 5, "SMALLINT"},
        {"SQL_DATETIME_SUB", SQL_SMALLINT, 5, "SMALLINT"},
        {"NUM_PREC_RADIX", SQL_INTEGER, 10, "INTEGER"},
        {"INTERVAL_PRECISION", SQL_SMALLINT, 5, "SMALLINT"},
    };
    // ODBC numbers result columns from 1 and the array from 0, so column 1 is checked against
    // cols[0].
    for (uint16_t i = 1; i <= 19; ++i) {
        const Col &want = cols[i - 1];
        char name[64] = "";
        SQLSMALLINT len = 0, type = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, i, (SQLCHAR *)name, sizeof name, &len, &type, &size, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(name, want.name);
        EXPECT_EQ(type, want.sql_type) << want.name;
        EXPECT_EQ(size, want.size) << want.name;
        // The agent names the column's Informix type; quotes go with its text columns.
        EXPECT_EQ(Text(i, SQL_DESC_TYPE_NAME), want.type_name) << want.name;
        EXPECT_EQ(Text(i, SQL_DESC_LITERAL_PREFIX), want.sql_type == SQL_VARCHAR ? "'" : "") << want.name;
        // The comparison yields true or false, which matches an attribute of 1 or 0: 1 for the
        // text columns, 0 for the numeric ones.
        EXPECT_EQ(Number(i, SQL_DESC_CASE_SENSITIVE), want.sql_type == SQL_VARCHAR) << want.name;
    }
}

// Every type, then each type alone. The full list follows the application's ODBC version
// (the old date and time codes for ODBC 2); one type's rows do not, and a type the server
// lacks is served by its nearest type's row, or by none.
TEST_F(AgentColumns, TheTypeListForEveryTypeAndForEachTypeInBothOdbcVersions) {
    using Rows = std::vector<std::pair<std::string, int>>;
    // Rows that are the same for both versions, in the order they must arrive. One name may stand
    // under several codes, such as DECIMAL under 2 and 3 or FLOAT under 6 and 8.
    const Rows head = {{"BYTE", -4}, {"TEXT", -1}, {"CHAR", 1}, {"DECIMAL", 2}, {"MONEY", 3}, {"DECIMAL", 3},
                       {"INTEGER", 4}, {"SERIAL", 4}, {"SMALLINT", 5}, {"FLOAT", 6}, {"SMALLFLOAT", 7},
                       {"FLOAT", 8}, {"VARCHAR", 12}, {"LVARCHAR", 12}};
    // A single-type read is narrower than the full list: SQL_DECIMAL gives DECIMAL without MONEY,
    // and SQL_INTEGER gives INTEGER without SERIAL. SQL_BIGINT is answered by the DECIMAL row and
    // SQL_TINYINT by the SMALLINT row, with that row's own code. The date and time rows carry the
    // code that was asked for, old or new.
    const std::pair<SQLSMALLINT, Rows> single[] = {
        {SQL_LONGVARBINARY, {{"BYTE", -4}}},
        {SQL_VARBINARY, {{"BYTE", -4}}},
        {SQL_LONGVARCHAR, {{"TEXT", -1}}},
        {SQL_CHAR, {{"CHAR", 1}}},
        {SQL_NUMERIC, {{"DECIMAL", 2}}},
        {SQL_DECIMAL, {{"DECIMAL", 3}}},
        {SQL_BIGINT, {{"DECIMAL", 3}}},
        {SQL_INTEGER, {{"INTEGER", 4}}},
        {SQL_SMALLINT, {{"SMALLINT", 5}}},
        {SQL_TINYINT, {{"SMALLINT", 5}}},
        {SQL_FLOAT, {{"FLOAT", 6}}},
        {SQL_REAL, {{"SMALLFLOAT", 7}}},
        {SQL_DOUBLE, {{"FLOAT", 8}}},
        {SQL_VARCHAR, {{"VARCHAR", 12}, {"LVARCHAR", 12}}},
        {SQL_DATE, {{"DATE", SQL_DATE}}},
        {SQL_TYPE_DATE, {{"DATE", SQL_TYPE_DATE}}},
        {SQL_TIME, {{"DATETIME HOUR TO SECOND", SQL_TIME}}},
        {SQL_TYPE_TIME, {{"DATETIME HOUR TO SECOND", SQL_TYPE_TIME}}},
        {SQL_TIMESTAMP, {{"DATETIME YEAR TO FRACTION(5)", SQL_TIMESTAMP}}},
        {SQL_TYPE_TIMESTAMP, {{"DATETIME YEAR TO FRACTION(5)", SQL_TYPE_TIMESTAMP}}},
        {99, {}},
    };
    // ODBC 3 comes first because it uses the connection SetUp made; only the ODBC 2 pass
    // reconnects.
    for (const SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        SCOPED_TRACE(version == SQL_OV_ODBC3 ? "ODBC 3" : "ODBC 2");
        if (version == SQL_OV_ODBC2) Reconnect(version);
        const bool odbc3 = version == SQL_OV_ODBC3;
        Rows want = head;
        // The date and time rows stay last in both versions, so for ODBC 2 the codes 9, 10 and 11
        // follow the 12 of LVARCHAR.
        want.emplace_back("DATE", odbc3 ? SQL_TYPE_DATE : SQL_DATE);
        want.emplace_back("DATETIME HOUR TO SECOND", odbc3 ? SQL_TYPE_TIME : SQL_TIME);
        want.emplace_back("DATETIME YEAR TO FRACTION(5)", odbc3 ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP);
        EXPECT_EQ(TypeList(SQL_ALL_TYPES), want);
        for (const auto &[type, rows] : single) EXPECT_EQ(TypeList(type), rows) << "SQL type " << type;
    }
}

// One column of one type's row through a statement of its own, and the type name of a
// described column read that way when the agent offers no extended attributes.
TEST_F(AgentColumns, TypeInfoColumnReadsOneTypesRowAndNamesColumnsWithoutExtendedAttributes) {
    ifx::odbc::ConnRecord *conn = ConnOf(dbc);
    // Head of the connection's statement list, kept to compare with after the reads.
    ifx::odbc::StmtRecord *const before = conn->statements;
    char buf[40] = "";
    SQLLEN len = 0;
    // Column 6 is CREATE_PARAMS. The length leaves out the terminator: 9 for precision, 1 for the
    // comma and 5 for scale make 15.
    EXPECT_EQ(ifx::odbc::TypeInfoColumn(conn, 6, SQL_DECIMAL, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "precision,scale");
    EXPECT_EQ(len, 15);
    // A null value is a successful read that is told only through the length.
    EXPECT_EQ(ifx::odbc::TypeInfoColumn(conn, 4, SQL_INTEGER, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(len, SQL_NULL_DATA) << "INTEGER has no literal prefix";
    // A type without a row gives SQL_NO_DATA, not an error.
    EXPECT_EQ(ifx::odbc::TypeInfoColumn(conn, 1, 99, buf, sizeof buf, &len), SQL_NO_DATA);
    EXPECT_EQ(conn->statements, before) << "no statement is left behind";

    // Cleared before the prepare, so the new result is described without the agent's extended
    // attributes and type names have to come from the type list.
    conn->caps.extendedColAttrs = 0;
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"select tabid, tabname from systables", SQL_NTS), SQL_SUCCESS)
        << State(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(Text(1, SQL_DESC_TYPE_NAME), "INTEGER");
    EXPECT_EQ(Text(2, SQL_DESC_LITERAL_PREFIX), "'");
    // The null literal of the INTEGER row reaches the application as an empty text.
    EXPECT_EQ(Text(1, SQL_DESC_LITERAL_SUFFIX), "");
    EXPECT_EQ(conn->statements->next, nullptr) << "only the application's statement";
}

}  // namespace
