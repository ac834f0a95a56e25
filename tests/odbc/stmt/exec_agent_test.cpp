// Prepare, execute and fetch against the real agent over the embedded server: rows inserted
// from parameter arrays come back through bound columns across block refills, through rowsets
// and through SQLGetData; a prepared query runs again with new values; the server's refusals
// reach the application's diagnostics. The data source fetches 25 rows per block.
#include <cstring>
#include <string>

#include "odbc/conn/connect_fixture.h"

namespace {

// ODBC entry points take text as non-const SQLCHAR, so the cast drops the const of a literal. Pass
// the result only as input, because writing through it would modify a string literal.
SQLCHAR *Sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// A pattern that no check here expects as a length, so a variable the driver never wrote fails its
// comparison instead of passing on a leftover zero.
constexpr SQLLEN kSentinel = static_cast<SQLLEN>(0x5A5A5A5A5A5A5A5AULL);
constexpr SQLULEN kUSentinel = 0x5A5A5A5A5A5A5A5AULL;
// With 25 rows per block, 60 rows arrive as 25, 25 and 10, so a full read crosses two refills and
// ends on a short block.
constexpr int kRows = 60;

// Row i of the table t: id i, x i / 4, name "name<i>" (NULL every seventh row), d 2001-02-(i % 28 + 1).
std::string NameOf(int i) { return "name" + std::to_string(i); }
// Rows 7, 14 and so on up to 56 have no name. A test that compares names for chosen ids has to
// avoid multiples of seven or expect SQL_NULL_DATA.
bool NameIsNull(int i) { return i % 7 == 0; }

class AgentExecuting : public ConnectWorld {
protected:
    void SetUp() override {
        ConnectWorld::SetUp();
        // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a connect that carries an
        // informational message passes. The calls after it must return plain SQL_SUCCESS.
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(Good(), SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        // The create must succeed, so each test needs a database in which t does not exist yet.
        // The row checks further down rely on t starting empty.
        ASSERT_EQ(SQLExecDirect(stmt, Sql("create table t (id integer, x float, name varchar(20), d date)"), SQL_NTS),
                  SQL_SUCCESS)
            << StmtState();
    }
    std::string StmtState() { return State(SQL_HANDLE_STMT, stmt); }

    // Inserts rows 1..kRows from column-wise parameter arrays.
    void InsertRows() {
        // These arrays live on the stack, while SQLBindParameter and the statement attributes only
        // store their addresses. The driver reads and writes them during SQLExecDirect, so every
        // pointer has to be withdrawn before this method returns.
        SQLINTEGER ids[kRows];
        double xs[kRows];
        char names[kRows][21];
        SQLLEN name_lens[kRows];
        SQL_DATE_STRUCT dates[kRows];
        for (int r = 0; r < kRows; ++r) {
            const int i = r + 1;
            ids[r] = i;
            // Quarters are exact in binary floating point, so the tests can compare x with
            // EXPECT_EQ after the round trip.
            xs[r] = i / 4.0;
            std::snprintf(names[r], sizeof names[r], "%s", NameOf(i).c_str());
            // SQL_NTS makes the driver measure the text up to its terminator. SQL_NULL_DATA sends
            // NULL, and the text already written to names[r] is then ignored.
            name_lens[r] = NameIsNull(i) ? SQL_NULL_DATA : SQL_NTS;
            // The day stays within 1 to 28, so each date exists in February 2001: i = 27 gives the
            // 28th and i = 28 gives the 1st.
            dates[r] = SQL_DATE_STRUCT{2001, 2, static_cast<SQLUSMALLINT>(i % 28 + 1)};
        }
        SQLULEN processed = kUSentinel;
        SQLUSMALLINT statuses[kRows];
        // The attribute takes its number in the pointer argument itself. With 60 here, the single
        // SQLExecDirect below consumes 60 sets of parameters.
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
        // A fixed-size C type needs no buffer length, as the array advances by the size of the
        // type. The null indicator pointer means that no value in the array is NULL.
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, xs, 0, nullptr),
                  SQL_SUCCESS);
        // For character data the buffer length is also the distance between elements, so 21 must
        // match the second dimension of names: 20 characters and a terminator.
        ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names, 21, name_lens),
                  SQL_SUCCESS);
        ASSERT_EQ(
            SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, dates, 0, nullptr),
            SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?, ?, ?, ?)"), SQL_NTS), SQL_SUCCESS)
            << StmtState();
        EXPECT_EQ(processed, static_cast<SQLULEN>(kRows));
        // Drops the bound addresses, and the calls below restore a set size of one and clear both
        // status pointers. Without this, the next execute on the statement would use arrays that
        // no longer exist.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
    }

    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(AgentExecuting, ParameterArraysGoInAndBoundColumnsBringThemBackAcrossBlocks) {
    InsertRows();
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, x, name, d from t order by id"), SQL_NTS), SQL_SUCCESS)
        << StmtState();
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 4);
    SQLINTEGER id = 0;
    double x = 0;
    char name[21];
    SQL_DATE_STRUCT d{};
    SQLLEN id_len = kSentinel, x_len = kSentinel, name_len = kSentinel, d_len = kSentinel;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_DOUBLE, &x, 0, &x_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, name, sizeof name, &name_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_TYPE_DATE, &d, 0, &d_len), SQL_SUCCESS);
    // The columns are bound once, and each fetch overwrites the same variables. Rows 26 and 51 are
    // the first ones that need a new block.
    for (int i = 1; i <= kRows; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << StmtState();
        EXPECT_EQ(id, i);
        EXPECT_EQ(id_len, 4);
        EXPECT_EQ(x, i / 4.0);
        EXPECT_EQ(x_len, 8);
        // For a NULL only the indicator says anything, because the fetch need not touch the name
        // buffer, which can still hold the previous row's text.
        if (NameIsNull(i)) {
            EXPECT_EQ(name_len, SQL_NULL_DATA);
        } else {
            EXPECT_EQ(std::string(name), NameOf(i));
            EXPECT_EQ(name_len, static_cast<SQLLEN>(NameOf(i).size()));
        }
        EXPECT_EQ(d.year, 2001);
        EXPECT_EQ(d.month, 2);
        EXPECT_EQ(d.day, i % 28 + 1);
        EXPECT_EQ(d_len, static_cast<SQLLEN>(sizeof d));
    }
    // Running off the end is no error: both calls return SQL_NO_DATA and the state reads "no data"
    // instead of a SQLSTATE.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(StmtState(), "no data");
    // SQL_CLOSE ends the cursor so that the statement can run the update, and SQL_UNBIND removes
    // the addresses of the local variables.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);

    SQLLEN count = kSentinel;
    ASSERT_EQ(SQLExecDirect(stmt, Sql("update t set x = 0 where id > 50"), SQL_NTS), SQL_SUCCESS) << StmtState();
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    // Ids 51 to 60 match, so the count must be 10.
    EXPECT_EQ(count, kRows - 50);
}

