// Connection records: allocation on an environment, closing and freeing. Opening a connection,
// disconnecting and transactions come with the connection module's calls (call_stubs.cpp
// answers them until then).
#include "odbc/conn.h"

#include <cstdlib>
#include <new>

#include "odbc/dispatch.h"
#include "odbc/env.h"
#include "odbc/startup.h"
#include "odbc/stmt.h"

namespace ifx::odbc {

ConnRecord *ConnAlloc(EnvRecord *env) {
    auto *conn = new (std::nothrow) ConnRecord();
    if (!conn) {
        env->error = err::kMemory;
        return nullptr;
    }
    conn->signature = kConnSignature;
    conn->env = env;
    conn->next = env->connections;
    env->connections = conn;
    conn->state = 1;
    conn->flags = kConnAutocommit;
    conn->login_timeout = 120;
    conn->serial = ++env->connection_counter;
    // The cursor defaults (scs_CursorInit) and the information cache join the record with the
    // connection module conn.cpp's open and close.
    return conn;
}

DriverErrorCode ConnClose(ConnRecord *conn) {
    if (conn->state == 2) {
        while (StmtRecord *stmt = conn->statements) {
            StmtClose(stmt);
            StmtFree(stmt);  // unlinks it from the connection
        }
        if (int32_t rc = AgentCall<&AgentOps::DRV_EndConnect>(&conn->binding, conn->agent_connection); rc != 0) {
            ConnAgentMessages(conn, nullptr);
            return rc;
        }
        AgentCall<&AgentOps::DRV_FreeServer>(&conn->binding, conn->server_handle);
        conn->state = 1;
        conn->server_handle = 0;
        conn->agent_connection = 0;
    }
    // Explicitly allocated descriptors of this connection go with it.
    for (uint32_t slot = 0; slot < g_desc_table.capacity; ++slot) {
        HandleSlot &s = g_desc_table.slots[slot];
        if (!s.holderTag) continue;
        auto *desc = static_cast<DescRecord *>(s.record);
        if (desc && desc->signature == kDescSignature && desc->alloc_type == kDescAllocUser && desc->conn == conn)
            DescFree(desc);
    }
    return 0;
}

void ConnFreeStrings(ConnRecord *conn) {
    char **texts[] = {&conn->dsn,         &conn->user,    &conn->password,    &conn->database,
                      &conn->informix_options, &conn->host, &conn->service, &conn->server_type,
                      &conn->agent_options, &conn->protocol};
    for (char **t : texts) {
        free(*t);
        *t = nullptr;
    }
}

void ConnFree(ConnRecord *conn) {
    ConnFreeStrings(conn);
    free(conn->application_name);
    conn->application_name = nullptr;
    if (EnvRecord *env = conn->env) {
        for (ConnRecord **p = &env->connections; *p; p = &(*p)->next) {
            if (*p == conn) {
                *p = conn->next;
                break;
            }
        }
    }
    DiagListFree(&conn->diagnostics);
    conn->signature = kFreedSignature;
    conn->state = 0;
    if (conn->handle) HandleRelease(&g_conn_table, conn->handle);
    conn->handle = 0;
}

void ConnDelete(ConnRecord *conn) { delete conn; }

// SQLFreeConnect and SQLFreeHandle(SQL_HANDLE_DBC): a connected connection is closed first.
// The dispatcher frees the memory once the call lock is given back.
SQLRETURN CbFreeConnect(void *record, const ArgSlot *) {
    auto *conn = static_cast<ConnRecord *>(record);
    if (DriverErrorCode rc = ConnClose(conn); rc != 0) {
        conn->error = rc;
        return SQL_ERROR;
    }
    std::lock_guard<host::ProcessLock> guard(HandleLock());
    ConnFree(conn);
    return SQL_SUCCESS;
}

}  // namespace ifx::odbc
