// The runtime's X/Open XA switch. A branch owns a SQLite handle of its own whose transaction
// holds the branch's work: invisible to other sessions until it commits, and reachable from
// any thread of the process for prepare, commit, rollback and recover. Branches belong to a
// database: one XID names a branch in each database a transaction touches, and a session
// sees only those of its own database.
#include <cstdlib>
#include <cstring>

#include "engine.h"

namespace ifx::esql {

enum class XaState { Active, Suspended, Ended, RollbackOnly, Prepared };

struct XaBranch {
    std::mutex mu;
    esql_xid xid{};
    std::string database;  // the path of the database whose work it holds
    XaState state = XaState::Active;
    bool lost = false;  // SQLite rolled its work back on its own: it can only roll back
    sqlite3 *db = nullptr;
    DbUse use;          // a prepared branch keeps its database from being dropped
    ~XaBranch() {
        if (db) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
        }
    }
};

namespace {

struct XaRegistry {
    std::mutex mu;
    std::vector<std::shared_ptr<XaBranch>> branches;
};
XaRegistry &xreg() {
    static XaRegistry *r = new XaRegistry;  // process-wide, never destroyed
    return *r;
}

thread_local std::map<int, std::string> rm_conns;  // rmid -> connection opened by xa_open

// A recovery scan opened by TMSTARTRSCAN on this thread for an rmid: the prepared XIDs as they
// were then, and how many of them were handed out. Later calls without TMSTARTRSCAN go on
// from there, so a caller that asks for a few at a time gets each XID once.
struct RecoverScan {
    std::vector<esql_xid> xids;
    size_t next = 0;
};
thread_local std::map<int, RecoverScan> rm_scans;

bool same_xid(const esql_xid &a, const esql_xid &b) {
    if (a.formatID != b.formatID || a.gtrid_length != b.gtrid_length || a.bqual_length != b.bqual_length)
        return false;
    long n = a.gtrid_length + a.bqual_length;
    return n >= 0 && n <= ESQL_XIDDATASIZE && std::memcmp(a.data, b.data, static_cast<size_t>(n)) == 0;
}

bool xid_ok(const esql_xid *x) {
    return x && x->formatID != -1 && x->gtrid_length >= 1 && x->gtrid_length <= 64 && x->bqual_length >= 0 &&
           x->bqual_length <= 64;
}

std::string xid_text(const esql_xid *x) {
    if (!x)
        return "(null)";
    std::string r = std::to_string(x->formatID) + ":";
    long n = x->gtrid_length + x->bqual_length;
    char h[3];
    for (long i = 0; i < n && i < ESQL_XIDDATASIZE; ++i) {
        snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(x->data[i]));
        r += h;
        if (i + 1 == x->gtrid_length)
            r += ":";
    }
    return r;
}

// A branch in the given database ("" any database: a caller without a session of its own).
bool in_scope(const XaBranch &b, const std::string &database) { return database.empty() || b.database == database; }

std::shared_ptr<XaBranch> find_branch(const esql_xid *x, const std::string &database) {
    auto &r = xreg();
    std::lock_guard<std::mutex> g(r.mu);
    for (auto &b : r.branches)
        if (same_xid(b->xid, *x) && in_scope(*b, database))
            return b;
    return nullptr;
}

void remove_branch(const std::shared_ptr<XaBranch> &b) {
    auto &r = xreg();
    std::lock_guard<std::mutex> g(r.mu);
    for (size_t i = 0; i < r.branches.size(); ++i)
        if (r.branches[i] == b) {
            r.branches.erase(r.branches.begin() + static_cast<long>(i));
            return;
        }
}

