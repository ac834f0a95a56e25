// Statement records: allocation with four implicit descriptors and its clean-up when it fails
// part-way, the parameter slots, the release options of SQLFreeStmt and SQLCloseCursor, and
// the cached result and parameter descriptions.
#include <cstdlib>
#include <vector>

#include "odbc/desc/descriptor.h"
#include "odbc/stmt/bindings.h"
#include "stmt_fixture.h"

using namespace ifx::odbc;

namespace {

// Tests statement records through the ODBC entry points and the driver's internal helpers, over a
// scripted agent that counts calls and returns canned answers. The fixture opens one connection
// with two statements, and the tests look up the records behind the handles to check state that
// ODBC does not expose. Where no real prepare or execute is run, the flags are set by hand. A
// record pointer is usable only until its statement is dropped or its connection is disconnected,
// so later checks go through handles, saved ids or agent counters.
TEST_F(Statements, AStatementOwnsFourImplicitDescriptorsAndStartsFromTheConnection) {
    StmtRecord *s = Stmt(stmt);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->serial, 1);
    EXPECT_EQ(Stmt(stmt2)->serial, 2);
    EXPECT_EQ(Conn(dbc)->statements, Stmt(stmt2)) << "newest first";
    const std::vector<std::pair<DescRecord *, int16_t>> descs = {
        {s->ard, kDescArd}, {s->apd, kDescApd}, {s->ird, kDescIrd}, {s->ipd, kDescIpd}};
    for (const auto &[d, kind] : descs) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->kind, kind);
        EXPECT_EQ(d->alloc_type, kDescAllocAuto);
        EXPECT_EQ(d->stmt, s);
        EXPECT_EQ(Desc(HandleValue(d->handle)), d) << "each has its id";
        EXPECT_EQ(d->array_size, 1u);
        EXPECT_NE(d->records, nullptr) << "record 0 from the start";
    }
    // The current and the implicit descriptor are separate fields because an application
    // descriptor can replace the current one, as the SQL_ATTR_APP_ROW_DESC call in the last test
    // does.
    EXPECT_EQ(s->ard, s->implicit_ard);
    EXPECT_EQ(s->apd, s->implicit_apd);
    EXPECT_EQ(s->paramset_size, 1u);
    EXPECT_EQ(s->cursor.hCursor, s->agent_cursor);
    EXPECT_EQ(s->cursor.hConnection, Conn(dbc)->agent_connection);
    EXPECT_EQ(s->cursor.lower, &Conn(dbc)->binding);
    EXPECT_EQ(s->cursor.owner, s);
    EXPECT_EQ(s->cursor.rowCount, -1);
    EXPECT_EQ(s->cursor.fetchPosition, kFetchBeforeFirst);
}

TEST_F(Statements, AFailedAllocationLeavesNothingBehind) {
    // The agent refuses the cursor itself, so the scripted counter does not move and no cursor
    // needs ending.
    agent.alloc_cursor_rc = 152;
    SQLHSTMT h = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM927") << "the agent's code";
    agent.alloc_cursor_rc = 0;

    // A descriptor table with two free slots and no room to grow: the statement's third
    // descriptor finds none. The table's own slots are put back afterwards.
    constexpr uint16_t kCapacity = kHandleMaxSlots - kHandleGrowStep + 1;
    auto *full = static_cast<HandleSlot *>(calloc(kCapacity, sizeof(HandleSlot)));
    // calloc leaves tag 0, which marks a slot as free; tagging from index 2 onwards leaves slots 0
    // and 1 free, and freeCount below has to agree with that.
    for (uint32_t i = 2; i < kCapacity; ++i) full[i].holderTag = kTagDescriptor;
    HandleTableLock(&g_desc_table);
    const HandleTable saved = g_desc_table;
    // From here until the fields are restored, nothing may leave the test early: the global table
    // would keep pointing at `full`. That is why results are copied into locals and checked only
    // after the unlock.
    g_desc_table.slots = full;
    g_desc_table.capacity = kCapacity;
    g_desc_table.freeCount = 2;
    const int ended = agent.end_cursor;
    ConnRecord *conn = Conn(dbc);
    StmtRecord *newest = conn->statements;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    const uint16_t free_after = g_desc_table.freeCount;
    const bool slots_empty = full[0].holderTag == 0 && full[1].holderTag == 0;
    g_desc_table.slots = saved.slots;
    g_desc_table.capacity = saved.capacity;
    g_desc_table.freeCount = saved.freeCount;
    HandleTableUnlock(&g_desc_table);
    free(full);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY014");
    EXPECT_EQ(free_after, 2) << "the two descriptors made went again";
    EXPECT_TRUE(slots_empty);
    // The agent cursor is obtained before the descriptors, so a failure at the third descriptor
    // must also end that cursor.
    EXPECT_EQ(agent.end_cursor, ended + 1) << "and so did the agent cursor";
    EXPECT_EQ(conn->statements, newest);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
}

