// SQLSetPos and SQLBulkOperations over a scripted agent whose positioned operations record the
// row blocks, column lists and bookmarks they are handed and answer with scripted codes and
// statuses: the checks in order, the row blocks by C type in both engines, ignored rows and
// columns, delete marks, the statuses stored after 91 and 92, data at execution, refresh of
// static and keyset-driven cursors, and the bulk operations by bookmark.
#include <cstdlib>
#include <tuple>

#include "exec_fixture.h"
#include "odbc/stmt/set_pos.h"

using namespace ifx::odbc;

namespace {

SQLCHAR *Sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// What the positioned operations were handed, and what they answer.
struct Lower {
    struct Call {
        int32_t row;
        uint16_t operation;
        Dataset *block;
        std::vector<uint16_t> columns;
        std::vector<uint32_t> bookmarks;
    };
    std::vector<Call> calls;
    int32_t rc = 0;
    std::vector<uint16_t> statuses;  // handed back; none when empty
    RowStatusBlock *fetched = nullptr;  // what a fetch by bookmark hands back
    // The agent form's dialogue: the cells DRV_ParamData names ({column, row}), then its last
    // answer with the statuses; the pieces DRV_PutData received.
    std::vector<std::pair<int32_t, int32_t>> cells;
    std::vector<std::string> pieces;
    std::pair<Dataset *, uint16_t *> pending{};

    ~Lower() {
        for (Call &c : calls) DatasetDelete(c.block);
        RowStatusBlockFree(&fetched);
        ReleasePending();
    }
    void ReleasePending() {
        DatasetDelete(pending.first);
        free(pending.second);
        pending = {};
    }
    const Call &Last() const { return calls.back(); }
    // Cell (column, row) of the last block handed down.
    const uint8_t *Cell(uint16_t column, uint32_t row) const { return DatasetCell(Last().block, column, row); }
    int16_t Indicator(uint16_t column, uint32_t row) const { return Last().block->columns[column].indicators[row]; }
    std::string Text(uint16_t column, uint32_t row) const {
        const DatasetColumn &c = Last().block->columns[column];
        return std::string(reinterpret_cast<const char *>(Cell(column, row)),
                           strnlen(reinterpret_cast<const char *>(Cell(column, row)), c.elementSize));
    }
};
Lower *g_lower = nullptr;

// The library takes what it is handed (this binding does not free it): a copy is kept.
Lower::Call Record(int32_t row, uint16_t operation, Dataset *values, const uint16_t *columns, uint16_t count) {
    Lower::Call c{row, operation, nullptr, {}, {}};
    if (values) DatasetClone(&c.block, values);
    if (columns) c.columns.assign(columns, columns + count);
    return c;
}
void HandBack(uint16_t **out, uint32_t *count) {
    *out = nullptr;
    if (count) *count = static_cast<uint32_t>(g_lower->statuses.size());
    if (g_lower->statuses.empty()) return;
    *out = static_cast<uint16_t *>(malloc(g_lower->statuses.size() * sizeof(uint16_t)));
    std::copy(g_lower->statuses.begin(), g_lower->statuses.end(), *out);
}

int32_t SetPos(AgentHandle, int32_t row, uint16_t operation, uint16_t, uint16_t **statuses, uint32_t *count,
               Dataset *values, uint16_t *columns, uint16_t column_count) {
    g_lower->calls.push_back(Record(row, operation, values, columns, column_count));
    HandBack(statuses, count);
    if (g_lower->rc == AgentRc::kNeedData) {
        // Kept while the dialogue runs, as the library keeps its pending operation.
        g_lower->pending = {values, columns};
        return g_lower->rc;
    }
    DatasetDelete(values);
    free(columns);
    return g_lower->rc;
}

int32_t BulkOperations(AgentHandle, uint16_t operation, const uint32_t *bookmarks, uint32_t n, Dataset *values,
                       uint16_t *columns, uint16_t column_count, uint16_t **statuses, uint32_t *rows,
                       RowStatusBlock **block) {
    Lower::Call c = Record(0, operation, values, columns, column_count);
    c.bookmarks.assign(bookmarks, bookmarks + n);
    g_lower->calls.push_back(std::move(c));
    DatasetDelete(values);
    free(columns);
    HandBack(statuses, nullptr);
    *rows = n;
    if (block) {
        *block = g_lower->fetched;
        g_lower->fetched = nullptr;
    }
    return g_lower->rc;
}

int32_t ParamData(AgentHandle, int32_t *column, int32_t *row, uint16_t **statuses, uint32_t *count) {
    *statuses = nullptr;
    *count = 0;
    if (!g_lower->cells.empty()) {
        std::tie(*column, *row) = g_lower->cells.front();
        g_lower->cells.erase(g_lower->cells.begin());
        return AgentRc::kNeedData;
    }
    *column = *row = -2;
    HandBack(statuses, count);
    g_lower->ReleasePending();
    return g_lower->rc;
}
int32_t PutData(AgentHandle, int32_t, int16_t, const void *data, uint32_t length) {
    g_lower->pieces.emplace_back(static_cast<const char *>(data), length);
    return 0;
}

const AgentOps &Table() {
    static const AgentOps ops = [] {
        AgentOps t = exec::Table();
        t.DRV_SetPos = SetPos;
        t.DRV_BulkOperations = BulkOperations;
        t.DRV_ParamData = ParamData;
        t.DRV_PutData = PutData;
        return t;
    }();
    return ops;
}

// The rows of the test's result: id, name, amount, code.
exec::Rows Result() {
    return exec::Rows({{"id"}, {"name", CVT_SZ, 20, SQL_VARCHAR}, {"amount", CVT_SZ, 40, SQL_DECIMAL}, {"code"}});
}

// A rowset block over rows of a result, with its statuses.
RowStatusBlock *Rowset(const Dataset *rows, std::vector<uint16_t> statuses) {
    RowStatusBlock *block = nullptr;
    EXPECT_EQ(RowStatusBlockNew(&block, static_cast<int32_t>(statuses.size())), 0);
    DatasetDelete(block->rows);
    block->rows = nullptr;
    EXPECT_EQ(DatasetClone(&block->rows, rows), 0);
    for (size_t i = 0; i < statuses.size(); ++i) block->statuses[i] = statuses[i];
    return block;
}

}  // namespace

