// The calls around a result over a scripted agent: SQLNumResultCols, SQLRowCount,
// SQLMoreResults, the cursor names and SQLNativeSql, in both widths.
#include "exec_fixture.h"

using namespace ifx::odbc;

namespace {

// ODBC entry points take non-const SQLCHAR pointers even for input. The tests also wrap output
// buffers with this, so only a writable array may go where the driver stores text.
SQLCHAR *Sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// Fills all eight bytes, so a driver that stores just the low half is caught: 7 written as 32 bits
// would read back as 0x5A5A5A5A00000007.
constexpr SQLLEN kSentinel = static_cast<SQLLEN>(0x5A5A5A5A5A5A5A5AULL);

}  // namespace

TEST_F(Executing, ColumnCountsAndRowCounts) {
    SQLSMALLINT columns = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_ERROR);
    EXPECT_EQ(State(), "HY010") << "no result yet";
    exec::Rows rows({{"a"}, {"b"}, {"*O"}});
    AddResult(rows);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select a, b from t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2) << "a procedure's parameter column is not counted";
    // The row count is a whole SQLLEN, negative ones included.
    for (int32_t affected : {7, -1}) {
        // Changed after the statement ran, so each SQLRowCount must report the agent's present
        // value and not one kept from execution.
        agent.rows_affected = affected;
        SQLLEN count = kSentinel;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, affected);
    }
    // A null output pointer is accepted, not refused.
    EXPECT_EQ(SQLRowCount(stmt, nullptr), SQL_SUCCESS);
}

TEST_F(Executing, MoreResultsFollowOneQueryOverThreeParameterSets) {
    for (int r = 0; r < 3; ++r) {
        exec::Rows rows({{"id"}});
        // Each result holds one row whose id is its own index, so a fetched value tells which
        // result it came from.
        rows.Int(0, r);
        AddResult(rows);
    }
    agent.markers = {{"p"}};
    SQLINTEGER ids[3] = {1, 2, 3};
    SQLULEN processed = 0;
    // The attribute is an integer passed in the pointer argument itself, not the address of one.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    Bind(1, SQL_C_SLONG, SQL_INTEGER, ids, 0, nullptr);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("SELECT id FROM t WHERE id = ?"), SQL_NTS), SQL_SUCCESS);
    // The sets run one at a time: execution handles the first, and each successful SQLMoreResults
    // adds one, giving 1, 2, 3.
    EXPECT_EQ(processed, 1u);
    SQLINTEGER id = -1;
    SQLLEN id_len = kSentinel;
    // Bound once, before the loop; the binding has to survive every SQLMoreResults.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // SQLExecDirect already opened the first result, so moving on starts with the second.
        if (r > 0) {
            EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS);
        }
        EXPECT_EQ(processed, static_cast<SQLULEN>(r + 1));
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(id, r) << "the rows of this result, not the last";
        EXPECT_EQ(id_len, 4);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    }
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(State(), "no data");
    EXPECT_EQ(Stmt()->state.load(), 2);
    EXPECT_EQ(processed, 3u);
    // A connection without further results says so at once, without asking the agent.
    Conn()->caps.hasMoreRes = 0;
    // Emptied so that the check below sees only what the next SQLMoreResults sends.
    agent.calls.clear();
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_TRUE(agent.calls.empty());
    EXPECT_EQ(State(), "no data");
    // Nor does a statement without a result.
    SQLHSTMT fresh = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &fresh), SQL_SUCCESS);
    EXPECT_EQ(SQLMoreResults(fresh), SQL_NO_DATA);
}

TEST_F(Executing, CursorNamesInBothWidths) {
    agent.cursor_name = "SQL_CUR0001";
    char narrow[32];
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetCursorName(stmt, Sql(narrow), sizeof narrow, &length), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "SQL_CUR0001");
    EXPECT_EQ(length, 11);
    // Four bytes hold three characters and the terminator.
    EXPECT_EQ(SQLGetCursorName(stmt, Sql(narrow), 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    EXPECT_STREQ(narrow, "SQL");
    EXPECT_EQ(length, 11) << "the full length";
    EXPECT_EQ(SQLGetCursorName(stmt, Sql(narrow), -1, &length), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    SQLWCHAR wide[8];
    // The fill shows where writing stops: with a length of 5, elements 0 to 4 may change and
    // element 5 must not.
    std::fill(std::begin(wide), std::end(wide), SQLWCHAR{0x5A5A});
    EXPECT_EQ(SQLGetCursorNameW(stmt, wide, 5, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(wide[3], '_');
    EXPECT_EQ(wide[4], 0) << "at most four characters and a terminator";
    EXPECT_EQ(wide[5], 0x5A5A);
    EXPECT_EQ(length, 11);

    // The explicit length wins over the terminator: 6 of the 13 characters are taken.
    EXPECT_EQ(SQLSetCursorName(stmt, Sql("orders_cursor"), 6), SQL_SUCCESS);
    EXPECT_EQ(agent.cursor_name, "orders");
    // U+00E9 is one wide character but two bytes, C3 A9, in the UTF-8 the agent receives.
    const SQLWCHAR name[] = {'c', 0x00E9, 0};
    EXPECT_EQ(SQLSetCursorNameW(stmt, const_cast<SQLWCHAR *>(name), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(agent.cursor_name, "c\xC3\xA9");
    // SQL_NTS is -3; other negative lengths are refused.
    EXPECT_EQ(SQLSetCursorName(stmt, Sql("x"), -9), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
}

TEST_F(Executing, NativeSqlInBothWidths) {
    char out[64];
    SQLINTEGER length = -1;
    EXPECT_EQ(SQLNativeSql(dbc, Sql("select 1"), SQL_NTS, Sql(out), sizeof out, &length), SQL_SUCCESS);
    EXPECT_STREQ(out, "native select 1");
    // The scripted translation puts "native " before the text: 7 + 8 = 15, terminator not counted.
    EXPECT_EQ(length, 15);
    // Six input characters give "native select", 13 long; the 8-byte buffer keeps 7 of them and
    // the terminator, while the length still reports 13.
    EXPECT_EQ(SQLNativeSql(dbc, Sql("select 1"), 6, Sql(out), 8, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(out, "native ");
    EXPECT_EQ(length, 13);
    // SQLNativeSql works on a connection, so its diagnostics are read from that handle, not from
    // the statement.
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
    SQLWCHAR wide[32];
    const SQLWCHAR in[] = {'s', 0};
    EXPECT_EQ(SQLNativeSqlW(dbc, const_cast<SQLWCHAR *>(in), SQL_NTS, wide, 32, &length), SQL_SUCCESS);
    // "native s" is 8 characters; a count in bytes would be larger, since SQLWCHAR is wider than
    // one byte.
    EXPECT_EQ(length, 8) << "characters";
    EXPECT_EQ(wide[7], 's');
    EXPECT_EQ(SQLNativeSql(dbc, Sql("select 1"), SQL_NTS, Sql(out), -1, &length), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
    // A text the agent cannot translate: its diagnostic.
    agent.native_rc = 123;
    EXPECT_EQ(SQLNativeSql(dbc, Sql("{fn nope("), SQL_NTS, Sql(out), sizeof out, &length), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "42000");
}
