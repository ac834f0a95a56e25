// The runtime services: sqlca and current connection per thread, named connections,
// transactions, statements, cursors, describe, and the host-variable conversions.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine.h"
#include "spl.h"

namespace ifx::esql {

namespace {

// What each thread has for itself. Holding a connection in "current" keeps it alive but does not
// prove that the thread may still use it: another thread can close it or take it over, so
// current_conn checks again on each use.
struct ThreadState {
    esql_sqlca ca{};
    esql_login login{};
    std::shared_ptr<Conn> current;
};
// esql_sqlca_get and esql_login_get hand out addresses inside this object, so such a pointer
// belongs to the thread that asked for it and ends with that thread.
thread_local ThreadState ts;

// The mutex guards only the map; the work on a connection is guarded by that connection's own
// mutex. The functions here let go of this one before they lock a connection, so a long statement
// does not block lookups of other names.
struct Registry {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<Conn>> conns;
};
Registry &registry() {
    // Because it is not destroyed, code that runs while the process exits can still reach the
    // registry, whatever the order in which static objects go.
    static Registry *r = new Registry;  // process-wide, never destroyed
    return *r;
}

// Moves every named connection out of the registry; the caller holds r.mu.
void take_all(Registry &r, std::vector<std::shared_ptr<Conn>> &out) {
    // The copies keep the connections alive after the map is cleared, so the caller can close them
    // once it has released the registry.
    for (auto &kv : r.conns)
        out.push_back(kv.second);
    r.conns.clear();
}

void copy_token(std::string_view tok) {
    // A longer token is cut to the field's size less one, for the terminator. An empty view may
    // have a null data pointer, so nothing is copied then.
    size_t k = tok.size() < sizeof ts.ca.sqlerrm - 1 ? tok.size() : sizeof ts.ca.sqlerrm - 1;
    if (k)
        std::memcpy(ts.ca.sqlerrm, tok.data(), k);
    ts.ca.sqlerrm[k] = 0;
}

// Sets only the code and the state and leaves the rest of sqlca alone, so row counts and warnings
// must be filled in after sqlca_clear and survive this call. The 6 bytes are five characters and
// the terminator.
int32_t finish(int32_t code) {
    ts.ca.sqlcode = code;
    std::memcpy(ts.ca.sqlstate, code == 0 ? "00000" : code == 100 ? "02000" : "IX000", 6);
    return code;
}

int32_t no_connection() { return set_error(-1803); }

// A fault armed for the service: the call fails with its values and does nothing.
bool faulted(int service, int32_t &rc) {
    // rc is written only when the answer is true; the caller then has to return it at once.
    int32_t code = 0, isam = 0;
    std::string tok;
    if (!control_fault(service, &code, &isam, &tok))
        return false;
    rc = set_error(code, isam, tok);
    if (code == 0 || code == 100)
        rc = finish(code);
    return true;
}

// The current connection, locked, checked for a valid handle.
struct Locked {
    std::shared_ptr<Conn> c;
    // Declared after the connection so that it is destroyed first: the mutex is unlocked before
    // the last reference, which may destroy that mutex, can go.
    std::unique_lock<std::mutex> lk;
    explicit operator bool() const { return c != nullptr; }
};
// Checks twice. current_conn looks without the lock, and the second look comes once the mutex is
// held, since the wait for it may have been long.
Locked lock_current() {
    Locked l;
    l.c = current_conn();
    if (l.c) {
        l.lk = std::unique_lock<std::mutex>(l.c->mu);
        // closed, or taken over by another thread while this one waited for it
        if (l.c->closed || l.c->owner.load() != thread_token()) {
            // Unlocking comes first because the reset may drop the last reference and with it the
            // mutex.
            l.lk.unlock();
            l.c.reset();
        }
    }
    return l;
}

// The opening of a call on the current connection: an armed fault, then the connection,
// locked. When it comes back empty the call ends with rc.
Locked enter(int service, int32_t &rc) {
    // The fault is asked for before the connection, so it is reported even on a thread that has no
    // connection at all.
    if (faulted(service, rc))
        return {};
    Locked l = lock_current();
    if (!l)
        rc = no_connection();
    return l;
}

// Compares the address with the live set and does not read through it, so a handle that was freed,
// or belongs to another connection, is turned down without touching its memory.
bool valid(Conn &c, const esql_stmt *h) {
    return h && c.live.count(reinterpret_cast<const Handle *>(h)) != 0;
}

// A live handle of the connection as a prepared statement, or null when it is not one.
Stmt *as_stmt(Conn &c, esql_stmt *h) {
    // is_cursor may be read only after valid has accepted the address. The way back goes through
    // Handle, because esql_find converted the object to a Handle pointer before it gave it out.
    if (!valid(c, h) || reinterpret_cast<Handle *>(h)->is_cursor)
        return nullptr;
    return static_cast<Stmt *>(reinterpret_cast<Handle *>(h));
}

// A live handle of the connection as a cursor, or null when it is not one.
Cursor *as_cursor(Conn &c, esql_stmt *h) {
    if (!valid(c, h) || !reinterpret_cast<Handle *>(h)->is_cursor)
        return nullptr;
    return static_cast<Cursor *>(reinterpret_cast<Handle *>(h));
}

// Drops a named statement or cursor and its handle.
template <class Map>
void forget(Conn &c, Map &names, typename Map::iterator it) {
    // The address must leave the live set first: erasing the map entry may destroy the object. A
    // statement that a declared cursor still shares lives on until that cursor goes, but its
    // handle is no longer accepted.
    c.live.erase(it->second.get());
    names.erase(it);
}

// (Re)compiles a statement's SQLite form on the handle the connection now uses.
int32_t ensure_compiled(Conn &c, sqlite3_stmt *&st, sqlite3 *&st_db, const std::string &sql) {
    // A compiled statement works only on the handle it was made for, and the connection's handle
    // can change, so st_db remembers which one that was.
    if (st && st_db == c.db)
        return 0;
    if (st)
        sqlite3_finalize(st);
    st = nullptr;
    st_db = c.db;
    int rc = sqlite3_prepare_v2(c.db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        // After a failure both fields are null, so the next call compiles again instead of taking
        // the statement as ready.
        st_db = nullptr;
        return sqlite_error(c.db, rc);
    }
    return 0;
}

// Slot 0 is the summary of the others. A connection that is online with an ANSI database gets 'W'
// in slots 0 to 3; one that is not online with a no-log database gets none.
void set_db_warnings(const Conn &c) {
    std::memset(ts.ca.sqlwarn, 0, sizeof ts.ca.sqlwarn);
    if (c.hasdb && c.kind != ESQLCTL_DB_NOLOG)
        ts.ca.sqlwarn[1] = 'W';
    if (c.hasdb && c.kind == ESQLCTL_DB_ANSI)
        ts.ca.sqlwarn[2] = 'W';
    if (c.online)
        ts.ca.sqlwarn[3] = 'W';
    if (ts.ca.sqlwarn[1] || ts.ca.sqlwarn[2] || ts.ca.sqlwarn[3])
        ts.ca.sqlwarn[0] = 'W';
}

// A foreign-key failure of a DELETE, or of an UPDATE on a table without references of its
// own, comes from rows that others still reference, not from a missing parent key.
bool removes_referenced_key(Conn &c, const Stmt &s) {
    // Rows that go away can only break references from other tables, so a DELETE needs no look at
    // the catalog.
    if (s.type == ESQL_SQ_DELETE || s.type == ESQL_SQ_DELCURR)
        return true;
    if (s.type != ESQL_SQ_UPDATE && s.type != ESQL_SQ_UPDCURR)
        return false;
    sqlite3_stmt *q = nullptr;
    // Starts as true so that a failed query leaves the answer at "no" and the caller keeps its
    // first error, -691.
    bool own = true;
    if (sqlite3_prepare_v2(c.db,
                           "SELECT count(*) FROM sysconstraints k, systables t WHERE t.tabname = ?1 AND "
                           "k.tabid = t.tabid AND k.constrtype = 'R'",
                           -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, s.target_table.c_str(), -1, SQLITE_TRANSIENT);
        own = sqlite3_step(q) != SQLITE_ROW || sqlite3_column_int(q, 0) != 0;
    }
    sqlite3_finalize(q);
    return !own;
}

// The row id a WHERE CURRENT OF names: the current row of an open FOR UPDATE cursor.
int32_t current_row(Conn &c, const std::string &name, int64_t &rowid) {
    // The exact name is tried first; otherwise the first cursor in map order that matches without
    // regard to case is taken.
    auto it = c.cursors.find(name);
    if (it == c.cursors.end())
        for (it = c.cursors.begin(); it != c.cursors.end(); ++it)
            if (strcasecmp(it->first.c_str(), name.c_str()) == 0)
                break;
    if (it == c.cursors.end() || !it->second->declared)
        return set_error(-404, 0, name);
    const Cursor &cu = *it->second;
    // The cursor must stand on a row, and its statement must carry the hidden row id column.
    // Before the first fetch and after the last one on_row is false, which gives -266.
    if (!cu.open || !cu.on_row || !cu.stmt || !cu.stmt->hidden)
        return set_error(-266, 0, name);
    // This is the value esql_fetch stored with its latest row.
    rowid = cu.rowid;
    return 0;
}

// The SERIAL value an INSERT gave its row, read back by the row id.
int32_t inserted_serial(Conn &c, Stmt &s, int64_t rowid) {
    // The read-back query is kept for the next INSERT, so one that was compiled on another handle
    // has to be replaced first.
    if (s.serial_st && sqlite3_db_handle(s.serial_st) != c.db) {
        sqlite3_finalize(s.serial_st);
        s.serial_st = nullptr;
    }
    if (!s.serial_st) {
        std::string q = "SELECT " + sqlite_ident(s.serial_col) + " FROM " + sqlite_ident(s.target_table) + " WHERE rowid=?";
        // The row is already inserted, so a failure here gives 0 as the value rather than an error
        // for the INSERT.
        if (sqlite3_prepare_v2(c.db, q.c_str(), -1, &s.serial_st, nullptr) != SQLITE_OK)
            return 0;
    }
    sqlite3_bind_int64(s.serial_st, 1, rowid);
    int32_t v = sqlite3_step(s.serial_st) == SQLITE_ROW ? static_cast<int32_t>(sqlite3_column_int64(s.serial_st, 0)) : 0;
    // Without the reset the query would stay part-way through its rows, hold a read transaction
    // open and make reading_elsewhere answer true.
    sqlite3_reset(s.serial_st);
    return v;
}

} // namespace

// Makes a statement ready for binding. The implicit transaction is opened before anything is read
// or compiled, so the whole statement runs inside it.
int32_t ready_statement(Conn &c, Stmt &s) {
    if (int32_t rc = begin_implicit(c))
        return rc;
    if (s.sysmaster)
        if (int32_t rc = refresh_sysmaster(c))
            return rc;
    if (int32_t rc = ensure_compiled(c, s.st, s.st_db, s.sql))
        return rc;
    // SQLite refuses to bind to a statement that has been stepped and not reset. Clearing turns
    // old values into NULL, so a marker left unbound cannot reuse the value of the last run.
    sqlite3_reset(s.st);
    sqlite3_clear_bindings(s.st);
    return 0;
}

// Runs a statement that ready_statement prepared and whose inputs are bound, then fills sqlca.
// Gives 0, 100 when no row was touched, or a negative code.
int32_t finish_statement(Conn &c, Stmt &s) {
    if (!s.current_of.empty()) {  // the row id follows the statement's own markers
        int64_t rowid = 0;
        if (int32_t rc = current_row(c, s.current_of, rowid))
            return rc;
        // With two markers of its own, the statement takes the row id as parameter 3.
        sqlite3_bind_int64(s.st, static_cast<int>(s.params.size()) + 1, rowid);
    }
    // This may end and restart the transaction, so it has to come before the first step.
    if (s.kind == Kind::Dml)
        if (int32_t rc = before_write(c, s.type, s.st))
            return rc;
    int rc;
    bool any_row = false;
    // The rows themselves are dropped; a SELECT run without a cursor reports only whether there
    // was one.
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW)
        any_row = true;
    if (rc != SQLITE_DONE) {
        // The error is taken before the reset and before the catalog query below, which runs on
        // the same handle and would replace it.
        int32_t e = sqlite_error(c.db, rc, s.type);
        sqlite3_reset(s.st);
        // The storage reports one kind of foreign-key failure. For a removed parent key -691 is
        // changed to -692, which says that others still refer to the row.
        if (e == -691 && removes_referenced_key(c, s))
            e = set_error(-692);
        if (e == -239)
            e = unique_violation(c);
        return e;
    }
    sqlite3_reset(s.st);
    // The change count belongs to the handle's latest write, so it is read before anything else
    // runs there. Other kinds count as one row or none.
    int64_t rows = s.kind == Kind::Dml ? sqlite3_changes64(c.db) : (any_row ? 1 : 0);
    sqlca_clear();
    ts.ca.sqlerrd[2] = static_cast<int32_t>(rows);
    if (s.type == ESQL_SQ_INSERT && rows > 0) {
        int64_t rowid = sqlite3_last_insert_rowid(c.db);
        ts.ca.sqlerrd[5] = static_cast<int32_t>(rowid);
        // sqlerrd[5] holds the row id and sqlerrd[1] the SERIAL value; the second needs a query,
        // and so runs only for tables with such a column.
        if (!s.serial_col.empty())
            ts.ca.sqlerrd[1] = inserted_serial(c, s, rowid);
    }
    // An UPDATE that matches no row ends with 100 and sqlerrd[2] at 0. Statements outside these
    // four types end with 0 even without rows.
    bool counts = s.type == ESQL_SQ_INSERT || s.type == ESQL_SQ_UPDATE || s.type == ESQL_SQ_DELETE ||
                  s.type == ESQL_SQ_SELECT;
    return finish(counts && rows == 0 ? 100 : 0);
}

