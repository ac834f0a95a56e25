// Agent cursor records: allocation with their two server names, the cursor name, close,
// un-prepare, release, and the scratch-cursor description of a table's columns.
#include "drv_inf/agent_cursor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "drv_inf/agent_connect.h"
#include "drv_inf/agent_describe.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "seam/text_copy.h"
#include "util/log.h"

namespace ifx::agent {

namespace {

// The address keeps names of live records apart: prefix "CN" and a record at 0x7F12A0 give
// "CN7F12A0". Two letters, at most 16 hex digits and the terminator fit easily in 40 bytes.
// Returns null when memory runs out; the caller owns the text.
char *MakeName(const char *prefix, const void *record) {
    char buf[40];
    snprintf(buf, sizeof buf, "%s%lX", prefix, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record)));
    return strdup(buf);
}

// Takes the pointer by reference so the field itself becomes null and a second call does nothing.
void FreeText(char *&p) {
    free(p);
    p = nullptr;
}

// Each literal owns its text, so the texts go before the array. Pointer and count are reset
// together, which makes a repeated call harmless.
void FreeLiterals(AgentCursor *c) {
    for (uint32_t i = 0; i < c->literalCount; ++i) free(c->literals[i].text);
    free(c->literals);
    c->literals = nullptr;
    c->literalCount = 0;
}

// ColumnInfoFree needs the count, so it is reset only afterwards.
void FreeParamRecords(AgentCursor *c) {
    ColumnInfoFree(c->paramInfos, c->paramCount);
    c->paramInfos = nullptr;
    c->paramCount = 0;
}

void FreeColumnRecords(AgentCursor *c) {
    ColumnInfoFree(c->columns, c->columnCount);
    c->columns = nullptr;
    c->columnCount = 0;
}

// Frees just the names and the record. UnPrepareCursor and FreeParamDescs must have run first on a
// cursor that was in use, or what it still holds is lost.
void FreeRecord(AgentCursor *c) {
    free(c->cursorName);
    free(c->statementName);
    free(c->declaredName);
    delete c;
}

}  // namespace

// A flat byte copy that the caller frees with free(). Since null also stands for a count of 0, a
// caller has to check the count to recognise a lack of memory.
ParamDescriptor *CopyParamDescs(const ParamDescriptor *descs, uint16_t count) {
    if (count == 0 || !descs) return nullptr;
    auto *copy = static_cast<ParamDescriptor *>(malloc(sizeof(ParamDescriptor) * count));
    if (copy) memcpy(copy, descs, sizeof(ParamDescriptor) * count);
    return copy;
}

// Drops the current and the saved descriptions, unlike UnPrepareCursor, which puts the saved ones
// back.
void FreeParamDescs(AgentCursor *c) {
    free(c->descs);
    c->descs = nullptr;
    c->descCount = 0;
    free(c->savedDescs);
    c->savedDescs = nullptr;
    c->savedDescCount = 0;
}

void FreeBoundParams(AgentCursor *c) {
    // The description points into the slots; neither outlives the other.
    if (c->input)
        for (int i = 0; i < c->input->sqld; ++i) c->input->sqlvar[i].sqldata = nullptr;
    // The data pointers were cleared above, so the description is released without any reference
    // into the slots.
    _free_sqlda(c->input);
    c->input = nullptr;
    c->bindSlots.clear();
}

