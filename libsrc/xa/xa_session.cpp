// The shared XA environment, the connection of each xa_open, the data-source rules and the
// calling thread's sessions, which the thread's end closes: an open branch rolled back, a
// prepared one left for recovery.
#include "xa/xa_session.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/locks.h"
#include "host/process.h"
#include "xa/xa_agent_calls.h"
#include "xa/xa_trace.h"

namespace {

// ---- the environment

struct XaEnvironment {
    ifx::host::CriticalSection lock;
    SQLHENV env = SQL_NULL_HENV;
    int refs = 0;
};

XaEnvironment &Environment() {
    static auto *e = new XaEnvironment;  // lives for the process, as its lock must
    return *e;
}

bool SameXid(const XID &a, const XID &b) {
    if (a.formatID != b.formatID || a.gtrid_length != b.gtrid_length || a.bqual_length != b.bqual_length)
        return false;
    const long n = a.gtrid_length + a.bqual_length;
    return n >= 0 && n <= static_cast<long>(sizeof a.data) && memcmp(a.data, b.data, static_cast<size_t>(n)) == 0;
}

// ---- the calling thread's sessions

struct ThreadStates {
    std::vector<std::unique_ptr<XaThreadState>> open;  // in the order of their xa_open
};

// Trivially destroyed, so reading it costs nothing on threads that never open a session; the
// thread's end is taken care of by the guard below.
thread_local ThreadStates *t_states = nullptr;

// Closes what the thread left open when it ends without xa_close: the session, its connection
// and worker would otherwise live for ever, and an open branch would hold its database's
// write lock. A prepared branch stays for the transaction manager's recovery.
void CloseAtThreadEnd(XaThreadState *s) {
    XaConnection *c = s->connection.get();
    if (c && c->connected) {
        const AgentBinding *b = &c->agent.binding;
        const AgentHandle h = c->agent.agentConnection;
        for (XaOpenBranch &branch : s->branches) {
            if (branch.associated) xa_agent_end(b, h, &branch.xid, s->rmid, XaFlag::kFail);
            xa_agent_rollback(b, h, &branch.xid, s->rmid, XaFlag::kNoFlags);
        }
        xa_trace("thread ends with rmid %d open: %zu open branch(es) rolled back, session closed", s->rmid,
                 s->branches.size());
        xa_agent_close(b, h, s->info, s->rmid, XaFlag::kNoFlags);
    }
    if (c) xa_conn_close(c);
}

struct ThreadEndGuard {
    ~ThreadEndGuard() {
        ThreadStates *states = t_states;
        t_states = nullptr;
        if (!states) return;
        for (auto &s : states->open) CloseAtThreadEnd(s.get());
        delete states;
    }
};

// Made on the thread's first stored session, after its first connect: thread-local objects
// are destroyed in the reverse order of their making, so the guard runs while those of the
// client runtime, which the close still uses, are alive.
void GuardThreadEnd() {
    thread_local ThreadEndGuard guard;
    (void)guard;
}

XaOpenBranch *FindBranch(XaThreadState *s, const XID *xid) {
    if (!s || !xid) return nullptr;
    for (XaOpenBranch &b : s->branches)
        if (SameXid(b.xid, *xid)) return &b;
    return nullptr;
}

void ForgetBranch(XaThreadState *s, const XID *xid) {
    if (!s || !xid) return;
    auto &v = s->branches;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const XaOpenBranch &b) { return SameXid(b.xid, *xid); }),
            v.end());
}

bool RolledBack(int rc) { return rc >= XaRc::kRbBase && rc <= XaRc::kRbEnd; }

}  // namespace

SQLHENV xa_env_acquire() {
    XaEnvironment &e = Environment();
    std::lock_guard<ifx::host::CriticalSection> guard(e.lock);
    if (e.refs == 0) {
        SQLHENV env = SQL_NULL_HENV;
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return SQL_NULL_HENV;
        if (SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) != SQL_SUCCESS) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            return SQL_NULL_HENV;
        }
        e.env = env;
    }
    ++e.refs;
    return e.env;
}

void xa_env_release() {
    XaEnvironment &e = Environment();
    std::lock_guard<ifx::host::CriticalSection> guard(e.lock);
    if (e.refs == 0 || --e.refs != 0) return;
    SQLFreeHandle(SQL_HANDLE_ENV, e.env);
    e.env = SQL_NULL_HENV;
}

SQLHENV xa_env_handle() {
    XaEnvironment &e = Environment();
    std::lock_guard<ifx::host::CriticalSection> guard(e.lock);
    return e.env;
}

