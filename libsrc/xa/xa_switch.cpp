// The XA switch entries over the calling thread's sessions, and the XA exports.
#include "xa/xa_switch.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "host/locks.h"
#include "seam/xa_odbc_services.h"
#include "seam/xa_session_hooks.h"
#include "xa/dtc_enlist.h"
#include "xa/oletx_trace.h"
#include "xa/xa_agent_calls.h"
#include "xa/xa_session.h"
#include "xa/xa_trace.h"

const xa_switch_t XaSwitchRecord = {
    "QUORVANE",         0, 0, xa_switch_open,   xa_switch_close,  xa_switch_start,   xa_switch_end,
    xa_switch_rollback, xa_switch_prepare, xa_switch_commit, xa_switch_recover, xa_switch_forget,
    xa_switch_complete,
};

namespace {

constinit ifx::host::ProcessLock g_useLock;
bool g_used = false;

// The DSN rule at the head of xa_open and xa_close: the trace line of the call, and -3 for a
// string without a DSN, -5 for one too long to keep (nothing of it copied); 0 to go on.
int CheckInfo(const char *call, const char *info, int rmid, long flags, std::string *dsn) {
    switch (xa_dsn_from_xainfo(info, dsn)) {
        case XaDsnResult::kFound:
            // Only the DSN: the rest of the string may hold a password.
            xa_trace("%s(%s, %d, %lX)", call, dsn->c_str(), rmid, flags);
            return XaRc::kOk;
        case XaDsnResult::kMissing:
            xa_trace("%s(***, %d, %lX)", call, rmid, flags);
            xa_trace("%s: invalid xaInfo string format", call);
            return XaRc::kRmError;
        case XaDsnResult::kTooLong:
            xa_trace("%s(***, %d, %lX)", call, rmid, flags);
            xa_trace("%s: xaInfo string of %zu characters or more, or a DSN over %zu", call, kXaInfoSize, kXaMaxDsn);
            return XaRc::kInvalid;
    }
    return XaRc::kRmError;
}

// The common course of the entries after open and close: the calling thread's session of the
// rmid, the call on it, the result line.
template <typename Call>
int OnSession(int rmid, Call &&call) {
    XaThreadState *s = xa_state_find(rmid, nullptr);
    const bool usable = s && s->connection && s->connection->connected;
    return xa_trace_result(usable ? call(s, s->connection->agent) : XaRc::kRmError);
}

using AgentXidCall = int (*)(const AgentBinding *, AgentHandle, XID *, int, long);
using BranchNote = void (*)(XaThreadState *, const XID *, int);

// An entry on one branch: its trace line, the agent's operation, the session's note of what
// became of the branch.
int OnBranch(const char *call, AgentXidCall op, BranchNote note, XID *xid, int rmid, long flags) {
    xa_trace("%s(%p, %d, %lX)", call, static_cast<void *>(xid), rmid, flags);
    return OnSession(rmid, [&](XaThreadState *s, const XaConnectionAgent &a) {
        const int rc = op(&a.binding, a.agentConnection, xid, rmid, flags);
        note(s, xid, rc);
        return rc;
    });
}

}  // namespace

void xa_switch_init() {
    std::lock_guard<ifx::host::ProcessLock> guard(g_useLock);
    if (g_used) return;
    XaTraceOpen();
    g_used = true;
}

void xa_switch_term() {
    {
        std::lock_guard<ifx::host::ProcessLock> guard(g_useLock);
        if (!g_used) return;
        xa_trace_plain("** normal end **");
        XaTraceClose();
        g_used = false;
    }
    TP_Term();
}

int xa_switch_open(char *info, int rmid, long flags) {
    std::string dsn;
    if (const int rc = CheckInfo("xa_switch_open", info, rmid, flags, &dsn); rc != XaRc::kOk) return rc;
    // An rmid open on this thread stays open as it is (one thread may hold several resource
    // managers, each once) and becomes the one SQLGetXaConnect answers.
    if (XaThreadState *open = xa_state_find(rmid, nullptr)) {
        xa_state_reopened(open);
        return xa_trace_result(XaRc::kOk);
    }
    std::unique_ptr<XaConnection> connection(new (std::nothrow) XaConnection);
    if (!connection) return xa_trace_result(XaRc::kRmError);
    int rc = xa_conn_open(connection.get(), info);
    if (rc == XaRc::kOk) {
        const std::string xa_info = xa_read_xainfo(dsn);
        const AgentBinding binding = connection->agent.binding;
        const AgentHandle agent = connection->agent.agentConnection;
        rc = xa_agent_open(&binding, agent, xa_info.c_str(), rmid, flags);
        if (rc == XaRc::kOk && !xa_state_create(rmid, info, connection)) {
            // The agent's session goes first: the disconnect is refused while it is active.
            xa_agent_close(&binding, agent, xa_info.c_str(), rmid, XaFlag::kNoFlags);
            rc = XaRc::kRmError;
        }
    }
    if (connection) xa_conn_close(connection.get());  // left with us only when the open failed
    return xa_trace_result(rc);
}

