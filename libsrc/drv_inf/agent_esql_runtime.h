// The agent's layer over the Informix client runtime: every database call of the agent goes
// through one of these wrappers, which make the physical connection current when it is not
// this thread's current connection, and turn runtime failures into queued messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "esql/esql.h"
#include "seam/agent_message_records.h"

namespace ifx::agent {

// One named connection of the runtime with the parameters it was opened with. Every text is
// an owned heap copy (empty, never null, once the record is filled).
struct PhysicalConnection {
    int32_t logged;          // the database has transaction logging
    int32_t online;          // the server is OnLine (or OnLine is forced)
    int32_t ansi;            // the database is ANSI-compliant
    int32_t delimident;      // delimited identifiers, copied at connect
    int32_t dormant;         // 1 after the agent made the connection dormant
    char *database;          // "default" when none was given
    char *service;           // connect options V, P and H; "" when absent
    char *protocol;
    char *host;
    char *server;            // the Informix server name
    char *user;
    char *password;          // wiped before it is freed
    char *clientLocale;      // wide connections only; "" otherwise
    char *name;              // the runtime connection name
    int32_t wide;            // opened through a wide entry point
    int32_t inXa;            // the runtime holds an XA session on it
    uint32_t currentThread;  // thread on which the agent last made it current; 0 when none
};

// Frees every owned text of the record (the password wiped first) and leaves them null.
void FreePhysicalTexts(PhysicalConnection *pc);

// Process-wide settings captured when the agent environment is created.
int _set_globals(int forceOnline, int forceDormant);
int _read_delimident();
bool DormantAfterEveryCall();

// Copies host, user, password, service, protocol and server into the runtime's login block
// (each cut to 18 characters) and sets its client locale (wide connections only). _connect
// wipes the password from the block once the runtime has read it; other callers do the same.
void _fill_login(const PhysicalConnection *pc);

// Wrappers: the runtime's SQLCODE, or -1 when the connection could not be made current (or
// dormant) around the call. The queue may be null.
int _connect(PhysicalConnection *pc, AgentMessageQueue *queue);
int _disconnect(PhysicalConnection *pc, AgentMessageQueue *queue);
int _set_dormant(PhysicalConnection *pc);
int _begin_work(PhysicalConnection *pc, AgentMessageQueue *queue);
int _commit_work(PhysicalConnection *pc, AgentMessageQueue *queue);
int _rollback_work(PhysicalConnection *pc, AgentMessageQueue *queue);
int _prepare_statement(PhysicalConnection *pc, const char *statement, const char *text,
                       AgentMessageQueue *queue);
int _execute_statement(PhysicalConnection *pc, const char *statement, esql_sqlda *input,
                       AgentMessageQueue *queue);
int _free_statement(PhysicalConnection *pc, const char *statement, AgentMessageQueue *queue);
int _free_cursor(PhysicalConnection *pc, const char *cursor, AgentMessageQueue *queue);
int _declare_cursor(PhysicalConnection *pc, const char *statement, const char *cursor,
                    AgentMessageQueue *queue);
int _open_cursor(PhysicalConnection *pc, const char *cursor, esql_sqlda *input, AgentMessageQueue *queue);
// A cursor read row after row within one agent call: the runtime's handle is looked up by name
// on the first row only. Clear `handle` whenever something else may have run on the connection.
struct CursorReader {
    const char *name;
    esql_stmt *handle = nullptr;
};
int _fetch_cursor(PhysicalConnection *pc, CursorReader *cursor, esql_sqlda *output, AgentMessageQueue *queue);
int _close_cursor(PhysicalConnection *pc, const char *cursor, AgentMessageQueue *queue);
int _execute_immediate(PhysicalConnection *pc, const char *text, AgentMessageQueue *queue);
// The statement type (0 SELECT, 6 INSERT, ...) or a negative error; *out is the agent's own
// copy of the description, null on failure.
int _describe_statement(PhysicalConnection *pc, const char *statement, esql_sqlda **out,
                        AgentMessageQueue *queue);
// The runtime's xa_open through a copy of its XA switch: the connection the runtime opens under
// the open string's connection name is current on the calling thread on success. The login
// block's password is wiped afterwards whatever the answer. Returns the X/Open code.
int _xa_open(PhysicalConnection *pc, const esql_xa_switch &sw, char *info, int rmid, long flags);
// level: the ODBC isolation level 1, 2, 4 or 8; any other level returns -1 without a call.
int _set_isolation(PhysicalConnection *pc, int32_t level, int32_t unused, AgentMessageQueue *queue);

// The text of a server message ending in " (N)", logged; copied into buf when given. 0.
int _error_text(int32_t informixError, char *buf, std::size_t size);

// Runtime descriptors owned by the agent.
esql_sqlda *_alloc_sqlda(int n);
esql_sqlda *_copy_sqlda(const esql_sqlda *source);
void _free_sqlda(esql_sqlda *d);
int IsLongType(int32_t informixType);

}  // namespace ifx::agent
