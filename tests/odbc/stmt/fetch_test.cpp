// Fetching over a scripted agent: forward-only block refills, what a fetch leaves in the
// rows-fetched value and the statuses, retrieve-data off, the bookmark column, rowsets bound
// row-wise and column-wise with their statuses, the scroll checks, SQLGetData on the row a
// fetch delivered, and ODBC 2's SQLFetch and SQLExtendedFetch.
#include "exec_fixture.h"

using namespace ifx::odbc;

namespace {

SQLCHAR *Sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// Each byte is 0x5A, the same value the rowset test writes with memset, so an untouched length
// inside a wiped struct compares equal to it.
constexpr SQLLEN kSentinel = static_cast<SQLLEN>(0x5A5A5A5A5A5A5A5AULL);
constexpr SQLULEN kUSentinel = 0x5A5A5A5A5A5A5A5AULL;

// A result of n rows (id, name): id i, name "row<i>", every fifth name NULL.
exec::Rows Numbered(int n) {
    // The id column relies on the Col defaults, a four-byte integer. Names are copied without a
    // terminator and must fit in eight bytes, which "row50" does.
    exec::Rows rows({{"id"}, {"name", CVT_SZ, 8, SQL_VARCHAR}});
    for (int i = 1; i <= n; ++i) {
        const std::string name = "row" + std::to_string(i);
        // Numbered(5) therefore has one NULL name, in its last row, which the ODBC 2 test uses for
        // its final check.
        rows.Int(0, i).Text(1, i % 5 == 0 ? nullptr : name.c_str());
    }
    return rows;
}

}  // namespace

TEST_F(Executing, AForwardOnlyResultComesInBlocksAndEndsWithNoRow) {
    exec::Rows rows = Numbered(50);
    AddResult(rows);
    // Replaces the fixture's 60, so that 50 rows need more than one block.
    Conn()->fetch_size = 20;
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER id = 0;
    SQLLEN id_len = kSentinel, name_len = kSentinel;
    char name[8];
    SQLULEN fetched = kUSentinel;
    // Starts at 9, which is no ODBC row status, so a status the driver never wrote would be
    // noticed.
    SQLUSMALLINT status = 9;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &name_len), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    // Rows 21 and 41 are the first ones of a new block. The application must not notice the
    // refill: each call still reports one row.
    for (int i = 1; i <= 50; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(id, i);
        EXPECT_EQ(id_len, 4);
        if (i % 5 == 0) {
            EXPECT_EQ(name_len, SQL_NULL_DATA);
        } else {
            EXPECT_EQ(std::string(name), "row" + std::to_string(i));
            EXPECT_EQ(name_len, static_cast<SQLLEN>(std::strlen(name)));
        }
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(status, SQL_ROW_SUCCESS);
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(status, SQL_ROW_NOROW);
    // The blocks hold 20, 20 and 10 rows. The short third block does not end the result by itself:
    // the 51st fetch asks once more and gets nothing.
    EXPECT_EQ(agent.fetch_sizes, (std::vector<uint16_t>{20, 20, 20, 20}));
    // The last fetch, which returned no row, is not counted.
    EXPECT_EQ(Stmt()->row_counter, 50);
}

TEST_F(Executing, RetrieveDataOffAndTheBookmarkColumnLeaveBuffersAlone) {
    exec::Rows rows = Numbered(3);
    AddResult(rows);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    SQLUINTEGER id = 77, bookmark = 88;
    SQLLEN id_len = kSentinel;
    Stmt()->cursor.useBookmarks = 1;
    // Column 0 is the bookmark column. It is added straight to the statement record, and its
    // buffer must keep 88 after the fetch.
    ASSERT_EQ(StmtAddColumnBinding(Stmt(), ColumnBinding{0, SQL_C_ULONG, &bookmark, 4, nullptr, nullptr, {}}), 0);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_ULONG, &id, 0, &id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(bookmark, 88u) << "a forward-only cursor has no bookmarks";
    Stmt()->cursor.retrieveData = SQL_RD_OFF;
    // The first fetch left 1 here, so the marker is set again to show that the second fetch writes
    // nothing.
    id = 77;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 77u);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << "the position moved on";
    // Three rows and three successful fetches: the one with retrieval off used up row 2, or a row
    // would still be left here.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(Executing, GetDataReadsTheRowTheLastFetchDelivered) {
    exec::Rows rows = Numbered(2);
    AddResult(rows);
    char name[8];
    SQLLEN length = kSentinel;
    // Nothing has been executed yet, so the call is out of sequence. After the execute it still
    // fails, until a fetch has placed the cursor on a row.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_ERROR) << "before the first fetch";
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // In pieces: the rest follows, then SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, 3, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "ro");
    // Reports the four characters available before this call, not the two that were copied.
    EXPECT_EQ(length, 4);
    // The last two characters and the terminator fill the three bytes exactly. Nothing is cut, so
    // the result is plain success without a warning.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, 3, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "w2");
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, 3, &length), SQL_NO_DATA);
    SQLBIGINT id = 0;
    // Column 1 can be read after column 2, and the integer is converted to the eight-byte type
    // asked for.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SBIGINT, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(length, 8);
    // The result has two columns, so column 3 is an invalid index.
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_SBIGINT, &id, 0, &length), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
}