class Positioning : public Executing {
protected:
    void SetUp() override {
        Executing::SetUp();
        g_lower = &lower;
        Conn()->binding.ops = &Table();
    }
    void TearDown() override {
        Executing::TearDown();
        g_lower = nullptr;
    }

    // A result of four columns (id, name, amount, code) and n rows; the first rowset of `size`
    // rows fetched with the given statuses, nothing bound.
    void Open(int n, std::vector<uint16_t> statuses, int32_t cursor_type = SCK_Static,
              int32_t concurrency = SQL_CONCUR_VALUES) {
        exec::Rows rows = Result();
        for (int i = 1; i <= n; ++i) {
            const std::string name = "row" + std::to_string(i);
            rows.Int(0, i).Text(1, name.c_str()).Text(2, "1.5").Int(3, 100 + i);
        }
        AddResult(rows);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(statuses.size())), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(stmt, Sql("select id, name, amount, code from t"), SQL_NTS), SQL_SUCCESS);
        Stmt()->cursor.cursorType = cursor_type;
        Stmt()->cursor.concurrency = concurrency;
        agent.rowsets.push_back(Rowset(agent.results[0], statuses));
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, row_statuses, 0), SQL_SUCCESS);
        ASSERT_NE(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_ERROR) << State();
    }

    // Marks a result column read-only, as a describe would.
    void ReadOnly(uint16_t column) {
        Stmt()->columns[column - 1].flags |= (SQL_ATTR_READONLY + 1) << kColumnUpdatableShift;
    }

    Lower lower;
    SQLUSMALLINT row_statuses[8] = {};
};

