// Connection records: allocation on an environment, opening the agent connection, closing
// and freeing, commit and rollback, and the calls SQLDisconnect, SQLFreeConnect,
// SQLTransact and SQLEndTran.
#include "odbc/conn/connection.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "odbc/conn/environment.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/statement.h"
#include "xa/dtc_enlist.h"

namespace ifx::odbc {
namespace {

// Carries a connection record through its states: ConnAlloc links it to its environment in state
// 1, ConnOpen raises it to 2 once the agent has connected, ConnClose brings it back to 1, and
// ConnFree unlinks it and leaves 0 for ConnDelete to release. The agent hands out a server handle
// first and a connection on top of it, and closing gives them back in reverse. Failures leave a
// code in the error field of the connection or environment. The Cb functions unpack dispatcher
// arguments and turn these results into SQLRETURN values.
void ConnOpenFailed(ConnRecord *conn, const char *what) {
    TraceLog("ConnOpen: %s", what);
    ConnDiagAdd(conn, what, 0);
}

// On failure *value keeps what the caller put there, so callers preset it or test the result.
int32_t GetInt(ConnRecord *conn, InfoCode code, int32_t *value) {
    int32_t v = 0;
    int32_t rc = AgentCall<&AgentOps::DRV_GetInfo>(&conn->binding, conn->agent_connection, code, &v, 4, nullptr);
    if (rc == 0) *value = v;
    return rc;
}

int32_t SetInt(ConnRecord *conn, InfoCode code, int32_t value) {
    return AgentCall<&AgentOps::DRV_SetInfo>(&conn->binding, conn->agent_connection, code, &value);
}

// Prefers one word that answers everything at once and falls back to a query per capability.
// Either way the autocommit flag is overwritten with the agent's state, so a caller that needs the
// application's choice must save it first.
void LearnCapabilities(ConnRecord *conn) {
    conn->cn_needbind = 0;
    conn->caps = ConnCapabilities{};
    ConnCapabilities &c = conn->caps;
    int32_t word = 0;
    if (GetInt(conn, Info::kCapabilityWord, &word) == 0) {
        // The unsigned cast keeps the sign bit out of the shift. A word of 0x103 has bits 0, 1 and
        // 8 set: cn_needbind and hasMoreRes become 1, and autocommit is on.
        auto bit = [&](int n) { return (static_cast<uint32_t>(word) >> n) & 1u ? 1 : 0; };
        conn->cn_needbind = bit(0);
        c.hasMoreRes = bit(1);
        c.hasParamOp = bit(2);
        c.hasScrlCurs = bit(3);
        c.hasDynMixCurs = bit(4);
        c.hasV2DAE = bit(5);
        c.spOutDeferFetch = bit(6);
        c.hasExecute2 = bit(7);
        // Bit 8 is a current mode rather than a capability, so it goes into the flags.
        if (bit(8)) conn->flags |= kConnAutocommit;
        else conn->flags &= static_cast<uint16_t>(~kConnAutocommit);
        c.bit9 = bit(9);
        c.extendedColAttrs = bit(10);
        c.hasNamedParams = bit(11);
        c.bit12 = bit(12);
        c.enlistInDtc = bit(13);
        c.eventCallback = bit(14);
        return;
    }
    struct Probe {
        InfoCode code;
        int32_t *flag;
    };
    // A failed query counts as "not supported" and does not stop the others. The capabilities of
    // bits 9 to 14 have no probe and stay as the reset above left them.
    const Probe probes[] = {
        {Info::kCapNeedBind, &conn->cn_needbind},        {Info::kCapMoreResults, &c.hasMoreRes},
        {Info::kCapParamTerminatorRoom, &c.hasParamOp}, {Info::kCapScrollCursors, &c.hasScrlCurs},
        {Info::kCapDynMixCursors, &c.hasDynMixCurs},     {Info::kCapV2DAE, &c.hasV2DAE},
        {Info::kCapOutParamsDeferred, &c.spOutDeferFetch}, {Info::kCapExecute2, &c.hasExecute2},
    };
    for (const Probe &p : probes) {
        int32_t v = 0;
        *p.flag = GetInt(conn, p.code, &v) == 0 && v != 0 ? 1 : 0;
    }
    int32_t ac = 0;
    // Cleared first, so an agent that cannot answer counts as autocommit off.
    conn->flags &= static_cast<uint16_t>(~kConnAutocommit);
    if (GetInt(conn, Info::kConnOptionIntBase + Info::kOptAutocommit, &ac) == 0 && ac != 0)
        conn->flags |= kConnAutocommit;
}

}  // namespace

ConnRecord *ConnAlloc(EnvRecord *env) {
    auto *conn = new (std::nothrow) ConnRecord();
    if (conn) {
        try {
            // make_shared reports lack of memory by throwing. The exception is swallowed here so
            // that the check below handles both allocation failures; nothing is linked yet, so
            // deleting the record is enough.
            conn->call_lock = std::make_shared<host::CallLock>();
        } catch (const std::bad_alloc &) {
        }
    }
    if (!conn || !conn->call_lock) {
        delete conn;
        env->error = err::kMemory;
        return nullptr;
    }
    conn->signature = kConnSignature;
    conn->env = env;
    conn->next = env->connections;
    env->connections = conn;
    conn->state = 1;
    conn->flags = kConnAutocommit;
    // ConnOpen tests this only against zero.
    conn->login_timeout = 120;
    conn->serial = ++env->connection_counter;
    // The statement defaults that new statements start from: no handles, nothing below.
    scs_CursorInit(&conn->cursor_defaults, 0, 0, nullptr, nullptr);
    conn->enlisted = 0;
    InfoCacheReset(&conn->info_cache);
    return conn;
}

int32_t ConnBindOpTable(ConnRecord *conn, OpTableRequest *request) {
    return AgentCall<&AgentOps::GetOpTable>(&conn->binding, conn->agent_connection, request);
}

// Returns the connection's state, not an error code: 2 means open, anything else failed with the
// reason in conn->error. Only a record in state 1 may be opened.
int32_t ConnOpen(ConnRecord *conn, int width_mark) {
    if (conn->state != 1) {
        conn->error = err::kSequence;
        return conn->state;
    }
    conn->server_handle = 0;
    conn->agent_connection = 0;
    // Preset for the early returns below; the result of DRV_Connect replaces it.
    conn->error = err::kConnectRejected;
    if (GetAgentBinding(&conn->binding) != 0) {
        ConnOpenFailed(conn, "Unable to initialize driver");
        return conn->state;
    }
    AgentThreadSafeCheck(&conn->binding);
    const AllocServerRecord server_record{conn->agent_options, conn->server_type};
    if (AgentCall<&AgentOps::DRV_AllocServer>(&conn->binding, &server_record, &conn->server_handle) != 0) {
        conn->server_handle = 0;
        ConnOpenFailed(conn, "Unable to allocate server handle");
        return conn->state;
    }

    ConnectInfo info{};
    std::string server = conn->host ? conn->host : "";
    if (conn->service && conn->service[0]) {
        int port = atoi(conn->service);
        // A numeric service is appended to the host: "db1" and "9088" give "db1:9088". A service
        // name parses as 0 and leaves the host alone, as does a combination that would exceed 255
        // characters with the colon.
        if (port >= 1 && port <= 65535 && server.size() + strlen(conn->service) <= 254)
            server = server + ":" + conn->service;
    }
    conn->caps.noUnicode = 0;
    // A wide connect puts a marker in front of the options text, after DRV_AllocServer has been
    // given the text without it. ApplySettings drops agent_options on each connect, so markers do
    // not pile up on a reconnect.
    if (width_mark == 'W') {
        size_t old = conn->agent_options ? strlen(conn->agent_options) : 0;
        auto *marked = static_cast<char *>(malloc(sizeof kWideConnectMarker + old + 1));
        if (!marked) {
            ConnOpenFailed(conn, "Unable to allocate memory");
            // The server handle must be given back here, because ConnClose frees it only in state
            // 2.
            AgentCall<&AgentOps::DRV_FreeServer>(&conn->binding, conn->server_handle);
            conn->server_handle = 0;
            return conn->state;
        }
        memcpy(marked, kWideConnectMarker, sizeof kWideConnectMarker);
        if (old) memcpy(marked + sizeof kWideConnectMarker, conn->agent_options, old);
        marked[sizeof kWideConnectMarker + old] = '\0';
        free(conn->agent_options);
        conn->agent_options = marked;
    }
    // The structure borrows its pointers from the local string and the record, so neither may
    // change before DRV_Connect returns.
    info.server = server.c_str();
    info.connectionText = conn->agent_options;
    info.serverType = conn->server_type;
    info.databasePath = conn->database;
    info.dataSource = conn->dsn ? conn->dsn : "Default";
    info.connectOptions = conn->informix_options;
    info.readOnly = (conn->flags & kConnReadOnly) ? 1 : 0;
    info.userName = conn->user ? conn->user : "";
    info.password = conn->password ? conn->password : "";
    // The agent learns here only whether a timeout is set: 120 and 5 both become 99, and 0 stays
    // 0.
    info.loginTimeoutMark = conn->login_timeout != 0 ? 99 : 0;
    info.protocol = conn->protocol;
    info.unused11 = 0;
    info.flag40 = (conn->flags & kConnFlag40) ? 1 : 0;
    info.applicationName = conn->application_name;

    int32_t rc = AgentCall<&AgentOps::DRV_Connect>(&conn->binding, conn->server_handle, &info, &conn->agent_connection);
    conn->error = rc;
    if (rc != 0) {
        TraceLog("ConnOpen: %s", "Unable to allocate connection handle");
        // Messages are collected while the server handle is still held. The state remains 1, so
        // the open can be tried again.
        ConnAgentMessages(conn, nullptr);
        ConnServerMessages(conn);
        AgentCall<&AgentOps::DRV_FreeServer>(&conn->binding, conn->server_handle);
        conn->server_handle = 0;
        conn->agent_connection = 0;
        return conn->state;
    }
    if (width_mark == 'W') {
        int32_t wide = 0;
        if (GetInt(conn, Info::kWideConnection, &wide) != 0) conn->caps.noUnicode = 1;
    }
    // The connection counts as open from here on: a failure in the steps below is traced or
    // ignored and does not undo it.
    conn->state = 2;
    conn->error = 0;

    conn->conversion_table = OpTableRequest{};
    conn->conversion_table.tableType = 1;
    if (ConnBindOpTable(conn, &conn->conversion_table) != 0 || conn->conversion_table.rowCount <= 0 ||
        !conn->conversion_table.rows) {
        // The table is optional. It is blanked after a failed, empty or null answer so that no
        // half-filled request stays behind.
        conn->conversion_table = OpTableRequest{};
        TraceLog("GetOpTable failed for type %d", 1);
    }

    // Must be read before LearnCapabilities overwrites the bit. If the application preset
    // autocommit off and the agent reports it on, 0 is sent below, and the flag is cleared only if
    // the agent accepts, so it keeps matching the agent.
    const bool app_autocommit = (conn->flags & kConnAutocommit) != 0;
    LearnCapabilities(conn);
    // An autocommit mode the application chose before connecting outlasts the agent's default.
    if ((conn->presets & kPresetAutocommit) && app_autocommit != ((conn->flags & kConnAutocommit) != 0) &&
        SetInt(conn, Info::kConnOptionIntBase + Info::kOptAutocommit, app_autocommit ? 1 : 0) == 0) {
        if (app_autocommit) conn->flags |= kConnAutocommit;
        else conn->flags &= static_cast<uint16_t>(~kConnAutocommit);
    }
    if (TraceLevel() != 0) {
        const ConnCapabilities &c = conn->caps;
        TraceLog("cn_needbind=%d", conn->cn_needbind);
        TraceLog("cn_hasMoreRes=%d", c.hasMoreRes);
        TraceLog("cn_hasParamOp=%d", c.hasParamOp);
        TraceLog("cn_hasScrlCurs=%d", c.hasScrlCurs);
        TraceLog("cn_hasDynMixCurs=%d", c.hasDynMixCurs);
        TraceLog("cn_hasV2DAE=%d", c.hasV2DAE);
        TraceLog("cn_spOutDeferFetch=%d", c.spOutDeferFetch);
        TraceLog("cn_hasExecute2=%d", c.hasExecute2);
        TraceLog("autocommit=%d", (conn->flags & kConnAutocommit) ? 1 : 0);
    }
    if (conn->flags & kConnDeferLongFetch) SetInt(conn, Info::kSetDeferLongFetch, 1);
    // A nonzero level is a request to the agent. When there is none, or it is refused, the agent's
    // own level is read back; a failed or zero reading leaves the field as it was.
    if (conn->isolation == 0 || SetInt(conn, Info::kConnOptionIntBase + Info::kOptIsolation, conn->isolation) != 0) {
        int32_t level = 0;
        if (GetInt(conn, Info::kConnOptionIntBase + Info::kOptIsolation, &level) == 0 && level != 0)
            conn->isolation = level;
    }
    SetInt(conn, Info::kSetOdbcVersion, conn->env ? conn->env->odbc_version : kOdbcVersion2);
    return conn->state;
}

// Also called for a record that never connected, in which case only the local cleanup runs. If the
// agent refuses to end the connection, the state stays 2 and the close can be repeated, though the
// statements are already gone.
DriverErrorCode ConnClose(ConnRecord *conn) {
    if (conn->state == 2) {
        while (StmtRecord *stmt = conn->statements) StmtFree(stmt);  // unlinks it from the connection
        if (conn->dtc_dispenser) {
            int32_t holders = xa::DtcDispenserRelease(static_cast<xa::DtcDispenser *>(conn->dtc_dispenser));
            // Cleared before the holder count is tested, so a close refused here skips this step
            // when it is tried again.
            conn->dtc_dispenser = nullptr;
            conn->enlisted = 0;
            if (holders > 0) return err::kTransactionState;
        }
        if (int32_t rc = AgentCall<&AgentOps::DRV_EndConnect>(&conn->binding, conn->agent_connection); rc != 0) {
            ConnAgentMessages(conn, nullptr);
            return rc;
        }
        // The server handle goes after the connection made on it; its result is not checked.
        AgentCall<&AgentOps::DRV_FreeServer>(&conn->binding, conn->server_handle);
        conn->state = 1;
        conn->server_handle = 0;
        conn->agent_connection = 0;
    }
    free(conn->translation_library);
    conn->translation_library = nullptr;
    // The rows belong to the agent.
    if (conn->conversion_table.tableType == 1) conn->conversion_table = OpTableRequest{};
    // Explicitly allocated descriptors of this connection go with it. Other connections'
    // calls allocate descriptors into the same table meanwhile, so the walk holds its lock,
    // and inside the handle lock, which DescFree takes to retire each one (both locks are
    // recursive, and taken in the order every lookup takes them).
    {
        std::lock_guard<host::ProcessLock> guard(HandleLock());
        // Unlocked by hand after the loop, so the walk must not return early.
        HandleTableLock(&g_desc_table);
        for (uint32_t slot = 0; slot < g_desc_table.capacity; ++slot) {
            HandleSlot &s = g_desc_table.slots[slot];
            if (!s.holderTag) continue;
            auto *desc = static_cast<DescRecord *>(s.record);
            // Matches live descriptors that the application allocated on this very connection;
            // other allocation types and other connections' descriptors are passed over.
            if (desc && desc->signature == kDescSignature && desc->alloc_type == kDescAllocUser &&
                desc->conn == conn)
                DescFree(desc);
        }
        HandleTableUnlock(&g_desc_table);
    }
    InfoCacheReset(&conn->info_cache);
    return 0;
}

// Nulling each pointer makes a repeated call harmless. application_name is left out on purpose of
// lifetime: ApplySettings calls this and then keeps a name that is already set, so ConnFree
// releases it.
void ConnFreeStrings(ConnRecord *conn) {
    char **texts[] = {&conn->dsn,         &conn->user,    &conn->password,    &conn->database,
                      &conn->informix_options, &conn->host, &conn->service, &conn->server_type,
                      &conn->agent_options, &conn->protocol};
    for (char **t : texts) {
        // The password is wiped before its memory goes back to the heap; explicit_bzero is used
        // because a plain memset just before free may be optimized away.
        if (*t && t == &conn->password) explicit_bzero(*t, strlen(*t));
        free(*t);
        *t = nullptr;
    }
}

// Tears down the contents but not the record itself, and does not contact the agent, so an open
// connection must go through ConnClose first.
void ConnFree(ConnRecord *conn) {
    ConnFreeStrings(conn);
    free(conn->application_name);
    conn->application_name = nullptr;
    free(conn->translation_library);
    conn->translation_library = nullptr;
    InfoCacheReset(&conn->info_cache);
    if (EnvRecord *env = conn->env) {
        // Walking the links rather than the records lets the head and a later entry be unlinked by
        // the same assignment.
        for (ConnRecord **p = &env->connections; *p; p = &(*p)->next) {
            if (*p == conn) {
                *p = conn->next;
                break;
            }
        }
    }
    DiagListFree(&conn->diagnostics);
    // With this signature and state 0 the record no longer passes for a connection: ConnOpen
    // demands state 1 and ConnTransact state 2.
    conn->signature = kFreedSignature;
    conn->state = 0;
    if (conn->handle) HandleRelease(&g_conn_table, conn->handle);
    conn->handle = 0;
}

// Call only after ConnFree; deleting alone would leave the record on the environment's list and
// leak its strings.
void ConnDelete(ConnRecord *conn) { delete conn; }

// Type 0 commits and 1 rolls back. The state is checked before the type, so an unconnected record
// answers kNotConnected even for an invalid type.
SQLRETURN ConnTransact(ConnRecord *conn, int32_t type) {
    TraceLog("%s", type == 0 ? "[Commit]" : "[Rollback]");
    if (conn->state != 2) {
        conn->error = err::kNotConnected;
        return SQL_ERROR;
    }
    int32_t rc;
    switch (type) {
        case 0: rc = AgentCall<&AgentOps::DRV_Commit>(&conn->binding, conn->agent_connection); break;
        case 1: rc = AgentCall<&AgentOps::DRV_Rollback>(&conn->binding, conn->agent_connection); break;
        // Returns at once, since rc has no value on this path.
        default: conn->error = err::kInvalidTransactionCode; return SQL_ERROR;
    }
    conn->error = rc;
    if (rc != 0) {
        ConnAgentMessages(conn, nullptr);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// SQLFreeConnect and SQLFreeHandle(SQL_HANDLE_DBC): a connected connection is closed first.
// The dispatcher frees the memory once the call lock is given back.
SQLRETURN CbFreeConnect(void *record, const ArgSlot *) {
    auto *conn = static_cast<ConnRecord *>(record);
    // If closing fails, the record stays allocated and its handle valid, so the application can
    // read the error and try again.
    if (DriverErrorCode rc = ConnClose(conn); rc != 0) {
        conn->error = rc;
        return SQL_ERROR;
    }
    // Taken only now, so the agent calls made by ConnClose do not run under this lock.
    std::lock_guard<host::ProcessLock> guard(HandleLock());
    ConnFree(conn);
    return SQL_SUCCESS;
}

// The record survives in state 1 with its strings, ready for another connect, which replaces them.
SQLRETURN CbDisconnect(void *record, const ArgSlot *) {
    auto *conn = static_cast<ConnRecord *>(record);
    if (conn->state != 2) {
        conn->error = err::kNotConnected;
        return SQL_ERROR;
    }
    if (DriverErrorCode rc = ConnClose(conn); rc != 0) {
        conn->error = rc;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN CbTransactDbc(void *record, const ArgSlot *args) {
    // The type is cut to 16 bits without sign, so -1 arrives as 65535 and is refused as an invalid
    // transaction code.
    return ConnTransact(static_cast<ConnRecord *>(record), static_cast<int32_t>(static_cast<uint16_t>(args[0])));
}

// Runs under the handle lock: no call can start on the environment's connections meanwhile.
SQLRETURN CbTransactEnv(void *record, const ArgSlot *args) {
    auto *env = static_cast<EnvRecord *>(record);
    // Checked before the loop, so a busy connection means that no transaction is ended at all.
    if (EnvrHasBusyConnection(env)) {
        env->error = err::kSequence;
        return SQL_ERROR;
    }
    const auto type = static_cast<int32_t>(static_cast<uint16_t>(args[0]));
    bool failed = false;
    // A failure does not stop the loop. If the second of three connections fails, the first and
    // third are still committed, the result is SQL_ERROR and env->error holds the second's code;
    // with several failures the last one's code remains.
    for (ConnRecord *conn = env->connections; conn; conn = conn->next) {
        DriverErrorCode saved = conn->error;
        conn->error = 0;
        if (ConnTransact(conn, type) != SQL_SUCCESS) {
            env->error = conn->error;
            failed = true;
        }
        // Puts back the connection's own error, so the outcome shows on the environment and not on
        // its connections.
        conn->error = saved;
    }
    return failed ? SQL_ERROR : SQL_SUCCESS;
}

}  // namespace ifx::odbc