// Rowsets of three rows from the cursor library's scroll fetch: bound row-wise and
// column-wise, statuses and rows fetched, errors and deleted rows.
TEST_F(Executing, RowsetsComeWithTheirStridesAndStatuses) {
    exec::Rows rows = Numbered(3);
    AddResult(rows);
    // A static cursor makes SQLFetchScroll take its rows from the agent's rowset queue instead of
    // the forward-only block fetch.
    Stmt()->cursor.cursorType = SCK_Static;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    // A rowset as the library leaves it: rows 1 and 3 there, row 2 deleted.
    auto rowset = [&](std::vector<uint16_t> statuses) {
        RowStatusBlock *block = nullptr;
        ASSERT_EQ(RowStatusBlockNew(&block, 3), 0);
        Dataset *all = agent.results[0];
        // The new block comes with its own dataset, which is deleted before a clone takes its
        // place. Each block thus owns its rows, and freeing one leaves the agent's result intact.
        DatasetDelete(block->rows);
        block->rows = nullptr;
        ASSERT_EQ(DatasetClone(&block->rows, all), 0);
        for (size_t i = 0; i < statuses.size(); ++i) block->statuses[i] = statuses[i];
        // The agent owns the block from here on, until FetchRowset passes it to the driver.
        agent.rowsets.push_back(block);
    };
    rowset({kRowSuccess, kRowDeleted, kRowSuccess});
    struct Row {
        SQLINTEGER id;
        SQLLEN id_len;
        char name[8];
        SQLLEN name_len;
    } r[3];
    // Fills the lengths with the sentinel pattern, which lets the check on r[1].id_len show that
    // the deleted row was skipped.
    std::memset(r, 0x5A, sizeof r);
    SQLUSMALLINT statuses[3] = {9, 9, 9};
    SQLULEN fetched = kUSentinel;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &r[0].id, 0, &r[0].id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, r[0].name, sizeof r[0].name, &r[0].name_len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    // The deleted row counts as fetched, so the application has to consult the statuses to know
    // which rows hold values.
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 3),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS}));
    EXPECT_EQ(r[0].id, 1);
    EXPECT_STREQ(r[0].name, "row1");
    EXPECT_EQ(r[1].id_len, kSentinel) << "a deleted row's values are not delivered";
    EXPECT_EQ(r[2].id, 3);
    EXPECT_EQ(r[2].name_len, 4);
    // SQLGetData reads the current row of the rowset; on the deleted row it fails.
    SQLINTEGER id = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    // The position counts from 1 within the rowset, so 2 selects the deleted row.
    Stmt()->cursor.fetchPosition = 2;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_ERROR);
    EXPECT_EQ(State(), "HY109");

    // Column-wise, with one good row among two failed ones; then all three failed.
    SQLINTEGER ids[3];
    SQLLEN id_lens[3];
    std::fill(std::begin(id_lens), std::end(id_lens), kSentinel);
    // The row-wise addresses must go before the bind type changes, otherwise column 2 would still
    // be bound into r with the wrong stride.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, id_lens), SQL_SUCCESS);
    // One usable row among failed ones gives SQL_SUCCESS_WITH_INFO. Only when every row has
    // failed, as in the next rowset, does the call return SQL_ERROR.
    rowset({kRowError, kRowSuccess, kRowError});
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(id_lens[1], 4);
    EXPECT_EQ(id_lens[0], kSentinel);
    EXPECT_EQ(statuses[0], SQL_ROW_ERROR);
    rowset({kRowError, kRowError, kRowError});
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
    // All three queued blocks are used up, so the agent answers with its no-data code.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA) << "the library has no rowset left";
}

