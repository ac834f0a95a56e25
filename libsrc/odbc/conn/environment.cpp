// Environment records, their attributes, and the allocation and release calls that create
// environments, connections, statements and descriptors under their parents.
#include "odbc/conn/environment.h"

#include <sqlext.h>

#include <new>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

// The process-wide list of environments (newest first) and the serial counter; guarded by
// the handle lock, under which every environment call runs.
struct EnvList {
    // Head of a singly linked list: EnvrAlloc pushes in front and EnvrFree unlinks from any
    // position.
    EnvRecord *first;
    // Raised before it is used, so the first environment gets 1. Freeing an environment does not
    // lower it.
    int32_t serial;
};
constinit EnvList g_envs = {nullptr, 0};

void WriteHandle(SQLHANDLE *out, uint32_t id) {
    if (out) *out = HandleValue(id);
}

// Gives a new record its handle and writes it out; when the table is full the record is
// dropped again and the table's code goes to `error` (when the caller keeps one).
template <class Record, class Drop>
SQLRETURN RegisterHandle(HandleTable *table, Record *rec, SQLHANDLE *out, DriverErrorCode *error, Drop drop) {
    // The handle field is filled in only after HandleAlloc succeeds. When `drop` runs, the record
    // still has no handle, which is why EnvrFree must cope with a zero one.
    HandleId id = 0;
    if (int32_t rc = HandleAlloc(table, &id, rec); rc != 0) {
        drop(rec);
        if (error) *error = rc;
        return SQL_ERROR;
    }
    rec->handle = id;
    WriteHandle(out, id);
    return SQL_SUCCESS;
}

// Environment allocation for SQLAllocEnv (ODBC 2 SQLSTATEs) and SQLAllocHandle (ODBC 3).
SQLRETURN AllocEnvironment(SQLHANDLE *out, bool odbc3, const char *who) {
    // No environment exists yet to hold an error code, so a failure here is told by the return
    // value alone.
    if (!out) return SQL_ERROR;
    *out = SQL_NULL_HANDLE;
    EnvRecord *env = EnvrAlloc();
    if (!env) return SQL_ERROR;
    // EnvrAlloc starts every record at version 2, so only the SQLAllocHandle path has to change
    // it.
    if (odbc3) env->odbc_version = kOdbcVersion3;
    EnvrOpen(env);
    if (env->state != 2) {
        TraceLog("%s: EnvrOpen failed", who);
        EnvrFree(env);
        return SQL_ERROR;
    }
    // The error pointer is null because the only record that could keep the code is the one
    // EnvrFree deletes when the table is full.
    return RegisterHandle(&g_env_table, env, out, nullptr, EnvrFree);
}

// A child allocation checks its output pointer first and clears it, so a failure leaves
// SQL_NULL_HANDLE behind.
bool TakeOutput(SQLHANDLE *out, DriverErrorCode &error) {
    // `error` refers to the parent's own error field, so the code stays with the environment or
    // connection the application passed in.
    if (!out) {
        error = err::kInvalidArgument;
        return false;
    }
    *out = SQL_NULL_HANDLE;
    return true;
}

// Statements and descriptors are made only on an open connection.
bool RequireConnected(ConnRecord *conn) {
    if (conn->state == 2) return true;
    conn->error = err::kNotConnected;
    return false;
}

}  // namespace

EnvRecord *EnvrAlloc() {
    // The parentheses value-initialise the record: the fields not set below, such as handle,
    // connections and connection_pooling, start at zero or null.
    auto *env = new (std::nothrow) EnvRecord();
    if (!env) return nullptr;
    env->signature = kEnvSignature;
    env->state = 1;
    env->serial = ++g_envs.serial;
    env->odbc_version = kOdbcVersion2;
    env->output_nts = 1;
    env->next = g_envs.first;
    g_envs.first = env;
    return env;
}

// Only the step from 1 to 2 exists; a second call changes nothing. AllocEnvironment checks for
// state 2 afterwards to learn whether the open worked.
void EnvrOpen(EnvRecord *env) {
    if (env->state == 1) env->state = 2;
}

EnvRecord *EnvrFirst() { return g_envs.first; }

// Stops at the first busy connection; an environment without connections is not busy. CbFreeEnv
// asks this before it tears anything down.
bool EnvrHasBusyConnection(const EnvRecord *env) {
    for (const ConnRecord *c = env->connections; c; c = c->next)
        if (c->busy.load()) return true;
    return false;
}

void EnvrDisconnectAll(EnvRecord *env) {
    if (env->state != 2) return;
    // Takes the head afresh each round, so the loop ends only because ConnFree unlinks that
    // connection. ConnDelete must come last, since both earlier calls still use the record.
    while (ConnRecord *conn = env->connections) {
        ConnClose(conn);
        ConnFree(conn);  // unlinks it from the environment
        ConnDelete(conn);
    }
    env->state = 1;
}

// Connections are not touched here, so EnvrDisconnectAll has to run first when there are some. The
// walk keeps a pointer to the link itself, so removing the head needs no special case.
void EnvrFree(EnvRecord *env) {
    for (EnvRecord **p = &g_envs.first; *p; p = &(*p)->next) {
        if (*p == env) {
            *p = env->next;
            break;
        }
    }
    DiagListFree(&env->diagnostics);
    env->signature = kFreedSignature;
    env->state = 0;
    // Zero means the record never got a handle, as when RegisterHandle drops it or EnvrOpen fails.
    if (env->handle) HandleRelease(&g_env_table, env->handle);
    delete env;
}

