// Inner records of the embedded server: connections, statements, cursors, the catalog
// helpers, the control hooks. Not for other modules: they use esql.h and esql_control.h.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "esql/esql.h"
#include "esql/esql_control.h"
#include "sqltok.h"
#include "types.h"

namespace ifx::esql {

// ---------------------------------------------------------------- control hooks (control.cpp)

// Counts the call; true when an armed fault makes this call fail (the fault's values out).
bool control_fault(int service, int32_t *sqlcode, int32_t *isam, std::string *token = nullptr);
bool control_switch(int which);
bool log_enabled();
void log_call(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- sqlca (runtime.cpp)

esql_sqlca &sqlca();
void sqlca_clear();
int32_t set_error(int32_t code, int32_t isam = 0, std::string_view token = {});

// ---------------------------------------------------------------- messages (messages.cpp)

const char *message_template(int32_t number);
// The ISAM code of the handle's last failure when it came from the storage (a full disk, a
// file that cannot be written or opened, a damaged file, an I/O error, memory), else 0.
int32_t storage_isam(sqlite3 *h);
// A storage failure (extended code ext) of a statement of type stmt_type as the Informix error
// an application meets for it; -999 for a failure of another kind.
int32_t storage_error(sqlite3 *h, int ext, int stmt_type);
// A change refused on a database already found damaged in this process, or 0.
int32_t refuse_damaged(sqlite3 *h, int stmt_type);

// ---------------------------------------------------------------- SQLite file layer (fault_vfs.cpp)

const char *fault_vfs();  // the name to open the server's database files with

// ---------------------------------------------------------------- data directory (datadir.cpp)

bool fold_name(std::string_view in, std::string &out);  // checks and folds a server/database name
std::string data_dir();
struct ServerUser {
    std::string name, hash;  // hash: crypt(3), salt and method included
};
struct ServerConf {
    bool online = true;
    std::vector<ServerUser> users;
};
int32_t read_server(const std::string &server, ServerConf &conf);  // -908 when missing
int32_t write_server(const std::string &server, const ServerConf &conf);
std::string server_dir(const std::string &server);
std::string db_path(const std::string &server, const std::string &db);
// ---------------------------------------------------------------- logins (logins.cpp)

bool check_password(const ServerUser &u, const std::string &password);
bool make_user(const std::string &name, const std::string &password, ServerUser &out);  // false: no hash made
std::string local_user();

// A session's hold on a database: a shared lock on the file "<database file>-use", which a drop
// must take exclusively, so that no process drops a database some session has open.
struct DbUse {
    int fd = -1;
    DbUse() = default;
    DbUse(DbUse &&o) noexcept : fd(o.fd) { o.fd = -1; }
    DbUse &operator=(DbUse &&o) noexcept;
    DbUse(const DbUse &) = delete;
    DbUse &operator=(const DbUse &) = delete;
    ~DbUse();
};
// Takes a hold on the database file at path; none when the file is missing.
DbUse hold_database(const std::string &path);

// Opens a SQLite handle on a database file with the server's settings (WAL, busy time-out);
// 0, or the ISAM code of why it cannot (-111 for a missing file).
int32_t open_handle(const std::string &path, sqlite3 **out);
// Creates a database of a kind (ESQLCTL_DB_*) with its system catalog; owner is its DBA.
int32_t create_database(const std::string &server, const std::string &db, int kind, const std::string &owner);
int32_t drop_database(const std::string &server, const std::string &db);
int read_db_kind(sqlite3 *h); // ESQLCTL_DB_*, -1 when the file is not one of ours
// Damaged database files, by file identity, as far as this process has met them.
void mark_damaged(sqlite3 *h);
bool is_damaged(sqlite3 *h);
void forget_damaged(const std::string &path);

// ---------------------------------------------------------------- records

struct ColInfo {
    std::string name;
    int16_t type = 0;   // Informix type code with ESQL_SQLNONULL
    int32_t len = 0;
};

struct Conn;

struct Handle {
    bool is_cursor = false;
    Conn *conn = nullptr;
};

// Proc: EXECUTE PROCEDURE, whose call the stored-procedure interpreter runs (spl.h).
enum class Kind { Query, Dml, Special, Proc };

namespace spl {
struct Routine;
}
struct SplRun;

struct Stmt : Handle {
    std::string name, text;
    int type = ESQL_SQ_OTHER;
    Kind kind = Kind::Special;
    std::vector<Token> toks;        // the statement as written
    std::string sql;                // SQLite text for queries and DML
    sqlite3_stmt *st = nullptr;     // compiled on st_db
    sqlite3 *st_db = nullptr;
    std::vector<ColInfo> cols;      // result columns
    std::vector<ColInfo> params;    // per marker: the target column (type -1 when unknown)
    int markers = 0;
    std::string target_table;       // INSERT/UPDATE/DELETE: the table
    bool sysmaster = false;         // names sysmaster, whose tables are filled before each run
    std::shared_ptr<spl::Routine> routine;  // EXECUTE PROCEDURE: the procedure it calls
    bool described = true;          // every result column's type came from the translation
    bool for_update = false;        // a query FOR UPDATE
    int hidden = 0;                 // SQLite columns after the described ones: the row id of FOR UPDATE
    std::string current_of;         // UPDATE/DELETE ... WHERE CURRENT OF: the cursor's name
    std::string temp_table;         // SELECT ... INTO TEMP: the table it makes when it runs
    std::vector<ColInfo> temp_cols; // and that table's columns
    std::string serial_col;         // INSERT: the target table's SERIAL column
    sqlite3_stmt *serial_st = nullptr;  // reads that column back by row id (on st_db)
    ~Stmt();
};

struct Cursor : Handle {
    std::string name;
    std::shared_ptr<Stmt> stmt;
    bool declared = false, hold = false, open = false, done = false;
    sqlite3_stmt *st = nullptr;
    sqlite3 *st_db = nullptr;
    std::vector<ColInfo> cols;
    int64_t rows = 0;
    std::shared_ptr<SplRun> run;    // over EXECUTE PROCEDURE: the running call
    bool on_row = false;            // positioned on a fetched row (WHERE CURRENT OF)
    int64_t rowid = 0;              // that row's id, when the query is FOR UPDATE
    bool holds_lock = false;        // open FOR UPDATE outside a transaction: one of Conn::lock_tx's holders
    ~Cursor();
};

struct XaBranch;

struct Conn {
    std::mutex mu;
    std::string name, server, dbname, user;
    bool hasdb = false;
    int kind = ESQLCTL_DB_NOLOG;
    bool online = true;
    DbUse use;               // the hold on the database while it is open
    sqlite3 *own = nullptr;  // the connection's own SQLite handle
    sqlite3 *db = nullptr;   // the handle in use: own, or the associated XA branch's
    std::shared_ptr<XaBranch> branch;
    bool xa = false;         // opened by xa_open
    int rmid = 0;
    bool in_tx = false;      // a transaction is open on own
    // Outside a transaction, open cursors FOR UPDATE hold the write lock through a SQLite
    // transaction of their own on own, committed when the last of them closes.
    bool lock_tx = false;
    // SQLite rolled the open transaction back on its own: statements answer -458 (with
    // lost_isam, the cause) until the application rolls back
    bool tx_lost = false;
    int32_t lost_isam = 0;
    int lock_wait_ms = 0;
    std::map<std::string, std::shared_ptr<Stmt>> stmts;
    std::map<std::string, std::shared_ptr<Cursor>> cursors;
    std::set<const Handle *> live;
    std::atomic<uint64_t> owner{0};  // thread token of the thread where it is current
    std::atomic<bool> closed{false};  // read without mu by threads that still hold it as current
    // column types by table, reloaded when the schema changes
    std::map<std::string, std::vector<ColInfo>> catcache;
    int cat_version = -1;
    // TEMP tables live on the connection's own handle and never reach the system catalog
    std::map<std::string, std::vector<ColInfo>> temp_tables;
    // a connection dropped before it was registered (or without close_conn) still lets its handle go
    ~Conn() {
        if (own)
            sqlite3_close_v2(own);
    }
};

// ---------------------------------------------------------------- runtime helpers

uint64_t thread_token();
std::shared_ptr<Conn> current_conn();          // this thread's current connection or null
std::shared_ptr<Conn> find_conn(const std::string &name);
int32_t open_conn(const std::string &name, const std::string &server, const std::string &database,
                  const std::string &user, const std::string &password, bool password_given,
                  std::shared_ptr<Conn> &out);
void close_conn(Conn &c);                      // caller holds c.mu
void make_current(const std::shared_ptr<Conn> &c);
bool register_conn(const std::shared_ptr<Conn> &c);  // false when the name is taken
void close_all_connections();

// ---------------------------------------------------------------- statements (compile.cpp, ddl.cpp)

bool delimident();                           // DELIMIDENT: "..." is an identifier
int32_t compile(Conn &c, Stmt &s);           // tokenize s.text, then compile_tokens
int32_t compile_tokens(Conn &c, Stmt &s);    // classify s.toks, rewrite, prepare, describe
int32_t run_special(Conn &c, Stmt &s);       // DDL, transactions, settings
// A compiled query or DML statement run in steps (runtime.cpp): ready_statement opens the
// transaction an ANSI database needs, fills sysmaster, compiles it again on a changed handle
// and resets it; once its inputs are bound, finish_statement steps it to its end and leaves
// the rows, SERIAL value and row id in the sqlca (100 when a DML statement touched no row).
int32_t ready_statement(Conn &c, Stmt &s);
int32_t finish_statement(Conn &c, Stmt &s);
// A transaction SQLite rolled back on its own (runtime.cpp): note_rollback, after a failed
// statement, finds it so; lost_tx then answers -458 for every statement but COMMIT and ROLLBACK.
void note_rollback(Conn &c);
int32_t lost_tx(const Conn &c);
// Maps a SQLite failure into the sqlca; stmt_type (ESQL_SQ_*, -1 none) picks the error of a
// storage failure.
int32_t sqlite_error(sqlite3 *h, int rc, int stmt_type = -1);
const std::vector<ColInfo> *table_columns(Conn &c, const std::string &table);
int32_t begin_implicit(Conn &c);             // ANSI: open the transaction a statement needs
// Before a statement of type stmt_type that writes: refuses a damaged database, and inside a
// transaction takes the write lock, waiting as SET LOCK MODE says (self: the statement itself).
int32_t before_write(Conn &c, int stmt_type, sqlite3_stmt *self = nullptr);
// A cursor FOR UPDATE takes the write lock at its OPEN (self: its own statement): the open
// transaction's, kept to its end, or outside one the connection's lock transaction.
int32_t lock_for_update(Conn &c, Cursor &cu, sqlite3_stmt *self);
// Ends the lock transaction once no open cursor holds it; a failed commit's error, else 0.
int32_t release_cursor_lock(Conn &c);
int32_t tx_begin(Conn &c);
int32_t tx_commit(Conn &c);
int32_t tx_rollback(Conn &c);
void close_cursors(Conn &c, bool also_hold);
void drop_statements(Conn &c);               // forgets every statement and cursor and its handle
void attach_sysmaster(Conn &c);              // an online server's sysmaster beside the database
// The server of a "db@server" text (taken off db), else the login block's, else INFORMIXSERVER.
std::string take_server(std::string &db);
std::string login_text(const char *field);   // a login block field as text
int32_t switch_database(Conn &c, const std::string &db);
int32_t refresh_sysmaster(Conn &c);

// Catalog of a new database (ddl.cpp).
int32_t build_catalog(sqlite3 *h, int kind, const std::string &owner);
// The catalog's own indexes, made where an older database lacks them.
void ensure_catalog_indexes(sqlite3 *h);
// A unique violation (-239 in the sqlca, SQLite's column list as its token) as Informix
// reports it: -268 and the constraint for a primary key or unique constraint, else -239 and
// the unique index.
int32_t unique_violation(Conn &c);
// SELECT ... INTO TEMP: makes the connection's table and fills it.
int32_t select_into_temp(Conn &c, Stmt &s, const esql_sqlda *in);

// ---------------------------------------------------------------- values (host_values.cpp)

// A value in the form SQLite holds for a column of its Informix type: integers and
// SMALLFLOAT/FLOAT as numbers, DECIMAL and MONEY as exact text at the column's scale, DATE
// as ISO text, DATETIME as the ISO text of its fields, INTERVAL as a count of its last
// field, CHAR without trailing blanks, BYTE as a blob.
struct StoredValue {
    enum class Kind : uint8_t { Null, Int, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double r = 0;
    std::string s;  // Text and Blob
};

int type_code(int type);  // an Informix type without its flags; -1 for none
// A value of type `from` in the stored form of type `to` (to.type -1: unchanged); 0 or an
// Informix error number (-1213, -1218, -1226, -1262 ...), the sqlca untouched.
int32_t convert_value(const StoredValue &in, const ColInfo &from, const ColInfo &to, StoredValue &out);
int bind_value(sqlite3_stmt *st, int idx, const StoredValue &v);  // a SQLite result code
// Binds marker idx (1-based) from a value of type `type` converted for the marker's target.
int32_t bind_value_as(sqlite3_stmt *st, int idx, const StoredValue &v, const ColInfo &type, const ColInfo &target);
void column_value(sqlite3_stmt *st, int i, StoredValue &out);  // column i of st's current row

// Binds an input sqlda into st, one variable per target (the statement's markers), each
// value converted to its target's stored form (type -1: as given). With borrow the text
// stays in the host variables, which must then outlive the statement's next step.
int32_t bind_inputs(sqlite3_stmt *st, const esql_sqlda *in, const std::vector<ColInfo> &targets, bool borrow = false);
// Column i of st's current row into the host variable v, converted from the column's type.
int32_t store_value(sqlite3_stmt *st, int i, const ColInfo &col, esql_sqlvar &v);

// ---------------------------------------------------------------- SQL functions (sql_functions.cpp)

void install_functions(sqlite3 *h);          // on every handle that runs translated SQL
int32_t function_error(const char *message); // the Informix error a function raised, or 0

// ---------------------------------------------------------------- XA (xa.cpp)

void xa_reset();
void xa_detach(Conn &c);  // at disconnect: an associated branch is rolled back
void xa_lost(Conn &c);    // SQLite rolled the associated branch's work back on its own

} // namespace ifx::esql