int xa_conn_open(XaConnection *c, const char *info) {
    SQLHENV env = xa_env_acquire();
    if (env == SQL_NULL_HENV) return XaRc::kRmError;
    c->holdsEnvironment = true;
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &c->hdbc) != SQL_SUCCESS) {
        c->hdbc = SQL_NULL_HDBC;
        xa_conn_close(c);
        return XaRc::kRmError;
    }
    SQLCHAR out[1024];
    SQLSMALLINT out_length = 0;
    const SQLRETURN rc = SQLDriverConnect(c->hdbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(info)),
                                          SQL_NTS, out, sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
    explicit_bzero(out, sizeof out);  // the completed string holds the password
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        xa_conn_close(c);
        return XaRc::kRmError;
    }
    c->connected = true;
    if (!XaConnectionAgentOf(c->hdbc, &c->agent)) {
        xa_conn_close(c);
        return XaRc::kRmError;
    }
    if (!c->agent.xaCapable) {
        xa_trace_plain("Agent does not support XA");
        xa_conn_close(c);
        return XaRc::kRmError;
    }
    return XaRc::kOk;
}

void xa_conn_close(XaConnection *c) {
    if (c->connected) SQLDisconnect(c->hdbc);
    c->connected = false;
    if (c->hdbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, c->hdbc);
    c->hdbc = SQL_NULL_HDBC;  // freed once, whoever closes it next
    if (c->holdsEnvironment) xa_env_release();
    c->holdsEnvironment = false;
}

XaDsnResult xa_dsn_from_xainfo(const char *info, std::string *dsn) {
    dsn->clear();
    if (!info) return XaDsnResult::kMissing;
    const size_t length = strnlen(info, kXaInfoSize);
    const char *key = strstr(info, "DSN=");
    if (!key) return length >= kXaInfoSize ? XaDsnResult::kTooLong : XaDsnResult::kMissing;
    if (length >= kXaInfoSize) return XaDsnResult::kTooLong;
    const char *start = key + 4;
    const char *end = strchr(start, ';');
    if (!end) end = start + strlen(start);
    while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (static_cast<size_t>(end - start) > kXaMaxDsn) return XaDsnResult::kTooLong;
    dsn->assign(start, end);
    return XaDsnResult::kFound;
}

std::string xa_read_xainfo(const std::string &dsn) {
    char value[256];
    XaDataSourceSetting(dsn.c_str(), "XaInfo", value, sizeof value);
    return value;
}

bool xa_state_create(int rmid, const char *info, std::unique_ptr<XaConnection> &connection) {
    try {
        auto s = std::make_unique<XaThreadState>();
        s->rmid = rmid;
        snprintf(s->info, sizeof s->info, "%s", info ? info : "");
        s->threadId = ifx::host::thread_id();
        s->connection = std::move(connection);
        if (!t_states) t_states = new ThreadStates;
        GuardThreadEnd();
        t_states->open.push_back(std::move(s));
        return true;
    } catch (...) {
        return false;
    }
}

XaThreadState *xa_state_find(int rmid, const char *info) {
    if (!t_states) return nullptr;
    const uint32_t me = ifx::host::thread_id();
    for (auto &s : t_states->open)
        if (s->rmid == rmid && s->threadId == me && (!info || strcmp(s->info, info) == 0)) return s.get();
    return nullptr;
}

XaThreadState *xa_state_get() {
    if (!t_states || t_states->open.empty()) return nullptr;
    XaThreadState *s = t_states->open.back().get();
    return s->threadId == ifx::host::thread_id() ? s : nullptr;
}

void xa_state_reopened(XaThreadState *state) {
    if (!t_states || !state) return;
    auto &v = t_states->open;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto &s) { return s.get() == state; });
    if (it != v.end()) std::rotate(it, it + 1, v.end());
}

std::unique_ptr<XaConnection> xa_state_release(XaThreadState *state) {
    if (!t_states || !state) return nullptr;
    auto &v = t_states->open;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->get() != state) continue;
        std::unique_ptr<XaConnection> c = std::move((*it)->connection);
        v.erase(it);
        return c;
    }
    return nullptr;
}

void xa_state_started(XaThreadState *s, const XID *xid, int rc) {
    if (!s || !xid || rc != XaRc::kOk) return;
    if (XaOpenBranch *b = FindBranch(s, xid)) {
        b->associated = true;
        return;
    }
    // a join of a branch another session started is this session's to end from here on
    s->branches.push_back(XaOpenBranch{*xid, true});
}

void xa_state_ended(XaThreadState *s, const XID *xid, int rc) {
    if (rc == XaRc::kNoSuchXid) return ForgetBranch(s, xid);
    if (rc != XaRc::kOk && !RolledBack(rc)) return;
    if (XaOpenBranch *b = FindBranch(s, xid)) b->associated = false;
}

void xa_state_settled(XaThreadState *s, const XID *xid, int rc) {
    const bool done = rc == XaRc::kOk || rc == XaRc::kReadOnly || (rc >= XaRc::kHeurMix && rc <= XaRc::kHeurHaz) || RolledBack(rc) ||
                      rc == XaRc::kNoSuchXid;
    if (done) ForgetBranch(s, xid);
}
