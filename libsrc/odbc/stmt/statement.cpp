// Statement and descriptor records: allocation over an agent cursor, closing, freeing, and
// the release calls SQLFreeStmt, SQLCloseCursor and SQLFreeHandle for both.
#include "odbc/stmt/statement.h"

#include <sqlext.h>

#include <cstdlib>
#include <mutex>
#include <new>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"

namespace ifx::odbc {
namespace {

void FreeItems(DescRecord *desc) {
    DescItem *item = desc->records;
    while (item) {
        DescItem *next = item->next;
        free(item->name);
        delete item;
        item = next;
    }
    desc->records = nullptr;
}

// Under the handle lock: from here on no lookup finds the record.
void Retire(DescRecord *desc) {
    if (!desc) return;
    desc->signature = kFreedSignature;
    if (desc->handle) HandleRelease(&g_desc_table, desc->handle);
}

// A retired descriptor's contents, then the handle's hold.
void ReleaseDescriptor(DescRecord *desc) {
    if (!desc) return;
    FreeItems(desc);
    DiagListFree(&desc->diagnostics);
    DescDrop(desc);
}

void UnlinkStatement(StmtRecord *stmt) {
    if (!stmt->conn) return;
    for (StmtRecord **p = &stmt->conn->statements; *p; p = &(*p)->next) {
        if (*p == stmt) {
            *p = stmt->next;
            break;
        }
    }
}

}  // namespace

void StmtHold(StmtRecord *stmt) { stmt->holds.fetch_add(1, std::memory_order_relaxed); }
void StmtDrop(StmtRecord *stmt) {
    if (stmt->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete stmt;
}
void DescHold(DescRecord *desc) { desc->holds.fetch_add(1, std::memory_order_relaxed); }
void DescDrop(DescRecord *desc) {
    if (desc->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete desc;
}

ConnRecord *DescConnection(const DescRecord *desc) {
    if (desc->conn) return desc->conn;
    return desc->stmt ? desc->stmt->conn : nullptr;
}

DescRecord *DescAlloc(int16_t kind, int16_t alloc_type, StmtRecord *stmt, ConnRecord *conn) {
    auto *desc = new (std::nothrow) DescRecord();
    auto *item = desc ? new (std::nothrow) DescItem() : nullptr;
    if (!desc || !item) {
        delete desc;
        if (alloc_type == kDescAllocAuto && stmt) stmt->error = err::kMemory;
        else if (conn) conn->error = err::kMemory;
        return nullptr;
    }
    desc->signature = kDescSignature;
    desc->kind = kind;
    desc->alloc_type = alloc_type;
    if (alloc_type == kDescAllocAuto) desc->stmt = stmt;
    else desc->conn = conn;
    desc->array_size = 1;
    desc->records = item;
    if (stmt) {
        switch (kind) {
            case kDescIrd: stmt->ird = desc; break;
            case kDescArd: stmt->implicit_ard = stmt->ard = desc; break;
            case kDescIpd: stmt->ipd = desc; break;
            case kDescApd: stmt->implicit_apd = stmt->apd = desc; break;
            default: break;
        }
    }
    return desc;
}

void DescFree(DescRecord *desc) {
    {
        std::lock_guard<host::ProcessLock> guard(HandleLock());
        Retire(desc);
    }
    if (desc->alloc_type == kDescAllocUser && desc->conn) {
        // Statements that used it fall back to their implicit descriptors; re-applying their
        // bindings (StmtApplyARD, StmtApplyAPD) comes with the statement-options module
        // stmt/statement_options.cpp. Only statements of its own connection can use it, and that
        // connection's call is the one running, so its statement list holds still; the
        // statement table does not (calls on other connections add and drop statements).
        for (StmtRecord *stmt = desc->conn->statements; stmt; stmt = stmt->next) {
            if (stmt->ard == desc) stmt->ard = stmt->implicit_ard;
            if (stmt->apd == desc) stmt->apd = stmt->implicit_apd;
        }
    }
    ReleaseDescriptor(desc);
}

StmtRecord *StmtAlloc(ConnRecord *conn) {
    auto *stmt = new (std::nothrow) StmtRecord();
    if (!stmt) {
        conn->error = err::kMemory;
        return nullptr;
    }
    AgentHandle cursor = 0;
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
    stmt->next = conn->statements;
    conn->statements = stmt;
    stmt->state = 1;
    stmt->serial = ++conn->statement_counter;
    stmt->query_timeout = conn->query_timeout;
    stmt->max_length = conn->max_length;
    stmt->max_rows = conn->max_rows;
    stmt->bind_type = conn->bind_type;
    stmt->no_scan = conn->no_scan;
    stmt->paramset_size = 1;
    if (conn->cn_needbind) stmt->flags |= kStmtNeedParamDescs;
    // The statement's scroll-cursor state (scs_CursorInitStmt) joins the record with the
    // scrollable-cursor library (scrs/cursor_library.cpp).
    const int16_t kinds[] = {kDescArd, kDescApd, kDescIrd, kDescIpd};
    for (int16_t kind : kinds) {
        DescRecord *desc = DescAlloc(kind, kDescAllocAuto, stmt, nullptr);
        HandleId id = 0;
        int32_t rc = desc ? HandleAlloc(&g_desc_table, &id, desc) : err::kMemory;
        if (rc != 0) {
            // DescAlloc hung every descriptor made so far into the statement's slots.
            StmtFree(stmt);
            conn->error = rc;
            return nullptr;
        }
        desc->handle = id;
    }
    return stmt;
}

void StmtClose(StmtRecord *stmt) {
    stmt->dae_state.store(0);
    if (stmt->state == 2) {
        AgentCall<&AgentOps::DRV_CloseCursor>(stmt->binding, stmt->agent_cursor);
        stmt->flags &= static_cast<uint16_t>(~kStmtExecuted);
        stmt->state = 1;
    }
}

void StmtFree(StmtRecord *stmt) {
    DescRecord *const implicit[] = {stmt->implicit_ard, stmt->implicit_apd, stmt->ird, stmt->ipd};
    {
        std::lock_guard<host::ProcessLock> guard(HandleLock());
        stmt->signature = kFreedSignature;
        if (stmt->handle) HandleRelease(&g_stmt_table, stmt->handle);
        for (DescRecord *desc : implicit) Retire(desc);
    }
    // Retired first: SQLCancel can no longer reach the cursor that is closed and ended here.
    StmtClose(stmt);
    for (DescRecord *desc : implicit) ReleaseDescriptor(desc);
    stmt->implicit_ard = stmt->implicit_apd = stmt->ard = stmt->apd = stmt->ird = stmt->ipd = nullptr;
    AgentCall<&AgentOps::DRV_EndCursor>(stmt->binding, stmt->agent_cursor);
    UnlinkStatement(stmt);
    DiagListFree(&stmt->diagnostics);
    stmt->state = 0;
    StmtDrop(stmt);
}

SQLRETURN CbCloseCursor(void *record, const ArgSlot *) {
    auto *stmt = static_cast<StmtRecord *>(record);
    if (!(stmt->flags & kStmtExecuted)) {
        stmt->error = err::kCursorState;
        return SQL_ERROR;
    }
    StmtClose(stmt);
    return stmt->error ? SQL_ERROR : SQL_SUCCESS;
}

// SQL_UNBIND and SQL_RESET_PARAMS find nothing to release while the binding calls answer 43;
// the statement-options module stmt/statement_options.cpp (column bindings) and the parameters
// module stmt/parameters.cpp (parameter bindings) fill these branches when they add the lists.
SQLRETURN CbFreeStmt(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    switch (static_cast<SQLUSMALLINT>(args[0])) {
        case SQL_CLOSE: StmtClose(stmt); break;
        case SQL_DROP:
            StmtFree(stmt);
            return SQL_SUCCESS;
        case SQL_UNBIND:
        case SQL_RESET_PARAMS: break;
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
    DescFree(desc);
    return SQL_SUCCESS;
}

}  // namespace ifx::odbc