// Ends a branch's transaction and forgets the branch; the caller holds b->mu.
int finish_branch(const std::shared_ptr<XaBranch> &b, bool commit) {
    int rc = sqlite3_exec(b->db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (commit && rc != SQLITE_OK)
        return ESQL_XAER_RMERR;
    sqlite3_close_v2(b->db);
    b->db = nullptr;
    b->use = DbUse{};
    remove_branch(b);
    return ESQL_XA_OK;
}

bool xa_fault(int service, int &rc) {
    int32_t code = 0, isam = 0;
    if (!control_fault(service, &code, &isam))
        return false;
    rc = code;
    return true;
}

std::shared_ptr<Conn> rm_conn(int rmid) {
    auto it = rm_conns.find(rmid);
    if (it == rm_conns.end())
        return nullptr;
    auto c = find_conn(it->second);
    return c && !c->closed ? c : nullptr;
}

// The database of this thread's session of the rmid; "" without one.
std::string rm_database(int rmid) {
    auto c = rm_conn(rmid);
    return c ? db_path(c->server, c->dbname) : std::string();
}

// Resets the connection's statements that ran on the branch handle.
void release_statements(Conn &c, sqlite3 *h) {
    for (auto &kv : c.cursors)
        if (kv.second->st && kv.second->st_db == h) {
            sqlite3_reset(kv.second->st);
            kv.second->open = false;
        }
    for (auto &kv : c.stmts)
        if (kv.second->st && kv.second->st_db == h)
            sqlite3_reset(kv.second->st);
}

std::string piece(const std::string &info, const char *key) {
    std::string k = std::string(key) + "=";
    size_t p = 0;
    while (p < info.size()) {
        size_t e = info.find(';', p);
        if (e == std::string::npos)
            e = info.size();
        std::string part = info.substr(p, e - p);
        while (!part.empty() && part[0] == ' ')
            part.erase(0, 1);
        if (part.size() >= k.size() && strncasecmp(part.c_str(), k.c_str(), k.size()) == 0)
            return part.substr(k.size());
        p = e + 1;
    }
    return "";
}

// The opening of a call on one XID: an armed fault, the trace line, the XID's form.
bool refused(int service, const char *call, const esql_xid *xid, long flags, int &rc) {
    if (xa_fault(service, rc))
        return true;
    log_call("%s %s flags %lx", call, xid_text(xid).c_str(), flags);
    if (!xid_ok(xid)) {
        rc = ESQL_XAER_INVAL;
        return true;
    }
    return false;
}

// The same for a call on a branch that must exist in the session's database; null, with rc
// set, when the call ends here.
std::shared_ptr<XaBranch> known_branch(int service, const char *call, const esql_xid *xid, int rmid, long flags,
                                       int &rc) {
    if (refused(service, call, xid, flags, rc))
        return nullptr;
    auto b = find_branch(xid, rm_database(rmid));
    if (!b)
        rc = ESQL_XAER_NOTA;
    return b;
}

int x_open(char *info, int rmid, long) {
    int rc;
    if (xa_fault(ESQLCTL_XA_OPEN, rc))
        return rc;
    std::string s = info ? info : "";
    std::string db = piece(s, "DB"), user = piece(s, "USER"), pass = piece(s, "PASSWD"), name = piece(s, "CON");
    log_call("xa_open DB=%s;USER=%s;CON=%s; rmid %d", db.c_str(), user.c_str(), name.c_str(), rmid);
    std::string server = take_server(db);
    if (user.empty())
        user = login_text(esql_login_get()->user);
    if (name.empty())
        name = "xa" + std::to_string(rmid);
    if (rm_conn(rmid))
        return ESQL_XA_OK;  // already open for this thread
    if (find_conn(name))
        return ESQL_XAER_RMERR;
    std::shared_ptr<Conn> c;
    if (open_conn(name, server, db, user, pass, true, c) != 0 || !c->hasdb)
        return ESQL_XAER_RMERR;
    c->xa = true;
    c->rmid = rmid;
    if (!register_conn(c))
        return ESQL_XAER_RMERR;
    make_current(c);
    rm_conns[rmid] = name;
    return ESQL_XA_OK;
}

int x_close(char *, int rmid, long) {
    int rc;
    if (xa_fault(ESQLCTL_XA_CLOSE, rc))
        return rc;
    log_call("xa_close rmid %d", rmid);
    auto c = rm_conn(rmid);
    if (!c) {
        rm_conns.erase(rmid);
        return ESQL_XA_OK;
    }
    {
        std::lock_guard<std::mutex> g(c->mu);
        if (c->branch)
            return ESQL_XAER_PROTO;
    }
    rm_conns.erase(rmid);
    esql_disconnect(0, c->name.c_str(), 0, 0);
    return ESQL_XA_OK;
}

int x_start(esql_xid *xid, int rmid, long flags) {
    int rc;
    if (refused(ESQLCTL_XA_START, "xa_start", xid, flags, rc))
        return rc;
    auto c = rm_conn(rmid);
    if (!c)
        return ESQL_XAER_PROTO;
    std::lock_guard<std::mutex> g(c->mu);
    if (c->branch)
        return ESQL_XAER_PROTO;
    if (c->in_tx || c->lock_tx)  // local work of the connection is still open
        return ESQL_XAER_OUTSIDE;
    const std::string database = db_path(c->server, c->dbname);
    std::shared_ptr<XaBranch> b = find_branch(xid, database);
    if (flags & (ESQL_TMJOIN | ESQL_TMRESUME)) {
        if (!b)
            return ESQL_XAER_NOTA;
        std::lock_guard<std::mutex> bg(b->mu);
        if (b->state != XaState::Suspended && b->state != XaState::Ended)
            return ESQL_XAER_PROTO;
        b->state = XaState::Active;
    } else {
        if (b)
            return ESQL_XAER_DUPID;
        b = std::make_shared<XaBranch>();
        b->xid = *xid;
        b->database = database;
        b->use = hold_database(database);
        if (open_handle(database, &b->db) != 0)
            return ESQL_XAER_RMERR;
        sqlite3_busy_timeout(b->db, c->lock_wait_ms);
        if (sqlite3_exec(b->db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            return ESQL_XAER_RMERR;
        auto &r = xreg();
        std::lock_guard<std::mutex> rg(r.mu);
        for (auto &o : r.branches)
            if (same_xid(o->xid, *xid) && o->database == database)
                return ESQL_XAER_DUPID;
        r.branches.push_back(b);
    }
    c->branch = b;
    c->db = b->db;
    c->catcache.clear();
    c->cat_version = -1;
    return ESQL_XA_OK;
}

int x_end(esql_xid *xid, int rmid, long flags) {
    int rc;
    auto b = known_branch(ESQLCTL_XA_END, "xa_end", xid, rmid, flags, rc);
    if (!b)
        return rc;
    auto c = rm_conn(rmid);
    if (!c)
        return ESQL_XAER_PROTO;
    std::lock_guard<std::mutex> g(c->mu);
    if (c->branch != b)
        return ESQL_XAER_PROTO;
    release_statements(*c, b->db);
    bool failed;
    {
        std::lock_guard<std::mutex> bg(b->mu);
        failed = (flags & ESQL_TMFAIL) || b->lost;
        b->state = failed ? XaState::RollbackOnly : (flags & ESQL_TMSUSPEND) ? XaState::Suspended : XaState::Ended;
    }
    c->branch.reset();
    c->db = c->own;
    c->tx_lost = false;
    c->catcache.clear();
    c->cat_version = -1;
    return failed ? ESQL_XA_RBROLLBACK : ESQL_XA_OK;
}

int x_prepare(esql_xid *xid, int rmid, long flags) {
    int rc;
    auto b = known_branch(ESQLCTL_XA_PREPARE, "xa_prepare", xid, rmid, flags, rc);
    if (!b)
        return rc;
    std::lock_guard<std::mutex> bg(b->mu);
    switch (b->state) {
    case XaState::RollbackOnly:
        finish_branch(b, false);
        return ESQL_XA_RBROLLBACK;
    case XaState::Ended:
        if (sqlite3_txn_state(b->db, "main") != SQLITE_TXN_WRITE) {
            finish_branch(b, false);
            return ESQL_XA_RDONLY;
        }
        b->state = XaState::Prepared;
        return ESQL_XA_OK;
    default:
        return ESQL_XAER_PROTO;
    }
}

int x_commit(esql_xid *xid, int rmid, long flags) {
    int rc;
    auto b = known_branch(ESQLCTL_XA_COMMIT, "xa_commit", xid, rmid, flags, rc);
    if (!b)
        return rc;
    std::lock_guard<std::mutex> bg(b->mu);
    switch (b->state) {
    case XaState::Prepared:
        return finish_branch(b, true);
    case XaState::Ended:
        if (!(flags & ESQL_TMONEPHASE))
            return ESQL_XAER_PROTO;
        return finish_branch(b, true);
    case XaState::RollbackOnly:
        finish_branch(b, false);
        return ESQL_XA_RBROLLBACK;
    default:
        return ESQL_XAER_PROTO;
    }
}

int x_rollback(esql_xid *xid, int rmid, long flags) {
    int rc;
    auto b = known_branch(ESQLCTL_XA_ROLLBACK, "xa_rollback", xid, rmid, flags, rc);
    if (!b)
        return rc;
    std::lock_guard<std::mutex> bg(b->mu);
    if (b->state == XaState::Active)
        return ESQL_XAER_PROTO;
    return finish_branch(b, false);
}

int x_recover(esql_xid *xids, long count, int rmid, long flags) {
    int rc;
    if (xa_fault(ESQLCTL_XA_RECOVER, rc))
        return rc;
    log_call("xa_recover count %ld flags %lx", count, flags);
    if (count < 0 || (count > 0 && !xids))
        return ESQL_XAER_INVAL;
    auto open = rm_scans.find(rmid);
    RecoverScan fresh;
    if ((flags & ESQL_TMSTARTRSCAN) || open == rm_scans.end()) {
        const std::string database = rm_database(rmid);
        std::vector<std::shared_ptr<XaBranch>> all;
        {
            auto &r = xreg();
            std::lock_guard<std::mutex> g(r.mu);
            all = r.branches;
        }
        for (auto &b : all) {
            std::lock_guard<std::mutex> bg(b->mu);
            if (b->state == XaState::Prepared && in_scope(*b, database))
                fresh.xids.push_back(b->xid);
        }
        // without TMSTARTRSCAN no scan was open: answer from the start and keep nothing
        if (flags & ESQL_TMSTARTRSCAN)
            open = rm_scans.insert_or_assign(rmid, std::move(fresh)).first;
    }
    RecoverScan &scan = open != rm_scans.end() ? open->second : fresh;
    long n = 0;
    while (n < count && scan.next < scan.xids.size())
        xids[n++] = scan.xids[scan.next++];
    if (flags & ESQL_TMENDRSCAN)
        rm_scans.erase(rmid);
    return static_cast<int>(n);
}

int x_forget(esql_xid *xid, int rmid, long) {
    int rc;
    if (xa_fault(ESQLCTL_XA_FORGET, rc))
        return rc;
    log_call("xa_forget %s", xid_text(xid).c_str());
    if (!xid_ok(xid))
        return ESQL_XAER_INVAL;
    // branches are never completed heuristically: there is nothing to forget
    return find_branch(xid, rm_database(rmid)) ? ESQL_XAER_PROTO : ESQL_XAER_NOTA;
}

int x_complete(int *, int *, int, long) { return ESQL_XAER_PROTO; }

const esql_xa_switch the_switch = {"Informix embedded", 0, 0, x_open, x_close, x_start, x_end, x_rollback,
                                   x_prepare, x_commit, x_recover, x_forget, x_complete};

} // namespace

void xa_detach(Conn &c) {
    if (!c.branch)
        return;
    auto b = c.branch;
    c.branch.reset();
    c.db = c.own;
    std::lock_guard<std::mutex> bg(b->mu);
    release_statements(c, b->db);
    finish_branch(b, false);
}

void xa_lost(Conn &c) {
    if (!c.branch)
        return;
    std::lock_guard<std::mutex> bg(c.branch->mu);
    c.branch->lost = true;
}

void xa_reset() {
    std::vector<std::shared_ptr<XaBranch>> all;
    {
        auto &r = xreg();
        std::lock_guard<std::mutex> g(r.mu);
        all.swap(r.branches);
    }
    all.clear();
    rm_conns.clear();
    rm_scans.clear();
}

} // namespace ifx::esql

extern "C" ESQL_API const esql_xa_switch *esql_xa_switch_get(void) { return &ifx::esql::the_switch; }