TEST_F(AgentExecuting, ForwardOnlyRowsetsEndWithAShortOne) {
    InsertRows();
    struct Row {
        SQLINTEGER id;
        SQLLEN id_len;
        // Five characters and a terminator fit: "name9" arrives whole, while "name10" is cut to
        // "name1".
        char name[6];
        SQLLEN name_len;
    } rows[16];
    SQLUSMALLINT statuses[16];
    SQLULEN fetched = kUSentinel;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(16), 0), SQL_SUCCESS);
    // The size of Row becomes the stride for both values and lengths, so binding the members of
    // rows[0] is enough to reach all 16 rows.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].name_len), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t order by id"), SQL_NTS), SQL_SUCCESS) << StmtState();
    int next = 1;
    for (int rowset = 0; rowset < 4; ++rowset) {
        SCOPED_TRACE(rowset);
        // Wipes the previous rowset, so that stale values cannot satisfy the checks of this one.
        std::memset(rows, 0x5A, sizeof rows);
        // Names of six characters and more are cut to five: a warning for the rowset.
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO) << StmtState();
        EXPECT_EQ(StmtState(), "01004");
        // 60 rows make three rowsets of 16 and one of 12. The second, rows 17 to 32, and the last,
        // rows 49 to 60, each take rows from two blocks of 25.
        const SQLULEN expected = rowset < 3 ? 16 : kRows - 48;
        ASSERT_EQ(fetched, expected);
        for (SQLULEN r = 0; r < 16; ++r) {
            if (r >= expected) {
                EXPECT_EQ(statuses[r], SQL_ROW_NOROW);
                continue;
            }
            const int i = next + static_cast<int>(r);
            const std::string want = NameOf(i);
            EXPECT_EQ(rows[r].id, i);
            // A row's status is the one its fetch gave it; the cut is the call's warning.
            EXPECT_EQ(statuses[r], SQL_ROW_SUCCESS) << i;
            if (NameIsNull(i)) {
                EXPECT_EQ(rows[r].name_len, SQL_NULL_DATA);
            } else {
                EXPECT_EQ(std::string(rows[r].name), want.substr(0, 5));
                // The length is that of the whole value, not of the part that fitted: "name10"
                // reports 6 although 5 characters were stored.
                EXPECT_EQ(rows[r].name_len, static_cast<SQLLEN>(want.size()));
            }
        }
        next += static_cast<int>(expected);
    }
    EXPECT_EQ(next, kRows + 1);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(AgentExecuting, APreparedQueryRunsAgainWithNewValuesAndGetDataReadsInPieces) {
    InsertRows();
    // The parameter is bound by address once, and each SQLExecute reads the value that the
    // variable holds at that moment.
    SQLINTEGER wanted = 0;
    ASSERT_EQ(SQLPrepare(stmt, Sql("select name, id from t where id = ?"), SQL_NTS), SQL_SUCCESS) << StmtState();
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &wanted, 0, nullptr),
              SQL_SUCCESS);
    for (int i : {12, 5, 40}) {
        SCOPED_TRACE(i);
        wanted = i;
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << StmtState();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << StmtState();
        // The text in pieces of three bytes with their terminators, then no more data.
        std::string got;
        // Three characters fit beside the terminator, so "name12" comes as "nam" and "e12", and
        // "name5" as "nam" and "e5", before SQL_NO_DATA ends the loop.
        char piece[4];
        SQLLEN length = kSentinel;
        SQLRETURN rc;
        while ((rc = SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length)) != SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtState();
            got += piece;
        }
        EXPECT_EQ(got, NameOf(i));
        SQLBIGINT id = 0;
        ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_SBIGINT, &id, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(id, i);
        EXPECT_EQ(length, 8);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        // Closing drops only the cursor. The prepared text and the parameter binding survive,
        // which the next round's SQLExecute depends on.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(AgentExecuting, TheServersRefusalsReachTheDiagnostics) {
    std::string message;
    EXPECT_EQ(SQLExecDirect(stmt, Sql("select * from missing_table"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt, &message), "42S02");
    EXPECT_NE(message.find("[Informix Server]"), std::string::npos) << message;
    EXPECT_EQ(SQLExecDirect(stmt, Sql("selec id from t"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "42000");
    // A statement the server refuses at execute leaves the statement prepared and usable.
    ASSERT_EQ(SQLExecDirect(stmt, Sql("create unique index t_id on t (id)"), SQL_NTS), SQL_SUCCESS) << StmtState();
    // The first execute stores id 1. The second runs the same prepared insert and breaks the
    // unique index.
    ASSERT_EQ(SQLPrepare(stmt, Sql("insert into t (id) values (1)"), SQL_NTS), SQL_SUCCESS) << StmtState();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << StmtState();
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, nullptr, 0, nullptr)));
    // The server's own error number must arrive unchanged in the native error field, next to the
    // SQLSTATE.
    EXPECT_EQ(native, -239);
    // Deleting the rows frees id 1 again. SQLExecDirect also replaces the prepared insert on this
    // handle, so the text is prepared once more below.
    ASSERT_EQ(SQLExecDirect(stmt, Sql("delete from t"), SQL_NTS), SQL_SUCCESS) << StmtState();
    EXPECT_EQ(SQLPrepare(stmt, Sql("insert into t (id) values (1)"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << StmtState();
}

}  // namespace