int xa_switch_close(char *info, int rmid, long flags) {
    std::string dsn;
    if (const int rc = CheckInfo("xa_switch_close", info, rmid, flags, &dsn); rc != XaRc::kOk) return rc;
    XaThreadState *s = xa_state_find(rmid, info);
    if (!s || !s->connection) return xa_trace_result(XaRc::kRmError);
    const XaConnectionAgent agent = s->connection->agent;
    const int rc = xa_agent_close(&agent.binding, agent.agentConnection, info, rmid, flags);
    std::unique_ptr<XaConnection> connection = xa_state_release(s);
    if (connection) xa_conn_close(connection.get());
    return xa_trace_result(rc);
}

int xa_switch_start(XID *xid, int rmid, long flags) {
    return OnBranch("xa_switch_start", xa_agent_start, xa_state_started, xid, rmid, flags);
}

int xa_switch_end(XID *xid, int rmid, long flags) {
    return OnBranch("xa_switch_end", xa_agent_end, xa_state_ended, xid, rmid, flags);
}

int xa_switch_rollback(XID *xid, int rmid, long flags) {
    return OnBranch("xa_switch_rollback", xa_agent_rollback, xa_state_settled, xid, rmid, flags);
}

int xa_switch_prepare(XID *xid, int rmid, long flags) {
    return OnBranch("xa_switch_prepare", xa_agent_prepare, xa_state_settled, xid, rmid, flags);
}

int xa_switch_commit(XID *xid, int rmid, long flags) {
    return OnBranch("xa_switch_commit", xa_agent_commit, xa_state_settled, xid, rmid, flags);
}

int xa_switch_recover(XID *xids, long count, int rmid, long flags) {
    xa_trace("xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void *>(xids), count, rmid, flags);
    return OnSession(rmid, [&](XaThreadState *, const XaConnectionAgent &a) {
        return xa_agent_recover(&a.binding, a.agentConnection, xids, count, rmid, flags);
    });
}

int xa_switch_forget(XID *xid, int rmid, long flags) {
    return OnBranch("xa_switch_forget", xa_agent_forget, xa_state_settled, xid, rmid, flags);
}

int xa_switch_complete(int *handle, int *retval, int rmid, long flags) {
    xa_trace("xa_switch_complete(%d,, %d, %lX)", handle ? *handle : 0, rmid, flags);
    return OnSession(rmid, [&](XaThreadState *, const XaConnectionAgent &a) {
        return xa_agent_complete(&a.binding, a.agentConnection, handle, retval, rmid, flags);
    });
}

extern "C" xa_switch_t *zel_xa_switch(void) {
    xa_switch_init();
    // A transaction manager takes the record as its own xa_switch_t; it never writes to it.
    return const_cast<xa_switch_t *>(&XaSwitchRecord);
}

extern "C" int32_t GetXaSwitch(uint32_t, xa_switch_t **out) {
    if (ifx::xa::DtcSupportInit() != 0) return kHresultFail;  // it also fills the record
    OleTxTrace("GetXaSwitch()");
    if (out) *out = const_cast<xa_switch_t *>(&XaSwitchRecord);
    return OleTxTraceResult(kHresultOk);
}

namespace {

// SQLGetXaEnv and SQLGetXaConnect: the handle of the calling thread's latest session.
template <typename Handle, typename Pick>
SQLRETURN HandleOfSession(const char *call, Handle *out, Pick &&pick) {
    xa_trace("%s(%p)", call, static_cast<void *>(out));
    if (!out) return SQL_ERROR;
    *out = nullptr;
    XaThreadState *s = xa_state_get();
    if (!s || !s->connection || !s->connection->connected) {
        xa_trace_result(-1);
        return SQL_ERROR;
    }
    *out = pick(*s->connection);
    xa_trace_result(XaRc::kOk);
    return SQL_SUCCESS;
}

}  // namespace

extern "C" SQLRETURN SQLGetXaEnv(SQLHENV *out) {
    return HandleOfSession("SQLGetXaEnv", out, [](const XaConnection &) { return xa_env_handle(); });
}

extern "C" SQLRETURN SQLGetXaConnect(SQLHDBC *out) {
    return HandleOfSession("SQLGetXaConnect", out, [](const XaConnection &c) { return c.hdbc; });
}
