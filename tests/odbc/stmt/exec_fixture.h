// Running statements over a scripted operation table: the agent prepares any text, describes
// the markers and result columns a test gives it, keeps the parameter row block and
// descriptions it is handed, and delivers the test's result rows in blocks of the size asked
// for. One environment (ODBC 3), one open connection with this agent's capabilities, one
// statement; freed through the environment at the end.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/convert/c_types.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/fake_agent.h"
#include "odbc/stmt/statement.h"
#include "seam/agent_ops.h"
#include "seam/text_copy.h"

namespace exec {

// A result or marker column: name, value type, value length, SQL type, decimal digits.
struct Col {
    std::string name;
    // The defaults describe a four-byte integer, so a test can write {"id"} for a plain integer
    // column and spell out the rest only for other types.
    int32_t value_type = CVT_INTEGER;
    uint32_t value_length = 4;
    int32_t sql_type = SQL_INTEGER;
    int16_t decimal_digits = 0;
};

// Holds both the script and the record of a run: tests fill in answers, results and return codes
// beforehand, then read what the driver sent. The operation functions below reach it through
// g_agent. It owns the datasets and rowset blocks it points to.
struct Agent {
    // Prepare and describe.
    std::vector<std::string> prepared;
    int32_t prepare_rc = 0;
    int32_t describe_params_rc = 0;
    std::vector<Col> markers;
    // Uses the same index as results, so entry k describes the rows of result k. AddResult appends
    // to both and keeps them in step.
    std::vector<std::vector<Col>> layouts;  // result columns of each result
    std::vector<std::string> messages;      // queued on the cursor for the next failure
    std::map<InfoCode, int32_t> values;     // get-info answers
    std::map<InfoCode, int32_t> set_rc;     // set-info answers
    // Every set-info call in order, including those that set_rc answers with a failure.
    std::vector<std::pair<InfoCode, int32_t>> sets;
    // Execute: every operation in order, the last row block and descriptions handed down.
    std::vector<std::string> calls;
    Dataset *params = nullptr;
    std::vector<ParamDescriptor> descs;
    int32_t execute_rc = 0;
    int32_t rows_affected = 0;
    // Results: rows of each result, delivered in blocks; the block sizes asked for.
    std::vector<Dataset *> results;
    // The read position: the current result and the number of its rows already handed out. Prepare
    // and execute rewind both, and MoreResults moves to the next result at row 0.
    size_t result = 0;
    uint32_t delivered = 0;
    // Records the size asked for, not the rows returned, and also counts the request that finds
    // nothing left.
    std::vector<uint16_t> fetch_sizes;
    Dataset *output_row = nullptr;  // what a fetch of 0 rows (output parameters) delivers
    // Rowsets of the scroll fetch (slot 36), one block per call.
    std::vector<RowStatusBlock *> rowsets;
    int32_t row_count = -1;
    // Names.
    std::string cursor_name = "SQL_CUR0001";
    int32_t native_rc = 0;