namespace {

// Runs a DML statement once with its inputs.
int32_t run_dml(Conn &c, Stmt &s, const esql_sqlda *in) {
    // SELECT ... INTO TEMP does not pass through ready_statement, so the implicit transaction is
    // opened here.
    if (!s.temp_table.empty()) {
        if (int32_t rc = begin_implicit(c))
            return rc;
        return select_into_temp(c, s, in);
    }
    if (int32_t rc = ready_statement(c, s))
        return rc;
    // the host variables outlive this statement's steps, so their text is not copied
    if (int32_t rc = bind_inputs(s.st, in, s.params, true))
        return rc;
    return finish_statement(c, s);
}

// The transaction of the connection's own handle has been rolled back: its cursors are closed
// and the TEMP tables made in it are gone.
void after_rollback(Conn &c) {
    c.in_tx = false;
    close_cursors(c, true);
    // A TEMP table made before the transaction survives the rollback, so each name is looked up in
    // SQLite's own list and only those no longer there are forgotten.
    for (auto it = c.temp_tables.begin(); it != c.temp_tables.end();) {
        sqlite3_stmt *q = nullptr;
        bool exists = false;
        if (sqlite3_prepare_v2(c.own, "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?1", -1, &q,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, it->first.c_str(), -1, SQLITE_TRANSIENT);
            exists = sqlite3_step(q) == SQLITE_ROW;
        }
        sqlite3_finalize(q);
        it = exists ? std::next(it) : c.temp_tables.erase(it);
    }
}

} // namespace

