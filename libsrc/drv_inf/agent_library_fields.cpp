// The fields of the agent's records that belong to the cursor library, handed to it through
// the seam's access record.
#include "drv_inf/agent_cursor.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"
#include "seam/agent_record_access.h"

namespace ifx::agent {
namespace {

// Gives code that holds only a handle access to chosen fields of the cursor, connection and
// environment records. Each accessor looks its handle up first; an unknown one gives null, or -1
// where a number is returned. Most results point into the live record, so they must not outlive
// it. PublishLibraryFields registers the functions as one table.
ScrollCursor *CursorScroll(AgentHandle h) {
    AgentCursor *c = LookupCursor(h);
    return c ? &c->scroll : nullptr;
}
AgentMessageQueue *CursorQueue(AgentHandle h) {
    AgentCursor *c = LookupCursor(h);
    return c ? &c->queue : nullptr;
}
const char *CursorPreparedText(AgentHandle h) {
    AgentCursor *c = LookupCursor(h);
    // Without the prepared flag the result is null, even if the statement has a text.
    return c && (c->flags & kCursPrepared) ? c->statement.text : nullptr;
}
int32_t CursorMarkerCount(AgentHandle h) {
    AgentCursor *c = LookupCursor(h);
    return c ? c->statement.markerCount : -1;
}
int32_t CursorMaxLength(AgentHandle h) {
    AgentCursor *c = LookupCursor(h);
    return c ? c->maxLength : -1;
}
AgentMessageQueue *ConnectionQueue(AgentHandle h) {
    AgentConnection *c = LookupConn(h);
    return c ? &c->queue : nullptr;
}
AgentHandle *ConnectionServer(AgentHandle h) {
    AgentConnection *c = LookupConn(h);
    return c ? &c->serverHandle : nullptr;
}
void **ConnectionLibraryCache(AgentHandle h) {
    AgentConnection *c = LookupConn(h);
    return c ? &c->cursorLibraryCache : nullptr;
}
void **EnvironmentLibraryWords(AgentHandle h) {
    AgentEnv *e = LookupEnv(h);
    return e ? e->cursorLibraryWords : nullptr;
}

// Filled by position, so the order must match the members of AgentRecordAccess.
constexpr AgentRecordAccess kAccess = {
    CursorScroll,   CursorQueue,      CursorPreparedText,     CursorMarkerCount,       CursorMaxLength,
    ConnectionQueue, ConnectionServer, ConnectionLibraryCache, EnvironmentLibraryWords, BeginSetPosDAE,
};

}  // namespace

void PublishLibraryFields() { AgentRecordAccessSet(&kAccess); }

}  // namespace ifx::agent