    // Rowset blocks already handed out have left the vector, so only those still queued are freed
    // here.
    ~Agent() {
        DatasetDelete(params);
        DatasetDelete(output_row);
        for (Dataset *d : results) DatasetDelete(d);
        for (RowStatusBlock *b : rowsets) RowStatusBlockFree(&b);
    }
};

// The operation table consists of plain function pointers with no context argument, so the
// functions find the test's agent here. It must be set before the driver makes its first call and
// stay set until the handles are freed.
inline Agent *g_agent = nullptr;

// Builds a new array that the receiver must release with ColumnInfoFree, as Rows does. The value
// length doubles as the column size, and every column is reported as nullable.
inline ColumnInfo *Describe(const std::vector<Col> &cols, uint16_t *count) {
    ColumnInfo *info = ColumnInfoAlloc(static_cast<uint16_t>(cols.size()));
    for (size_t i = 0; i < cols.size(); ++i) {
        std::snprintf(info[i].name, sizeof info[i].name, "%s", cols[i].name.c_str());
        info[i].sqlType = cols[i].sql_type;
        info[i].valueType = cols[i].value_type;
        info[i].valueLength = cols[i].value_length;
        info[i].columnSize = static_cast<int32_t>(cols[i].value_length);
        info[i].decimalDigits = cols[i].decimal_digits;
        info[i].flags = SQL_NULLABLE;
    }
    *count = static_cast<uint16_t>(cols.size());
    return info;
}

// Answers two codes itself: the rows affected and the supported fetch directions. Any other code
// is looked up in values, and a code that a test did not script comes back as unknown.
inline int32_t GetInfo(AgentHandle, InfoCode code, void *out, int32_t, int16_t *) {
    if (code == Info::kRowsAffected) {
        std::memcpy(out, &g_agent->rows_affected, 4);
        return 0;
    }
    if (code == Info::kConnGetInfoIntBase + SQL_FETCH_DIRECTION) {
        const int32_t all = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                            SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK;
        // The output is an untyped pointer, so four bytes are copied instead of assigning through
        // a cast pointer. The caller's buffer must hold at least that many.
        std::memcpy(out, &all, 4);
        return 0;
    }
    auto v = g_agent->values.find(code);
    if (v == g_agent->values.end()) return AgentRc::kUnknownInfo;
    std::memcpy(out, &v->second, 4);
    return 0;
}
// Reads four bytes through value whatever the code is, so the caller must pass the address of a
// word. The call is recorded before its answer is looked up, which lets a test see refused
// settings too.
inline int32_t SetInfo(AgentHandle, InfoCode code, void *value) {
    int32_t word = 0;
    std::memcpy(&word, value, 4);
    g_agent->sets.emplace_back(code, word);
    auto rc = g_agent->set_rc.find(code);
    return rc == g_agent->set_rc.end() ? 0 : rc->second;
}
inline int32_t GetMessages(AgentHandle, AgentMessageList *out) {
    *out = AgentMessageList{};
    out->count = static_cast<int32_t>(g_agent->messages.size());
    // The extra zeroed slot keeps the allocation from being empty and leaves a null after the last
    // text. Each text is a separate strdup copy, so the list does not depend on the agent's
    // strings.
    out->texts = static_cast<char **>(calloc(g_agent->messages.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < g_agent->messages.size(); ++i) out->texts[i] = strdup(g_agent->messages[i].c_str());
    // Messages are delivered once, so a later failure does not repeat the text of an earlier one.
    g_agent->messages.clear();
    return 0;
}
inline int32_t AllocCursor(AgentHandle, AgentHandle *out) {
    *out = 0xCCCC0001u;
    return 0;
}
// Serves the table slots whose calls only have to succeed. It records nothing, so those calls do
// not show up in calls.
inline int32_t Nothing(AgentHandle) { return 0; }
inline int32_t CloseCursor(AgentHandle) {
    g_agent->calls.push_back("CloseCursor");
    return 0;
}
// The text is recorded even when prepare_rc makes the call fail. The rewind makes the new
// statement start at the first result.
inline int32_t Prepare(AgentHandle, const char *sql) {
    g_agent->prepared.push_back(sql);
    g_agent->result = 0;
    g_agent->delivered = 0;
    return g_agent->prepare_rc;
}
// Takes ownership of the block and deletes the one held before, so the caller must not free it. A
// null keeps the previous block in place for inspection.
inline void TakeParams(Dataset *params) {
    if (!params) return;
    DatasetDelete(g_agent->params);
    g_agent->params = params;
}
// Copies the descriptors, so the caller's array may go away after the call.
inline void TakeDescs(uint16_t count, const ParamDescriptor *descs) {
    g_agent->descs.assign(descs, descs + count);
}
inline int32_t SetParams(AgentHandle, Dataset *params) {
    g_agent->calls.push_back("SetParams");
    TakeParams(params);
    return 0;
}
inline int32_t SetParamDescs(AgentHandle, uint16_t count, const ParamDescriptor *descs) {
    g_agent->calls.push_back("SetParamDescs(" + std::to_string(count) + ")");
    TakeDescs(count, descs);
    return 0;
}
// Rewinds the results on every execute, so a statement that runs twice delivers the same rows
// again from the first. Both execute operations end here and share execute_rc.
inline int32_t Executed() {
    g_agent->result = 0;
    g_agent->delivered = 0;
    return g_agent->execute_rc;
}
inline int32_t Execute(AgentHandle) {
    g_agent->calls.push_back("Execute");
    return Executed();
}
// Hands down parameters and executes in one call, and is logged as one entry such as
// "Execute2(2)". With a count of zero the earlier descriptors stay as they were.
inline int32_t Execute2(AgentHandle, const char *, Dataset *params, uint16_t count, const ParamDescriptor *descs) {
    g_agent->calls.push_back("Execute2(" + std::to_string(count) + ")");
    TakeParams(params);
    if (count) TakeDescs(count, descs);
    return Executed();
}
inline int32_t DescribeCols(AgentHandle, uint16_t *count, ColumnInfo **out) {
    // An index beyond the scripted layouts describes zero columns, as for a statement that returns
    // no result set.
    static const std::vector<Col> none;
    *out = Describe(g_agent->result < g_agent->layouts.size() ? g_agent->layouts[g_agent->result] : none, count);
    return 0;
}
inline int32_t DescribeParams(AgentHandle, uint16_t *count, ColumnInfo **out) {
    if (g_agent->describe_params_rc) return g_agent->describe_params_rc;
    *out = Describe(g_agent->markers, count);
    return 0;
}
inline int32_t Fetch(AgentHandle, uint16_t max_rows, Dataset *out) {
    g_agent->fetch_sizes.push_back(max_rows);
    *out = Dataset{};
    // A request for zero rows asks for the output parameter row. Without one the call still
    // succeeds and leaves out empty.
    if (max_rows == 0) {
        if (!g_agent->output_row) return 0;
        Dataset *copy = nullptr;
        if (DatasetClone(&copy, g_agent->output_row) != 0) return 16;
        *out = *copy;
        // The assignment above moved the copy's buffers to out, so only the outer struct is
        // released. DatasetDelete would free the buffers that out now refers to.
        free(copy);
        return 0;
    }
    if (g_agent->result >= g_agent->results.size()) return 0;
    Dataset *all = g_agent->results[g_agent->result];
    // Gives the size asked for or whatever is left, if that is less: 50 rows in requests of 20
    // yield 20, 20, 10 and then 0. Zero rows with a return code of 0 is how the end of the data is
    // reported.
    const uint32_t n = std::min<uint32_t>(max_rows, all->rowsFilled - g_agent->delivered);
    if (n == 0) return 0;
    Dataset *block = out;
    if (DatasetCloneLayout(&block, all, n) != 0) return 16;
    // Row r of the block is row delivered + r of the result: the third block of 20 starts at
    // source row 40.
    for (uint32_t r = 0; r < n; ++r) DatasetCopyRow(out, all, r, g_agent->delivered + r, 0);
    out->rowsFilled = n;
    g_agent->delivered += n;
    return 0;
}
inline int32_t MoreResults(AgentHandle) {
    g_agent->calls.push_back("MoreResults");
    // With a single result, 0 + 1 is not below the count, so the call reports no more results and
    // the position stays where it is.
    if (g_agent->result + 1 >= g_agent->results.size()) return AgentRc::kNoMoreResults;
    ++g_agent->result;
    g_agent->delivered = 0;
    return 0;
}
inline int32_t FetchRowset(AgentHandle, RowStatusBlock **block, int32_t, uint32_t *fetched, int32_t *row_count) {
    if (g_agent->rowsets.empty()) return AgentRc::kNoData;
    // The caller's previous block is freed and replaced, and the new one belongs to the caller.
    // Erasing it from the queue keeps ~Agent from freeing it a second time.
    RowStatusBlockFree(block);
    *block = g_agent->rowsets.front();
    g_agent->rowsets.erase(g_agent->rowsets.begin());
    *fetched = 0;
    // Counts each row that is not marked as absent, so deleted and failed rows are included:
    // success, deleted, success gives 3.
    for (int32_t i = 0; i < (*block)->rowCount; ++i) *fetched += (*block)->statuses[i] != kRowNoRow;
    *row_count = g_agent->row_count;
    return 0;
}
inline int32_t GetCursorName(AgentHandle, char *buffer, int32_t size, int16_t *length) {
    return StrCopyOutLen(g_agent->cursor_name.c_str(), buffer, static_cast<uint16_t>(size), length) != 0 ? 19 : 0;
}
inline int32_t SetCursorName(AgentHandle, const char *name) {
    g_agent->cursor_name = name;
    return 0;
}
inline int32_t NativeSql(AgentHandle, const char *sql, char *buffer, int32_t size, int16_t *length) {
    if (g_agent->native_rc) {
        // Queues the message before failing, so that the driver finds the text and its bracketed
        // SQLSTATE when it asks for messages.
        g_agent->messages.push_back("[Informix Server]cannot translate[SQLSTATE:37000]");
        return g_agent->native_rc;
    }
    const std::string out = std::string("native ") + sql;
    return StrCopyOutLen(out.c_str(), buffer, static_cast<uint16_t>(size), length) != 0 ? 109 : 0;
}

// Built once, on the first call. Slots that are not assigned stay null through the value
// initialization.
inline const AgentOps &Table() {
    static const AgentOps ops = [] {
        AgentOps t{};
        t.DRV_GetInfo = GetInfo;
        t.DRV_SetInfo = SetInfo;
        t.DRV_GetMessages = GetMessages;
        t.DRV_AllocCursor = AllocCursor;
        t.DRV_EndCursor = Nothing;
        t.DRV_EndConnect = Nothing;
        t.DRV_FreeServer = Nothing;
        t.DRV_CloseCursor = CloseCursor;
        t.DRV_Prepare = Prepare;
        t.DRV_SetParams = SetParams;
        t.DRV_SetParamDescs = SetParamDescs;
        t.DRV_Execute = Execute;
        t.DRV_Execute2 = Execute2;
        t.DRV_DescribeCols = DescribeCols;
        t.DRV_DescribeParams = DescribeParams;
        t.DRV_Fetch = Fetch;
        t.DRV_MoreResults = MoreResults;
        t.DRV_FetchRowset = FetchRowset;
        t.DRV_GetCursorName = GetCursorName;
        t.DRV_SetCursorName = SetCursorName;
        t.DRV_NativeSql = NativeSql;
        return t;
    }();
    return ops;
}

// The same table before a cursor library fills the scroll-fetch slots.
inline const AgentOps &TableWithoutCursorLibrary() {
    static const AgentOps ops = [] {
        // Works on a copy, so clearing the slot does not affect connections that use Table().
        AgentOps t = Table();
        t.DRV_FetchRowset = nullptr;
        return t;
    }();
    return ops;
}

// A result of the given layout to fill row by row.
class Rows {
public:
    // The column descriptions serve only to lay out the dataset and are freed at once. cols_ is
    // kept because AddResult needs the layout later.
    explicit Rows(std::vector<Col> cols) : cols_(std::move(cols)) {
        uint16_t n = 0;
        ColumnInfo *info = Describe(cols_, &n);
        DatasetFromColumnInfo(info, n, 1024, &ds_);
        ColumnInfoFree(info, n);
    }
    ~Rows() { DatasetFree(&ds_); }
    // Cell c of the next row; a null value stays NULL.
    Rows &Cell(uint16_t c, const void *value, size_t bytes) {
        // Column 0 starts a new row, so each row has to be filled beginning with it, even when its
        // value is NULL. Other columns write to the row started last.
        if (c == 0) ++ds_.rowsFilled;
        const uint32_t r = ds_.rowsFilled - 1;
        if (value) {
            // Copies the bytes as given with no check against the column, so they must fit its
            // value length. Clearing the indicator then marks the cell as not NULL.
            std::memcpy(DatasetCell(&ds_, c, r), value, bytes);
            ds_.columns[c].indicators[r] = 0;
        }
        return *this;
    }
    Rows &Int(uint16_t c, int32_t v) { return Cell(c, &v, sizeof v); }
    Rows &Text(uint16_t c, const char *v) { return Cell(c, v, v ? std::strlen(v) : 0); }
    // Returns a separate copy that the receiver must delete. The rows stay here, so the same
    // object can be taken again.
    Dataset *Take() {
        Dataset *copy = nullptr;
        DatasetClone(&copy, &ds_);
        return copy;
    }
    const std::vector<Col> &cols() const { return cols_; }

private:
    std::vector<Col> cols_;
    Dataset ds_{};
};

}  // namespace exec

class Executing : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any handle exists, because the operations dereference g_agent as soon as
        // the driver calls them.
        exec::g_agent = &agent;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // ODBC requires the version to be set before a connection can be allocated on the
        // environment.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        auto *conn = Conn();
        // The connection record is filled in by hand instead of through a connect call, so it
        // looks open and reaches the scripted table. This has to precede the statement allocation
        // below.
        conn->binding = {kBindingThreadSafe, &exec::Table()};
        conn->server_handle = 0xAAAA0000u;
        conn->agent_connection = 0xBBBB0000u;
        conn->state = 2;
        conn->fetch_size = 60;
        // This agent's capabilities.
        conn->cn_needbind = 1;
        conn->caps.hasMoreRes = conn->caps.hasParamOp = conn->caps.hasScrlCurs = 1;
        conn->caps.hasV2DAE = conn->caps.hasExecute2 = 1;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        // Cleared only after the environment is freed, since releasing the statement and the
        // connection can still call operations that use the agent.
        exec::g_agent = nullptr;
    }

    ifx::odbc::ConnRecord *Conn() const { return fake::Conn(dbc); }
    ifx::odbc::StmtRecord *Stmt() const { return fake::Stmt(stmt); }

    // A result the next execute delivers, with its layout.
    void AddResult(exec::Rows &rows) {
        agent.layouts.push_back(rows.cols());
        agent.results.push_back(rows.Take());
    }

    // Binds parameter n through SQLBindParameter, the length pointer serving as the indicator.
    void Bind(uint16_t n, int16_t c_type, int16_t sql_type, void *value, SQLLEN buffer_length, SQLLEN *length,
              SQLULEN column_size = 0, int16_t direction = SQL_PARAM_INPUT) {
        ASSERT_EQ(SQLBindParameter(stmt, n, direction, c_type, sql_type, column_size, 0, value, buffer_length, length),
                  SQL_SUCCESS)
            << State();
    }

    // SQLSTATE of record 1 (read, not consumed); "no data" when there is none.
    std::string State(SQLSMALLINT type = SQL_HANDLE_STMT, SQLHANDLE h = SQL_NULL_HANDLE) const {
        SQLCHAR state[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        // Without a handle the statement is meant, so a caller that passes another type must pass
        // its handle as well.
        if (SQLGetDiagRec(type, h ? h : stmt, 1, state, &native, text, sizeof text, &len) == SQL_NO_DATA)
            return "no data";
        return reinterpret_cast<char *>(state);
    }

    // Cell (column, row) of the row block the agent was handed.
    const uint8_t *ParamCell(uint16_t column, uint32_t row) const { return DatasetCell(agent.params, column, row); }
    // Valid only after the driver has handed down a parameter block, as params is null until then.
    int16_t ParamIndicator(uint16_t column, uint32_t row) const {
        return agent.params->columns[column].indicators[row];
    }

    exec::Agent agent;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};
