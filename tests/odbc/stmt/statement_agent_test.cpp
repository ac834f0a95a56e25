// Statement options against the real agent over the embedded server: each kind of answer it
// gives (accepted, changed, not capable, unknown) as an application meets it.
#include "odbc/conn/connect_fixture.h"

namespace {

class AgentStatements : public ConnectWorld {
protected:
    void SetUp() override {
        ConnectWorld::SetUp();
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(Good(), SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    SQLULEN Get(SQLINTEGER attribute) {
        SQLULEN v = 0xDEADBEEF;
        EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &v, 0, nullptr), SQL_SUCCESS);
        return v;
    }
    SQLRETURN Set(SQLINTEGER attribute, SQLULEN value) {
        return SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(AgentStatements, TheAgentsFourAnswers) {
    // Accepted.
    EXPECT_EQ(Set(SQL_ATTR_MAX_ROWS, 25), SQL_SUCCESS);
    EXPECT_EQ(Get(SQL_ATTR_MAX_ROWS), 25u);
    // Changed: the agent caps a rowset at 100 rows and says so.
    EXPECT_EQ(Set(SQL_ATTR_ROW_ARRAY_SIZE, 1000), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01S02");
    EXPECT_EQ(Get(SQL_ATTR_ROW_ARRAY_SIZE), 100u);
    // Not capable of timeouts: kept as 0 with a warning.
    EXPECT_EQ(Set(SQL_ATTR_QUERY_TIMEOUT, 30), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01S02");
    EXPECT_EQ(Get(SQL_ATTR_QUERY_TIMEOUT), 0u);
    // A driver option the agent does not know.
    EXPECT_EQ(SQLSetStmtOption(stmt, 1225, 1), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "IM001");
    // The agent keeps the value-column mode only as 1 or 2.
    EXPECT_EQ(SQLSetStmtOption(stmt, 1050, 2), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtOption(stmt, 1050, 3), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY092");
    SQLULEN mode = 0;
    EXPECT_EQ(SQLGetStmtOption(stmt, 1050, &mode), SQL_SUCCESS);
    EXPECT_EQ(mode, 2u);
    // A static read-only cursor is what an insensitive one is here.
    EXPECT_EQ(Set(SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE), SQL_SUCCESS);
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(Get(SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_SCROLLABLE), static_cast<SQLULEN>(SQL_SCROLLABLE));
}

TEST_F(AgentStatements, TheDataSourceKeepsBookmarks) {
    uint64_t bookmark = 0;
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_LONG, &bookmark, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY003");
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, &bookmark, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, &bookmark, 8, nullptr), SQL_SUCCESS);
}

}  // namespace