int32_t CloseAgentCursor(AgentCursor *c) {
    // Worked out before the next line clears kCursNoMoreRows, which it depends on.
    const bool endsResult = (c->flags & kCursOpen) && !(c->flags & kCursNoMoreRows);
    // An open, executed, prepared cursor has flags 0x00B; this leaves 0x009, and a successful
    // close then leaves 0x001, so the statement can be executed again.
    c->flags &= static_cast<uint16_t>(~(kCursExecuted | kCursNoMoreRows));
    c->rowsCount = 0;
    c->rowsFetched = 0;
    c->resultSource = kResultServer;
    if (c->flags & kCursOpen) {
        const int rc = _close_cursor(c->conn->phys, c->declaredName, &c->queue);
        // On failure kCursOpen and the in-memory result stay, although the counters are already
        // reset. INF_EndCursor relies on that flag being the only thing that leads to the server
        // close.
        if (rc != 0) return MapSqlCode(rc, 15);
        c->flags &= static_cast<uint16_t>(~kCursOpen);
        // A result closed before its end ends there: in autocommit its work (a procedure's)
        // is committed now, as at the end of its rows.
        if (endsResult && c->conn->autocommit) SetTxnState(c->conn, kTxnCommit);
    }
    DatasetDelete(c->memResult);
    c->memResult = nullptr;
    c->memRow = 0;
    return 0;
}

// The close comes first, and if it fails nothing of the statement has been dropped. The statement
// on the server is not freed here; INF_EndCursor does that.
int32_t UnPrepareCursor(AgentCursor *c) {
    const int32_t rc = CloseAgentCursor(c);
    if (rc != 0) return rc;
    c->flags &= static_cast<uint16_t>(
        ~(kCursPrepared | kCursLongParams | kCursLiteralsLifted | kCursDescsLackLiterals | kCursRecordsLackLiterals));
    c->hiddenColumns = 0;
    c->openCount = 0;
    c->statementType = kStmtTypeSelect;
    FreeColumnRecords(c);
    FreeBoundParams(c);
    DatasetDelete(c->params);
    c->params = nullptr;
    FreeParamRecords(c);
    _free_sqlda(c->output);
    c->output = nullptr;
    FreeLiterals(c);
    ParsedStatementClear(&c->statement);
    FreeText(c->procCatalog);
    FreeText(c->procSchema);
    FreeText(c->procName);
    c->paramsProbed = 0;
    if (c->savedDescs) {
        // The caller's own descriptions come back in place of the merged ones.
        free(c->descs);
        // Ownership moves to descs, and savedDescs is then nulled so that FreeParamDescs does not
        // free the same array twice.
        c->descs = c->savedDescs;
        c->descCount = c->savedDescCount;
        c->savedDescs = nullptr;
        c->savedDescCount = 0;
    }
    return 0;
}

// Prepares and describes a select on the table without opening a cursor, so no rows are read. The
// scratch cursor keeps this apart from the statement and columns that c already holds.
int32_t SMDColumns(AgentCursor *c, const char *table, uint16_t *outCount, ColumnInfo **outColumns) {
    *outCount = 0;
    *outColumns = nullptr;
    AgentHandle scratchId = 0;
    if (const int32_t rc = INF_AllocCursor(c->conn->self, &scratchId); rc != 0) return rc;
    AgentCursor *scratch = LookupCursor(scratchId);
    const std::string text = std::string("select * from ") + table;
    int32_t result = 0;
    PhysicalConnection *pc = c->conn->phys;
    if (_prepare_statement(pc, scratch->statementName, text.c_str(), nullptr) != 0) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "SMDColumns failed: tablename=%s", table);
        result = 15;
    } else {
        // Tells INF_EndCursor that there is a statement on the server to free, also when the
        // describe below fails.
        scratch->serverStatement = true;
        const int type = _describe_statement(pc, scratch->statementName, &scratch->output, nullptr);
        // A negative value is an error code; zero and above is the statement type, with 0 meaning
        // a select.
        if (type < 0) {
            log_printf(LL_DEBUG, __FILE__, __LINE__, "SMDColumns failed: tablename=%s", table);
            result = MapSqlCode(type, 15);
        } else {
            scratch->statementType = type;
            result = BuildColumnInfos(scratch);
            if (result == 0) {
                *outCount = scratch->columnCount;
                *outColumns = scratch->columns;
                // The array now belongs to the caller. Left in the scratch record, it would be
                // freed by INF_EndCursor below.
                scratch->columns = nullptr;
                scratch->columnCount = 0;
            }
        }
    }
    // Reached on success and on every failure after the allocation, so the scratch cursor does not
    // stay behind.
    INF_EndCursor(scratchId);
    return result;
}

}  // namespace ifx::agent

