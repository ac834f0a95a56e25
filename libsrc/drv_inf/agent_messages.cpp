// Agent message queues and the mapping of server error numbers to agent result codes.
#include "drv_inf/agent_messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_inf/agent_esql_runtime.h"
#include "esql/esql.h"
#include "seam/driver_errors.h"

namespace ifx::agent {

namespace {

struct SqlCodeRow {
    int32_t informixError;
    int32_t code;
};

// Server errors that have an agent result code of their own.
constexpr SqlCodeRow kSqlCodeMap[] = {
    {0, 0},        // success
    {-908, 50},    // 08001 unable to connect
    {-25588, 50},  // 08001
    {-25580, 54},  // 08S01 communication link failure
    {-1262, 60},   // 22008 date overflow
    {-217, 14},    // 42S22 column not found
    {-206, 10},    // 42S02 table or view not found
    {-201, 68},    // 37000 syntax error or access
};

AgentError *NewRecord() { return static_cast<AgentError *>(calloc(1, sizeof(AgentError))); }

void CopyText(AgentError *e, const char *text) {
    snprintf(e->text, sizeof e->text, "%s", text ? text : "");
}

}  // namespace

void AppendMessages(AgentMessageQueue *queue, AgentError *chain) {
    if (!queue || !chain) return;
    AgentError **tail = &queue->head;
    while (*tail) tail = &(*tail)->next;
    *tail = chain;
}

void ClearMessages(AgentMessageQueue *queue) {
    if (!queue) return;
    AgentError *e = queue->head;
    while (e) {
        AgentError *next = e->next;
        free(e);
        e = next;
    }
    queue->head = nullptr;
}

AgentError *NewAgentError(int32_t code) {
    AgentError *e = NewRecord();
    if (!e) return nullptr;
    const DriverErrorRow *row = DriverErrorLookup(code);
    CopyText(e, row ? row->message : "");
    e->sqlState = row ? row->sqlstate : "S1000";
    return e;
}

AgentError *NewServerError(int32_t informixError) {
    AgentError *e = NewRecord();
    if (!e) return nullptr;
    e->nativeCode = informixError;
    _error_text(informixError, e->text, sizeof e->text);
    e->sqlState = SqlStateOfCode(informixError);
    return e;
}

int32_t MapSqlCode(int32_t informixError, int32_t dflt) {
    for (const SqlCodeRow &r : kSqlCodeMap)
        if (r.informixError == informixError) return r.code;
    return dflt;
}

const char *SqlStateOfCode(int32_t informixError) {
    const DriverErrorRow *row = DriverErrorLookup(MapSqlCode(informixError, 15));
    // Success maps to code 0, which has no row; report the general row's state then.
    return row ? row->sqlstate : "S1000";
}

namespace {

// Starts a new report on the queue (unless it keeps what it has) with the message, if any.
void Post(AgentMessageQueue *queue, AgentError *e) {
    if (!queue->keep) ClearMessages(queue);
    AppendMessages(queue, e);
}

}  // namespace

void PostAgentCode(AgentMessageQueue *queue, int32_t code) {
    if (queue) Post(queue, NewAgentError(code));
}

void PostAgentText(AgentMessageQueue *queue, int32_t code, const char *text) {
    if (!queue) return;
    AgentError *e = NewAgentError(code);
    if (e) CopyText(e, text);
    Post(queue, e);
}

void PostServerCode(AgentMessageQueue *queue, int32_t informixError) {
    if (queue) Post(queue, NewServerError(informixError));
}

void PostSqlcaError(AgentMessageQueue *queue) {
    if (!queue) return;
    const esql_sqlca *ca = esql_sqlca_get();
    const int32_t sqlcode = ca->sqlcode;
    const int32_t isam = ca->sqlerrd[1];
    Post(queue, NewServerError(sqlcode));
    if (isam != 0) AppendMessages(queue, NewServerError(isam));
}

int32_t TakeMessages(AgentMessageQueue *queue, AgentMessageList *out) {
    if (!queue->head) {
        out->count = 0;
        out->texts = nullptr;
        return 0;
    }
    int32_t count = 0;
    for (AgentError *e = queue->head; e; e = e->next) ++count;
    out->nativeCode = queue->head->nativeCode;
    out->count = count;
    out->texts = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    if (!out->texts) return 16;
    int32_t i = 0;
    for (AgentError *e = queue->head; e; e = e->next, ++i) {
        if (!e->text[0]) continue;
        const char *state = e->sqlState ? e->sqlState : "";
        int n = snprintf(nullptr, 0, "[Informix Server]%s[SQLSTATE:%s]", e->text, state);
        char *text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (!text) return 16;
        snprintf(text, static_cast<size_t>(n) + 1, "[Informix Server]%s[SQLSTATE:%s]", e->text, state);
        out->texts[i] = text;
    }
    ClearMessages(queue);
    return 0;
}

}  // namespace ifx::agent
