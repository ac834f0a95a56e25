// SQLGetTypeInfo and the single-type reads of the type information.
#include "odbc/stmt/type_info.h"

#include <sql.h>
#include <sqlext.h>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/statement.h"
#include "seam/agent_ops.h"

namespace ifx::odbc {

SQLRETURN GetTypeInfoImpl(StmtRecord *stmt, int16_t sql_type) {
    StmtClose(stmt);
    // Only state 1 may go on; a statement that closing leaves in another state is refused before
    // its columns or flags are touched.
    if (stmt->state != 1) {
        stmt->error = err::kSequence;
        return SQL_ERROR;
    }
    StmtFreeColumns(stmt);
    // The agent cursor gives up its prepared statement for the type list.
    stmt->flags &= static_cast<uint16_t>(~kStmtPrepared);
    stmt->row_counter = 0;
    // On failure the state stays 1, but the columns and the prepared flag are already gone, so an
    // earlier prepare no longer counts.
    if (int32_t rc = AgentCall<&AgentOps::DRV_DDTypeInfo>(stmt->binding, stmt->agent_cursor, sql_type); rc != 0) {
        stmt->error = rc;
        return SQL_ERROR;
    }
    stmt->flags |= kStmtExecuted;
    stmt->state = 2;
    return SQL_SUCCESS;
}

SQLRETURN TypeInfoColumn(ConnRecord *conn, uint16_t column, int16_t sql_type, char *buffer, SQLLEN buffer_length,
                         SQLLEN *length, DriverErrorCode *code) {
    // Yields SQL_ERROR for direct return and stores the code only if the caller passed a pointer.
    auto failed = [code](DriverErrorCode c) {
        if (code) *code = c;
        return SQL_ERROR;
    };
    if (conn->state != 2) {
        conn->error = err::kNotConnected;
        return failed(err::kNotConnected);
    }
    StmtRecord *work = StmtAlloc(conn);
    if (!work) return failed(conn->error);
    SQLRETURN rc;
    if (int32_t agent = AgentCall<&AgentOps::DRV_DDTypeInfo>(work->binding, work->agent_cursor, sql_type); agent != 0) {
        rc = failed(agent);
    } else {
        work->flags |= kStmtExecuted;
        work->state = 2;
        // SQL_NO_DATA from the fetch skips the column read and goes back to the caller with `code`
        // unwritten.
        rc = StmtFetchRow(work);
        if (rc == SQL_SUCCESS) rc = StmtGetData(work, column, SQL_C_CHAR, buffer, buffer_length, length);
        // Copied out before StmtFree discards the record; a zero error becomes kGeneral, so a
        // failure here is not reported as code 0.
        if (rc == SQL_ERROR) failed(work->error ? work->error : err::kGeneral);
    }
    // Failures after the allocation also come through here, so the temporary statement is
    // released.
    StmtFree(work);
    return rc;
}

SQLRETURN CbGetTypeInfo(void *record, const ArgSlot *args) {
    return GetTypeInfoImpl(static_cast<StmtRecord *>(record), static_cast<int16_t>(args[0]));
}

}  // namespace ifx::odbc