// The checks of every SQLSetPos, in order, each refusing before anything is sent.
TEST_F(Positioning, RequestsAreCheckedInOrderBeforeAnythingIsSent) {
    struct Case {
        const char *what;
        SQLULEN row;
        SQLUSMALLINT operation;
        SQLUSMALLINT lock;
        int32_t cursor_type;
        int32_t concurrency;
        int32_t position;  // 99: as the fetch left it
        const char *state;
    };
    const Case cases[] = {
        {"an exclusive lock", 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE, SCK_Static, SQL_CONCUR_VALUES, 99, "HYC00"},
        {"a forward-only cursor", 1, SQL_POSITION, SQL_LOCK_NO_CHANGE, SCK_ForwardOnly, SQL_CONCUR_VALUES, 99, "HY109"},
        {"an update on a read-only cursor", 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_READ_ONLY, 99,
         "HY009"},
        {"before the first row", 1, SQL_POSITION, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES, 0, "24000"},
        {"after a bulk operation", 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES, -1, "24000"},
        {"row 65537 of five", 65537, SQL_POSITION, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES, 99, "HY107"},
        {"a row that narrows to row 1", (SQLULEN{1} << 32) + 1, SQL_DELETE, SQL_LOCK_NO_CHANGE, SCK_Static,
         SQL_CONCUR_VALUES, 99, "HY107"},
        {"an added row beyond the rowset", 6, SQL_ADD, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES, 99, "HY107"},
        {"an update of a deleted row", 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES, 99, "HY109"},
        {"the rowset whose last row is missing", 0, SQL_POSITION, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES,
         99, "HY109"},
        {"a row the rowset does not have", 5, SQL_POSITION, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES, 99,
         "HY109"},
        {"an unknown operation", 1, 9, SQL_LOCK_NO_CHANGE, SCK_Static, SQL_CONCUR_VALUES, 99, "HYC00"},
    };
    Open(4, {kRowSuccess, kRowSuccess, kRowDeleted, kRowSuccess, kRowNoRow});
    SQLINTEGER id = 0;
    SQLLEN id_len = 4;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    ScrollCursor &c = Stmt()->cursor;
    const int32_t fetched_position = c.fetchPosition;
    for (const Case &t : cases) {
        c.cursorType = t.cursor_type;
        c.concurrency = t.concurrency;
        c.fetchPosition = t.position == 99 ? fetched_position : t.position;
        EXPECT_EQ(SQLSetPos(stmt, t.row, t.operation, t.lock), SQL_ERROR) << t.what;
        EXPECT_EQ(State(), t.state) << t.what;
    }
    EXPECT_TRUE(lower.calls.empty());
    Conn()->caps.hasScrlCurs = 0;
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "IM001");
    Conn()->caps.hasScrlCurs = 1;

    // A deleted row can still be positioned on; then it is the row SQLGetData reads.
    c.cursorType = SCK_Static;
    c.fetchPosition = fetched_position;
    EXPECT_EQ(SQLSetPos(stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    ASSERT_EQ(lower.calls.size(), 1u);
    EXPECT_EQ(lower.Last().row, 3);
    EXPECT_EQ(lower.Last().operation, SQL_POSITION);
    EXPECT_EQ(c.fetchPosition, 3);
}

// The bound-row block of an update by C type: exact decimal text, BIGINT text without padding,
// ignored and read-only columns left out, the list ascending whatever the binding order; the
// buffered engine gives short text 16 characters, the agent form sizes it exactly.
TEST_F(Positioning, AnUpdateHandsDownTheChangedColumnsByCType) {
    Open(3, {kRowSuccess, kRowSuccess, kRowSuccess});
    struct Row {
        SQLBIGINT code;
        SQLLEN code_len;
        char name[12];
        SQLLEN name_len;
        SQL_NUMERIC_STRUCT amount;
        SQLLEN amount_len;
        SQLINTEGER id;
        SQLLEN id_len;
    } r[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    // Bound out of column order.
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_SBIGINT, &r[0].code, 0, &r[0].code_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, r[0].name, sizeof r[0].name, &r[0].name_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_NUMERIC, &r[0].amount, sizeof r[0].amount, &r[0].amount_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &r[0].id, 0, &r[0].id_len), SQL_SUCCESS);
    ReadOnly(1);
    // Row 2: code -9000000000000000001, name "abcde", amount 1234567890123456789012.1234567890.
    r[1].code = -9000000000000000001LL;
    r[1].code_len = 8;
    std::strcpy(r[1].name, "abcde");
    r[1].name_len = SQL_NTS;
    SQL_NUMERIC_STRUCT &n = r[1].amount;
    n.precision = 32;
    n.scale = 10;
    n.sign = 1;
    // 12345678901234567890121234567890 as a little-endian 128-bit value.
    unsigned __int128 v = 0;
    for (const char *d = "12345678901234567890121234567890"; *d; ++d) v = v * 10 + static_cast<unsigned>(*d - '0');
    std::memcpy(n.val, &v, sizeof n.val);
    r[1].amount_len = sizeof n;

    Conn()->caps.hasV2DAE = 0;
    lower.statuses = {kRowUpdated};
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    ASSERT_EQ(lower.calls.size(), 1u);
    EXPECT_EQ(lower.Last().row, 2);
    EXPECT_EQ(lower.Last().columns, (std::vector<uint16_t>{2, 3, 4})) << "read-only column 1 left out, ascending";
    const Dataset *block = lower.Last().block;
    ASSERT_EQ(block->columnCount, 3);
    ASSERT_EQ(block->rowsFilled, 1u);
    EXPECT_EQ(block->columns[0].valueType, CVT_CHAR);
    EXPECT_EQ(block->columns[0].elementSize, 17u) << "at most 5 characters: 16 + 1 in the buffered engine";
    EXPECT_EQ(lower.Text(0, 0), "abcde");
    EXPECT_EQ(lower.Text(1, 0), "1234567890123456789012.1234567890") << "no digit lost to a double";
    EXPECT_EQ(block->columns[2].elementSize, 32u);
    EXPECT_EQ(lower.Text(2, 0), "-9000000000000000001") << "decimal text, nothing after the digits";
    EXPECT_EQ(row_statuses[1], SQL_ROW_UPDATED);

    // The agent form sizes text exactly; SQL_COLUMN_IGNORE leaves a column out.
    Conn()->caps.hasV2DAE = 1;
    r[1].code_len = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(lower.Last().columns, (std::vector<uint16_t>{2, 3}));
    EXPECT_EQ(lower.Last().block->columns[0].elementSize, 6u);

    // Every bound column ignored or read-only: nothing to write.
    r[1].name_len = r[1].amount_len = SQL_COLUMN_IGNORE;
    EXPECT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "21S02");
    EXPECT_EQ(lower.calls.size(), 2u);
}

