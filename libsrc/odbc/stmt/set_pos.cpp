// SQLSetPos: the callback, the checks both engines make in order, the operations, the storing
// of the returned row statuses, and the end of an agent-form update or add.
#include "odbc/stmt/set_pos.h"

#include <cstdlib>

#include "odbc/conn/connection.h"
#include "odbc/core/diagnostics.h"
#include "odbc/core/dispatcher.h"
#include "odbc/stmt/bound_row_block.h"
#include "odbc/stmt/data_at_exec.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

uint32_t RowsetSize(const StmtRecord *stmt) {
    return static_cast<uint32_t>(stmt->cursor.rowsetSize > 0 ? stmt->cursor.rowsetSize : 1);
}

// The rows an operation on `row` (0 for the whole rowset) reads from the bound buffers.
BoundRows AffectedRows(const StmtRecord *stmt, uint32_t row, bool buffered) {
    BoundRows rows;
    rows.first = row == 0 ? 0 : row - 1;
    rows.count = row == 0 ? RowsetSize(stmt) : 1;
    rows.buffered = buffered;
    return rows;
}

// The layers below failed: their messages, and the code for when none came.
void OperationFailed(StmtRecord *stmt, int32_t rc) {
    StmtAgentMessages(stmt);
    stmt->error = rc;
}

// Checks 3 to 8 of every SQLSetPos, in order; on success the fetch position is the row (or the
// whole rowset) and the row and operation are recorded. 0 or the code.
DriverErrorCode CheckRequest(StmtRecord *stmt, SQLULEN row, uint16_t operation) {
    ScrollCursor &c = stmt->cursor;
    if (c.cursorType == SCK_ForwardOnly) return err::kCursorPosition;
    const bool changes = operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
    if (c.concurrency == SQL_CONCUR_READ_ONLY && changes) return err::kInvalidArgument;
    if (stmt->state != 2) return err::kCursorState;
    // After SQLBulkOperations no row is current: changing "the current rowset" would change the
    // library's last rowset, not the rows the bookmark fetch put in the buffers.
    const int32_t position = c.fetchPosition;
    if (operation != SQL_ADD &&
        (position == kFetchBeforeFirst || position == kFetchAfterLast || position == kFetchUnplaced))
        return err::kCursorState;
    // The full 64-bit row is checked: a narrowed one would name another row. An added row beyond
    // the rowset would be read from beyond the application's arrays.
    const uint32_t rowset = RowsetSize(stmt);
    if (row > rowset) return err::kRowRange;
    const auto n = static_cast<int32_t>(row);
    if (operation != SQL_ADD) {
        const bool needs_row = operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_REFRESH;
        const int32_t last = n == 0 ? static_cast<int32_t>(rowset) : n;
        uint16_t status = kRowNoRow;
        for (int32_t r = n == 0 ? 1 : n; r <= last; ++r) {
            status = scs_GetRowStatus(c.rowStatus, r);
            if (needs_row && (status == kRowDeleted || status == kRowError)) return err::kCursorPosition;
        }
        if (status == kRowNoRow) return err::kCursorPosition;
        if (const int32_t rc = scs_SetFetchPosition(&c, n == 0 ? kFetchAppPositioned : n); rc != 0) return rc;
    }
    c.setPosRow = n;
    c.setPosOperation = operation;
    if (operation > SQL_ADD) return err::kNotCapable;
    return 0;
}

// The returned statuses become the affected rows' statuses in the row-status block and, for
// rows the row operation array does not ignore, in the status array of the last fetch.
void StoreStatuses(StmtRecord *stmt, const uint16_t *statuses, uint32_t count) {
    if (!statuses) return;
    ScrollCursor &c = stmt->cursor;
    const uint32_t rowset = RowsetSize(stmt);
    const auto row = static_cast<uint32_t>(c.setPosRow);
    if (row > rowset) return;
    const auto *operations = static_cast<const SQLUSMALLINT *>(stmt->ard->array_status);
    const uint32_t first = row == 0 ? 1 : row;
    const uint32_t last = row == 0 ? rowset : row;
    for (uint32_t r = first, i = 0; r <= last && i < count; ++r, ++i) {
        scs_SetRowStatus(c.rowStatus, static_cast<int32_t>(r), statuses[i]);
        if (c.appRowStatus && !(operations && operations[r - 1] == SQL_ROW_IGNORE)) c.appRowStatus[r - 1] = statuses[i];
    }
}

// The statuses of an update, delete or add below, and what the call returns with them: 92 is
// a success that says more than one row changed, 91 (no row changed) an error; 81 (some rows
// failed, or were ignored by an add) is a success with information for the whole rowset, since
// the other rows were changed, and an error for one row. All three leave the statuses stored,
// so that the application sees which rows changed. Any other failure stores nothing.
SQLRETURN Finish(StmtRecord *stmt, int32_t rc, const uint16_t *statuses, uint32_t count) {
    if (rc != 0) {
        OperationFailed(stmt, rc);
        if (rc != err::kManyRowsChanged && rc != err::kNoRowsChanged && rc != err::kErrorInRow) return SQL_ERROR;
    }
    StoreStatuses(stmt, statuses, count);
    if (rc == err::kManyRowsChanged || (rc == err::kErrorInRow && stmt->cursor.setPosRow == 0))
        return SQL_SUCCESS_WITH_INFO;
    return rc == 0 ? SQL_SUCCESS : SQL_ERROR;
}

