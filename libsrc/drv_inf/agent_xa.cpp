// DRV_XaOpen to DRV_XaStart (slots 55-64) over the runtime's X/Open switch, AgentDetach, and
// the agent records the worker layer reads.
#include "drv_inf/agent_xa.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "drv_inf/agent_connect.h"
#include "drv_inf/agent_cursor.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"
#include "seam/xa_session_hooks.h"
#include "seam/xopen_xa.h"
#include "util/mem_pool.h"

// The runtime's XID and ours are the same record: XIDs pass through unchanged.
static_assert(sizeof(xid_t) == sizeof(esql_xid));
static_assert(offsetof(xid_t, formatID) == offsetof(esql_xid, formatID));
static_assert(offsetof(xid_t, gtrid_length) == offsetof(esql_xid, gtrid_length));
static_assert(offsetof(xid_t, bqual_length) == offsetof(esql_xid, bqual_length));
static_assert(offsetof(xid_t, data) == offsetof(esql_xid, data));
static_assert(sizeof(xid_t::data) == ESQL_XIDDATASIZE);

namespace ifx::agent {

namespace {

// The process's copy of the runtime's switch, made by the first open. Workers of several
// sessions may open at once, so the copy is made under a lock and published once complete.
constinit host::ProcessLock g_switchLock;
esql_xa_switch g_switchCopy;
std::atomic<const esql_xa_switch *> g_switch{nullptr};

const esql_xa_switch *CopiedSwitch() { return g_switch.load(std::memory_order_acquire); }

const esql_xa_switch *CopySwitchOnce() {
    if (const esql_xa_switch *sw = CopiedSwitch()) return sw;
    std::lock_guard<host::ProcessLock> guard(g_switchLock);
    if (!CopiedSwitch()) {
        if (const esql_xa_switch *runtime = esql_xa_switch_get()) {
            g_switchCopy = *runtime;  // by assignment: the record is wider than 80 bytes here
            g_switch.store(&g_switchCopy, std::memory_order_release);
        }
    }
    return CopiedSwitch();
}

bool HoldsSemicolon(const char *text) { return text && strchr(text, ';'); }

void Append(mem_pool *pool, const char *text) {
    if (text && *text) mpl_append(pool, text, strlen(text));
}

// Back to an ordinary connection after the runtime's session ended (or never began): connect
// again the usual way, restore the connection's autocommit mode, go dormant. 0 or -3.
int XaReconnect(AgentConnection *c) {
    {
        std::lock_guard<host::ProcessLock> guard(ProcessMutex());
        if (_connect(c->phys, nullptr) != 0) return XaRc::kRmError;
    }
    // The mode the connection had before the session (local control was off meanwhile, so
    // the flag still holds it).
    const int32_t rc = SetTxnState(c, c->autocommit ? kTxnAutocommitOn : kTxnAutocommitOff);
    _set_dormant(c->phys);
    return rc == 0 ? XaRc::kOk : XaRc::kRmError;
}

// One of the eight calls the agent passes on unchanged; -3 before any open copied the switch.
template <auto Entry, typename... Args>
int PassOn(Args... args) {
    const esql_xa_switch *sw = CopiedSwitch();
    if (!sw) return XaRc::kRmError;
    return (sw->*Entry)(args...);
}

esql_xid *RuntimeXid(xid_t *xid) { return reinterpret_cast<esql_xid *>(xid); }

}  // namespace

int BuildXaOpenString(const char *xaInfo, const PhysicalConnection *pc, char *out) {
    out[0] = '\0';
    if (HoldsSemicolon(pc->user) || HoldsSemicolon(pc->password) || HoldsSemicolon(pc->database) ||
        HoldsSemicolon(pc->server) || HoldsSemicolon(pc->name))
        return XaRc::kInvalid;
    mem_pool pool;
    mpl_pool_init(&pool);
    if (xaInfo && *xaInfo) {
        Append(&pool, xaInfo);
        Append(&pool, ";");
    }
    Append(&pool, "DB=");
    Append(&pool, pc->database);
    Append(&pool, "@");
    Append(&pool, pc->server);
    Append(&pool, ";USER=");
    Append(&pool, pc->user);
    Append(&pool, ";PASSWD=");
    Append(&pool, pc->password);
    Append(&pool, ";CON=");
    Append(&pool, pc->name);
    Append(&pool, ";");
    size_t length = 0;
    auto *text = static_cast<char *>(mpl_finish_sized(&pool, &length));
    int rc = XaRc::kInvalid;
    if (length < kXaOpenStringSize) {
        memcpy(out, text, length);
        out[length] = '\0';
        rc = XaRc::kOk;
    }
    explicit_bzero(text, length);  // it holds the password
    mpl_release_all(&pool);
    return rc;
}

}  // namespace ifx::agent

