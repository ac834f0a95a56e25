// Statement records: allocation over an agent cursor, closing, freeing, the cached result and
// parameter descriptions, and the release calls SQLFreeStmt, SQLCloseCursor and SQLFreeHandle
// for statements and descriptors.
#include "odbc/stmt/statement.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/set_pos.h"
#include "util/hash_table.h"

namespace ifx::odbc {
namespace {

constexpr InfoCode kInfoDescribeParams = Info::kCursorOptionBase + 15;  // the agent describes markers itself

// Walks the links themselves rather than the records, so the head of the connection's list is
// removed in the same way as one in the middle. A statement that is not in the list changes
// nothing.
void UnlinkStatement(StmtRecord *stmt) {
    if (!stmt->conn) return;
    for (StmtRecord **p = &stmt->conn->statements; *p; p = &(*p)->next) {
        if (*p == stmt) {
            *p = stmt->next;
            break;
        }
    }
}

// The text goes before the record that points to it; only values of the text kind own one.
void FreeAttrValue(void *value, const void *, void *) {
    auto *attr = static_cast<ColumnAttrValue *>(value);
    if (attr->kind == kAttrKindText) free(attr->value.text);
    free(attr);
}

// The pointer is cleared afterwards, so the several release paths that come through here can
// follow one another without freeing the table twice.
void DropColumnAttrs(StmtRecord *stmt) {
    if (!stmt->column_attrs) return;
    hash_table_foreach(stmt->column_attrs, FreeAttrValue, nullptr);
    hash_table_free(stmt->column_attrs);
    stmt->column_attrs = nullptr;
}

// An attribute array of the agent with the texts its values own.
void FreeAttrArray(ColumnAttrValue *attrs, uint32_t count) {
    if (!attrs) return;
    for (uint32_t i = 0; i < count; ++i)
        if (attrs[i].kind == kAttrKindText) free(attrs[i].value.text);
    free(attrs);
}

// The agent's attribute array goes into the statement's table, one record per value; the
// array itself is freed, its texts now belong to the records.
DriverErrorCode KeepColumnAttrs(StmtRecord *stmt, ColumnAttrValue *attrs, uint32_t count) {
    if (count == 0 || !attrs) {
        FreeAttrArray(attrs, count);
        return 0;
    }
    stmt->column_attrs = hash_table_new(101, 4);
    if (!stmt->column_attrs) {
        FreeAttrArray(attrs, count);
        return err::kMemory;
    }
    uint32_t kept = 0;
    DriverErrorCode rc = 0;
    for (; kept < count; ++kept) {
        const ColumnAttrValue &attr = attrs[kept];
        // The attribute takes the high 16 bits and the column the low ones: attribute 2 of column
        // 3 has the key 0x20003.
        const uint32_t key = static_cast<uint32_t>(static_cast<uint16_t>(attr.attribute)) << 16 | attr.column;
        if (hash_lookup(stmt->column_attrs, &key)) {
            // A key seen before keeps its first value.
            if (attr.kind == kAttrKindText) free(attr.value.text);
            continue;
        }
        auto *copy = static_cast<ColumnAttrValue *>(malloc(sizeof(ColumnAttrValue)));
        // The structure is copied but its text is not: the pointer moves to the record, and from
        // then on the array must not free it.
        if (copy) *copy = attr;
        if (!copy || !hash_insert(stmt->column_attrs, &key, copy)) {
            // Only the record is freed. The loop stops without counting this value as kept, so its
            // text is released with the remaining ones below.
            free(copy);
            rc = err::kMemory;
            break;
        }
    }
    // Texts not handed to a record go with the array.
    for (uint32_t i = kept; i < count; ++i)
        if (attrs[i].kind == kAttrKindText) free(attrs[i].value.text);
    free(attrs);
    // A table filled only in part is not kept: lookups would take the missing attributes for
    // absent ones.
    if (rc != 0) DropColumnAttrs(stmt);
    return rc;
}

// A parameter column of a procedure call: a name of "*" and one of B, I, O, U.
bool IsParameterColumn(const ColumnInfo &c) {
    return c.name[0] == '*' && (c.name[1] == 'B' || c.name[1] == 'I' || c.name[1] == 'O' || c.name[1] == 'U');
}

// The bytes RowsPerBlock reckons for one value. The length of a CVT_WCHAR column counts units of
// two bytes, so a length of 20 gives 40.
uint32_t ValueWidth(const ColumnInfo &c) {
    switch (c.valueType) {
        case CVT_NONE:
        case CVT_BIT:
        case CVT_TINYINT:
        case CVT_UTINYINT: return 1;
        case CVT_SMALLINT:
        case CVT_USMALLINT: return 2;
        case CVT_INTEGER:
        case CVT_UINTEGER:
        case CVT_REAL: return 4;
        case CVT_DATE:
        case CVT_TIME: return 6;
        case CVT_TIMESTAMP: return 16;
        case CVT_WCHAR: return 2 * c.valueLength;
        case CVT_CHAR:
        case CVT_BINARY: return c.valueLength;
        default: return c.valueType > CVT_WCHAR_LEN32 ? c.valueLength : 8;
    }
}

}  // namespace

// Relaxed order is enough for taking a hold, since whoever takes one must already have a record
// that stays alive.
void StmtHold(StmtRecord *stmt) { stmt->holds.fetch_add(1, std::memory_order_relaxed); }
// The last drop deletes the record, wherever it happens: a statement freed while another holder
// still has it lives until that holder lets go. The acquire and release order makes the writes of
// the other holders visible before the delete.
void StmtDrop(StmtRecord *stmt) {
    if (stmt->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete stmt;
}

uint16_t RowsPerBlock(const ColumnInfo *columns, uint16_t count) {
    if (!columns || count == 0) return 0;
    uint64_t width = 0;
    // Each value is reckoned with 2 bytes on top of its width. An integer and a 20-byte character
    // column make 6 + 22 = 28 bytes, so 65535 / 28 gives 2340 rows. The sum is kept in 64 bits so
    // that long columns cannot wrap it round, and it is at least 2, so the division is defined and
    // the quotient fits 16 bits.
    for (uint16_t i = 0; i < count; ++i) width += 2 + static_cast<uint64_t>(ValueWidth(columns[i]));
    // A row wider than a block still travels, one row per block: 0 rows would ask the agent
    // for output parameters instead.
    const uint64_t rows = 65535 / width;
    return static_cast<uint16_t>(rows == 0 ? 1 : rows);
}

StmtRecord *StmtAlloc(ConnRecord *conn) {
    auto *stmt = new (std::nothrow) StmtRecord();
    if (!stmt) {
        conn->error = err::kMemory;
        return nullptr;
    }
    AgentHandle cursor = 0;
    // Until the agent cursor exists there is nothing to undo but the record itself, so a plain
    // delete is enough here; later failures have to go through StmtFree.
    if (int32_t rc = AgentCall<&AgentOps::DRV_AllocCursor>(&conn->binding, conn->agent_connection, &cursor);
        rc != 0) {
        TraceLog("Unable to allocate statement handle");
        delete stmt;
        conn->error = rc;
        return nullptr;
    }
    stmt->signature = kStmtSignature;
    stmt->conn = conn;
    stmt->binding = &conn->binding;
    stmt->agent_cursor = cursor;
    // Linked at the head of the connection's list, from which StmtFree takes it out again.
    stmt->next = conn->statements;
    conn->statements = stmt;
    stmt->state = 1;
    stmt->serial = ++conn->statement_counter;
    stmt->query_timeout = conn->query_timeout;
    stmt->max_length = conn->max_length;
    stmt->max_rows = conn->max_rows;
    stmt->bind_type = conn->bind_type;
    stmt->no_scan = conn->no_scan;
    stmt->async_enable = (conn->flags & kConnAsyncEnable) ? 1 : 0;
    stmt->paramset_size = 1;
    if (conn->cn_needbind) stmt->flags |= kStmtNeedParamDescs;
    scs_CursorInitStmt(&stmt->cursor, cursor, conn->agent_connection, &conn->binding, stmt, &conn->cursor_defaults);
    // What was asked for is kept apart from the cursor's own fields, since a prepare may replace
    // those with what the layers below settled on.
    stmt->requested_cursor_type = stmt->cursor.cursorType;
    stmt->requested_concurrency = stmt->cursor.concurrency;
    const int16_t kinds[] = {kDescArd, kDescApd, kDescIrd, kDescIpd};
    for (int16_t kind : kinds) {
        DescRecord *desc = DescAlloc(kind, kDescAllocAuto, stmt, nullptr);
        HandleId id = 0;
        int32_t rc = desc ? HandleAlloc(&g_desc_table, &id, desc) : err::kMemory;
        if (desc) desc->handle = id;
        if (rc != 0) {
            // DescAlloc hung every descriptor made so far into the statement's slots; they and
            // the agent cursor go with the statement.
            StmtFree(stmt);
            // The code goes on the connection because the statement that could have carried it is
            // gone.
            conn->error = rc;
            return nullptr;
        }
    }
    return stmt;
}

// Drops the fetched rows but not the descriptions. The SQLGetData state is cleared here only with
// hasV2DAE; StmtFree clears it in every case.
void StmtFreeResults(StmtRecord *stmt) {
    DatasetFree(&stmt->rows);
    scs_FreeRowStatus(&stmt->cursor);
    if (stmt->conn && stmt->conn->caps.hasV2DAE) GetDataStateClear(&stmt->getdata);
    stmt->next_row = 0;
}

// Ends any data-at-execution dialogue and, in state 2, the open result. The column and parameter
// descriptions stay on the statement; StmtFreeColumns is what drops them.
void StmtClose(StmtRecord *stmt) {
    stmt->dae_state.store(DataAtExecState::kNone);
    scs_ResetPosition(&stmt->cursor);
    if (stmt->state == 2) {
        StmtFreeResults(stmt);
        // The rows held here are released first, then the agent's cursor is closed. It is only
        // closed, not ended, so the statement can use it again; StmtFree ends it.
        AgentCall<&AgentOps::DRV_CloseCursor>(stmt->binding, stmt->agent_cursor);
        stmt->flags &= static_cast<uint16_t>(~kStmtExecuted);
        stmt->state = 1;
    }
    DropColumnAttrs(stmt);
}

void StmtFreeParamInfo(StmtRecord *stmt) {
    ColumnInfoFree(stmt->params, stmt->param_count);
    stmt->params = nullptr;
    stmt->param_count = 0;
    // Cleared so that StmtParamInfo asks the agent again for the next statement text.
    stmt->params_described = 0;
}

void FreeResultColumnInfo(StmtRecord *stmt) {
    ColumnInfoFree(stmt->columns, stmt->column_count);
    // A null pointer here is what makes StmtDescribeResult ask the agent again.
    stmt->columns = nullptr;
    stmt->column_count = 0;
    DropColumnAttrs(stmt);
}

void StmtFreeColumns(StmtRecord *stmt) {
    StmtFreeResults(stmt);
    FreeResultColumnInfo(stmt);
    StmtFreeParamInfo(stmt);
}

void StmtFree(StmtRecord *stmt) {
    // The four descriptors made by StmtAlloc are noted now because the slots are cleared further
    // down. The current ARD and APD are not taken from their slots, as these may hold an
    // application's descriptors, which must survive.
    DescRecord *const implicit[] = {stmt->implicit_ard, stmt->implicit_apd, stmt->ird, stmt->ipd};
    {
        // The signature, the handle and the descriptors are retired under one hold of the handle
        // lock, so that a thread taking the same lock sees the statement either whole or gone.
        std::lock_guard<host::ProcessLock> guard(HandleLock());
        stmt->signature = kFreedSignature;
        if (stmt->handle) HandleRelease(&g_stmt_table, stmt->handle);
        for (DescRecord *desc : implicit)
            if (desc) DescRetire(desc);
    }
    // Retired first: SQLCancel can no longer reach the cursor that is closed and ended here.
    StmtClose(stmt);
    StmtFreeColumns(stmt);
    StmtUnbindColumns(stmt);
    StmtFreeParamBindings(stmt);
    // An application descriptor that is the current ARD or APD only stops serving this statement.
    for (DescRecord *desc : implicit)
        if (desc) DescRelease(desc);
    stmt->implicit_ard = stmt->implicit_apd = stmt->ard = stmt->apd = stmt->ird = stmt->ipd = nullptr;
    // Ended only after StmtClose has closed any open result on it, and while the binding can still
    // be used. The connection must therefore outlive its statements, as the unlinking below needs
    // it too.
    AgentCall<&AgentOps::DRV_EndCursor>(stmt->binding, stmt->agent_cursor);
    scs_FreeRowStatus(&stmt->cursor);
    SetPosFreeStorage(stmt);
    GetDataStateClear(&stmt->getdata);
    DropColumnAttrs(stmt);
    ColumnInfoFree(stmt->bookmark_column, 1);
    stmt->bookmark_column = nullptr;
    UnlinkStatement(stmt);
    DiagListFree(&stmt->diagnostics);
    stmt->state = 0;
    // Nothing may touch the record after this, since it is deleted here unless someone else still
    // holds it.
    StmtDrop(stmt);
}

DriverErrorCode StmtDescribeResult(StmtRecord *stmt) {
    // The description is cached: the agent is asked once per result, until FreeResultColumnInfo
    // forgets the columns.
    if (stmt->columns) return 0;
    uint16_t count = 0;
    ColumnInfo *columns = nullptr;
    int32_t rc;
    if (stmt->conn && stmt->conn->caps.extendedColAttrs) {
        DropColumnAttrs(stmt);
        uint32_t attr_count = 0;
        ColumnAttrValue *attrs = nullptr;
        rc = AgentCall<&AgentOps::DRV_ColAttributes>(stmt->binding, stmt->agent_cursor, &count, &attr_count, &columns,
                                                     &attrs);
        // KeepColumnAttrs takes over the array whether it succeeds or fails, so only a failed
        // agent call leaves it to be freed here.
        if (rc == 0) rc = KeepColumnAttrs(stmt, attrs, attr_count);
        else FreeAttrArray(attrs, attr_count);
    } else {
        rc = AgentCall<&AgentOps::DRV_DescribeCols>(stmt->binding, stmt->agent_cursor, &count, &columns);
    }
    if (rc != 0) {
        // Whatever columns came back are freed and the statement keeps none, so a later call tries
        // again.
        ColumnInfoFree(columns, count);
        stmt->error = rc;
        StmtAgentMessages(stmt);
        return rc;
    }
    stmt->columns = columns;
    stmt->column_count = count;
    // A connection without a positive fetch size gets one row per block, and a larger one is
    // capped at 65535 so that the narrowing cannot wrap.
    const uint16_t fetch_size =
        stmt->conn && stmt->conn->fetch_size > 0 ? static_cast<uint16_t>(std::min(stmt->conn->fetch_size, 65535)) : 1;
    // The smaller limit wins: with room for 2340 rows and a fetch size of 100, a block carries
    // 100. A result without columns gets 0.
    stmt->rows_per_block = std::min(RowsPerBlock(columns, count), fetch_size);
    return 0;
}

ColumnInfo *StmtDescribeColumns(StmtRecord *stmt) {
    return StmtDescribeResult(stmt) == 0 ? stmt->columns : nullptr;
}

ColumnInfo *StmtColumnInfo(StmtRecord *stmt, uint16_t column) {
    if (StmtDescribeResult(stmt) != 0) return nullptr;
    // Columns count from 1, so column 3 is at index 2. Column 0 is the bookmark and exists only
    // when the cursor uses bookmarks.
    if (column >= 1 && column <= stmt->column_count) return &stmt->columns[column - 1];
    if (column == 0 && stmt->cursor.useBookmarks) {
        // One record for the statement's life: callers never free what this returns.
        if (!stmt->bookmark_column) {
            ColumnInfo *c = ColumnInfoAlloc(1);
            if (!c) {
                stmt->error = err::kMemory;
                return nullptr;
            }
            memcpy(c->name, kBookmarkColumnName, sizeof kBookmarkColumnName);
            c->sqlType = SQL_CHAR;
            c->columnSize = kBookmarkBytes;
            c->displaySize = kBookmarkBytes;
            c->valueType = CVT_NONE;
            c->valueLength = kBookmarkBytes;
            stmt->bookmark_column = c;
        }
        return stmt->bookmark_column;
    }
    stmt->error = err::kInvalidColumn;
    return nullptr;
}

ColumnInfo *StmtParamInfo(StmtRecord *stmt, uint16_t param) {
    if (param == 0 || param > stmt->param_count) {
        stmt->error = err::kInvalidParameter;
        return nullptr;
    }
    // The agent's own description is fetched late, on the first request for a parameter, and only
    // between prepare and execute. Until then the descriptions held are those learned at the
    // prepare.
    if (!stmt->params_described && (stmt->flags & kStmtPrepared) && !(stmt->flags & kStmtExecuted)) {
        int32_t on = 1;
        if (AgentCall<&AgentOps::DRV_SetInfo>(stmt->binding, stmt->agent_cursor, kInfoDescribeParams, &on) == 0) {
            uint16_t count = 0;
            ColumnInfo *params = nullptr;
            if (AgentCall<&AgentOps::DRV_DescribeParams>(stmt->binding, stmt->agent_cursor, &count, &params) == 0) {
                // The new array replaces the old one, so pointers returned by earlier calls must
                // not be kept across this.
                ColumnInfoFree(stmt->params, stmt->param_count);
                stmt->params = params;
                stmt->param_count = count;
            } else {
                ColumnInfoFree(params, count);
            }
        }
        // Set whether or not the agent could describe the markers: a refusal is not asked about
        // again, and the descriptions of the prepare stay in use.
        stmt->params_described = 1;
        // The agent's own description may name fewer markers than the prepare did.
        if (param > stmt->param_count) {
            stmt->error = err::kInvalidParameter;
            return nullptr;
        }
    }
    return &stmt->params[param - 1];
}

DriverErrorCode StmtColumnCount(StmtRecord *stmt, uint16_t *count) {
    if (stmt->state != 2) return err::kSequence;
    if (DriverErrorCode rc = StmtDescribeResult(stmt); rc != 0) return rc;
    // With columns named *I, *O, id and name the count is 2, as the first two are parameters of a
    // procedure call.
    uint16_t n = 0;
    for (uint16_t i = 0; i < stmt->column_count; ++i)
        if (!IsParameterColumn(stmt->columns[i])) ++n;
    *count = n;
    return 0;
}

DriverErrorCode StmtParamCount(StmtRecord *stmt, uint16_t *count) {
    if (stmt->state != 2) return err::kSequence;
    *count = stmt->param_count;
    return 0;
}

// The code is returned and not stored on the statement, which is left to the caller; CbRowCount
// does it with StmtFail.
DriverErrorCode StmtRowCount(StmtRecord *stmt, int32_t *count) {
    int16_t length = 0;
    return AgentCall<&AgentOps::DRV_GetInfo>(stmt->binding, stmt->agent_cursor, Info::kRowsAffected, count, 4, &length);
}

DriverErrorCode StmtSetParamsetSize(StmtRecord *stmt, SQLULEN rows, SQLULEN *processed) {
    // Without parameter sets a size of 1 is accepted as what already holds, and the processed
    // pointer is not kept.
    if (!stmt->conn || !stmt->conn->caps.hasParamOp) return rows == 1 ? 0 : err::kDriverNotSupported;
    if (rows == 0 || rows > INT32_MAX) return err::kRowRange;
    stmt->paramset_size = static_cast<uint32_t>(rows);
    // The application's variable is kept by address and written later, by CbMoreResults among
    // others, so it has to stay valid as long as it is set.
    stmt->params_processed = processed;
    return 0;
}

SQLRETURN CbCloseCursor(void *record, const ArgSlot *) {
    auto *stmt = static_cast<StmtRecord *>(record);
    // StmtClose clears this flag with an open result, so closing twice in a row fails the second
    // time. SQL_CLOSE in CbFreeStmt makes no such check.
    if (!(stmt->flags & kStmtExecuted)) {
        stmt->error = err::kCursorState;
        return SQL_ERROR;
    }
    StmtClose(stmt);
    return stmt->error ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN CbFreeStmt(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    switch (static_cast<SQLUSMALLINT>(args[0])) {
        case SQL_CLOSE: StmtClose(stmt); break;
        // Returns at once, since the record may be deleted and its error field must not be read.
        case SQL_DROP: StmtFree(stmt); return SQL_SUCCESS;
        case SQL_UNBIND: StmtUnbindColumns(stmt); break;
        case SQL_RESET_PARAMS: StmtFreeParamBindings(stmt); break;
        default: stmt->error = err::kOptionRange; return SQL_ERROR;
    }
    return stmt->error ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN CbFreeHandleStmt(void *record, const ArgSlot *) {
    StmtFree(static_cast<StmtRecord *>(record));
    return SQL_SUCCESS;
}

// An implicit descriptor lives as long as its statement; freeing it is refused (HY017).
SQLRETURN CbFreeHandleDesc(void *record, const ArgSlot *) {
    auto *desc = static_cast<DescRecord *>(record);
    if (desc->alloc_type != kDescAllocUser) {
        desc->error = err::kAutoDescriptor;
        return SQL_ERROR;
    }
    // Only a descriptor the application allocated gets this far; the implicit ones are released by
    // StmtFree.
    DescFree(desc);
    return SQL_SUCCESS;
}

}  // namespace ifx::odbc
