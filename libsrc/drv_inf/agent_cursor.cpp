// Agent cursor records: allocation with their two server names, close, un-prepare and release.
// Prepare, execute, fetch and describe fill the rest of the record in their own modules.
#include "drv_inf/agent_cursor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "drv_inf/agent_typeinfo.h"
#include "util/log.h"

namespace ifx::agent {

namespace {

char *MakeName(const char *prefix, const void *record) {
    char buf[40];
    snprintf(buf, sizeof buf, "%s%lX", prefix, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record)));
    return strdup(buf);
}

}  // namespace

int32_t CloseAgentCursor(AgentCursor *c) {
    c->flags &= static_cast<uint16_t>(~(kCursExecuted | kCursNoMoreRows));
    c->rowsCount = 0;
    c->rowsFetched = 0;
    c->resultSource = kResultServer;
    if (c->flags & kCursOpen) {
        const int rc = _close_cursor(c->conn->phys, c->cursorName, &c->queue);
        if (rc != 0) return MapSqlCode(rc, 15);
        c->flags &= static_cast<uint16_t>(~kCursOpen);
    }
    return 0;
}

int32_t UnPrepareCursor(AgentCursor *c) {
    const int32_t rc = CloseAgentCursor(c);
    if (rc != 0) return rc;
    c->flags &= static_cast<uint16_t>(~kCursPrepared);
    ColumnInfoFree(c->columns, c->columnCount);
    c->columns = nullptr;
    c->columnCount = 0;
    c->paramsProbed = 0;
    return 0;
}

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t INF_AllocCursor(AgentHandle connection, AgentHandle *outCursor) {
    if (outCursor) *outCursor = 0;
    AgentConnection *conn = LookupConn(connection);
    if (!conn) return 21;
    if (!AgentReadyMarkIsSet()) {
        PostAgentCode(&conn->queue, 152);
        return 152;
    }
    auto *c = new (std::nothrow) AgentCursor();
    if (!c) return 16;
    c->cursorName = MakeName("CN", c);
    c->statementName = MakeName("ST", c);
    if (!c->cursorName || !c->statementName) {
        free(c->cursorName);
        free(c->statementName);
        delete c;
        return 16;
    }
    c->conn = conn;
    c->maxRows = conn->options.maxRows;
    AgentHandle id = 0;
    const int32_t rc = HandleAlloc(CursorTable(), &id, c);
    if (rc != 0) {
        free(c->cursorName);
        free(c->statementName);
        delete c;
        return rc;
    }
    ++conn->openCursors;
    c->self = id;
    // The cursor options start as every cursor's do; the cursor library's own cursor
    // allocation builds the rest of the record when it is installed over this table.
    scs_CursorInit(&c->scroll, id, connection, nullptr, c);
    if (outCursor) *outCursor = id;
    return 0;
}

int32_t INF_EndCursor(AgentHandle cursor) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    const bool prepared = (c->flags & kCursPrepared) != 0;
    if (const int32_t rc = UnPrepareCursor(c); rc != 0)
        log_printf(LL_DEBUG, __FILE__, __LINE__, "INF_EndCursor: UnPrepareCursor failed (%ld)", static_cast<long>(rc));
    PhysicalConnection *pc = c->conn->phys;
    // Only statements that were prepared have server names to free.
    if (prepared) {
        if (const int rc = _free_cursor(pc, c->cursorName, nullptr); rc != 0)
            log_printf(LL_DEBUG, __FILE__, __LINE__, "INF_EndCursor: _free_cursor failed (%ld)", static_cast<long>(rc));
        if (const int rc = _free_statement(pc, c->statementName, nullptr); rc != 0)
            log_printf(LL_DEBUG, __FILE__, __LINE__, "INF_EndCursor: _free_statement failed (%ld)", static_cast<long>(rc));
    }
    free(c->cursorName);
    free(c->statementName);
    ClearMessages(&c->queue);
    AgentConnection *conn = c->conn;
    if (--conn->openCursors == 0 && !GlobalTxnActive(conn)) _set_dormant(pc);
    HandleRelease(CursorTable(), cursor);
    delete c;
    return 0;
}

// The fetch slot. Type-information rows are produced here; server-cursor and in-memory results
// are fetched by the fetch module (agent_fetch.cpp), which takes this slot over.
int32_t Fetch(AgentHandle cursor, uint16_t maxRows, Dataset *out) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c || !out) return 21;
    if (!(c->flags & kCursExecuted)) return 22;
    if (c->resultSource == kResultTypeInfo) return FetchTypeInfo(c, maxRows, out);
    return 43;
}