// A transaction that SQLite rolled back on its own: every statement but the end of the
// transaction says so.
int32_t lost_tx(const Conn &c) { return c.tx_lost ? set_error(-458, c.lost_isam) : 0; }

// After a failed statement: SQLite may have rolled the whole transaction back itself (a full
// disk, an I/O error, memory). The transaction is over; the next statement says so.
void note_rollback(Conn &c) {
    // SQLite is in autocommit mode whenever no transaction is open. Finding it so while the
    // connection believes it is inside one means that the transaction has gone.
    bool gone = c.branch ? sqlite3_get_autocommit(c.db) : c.in_tx && c.own && sqlite3_get_autocommit(c.own);
    // Once the loss is noted, the first cause stays; a later failure does not replace it.
    if (!gone || c.tx_lost)
        return;
    c.tx_lost = true;
    // Saved before the clean-up below, which can set errors of its own. lost_tx reports it later
    // as the ISAM code beside -458.
    c.lost_isam = ts.ca.sqlerrd[1];
    if (c.branch)
        xa_lost(c);
    else
        after_rollback(c);
}

namespace {

// The common path of prepared and immediate statements. COMMIT and ROLLBACK pass the first check
// because they are what ends a lost transaction.
int32_t run_stmt(Conn &c, Stmt &s, const esql_sqlda *in) {
    if (s.type != ESQL_SQ_COMMIT && s.type != ESQL_SQ_ROLLBACK)
        if (int32_t rc = lost_tx(c))
            return rc;
    int32_t rc;
    if (s.kind == Kind::Special) {
        // These statements have no markers to bind, so any host variable is one too many.
        if (in && in->sqld > 0)
            return set_error(-254);
        sqlca_clear();
        rc = run_special(c, s);
        // The warnings are written after the statement has run, since they describe the database
        // it selected; the finish that follows leaves them in place.
        if (rc == 0 && (s.type == ESQL_SQ_DATABASE || s.type == ESQL_SQ_CREADB || s.type == ESQL_SQ_CLSDB))
            set_db_warnings(c);
        rc = rc < 0 ? rc : finish(rc);
    } else if (s.kind == Kind::Proc) {
        rc = spl_execute(c, s, in);
    } else {
        rc = run_dml(c, s, in);
    }
    // Looked at after every failure, whatever the kind of statement, because the error code alone
    // does not tell whether SQLite gave up the transaction.
    if (rc < 0)
        note_rollback(c);
    return rc;
}

// Closes the cursor and frees its compiled form. The cursor's lock is not touched, so the caller
// goes on to release_cursor_lock.
void drop_cursor_stmt(Cursor &cu) {
    if (cu.st)
        sqlite3_finalize(cu.st);
    cu.st = nullptr;
    cu.st_db = nullptr;
    cu.run.reset();
    cu.open = false;
}

} // namespace

// Both statements must be finalized, or SQLite would keep the memory of a handle closed with
// sqlite3_close_v2.
Stmt::~Stmt() {
    if (st)
        sqlite3_finalize(st);
    if (serial_st)
        sqlite3_finalize(serial_st);
}
Cursor::~Cursor() {
    if (st)
        sqlite3_finalize(st);
}

esql_sqlca &sqlca() { return ts.ca; }

// Zeroes everything and then writes the state for success, so a call that sets nothing more reads
// as having worked.
void sqlca_clear() {
    std::memset(&ts.ca, 0, sizeof ts.ca);
    std::memcpy(ts.ca.sqlstate, "00000", 6);
}

// Returns the code so that callers can write "return set_error(...)". sqlca is cleared before the
// token is copied, so the token must not point into sqlca's own message field.
int32_t set_error(int32_t code, int32_t isam, std::string_view token) {
    sqlca_clear();
    ts.ca.sqlerrd[1] = isam;
    copy_token(token);
    return finish(code);
}

// Numbers start at 1, which leaves 0 free to mean "owned by no thread". Unlike system thread ids
// they are not used again after a thread ends, so an old owner cannot be mistaken for a new
// thread.
uint64_t thread_token() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t tok = next.fetch_add(1);
    return tok;
}

// Needs no lock for its quick look, and so gives only a likely answer; lock_current confirms it
// under the connection's mutex.
std::shared_ptr<Conn> current_conn() {
    auto &c = ts.current;
    if (c && !c->closed && c->owner.load() == thread_token())
        return c;
    return nullptr;
}

std::shared_ptr<Conn> find_conn(const std::string &name) {
    auto &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.conns.find(name);
    return it == r.conns.end() ? nullptr : it->second;
}

// False means that the name is taken. Test and insertion are one step under the mutex, so of two
// threads using the same name only one succeeds.
bool register_conn(const std::shared_ptr<Conn> &c) {
    auto &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    return r.conns.emplace(c->name, c).second;
}

// The owner is overwritten without asking the thread that had the connection. That thread's next
// call finds a different token and is told that it has no connection.
void make_current(const std::shared_ptr<Conn> &c) {
    c->owner.store(thread_token());
    ts.current = c;
}

// The new database is opened and checked completely before anything of the old one is dropped, so
// a failure leaves the connection as it was.
int32_t switch_database(Conn &c, const std::string &dbname) {
    std::string db;
    if (!fold_name(dbname, db))
        return set_error(-354, 0, dbname);
    if (c.in_tx || c.branch)
        return set_error(-1800);
    sqlite3 *h = nullptr;
    std::string path = db_path(c.server, db);
    // Taken before the file is opened and moved into the connection on success; on an early return
    // it goes out of scope here.
    DbUse use = hold_database(path);
    if (int32_t isam = open_handle(path, &h))
        return set_error(-329, isam, db);
    int kind = read_db_kind(h);
    if (kind < 0) {  // unreadable, or not a database of ours
        // The cause is read while the handle still exists, as closing it loses the error. When
        // there is none the file is readable but not one of ours, reported as -111.
        int32_t isam = storage_isam(h);
        if (isam == -105)
            mark_damaged(h);
        sqlite3_close(h);
        return set_error(-329, isam ? isam : -111, db);
    }
    // Cursors and statements are compiled on the old handle, so they go before it is closed.
    close_cursors(c, true);
    drop_statements(c);
    if (c.own)
        sqlite3_close_v2(c.own);
    c.own = c.db = h;
    c.use = std::move(use);
    c.dbname = db;
    c.hasdb = true;
    c.kind = kind;
    // Everything remembered about the old database is emptied, or names in the new one would be
    // answered from the old catalog.
    c.catcache.clear();
    c.cat_version = -1;
    c.temp_tables.clear();
    sqlite3_busy_timeout(h, c.lock_wait_ms);
    attach_sysmaster(c);
    return 0;
}

