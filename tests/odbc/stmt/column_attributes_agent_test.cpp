// Column descriptions and type information against the real agent over the embedded server:
// the type list's columns with the agent's extended attributes.
#include <string>

#include "odbc/conn/connect_fixture.h"

namespace {

class AgentColumns : public ConnectWorld {
protected:
    void SetUp() override {
        ConnectWorld::SetUp();
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(Good(), SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    std::string Text(uint16_t column, uint16_t field) {
        char buf[128] = "";
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLColAttribute(stmt, column, field, buf, sizeof buf, &len, nullptr), SQL_SUCCESS)
            << column << "/" << field << ": " << State(SQL_HANDLE_STMT, stmt);
        return buf;
    }
    SQLLEN Number(uint16_t column, uint16_t field) {
        SQLLEN v = -12345;
        EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &v), SQL_SUCCESS)
            << column << "/" << field << ": " << State(SQL_HANDLE_STMT, stmt);
        return v;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(AgentColumns, TheTypeListHasNineteenDescribedColumns) {
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_EQ(Number(0, SQL_DESC_COUNT), 19);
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
        EXPECT_EQ(Number(i, SQL_DESC_CASE_SENSITIVE), want.sql_type == SQL_VARCHAR) << want.name;
    }
}

}  // namespace