// The whole rowset, column-wise: rows the row operation array ignores carry -4 in an add and in
// the delete marks, and keep their status entries; 91 and 92 store the returned statuses too.
TEST_F(Positioning, RowsetOperationsMarkIgnoredRowsAndStoreStatusesAfter91And92) {
    Open(3, {kRowSuccess, kRowSuccess, kRowSuccess});
    SQLINTEGER codes[3] = {7, 8, 9};
    SQLLEN code_lens[3] = {4, SQL_NULL_DATA, 4};
    unsigned char bytes[3][4] = {{1, 2, 3, 4}, {5}, {6, 7}};
    SQLLEN byte_lens[3] = {4, 1, 2};
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_SLONG, codes, 0, code_lens), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_BINARY, bytes, 4, byte_lens), SQL_SUCCESS);
    SQLUSMALLINT operations[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);

    lower.statuses = {kRowAdded, kRowAdded, kRowAdded};
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    const Dataset *block = lower.Last().block;
    ASSERT_EQ(block->rowsFilled, 3u);
    EXPECT_EQ(lower.Last().row, kFetchAppPositioned);
    EXPECT_EQ(lower.Indicator(1, 1), kIndIgnoreRow);
    EXPECT_EQ(lower.Indicator(0, 1), kIndIgnoreRow);
    EXPECT_EQ(*reinterpret_cast<const SQLINTEGER *>(lower.Cell(1, 2)), 9);
    EXPECT_EQ(block->columns[0].valueType, CVT_BINARY_PTR);
    DatasetLongCell cell;
    std::memcpy(&cell, lower.Cell(0, 2), sizeof cell);
    EXPECT_EQ(cell.len, 2u);
    EXPECT_NE(cell.p, static_cast<void *>(bytes[2])) << "a copy of its own";
    EXPECT_EQ(std::vector<SQLUSMALLINT>(row_statuses, row_statuses + 3),
              (std::vector<SQLUSMALLINT>{SQL_ROW_ADDED, SQL_ROW_SUCCESS, SQL_ROW_ADDED}));

    // A delete the library could do only in part: 92, or 81 for a row that failed, and the
    // statuses; then one it could not do at all: 91, an error, with the statuses stored as well.
    struct Case {
        int32_t rc;
        SQLRETURN result;
        const char *state;
        std::vector<uint16_t> statuses;
    };
    // 91 and 92 reach an ODBC 3 application as 01001 (cursor operation conflict).
    for (const Case &t : {Case{92, SQL_SUCCESS_WITH_INFO, "01001", {kRowDeleted, kRowError, kRowError}},
                          Case{81, SQL_SUCCESS_WITH_INFO, "01S01", {kRowError, kRowDeleted, kRowError}},
                          Case{91, SQL_ERROR, "01001", {kRowError, kRowError, kRowError}}}) {
        lower.rc = t.rc;
        lower.statuses = t.statuses;
        operations[1] = SQL_ROW_PROCEED;
        operations[2] = SQL_ROW_IGNORE;
        for (int i = 0; i < 3; ++i) Stmt()->cursor.rowStatus->statuses[i] = kRowSuccess;
        ASSERT_EQ(SQLSetPos(stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), t.result);
        EXPECT_EQ(State(), t.state);
        EXPECT_EQ(lower.Last().operation, SQL_DELETE);
        EXPECT_EQ(lower.Indicator(0, 2), kIndIgnoreRow);
        EXPECT_EQ(lower.Indicator(0, 1), 0);
        EXPECT_EQ(row_statuses[0], t.statuses[0]);
        EXPECT_EQ(row_statuses[1], t.statuses[1]);
        EXPECT_EQ(row_statuses[2], SQL_ROW_ADDED) << "an ignored row keeps its entry";
    }
    // 81 for a single row is its error, its status stored.
    lower.rc = 81;
    lower.statuses = {kRowError};
    for (int i = 0; i < 3; ++i) Stmt()->cursor.rowStatus->statuses[i] = kRowSuccess;
    EXPECT_EQ(SQLSetPos(stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "01S01");
    EXPECT_EQ(row_statuses[1], SQL_ROW_ERROR);
    // Any other failure stores nothing.
    lower.rc = 15;
    lower.statuses = {kRowDeleted, kRowDeleted, kRowDeleted};
    row_statuses[1] = 77;
    Stmt()->cursor.rowStatus->statuses[1] = kRowSuccess;
    EXPECT_EQ(SQLSetPos(stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(row_statuses[1], 77);
}

// A data-at-execution column in the buffered engine: SQLSetPos asks for it, the pieces are
// collected, and the update goes down once the last piece is in. In the agent form the layers
// below ask for the cell (marked -2) and the statuses come with the dialogue's end.
TEST_F(Positioning, DataAtExecutionColumnsInBothEngines) {
    Open(2, {kRowSuccess, kRowSuccess});
    Conn()->caps.hasV2DAE = 0;
    char names[2][16] = {"first", "second"};
    SQLLEN name_lens[2] = {SQL_NTS, SQL_LEN_DATA_AT_EXEC(10)};
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, 16, name_lens), SQL_SUCCESS);
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    EXPECT_TRUE(lower.calls.empty());
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, names[1]);
    ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("a much longer "), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("value"), 5), SQL_SUCCESS);
    lower.statuses = {kRowUpdated};
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << State();
    ASSERT_EQ(lower.calls.size(), 1u);
    EXPECT_EQ(lower.Last().row, 2);
    EXPECT_EQ(lower.Text(0, 0), "a much longer value");
    EXPECT_EQ(row_statuses[1], SQL_ROW_UPDATED);
    EXPECT_EQ(Stmt()->dae_state.load(), DataAtExecState::kNone);

    Conn()->caps.hasV2DAE = 1;
    lower.rc = AgentRc::kNeedData;
    row_statuses[1] = 0;
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    EXPECT_EQ(lower.Indicator(0, 0), kIndDataAtExec);
    lower.cells = {{0, 0}};
    lower.rc = 0;
    lower.statuses = {kRowUpdated};
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, names[1]) << "the cell of the SetPos row";
    ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("piece"), 5), SQL_SUCCESS);
    EXPECT_EQ(lower.pieces, (std::vector<std::string>{"piece"}));
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << State();
    EXPECT_EQ(row_statuses[1], SQL_ROW_UPDATED);
    EXPECT_EQ(Stmt()->setpos_statuses, nullptr);
}

