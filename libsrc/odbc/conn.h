// The connection record. This holds the fields that the dispatcher, the diagnostics and the
// handle layer use; connecting, disconnecting and transactions are the connection module's.
#pragma once

#include <atomic>
#include <cstdint>

#include "drv_inf/agent_ops.h"
#include "host/locks.h"
#include "odbc/diag.h"
#include "odbc/handle_table.h"

namespace ifx::odbc {

inline constexpr int32_t kConnSignature = 0x3244;  // "D2"

struct EnvRecord;
struct StmtRecord;

// Receives failover events: (16 completed or 17 aborted, the user data, 0).
using ConnEventCallback = void (*)(int32_t event, intptr_t user_data, intptr_t reserved);

// Flag bits of ConnRecord::flags.
inline constexpr uint16_t kConnReadOnly = 1u << 1;
inline constexpr uint16_t kConnAutocommit = 1u << 2;

struct ConnRecord {
    int32_t signature;
    HandleId handle;
    DriverErrorCode error;
    int32_t state;  // 1 allocated, 2 connected, 0 freed
    ConnRecord *next;
    StmtRecord *statements;  // newest first
    DiagList diagnostics;
    EnvRecord *env;
    // Owned texts, freed by ConnFreeStrings.
    char *dsn;
    char *user;
    char *password;  // never traced
    char *database;
    char *informix_options;
    char *host;
    char *service;
    char *server_type;
    char *agent_options;
    char *protocol;
    uint16_t flags;
    char *application_name;
    int32_t login_timeout;
    // Statement defaults copied into every new statement.
    int32_t bind_type;
    int32_t max_length;
    int32_t max_rows;
    int32_t no_scan;
    int32_t query_timeout;
    AgentBinding binding;
    AgentHandle server_handle;
    AgentHandle agent_connection;
    int32_t serial;
    int32_t statement_counter;
    int32_t cn_needbind;
    // The record whose call runs on this connection (itself, a statement or a descriptor),
    // null while idle. Tested and set under the handle lock; cleared by the thread that set it.
    std::atomic<void *> busy;
    int16_t diag_record;
    host::CallLock call_lock;
    ConnEventCallback event_callback;
    intptr_t event_user_data;
};

// A new connection linked first into the environment's list; null with the environment's
// code 16 when memory runs out.
ConnRecord *ConnAlloc(EnvRecord *env);
// Closes the connection: frees its statements and explicitly allocated descriptors and, when
// connected, ends the agent connection. 0 or a DriverErrorCode.
DriverErrorCode ConnClose(ConnRecord *conn);
// Releases everything but the record's memory (and its call lock, which goes with it).
void ConnFree(ConnRecord *conn);
void ConnFreeStrings(ConnRecord *conn);
// Frees the memory of a record that ConnFree has released.
void ConnDelete(ConnRecord *conn);

}  // namespace ifx::odbc