using namespace ifx::agent;

int INF_XaOpen(AgentHandle connection, int32_t, const char *xaInfo, int rmid, long flags) {
    AgentConnection *c = LookupConn(connection);
    if (!c || !c->phys) return XaRc::kInvalid;
    // The string is checked before anything changes, so a refusal leaves the connection as it was.
    char info[kXaOpenStringSize];
    if (const int rc = BuildXaOpenString(xaInfo, c->phys, info); rc != XaRc::kOk) return rc;
    auto wipe = [&] { explicit_bzero(info, sizeof info); };
    if (SetTxnState(c, kTxnRollback) != 0) {
        wipe();
        return XaRc::kRmError;
    }
    int rc = XaRc::kRmError;
    {
        std::lock_guard<ifx::host::ProcessLock> guard(ProcessMutex());  // a disconnect and a connect
        if (_disconnect(c->phys, nullptr) != 0) {
            wipe();
            return XaRc::kRmError;
        }
        _fill_login(c->phys);
        if (const esql_xa_switch *sw = CopySwitchOnce()) rc = _xa_open(c->phys, *sw, info, rmid, flags);
    }
    wipe();
    if (rc != XaRc::kOk) {
        // Not left without a server connection: back to the ordinary one.
        XaReconnect(c);
        return rc;
    }
    TP_SessionSetXaActive(c->worker, 1);
    c->phys->inXa = 1;
    return rc;
}

int INF_XaClose(AgentHandle connection, const char *, int rmid, long flags) {
    AgentConnection *c = LookupConn(connection);
    if (!c || !c->phys) return XaRc::kInvalid;
    TP_SessionSetXaActive(c->worker, 0);
    c->phys->inXa = 0;
    char empty[] = "";
    const int rc = PassOn<&esql_xa_switch::xa_close_entry>(empty, rmid, flags);
    if (rc != XaRc::kOk) return rc;
    return XaReconnect(c);
}

int INF_XaCommit(AgentHandle, xid_t *xid, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_commit_entry>(RuntimeXid(xid), rmid, flags);
}

int INF_XaComplete(AgentHandle, int *handle, int *result, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_complete_entry>(handle, result, rmid, flags);
}

int INF_XaEnd(AgentHandle, xid_t *xid, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_end_entry>(RuntimeXid(xid), rmid, flags);
}

int INF_XaForget(AgentHandle, xid_t *xid, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_forget_entry>(RuntimeXid(xid), rmid, flags);
}

int INF_XaPrepare(AgentHandle, xid_t *xid, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_prepare_entry>(RuntimeXid(xid), rmid, flags);
}

int INF_XaRecover(AgentHandle, xid_t *xids, long count, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_recover_entry>(RuntimeXid(xids), count, rmid, flags);
}

int INF_XaRollback(AgentHandle, xid_t *xid, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_rollback_entry>(RuntimeXid(xid), rmid, flags);
}

int INF_XaStart(AgentHandle, xid_t *xid, int rmid, long flags) {
    return PassOn<&esql_xa_switch::xa_start_entry>(RuntimeXid(xid), rmid, flags);
}

int32_t AgentDetach() {
    DtcSupportTerm();
    xa_switch_term();
    return 1;
}

bool AgentConnectionKnown(AgentHandle connection) { return LookupConn(connection) != nullptr; }

AgentHandle AgentCursorConnection(AgentHandle cursor) {
    AgentCursor *c = LookupCursor(cursor);
    return c && c->conn ? c->conn->self : 0;
}

bool AgentSetConnectionSession(AgentHandle connection, WorkerSession *session) {
    AgentConnection *c = LookupConn(connection);
    if (!c) return false;
    c->worker = session;
    return true;
}