// SQL_REFRESH of a static cursor delivers the rowset it holds, without a fetch, updated and
// added rows as successful; a keyset-driven cursor reads its rowset again and shows the new
// values, keeping the held rowset when that read fails.
TEST_F(Positioning, RefreshShowsHeldRowsOnStaticCursorsAndCurrentOnesOnKeysetCursors) {
    Open(2, {kRowSuccess, kRowSuccess});
    SQLINTEGER codes[2] = {};
    SQLLEN code_lens[2] = {};
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_SLONG, codes, 0, code_lens), SQL_SUCCESS);
    Stmt()->cursor.rowStatus->statuses[1] = kRowUpdated;
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(codes[0], 101);
    EXPECT_EQ(codes[1], 102);
    EXPECT_EQ(row_statuses[1], SQL_ROW_SUCCESS);
    EXPECT_TRUE(lower.calls.empty());
    EXPECT_TRUE(agent.rowsets.empty()) << "no fetch";

    Stmt()->cursor.cursorType = SCK_Keyset;
    Stmt()->cursor.keysetSize = 0;
    exec::Rows now = Result();
    now.Int(0, 1).Text(1, "row1").Text(2, "1.5").Int(3, 555);
    now.Int(0, 2).Text(1, "row2").Text(2, "1.5").Int(3, 102);
    Dataset *current = now.Take();
    agent.rowsets.push_back(Rowset(current, {kRowUpdated, kRowSuccess}));
    DatasetDelete(current);
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(codes[0], 555);
    EXPECT_EQ(row_statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(Stmt()->cursor.fetchPosition, 1);

    // The layer below has no rowset to give: the refresh fails and the held rowset stays.
    codes[1] = 0;
    EXPECT_EQ(SQLSetPos(stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    Stmt()->cursor.cursorType = SCK_Static;
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(codes[1], 102);
}

// SQLBulkOperations: which cursors and settings take it, bookmarks checked against the rowset
// before anything is sent, the rows of a fetch by bookmark in the bound buffers with the
// application's bookmarks left as they were, statuses, and no current row afterwards.
TEST_F(Positioning, BulkOperationsByBookmark) {
    Open(6, {kRowSuccess, kRowSuccess, kRowSuccess});
    ScrollCursor &c = Stmt()->cursor;
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    struct Row {
        SQLBIGINT bookmark;
        SQLLEN bookmark_len;
        SQLBIGINT code;
        SQLLEN code_len;
    } r[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_SBIGINT, &r[0].code, 0, &r[0].code_len), SQL_SUCCESS);
    // Bookmarks are off: only SQL_ADD works.
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    for (Row &row : r) row.code_len = 8;
    lower.statuses = {kRowAdded, kRowAdded, kRowAdded};
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
    EXPECT_EQ(lower.Last().operation, SQL_ADD);
    EXPECT_EQ(lower.Last().block->rowsFilled, 3u);
    EXPECT_EQ(c.fetchPosition, -1);
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "24000") << "no row is current after a bulk operation";

    c.useBookmarks = SQL_UB_VARIABLE;
    agent.values[Info::kConnGetInfoIntBase + SQL_BOOKMARK_PERSISTENCE] = SQL_BP_SCROLL;
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, &r[0].bookmark, 8, &r[0].bookmark_len), SQL_SUCCESS);
    const size_t sent = lower.calls.size();
    struct Refusal {
        const char *what;
        int32_t cursor_type;
        int32_t keyset_size;
        const char *state;
    };
    r[0].bookmark = 3;
    r[1].bookmark = 1;
    r[2].bookmark = 2;
    for (const Refusal &t : {Refusal{"dynamic", SCK_Dynamic, 0, "IM924"}, Refusal{"forward-only", SCK_ForwardOnly, 0, "IM924"},
                             Refusal{"a keyset of 10", SCK_Keyset, 10, "IM924"},
                             Refusal{"a bookmark before the rowset", SCK_Keyset, 0, "IM925"}}) {
        c.cursorType = t.cursor_type;
        c.keysetSize = t.keyset_size;
        c.currentRow = 2;  // the rowset holds rows 2 to 4
        EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_ERROR) << t.what;
        EXPECT_EQ(State(), t.state) << t.what;
    }
    EXPECT_EQ(lower.calls.size(), sent) << "nothing sent";

    // An update by bookmark: the bookmarks as given, BIGINT as text; no statuses back: errors.
    r[0].bookmark = 4;
    r[1].bookmark = 2;
    r[2].bookmark = 3;
    r[1].code = -42;
    lower.statuses.clear();
    lower.rc = 92;
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(lower.Last().operation, SQL_UPDATE_BY_BOOKMARK);
    EXPECT_EQ(lower.Last().bookmarks, (std::vector<uint32_t>{4, 2, 3}));
    EXPECT_EQ(lower.Last().columns, (std::vector<uint16_t>{4}));
    EXPECT_EQ(lower.Text(0, 1), "-42");
    EXPECT_EQ(std::vector<SQLUSMALLINT>(row_statuses, row_statuses + 3),
              (std::vector<SQLUSMALLINT>{SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_ERROR}));
    EXPECT_EQ(fetched, 3u);

    // A bookmark beyond 32 bits is outside, not the row it would narrow to; a smaller array
    // size leaves the rows held the same.
    r[0].bookmark = (int64_t{1} << 32) + 3;
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "IM925");
    r[0].bookmark = 4;
    lower.rc = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS);
    EXPECT_EQ(lower.Last().bookmarks, (std::vector<uint32_t>{4}));
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);

    // A fetch by bookmark: three rows in the buffers in bookmark order.
    lower.rc = 0;
    lower.statuses = {kRowSuccess, kRowSuccess, kRowSuccess};
    exec::Rows rows = Result();
    for (int b : {4, 2, 3}) rows.Int(0, b).Text(1, "x").Text(2, "0").Int(3, 100 + b);
    Dataset *by_bookmark = rows.Take();
    lower.fetched = Rowset(by_bookmark, {kRowSuccess, kRowSuccess, kRowSuccess});
    DatasetDelete(by_bookmark);
    for (Row &row : r) row.code = 0;
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(r[0].code, 104);
    EXPECT_EQ(r[1].code, 102);
    EXPECT_EQ(r[2].code, 103);
    EXPECT_EQ(r[0].bookmark, 4) << "the application's bookmarks stay";
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(row_statuses[0], SQL_ROW_SUCCESS);

    // An array size of 0 does nothing and checks nothing.
    r[0].bookmark = 99;
    Stmt()->ard->array_size = 0;
    const size_t before = lower.calls.size();
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS);
    EXPECT_EQ(lower.calls.size(), before);
}