TEST_F(Statements, ParameterSlotsGrowByTenUpTo1024) {
    StmtRecord *s = Stmt(stmt);
    ParamBinding b{};
    b.sql_type = SQL_INTEGER;
    b.c_type = SQL_C_LONG;
    b.direction = SQL_PARAM_INPUT;
    // The cases run in order on one statement, so the slot counts build up. Number 11 does not fit
    // in 10 slots and takes them to 20; 1020 takes them straight to the limit of 1024. The
    // rejected numbers 1025 and 0 return 28 and leave the array as it was.
    struct Case {
        uint16_t number;
        DriverErrorCode rc;
        uint16_t slots;
    } const cases[] = {{1, 0, 10}, {10, 0, 10}, {11, 0, 20}, {1020, 0, 1024}, {1024, 0, 1024}, {1025, 28, 1024},
                       {0, 28, 1024}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        b.number = c.number;
        EXPECT_EQ(StmtSetParamBinding(s, b), c.rc);
        EXPECT_EQ(s->param_slots, c.slots);
    }
    ASSERT_NE(StmtParamBinding(10, s), nullptr);
    EXPECT_EQ(StmtParamBinding(10, s)->number, 10) << "the last slot of the first ten kept its binding";
    EXPECT_EQ(StmtParamBinding(1025, s), nullptr);
    EXPECT_EQ(StmtParamBinding(0, s), nullptr);
    // Descriptions are indexed from zero, so parameter 1 is at index 0.
    EXPECT_EQ(s->param_descs[0].sqlType, SQL_INTEGER);

    // Rebinding with the same description keeps it sent; a new SQL type must be sent again.
    s->flags |= kStmtParamDescsSent;
    // The loop left the number at 0, which is rejected, so it is set back to parameter 1, already
    // bound as SQL_INTEGER.
    b.number = 1;
    ASSERT_EQ(StmtSetParamBinding(s, b), 0);
    EXPECT_TRUE(s->flags & kStmtParamDescsSent);
    b.sql_type = SQL_VARCHAR;
    ASSERT_EQ(StmtSetParamBinding(s, b), 0);
    EXPECT_FALSE(s->flags & kStmtParamDescsSent);

    // The per-parameter arrays take their length from the parameter set size, so 3 sets give a
    // count of 3.
    s->paramset_size = 3;
    ASSERT_EQ(StmtAllocParamArrays(s), 0);
    EXPECT_EQ(StmtParamBinding(1, s)->collected.count, 3u);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(s->param_slots, 0);
    EXPECT_EQ(s->param_bindings, nullptr);
    EXPECT_EQ(StmtParamBinding(1, s), nullptr);
}

TEST_F(Statements, FreeStmtOptionsReleaseWhatTheyName) {
    StmtRecord *s = Stmt(stmt);
    SQLINTEGER v = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_LONG, &v, 4, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &v, 4, nullptr), SQL_SUCCESS);
    ASSERT_EQ(StmtAllocColumnArrays(s), 0);
    EXPECT_EQ(s->column_bindings->binding.collected.count, 1u);
    EXPECT_EQ(s->ard->count, 2);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(s->column_bindings, nullptr);
    EXPECT_EQ(s->ard->count, 0) << "the ARD goes back to record 0";
    EXPECT_EQ(DescItemData(s->ard, 1), nullptr);

    // Marked as executed so that SQL_CLOSE has a cursor to close at the agent.
    Prepared(stmt, true);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(agent.close_cursor, 1);
    EXPECT_EQ(s->state, 1);
    EXPECT_TRUE(s->flags & kStmtPrepared) << "a closed statement stays prepared";
    EXPECT_FALSE(s->flags & kStmtExecuted);

    // 4 is one past SQL_RESET_PARAMS, the highest defined option.
    EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY092");
    const int ended = agent.end_cursor;
    // The descriptor's id is saved first because `s` must not be read after the drop.
    const HandleId ard = s->ard->handle;
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(agent.end_cursor, ended + 1);
    EXPECT_EQ(Desc(HandleValue(ard)), nullptr) << "its descriptors went with it";
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_INVALID_HANDLE);
    stmt = SQL_NULL_HSTMT;
}

TEST_F(Statements, CloseCursorNeedsAnExecutedStatement) {
    Prepared(stmt);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000");
    EXPECT_EQ(agent.close_cursor, 0);
    Prepared(stmt, true);
    StmtRecord *s = Stmt(stmt);
    // Values a fetch could have left behind, planted so that the checks below show the close
    // resetting each one and releasing the row status block.
    s->cursor.fetchPosition = 3;
    s->cursor.currentRow = 11;
    s->cursor.rowCount = 40;
    ASSERT_EQ(RowStatusBlockNew(&s->cursor.rowStatus, 4), 0);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(agent.close_cursor, 1);
    EXPECT_EQ(s->cursor.fetchPosition, kFetchBeforeFirst);
    EXPECT_EQ(s->cursor.currentRow, 0);
    EXPECT_EQ(s->cursor.rowCount, -1);
    EXPECT_EQ(s->cursor.rowStatus, nullptr);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR) << "nothing left to close";
}