// Checks the login and builds a connection, but neither registers it nor makes it current; that is
// left to the caller. "out" is set only on success.
int32_t open_conn(const std::string &name, const std::string &server_in, const std::string &database,
                  const std::string &user, const std::string &password, bool password_given,
                  std::shared_ptr<Conn> &out) {
    std::string server;
    if (!fold_name(server_in, server))
        return set_error(-908, 0, server_in);
    ServerConf conf;
    if (read_server(server, conf) != 0)
        return set_error(-908, 0, server);
    std::string login_user = user;
    // With a user list the name must be on it and the password must match. Without one the given
    // name is taken, or local_user() when it is empty.
    if (!conf.users.empty()) {
        const ServerUser *found = nullptr;
        for (const auto &u : conf.users)
            if (u.name == user)
                found = &u;
        // An unknown user and a wrong password give the same error, so the answer does not show
        // which of them it was.
        if (!found || !password_given || !check_password(*found, password))
            return set_error(-951, 0, user);
    } else if (login_user.empty()) {
        login_user = local_user();
    }
    auto c = std::make_shared<Conn>();
    c->name = name;
    c->server = server;
    c->user = login_user;
    c->online = conf.online && !control_switch(ESQLCTL_SW_NOT_ONLINE);
    if (!database.empty()) {
        if (int32_t rc = switch_database(*c, database))
            return rc;
    } else {
        // Without a database the connection still gets a real handle, an empty one in memory, so
        // later code can compile on it; hasdb is not set. A failed open can still leave a handle,
        // hence the close.
        if (sqlite3_open_v2(":memory:", &c->own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
            sqlite3_close(c->own);
            return set_error(-908, 0, server);
        }
        c->db = c->own;
        attach_sysmaster(*c);
    }
    out = c;
    return 0;
}

// COMMIT passes false and leaves WITH HOLD cursors open; a rollback or a change of database passes
// true. The reset ends each cursor's read, and the lock is let go when no open cursor holds it any
// more.
void close_cursors(Conn &c, bool also_hold) {
    for (auto &kv : c.cursors) {
        Cursor &cu = *kv.second;
        if (cu.open && (also_hold || !cu.hold)) {
            if (cu.st)
                sqlite3_reset(cu.st);
            spl_release(cu.run);
            cu.open = false;
        }
    }
    release_cursor_lock(c);
}

// The live set holds plain addresses, so it is emptied together with the owners. With no cursor
// left, the last line ends a transaction that was kept only for their lock.
void drop_statements(Conn &c) {
    c.cursors.clear();
    c.stmts.clear();
    c.live.clear();
    release_cursor_lock(c);
}

// A field filled to its last byte has no terminator, so the length is bounded by the field's size.
std::string login_text(const char *field) { return std::string(field, strnlen(field, ESQL_LOGIN_FIELD)); }

// "stock@alpha" leaves "stock" in db and returns "alpha". When nothing follows the '@', or there
// is none, the login record is tried and then the environment.
std::string take_server(std::string &db) {
    std::string server;
    if (size_t at = db.find('@'); at != std::string::npos) {
        server = db.substr(at + 1);
        db.resize(at);
    }
    if (server.empty())
        server = login_text(ts.login.server);
    if (server.empty())
        if (const char *e = getenv("INFORMIXSERVER"))
            server = e;
    return server;
}

void attach_sysmaster(Conn &c) {
    if (c.online)
        sqlite3_exec(c.own, "ATTACH ':memory:' AS sysmaster", nullptr, nullptr, nullptr);
}

// The caller holds the connection's mutex and takes care of the registry. An open transaction is
// rolled back first; dropping the statements may still commit the cursors' lock transaction, so
// the handle must be open until then.
void close_conn(Conn &c) {
    xa_detach(c);
    if (c.in_tx && c.own)
        sqlite3_exec(c.own, "ROLLBACK", nullptr, nullptr, nullptr);
    c.in_tx = false;
    drop_statements(c);
    if (c.own)
        sqlite3_close_v2(c.own);
    c.own = c.db = nullptr;
    c.use = DbUse{};
    // A thread still waiting for the mutex sees this when it gets in, and reports that there is no
    // connection.
    c.closed = true;
    c.owner.store(0);
}

void close_all_connections() {
    std::vector<std::shared_ptr<Conn>> all;
    {
        auto &r = registry();
        std::lock_guard<std::mutex> g(r.mu);
        take_all(r, all);
    }
    for (auto &c : all) {
        std::lock_guard<std::mutex> g(c->mu);
        close_conn(*c);
    }
    // Only this thread's reference can be cleared; other threads keep theirs until they notice
    // that the connection is closed.
    ts.current.reset();
}

// Why the connection cannot take a transaction statement, or 0.
static int32_t tx_refused(const Conn &c) {
    // Inside a branch the work belongs to a global transaction, so BEGIN, COMMIT and ROLLBACK WORK
    // are all refused; a no-log database has no transactions at all.
    if (!c.hasdb)
        return set_error(-349);
    if (c.branch)
        return set_error(-1800);
    if (c.kind == ESQLCTL_DB_NOLOG)
        return set_error(-256);
    return 0;
}

// Opens the transaction on the connection's own handle.
static int32_t open_tx(Conn &c) {
    // A plain BEGIN takes no lock yet; before_write asks for the write lock when the first change
    // comes.
    int rc = sqlite3_exec(c.own, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return sqlite_error(c.own, rc);
    c.in_tx = true;
    return 0;
}

// True when a statement of the handle other than the one about to run is part-way through its
// rows (an open cursor): it holds the read transaction, which therefore cannot be ended.
static bool reading_elsewhere(sqlite3 *h, sqlite3_stmt *self) {
    // Busy means stepped but neither finished nor reset. The statement about to run is left out,
    // since it is the caller's own.
    for (sqlite3_stmt *p = sqlite3_next_stmt(h, nullptr); p; p = sqlite3_next_stmt(h, p))
        if (p != self && sqlite3_stmt_busy(p))
            return true;
    return false;
}

// Ends the transaction on h and starts it again holding the write lock, waiting as the handle's
// busy time-out says: SQLite answers "busy" at once, without waiting, when a transaction that
// has read asks for the write lock. When that fails the transaction stays open (keep) or none
// is left open.
static int32_t restart_immediate(sqlite3 *h, bool keep) {
    // If the COMMIT fails, the BEGIN is skipped and the old transaction is still open; the code
    // below tells the two failures apart by the autocommit state.
    int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return 0;
    int32_t e = sqlite_error(h, rc);
    // With keep, a COMMIT that worked followed by a BEGIN IMMEDIATE that timed out would leave no
    // transaction while in_tx still says there is one, so a plain one is opened again. Without
    // keep, a COMMIT that failed has its transaction rolled back.
    if (keep && sqlite3_get_autocommit(h))
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    else if (!keep && !sqlite3_get_autocommit(h))
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
}

// Called before a change to get the write lock with waiting instead of an immediate "busy". Gives
// 0 when the statement may go ahead, which does not promise that the lock is held.
int32_t before_write(Conn &c, int stmt_type, sqlite3_stmt *self) {
    sqlite3 *h = c.db;
    if (int32_t rc = refuse_damaged(h, stmt_type))
        return rc;
    // Outside a transaction a statement takes the lock itself, waiting; with no wait there is
    // nothing to gain.
    if (!h || c.lock_wait_ms <= 0 || sqlite3_get_autocommit(h))
        return 0;
    // With the lock already held there is nothing to do. With another cursor part-way through its
    // rows the transaction cannot be restarted, so the statement asks for the lock itself.
    if (sqlite3_txn_state(h, nullptr) == SQLITE_TXN_WRITE || reading_elsewhere(h, self))
        return 0;
    // nothing is written yet, and each statement reads committed data anyway
    return restart_immediate(h, true);
}

// Gets the write lock for a FOR UPDATE cursor in one of three ways: a transaction of its own
// outside one, a restart of the open one, or an empty write when another cursor is reading.
int32_t lock_for_update(Conn &c, Cursor &cu, sqlite3_stmt *self) {
    sqlite3 *h = c.db;
    if (!c.hasdb || !h)
        return 0;
    int32_t e = 0;
    if (sqlite3_get_autocommit(h)) {
        int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return sqlite_error(h, rc);
        // Marks a transaction that exists only for cursors. in_tx stays false, so the application
        // is still outside a transaction and may issue BEGIN WORK.
        c.lock_tx = true;
    } else if (sqlite3_txn_state(h, "main") != SQLITE_TXN_WRITE) {
        if (!reading_elsewhere(h, self)) {
            e = restart_immediate(h, true);
        } else {
            // another cursor holds the read part open, so the lock can only be asked for as a
            // write that changes nothing, which SQLite answers at once
            int rc = sqlite3_exec(h, "DELETE FROM main.systables WHERE 0", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                e = sqlite_error(h, rc);
        }
    }
    // Inside the application's transaction this stays false, since the end of that transaction
    // frees the lock. A second cursor opened under lock_tx finds the lock already held and becomes
    // another holder.
    cu.holds_lock = e == 0 && c.lock_tx;
    return e;
}

int32_t release_cursor_lock(Conn &c) {
    if (!c.lock_tx)
        return 0;
    // The lock is shared, so it goes only with the last open cursor that holds it; callers must
    // mark their cursor closed before they call.
    for (const auto &kv : c.cursors)
        if (kv.second->open && kv.second->holds_lock)
            return 0;
    c.lock_tx = false;
    if (!c.own || sqlite3_get_autocommit(c.own))  // SQLite ended it already
        return 0;
    // Ended with COMMIT because changes made under the lock count as made outside a transaction
    // and have to last.
    int rc = sqlite3_exec(c.own, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return 0;
    int32_t e = sqlite_error(c.own, rc);
    if (!sqlite3_get_autocommit(c.own))  // never left holding the lock
        sqlite3_exec(c.own, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
}

int32_t tx_begin(Conn &c) {
    if (int32_t rc = tx_refused(c))
        return rc;
    if (int32_t rc = lost_tx(c))
        return rc;
    if (c.in_tx)
        return set_error(-535);
    if (c.lock_tx) {
        // What the connection changed under its cursors' lock is committed, as outside a
        // transaction; the transaction then holds the lock for them.
        for (auto &kv : c.cursors)
            kv.second->holds_lock = false;
        c.lock_tx = false;
        if (int32_t rc = restart_immediate(c.own, false))
            return rc;
        c.in_tx = true;
        return 0;
    }
    return open_tx(c);
}

// In an ANSI database a transaction starts by itself with the first statement that needs one;
// elsewhere, or when one is open already, this does nothing.
int32_t begin_implicit(Conn &c) {
    if (c.kind == ESQLCTL_DB_ANSI && c.hasdb && !c.in_tx && !c.branch)
        return open_tx(c);
    return 0;
}

int32_t tx_commit(Conn &c) {
    if (int32_t rc = tx_refused(c))
        return rc;
    if (c.tx_lost) {  // the commit ends the lost transaction, and says it was lost
        int32_t rc = lost_tx(c);
        c.tx_lost = false;
        return rc;
    }
    // An ANSI database is regarded as always in a transaction, so with none started yet there is
    // nothing to commit and no error.
    if (!c.in_tx)
        return c.kind == ESQLCTL_DB_ANSI ? 0 : set_error(-255);
    // Cursors without hold end with the transaction; those with hold keep their place.
    close_cursors(c, false);
    int rc = sqlite3_exec(c.own, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        int32_t e = sqlite_error(c.own, rc);
        if (!sqlite3_get_autocommit(c.own))
            return e;  // still open: the application may try again or roll back
        // Saved before after_rollback, which may overwrite sqlca. SQLite has ended the transaction
        // by itself here, so the caller gets -458 with the first cause.
        int32_t isam = ts.ca.sqlerrd[1];
        after_rollback(c);
        return set_error(-458, isam);
    }
    c.in_tx = false;
    return 0;
}

int32_t tx_rollback(Conn &c) {
    if (int32_t rc = tx_refused(c))
        return rc;
    // The rollback the application asks for has already happened, so clearing the mark is all that
    // is left and the call succeeds.
    if (c.tx_lost) {  // SQLite has rolled it back already
        c.tx_lost = false;
        return 0;
    }
    if (!c.in_tx)
        return c.kind == ESQLCTL_DB_ANSI ? 0 : set_error(-255);
    int rc = sqlite3_exec(c.own, "ROLLBACK", nullptr, nullptr, nullptr);
    after_rollback(c);
    if (rc != SQLITE_OK)
        return sqlite_error(c.own, rc);
    return 0;
}

} // namespace ifx::esql

using namespace ifx::esql;

// ---------------------------------------------------------------- C entry points

extern "C" {

// Each later call on the thread overwrites the contents, so values must be read before the next
// call.
ESQL_API esql_sqlca *esql_sqlca_get(void) { return &ts.ca; }
ESQL_API esql_login *esql_login_get(void) { return &ts.login; }

ESQL_API void esql_locator_release(esql_locator *loc) {
    if (!loc)
        return;
    // The flag says that the buffer was allocated for the locator. A buffer the application
    // supplied has no flag and is left alone, and clearing the flag makes a second call do
    // nothing.
    if ((loc->loc_mflags & ESQL_LOC_ALLOC) && loc->loc_buffer)
        std::free(loc->loc_buffer);
    if (loc->loc_mflags & ESQL_LOC_ALLOC)
        loc->loc_buffer = nullptr;
    loc->loc_mflags &= ~ESQL_LOC_ALLOC;
}

// Opens a connection, registers it under its name and makes it current for the calling thread. A
// database called "default" stands for none.
ESQL_API int32_t esql_connect(int32_t, int32_t, const char *database, const char *name, void *, int32_t) {
    int32_t rc;
    if (faulted(ESQLCTL_CONNECT, rc))
        return rc;
    std::string db = database ? database : "";
    std::string server = take_server(db);
    if (db == "default")
        db.clear();
    // The name is the given one, else the database, else "default": "stock@alpha" without a name
    // is registered as "stock".
    std::string cname = name && *name ? name : (db.empty() ? "default" : db);
    std::string user = login_text(ts.login.user), pass = login_text(ts.login.password);
    log_call("connect %s@%s as %s user %s", db.c_str(), server.c_str(), cname.c_str(), user.c_str());
    // An early test that saves opening the files for a name already in use. It settles nothing, as
    // another thread can take the name before register_conn below.
    if (find_conn(cname))
        return set_error(-1802, 0, cname);
    std::shared_ptr<Conn> c;
    if ((rc = open_conn(cname, server, db, user, pass, true, c)) != 0)
        return rc;
    if (!register_conn(c)) {
        std::lock_guard<std::mutex> cg(c->mu);
        close_conn(*c);
        return set_error(-1802, 0, cname);
    }
    make_current(c);
    sqlca_clear();
    set_db_warnings(*c);
    return finish(0);
}

// Mode 2 closes all connections, mode 3 the current one, and any other value the named one. They
// leave the registry first and are closed after its mutex is released.
ESQL_API int32_t esql_disconnect(int32_t mode, const char *name, int32_t, int32_t) {
    int32_t rc;
    if (faulted(ESQLCTL_DISCONNECT, rc))
        return rc;
    log_call("disconnect %d %s", mode, name ? name : "");
    std::vector<std::shared_ptr<Conn>> victims;
    {
        auto &r = registry();
        std::lock_guard<std::mutex> g(r.mu);
        if (mode == 2) {
            take_all(r, victims);
        } else {
            std::shared_ptr<Conn> c;
            if (mode == 3) {
                c = current_conn();
            } else if (name) {
                auto it = r.conns.find(name);
                if (it != r.conns.end())
                    c = it->second;
            }
            if (!c)
                return set_error(-1803, 0, name ? name : "");
            r.conns.erase(c->name);
            victims.push_back(c);
        }
    }
    for (auto &c : victims) {
        // Waits for a call that another thread is still running on the connection.
        std::lock_guard<std::mutex> g(c->mu);
        close_conn(*c);
        if (ts.current == c)
            ts.current.reset();
    }
    sqlca_clear();
    return finish(0);
}

ESQL_API int32_t esql_set_connection(int32_t, const char *name, int32_t dormant) {
    int32_t rc;
    if (faulted(ESQLCTL_SET_CONNECTION, rc))
        return rc;
    if (log_enabled())
        log_call("set connection %s%s", name ? name : "", dormant ? " dormant" : "");
    std::shared_ptr<Conn> c = name ? find_conn(name) : nullptr;
    if (!c)
        return set_error(-1803, 0, name ? name : "");
    if (dormant) {
        if (ts.current == c) {
            uint64_t me = thread_token();
            // Gives up ownership only if this thread still has it. When another thread has taken
            // the connection over, the exchange fails and that owner stays.
            c->owner.compare_exchange_strong(me, 0);
            ts.current.reset();
        }
    } else {
        std::lock_guard<std::mutex> g(c->mu);  // waits for a call still running elsewhere
        // It may have been closed while this thread waited for the mutex; making it current would
        // then leave the thread with a dead connection.
        if (c->closed)
            return set_error(-1803, 0, name);
        make_current(c);
    }
    sqlca_clear();
    return finish(0);
}

// BEGIN, COMMIT and ROLLBACK WORK on the current connection.
static int32_t work(int service, const char *what, int32_t (*op)(Conn &)) {
    int32_t rc;
    if (faulted(service, rc))
        return rc;
    log_call("%s", what);
    Locked l = lock_current();
    if (!l)
        return no_connection();
    sqlca_clear();
    if ((rc = op(*l.c)) != 0)
        return rc;
    return finish(0);
}

ESQL_API int32_t esql_begin_work(int32_t) { return work(ESQLCTL_BEGIN, "begin work", tx_begin); }

ESQL_API int32_t esql_commit_work(void) { return work(ESQLCTL_COMMIT, "commit work", tx_commit); }

ESQL_API int32_t esql_rollback_work(void) { return work(ESQLCTL_ROLLBACK, "rollback work", tx_rollback); }

ESQL_API int32_t esql_prepare(int32_t, const char *name, const char *text, int32_t, int32_t, int32_t length, int32_t,
                              int32_t) {
    int32_t rc;
    if (faulted(ESQLCTL_PREPARE, rc))
        return rc;
    if (!name || !text)
        return set_error(-481);
    // A negative length means the text ends at its terminator. Otherwise length is an upper limit
    // and a terminator before it still counts: "COMMIT" with length 20 gives 6 characters.
    std::string sql = length >= 0 ? std::string(text, strnlen(text, static_cast<size_t>(length))) : std::string(text);
    log_call("prepare %s %s", name, sql.c_str());
    Locked l = lock_current();
    if (!l)
        return no_connection();
    Conn &c = *l.c;
    auto s = std::make_shared<Stmt>();
    s->conn = &c;
    s->name = name;
    s->text = sql;
    // The old statement goes before the new text is compiled, so after a failed PREPARE the name
    // is unknown. A cursor declared for the old one keeps its own reference and goes on working.
    if (auto it = c.stmts.find(name); it != c.stmts.end())
        forget(c, c.stmts, it);
    sqlca_clear();
    if ((rc = compile(c, *s)) != 0)
        return rc;
    c.stmts[name] = s;
    c.live.insert(s.get());
    sqlca_clear();
    return finish(0);
}

// Turns a name into the handle that the other calls take. Success is put in sqlca before the
// lookup, and each failure overwrites it and returns null.
ESQL_API esql_stmt *esql_find(int32_t, const char *name, int32_t option) {
    int32_t rc;
    if (faulted(ESQLCTL_FIND, rc))
        return nullptr;
    Locked l = lock_current();
    if (!l) {
        no_connection();
        return nullptr;
    }
    Conn &c = *l.c;
    if (!name) {
        set_error(-404);
        return nullptr;
    }
    sqlca_clear();
    finish(0);
    if (option == ESQL_FIND_STMT || option == ESQL_FIND_DECLSTMT) {
        auto it = c.stmts.find(name);
        if (it == c.stmts.end()) {
            set_error(-481, 0, name);
            return nullptr;
        }
        return reinterpret_cast<esql_stmt *>(static_cast<Handle *>(it->second.get()));
    }
    auto it = c.cursors.find(name);
    if (it == c.cursors.end()) {
        // Only this option creates a missing cursor. It starts undeclared, and esql_open refuses
        // it until esql_declare has tied it to a statement.
        if (option != ESQL_FIND_NEWCURSOR) {
            set_error(-404, 0, name);
            return nullptr;
        }
        auto cu = std::make_shared<Cursor>();
        cu->is_cursor = true;
        cu->conn = &c;
        cu->name = name;
        it = c.cursors.emplace(name, cu).first;
        c.live.insert(cu.get());
    } else if (option == ESQL_FIND_CURSOR && !it->second->declared) {
        set_error(-404, 0, name);
        return nullptr;
    }
    return reinterpret_cast<esql_stmt *>(static_cast<Handle *>(it->second.get()));
}

ESQL_API int32_t esql_execute(esql_stmt *h, esql_sqlda *input) {
    int32_t rc;
    Locked l = enter(ESQLCTL_EXECUTE, rc);
    if (!l)
        return rc;
    Conn &c = *l.c;
    Stmt *s = as_stmt(c, h);
    if (!s)
        return set_error(-404);
    // held while it runs: DATABASE and CLOSE DATABASE free the connection's statements
    std::shared_ptr<Stmt> keep = c.stmts[s->name];
    log_call("execute %s", keep->name.c_str());
    return run_stmt(c, *keep, input && input->sqld > 0 ? input : nullptr);
}

ESQL_API int32_t esql_declare(esql_stmt *cursor, esql_stmt *statement, int32_t options) {
    int32_t rc;
    Locked l = enter(ESQLCTL_DECLARE, rc);
    if (!l)
        return rc;
    Conn &c = *l.c;
    Cursor *cp = as_cursor(c, cursor);
    Stmt *sp = as_stmt(c, statement);
    if (!cp || !sp)
        return set_error(-404);
    Cursor &cu = *cp;
    Stmt &s = *sp;
    log_call("declare %s for %s%s", cu.name.c_str(), s.name.c_str(), (options & ESQL_CURSOR_HOLD) ? " with hold" : "");
    if (s.kind != Kind::Query && s.kind != Kind::Proc)
        return set_error(-410);
    // Declaring a cursor again closes it first. Only then can its lock be let go, because
    // release_cursor_lock counts open holders.
    drop_cursor_stmt(cu);
    if ((rc = release_cursor_lock(c)) != 0)
        return rc;
    // Sharing the statement lets the cursor outlive a FREE or a new PREPARE of that name.
    cu.stmt = c.stmts[s.name];
    cu.cols = s.cols;
    cu.hold = (options & ESQL_CURSOR_HOLD) != 0;
    cu.declared = true;
    sqlca_clear();
    return finish(0);
}

ESQL_API int32_t esql_open(esql_stmt *cursor, esql_sqlda *input) {
    int32_t rc;
    Locked l = enter(ESQLCTL_OPEN, rc);
    if (!l)
        return rc;
    Conn &c = *l.c;
    Cursor *cp = as_cursor(c, cursor);
    if (!cp)
        return set_error(-404);
    Cursor &cu = *cp;
    if (!cu.declared || !cu.stmt)
        return set_error(-404, 0, cu.name);
    log_call("open %s %s", cu.name.c_str(), cu.stmt->sql.c_str());
    if ((rc = lost_tx(c)) != 0)
        return rc;
    // a cursor opened again that fails below stays closed and lets its lock go
    struct Unhold {
        Conn &c;
        Cursor &cu;
        ~Unhold() {
            // Runs on every way out of the function. holds_lock can still be set from an earlier
            // open, and the lock is given up only when this open did not succeed.
            if (!cu.open && cu.holds_lock) {
                cu.holds_lock = false;
                release_cursor_lock(c);
            }
        }
    } unhold{c, cu};
    if (cu.stmt->kind == Kind::Proc) {
        // the procedure starts; its rows come with the fetches
        cu.open = false;
        cu.run.reset();
        if ((rc = spl_open(c, *cu.stmt, input, cu.run)) != 0) {
            note_rollback(c);
            return rc;
        }
    } else {
        if ((rc = begin_implicit(c)) != 0)
            return rc;
        // Marked closed before anything can fail, so a failed reopening leaves no half-open
        // cursor.
        cu.open = cu.on_row = false;
        if (!cu.stmt->temp_table.empty()) {  // SELECT ... INTO TEMP makes its table and gives no rows
            if ((rc = select_into_temp(c, *cu.stmt, input)) != 0)
                return rc;
            // Open and done at once: the first FETCH finds the cursor open and answers 100.
            cu.open = cu.done = true;
            cu.rows = 0;
            sqlca_clear();
            return finish(0);
        }
        if (cu.stmt->sysmaster)
            if ((rc = refresh_sysmaster(c)) != 0)
                return rc;
        // Compiled into the cursor's own statement, so two cursors for one prepared SELECT keep
        // separate positions.
        if ((rc = ensure_compiled(c, cu.st, cu.st_db, cu.stmt->sql)) != 0)
            return rc;
        sqlite3_reset(cu.st);
        sqlite3_clear_bindings(cu.st);
        // Unlike run_dml this does not ask for uncopied text, since the steps come in later calls,
        // when the host variables may have changed.
        if ((rc = bind_inputs(cu.st, input, cu.stmt->params)) != 0)
            return rc;
        // taken before the old hold of a cursor opened again is let go, so it never lapses
        if (cu.stmt->for_update && (rc = lock_for_update(c, cu, cu.st)) != 0)
            return rc;
    }
    cu.open = true;
    cu.done = false;
    cu.rows = 0;
    sqlca_clear();
    return finish(0);
}

ESQL_API int32_t esql_fetch(esql_stmt *cursor, esql_sqlda *output) {
    int32_t rc;
    Locked l = enter(ESQLCTL_FETCH, rc);
    if (!l)
        return rc;
    Conn &c = *l.c;
    Cursor *cp = as_cursor(c, cursor);
    if (!cp)
        return set_error(-404);
    Cursor &cu = *cp;
    if (!cu.open)
        return set_error(-400, 0, cu.name);
    sqlca_clear();
    // Answered without a step, because SQLite would start a finished statement again from its
    // first row.
    if (cu.done) {
        log_call("fetch %s -> 100", cu.name.c_str());
        return finish(100);
    }
    sqlite3_stmt *row = cu.st;
    int src;
    if (cu.run) {
        // a procedure's rows come as it returns them
        if ((rc = spl_fetch(*cu.run, &row)) < 0) {
            cu.done = true;
            note_rollback(c);
            return rc;
        }
        src = rc == 100 ? SQLITE_DONE : SQLITE_ROW;
        // The procedure's own statements have written to sqlca, and none of that should show in
        // the result of the fetch.
        sqlca_clear();
    } else {
        src = sqlite3_step(cu.st);
    }
    cu.on_row = src == SQLITE_ROW;
    if (src == SQLITE_DONE) {
        cu.done = true;
        // At the end of the rows this slot holds the number fetched since the open; after a
        // successful fetch it is 1.
        ts.ca.sqlerrd[2] = static_cast<int32_t>(cu.rows);
        log_call("fetch %s -> 100", cu.name.c_str());
        return finish(100);
    }
    if (src != SQLITE_ROW) {
        // A cursor that failed gives no more rows: later fetches answer 100 until it is opened
        // again.
        cu.done = true;
        rc = sqlite_error(c.db, src, ESQL_SQ_SELECT);
        note_rollback(c);
        return rc;
    }
    ++cu.rows;
    // The hidden row id follows the visible columns: with 3 columns it is at index 3, counted from
    // 0. current_row hands it to UPDATE and DELETE ... WHERE CURRENT OF.
    if (cu.stmt->hidden && !cu.run)  // a FOR UPDATE cursor keeps the row id of its current row
        cu.rowid = sqlite3_column_int64(cu.st, static_cast<int>(cu.cols.size()));
    if (output && output->sqlvar) {
        int n = output->sqld;
        int ncol = static_cast<int>(cu.cols.size());
        // Stops at the shorter list: 2 variables for 3 columns fill two, and variables beyond the
        // columns are left as they were.
        for (int i = 0; i < n && i < ncol; ++i)
            if ((rc = store_value(row, i, cu.cols[static_cast<size_t>(i)], output->sqlvar[i])) != 0)
                return rc;
    }
    ts.ca.sqlerrd[2] = 1;
    if (log_enabled())
        log_call("fetch %s -> 0", cu.name.c_str());
    return finish(0);
}

// Closing a declared cursor that is not open succeeds as well. The reset ends its read, and it
// must be marked closed before release_cursor_lock looks for remaining holders.
ESQL_API int32_t esql_close(const char *name) {
    int32_t rc;
    if (faulted(ESQLCTL_CLOSE, rc))
        return rc;
    log_call("close %s", name ? name : "");
    Locked l = lock_current();
    if (!l)
        return no_connection();
    auto it = name ? l.c->cursors.find(name) : l.c->cursors.end();
    if (it == l.c->cursors.end() || !it->second->declared)
        return set_error(-404, 0, name ? name : "");
    Cursor &cu = *it->second;
    if (cu.st)
        sqlite3_reset(cu.st);
    cu.run.reset();
    cu.open = cu.on_row = false;
    if ((rc = release_cursor_lock(*l.c)) != 0)
        return rc;
    sqlca_clear();
    return finish(0);
}

ESQL_API int32_t esql_free(const char *name) {
    int32_t rc;
    if (faulted(ESQLCTL_FREE, rc))
        return rc;
    log_call("free %s", name ? name : "");
    Locked l = lock_current();
    if (!l)
        return no_connection();
    Conn &c = *l.c;
    if (!name)
        return set_error(-404);
    // Cursors are searched before statements, so when both have the name the cursor is freed and
    // the statement stays until a second call.
    if (auto it = c.cursors.find(name); it != c.cursors.end()) {
        forget(c, c.cursors, it);
        if ((rc = release_cursor_lock(c)) != 0)
            return rc;
    } else if (auto is = c.stmts.find(name); is != c.stmts.end())
        forget(c, c.stmts, is);
    else
        return set_error(-404, 0, name);
    sqlca_clear();
    return finish(0);
}

static int32_t immediate(int service, const char *text) {
    int32_t rc;
    if (faulted(service, rc))
        return rc;
    if (!text)
        return set_error(-201);
    log_call("%s %s", service == ESQLCTL_STATIC ? "static" : "execute immediate", text);
    Locked l = lock_current();
    if (!l)
        return no_connection();
    Conn &c = *l.c;
    // Lives only for this call and is in neither the statement map nor the live set, so a DATABASE
    // statement that drops all prepared ones does not free the one being run.
    Stmt s;
    s.conn = &c;
    s.text = text;
    sqlca_clear();
    if ((rc = compile(c, s)) != 0)
        return rc;
    return run_stmt(c, s, nullptr);
}

ESQL_API int32_t esql_execute_immediate(const char *text) { return immediate(ESQLCTL_EXECUTE_IMMEDIATE, text); }

ESQL_API void esql_static_init(esql_static_stmt *rec) {
    if (rec)
        std::memset(rec, 0, sizeof *rec);
}

ESQL_API int32_t esql_static_exec(esql_static_stmt *, const char *text) { return immediate(ESQLCTL_STATIC, text); }

// A new sqlda describing vars: the runtime's own allocation, names inside it.
static esql_sqlda *new_sqlda(const std::vector<ColInfo> &vars) {
    // Each name takes its length and a terminator: columns "id" and "name" need 3 + 5 = 8 bytes
    // after the sqlvar array.
    size_t names = 0;
    for (const auto &v : vars)
        names += v.name.size() + 1;
    // Header, array and names share one zeroed block, so a single free in esql_release returns all
    // of it, and fields not set below are zero.
    size_t bytes = sizeof(esql_sqlda) + vars.size() * sizeof(esql_sqlvar) + names;
    char *mem = static_cast<char *>(std::calloc(1, bytes));
    if (!mem)
        return nullptr;
    auto *da = reinterpret_cast<esql_sqlda *>(mem);
    da->sqld = static_cast<int16_t>(vars.size());
    da->sqlvar = reinterpret_cast<esql_sqlvar *>(mem + sizeof(esql_sqlda));
    char *np = mem + sizeof(esql_sqlda) + vars.size() * sizeof(esql_sqlvar);
    for (size_t i = 0; i < vars.size(); ++i) {
        esql_sqlvar &v = da->sqlvar[i];
        // A negative type means that it is not known; such an entry is described as CHAR with
        // length 255.
        v.sqltype = vars[i].type < 0 ? static_cast<int16_t>(ESQL_SQLCHAR) : vars[i].type;
        v.sqllen = vars[i].type < 0 ? 255 : vars[i].len;
        v.sqlitype = ESQL_CSHORTTYPE;
        v.sqlilen = 2;
        std::memcpy(np, vars[i].name.c_str(), vars[i].name.size() + 1);
        v.sqlname = np;
        np += vars[i].name.size() + 1;
    }
    return da;
}

// DESCRIBE of the result columns (an INSERT's markers), or of every statement's markers.
static int32_t describe(esql_stmt *h, esql_sqlda **out, bool input) {
    // Cleared before anything can fail, so the caller finds null after every error.
    if (out)
        *out = nullptr;
    int32_t rc;
    Locked l = enter(ESQLCTL_DESCRIBE, rc);
    if (!l)
        return rc;
    Conn &c = *l.c;
    Stmt *sp = as_stmt(c, h);
    if (!sp || !out)
        return set_error(-404);
    Stmt &s = *sp;
    log_call("describe%s %s -> %d", input ? " input" : "", s.name.c_str(), s.type);
    std::vector<ColInfo> params;
    if (input || s.type == ESQL_SQ_INSERT) {
        params = s.params;
        // There is one entry for each marker; those whose type was not found get type -1 and an
        // empty name, which new_sqlda turns into CHAR of 255.
        params.resize(static_cast<size_t>(s.markers), ColInfo{"", -1, 0});
    }
    esql_sqlda *da = new_sqlda(input || s.type == ESQL_SQ_INSERT ? params : s.cols);
    if (!da)
        return set_error(-208);
    *out = da;
    sqlca_clear();
    // The statement's type goes out as the code, so a positive result of DESCRIBE tells what kind
    // of statement it is.
    return finish(s.type);
}

ESQL_API int32_t esql_describe(esql_stmt *h, esql_sqlda **out) { return describe(h, out, false); }

ESQL_API int32_t esql_describe_input(esql_stmt *h, esql_sqlda **out) { return describe(h, out, true); }

ESQL_API void esql_release(void *p, int32_t mode) {
    // Frees the whole block that new_sqlda made, names included, so no part of it may be used or
    // freed on its own. Other modes free nothing.
    if (mode == ESQL_RELEASE_SQLDA)
        std::free(p);
}

} // extern "C"