using namespace ifx::agent;

// Creates the record and its names, then registers the handle. Nothing is sent to the server yet;
// the two names are only reserved for later use.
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
    // FreeRecord copes with either name missing, because free accepts null.
    if (!c->cursorName || !c->statementName) {
        FreeRecord(c);
        return 16;
    }
    c->conn = conn;
    // Copied once, so a later change of the connection's limit does not reach this cursor.
    c->maxRows = conn->options.maxRows;
    c->deferLongFetch = conn->deferLongFetch;
    AgentHandle id = 0;
    if (const int32_t rc = HandleAlloc(CursorTable(), &id, c); rc != 0) {
        FreeRecord(c);
        return rc;
    }
    // Counted only after the handle exists, so the failure paths above have nothing to undo.
    // INF_EndCursor takes it back.
    ++conn->openCursors;
    c->self = id;
    // The cursor options start as every cursor's do; the cursor library's own cursor
    // allocation builds the rest of the record when it is installed over this table.
    scs_CursorInit(&c->scroll, id, connection, nullptr, c);
    if (outCursor) *outCursor = id;
    return 0;
}

// Once the handle is found, the cursor is ended whatever the server answers: failures are logged
// and the result is 0.
int32_t INF_EndCursor(AgentHandle cursor) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    if (const int32_t rc = UnPrepareCursor(c); rc != 0) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "INF_EndCursor: UnPrepareCursor failed (%ld)", static_cast<long>(rc));
        // The server cursor goes with the FREE below; what the record holds goes with it.
        c->flags &= static_cast<uint16_t>(~kCursOpen);
        // With the open flag gone, CloseAgentCursor skips the server call, its only step that can
        // fail, so this second pass runs to the end.
        UnPrepareCursor(c);
    }
    PhysicalConnection *pc = c->conn->phys;
    // A cursor that never reached the server has no names there to free.
    if (c->declaredName) {
        if (const int rc = _free_cursor(pc, c->declaredName, nullptr); rc != 0)
            log_printf(LL_DEBUG, __FILE__, __LINE__, "INF_EndCursor: _free_cursor failed (%ld)", static_cast<long>(rc));
    }
    if (c->serverStatement) {
        if (const int rc = _free_statement(pc, c->statementName, nullptr); rc != 0)
            log_printf(LL_DEBUG, __FILE__, __LINE__, "INF_EndCursor: _free_statement failed (%ld)", static_cast<long>(rc));
    }
    DatasetDelete(c->params);
    c->params = nullptr;
    // Needed after UnPrepareCursor, which keeps the caller's parameter descriptions for a next
    // statement.
    FreeParamDescs(c);
    ClearMessages(&c->queue);
    AgentConnection *conn = c->conn;
    // The physical connection goes dormant with its last cursor, but not during a global
    // transaction.
    if (--conn->openCursors == 0 && !GlobalTxnActive(conn)) _set_dormant(pc);
    HandleRelease(CursorTable(), cursor);
    FreeRecord(c);
    return 0;
}

int32_t INF_CloseCursor(AgentHandle cursor) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    return CloseAgentCursor(c);
}

int32_t INF_GetCursorName(AgentHandle cursor, char *buffer, int32_t bufferSize, int16_t *outLength) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    if (bufferSize < 0) return 21;
    // Limits the size before narrowing: 70000 becomes 65535, where a bare cast would wrap to 4464.
    const uint16_t size = bufferSize > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(bufferSize);
    return StrCopyOutLen(c->cursorName, buffer, size, outLength) != 0 ? 19 : 0;
}

int32_t INF_SetCursorName(AgentHandle cursor, const char *name) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c || !name) return 21;
    // Copied before the old name is freed, so running out of memory keeps the old name.
    // declaredName is separate, so a cursor already declared is still closed and freed under the
    // name the server knows.
    char *copy = strdup(name);
    if (!copy) return 16;
    free(c->cursorName);
    c->cursorName = copy;
    return 0;
}