char *EnvDiagPop(EnvRecord *env, int32_t *native) { return DiagListPop(&env->diagnostics, native); }

// ---- allocation callbacks

SQLRETURN CbAllocEnv(void *, const ArgSlot *args) {
    return AllocEnvironment(SlotAs<SQLHANDLE *>(args[0]), false, "SQLAllocEnv");
}

SQLRETURN CbAllocHandleEnv(void *, const ArgSlot *args) {
    // SQLAllocHandle takes the handle type and the parent before its output pointer, hence slot 2
    // where SQLAllocEnv uses slot 0.
    return AllocEnvironment(SlotAs<SQLHANDLE *>(args[2]), true, "SQLAllocHandle (SQL_HANDLE_ENV)");
}

SQLRETURN CbAllocConnect(void *record, const ArgSlot *args) {
    auto *env = static_cast<EnvRecord *>(record);
    auto *out = SlotAs<SQLHANDLE *>(args[0]);
    if (!TakeOutput(out, env->error)) return SQL_ERROR;
    ConnRecord *conn = ConnAlloc(env);
    if (!conn) return SQL_ERROR;
    // If the handle table is full, the connection must leave the environment's list before it is
    // deleted; this is the order EnvrDisconnectAll uses too.
    return RegisterHandle(&g_conn_table, conn, out, &env->error, [](ConnRecord *c) {
        ConnFree(c);
        ConnDelete(c);
    });
}

SQLRETURN CbAllocStmt(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    auto *out = SlotAs<SQLHANDLE *>(args[0]);
    // The order matters: the output is cleared before the connection is tested, so a call on an
    // unconnected handle also leaves SQL_NULL_HANDLE.
    if (!TakeOutput(out, conn->error) || !RequireConnected(conn)) return SQL_ERROR;
    StmtRecord *stmt = StmtAlloc(conn);
    if (!stmt) return SQL_ERROR;
    return RegisterHandle(&g_stmt_table, stmt, out, &conn->error, StmtFree);
}

SQLRETURN CbAllocDesc(void *record, const ArgSlot *args) {
    auto *conn = static_cast<ConnRecord *>(record);
    auto *out = SlotAs<SQLHANDLE *>(args[0]);
    // Same checks in the same order as CbAllocStmt; both failures are recorded on the connection.
    if (!TakeOutput(out, conn->error) || !RequireConnected(conn)) return SQL_ERROR;
    DescRecord *desc = DescAlloc(kDescApp, kDescAllocUser, nullptr, conn);
    if (!desc) return SQL_ERROR;
    return RegisterHandle(&g_desc_table, desc, out, &conn->error, DescFree);
}

SQLRETURN CbFreeEnv(void *record, const ArgSlot *) {
    auto *env = static_cast<EnvRecord *>(record);
    // A busy connection refuses the whole call before anything is closed, so the environment and
    // all its connections stay usable.
    if (EnvrHasBusyConnection(env)) {
        env->error = err::kSequence;
        return SQL_ERROR;
    }
    EnvrDisconnectAll(env);
    EnvrFree(env);
    return SQL_SUCCESS;
}

// ---- attributes

SQLRETURN CbSetEnvAttr(void *record, const ArgSlot *args) {
    auto *env = static_cast<EnvRecord *>(record);
    auto attribute = static_cast<SQLINTEGER>(args[0]);
    // The integer travels in the argument slot itself, not behind a pointer; it is cut to 32 bits.
    auto value = static_cast<int32_t>(args[1]);
    // A value outside the listed range, or an attribute not listed, leaves the record as it was,
    // and the call still returns SQL_SUCCESS.
    switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            // The version has effects beyond this record: the conversion test behind SQLGetInfo
            // uses it to choose the default C type of an SQL type.
            if (value == kOdbcVersion2 || value == kOdbcVersion3) env->odbc_version = value;
            break;
        case SQL_ATTR_CONNECTION_POOLING:
            if (value >= 0 && value <= 2) env->connection_pooling = value;
            break;
        case SQL_ATTR_CP_MATCH:
            if (value >= 0 && value <= 1) env->cp_match = value;
            break;
        case SQL_ATTR_OUTPUT_NTS:
            if (value == 0 || value == 1) env->output_nts = value;
            break;
        default: break;
    }
    return SQL_SUCCESS;
}

SQLRETURN CbGetEnvAttr(void *record, const ArgSlot *args) {
    auto *env = static_cast<EnvRecord *>(record);
    auto attribute = static_cast<SQLINTEGER>(args[0]);
    auto *value = SlotAs<SQLINTEGER *>(args[1]);
    // With nowhere to write, the call succeeds without looking at the attribute. An unlisted
    // attribute likewise succeeds and leaves *value untouched.
    if (!value) return SQL_SUCCESS;
    switch (attribute) {
        case SQL_ATTR_ODBC_VERSION: *value = env->odbc_version; break;
        case SQL_ATTR_CONNECTION_POOLING: *value = env->connection_pooling; break;
        case SQL_ATTR_CP_MATCH: *value = env->cp_match; break;
        case SQL_ATTR_OUTPUT_NTS: *value = env->output_nts ? 1 : 0; break;
        case 1056: *value = 2; break;
        default: break;
    }
    return SQL_SUCCESS;
}

}  // namespace ifx::odbc