TEST_F(Executing, ScrollingChecksComeBeforeAnyFetch) {
    exec::Rows rows = Numbered(3);
    AddResult(rows);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    // Each case sets the cursor fields directly on the one executed statement, so the checks can
    // be tried without a new execute.
    const struct {
        const char *name;
        int32_t cursor_type, keyset, rowset;
        SQLUSMALLINT orientation;
        SQLLEN row;
        SQLRETURN rc;
        const char *state;
    } cases[] = {
        {"forward only scrolls forward", SCK_ForwardOnly, 0, 1, SQL_FETCH_PRIOR, 0, SQL_ERROR, "HY106"},
        {"dynamic has no absolute rows", SCK_Dynamic, 0, 1, SQL_FETCH_ABSOLUTE, 2, SQL_ERROR, "HY106"},
        {"mixed has no bookmarks", SCK_Keyset, 5, 1, SQL_FETCH_BOOKMARK, 2, SQL_ERROR, "HY106"},
        {"a keyset smaller than the rowset", SCK_Keyset, 5, 10, SQL_FETCH_NEXT, 0, SQL_ERROR, "HY107"},
        {"absolute row 0 is before the first", SCK_Static, 0, 1, SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, "no data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stmt()->cursor.cursorType = c.cursor_type;
        Stmt()->cursor.keysetSize = c.keyset;
        Stmt()->cursor.rowsetSize = c.rowset;
        // Starts from an ordinary position, so the check after the loop shows that the last case,
        // absolute row 0, really moved it before the first row.
        Stmt()->cursor.fetchPosition = 3;
        SQLULEN fetched = 0;
        // Ten entries cover the largest rowset in the table, that of the keyset case: keyset 5 is
        // smaller than rowset 10 and gives HY107.
        SQLUSMALLINT statuses[10];
        EXPECT_EQ(SQLExtendedFetch(stmt, c.orientation, c.row, &fetched, statuses), c.rc);
        EXPECT_EQ(State(), c.state);
    }
    EXPECT_EQ(Stmt()->cursor.fetchPosition, kFetchBeforeFirst);
    // No block was requested from the agent, so each case was decided before any rows were read.
    EXPECT_TRUE(agent.fetch_sizes.empty());
    // The cursor is still static from the last case. Without the scroll capability even a plain
    // next is refused.
    Conn()->caps.hasScrlCurs = 0;
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "IM001");
}

// An ODBC 2 application: SQLFetch without statuses, and SQLExtendedFetch on a forward-only
// cursor in rowsets of two, before any cursor library is there to scroll.
TEST_F(Executing, AnOdbc2ApplicationGetsItsRows) {
    Conn()->env->odbc_version = kOdbcVersion2;
    // The scroll slot is null in this table, so the extended fetch has to build its rowsets from
    // ordinary block fetches.
    Conn()->binding.ops = &exec::TableWithoutCursorLibrary();
    exec::Rows rows = Numbered(5);
    AddResult(rows);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER id = 0;
    SQLLEN id_len = kSentinel;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 1);

    // Running the statement again rewinds the scripted agent, so the rowsets below start at row 1
    // even though a row was already fetched.
    ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER ids[2];
    SQLLEN id_lens[2];
    char names[2][8];
    SQLLEN name_lens[2];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, id_lens), SQL_SUCCESS);
    // Binding is column-wise, so 8 is both the room for one name and the distance to the next, and
    // must match the second dimension of names.
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, 8, name_lens), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 2), SQL_SUCCESS);
    std::vector<int> seen;
    SQLULEN fetched = kUSentinel;
    SQLUSMALLINT statuses[2];
    SQLRETURN rc;
    // Five rows in rowsets of two come as 2, 2 and 1, and the fourth call ends the loop with
    // SQL_NO_DATA.
    while ((rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, statuses)) == SQL_SUCCESS) {
        for (SQLULEN i = 0; i < fetched; ++i) {
            EXPECT_EQ(statuses[i], SQL_ROW_SUCCESS);
            seen.push_back(ids[i]);
        }
        // Only the last rowset is short. Its second status must be written as absent and not keep
        // the value from the rowset before.
        if (fetched < 2) {
            EXPECT_EQ(statuses[1], SQL_ROW_NOROW);
        }
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    // Row 5 was the first row of the last rowset, so its NULL is in element 0. The final call
    // without data left it there.
    EXPECT_EQ(name_lens[0], SQL_NULL_DATA) << "row 5's name";
}