TEST_F(Statements, TheBookmarkColumnIsOneRecordPerStatement) {
    agent.columns = {"a", "b"};
    Prepared(stmt, true);
    StmtRecord *s = Stmt(stmt);
    EXPECT_EQ(StmtColumnInfo(s, 0), nullptr);
    EXPECT_EQ(s->error, err::kInvalidColumn);
    s->cursor.useBookmarks = 1;
    ColumnInfo *first = StmtColumnInfo(s, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "BOOKMARK");
    EXPECT_EQ(first->columnSize, 8);
    EXPECT_EQ(first->valueLength, 8u);
    // Repeated requests must return the same record, not allocate a new one each time.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(StmtColumnInfo(s, 0), first);
    ASSERT_NE(StmtColumnInfo(s, 2), nullptr);
    EXPECT_STREQ(StmtColumnInfo(s, 2)->name, "b");
    EXPECT_EQ(StmtColumnInfo(s, 3), nullptr);
    uint16_t count = 0;
    EXPECT_EQ(StmtColumnCount(s, &count), 0);
    EXPECT_EQ(count, 2);
    agent.columns = {"x", "*Oret", "*Bio"};
    // The column descriptions are cached; without this the count would still come from "a" and
    // "b".
    StmtFreeColumns(s);
    EXPECT_EQ(StmtColumnCount(s, &count), 0);
    EXPECT_EQ(count, 1) << "the parameter columns of a procedure call are not counted";
    // An integer column takes 6 bytes of a 65535-byte block, so 10922 one-column rows would fit;
    // the connection's fetch size of 60 is the limit that applies.
    EXPECT_EQ(s->rows_per_block, 60) << "the connection's fetch size is the smaller";
}

TEST_F(Statements, ParameterInfoIsCheckedAgainstTheAgentsOwnDescription) {
    StmtRecord *s = Stmt(stmt);
    // Plants three undescribed markers. The agent's answer then cuts the count to one, so asking
    // for number 3 fails although it was in range before the call.
    s->params = ColumnInfoAlloc(3);
    s->param_count = 3;
    Prepared(stmt);
    agent.params = {"p1"};  // the agent's second look finds one marker
    EXPECT_EQ(StmtParamInfo(s, 3), nullptr);
    EXPECT_EQ(s->error, err::kInvalidParameter);
    EXPECT_EQ(s->param_count, 1);
    ASSERT_EQ(agent.sets.size(), 1u);
    EXPECT_EQ(agent.sets[0].first, scripted::Option(15)) << "the agent was asked to describe the markers";
    ASSERT_NE(StmtParamInfo(s, 1), nullptr);
    EXPECT_STREQ(StmtParamInfo(s, 1)->name, "p1");
    EXPECT_EQ(agent.sets.size(), 1u) << "asked once";
    EXPECT_EQ(StmtParamInfo(s, 0), nullptr);
    EXPECT_EQ(StmtParamInfo(s, 2), nullptr);
}

TEST_F(Statements, RowsPerBlockFitsAWideRowAtLeastOnce) {
    ColumnInfo *cols = ColumnInfoAlloc(3);
    cols[0].valueType = CVT_INTEGER;
    cols[1].valueType = CVT_CHAR;
    cols[1].valueLength = 10;
    cols[2].valueType = CVT_WCHAR;
    cols[2].valueLength = 5;
    // Each column costs its data plus 2 bytes: 4 + 2 for the integer, 10 + 2 for the characters
    // and 5 * 2 + 2 for the wide characters. That is 30 bytes a row, hence 2184 rows.
    EXPECT_EQ(RowsPerBlock(cols, 3), 65535 / (6 + 12 + 12));
    cols[1].valueLength = 40000;
    cols[2].valueLength = 20000;
    // The row is now 6 + 40002 + 40002 = 80010 bytes, so plain division would give 0; the result
    // is raised to 1.
    EXPECT_EQ(RowsPerBlock(cols, 3), 1) << "a row wider than a block still travels";
    // With no columns the row width is 0, so the answer is 0 instead of a division by zero.
    EXPECT_EQ(RowsPerBlock(cols, 0), 0);
    ColumnInfoFree(cols, 3);
}

TEST_F(Statements, FreeingAConnectionFreesItsStatements) {
    ConnRecord *conn = Conn(dbc);
    const int ended = agent.end_cursor;
    SQLHDESC user = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    // One statement now uses a descriptor it does not own, so the disconnect has to free that
    // descriptor as well as the statements' implicit ones.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // `conn` can still be read here: disconnecting keeps the connection record, which goes only
    // when the handle is freed below.
    EXPECT_EQ(conn->statements, nullptr);
    EXPECT_EQ(agent.end_cursor, ended + 2);
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLNumResultCols(stmt2, &n), SQL_INVALID_HANDLE);
    // An invalid handle here shows that the disconnect already freed the application's descriptor.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    stmt = stmt2 = SQL_NULL_HSTMT;
}

}  // namespace
