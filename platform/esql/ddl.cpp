// Statements the server runs itself: transactions, settings, databases, and the DDL that
// keeps the system catalog current inside the statement's own transaction.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine.h"
#include "spl.h"

namespace ifx::esql {

namespace {

using Toks = std::vector<Token>;

// Runs the statements the server handles itself: run_special sends transactions, databases and
// settings to their handlers and the rest to in_savepoint, which opens a write transaction or
// savepoint and picks the DDL handler. A handler walks the tokens with an index that the reading
// helpers advance, then changes the SQLite schema and the matching catalog rows, tied together by
// tabid. Errors go into the sqlca and come back as codes, and in_savepoint then undoes schema and
// catalog together. build_catalog creates the catalog in a new database, and unique_violation
// reads it to name a violated index.
bool name_at(const Toks &t, size_t i) { return i < t.size() && (t[i].kind == Tok::Ident || t[i].kind == Tok::QIdent); }

// A possibly owner-qualified name at i ("owner".name, owner.name, db:name); advances i.
bool read_name(const Toks &t, size_t &i, std::string &name) {
    // The database and owner parts are stepped over and dropped, so db:owner.tab yields just tab.
    if (i + 1 < t.size() && t[i].kind == Tok::Ident && punct_at(t, i + 1, ":"))
        i += 2;
    if (i + 2 < t.size() && (t[i].kind == Tok::String || name_at(t, i)) && punct_at(t, i + 1, ".") && name_at(t, i + 2))
        i += 2;
    if (!name_at(t, i))
        return false;
    name = ident_name(t[i]);
    ++i;
    return true;
}

// Runs SQL on the connection's handle; maps a failure into the sqlca.
int32_t exec(Conn &c, const std::string &sql) {
    char *err = nullptr;
    // sqlite3_exec runs several statements separated by semicolons and stops at the first failure.
    // The drop and alter handlers use this to send a batch of deletes and updates in one call.
    int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc == SQLITE_OK ? 0 : sqlite_error(c.db, rc);
}

// A statement with arguments bound from text and integers.
struct Q {
    sqlite3_stmt *st = nullptr;
    sqlite3 *h;
    // A failed prepare is only remembered here. It shows up later, as false from row() or as a
    // mapped error from run(), so chained bind calls need no check in between.
    int rc;
    Q(sqlite3 *db, const char *sql) : h(db) { rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Q() { sqlite3_finalize(st); }
    Q &t(int i, const std::string &v) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary string can be bound
        // and destroyed before the step.
        sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Q &n(int i, long long v) {
        sqlite3_bind_int64(st, i, v);
        return *this;
    }
    // False means that no row is left, but also that the prepare or the step failed. Callers treat
    // both as "not found".
    bool row() { return rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW; }
    int32_t run() {
        if (rc != SQLITE_OK)
            return sqlite_error(h, rc);
        int r = sqlite3_step(st);
        // The reset lets the same object be bound and run again, as the insert loops do. The
        // step's result was saved first and decides the return value.
        sqlite3_reset(st);
        return r == SQLITE_DONE || r == SQLITE_ROW ? 0 : sqlite_error(h, r);
    }
    long long i(int col) { return sqlite3_column_int64(st, col); }
    std::string s(int col) {
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
        // A NULL column reads as an empty string, so callers cannot tell the two apart. The drop
        // of a constraint relies on this for a NULL idxname.
        return p ? p : "";
    }
};

long long scalar(sqlite3 *h, const char *sql, const std::string &arg = "", long long dflt = 0) {
    Q q(h, sql);
    // An empty argument is still bound when the SQL has a placeholder. Left unbound it would be
    // NULL, and a comparison with NULL matches nothing.
    if (!arg.empty() || std::strchr(sql, '?'))
        q.t(1, arg);
    // max() over an empty table gives one row holding NULL, so the default has to cover that case
    // as well as a missing row.
    return q.row() && sqlite3_column_type(q.st, 0) != SQLITE_NULL ? q.i(0) : dflt;
}

std::string today_iso() {
    int y, m, d;
    civil_from_days(today_date(), y, m, d);
    char b[16];
    snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

// ---------------------------------------------------------------- catalog definitions

struct CatTable {
    const char *name;
    // Fixed numbers below 100. User tables and views start at 100, see next_tabid.
    int tabid;
    const char *cols;  // "name type, ..." in Informix types
};
// The system catalog tables a database holds, with their Informix column types.
const CatTable catalog[] = {
    {"systables", 1,
     "tabname varchar(128), owner char(32), partnum integer, tabid serial, rowsize smallint, ncols smallint, "
     "nindexes smallint, nrows float, created date, version integer, tabtype char(1), locklevel char(1), "
     "npused float, fextsize integer, nextsize integer, flags smallint, site varchar(128), dbname varchar(128), "
     "type_xid integer, am_id integer"},
    {"syscolumns", 2,
     "colname varchar(128), tabid integer, colno smallint, coltype smallint, collength smallint, colmin integer, "
     "colmax integer, extended_id integer"},
    {"sysindexes", 3,
     "idxname varchar(128), owner char(32), tabid integer, idxtype char(1), clustered char(1), part1 smallint, "
     "part2 smallint, part3 smallint, part4 smallint, part5 smallint, part6 smallint, part7 smallint, "
     "part8 smallint, part9 smallint, part10 smallint, part11 smallint, part12 smallint, part13 smallint, "
     "part14 smallint, part15 smallint, part16 smallint, levels smallint, leaves integer, nunique integer, "
     "clust integer"},
    {"systabauth", 4, "grantor char(32), grantee char(32), tabid integer, tabauth char(8)"},
    {"syscolauth", 5, "grantor char(32), grantee char(32), tabid integer, colno smallint, colauth char(3)"},
    {"sysviews", 6, "tabid integer, seqno smallint, viewtext char(64)"},
    {"sysusers", 7, "username char(32), usertype char(1), priority smallint, password char(16), defrole char(32)"},
    {"sysconstraints", 11,
     "constrid serial, constrname varchar(128), owner char(32), tabid integer, constrtype char(1), "
     "idxname varchar(128)"},
    {"sysreferences", 12,
     "constrid integer, primary integer, ptabid integer, updrule char(1), delrule char(1), matchtype char(1), "
     "pendant char(1)"},
    {"syschecks", 13, "constrid integer, type char(1), seqno smallint, checktext char(32)"},
    {"sysdefaults", 14, "tabid integer, colno smallint, type char(1), default char(256), class char(1)"},
    {"sysprocedures", 16,
     "procname varchar(128), owner char(32), procid serial, mode char(1), retsize integer, symsize integer, "
     "datasize integer, codesize integer, numargs smallint, isproc char(1), specificname varchar(128), "
     "externalname varchar(255), paramstyle char(1), langid integer, paramtypes lvarchar, variant char(1), "
     "handlesnulls char(1), internal char(1)"},
    {"sysprocbody", 17, "procid integer, datakey char(1), seqno integer, data char(256)"},
    {"sysprocauth", 19, "grantor char(32), grantee char(32), procid integer, procauth char(1)"},
};

// Indexes of the catalog's own lookups (by name, tabid, tabid and colno, procid): SQLite
// indexes of the server, never listed in sysindexes.
const char *const catalog_indexes[][2] = {
    {"_ifx_systables_name", "systables(tabname)"},         {"_ifx_systables_tabid", "systables(tabid)"},
    {"_ifx_syscolumns_tabid", "syscolumns(tabid, colno)"}, {"_ifx_sysindexes_tabid", "sysindexes(tabid)"},
    {"_ifx_sysindexes_name", "sysindexes(idxname)"},       {"_ifx_sysconstraints_tabid", "sysconstraints(tabid)"},
    {"_ifx_sysconstraints_name", "sysconstraints(constrname)"}, {"_ifx_sysdefaults_tabid", "sysdefaults(tabid, colno)"},
    {"_ifx_systabauth_tabid", "systabauth(tabid)"},        {"_ifx_syscolauth_tabid", "syscolauth(tabid, colno)"},
    {"_ifx_sysprocedures_name", "sysprocedures(procname)"}, {"_ifx_sysprocedures_procid", "sysprocedures(procid)"},
    {"_ifx_sysprocbody_procid", "sysprocbody(procid, seqno)"},
};

std::string catalog_index_sql() {
    // IF NOT EXISTS lets the whole batch run again on a database that already has some of the
    // indexes.
    std::string sql;
    for (const auto &ix : catalog_indexes)
        sql += std::string("CREATE INDEX IF NOT EXISTS ") + ix[0] + " ON " + ix[1] + ";";
    return sql;
}

struct ColDef {
    std::string name;
    ColType type;
    bool notnull = false;
};

bool parse_cols(const char *text, std::vector<ColDef> &out) {
    Toks t;
    if (!tokenize(text, false, t))
        return false;
    size_t i = 0;
    while (i < t.size()) {
        ColDef d;
        // Takes whatever token stands here as the name, so catalog columns called primary or
        // default are read like the others.
        d.name = ident_name(t[i++]);
        if (!parse_type(t, i, d.type))
            return false;
        out.push_back(d);
        // parse_type has moved past the whole type, including a length in parentheses, so a comma
        // here separates two columns.
        if (punct_at(t, i, ","))
            ++i;
    }
    return true;
}

// "a", "b", ... for a SQLite column list.
std::string ident_list(const std::vector<std::string> &names) {
    std::string r;
    for (size_t j = 0; j < names.size(); ++j)
        r += (j ? ", " : "") + sqlite_ident(names[j]);
    return r;
}

std::string sqlite_coldef(const ColDef &d) {
    // SQLite gets just an affinity for the column. The exact Informix type and length are kept in
    // syscolumns, so both have to be written together.
    return sqlite_ident(d.name) + " " + sqlite_affinity(d.type.code) + (d.notnull ? " NOT NULL" : "");
}

// syscolumns.coltype of a column, and its extended_id (1 for LVARCHAR, the built-in opaque type).
int catalog_code(const ColDef &d) { return catalog_coltype(d.type.code | (d.notnull ? ESQL_SQLNONULL : 0)); }
int extended_id(int code) { return (code & ESQL_SQLTYPE_MASK) == kCatalogLvarchar ? 1 : 0; }

// The syscolumns rows of cols, numbered from colno.
int32_t insert_columns(sqlite3 *h, int tabid, const std::vector<ColDef> &cols, int colno = 1) {
    // There is no column list, so the values must follow the order of the syscolumns definition
    // above. The two zeros fill colmin and colmax, and the one prepared insert is run again for
    // each column.
    Q q(h, "INSERT INTO syscolumns VALUES(?1, ?2, ?3, ?4, ?5, 0, 0, ?6)");
    for (const auto &d : cols) {
        int code = catalog_code(d);
        q.t(1, d.name).n(2, tabid).n(3, colno++).n(4, code).n(5, d.type.len).n(6, extended_id(code));
        if (int32_t rc = q.run())
            return rc;
    }
    return 0;
}

int rowsize(const std::vector<ColDef> &cols) {
    int n = 0;
    for (const auto &d : cols)
        n += storage_size(d.type.code, d.type.len);
    return n;
}

// SERIAL: 0 or no value takes the next number; a larger value moves the counter up.
int32_t serial_triggers(Conn &c, const std::string &table, const std::string &col, bool temp, int64_t first) {
    // The table name is needed in two forms: T quoted as an identifier for the trigger's target,
    // and L as a string literal to find the counter row by tabname.
    std::string T = sqlite_ident(table), C = sqlite_ident(col), L = sqlite_string(table);
    // Counters of temp tables live in a temp table of their own, so they disappear with the
    // connection and leave the database file untouched.
    std::string K = temp ? "_ifx_tserial" : "_ifx_serial", tt = temp ? "TEMP " : "";
    // The counter holds the last number given, so it starts one below the first: SERIAL(100)
    // stores 99, and a row inserted with 0 or NULL gets 100. The first trigger raises the counter,
    // then copies it into the new row, found by rowid. The second handles an explicit value above
    // the counter: after inserting 500 the next number is 501.
    std::string sql =
        std::string(temp ? "CREATE TEMP TABLE IF NOT EXISTS _ifx_tserial(tabname TEXT PRIMARY KEY, last INTEGER);"
                         : "") +
        "INSERT OR REPLACE INTO " + K + " VALUES(" + L + ", " + std::to_string(first - 1) + ");"
        "CREATE " + tt + "TRIGGER " + sqlite_ident("_ifx_serial_next_" + table) + " AFTER INSERT ON " + T +
        " FOR EACH ROW WHEN NEW." + C + " IS NULL OR NEW." + C + " = 0 BEGIN "
        "UPDATE " + K + " SET last = last + 1 WHERE tabname = " + L + "; "
        "UPDATE " + T + " SET " + C + " = (SELECT last FROM " + K + " WHERE tabname = " + L +
        ") WHERE rowid = NEW.rowid; END;"
        "CREATE " + tt + "TRIGGER " + sqlite_ident("_ifx_serial_keep_" + table) + " AFTER INSERT ON " + T +
        " FOR EACH ROW WHEN NEW." + C + " > (SELECT last FROM " + K + " WHERE tabname = " + L + ") BEGIN "
        "UPDATE " + K + " SET last = NEW." + C + " WHERE tabname = " + L + "; END;";
    return exec(c, sql);
}

// ---------------------------------------------------------------- helpers over the catalog

struct TableRow {
    int tabid = 0;
    std::string owner;
    std::string type;
};
bool find_table(Conn &c, const std::string &name, TableRow &r) {
    // systables covers permanent tables, views and the catalog itself. Temp tables have no row
    // here, so callers that care about them also look in c.temp_tables.
    Q q(c.db, "SELECT tabid, owner, tabtype FROM systables WHERE tabname = ?1");
    q.t(1, name);
    if (!q.row())
        return false;
    r.tabid = static_cast<int>(q.i(0));
    r.owner = q.s(1);
    r.type = q.s(2);
    return true;
}
// The name of an existing table at i, and its catalog row; advances i.
int32_t read_table(Conn &c, const Toks &t, size_t &i, std::string &table, TableRow &r) {
    if (!read_name(t, i, table))
        return set_error(-201);
    if (!find_table(c, table, r))
        return set_error(-206, -111, table);
    return 0;
}

int colno_of(Conn &c, int tabid, const std::string &col) {
    Q q(c.db, "SELECT colno FROM syscolumns WHERE tabid = ?1 AND colname = ?2");
    q.n(1, tabid).t(2, col);
    // Column numbers start at 1, so 0 is free to mean that the table has no such column.
    return q.row() ? static_cast<int>(q.i(0)) : 0;
}
int next_tabid(Conn &c) {
    long long m = scalar(c.db, "SELECT max(tabid) FROM systables");
    // The first user table gets 100, since the catalog's own rows stay below that. The number
    // comes from the current maximum, so the highest one can be given out again after a drop. Rows
    // left behind under an old tabid would then belong to the new table.
    return m < 100 ? 100 : static_cast<int>(m + 1);
}
int next_constrid(Conn &c) { return static_cast<int>(scalar(c.db, "SELECT max(constrid) FROM sysconstraints") + 1); }

int32_t add_index_row(Conn &c, const std::string &name, const std::string &owner, int tabid, char type, bool clustered,
                      const std::vector<int> &parts) {
    // Only numbers are pasted into this text. The names stay bound parameters.
    std::string sql = "INSERT INTO sysindexes VALUES(?1, ?2, ?3, ?4, ?5";
    // sysindexes has sixteen part columns and each needs a value. Parts hold column numbers,
    // negative for a descending column, and 0 fills the unused places, which is what readers take
    // as the end.
    for (int k = 0; k < 16; ++k)
        sql += ", " + std::to_string(k < static_cast<int>(parts.size()) ? parts[static_cast<size_t>(k)] : 0);
    sql += ", 0, 0, 0, 0)";
    Q q(c.db, sql.c_str());
    if (int32_t rc = q.t(1, name).t(2, owner).n(3, tabid).t(4, std::string(1, type)).t(5, clustered ? "C" : " ").run())
        return rc;
    // nindexes is a stored count, so adding an index row has to raise it. drop_index lowers it
    // again.
    return exec(c, "UPDATE systables SET nindexes = nindexes + 1 WHERE tabid = " + std::to_string(tabid));
}

// ---------------------------------------------------------------- CREATE TABLE

struct Constraint {
    // P is a primary key, U unique, R a foreign key, C a check and N a NOT NULL on a column.
    char type;  // P U R C N
    // Empty when the statement gives no name. record_constraints then builds one.
    std::string name;
    // Left empty for a check, whose columns appear only inside its expression.
    std::vector<std::string> cols;
    std::string ref_table;
    // Empty when REFERENCES names no columns. record_constraints then fills in those of the
    // referenced key.
    std::vector<std::string> ref_cols;
    bool cascade = false;
    std::string check;  // SQLite text
};

bool read_col_list(const Toks &t, size_t &i, std::vector<std::string> &cols) {
    if (!punct_at(t, i, "("))
        return false;
    ++i;
    while (name_at(t, i)) {
        cols.push_back(ident_name(t[i++]));
        // A direction is accepted and dropped. create_index reads its own list because it has to
        // keep the direction.
        if (kw_at(t, i, "asc") || kw_at(t, i, "desc"))
            ++i;
        if (punct_at(t, i, ","))
            ++i;
    }
    if (!punct_at(t, i, ")"))
        return false;
    ++i;
    return true;
}

// The tokens of a parenthesised expression at i, as text; advances past it.
bool read_paren_text(const Toks &t, size_t &i, std::string &text) {
    if (!punct_at(t, i, "("))
        return false;
    size_t st = i;
    i = closing_paren(t, i);
    // An index at or past the end means that no matching parenthesis was found.
    if (i >= t.size())
        return false;
    // Both parentheses stay in the text, so it can be placed directly after CHECK.
    Toks inner(t.begin() + static_cast<long>(st), t.begin() + static_cast<long>(i) + 1);
    // In Informix text a double-quoted string may be a literal, while SQLite reads double quotes
    // as an identifier. Such tokens are therefore rewritten as SQLite string literals before the
    // text is joined.
    for (auto &x : inner)
        if (x.kind == Tok::String && x.quote == '"')
            x.text = sqlite_string(unquote(x));
    text = join(inner);
    ++i;
    return true;
}

// What follows REFERENCES: the table, its columns if named, and ON DELETE CASCADE.
bool read_references(const Toks &t, size_t &i, Constraint &k) {
    if (!read_name(t, i, k.ref_table))
        return false;
    // The column list is optional, but once a parenthesis is open it has to be complete.
    if (punct_at(t, i, "(") && !read_col_list(t, i, k.ref_cols))
        return false;
    if (kw_at(t, i, "on") && kw_at(t, i + 1, "delete") && kw_at(t, i + 2, "cascade")) {
        k.cascade = true;
        i += 3;
    }
    return true;
}

struct ColumnSpec {
    ColDef def;
    // Stays empty for U and S, whose values column_sql takes from the connection.
    std::string dflt_sql;  // SQLite DEFAULT clause value
    // 0 means that there is no DEFAULT clause. L is a literal, U the user, C the current time, N
    // null, T today and S the server name.
    char dflt_type = 0;    // L U C N T S
    // The bare value of a literal, without quotes, as it goes into sysdefaults.
    std::string dflt_text;
};

int32_t parse_column(const Toks &t, size_t &i, ColumnSpec &cs, std::vector<Constraint> &cons) {
    cs.def.name = ident_name(t[i++]);
    if (!parse_type(t, i, cs.def.type))
        return set_error(-201);
    // a column constraint may end with CONSTRAINT name
    auto add_constraint = [&](Constraint &k) {
        if (kw_at(t, i, "constraint") && name_at(t, i + 1)) {
            k.name = ident_name(t[i + 1]);
            i += 2;
        }
        cons.push_back(k);
    };
    // Stops at the comma or closing parenthesis without taking it, because the caller decides
    // whether another column follows.
    while (i < t.size() && !punct_at(t, i, ",") && !punct_at(t, i, ")")) {
        if (kw_at(t, i, "not") && kw_at(t, i + 1, "null")) {
            cs.def.notnull = true;
            i += 2;
            // NOT NULL is kept twice: the flag in the column definition is what SQLite enforces,
            // and this entry lets the catalog list it as a constraint with a name.
            Constraint k{'N', "", {cs.def.name}, "", {}, false, ""};
            add_constraint(k);
        } else if (kw_at(t, i, "null")) {
            ++i;
        } else if (kw_at(t, i, "default")) {
            ++i;
            bool neg = punct_at(t, i, "-");
            if (neg)
                ++i;
            if (i >= t.size())
                return set_error(-201);
            const Token &v = t[i];
            if (v.kind == Tok::String) {
                cs.dflt_type = 'L';
                cs.dflt_text = unquote(v);
                cs.dflt_sql = sqlite_string(cs.dflt_text);
            } else if (v.kind == Tok::Number) {
                cs.dflt_type = 'L';
                // The minus was a token of its own, so it is put back in front of the number:
                // DEFAULT -5 stores "-5".
                cs.dflt_text = (neg ? "-" : "") + v.text;
                cs.dflt_sql = cs.dflt_text;
            } else if (is_kw(v, "null")) {
                cs.dflt_type = 'N';
                cs.dflt_sql = "NULL";
            } else if (is_kw(v, "user")) {
                cs.dflt_type = 'U';
            } else if (is_kw(v, "today")) {
                cs.dflt_type = 'T';
                // SQLite takes an expression as a default only inside parentheses, and evaluates
                // it for each inserted row.
                cs.dflt_sql = "(date('now','localtime'))";
            } else if (is_kw(v, "current")) {
                cs.dflt_type = 'C';
                cs.dflt_sql = "(strftime('%Y-%m-%d %H:%M:%S','now','localtime'))";
                while (i + 1 < t.size() && !punct_at(t, i + 1, ",") && !punct_at(t, i + 1, ")") &&
                       !kw_at(t, i + 1, "not") && !kw_at(t, i + 1, "primary") && !kw_at(t, i + 1, "unique"))
                    ++i;
            } else if (is_kw(v, "dbservername") || is_kw(v, "sitename")) {
                cs.dflt_type = 'S';
            } else {
                return set_error(-201);
            }
            // Moves past the value token that v refers to, so v must not be used to read the
            // clause any further.
            ++i;
        } else if (kw_at(t, i, "primary") && kw_at(t, i + 1, "key")) {
            i += 2;
            Constraint k{'P', "", {cs.def.name}, "", {}, false, ""};
            add_constraint(k);
        } else if (kw_at(t, i, "unique") || kw_at(t, i, "distinct")) {
            ++i;
            Constraint k{'U', "", {cs.def.name}, "", {}, false, ""};
            add_constraint(k);
        } else if (kw_at(t, i, "references")) {
            ++i;
            Constraint k{'R', "", {cs.def.name}, "", {}, false, ""};
            if (!read_references(t, i, k))
                return set_error(-201);
            add_constraint(k);
        } else if (kw_at(t, i, "check")) {
            ++i;
            Constraint k{'C', "", {}, "", {}, false, ""};
            if (!read_paren_text(t, i, k.check))
                return set_error(-201);
            add_constraint(k);
        } else {
            return set_error(-201);
        }
    }
    return 0;
}

int32_t parse_table_constraint(const Toks &t, size_t &i, std::vector<Constraint> &cons) {
    // The name may stand before or after the constraint. When both are given, the one after it
    // wins.
    std::string pre_name;
    if (kw_at(t, i, "constraint") && name_at(t, i + 1)) {
        pre_name = ident_name(t[i + 1]);
        i += 2;
    }
    // U is the starting type, so the unique branch needs to read only the columns.
    Constraint k{'U', pre_name, {}, "", {}, false, ""};
    if (kw_at(t, i, "primary") && kw_at(t, i + 1, "key")) {
        k.type = 'P';
        i += 2;
        if (!read_col_list(t, i, k.cols))
            return set_error(-201);
    } else if (kw_at(t, i, "unique") || kw_at(t, i, "distinct")) {
        ++i;
        if (!read_col_list(t, i, k.cols))
            return set_error(-201);
    } else if (kw_at(t, i, "foreign") && kw_at(t, i + 1, "key")) {
        k.type = 'R';
        i += 2;
        if (!read_col_list(t, i, k.cols) || !kw_at(t, i, "references"))
            return set_error(-201);
        ++i;
        if (!read_references(t, i, k))
            return set_error(-201);
    } else if (kw_at(t, i, "check")) {
        k.type = 'C';
        ++i;
        if (!read_paren_text(t, i, k.check))
            return set_error(-201);
    } else {
        return set_error(-201);
    }
    if (kw_at(t, i, "constraint") && name_at(t, i + 1)) {
        k.name = ident_name(t[i + 1]);
        i += 2;
    }
    cons.push_back(k);
    return 0;
}

// Records constraints of a table in the catalog and returns the SQLite table-constraint text.
int32_t record_constraints(Conn &c, const std::string &table, int tabid, const std::string &owner,
                           std::vector<Constraint> &cons, std::string &sqlite_text, bool alter) {
    for (auto &k : cons) {
        // The number is one above the current maximum, so the row of this constraint has to be
        // inserted before the next pass asks for one.
        int constrid = next_constrid(c);
        // A primary key is named like a unique constraint: on tabid 100 with number 5 it becomes
        // u100_5, a foreign key r100_5 and a check c100_5.
        if (k.name.empty())
            k.name = std::string(1, static_cast<char>(std::tolower(k.type == 'P' ? 'u' : k.type))) +
                     std::to_string(tabid) + "_" + std::to_string(constrid);
        // Stays empty for C and N, which have no index, and is then stored as NULL.
        std::string idx;
        std::vector<int> parts;
        for (auto &col : k.cols) {
            // Looks the column up in syscolumns, so the table's column rows must already be there
            // when this function is called.
            int no = colno_of(c, tabid, col);
            if (!no)
                return set_error(-217, 0, col);
            parts.push_back(no);
        }
        if (k.type == 'P' || k.type == 'U' || k.type == 'R') {
            // The leading blank keeps generated index names apart from names a user can write
            // without quotes: tabid 100 and number 5 give " 100_5".
            idx = " " + std::to_string(tabid) + "_" + std::to_string(constrid);
            // A foreign key gets an index that allows duplicates, D, because many rows may point
            // to the same parent. The other two are unique.
            if (int32_t rc = add_index_row(c, idx, owner, tabid, k.type == 'R' ? 'D' : 'U', false, parts))
                return rc;
        }
        Q q(c.db, "INSERT INTO sysconstraints VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        q.n(1, constrid).t(2, k.name).t(3, owner).n(4, tabid).t(5, std::string(1, k.type));
        if (idx.empty())
            sqlite3_bind_null(q.st, 6);
        else
            q.t(6, idx);
        if (int32_t rc = q.run())
            return rc;
        std::string cl = ident_list(k.cols);
        if (k.type == 'P' || k.type == 'U') {
            // An existing SQLite table cannot be given a key clause, so ALTER enforces it with a
            // unique index under the catalog's name. On CREATE the clause goes into the table
            // text, and SQLite then builds an index with a name of its own.
            if (alter) {
                if (int32_t rc = exec(c, std::string("CREATE UNIQUE INDEX ") + sqlite_ident(idx) + " ON " +
                                             sqlite_ident(table) + "(" + cl + ")"))
                    return rc;
            } else {
                sqlite_text += std::string(", ") + (k.type == 'P' ? "PRIMARY KEY(" : "UNIQUE(") + cl + ")";
            }
        } else if (k.type == 'R') {
            TableRow pt;
            // A table can refer to itself on CREATE, because create_table inserts its systables
            // row before the constraints are recorded.
            if (!find_table(c, k.ref_table, pt))
                return set_error(-206, -111, k.ref_table);
            // the referenced key: the primary key or unique constraint on the named columns,
            // else the primary key
            auto key_cols = [&](long long constrid) {
                std::vector<std::string> names;
                Q parts_q(c.db, "SELECT * FROM sysindexes WHERE tabid = ?1 AND idxname = (SELECT idxname FROM "
                                "sysconstraints WHERE constrid = ?2)");
                parts_q.n(1, pt.tabid).n(2, constrid);
                if (parts_q.row())
                    for (int p = 0; p < 16; ++p) {
                        // Result column 5 is part1: idxname, owner, tabid, idxtype and clustered
                        // come before it.
                        long long no = parts_q.i(5 + p);
                        if (!no)
                            break;
                        Q cn(c.db, "SELECT colname FROM syscolumns WHERE tabid = ?1 AND colno = ?2");
                        // A descending part is stored as a negative column number, so the sign is
                        // removed for the lookup.
                        cn.n(1, pt.tabid).n(2, no < 0 ? -no : no);
                        if (cn.row())
                            names.push_back(cn.s(0));
                    }
                return names;
            };
            long long primary = 0;
            {
                // P sorts before U, so the primary key is tried first, and it wins at once when
                // the statement names no columns.
                Q keys(c.db, "SELECT constrid FROM sysconstraints WHERE tabid = ?1 AND constrtype IN ('P', 'U') "
                             "ORDER BY constrtype, constrid");
                keys.n(1, pt.tabid);
                std::vector<long long> ids;
                // The ids are collected first and compared afterwards, since key_cols runs queries
                // of its own for each candidate.
                while (keys.row())
                    ids.push_back(keys.i(0));
                for (long long id : ids)
                    if (k.ref_cols.empty() || key_cols(id) == k.ref_cols) {
                        primary = id;
                        break;
                    }
                if (!primary && !ids.empty())
                    primary = ids.front();
            }
            // The columns of the chosen key are filled in, so the SQLite clause names them
            // explicitly. They are compared with k.ref_cols above, so this has to wait until the
            // choice is made.
            if (k.ref_cols.empty() && primary)
                k.ref_cols = key_cols(primary);
            Q r(c.db, "INSERT INTO sysreferences VALUES(?1, ?2, ?3, 'R', ?4, 'N', 'N')");
            if (int32_t rc = r.n(1, constrid).n(2, primary).n(3, pt.tabid).t(4, k.cascade ? "C" : "R").run())
                return rc;
            // On ALTER the work ends with the catalog rows: the caller passes a text that it does
            // not use.
            if (!alter) {
                std::string rl = ident_list(k.ref_cols);
                sqlite_text += ", FOREIGN KEY(" + cl + ") REFERENCES " + sqlite_ident(k.ref_table) +
                               (rl.empty() ? "" : "(" + rl + ")") + (k.cascade ? " ON DELETE CASCADE" : "");
            }
        } else if (k.type == 'C') {
            Q ck(c.db, "INSERT INTO syschecks VALUES(?1, 'T', 0, ?2)");
            // checktext is 32 characters wide, so the row holds the start of the expression. On
            // CREATE the full text goes to SQLite through sqlite_text.
            if (int32_t rc = ck.n(1, constrid).t(2, k.check.substr(0, 32)).run())
                return rc;
            if (!alter)
                sqlite_text += ", CONSTRAINT " + sqlite_ident(k.name) + " CHECK" + k.check;
        }
    }
    return 0;
}

int32_t add_default(Conn &c, int tabid, int colno, const ColumnSpec &cs) {
    // A column without a DEFAULT clause has no sysdefaults row at all.
    if (!cs.dflt_type)
        return 0;
    Q q(c.db, "INSERT INTO sysdefaults VALUES(?1, ?2, ?3, ?4, 'T')");
    q.n(1, tabid).n(2, colno).t(3, std::string(1, cs.dflt_type));
    // For the types other than L the letter says everything, so the value column is NULL.
    if (cs.dflt_type == 'L')
        q.t(4, cs.dflt_text);
    else
        sqlite3_bind_null(q.st, 4);
    return q.run();
}

std::string column_sql(Conn &c, const ColumnSpec &cs) {
    std::string s = sqlite_coldef(cs.def);
    // SQLite has no notion of a session user or server name, so the values of this connection are
    // written into the definition as string literals.
    if (cs.dflt_type == 'U')
        s += " DEFAULT " + sqlite_string(c.user);
    else if (cs.dflt_type == 'S')
        s += " DEFAULT " + sqlite_string(c.server);
    else if (!cs.dflt_sql.empty())
        s += " DEFAULT " + cs.dflt_sql;
    return s;
}

int32_t grant_owner(Conn &c, int tabid) {
    Q q(c.db, "INSERT INTO systabauth VALUES(?1, ?2, ?3, ?4)");
    // Capital letters mean that the privilege may be passed on, the same convention grant_revoke
    // uses. The third place is kept for the column-level mark, so it stays a dash.
    if (int32_t rc = q.t(1, c.user).t(2, c.user).n(3, tabid).t(4, "SU-IDXAR").run())
        return rc;
    // Outside an ANSI database everyone may select, update, insert, delete and index a new table.
    // In an ANSI database the owner has to grant access first.
    if (c.kind != ESQLCTL_DB_ANSI)
        return Q(c.db, "INSERT INTO systabauth VALUES(?1, 'public', ?2, 'su-idx--')").t(1, c.user).n(2, tabid).run();
    return 0;
}

int32_t create_temp_table(Conn &c, const std::string &table, const std::vector<ColumnSpec> &cols,
                          const std::vector<Constraint> &cons) {
    std::string body;
    // Temp tables have no catalog rows, so this list in memory is the record of their column
    // types. The NOT NULL flag is packed into the type, as in coltype.
    std::vector<ColInfo> infos;
    for (size_t k = 0; k < cols.size(); ++k) {
        body += (k ? ", " : "") + column_sql(c, cols[k]);
        ColInfo ci;
        ci.name = cols[k].def.name;
        ci.type = static_cast<int16_t>(cols[k].def.type.code | (cols[k].def.notnull ? ESQL_SQLNONULL : 0));
        ci.len = cols[k].def.type.len;
        infos.push_back(ci);
    }
    // NOT NULL needs nothing here, because column_sql has already put it into the column text.
    for (const auto &k : cons) {
        std::string cl = ident_list(k.cols);
        if (k.type == 'P' || k.type == 'U')
            body += std::string(", ") + (k.type == 'P' ? "PRIMARY KEY(" : "UNIQUE(") + cl + ")";
        else if (k.type == 'C')
            body += ", CHECK" + k.check;
    }
    if (int32_t rc = exec(c, "CREATE TEMP TABLE " + sqlite_ident(table) + "(" + body + ")"))
        return rc;
    for (auto &cs : cols)
        if (is_serial(cs.def.type.code)) {
            if (int32_t rc = serial_triggers(c, table, cs.def.name, true, cs.def.type.first_serial))
                return rc;
            // Stops at the first SERIAL column, since the counter is kept per table and not per
            // column.
            break;
        }
    // Entered only after the table and its triggers exist, so a failed CREATE leaves no entry for
    // a table that is not there.
    c.temp_tables[table] = infos;
    return 0;
}

int32_t create_table(Conn &c, const Toks &t) {
    size_t i = 1;
    bool temp = false;
    // RAW and STANDARD are accepted without effect. Only TEMP changes what follows.
    while (kw_at(t, i, "temp") || kw_at(t, i, "raw") || kw_at(t, i, "standard")) {
        temp = temp || kw_at(t, i, "temp");
        ++i;
    }
    ++i;  // TABLE
    bool if_not = false;
    if (kw_at(t, i, "if") && kw_at(t, i + 1, "not") && kw_at(t, i + 2, "exists")) {
        if_not = true;
        i += 3;
    }
    std::string table;
    if (!read_name(t, i, table) || !punct_at(t, i, "("))
        return set_error(-201);
    TableRow existing;
    // Permanent and temp tables share one name space here. With IF NOT EXISTS a taken name is a
    // success, and the rest of the statement is not read.
    if (find_table(c, table, existing) || c.temp_tables.count(table))
        return if_not ? 0 : set_error(-310, 0, table);
    ++i;
    std::vector<ColumnSpec> cols;
    std::vector<Constraint> cons;
    while (i < t.size() && !punct_at(t, i, ")")) {
        // These words open a table constraint and are tested before column names, so a column
        // cannot be called by one of them here.
        if (kw_at(t, i, "primary") || kw_at(t, i, "unique") || kw_at(t, i, "distinct") || kw_at(t, i, "foreign") ||
            kw_at(t, i, "check") || kw_at(t, i, "constraint")) {
            if (int32_t rc = parse_table_constraint(t, i, cons))
                return rc;
        } else if (name_at(t, i)) {
            ColumnSpec cs;
            if (int32_t rc = parse_column(t, i, cs, cons))
                return rc;
            // Checked before anything is written, so a repeated column name is reported as -328
            // with that name.
            for (auto &o : cols)
                if (o.def.name == cs.def.name)
                    return set_error(-328, 0, cs.def.name);
            cols.push_back(cs);
        } else {
            return set_error(-201);
        }
        if (punct_at(t, i, ","))
            ++i;
        else if (!punct_at(t, i, ")"))
            return set_error(-201);
    }
    if (cols.empty())
        return set_error(-201);
    // primary key columns are NOT NULL
    for (auto &k : cons)
        if (k.type == 'P')
            for (auto &pc : k.cols)
                for (auto &cs : cols)
                    if (cs.def.name == pc)
                        cs.def.notnull = true;
    std::vector<ColDef> defs;
    for (auto &cs : cols)
        defs.push_back(cs.def);
    // A temp table leaves here, before the first catalog row is written.
    if (temp)
        return create_temp_table(c, table, cols, cons);
    int tabid = next_tabid(c);
    // The values follow the column order of systables. partnum is made from the tabid, so it
    // differs for each table, and the tabtype T is what tells a table from a view later.
    Q ins(c.db, "INSERT INTO systables VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, 1, 'T', 'P', 0, 16, 16, 0, "
                "'', ?8, 0, 0)");
    if (int32_t rc = ins.t(1, table).t(2, c.user).n(3, 0x100000 + tabid).n(4, tabid).n(5, rowsize(defs))
                         .n(6, static_cast<long long>(defs.size())).t(7, today_iso()).t(8, c.dbname).run())
        return rc;
    // Has to come before record_constraints, which finds the constrained columns through these
    // rows.
    if (int32_t rc = insert_columns(c.db, tabid, defs))
        return rc;
    std::string body;
    for (size_t k = 0; k < cols.size(); ++k) {
        body += (k ? ", " : "") + column_sql(c, cols[k]);
        // Column numbers are the position plus one, the same numbering insert_columns has just
        // used.
        if (int32_t rc = add_default(c, tabid, static_cast<int>(k + 1), cols[k]))
            return rc;
    }
    std::string cons_sql;
    // The catalog is written before the table exists, because this call also returns the
    // constraint text that CREATE TABLE needs. If SQLite then refuses the table, in_savepoint
    // takes the rows back.
    if (int32_t rc = record_constraints(c, table, tabid, c.user, cons, cons_sql, false))
        return rc;
    if (int32_t rc = exec(c, std::string("CREATE ") + (temp ? "TEMP " : "") + "TABLE " + sqlite_ident(table) + "(" +
                                 body + cons_sql + ")"))
        return rc;
    // The triggers refer to the table, so they can be made only after it has been created.
    for (auto &cs : cols)
        if (is_serial(cs.def.type.code)) {
            if (int32_t rc = serial_triggers(c, table, cs.def.name, false, cs.def.type.first_serial))
                return rc;
            break;
        }
    return grant_owner(c, tabid);
}

// ---------------------------------------------------------------- other DDL

int32_t drop_table(Conn &c, const Toks &t, bool view) {
    size_t i = 2;
    if (kw_at(t, i, "if") && kw_at(t, i + 1, "exists"))
        i += 2;
    std::string table;
    if (!read_name(t, i, table))
        return set_error(-201);
    // A temp table is just removed from SQLite and from the map, since it has no catalog rows to
    // clean up.
    if (!view && c.temp_tables.count(table)) {
        // The temp. prefix limits the drop to the connection's own temp tables.
        if (int32_t rc = exec(c, "DROP TABLE temp." + sqlite_ident(table)))
            return rc;
        c.temp_tables.erase(table);
        return 0;
    }
    TableRow r;
    // The type has to fit the statement: DROP TABLE on a view reports an unknown table, and so
    // does DROP VIEW on a table.
    if (!find_table(c, table, r) || (view != (r.type == "V")))
        return set_error(-206, -111, table);
    std::string id = std::to_string(r.tabid);
    // Order matters: sysreferences and syschecks have no tabid of the table and are found through
    // sysconstraints, so their rows must go before that table's. The serial counter is keyed by
    // name and goes last, and for a view or a table without SERIAL that delete matches nothing.
    return exec(c, std::string("DROP ") + (view ? "VIEW " : "TABLE ") + sqlite_ident(table) + ";" +
                       "DELETE FROM sysreferences WHERE constrid IN (SELECT constrid FROM sysconstraints WHERE tabid=" +
                       id + ");DELETE FROM syschecks WHERE constrid IN (SELECT constrid FROM sysconstraints WHERE "
                       "tabid=" + id + ");DELETE FROM sysconstraints WHERE tabid=" + id +
                       ";DELETE FROM sysindexes WHERE tabid=" + id + ";DELETE FROM syscolumns WHERE tabid=" + id +
                       ";DELETE FROM sysdefaults WHERE tabid=" + id + ";DELETE FROM systabauth WHERE tabid=" + id +
                       ";DELETE FROM syscolauth WHERE tabid=" + id + ";DELETE FROM sysviews WHERE tabid=" + id +
                       ";DELETE FROM systables WHERE tabid=" + id + ";DELETE FROM _ifx_serial WHERE tabname=" +
                       sqlite_string(table));
}

int32_t create_index(Conn &c, const Toks &t) {
    size_t i = 1;
    bool unique = false, cluster = false;
    while (kw_at(t, i, "unique") || kw_at(t, i, "distinct") || kw_at(t, i, "cluster")) {
        // UNIQUE and DISTINCT mean the same here. CLUSTER is only noted in the catalog row and has
        // no part in the SQLite index.
        unique = unique || !kw_at(t, i, "cluster");
        cluster = cluster || kw_at(t, i, "cluster");
        ++i;
    }
    ++i;  // INDEX
    std::string name, table;
    if (!read_name(t, i, name) || !kw_at(t, i, "on"))
        return set_error(-201);
    ++i;
    if (!read_name(t, i, table) || !punct_at(t, i, "("))
        return set_error(-201);
    TableRow r;
    if (!find_table(c, table, r))
        return set_error(-206, -111, table);
    // Index names are unique across the database, not per table, so the search has no tabid.
    if (scalar(c.db, "SELECT count(*) FROM sysindexes WHERE idxname = ?1", name))
        return set_error(-316, 0, name);
    ++i;
    std::vector<int> parts;
    std::string cl;
    while (name_at(t, i)) {
        std::string col = ident_name(t[i++]);
        int no = colno_of(c, r.tabid, col);
        if (!no)
            return set_error(-217, 0, col);
        bool desc = kw_at(t, i, "desc");
        if (desc || kw_at(t, i, "asc"))
            ++i;
        // The sign carries the direction: (a, b DESC) on columns 1 and 3 is stored as 1 and -3.
        parts.push_back(desc ? -no : no);
        cl += (cl.empty() ? "" : ", ") + sqlite_ident(col) + (desc ? " DESC" : "");
        if (punct_at(t, i, ","))
            ++i;
    }
    if (!punct_at(t, i, ")") || parts.empty())
        return set_error(-201);
    // The row goes in before the index is built. If building fails, for example because the data
    // holds duplicates, in_savepoint removes it again.
    if (int32_t rc = add_index_row(c, name, c.user, r.tabid, unique ? 'U' : 'D', cluster, parts))
        return rc;
    return exec(c, std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + sqlite_ident(name) + " ON " +
                       sqlite_ident(table) + "(" + cl + ")");
}

// DROP <kind> name: the name, and the first column of the catalog row that query finds for
// it; `missing` is the error when there is none.
int32_t find_dropped(Conn &c, const Toks &t, const char *query, int32_t missing, std::string &name, long long &id) {
    size_t i = 2;
    if (!read_name(t, i, name))
        return set_error(-201);
    Q q(c.db, query);
    q.t(1, name);
    if (!q.row())
        return set_error(missing, 0, name);
    id = q.i(0);
    return 0;
}

int32_t drop_index(Conn &c, const Toks &t) {
    std::string name;
    long long tabid = 0;
    // The tabid has to be read now: once the sysindexes row is deleted, nothing would lead to the
    // table whose index count must go down.
    if (int32_t rc = find_dropped(c, t, "SELECT tabid FROM sysindexes WHERE idxname = ?1", -319, name, tabid))
        return rc;
    if (int32_t rc = exec(c, "DROP INDEX " + sqlite_ident(name)))
        return rc;
    if (int32_t rc = Q(c.db, "DELETE FROM sysindexes WHERE idxname = ?1").t(1, name).run())
        return rc;
    return exec(c, "UPDATE systables SET nindexes = nindexes - 1 WHERE tabid = " + std::to_string(tabid));
}

int32_t alter_table(Conn &c, const Toks &t) {
    size_t i = 1;
    if (!kw_at(t, i, "table"))
        return set_error(-201);
    ++i;
    std::string table;
    TableRow r;
    if (int32_t rc = read_table(c, t, i, table, r))
        return rc;
    std::string id = std::to_string(r.tabid);
    // Clauses are carried out one after the other as they are read. A mistake in a later one
    // returns an error, and in_savepoint then undoes the earlier ones too.
    while (i < t.size()) {
        if (kw_at(t, i, "add") && kw_at(t, i + 1, "constraint")) {
            i += 2;
            std::vector<Constraint> cons;
            bool paren = punct_at(t, i, "(");
            if (paren)
                ++i;
            while (i < t.size() && !punct_at(t, i, ")")) {
                if (int32_t rc = parse_table_constraint(t, i, cons))
                    return rc;
                if (!punct_at(t, i, ","))
                    break;
                ++i;
            }
            if (paren)
                ++i;
            // With alter set, record_constraints creates unique indexes directly and adds nothing
            // to this text.
            std::string unused;
            if (int32_t rc = record_constraints(c, table, r.tabid, r.owner, cons, unused, true))
                return rc;
        } else if (kw_at(t, i, "add") || kw_at(t, i, "modify")) {
            // ADD and MODIFY share this loop because both are followed by full column definitions.
            bool modify = kw_at(t, i, "modify");
            ++i;
            bool paren = punct_at(t, i, "(");
            if (paren)
                ++i;
            while (name_at(t, i)) {
                ColumnSpec cs;
                std::vector<Constraint> cons;
                if (int32_t rc = parse_column(t, i, cs, cons))
                    return rc;
                // The same lookup serves both: MODIFY needs the column to exist, ADD needs it not
                // to.
                int no = colno_of(c, r.tabid, cs.def.name);
                if (modify) {
                    int code = catalog_code(cs.def);
                    if (!no)
                        return set_error(-217, 0, cs.def.name);
                    Q u(c.db, "UPDATE syscolumns SET coltype = ?1, collength = ?2, extended_id = ?5 "
                              "WHERE tabid = ?3 AND colno = ?4");
                    if (int32_t rc =
                            u.n(1, code).n(2, cs.def.type.len).n(3, r.tabid).n(4, no).n(5, extended_id(code)).run())
                        return rc;
                    // The old default is removed first, so a MODIFY without a DEFAULT clause
                    // leaves the catalog with none for this column.
                    Q(c.db, "DELETE FROM sysdefaults WHERE tabid = ?1 AND colno = ?2").n(1, r.tabid).n(2, no).run();
                    if (int32_t rc = add_default(c, r.tabid, no, cs))
                        return rc;
                } else {
                    if (no)
                        return set_error(-328, 0, cs.def.name);
                    // SQLite cannot add a NOT NULL column without a default: the catalog still says NOT NULL
                    ColumnSpec sq = cs;
                    // The user and server defaults have an empty dflt_sql but still a value, so
                    // the type is tested as well and such a column keeps NOT NULL.
                    if (sq.dflt_sql.empty() && !sq.dflt_type)
                        sq.def.notnull = false;
                    if (int32_t rc = exec(c, "ALTER TABLE " + sqlite_ident(table) + " ADD COLUMN " + column_sql(c, sq)))
                        return rc;
                    // Dropping a column closes the gap in the numbers, so one above the maximum is
                    // the next position.
                    int newno = static_cast<int>(scalar(c.db, ("SELECT max(colno) FROM syscolumns WHERE tabid=" + id).c_str()) + 1);
                    if (int32_t rc = insert_columns(c.db, r.tabid, {cs.def}, newno))
                        return rc;
                    if (int32_t rc = add_default(c, r.tabid, newno, cs))
                        return rc;
                    if (int32_t rc = exec(c, "UPDATE systables SET ncols = ncols + 1 WHERE tabid=" + id))
                        return rc;
                    std::string unused;
                    for (auto &k : cons)
                        if (k.type != 'N') {
                            std::vector<Constraint> one{k};
                            if (int32_t rc = record_constraints(c, table, r.tabid, r.owner, one, unused, true))
                                return rc;
                        }
                }
                // Without parentheses a comma separates whole clauses, as in ADD a INT, ADD b INT,
                // so it is left for the outer loop.
                if (!paren || !punct_at(t, i, ","))
                    break;
                ++i;
            }
            if (paren) {
                if (!punct_at(t, i, ")"))
                    return set_error(-201);
                ++i;
            }
        } else if (kw_at(t, i, "drop") && kw_at(t, i + 1, "constraint")) {
            i += 2;
            std::string name;
            if (!read_name(t, i, name))
                return set_error(-201);
            Q q(c.db, "SELECT constrid, idxname FROM sysconstraints WHERE constrname = ?1 AND tabid = ?2");
            q.t(1, name).n(2, r.tabid);
            if (!q.row())
                return set_error(-623, 0, name);
            // Both values are copied out before the reset below, because a statement's column
            // values are gone after it.
            std::string cid = std::to_string(q.i(0)), idx = q.s(1);
            // A statement still standing on a row holds a read lock in this connection, and SQLite
            // refuses to drop an index while one is open.
            sqlite3_reset(q.st);
            if (!idx.empty()) {
                // A key made by CREATE TABLE has no SQLite index of this name, only one added by
                // ALTER does, hence IF EXISTS and no check of the result.
                exec(c, "DROP INDEX IF EXISTS " + sqlite_ident(idx));
                Q(c.db, "DELETE FROM sysindexes WHERE idxname = ?1").t(1, idx).run();
            }
            if (int32_t rc = exec(c, "DELETE FROM sysconstraints WHERE constrid=" + cid +
                                         ";DELETE FROM sysreferences WHERE constrid=" + cid))
                return rc;
        } else if (kw_at(t, i, "drop")) {
            ++i;
            bool paren = punct_at(t, i, "(");
            if (paren)
                ++i;
            while (name_at(t, i)) {
                std::string col = ident_name(t[i++]);
                int no = colno_of(c, r.tabid, col);
                if (!no)
                    return set_error(-217, 0, col);
                // SQLite goes first, because it refuses to drop a column that a key or an index
                // uses. The statement then ends before the catalog is touched.
                if (int32_t rc = exec(c, "ALTER TABLE " + sqlite_ident(table) + " DROP COLUMN " + sqlite_ident(col)))
                    return rc;
                // Later columns move down by one in syscolumns, sysdefaults and syscolauth:
                // dropping column 2 of 4 turns 3 and 4 into 2 and 3. The deletes come before the
                // shifts, as otherwise the old column 3 would be deleted as the new 2.
                std::string n = std::to_string(no);
                if (int32_t rc = exec(c, "DELETE FROM syscolumns WHERE tabid=" + id + " AND colno=" + n +
                                             ";UPDATE syscolumns SET colno = colno - 1 WHERE tabid=" + id +
                                             " AND colno > " + n + ";DELETE FROM sysdefaults WHERE tabid=" + id +
                                             " AND colno=" + n + ";UPDATE sysdefaults SET colno = colno - 1 WHERE "
                                             "tabid=" + id + " AND colno > " + n +
                                             ";DELETE FROM syscolauth WHERE tabid=" + id + " AND colno=" + n +
                                             ";UPDATE syscolauth SET colno = colno - 1 WHERE tabid=" + id +
                                             " AND colno > " + n + ";UPDATE systables SET ncols = ncols - 1 WHERE "
                                             "tabid=" + id))
                    return rc;
                if (!punct_at(t, i, ","))
                    break;
                ++i;
            }
            if (paren) {
                if (!punct_at(t, i, ")"))
                    return set_error(-201);
                ++i;
            }
        } else {
            return set_error(-201);
        }
        if (punct_at(t, i, ","))
            ++i;
        else if (i < t.size())
            return set_error(-201);
    }
    return 0;
}

int32_t rename(Conn &c, const Toks &t, bool column) {
    size_t i = 2;
    std::string table, col, to;
    if (column) {
        // RENAME COLUMN table.column TO name
        if (!name_at(t, i) || !punct_at(t, i + 1, ".") || !name_at(t, i + 2))
            return set_error(-201);
        table = ident_name(t[i]);
        col = ident_name(t[i + 2]);
        // Steps over the three tokens table, dot and column, so both forms continue at TO.
        i += 3;
    } else if (!read_name(t, i, table)) {
        return set_error(-201);
    }
    if (!kw_at(t, i, "to") || !name_at(t, i + 1))
        return set_error(-201);
    to = ident_name(t[i + 1]);
    TableRow r;
    if (!find_table(c, table, r))
        return set_error(-206, -111, table);
    if (column) {
        if (!colno_of(c, r.tabid, col))
            return set_error(-217, 0, col);
        // SQLite also rewrites the name inside the table's indexes and triggers, among them the
        // SERIAL triggers.
        if (int32_t rc = exec(c, "ALTER TABLE " + sqlite_ident(table) + " RENAME COLUMN " + sqlite_ident(col) + " TO " +
                                     sqlite_ident(to)))
            return rc;
        return Q(c.db, "UPDATE syscolumns SET colname = ?1 WHERE tabid = ?2 AND colname = ?3")
            .t(1, to).n(2, r.tabid).t(3, col).run();
    }
    TableRow clash;
    // Looks for a table or view in the catalog, so the clash is reported with the new name as -310
    // before SQLite is asked.
    if (find_table(c, to, clash))
        return set_error(-310, 0, to);
    if (int32_t rc = exec(c, "ALTER TABLE " + sqlite_ident(table) + " RENAME TO " + sqlite_ident(to)))
        return rc;
    if (int32_t rc = Q(c.db, "UPDATE systables SET tabname = ?1 WHERE tabid = ?2").t(1, to).n(2, r.tabid).run())
        return rc;
    return Q(c.db, "UPDATE _ifx_serial SET tabname = ?1 WHERE tabname = ?2").t(1, to).t(2, table).run();
}

int32_t create_view(Conn &c, Stmt &s) {
    const Toks &t = s.toks;
    size_t i = 2;
    std::string name;
    if (!read_name(t, i, name))
        return set_error(-201);
    std::vector<std::string> names;
    if (punct_at(t, i, "(") && !read_col_list(t, i, names))
        return set_error(-201);
    if (!kw_at(t, i, "as"))
        return set_error(-201);
    ++i;
    TableRow clash;
    if (find_table(c, name, clash))
        return set_error(-310, 0, name);
    // the query goes through the same rewriting as any other, from the tokens already read
    Stmt q;
    q.conn = &c;
    // Only the tokens after AS are compiled. The result gives both the SQLite text for the view
    // and the types of its columns.
    q.toks.assign(t.begin() + static_cast<long>(i), t.end());
    if (int32_t rc = compile_tokens(c, q))
        return rc;
    if (q.kind != Kind::Query)
        return set_error(-201);
    // A column list has to name all columns of the query, since names[k] is paired with q.cols[k]
    // below.
    if (!names.empty() && names.size() != q.cols.size())
        return set_error(-201);
    std::string cl = ident_list(names);
    if (int32_t rc = exec(c, "CREATE VIEW " + sqlite_ident(name) + (cl.empty() ? "" : "(" + cl + ")") + " AS " + q.sql))
        return rc;
    int tabid = next_tabid(c);
    std::vector<ColDef> defs;
    // A view gets syscolumns rows like a table, so later statements can find its column types the
    // same way.
    for (size_t k = 0; k < q.cols.size(); ++k) {
        ColDef d;
        d.name = names.empty() ? q.cols[k].name : names[k];
        // The query's type carries the NOT NULL flag in the same number. It is split off here, and
        // catalog_code joins the two again.
        d.type.code = static_cast<int16_t>(q.cols[k].type & ESQL_SQLTYPE_MASK);
        d.type.len = q.cols[k].len;
        d.notnull = (q.cols[k].type & ESQL_SQLNONULL) != 0;
        defs.push_back(d);
    }
    // The V is what drop_table looks for. A view has no storage, so partnum is 0.
    Q ins(c.db, "INSERT INTO systables VALUES(?1, ?2, 0, ?3, ?4, ?5, 0, 0, ?6, 1, 'V', 'P', 0, 0, 0, 0, '', ?7, 0, 0)");
    if (int32_t rc = ins.t(1, name).t(2, c.user).n(3, tabid).n(4, rowsize(defs)).n(5, static_cast<long long>(defs.size()))
                         .t(6, today_iso()).t(7, c.dbname).run())
        return rc;
    if (int32_t rc = insert_columns(c.db, tabid, defs))
        return rc;
    std::string text = s.text;
    Q v(c.db, "INSERT INTO sysviews VALUES(?1, ?2, ?3)");
    // viewtext is 64 characters wide, so the statement is cut into numbered pieces: 150 characters
    // give pieces 0, 1 and 2, the last with 22. A reader has to join them in order of seqno.
    for (size_t k = 0, seq = 0; k < text.size(); k += 64, ++seq)
        if (int32_t rc = v.n(1, tabid).n(2, static_cast<long long>(seq)).t(3, text.substr(k, 64)).run())
            return rc;
    return grant_owner(c, tabid);
}

int32_t create_procedure(Conn &c, Stmt &s) {
    const Toks &t = s.toks;
    size_t i = 1;
    // Skips words between CREATE and the keyword. If neither keyword is found, i ends at the token
    // count and isproc is false.
    while (!kw_at(t, i, "procedure") && !kw_at(t, i, "function") && i < t.size())
        ++i;
    bool isproc = kw_at(t, i, "procedure");
    std::string name;
    int args = 0;
    // The source is checked before anything is stored. The name and argument count used for the
    // catalog row come from this call.
    if (int32_t rc = spl_check(c, t, name, args))
        return rc;
    if (scalar(c.db, "SELECT count(*) FROM sysprocedures WHERE procname = ?1", name))
        return set_error(-673, 0, name);
    // With no procedures yet the maximum is NULL and scalar returns 0, so numbering starts at 1.
    long long procid = scalar(c.db, "SELECT max(procid) FROM sysprocedures") + 1;
    // Parameter 1 is used twice, as the procedure name and as its specific name.
    Q ins(c.db, "INSERT INTO sysprocedures VALUES(?1, ?2, ?3, 'O', 0, 0, 0, 0, ?4, ?5, ?1, '', 'I', 0, '', 'T', "
                "'f', 'f')");
    if (int32_t rc = ins.t(1, name).t(2, c.user).n(3, procid).n(4, args).t(5, isproc ? "t" : "f").run())
        return rc;
    // Pieces of at most 256 characters that never end in a blank: data is a CHAR column, whose
    // trailing blanks a reader loses, and the source is read back as the pieces joined.
    Q b(c.db, "INSERT INTO sysprocbody VALUES(?1, 'T', ?2, ?3)");
    for (size_t k = 0, seq = 0; k < s.text.size(); ++seq) {
        size_t n = std::min<size_t>(256, s.text.size() - k);
        // The last piece is left whole, as nothing follows it. n stays at least 1, so k moves on
        // in each pass even through a long run of blanks.
        while (n > 1 && k + n < s.text.size() && s.text[k + n - 1] == ' ')
            --n;
        if (int32_t rc = b.n(1, procid).n(2, static_cast<long long>(seq)).t(3, s.text.substr(k, n)).run())
            return rc;
        k += n;
    }
    return 0;
}

int32_t drop_procedure(Conn &c, const Toks &t) {
    std::string name;
    long long procid = 0;
    if (int32_t rc = find_dropped(c, t, "SELECT procid FROM sysprocedures WHERE procname = ?1", -674, name, procid))
        return rc;
    std::string id = std::to_string(procid);
    // The body and the privileges hang on the procid and are removed with the procedure. Its
    // number can be given out again if it was the highest.
    return exec(c, "DELETE FROM sysprocbody WHERE procid=" + id + ";DELETE FROM sysprocauth WHERE procid=" + id +
                       ";DELETE FROM sysprocedures WHERE procid=" + id);
}

// ---------------------------------------------------------------- GRANT and REVOKE

struct Priv {
    int pos;        // 1-based position in tabauth
    int colpos;     // position in colauth, 0 when none
    const char *name;
    char letter;
};
// Position 3 of tabauth has no entry, because it holds the star for column-level privileges. Only
// select, update and references have a place in colauth, so only these accept a column list.
const Priv privs[] = {{1, 1, "select", 's'}, {2, 2, "update", 'u'}, {4, 0, "insert", 'i'}, {5, 0, "delete", 'd'},
                      {6, 0, "index", 'x'},  {7, 0, "alter", 'a'},  {8, 3, "references", 'r'}};

int32_t grant_revoke(Conn &c, const Toks &t, bool grant) {
    size_t i = 1;
    // database-level: GRANT DBA|RESOURCE|CONNECT TO users
    if (kw_at(t, i, "dba") || kw_at(t, i, "resource") || kw_at(t, i, "connect")) {
        // The first letter of the keyword is the user type: D, R or C, the same letters
        // build_catalog uses for its first users.
        char type = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i].text[0])));
        i += 2;  // TO / FROM
        for (; i < t.size(); ++i) {
            if (punct_at(t, i, ","))
                continue;
            std::string u = t[i].kind == Tok::String ? unquote(t[i]) : ident_name(t[i]);
            // The old row goes in both cases. GRANT then inserts the new level, so a user has one
            // level at a time, and REVOKE stops here.
            if (int32_t rc = Q(c.db, "DELETE FROM sysusers WHERE username = ?1").t(1, u).run())
                return rc;
            if (grant)
                if (int32_t rc = Q(c.db, "INSERT INTO sysusers VALUES(?1, ?2, 5, NULL, NULL)")
                                     .t(1, u).t(2, std::string(1, type)).run())
                    return rc;
        }
        return 0;
    }
    struct Want {
        const Priv *p;
        // Empty means the privilege covers the whole table.
        std::vector<std::string> cols;
    };
    std::vector<Want> wants;
    if (kw_at(t, i, "all")) {
        ++i;
        if (kw_at(t, i, "privileges"))
            ++i;
        for (const auto &p : privs)
            wants.push_back({&p, {}});
    } else {
        while (i < t.size() && !kw_at(t, i, "on")) {
            const Priv *found = nullptr;
            for (const auto &p : privs)
                if (kw_at(t, i, p.name))
                    found = &p;
            if (!found)
                return set_error(-201);
            ++i;
            Want w{found, {}};
            // A column list after a privilege without a column position, such as INSERT, is an
            // error.
            if (punct_at(t, i, "(") && (!found->colpos || !read_col_list(t, i, w.cols)))
                return set_error(-201);
            wants.push_back(w);
            if (punct_at(t, i, ","))
                ++i;
        }
    }
    if (!kw_at(t, i, "on"))
        return set_error(-201);
    ++i;
    std::string table;
    TableRow r;
    if (int32_t rc = read_table(c, t, i, table, r))
        return rc;
    if (!kw_at(t, i, grant ? "to" : "from"))
        return set_error(-201);
    ++i;
    std::vector<std::string> users;
    bool with_grant = false;
    for (; i < t.size(); ++i) {
        if (punct_at(t, i, ","))
            continue;
        // WITH GRANT closes the list of users, so these words are not read as user names.
        if (kw_at(t, i, "with") && kw_at(t, i + 1, "grant")) {
            with_grant = true;
            break;
        }
        // These words also end the user list. What follows them is not evaluated.
        if (kw_at(t, i, "as") || kw_at(t, i, "cascade") || kw_at(t, i, "restrict"))
            break;
        users.push_back(t[i].kind == Tok::String ? unquote(t[i]) : ident_name(t[i]));
    }
    if (users.empty())
        return set_error(-201);
    for (const auto &u : users) {
        Q q(c.db, "SELECT tabauth FROM systabauth WHERE tabid = ?1 AND grantee = ?2");
        q.n(1, r.tabid).t(2, u);
        // The row is read, changed in place and written back whole, so earlier privileges survive:
        // "su------" plus INSERT becomes "su-i----".
        std::string auth = q.row() ? q.s(0) : "--------";
        // Brings the text to exactly eight places, so that writing by position stays inside the
        // string.
        auth.resize(8, '-');
        for (const auto &w : wants) {
            if (!w.cols.empty()) {
                for (const auto &col : w.cols) {
                    int no = colno_of(c, r.tabid, col);
                    if (!no)
                        return set_error(-217, 0, col);
                    // Column privileges work the same way, with one three-place row per user and
                    // column.
                    Q ca(c.db, "SELECT colauth FROM syscolauth WHERE tabid = ?1 AND grantee = ?2 AND colno = ?3");
                    ca.n(1, r.tabid).t(2, u).n(3, no);
                    std::string cauth = ca.row() ? ca.s(0) : "---";
                    cauth.resize(3, '-');
                    char L = w.p->letter;
                    // Upper case records WITH GRANT OPTION. A REVOKE puts the dash back whichever
                    // case was stored.
                    cauth[static_cast<size_t>(w.p->colpos - 1)] =
                        grant ? (with_grant ? static_cast<char>(std::toupper(L)) : L) : '-';
                    Q(c.db, "DELETE FROM syscolauth WHERE tabid = ?1 AND grantee = ?2 AND colno = ?3")
                        .n(1, r.tabid).t(2, u).n(3, no).run();
                    // A row without any privilege left is not written again.
                    if (cauth != "---")
                        if (int32_t rc = Q(c.db, "INSERT INTO syscolauth VALUES(?1, ?2, ?3, ?4, ?5)")
                                             .t(1, c.user).t(2, u).n(3, r.tabid).n(4, no).t(5, cauth).run())
                            return rc;
                }
                // Counted again after the change, because a REVOKE on one column may leave
                // privileges on others. The star in the third place stays as long as one column
                // row remains.
                long long any = 0;
                {
                    Q cnt(c.db, "SELECT count(*) FROM syscolauth WHERE tabid = ?1 AND grantee = ?2");
                    cnt.n(1, r.tabid).t(2, u);
                    any = cnt.row() ? cnt.i(0) : 0;
                }
                auth[2] = any ? '*' : '-';
            } else {
                char L = w.p->letter;
                auth[static_cast<size_t>(w.p->pos - 1)] =
                    grant ? (with_grant ? static_cast<char>(std::toupper(L)) : L) : '-';
            }
        }
        // The row is replaced, so its grantor becomes the user running this statement. A user left
        // with nothing has no row.
        Q(c.db, "DELETE FROM systabauth WHERE tabid = ?1 AND grantee = ?2").n(1, r.tabid).t(2, u).run();
        if (auth != "--------")
            if (int32_t rc = Q(c.db, "INSERT INTO systabauth VALUES(?1, ?2, ?3, ?4)")
                                 .t(1, c.user).t(2, u).n(3, r.tabid).t(4, auth).run())
                return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- settings and databases

int32_t set_isolation(Conn &, const Toks &t) {
    size_t i = 1;
    if (kw_at(t, i, "transaction"))
        ++i;
    if (!kw_at(t, i, "isolation"))
        return set_error(-201);
    ++i;
    if (kw_at(t, i, "to") || kw_at(t, i, "level"))
        ++i;
    // Covers SET ISOLATION TO and SET TRANSACTION ISOLATION LEVEL in one table. An empty second
    // word marks a level of one word. The level is only checked for a known name, and nothing is
    // stored.
    static const char *levels[][2] = {{"dirty", "read"},      {"committed", "read"}, {"cursor", "stability"},
                                      {"repeatable", "read"}, {"read", "committed"}, {"read", "uncommitted"},
                                      {"serializable", ""}};
    for (auto &l : levels)
        if (kw_at(t, i, l[0]) && (!*l[1] || kw_at(t, i + 1, l[1])))
            return 0;  // SQLite's WAL readers see committed data; every level is served by it
    return set_error(-201);
}

// Seconds of a lock wait as milliseconds; a wait too long to count is a wait without end.
int wait_ms(const std::string &seconds) {
    long long n = 0;
    auto r = std::from_chars(seconds.data(), seconds.data() + seconds.size(), n);
    // INT_MAX / 1000 is 2147483, the largest number of seconds that still fits as milliseconds.
    // 2147484 becomes INT_MAX.
    if (r.ec == std::errc::result_out_of_range || n > INT_MAX / 1000)
        return INT_MAX;
    // Zero gives 0, which means no waiting.
    return r.ec == std::errc() && n > 0 ? static_cast<int>(n * 1000) : 0;
}

int32_t set_lock_mode(Conn &c, const Toks &t) {
    // SET LOCK MODE TO WAIT [seconds] | NOT WAIT
    size_t i = 2;
    if (!kw_at(t, i, "mode") || !kw_at(t, i + 1, "to"))
        return set_error(-201);
    i += 2;
    // NOT WAIT gives 0 and fails at once on a lock, WAIT 5 gives 5000, and WAIT without a number
    // gives INT_MAX, which is more than 24 days.
    int ms;
    if (kw_at(t, i, "not") && kw_at(t, i + 1, "wait"))
        ms = 0;
    else if (kw_at(t, i, "wait"))
        ms = i + 1 < t.size() && t[i + 1].kind == Tok::Number ? wait_ms(t[i + 1].text) : INT_MAX;
    else
        return set_error(-201);
    c.lock_wait_ms = ms;
    if (c.own)
        sqlite3_busy_timeout(c.own, ms);
    // The handle in use can differ from the connection's own one. Both get the timeout, so the
    // setting holds whichever is used next.
    if (c.db && c.db != c.own)
        sqlite3_busy_timeout(c.db, ms);
    return 0;
}

int32_t database_stmt(Conn &c, const Toks &t) {
    if (!name_at(t, 1))
        return set_error(-201);
    return switch_database(c, ident_name(t[1]));
}

int32_t close_database(Conn &c) {
    if (!c.hasdb)
        return set_error(-349);
    // An open transaction or branch has to be ended first, because closing the handle would throw
    // away its changes.
    if (c.in_tx || c.branch)
        return set_error(-1800);
    // Prepared statements belong to the handle, so they are dropped before it is closed.
    drop_statements(c);
    c.temp_tables.clear();
    sqlite3_close_v2(c.own);
    c.own = c.db = nullptr;
    c.use = DbUse{};
    c.hasdb = false;
    c.dbname.clear();
    // The connection must keep a working handle without a database, so an empty one in memory
    // takes its place. c.db is set only once this has opened, and sysmaster is attached to it
    // afterwards.
    if (sqlite3_open_v2(":memory:", &c.own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK)
        return set_error(-908, 0, c.server);
    c.db = c.own;
    attach_sysmaster(c);
    return 0;
}

int32_t create_db_stmt(Conn &c, const Toks &t) {
    size_t i = 2;
    if (!name_at(t, i))
        return set_error(-201);
    std::string name;
    if (!fold_name(ident_name(t[i]), name))
        return set_error(-354, 0, t[i].text);
    ++i;
    // The dbspace after IN is accepted and not used.
    if (kw_at(t, i, "in") && name_at(t, i + 1))
        i += 2;
    // Without WITH the database has no logging. WITH LOG and WITH BUFFERED LOG give the same
    // logged kind, and MODE ANSI turns it into an ANSI database.
    int kind = ESQLCTL_DB_NOLOG;
    if (kw_at(t, i, "with")) {
        ++i;
        if (kw_at(t, i, "buffered"))
            ++i;
        if (!kw_at(t, i, "log"))
            return set_error(-201);
        ++i;
        kind = ESQLCTL_DB_LOG;
        if (kw_at(t, i, "mode") && kw_at(t, i + 1, "ansi")) {
            kind = ESQLCTL_DB_ANSI;
            i += 2;
        }
    }
    // Extra words are refused before anything is created.
    if (i != t.size())
        return set_error(-201);
    if (c.in_tx || c.branch)
        return set_error(-1800);
    // The new database becomes the current one right away, so open work on the old one has to be
    // finished before this point.
    if (int32_t rc = create_database(c.server, name, kind, c.user))
        return set_error(rc, rc == -330 ? -100 : 0, name);
    return switch_database(c, name);
}

int32_t drop_db_stmt(Conn &c, const Toks &t) {
    size_t i = 2;
    std::string name;
    // The name must be the last token, so trailing words make the statement a syntax error and
    // nothing is dropped.
    if (!name_at(t, i) || !fold_name(ident_name(t[i]), name) || i + 1 != t.size())
        return set_error(-201);
    // The current database cannot be dropped. It has to be closed or left first.
    if (c.hasdb && c.dbname == name)
        return set_error(-359, 0, name);
    if (int32_t rc = drop_database(c.server, name))
        return set_error(rc, rc == -425 ? -107 : -111, name);
    return 0;
}

// DDL statements run inside a savepoint, so the catalog rows and the SQLite schema change
// together (and belong to the transaction that is open, if any).
int32_t in_savepoint(Conn &c, Stmt &s) {
    if (!c.hasdb)
        return set_error(-349);
    if (int32_t rc = begin_implicit(c))
        return rc;
    // DDL reads the catalog before it writes, so it takes the write lock first, waiting as set;
    // outside a transaction it is a transaction of its own
    bool own_tx = sqlite3_get_autocommit(c.db);
    if (int32_t rc = before_write(c, s.type))
        return rc;
    if (own_tx)
        if (int32_t rc = exec(c, "BEGIN IMMEDIATE"))
            return rc;
    // Inside a user's transaction this savepoint is what limits the undo to the one statement.
    if (int32_t rc = exec(c, "SAVEPOINT ifx_ddl")) {
        // The transaction opened above must not stay behind when the statement ends here.
        if (own_tx)
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }
    int32_t rc = 0;
    const Toks &t = s.toks;
    switch (s.type) {
    case ESQL_SQ_CRETAB: rc = create_table(c, t); break;
    case ESQL_SQ_DRPTAB: rc = drop_table(c, t, false); break;
    case ESQL_SQ_CREIDX: rc = create_index(c, t); break;
    case ESQL_SQ_DRPIDX: rc = drop_index(c, t); break;
    case ESQL_SQ_ALTER: rc = alter_table(c, t); break;
    case ESQL_SQ_CREVIEW: rc = create_view(c, s); break;
    case ESQL_SQ_DRPVIEW: rc = drop_table(c, t, true); break;
    case ESQL_SQ_GRANT: rc = grant_revoke(c, t, true); break;
    case ESQL_SQ_REVOKE: rc = grant_revoke(c, t, false); break;
    case ESQL_SQ_RENTAB: rc = rename(c, t, false); break;
    case ESQL_SQ_RENCOL: rc = rename(c, t, true); break;
    case ESQL_SQ_CREPROC: rc = create_procedure(c, s); break;
    case ESQL_SQ_DRPPROC: rc = drop_procedure(c, t); break;
    default: rc = set_error(-999); break;
    }
    // COMMIT also closes the savepoint, so it needs no release in that case. If the commit or
    // release itself fails, rc is set and control falls through to the undo below.
    if (!rc && (rc = exec(c, own_tx ? "COMMIT" : "RELEASE ifx_ddl")) == 0) {
        // What was cached from the catalog may describe the old schema, so it is dropped once the
        // change has been kept.
        c.catcache.clear();
        c.cat_version = -1;
        return 0;
    }
    // The error that stopped the statement is saved here and put back after the undo, so the
    // caller sees that one.
    esql_sqlca saved = sqlca();
    // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE, and the user's
    // transaction goes on. For an own transaction autocommit is tested first, because SQLite ends
    // a transaction by itself on some errors and another ROLLBACK would then fail.
    if (!own_tx)
        sqlite3_exec(c.db, "ROLLBACK TO ifx_ddl; RELEASE ifx_ddl", nullptr, nullptr, nullptr);
    else if (!sqlite3_get_autocommit(c.db))
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlca() = saved;
    return rc;
}
} // namespace

int32_t build_catalog(sqlite3 *h, int kind, const std::string &owner) {
    // The transaction begun in this batch covers the inserts that follow as well and ends with the
    // COMMIT at the bottom.
    std::string sql = "BEGIN; CREATE TABLE _ifx_meta(key TEXT PRIMARY KEY, value TEXT);"
                      "CREATE TABLE _ifx_serial(tabname TEXT PRIMARY KEY, last INTEGER);";
    // The parsed definitions are kept for the second loop, which needs them for row sizes, column
    // counts and syscolumns rows.
    std::vector<std::vector<ColDef>> defs;
    for (const auto &ct : catalog) {
        std::vector<ColDef> cols;
        // The definitions are parsed before anything is sent to SQLite, so this exit leaves the
        // database untouched.
        if (!parse_cols(ct.cols, cols))
            return -999;
        sql += "CREATE TABLE " + std::string(ct.name) + "(";
        for (size_t k = 0; k < cols.size(); ++k)
            sql += (k ? ", " : "") + sqlite_coldef(cols[k]);
        sql += ");";
        defs.push_back(cols);
    }
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return -330;
    std::string created = today_iso();
    Q meta(h, "INSERT INTO _ifx_meta VALUES(?1, ?2)");
    meta.t(1, "kind").n(2, kind).run();
    meta.t(1, "owner").t(2, owner).run();
    meta.t(1, "created").t(2, created).run();
    // The catalog lists its own tables like any others, so queries on systables and syscolumns
    // find them too.
    Q tab(h, "INSERT INTO systables VALUES(?1, 'informix', ?2, ?3, ?4, ?5, 0, 0, ?6, 1, 'T', 'R', 0, 0, 0, 0, '', "
             "'', 0, 0)");
    // Index k links a table with its parsed columns, which works because defs was filled in the
    // order of catalog.
    for (size_t k = 0; k < std::size(catalog); ++k) {
        const auto &ct = catalog[k];
        tab.t(1, ct.name).n(2, 0x100000 + ct.tabid).n(3, ct.tabid).n(4, rowsize(defs[k]))
            .n(5, static_cast<long long>(defs[k].size())).t(6, created).run();
        insert_columns(h, ct.tabid, defs[k]);
        // Everyone may read the catalog tables. The other places stay dashes.
        Q(h, "INSERT INTO systabauth VALUES('informix', 'public', ?1, 's-------')").n(1, ct.tabid).run();
    }
    // A marker row and not a table: the name starts with a blank and 99 lies below the range of
    // user tables, so next_tabid still starts at 100.
    tab.t(1, " VERSION").n(2, 0).n(3, 99).n(4, 0).n(5, 0).t(6, created).run();
    // The shared insert writes type T and version 1, which do not fit the marker row, so both are
    // changed afterwards.
    Q(h, "UPDATE systables SET tabtype = ' ', version = 11 WHERE tabid = 99").run();
    // The creator starts as DBA, and public gets C for connect.
    Q(h, "INSERT INTO sysusers VALUES(?1, 'D', 9, NULL, NULL)").t(1, owner).run();
    Q(h, "INSERT INTO sysusers VALUES('public', 'C', 5, NULL, NULL)").run();
    // The result is not checked, because the indexes only speed up lookups. ensure_catalog_indexes
    // can add them later.
    sqlite3_exec(h, catalog_index_sql().c_str(), nullptr, nullptr, nullptr);
    if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return -330;
    }
    return 0;
}

void ensure_catalog_indexes(sqlite3 *h) {
    // only a database of ours, and only when one is missing: making them needs the write lock
    Q have(h, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE '\\_ifx\\_sys%' ESCAPE '\\'");
    // Names are matched by the prefix of the catalog's own indexes, so a user's indexes do not
    // count. -1 stands for a failed query and ends the function below.
    long long n = have.row() ? have.i(0) : -1;
    // The _ifx_meta table, which build_catalog creates, marks a database as ours.
    if (n < 0 || n >= static_cast<long long>(std::size(catalog_indexes)) || scalar(h, "SELECT count(*) FROM sqlite_master WHERE name = '_ifx_meta'") == 0)
        return;
    sqlite3_exec(h, catalog_index_sql().c_str(), nullptr, nullptr, nullptr);  // busy or read-only: next time
}

int32_t unique_violation(Conn &c) {
    // SQLite names the columns ("t.a, t.b"); the catalog knows the index and its constraint
    std::string token = sqlca().sqlerrm, table;
    // On entry the sqlca must still hold SQLite's list of columns. token is a copy because
    // set_error writes a new message later.
    std::vector<int> colnos;
    TableRow r;
    for (size_t at = 0; at < token.size();) {
        // For "t.a, t.b" the first pass finds the dot at 1 and the comma at 3, takes table t and
        // column a, and goes on at 5, past the comma and the blank.
        size_t comma = token.find(',', at), dot = token.find('.', at);
        size_t end = comma == std::string::npos ? token.size() : comma;
        // Text without a dot in this part is not a column list, so it is reported as it stands.
        if (dot == std::string::npos || dot > end)
            return set_error(-239, -100, token);
        table = token.substr(at, dot - at);
        // The table is looked up for the first column only, as the columns of one violation share
        // a table. A temp table has no systables row and ends here with SQLite's own text.
        if (colnos.empty() && !find_table(c, table, r))
            return set_error(-239, -100, token);
        int no = colno_of(c, r.tabid, token.substr(dot + 1, end - dot - 1));
        if (!no)
            return set_error(-239, -100, token);
        colnos.push_back(no);
        at = end + (end < token.size() ? 2 : 0);
    }
    // Both lists are sorted, so an index matches by its set of columns, whatever their order or
    // direction.
    std::sort(colnos.begin(), colnos.end());
    Q ix(c.db, "SELECT * FROM sysindexes WHERE tabid = ?1 AND idxtype = 'U'");
    ix.n(1, r.tabid);
    while (ix.row()) {
        std::vector<int> parts;
        for (int k = 0; k < 16; ++k)
            if (long long p = ix.i(5 + k))
                parts.push_back(static_cast<int>(p < 0 ? -p : p));
        std::sort(parts.begin(), parts.end());
        if (parts != colnos)
            continue;
        std::string idx = ix.s(0);
        Q k(c.db, "SELECT owner, constrname FROM sysconstraints WHERE idxname = ?1 AND constrtype IN ('P', 'U')");
        k.t(1, idx);
        // An index that backs a primary key or unique constraint is reported as -268 with owner
        // and constraint name. A plain unique index gives -239 with the index name.
        if (k.row())
            return set_error(-268, -100, k.s(0) + "." + k.s(1));
        return set_error(-239, -100, idx);
    }
    return set_error(-239, -100, token);
}

int32_t select_into_temp(Conn &c, Stmt &s, const esql_sqlda *in) {
    const std::string &table = s.temp_table;
    TableRow existing;
    if (c.temp_tables.count(table) || find_table(c, table, existing))
        return set_error(-310, 0, table);
    std::string body;
    std::vector<ColInfo> cols;
    for (const auto &ci : s.temp_cols) {
        ColInfo d = ci;
        // The new table accepts nulls even where the source column did not, so the flag is taken
        // off before the type is stored.
        d.type = static_cast<int16_t>(d.type & ~ESQL_SQLNONULL);
        // Two result columns of the same name cannot become one table, so the query has to rename
        // one of them.
        for (const auto &o : cols)
            if (o.name == d.name)
                return set_error(-328, 0, d.name);
        body += (body.empty() ? "" : ", ") + sqlite_ident(d.name) + " " + sqlite_affinity(d.type);
        cols.push_back(d);
    }
    // The table is created from the known column types and filled afterwards, so its affinities
    // follow the Informix types and not what SQLite would derive from the query.
    if (int32_t rc = exec(c, "CREATE TEMP TABLE " + sqlite_ident(table) + "(" + body + ")"))
        return rc;
    std::string sql = "INSERT INTO temp." + sqlite_ident(table) + " " + s.sql;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr);
    int32_t e = rc == SQLITE_OK ? bind_inputs(st, in, s.params) : sqlite_error(c.db, rc);
    // An INSERT returns no rows, so one step does all the work and anything but SQLITE_DONE is a
    // failure.
    if (e == 0 && (rc = sqlite3_step(st)) != SQLITE_DONE)
        e = sqlite_error(c.db, rc);
    sqlite3_finalize(st);
    if (e) {
        // The DROP may set an error of its own, so the one that matters is kept and put back after
        // it.
        esql_sqlca saved = sqlca();
        exec(c, "DROP TABLE temp." + sqlite_ident(table));
        sqlca() = saved;
        return e;
    }
    // Registered only once the rows are in, so a failed statement leaves the name free.
    c.temp_tables[table] = cols;
    int64_t rows = sqlite3_changes64(c.db);
    // The count is written after the clear, which would otherwise wipe it. The third sqlerrd entry
    // is where a program reads the number of rows processed.
    sqlca_clear();
    sqlca().sqlerrd[2] = static_cast<int32_t>(rows);
    return 0;
}

int32_t run_special(Conn &c, Stmt &s) {
    switch (s.type) {
    case ESQL_SQ_BEGWORK: return tx_begin(c);
    case ESQL_SQ_COMMIT: return tx_commit(c);
    case ESQL_SQ_ROLLBACK: return tx_rollback(c);
    case ESQL_SQ_DATABASE: return database_stmt(c, s.toks);
    case ESQL_SQ_CLSDB: return close_database(c);
    case ESQL_SQ_CREADB: return create_db_stmt(c, s.toks);
    case ESQL_SQ_DROPDB: return drop_db_stmt(c, s.toks);
    case ESQL_SQ_SETISOL: return set_isolation(c, s.toks);
    case ESQL_SQ_SETLOCK: return set_lock_mode(c, s.toks);
    // These are accepted without effect, but still need an open database.
    case ESQL_SQ_SET: case ESQL_SQ_LOCK: case ESQL_SQ_UNLOCK: case ESQL_SQ_UPDSTATS:
        return c.hasdb ? 0 : set_error(-349);
    case ESQL_SQ_CRESYN: case ESQL_SQ_DRPSYN:
        // Synonyms are refused as not supported and never reach the DDL path.
        return set_error(-999);
    default:
        // Types not listed above are taken as DDL. A type in_savepoint does not know either ends
        // there with -999 and is rolled back.
        return in_savepoint(c, s);
    }
}

} // namespace ifx::esql
