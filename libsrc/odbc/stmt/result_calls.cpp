// The small calls around a result: SQLNumResultCols, SQLRowCount, SQLMoreResults, the cursor
// names (SQLGetCursorName, SQLSetCursorName) and, on a connection, SQLNativeSql. The wide forms
// reach the same callbacks with narrow text (odbc/core/entry_wide.cpp converts it).
#include <sqlext.h>

#include <cstring>
#include <string>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/prepare_execute.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

// Records a failure found before the agent is asked, on the connection, since SQLNativeSql has no
// statement to carry it.
SQLRETURN ConnFail(ConnRecord *conn, DriverErrorCode code) {
    conn->error = code;
    return SQL_ERROR;
}

// The text of an input argument by its length (SQL_NTS: up to the terminator; a null text is
// empty). False for a negative length other than SQL_NTS.
bool CopyInput(const char *text, int64_t length, std::string *out) {
    // No bytes are read for a null text, so a null pointer with a length of 5 gives an empty
    // string and true, while a length of -7 is still refused.
    if (!text) {
        out->clear();
        return length == SQL_NTS || length >= 0;
    }
    if (length == SQL_NTS) out->assign(text);
    else if (length >= 0) out->assign(text, static_cast<size_t>(length));
    else return false;
    return true;
}

}  // namespace

// The count comes from StmtColumnCount, which has the result described on first use and leaves out
// the parameter columns of a procedure call, so it can be lower than the statement's column_count.
SQLRETURN CbNumResultCols(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    uint16_t count = 0;
    if (const DriverErrorCode rc = StmtColumnCount(stmt, &count); rc != 0) return StmtFail(stmt, rc);
    if (auto *out = SlotAs<SQLSMALLINT *>(args[0])) *out = static_cast<SQLSMALLINT>(count);
    return SQL_SUCCESS;
}

SQLRETURN CbRowCount(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    int32_t count = 0;
    if (const DriverErrorCode rc = StmtRowCount(stmt, &count); rc != 0) return StmtFail(stmt, rc);
    // The count is a signed 32-bit value, so widening it to SQLLEN keeps its sign: -1 is still -1
    // for the application.
    if (auto *out = SlotAs<SQLLEN *>(args[0])) *out = count;
    return SQL_SUCCESS;
}

SQLRETURN CbMoreResults(void *record, const ArgSlot *) {
    auto *stmt = static_cast<StmtRecord *>(record);
    // Only state 2 has a result to move on from; otherwise the agent is not called.
    if (stmt->state != 2) return SQL_NO_DATA;
    if (!stmt->conn->caps.hasMoreRes) {
        stmt->error = 0;
        return SQL_NO_DATA;
    }
    // The old result goes before the agent moves on. The column descriptions must go with the
    // rows, because StmtDescribeResult returns at once while descriptions are held and would pass
    // off the old columns as the new result's. The position goes before the first row so that
    // fetching starts afresh.
    StmtFreeResults(stmt);
    FreeResultColumnInfo(stmt);
    scs_SetFetchPosition(&stmt->cursor, kFetchBeforeFirst);
    stmt->error = AgentCall<&AgentOps::DRV_MoreResults>(stmt->binding, stmt->agent_cursor);
    // The agent holds back the next result until the output parameters are dealt with: their row
    // is fetched if the statement has output or input/output markers, and then the agent is asked
    // a second time.
    if (stmt->error == err::kOutputPending) {
        if (stmt->output_markers + stmt->inout_markers > 0)
            if (const SQLRETURN rc = FetchOutputParams(stmt); rc != SQL_SUCCESS) return rc;
        stmt->error = AgentCall<&AgentOps::DRV_MoreResults>(stmt->binding, stmt->agent_cursor);
    }
    // The end of the results is an answer, not a failure, so the code is cleared from the
    // statement.
    if (stmt->error == err::kNoMoreResults) {
        stmt->error = 0;
        return SQL_NO_DATA;
    }
    if (stmt->error != 0) {
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    // A query run over parameter sets has one result per set.
    if (stmt->params_processed && stmt->select_flag && *stmt->params_processed < stmt->paramset_size)
        ++*stmt->params_processed;
    // With the old descriptions gone this asks the agent about the new result; on failure
    // StmtDescribeResult has already stored the code and the messages.
    return StmtDescribeResult(stmt) == 0 ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CbGetCursorName(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    auto *buffer = SlotAs<SQLCHAR *>(args[0]);
    const auto size = static_cast<SQLSMALLINT>(args[1]);
    auto *length = SlotAs<SQLSMALLINT *>(args[2]);
    // A negative size is no size: read as unsigned it would let the copy run past the buffer.
    if (size < 0) return StmtFail(stmt, err::kInvalidLength);
    int16_t full = 0;
    stmt->error = AgentCall<&AgentOps::DRV_GetCursorName>(stmt->binding, stmt->agent_cursor,
                                                          reinterpret_cast<char *>(buffer), size, &full);
    // Stored before the outcome is looked at, so that a truncated name also comes with the length
    // the agent reported.
    if (length) *length = full;
    if (stmt->error == 0) return SQL_SUCCESS;
    return stmt->error == err::kTruncated ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

SQLRETURN CbSetCursorName(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    // The copy is NUL-terminated, which the agent call relies on: "abcd" with a length of 2 goes
    // down as "ab".
    std::string name;
    if (!CopyInput(SlotAs<const char *>(args[0]), static_cast<SQLSMALLINT>(args[1]), &name))
        return StmtFail(stmt, err::kInvalidLength);
    if (TraceLevel() != 0) TraceLog("SetCursorName [%s]", name.c_str());
    stmt->error = AgentCall<&AgentOps::DRV_SetCursorName>(stmt->binding, stmt->agent_cursor, name.c_str());
    return stmt->error ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN CbNativeSql(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    const auto in_length = static_cast<SQLINTEGER>(args[1]);
    auto *buffer = SlotAs<SQLCHAR *>(args[2]);
    const auto size = static_cast<SQLINTEGER>(args[3]);
    auto *length = SlotAs<SQLINTEGER *>(args[4]);
    std::string text;
    // Tested ahead of CopyInput, which would accept a null statement text as an empty one.
    if (!SlotAs<const char *>(args[0])) return ConnFail(conn, err::kInvalidArgument);
    if (!CopyInput(SlotAs<const char *>(args[0]), in_length, &text) || size < 0)
        return ConnFail(conn, err::kInvalidLength);
    int16_t full = 0;
    conn->error = AgentCall<&AgentOps::DRV_NativeSql>(&conn->binding, conn->agent_connection, text.c_str(),
                                                      reinterpret_cast<char *>(buffer), size, &full);
    // The agent reports a 16-bit length, read here as unsigned: a text of 40000 bytes arrives as
    // -25536 and is given to the application as 40000.
    if (length) *length = static_cast<uint16_t>(full);
    if (conn->error == 0) return SQL_SUCCESS;
    if (conn->error == err::kStringTruncated) return SQL_SUCCESS_WITH_INFO;
    // Messages are collected only for real failures; success and truncation have returned above.
    ConnAgentMessages(conn, nullptr);
    return SQL_ERROR;
}

}  // namespace ifx::odbc