void LowerFailed(void *owner) { StmtAgentMessages(static_cast<StmtRecord *>(owner)); }

SQLRETURN Position(StmtRecord *stmt, int32_t position) {
    uint16_t *statuses = nullptr;
    uint32_t count = 0;
    const int32_t rc = AgentCall<&AgentOps::DRV_SetPos>(stmt->binding, stmt->agent_cursor, position, SQL_POSITION,
                                                        0, &statuses, &count, nullptr, nullptr, 0);
    free(statuses);
    if (rc != 0) {
        OperationFailed(stmt, rc);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// Keyset-driven and dynamic cursors show the rows' current values: the rowset is read again
// where it stands, as a relative fetch of 0 rows reads it (by key), and the held one is kept
// if that fails. Static cursors deliver the rowset they hold.
SQLRETURN Refresh(StmtRecord *stmt, uint32_t row) {
    ScrollCursor &c = stmt->cursor;
    if (c.cursorType == SCK_Keyset || c.cursorType == SCK_Dynamic) {
        RowStatusBlock *held = c.rowStatus;
        const int32_t position = c.fetchPosition, current = c.currentRow, count = c.rowCount;
        c.rowStatus = nullptr;
        uint32_t fetched = 0;
        const int32_t rc =
            scs_ExtendedFetch(&c, SQL_FETCH_RELATIVE, 0, &fetched, stmt->conn->caps.hasDynMixCurs, LowerFailed);
        if (rc != 0) {
            scs_FreeRowStatus(&c);
            c.rowStatus = held;
            c.fetchPosition = position;
            c.currentRow = current;
            c.rowCount = count;
            return StmtFail(stmt, rc);
        }
        RowStatusBlockFree(&held);
        c.fetchPosition = position;
    }
    return DeliverRowset(stmt, c.appRowStatus, row, 1);
}

SQLRETURN Delete(StmtRecord *stmt, uint32_t row, int32_t position, bool buffered) {
    Dataset *marks = nullptr;
    if (const DriverErrorCode rc = BuildDeleteMarks(stmt, AffectedRows(stmt, row, buffered), &marks); rc != 0)
        return StmtFail(stmt, rc);
    uint16_t *statuses = nullptr;
    uint32_t count = 0;
    const int32_t rc = AgentCall<&AgentOps::DRV_SetPos>(stmt->binding, stmt->agent_cursor, position, SQL_DELETE, 0,
                                                        &statuses, &count, marks, nullptr, 0);
    if (CallerFreesBlocks(stmt)) DatasetDelete(marks);
    const SQLRETURN result = Finish(stmt, rc, statuses, count);
    free(statuses);
    return result;
}

bool HasBoundColumn(const StmtRecord *stmt) {
    for (const ColumnBindingNode *n = stmt->column_bindings; n; n = n->next)
        if (n->binding.column != 0) return true;
    return false;
}

// Update and add from step 3 on: the block of the changed columns' values, and the operation
// below. The agent form keeps what it handed down on the statement for SetPosComplete (or
// the data-at-execution dialogue the layers below start with 102).
SQLRETURN Change(StmtRecord *stmt, uint32_t row, uint16_t operation, int32_t position, bool buffered) {
    const BoundRows rows = AffectedRows(stmt, row, buffered);
    uint16_t *columns = nullptr;
    uint16_t column_count = 0;
    if (const DriverErrorCode rc = ChangedBoundColumns(stmt, rows.first, &columns, &column_count); rc != 0)
        return StmtFail(stmt, rc);
    // Every bound column ignored or read-only leaves nothing to write.
    if (column_count == 0) return StmtFail(stmt, err::kNoBoundColumns);
    Dataset *block = nullptr;
    if (const DriverErrorCode rc = BuildBoundRowBlock(stmt, columns, column_count, rows, &block); rc != 0) {
        free(columns);
        return StmtFail(stmt, rc);
    }
    if (StmtNarrowsWide(stmt)) DatasetWideToNarrow(block);
    uint16_t *statuses = nullptr;
    uint32_t count = 0;
    const int32_t rc = AgentCall<&AgentOps::DRV_SetPos>(stmt->binding, stmt->agent_cursor, position, operation, 0,
                                                        &statuses, &count, block, columns, column_count);
    if (!buffered) {
        stmt->setpos_statuses = statuses;
        stmt->setpos_status_count = count;
        stmt->setpos_rows = block;
        stmt->setpos_columns = columns;
        stmt->setpos_column_count = column_count;
        if (rc == AgentRc::kNeedData) {
            DataAtExecBegin(stmt, DataAtExecState::kSetPos, true);
            return SQL_NEED_DATA;
        }
        stmt->error = rc;
        return SetPosComplete(stmt);
    }
    if (CallerFreesBlocks(stmt)) {
        DatasetDelete(block);
        free(columns);
    }
    const SQLRETURN result = Finish(stmt, rc, statuses, count);
    free(statuses);
    return result;
}

// Both engines: the checks, then the operation on the row (or the whole rowset). The buffered
// engine re-entered after its dialogue goes straight to the update or add.
SQLRETURN RunSetPos(StmtRecord *stmt, SQLULEN row, uint16_t operation, bool buffered) {
    if (!stmt->conn->caps.hasScrlCurs) return StmtFail(stmt, err::kDriverNotSupported);
    StmtApplyBindOffset(stmt);
    if (buffered && stmt->dae_state.load() == DataAtExecState::kSetPosReady) {
        const auto resumed = static_cast<uint32_t>(stmt->cursor.setPosRow);
        const int32_t position = resumed == 0 ? kFetchAppPositioned : static_cast<int32_t>(resumed);
        return Change(stmt, resumed, stmt->cursor.setPosOperation, position, true);
    }
    if (const DriverErrorCode rc = CheckRequest(stmt, row, operation); rc != 0) return StmtFail(stmt, rc);
    const auto n = static_cast<uint32_t>(row);
    const int32_t position = n == 0 ? kFetchAppPositioned : static_cast<int32_t>(n);
    switch (operation) {
        case SQL_POSITION: return Position(stmt, position);
        case SQL_REFRESH: return Refresh(stmt, n);
        case SQL_DELETE: return Delete(stmt, n, position, buffered);
        default: break;  // update and add
    }
    if (!HasBoundColumn(stmt)) return StmtFail(stmt, err::kNoBoundColumns);
    if (buffered) {
        const int need = CheckNeedData(stmt, static_cast<int32_t>(n), nullptr, 0);
        if (need == SQL_NEED_DATA) return SQL_NEED_DATA;
        if (need < 0) return SQL_ERROR;
    }
    return Change(stmt, n, operation, position, buffered);
}

}  // namespace

bool CallerFreesBlocks(const StmtRecord *stmt) {
    return stmt->binding && (stmt->binding->flags & kBindingCallerFrees);
}

SQLRETURN SetPosImpl(StmtRecord *stmt, SQLULEN row, uint16_t operation) {
    const SQLRETURN rc = RunSetPos(stmt, row, operation, true);
    if (rc != SQL_NEED_DATA) BulkAddEnded(stmt);
    return rc;
}

SQLRETURN SetPosAgentDAE(StmtRecord *stmt, SQLULEN row, uint16_t operation) {
    const SQLRETURN rc = RunSetPos(stmt, row, operation, false);
    if (rc != SQL_NEED_DATA) {
        SetPosFreeStorage(stmt);
        BulkAddEnded(stmt);
    }
    return rc;
}

SQLRETURN SetPosComplete(StmtRecord *stmt) {
    // A success stores the statuses too: they say which rows were updated or added.
    const SQLRETURN result = Finish(stmt, stmt->error, stmt->setpos_statuses, stmt->setpos_status_count);
    SetPosFreeStorage(stmt);
    BulkAddEnded(stmt);
    return result;
}

void BulkAddEnded(StmtRecord *stmt) {
    if (stmt->bulk_operation != SQL_ADD) return;
    stmt->bulk_operation = 0;
    const uint32_t n = stmt->ard->array_size;
    if (stmt->ird->rows_processed) *stmt->ird->rows_processed = n;
    if (stmt->rows_fetched) *stmt->rows_fetched = n;
    stmt->cursor.fetchPosition = kFetchUnplaced;
}

void SetPosFreeStorage(StmtRecord *stmt) {
    free(stmt->setpos_statuses);
    if (CallerFreesBlocks(stmt)) {
        DatasetDelete(stmt->setpos_rows);
        free(stmt->setpos_columns);
    }
    stmt->setpos_statuses = nullptr;
    stmt->setpos_status_count = 0;
    stmt->setpos_rows = nullptr;
    stmt->setpos_columns = nullptr;
    stmt->setpos_column_count = 0;
}

SQLRETURN SetPosDispatch(StmtRecord *stmt, SQLULEN row, uint16_t operation, uint16_t lock) {
    if (lock != SQL_LOCK_NO_CHANGE) return StmtFail(stmt, err::kNotCapable);
    return stmt->conn->caps.hasV2DAE ? SetPosAgentDAE(stmt, row, operation) : SetPosImpl(stmt, row, operation);
}

SQLRETURN CbSetPos(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    stmt->bulk_operation = 0;  // an add of its own, not the end of a bulk one
    return SetPosDispatch(stmt, static_cast<SQLULEN>(args[0]), static_cast<uint16_t>(args[1]),
                          static_cast<uint16_t>(args[2]));
}

}  // namespace ifx::odbc
