// Statement compilation: classification, the rewrite rules from Informix SQL to SQLite,
// the server's checks, and the description of result columns and parameter markers.
#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "spl.h"
#include "translate.h"

namespace ifx::esql {

// Turns Informix SQL text into a prepared SQLite statement or an Informix error code. compile
// makes the tokens; compile_tokens classifies them, runs the rewrite rules in order, has the
// result translated and prepares it. Statements of Kind::Special end after classification, or
// after the procedure checks, with nothing prepared here. Rules and column description look tables
// up through table_columns, which caches the catalog in the connection, and sqlite_error maps
// SQLite failures to the server's codes. Quoted identifiers depend on DELIMIDENT, which counts
// only when it is exactly "y" or "Y".
bool delimident() {
    const char *d = getenv("DELIMIDENT");
    return d && (d[0] == 'y' || d[0] == 'Y') && d[1] == 0;
}

namespace {

using Toks = std::vector<Token>;

Token make(Tok k, std::string text, bool space = true) {
    Token t;
    t.kind = k;
    t.text = std::move(text);
    t.space = space;
    return t;
}

// type is the server's statement number, or -1 for a statement that is not recognised, which
// compile_tokens answers with -201.
struct Classified {
    int type;
    Kind kind;
};

// Statements told by their first word alone.
struct FirstWord {
    const char *word;
    int type;
};
constexpr FirstWord first_words[] = {
    {"begin", ESQL_SQ_BEGWORK}, {"commit", ESQL_SQ_COMMIT}, {"rollback", ESQL_SQ_ROLLBACK},
    {"database", ESQL_SQ_DATABASE}, {"alter", ESQL_SQ_ALTER}, {"grant", ESQL_SQ_GRANT},
    {"revoke", ESQL_SQ_REVOKE}, {"lock", ESQL_SQ_LOCK}, {"unlock", ESQL_SQ_UNLOCK}};

// CREATE and DROP by the kind of object they name.
struct ObjectWord {
    const char *word;
    int create, drop;
};
constexpr ObjectWord object_words[] = {
    {"database", ESQL_SQ_CREADB, ESQL_SQ_DROPDB},     {"table", ESQL_SQ_CRETAB, ESQL_SQ_DRPTAB},
    {"index", ESQL_SQ_CREIDX, ESQL_SQ_DRPIDX},        {"view", ESQL_SQ_CREVIEW, ESQL_SQ_DRPVIEW},
    {"procedure", ESQL_SQ_CREPROC, ESQL_SQ_DRPPROC},  {"function", ESQL_SQ_CREPROC, ESQL_SQ_DRPPROC},
    {"synonym", ESQL_SQ_CRESYN, ESQL_SQ_DRPSYN}};

Classified classify(const Toks &t) {
    auto k = [&](size_t i, const char *w) { return kw_at(t, i, w); };
    // Searches the whole statement, since CURRENT OF stands at its end, in the WHERE clause. The
    // test i + 1 < t.size() also holds for short lists, where t.size() - 1 could wrap around.
    auto current_of = [&] {
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (k(i, "current") && k(i + 1, "of"))
                return true;
        return false;
    };
    if (t.empty())
        return {-1, Kind::Special};
    // Looks through one opening parenthesis, as in (SELECT ...) UNION (SELECT ...). With two in
    // front the statement is not recognised.
    if (k(0, "select") || (punct_at(t, 0, "(") && k(1, "select")))
        return {ESQL_SQ_SELECT, Kind::Query};
    if (k(0, "insert"))
        return {ESQL_SQ_INSERT, Kind::Dml};
    // UPDATE STATISTICS changes no rows, so it is kept out here and caught by the next test.
    if (k(0, "update") && !k(1, "statistics"))
        return {current_of() ? ESQL_SQ_UPDCURR : ESQL_SQ_UPDATE, Kind::Dml};
    if (k(0, "update"))
        return {ESQL_SQ_UPDSTATS, Kind::Special};
    if (k(0, "delete"))
        return {current_of() ? ESQL_SQ_DELCURR : ESQL_SQ_DELETE, Kind::Dml};
    for (const FirstWord &w : first_words)
        if (k(0, w.word))
            return {w.type, Kind::Special};
    if (k(0, "close") && k(1, "database"))
        return {ESQL_SQ_CLSDB, Kind::Special};
    if (k(0, "create") || k(0, "drop")) {
        bool cr = k(0, "create");
        size_t i = 1;
        // Steps over the words that may stand before the object: in CREATE UNIQUE CLUSTER INDEX, i
        // goes from 1 to 3 and rests on INDEX.
        while (k(i, "unique") || k(i, "distinct") || k(i, "cluster") || k(i, "temp") || k(i, "raw") ||
               k(i, "standard") || k(i, "or") || k(i, "replace") || k(i, "public") || k(i, "private"))
            ++i;
        for (const ObjectWord &w : object_words)
            if (k(i, w.word))
                return {cr ? w.create : w.drop, Kind::Special};
        return {-1, Kind::Special};
    }
    if (k(0, "rename"))
        return {k(1, "column") ? ESQL_SQ_RENCOL : ESQL_SQ_RENTAB, Kind::Special};
    // The tests for SET go from the particular to the general. The bare one has to come last, or
    // it would take isolation and lock mode as well.
    if (k(0, "set") && (k(1, "isolation") || (k(1, "transaction") && k(2, "isolation"))))
        return {ESQL_SQ_SETISOL, Kind::Special};
    if (k(0, "set") && k(1, "lock"))
        return {ESQL_SQ_SETLOCK, Kind::Special};
    if (k(0, "set"))
        return {ESQL_SQ_SET, Kind::Special};
    if (k(0, "execute") && (k(1, "procedure") || k(1, "function")))
        return {ESQL_SQ_EXECPROC, Kind::Special};
    return {-1, Kind::Special};
}

// ---------------------------------------------------------------- rewrite rules
// Each rule turns the token list into a new one; rules run in order, so the wider dialect
// comes in as more rules.

struct RewriteCtx {
    // Rules need the connection for catalog lookups and the statement to record what they remove,
    // such as for_update.
    Conn &c;
    Stmt &s;
};
using Rule = void (*)(RewriteCtx &, Toks &);

// Passes over the owner at i and its dot: the name after them takes the owner's leading space.
void skip_owner(Toks &t, size_t &i) {
    // Leaves i on the dot, so that the ++i of the caller's loop moves on to the name and neither
    // owner nor dot is copied. In "from joe.orders" the name orders takes the space that stood
    // before joe. The caller must have checked that dot and name exist.
    bool space = t[i].space;
    i += 1;
    t[i + 1].space = space;
}

// Answers false for an index past the end, so callers can look ahead without a check of their own.
bool is_name(const Toks &t, size_t i) { return i < t.size() && (t[i].kind == Tok::Ident || t[i].kind == Tok::QIdent); }

// An owner before a name: plain, "quoted" or 'quoted'.
bool is_owner(const Toks &t, size_t i) { return is_name(t, i) || (i < t.size() && t[i].kind == Tok::String); }

// Whether the owner token names the owner of table as Informix compares owners: a quoted owner
// as written, a plain one folded. A table the catalog does not hold (a TEMP table, an unknown
// name) leaves the owner unchecked.
bool owner_matches(Conn &c, const Token &owner, const std::string &table) {
    if (c.temp_tables.count(table))
        return true;
    sqlite3_stmt *q = nullptr;
    // Also the answer when the query cannot be prepared: only a stored owner that differs makes a
    // mismatch.
    bool match = true;
    if (sqlite3_prepare_v2(c.db, "SELECT owner FROM main.systables WHERE tabname = ?1", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(q) == SQLITE_ROW) {
            const char *o = reinterpret_cast<const char *>(sqlite3_column_text(q, 0));
            std::string stored = o ? o : "";
            // Trailing blanks are dropped from the stored owner, so that "joe   " equals joe.
            while (!stored.empty() && stored.back() == ' ')
                stored.pop_back();
            match = stored == ident_name(owner);
        }
    }
    sqlite3_finalize(q);
    return match;
}

// db:table, db@server:table, sysmaster:table, 'owner'.name and owner.table.column (each part
// plain or quoted, the column also *). An owner that does not own its table stays, so that the
// name is not found.
void rule_qualifiers(RewriteCtx &ctx, Toks &t) {
    Toks out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        // A token behind a dot continues a name already begun, so it cannot be a database or owner
        // prefix itself.
        bool after_dot = i > 0 && punct_at(t, i - 1, ".");
        // database prefix
        if (t[i].kind == Tok::Ident) {
            // Moves j to where the colon must be. In stores@srv:orders with stores at i, the @ is
            // at i + 1 and j ends at i + 3; without a server it stays at i + 1.
            size_t j = i + 1;
            if (punct_at(t, j, "@") && j + 1 < t.size() && t[j + 1].kind == Tok::Ident)
                j += 2;
            if (punct_at(t, j, ":") && !after_dot) {
                bool sm = is_kw(t[i], "sysmaster");
                // Only sysmaster survives as a qualifier: sysmaster:sysdatabases becomes
                // sysmaster.sysdatabases, the form SQLite uses for an attached database. Any other
                // database name is dropped, and the table is looked for in the current one.
                if (sm) {
                    out.push_back(make(Tok::Ident, "sysmaster", t[i].space));
                    out.push_back(make(Tok::Punct, ".", false));
                }
                bool space = t[i].space;
                // Rests on the colon; the loop's ++i then goes on to the name, or to its owner if
                // that has to stay.
                i = j;
                // the owner that may follow (the sysmaster tables have no catalog rows)
                if (is_owner(t, i + 1) && punct_at(t, i + 2, ".") && is_name(t, i + 3) &&
                    (sm || owner_matches(ctx.c, t[i + 1], ident_name(t[i + 3]))))
                    i += 2;
                // The name inherits the space of the dropped database name. For sysmaster the new
                // token already carries it.
                if (!sm && i + 1 < t.size())
                    t[i + 1].space = space;
                continue;
            }
        }
        if (!after_dot && is_owner(t, i) && punct_at(t, i + 1, ".") && is_name(t, i + 2)) {
            // owner.table.column: never a name of two parts, so the first is the owner
            bool three = punct_at(t, i + 3, ".") && (is_name(t, i + 4) || punct_at(t, i + 4, "*")) &&
                         !punct_at(t, i + 5, ".");
            // With two parts and a plain first one, as in joe.orders, this could also be
            // table.column, so it is left to rule_owner_tables, which knows the position. A string
            // token cannot be a table, so it is enough by itself.
            if ((three || t[i].kind == Tok::String) && owner_matches(ctx.c, t[i], ident_name(t[i + 2]))) {
                skip_owner(t, i);
                continue;
            }
        }
        out.push_back(t[i]);
    }
    t.swap(out);
}

// owner.table in a FROM list (also after OUTER), INTO, UPDATE or TABLE position; the owner
// plain or "quoted". A table-qualified column there keeps its table: a name that is a table is
// never taken for an owner.
void rule_owner_tables(RewriteCtx &ctx, Toks &t) {
    Toks out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        // Takes names of exactly two parts, in places where a table may stand. A comma or ON can
        // come before a column as well, so the place alone does not settle it.
        if (is_name(t, i) && punct_at(t, i + 1, ".") && is_name(t, i + 2) && !punct_at(t, i + 3, ".") && i > 0 &&
            (is_kw(t[i - 1], "from") || is_kw(t[i - 1], "join") || is_kw(t[i - 1], "into") ||
             is_kw(t[i - 1], "update") || is_kw(t[i - 1], "table") || is_kw(t[i - 1], "on") ||
             is_kw(t[i - 1], "outer") || punct_at(t, i - 1, ",") ||
             (punct_at(t, i - 1, "(") && kw_at(t, i - 2, "outer")))) {
            std::string owner = ident_name(t[i]);
            std::string table = ident_name(t[i + 2]);
            // The catalog decides between owner.table and table.column. In orders.num the first
            // part is a table, so the pair stays. In joe.orders joe is no table and orders is one,
            // so joe is dropped if the table is his.
            if (!table_columns(ctx.c, owner) && table_columns(ctx.c, table) && owner_matches(ctx.c, t[i], table)) {
                skip_owner(t, i);
                continue;
            }
        }
        out.push_back(t[i]);
    }
    t.swap(out);
}

// A query FOR UPDATE (a cursor whose rows WHERE CURRENT OF can name); FOR READ ONLY. SQLite
// locks whole databases anyway.
void rule_for_update(RewriteCtx &ctx, Toks &t) {
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (is_kw(t[i], "for") && (is_kw(t[i + 1], "update") || (is_kw(t[i + 1], "read") && kw_at(t, i + 2, "only")))) {
            ctx.s.for_update = is_kw(t[i + 1], "update");
            // Cuts everything from FOR to the end, so the column list of FOR UPDATE OF goes too.
            t.resize(i);
            return;
        }
}

// (SELECT ...) UNION (SELECT ...): SQLite takes the members of a compound without parentheses.
void rule_compound_parens(RewriteCtx &, Toks &t) {
    // Parentheses are only marked in this pass and removed in the next, so that the positions from
    // closing_paren stay right.
    std::vector<bool> drop(t.size(), false);
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (punct_at(t, i, "(")) {
            // A member starts the statement or follows a set operator at depth 0. The subquery in
            // IN (SELECT ...) follows another word and keeps its parentheses.
            bool member = depth == 0 && kw_at(t, i + 1, "select") &&
                          (i == 0 || is_kw(t[i - 1], "union") || is_kw(t[i - 1], "all") ||
                           is_kw(t[i - 1], "intersect") || is_kw(t[i - 1], "except"));
            if (member) {
                size_t j = closing_paren(t, i);
                if (j < t.size()) {
                    // The opening parenthesis is not counted in depth, so its partner is marked
                    // too and passed over by the count below. Otherwise depth would fall to -1 and
                    // later members would be missed.
                    drop[i] = drop[j] = true;
                    continue;  // the member's own tokens are at depth 0 from here
                }
            }
            ++depth;
        } else if (punct_at(t, i, ")") && !drop[i]) {
            --depth;
        }
    }
    Toks out;
    out.reserve(t.size());
    // The token behind a removed parenthesis gets a space, so that (select a)union(select b) does
    // not run its words together.
    for (size_t i = 0; i < t.size(); ++i)
        if (!drop[i])
            out.push_back(t[i]);
        else if (i + 1 < t.size())
            t[i + 1].space = true;
    t.swap(out);
}

// The token rules; the translation (translate.h) then writes the statement for SQLite.
constexpr Rule rules[] = {rule_qualifiers, rule_owner_tables, rule_for_update, rule_compound_parens};

// Result columns the translation could not type: the column SQLite read them from, else
// VARCHAR(255).
void describe_untyped(Conn &c, Stmt &s) {
    // The hidden columns stand last, so leaving them off the count keeps them out of the
    // description.
    int n = sqlite3_column_count(s.st) - s.hidden;
    if (n < 0)
        n = 0;
    // If the translation described a different number of columns, its list cannot be matched by
    // position. It is dropped whole, and type -1 has each column worked out below.
    if (static_cast<int>(s.cols.size()) != n)
        s.cols.assign(static_cast<size_t>(n), ColInfo{"", -1, 0});
    for (int i = 0; i < n; ++i) {
        ColInfo &ci = s.cols[static_cast<size_t>(i)];
        if (ci.type >= 0)
            continue;
        // SQLite answers null here for an expression, which then keeps the VARCHAR(255) set below.
        // These functions need an SQLite built with SQLITE_ENABLE_COLUMN_METADATA.
        const char *tab = sqlite3_column_table_name(s.st, i);
        const char *col = sqlite3_column_origin_name(s.st, i);
        const char *dbn = sqlite3_column_database_name(s.st, i);
        // Saved because ci is overwritten below. It is put back at the end, so a name given by the
        // translation wins over that of the source column.
        std::string alias = ci.name;
        ci = ColInfo{"(expression)", ESQL_SQLVCHAR, 255};
        if (tab && col) {
            const std::vector<ColInfo> *cols =
                dbn && std::strcmp(dbn, "sysmaster") == 0 ? &sysmaster_columns() : table_columns(c, lower(tab));
            std::string name = lower(col);
            ci.name = name;
            if (cols)
                for (const auto &x : *cols)
                    if (x.name == name)
                        ci = x;
        }
        if (!alias.empty() && alias != "(expression)")
            ci.name = alias;
    }
}

} // namespace

int32_t sqlite_error(sqlite3 *h, int rc, int stmt_type) {
    std::string msg = h ? sqlite3_errmsg(h) : "";
    if (int32_t e = function_error(msg.c_str()))  // raised by one of the server's SQL functions
        return set_error(e);
    // The extended code tells the kinds of constraint apart. Without a handle there is only rc,
    // and msg is empty.
    int ext = h ? sqlite3_extended_errcode(h) : rc;
    // Returns what follows prefix in the message, without "main.": "no such table: main.orders"
    // gives orders. An empty result means the prefix is absent, which the tests below use as "no
    // match".
    auto after = [&](const char *prefix) -> std::string {
        size_t p = msg.find(prefix);
        if (p == std::string::npos)
            return "";
        std::string r = msg.substr(p + std::strlen(prefix));
        if (r.rfind("main.", 0) == 0)
            r = r.substr(5);
        return r;
    };
    // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE is 2067 = 8 * 256 + 19, and 19 is
    // SQLITE_CONSTRAINT.
    int prim = ext & 0xFF;
    if (prim == SQLITE_BUSY || prim == SQLITE_LOCKED)
        return set_error(-243, -107);
    if (prim == SQLITE_CONSTRAINT) {
        if (ext == SQLITE_CONSTRAINT_NOTNULL)
            return set_error(-391, 0, after("failed: "));
        if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
            return set_error(-239, -100, after("failed: "));
        if (ext == SQLITE_CONSTRAINT_FOREIGNKEY)
            return set_error(-691, -111);
        if (ext == SQLITE_CONSTRAINT_CHECK)
            return set_error(-530, 0, after("failed: "));
        return set_error(-271);
    }
    // SQLITE_ERROR covers many mistakes, so the wording of the message decides. These texts must
    // match those of the SQLite in use; an unknown one ends as the general -201.
    if (prim == SQLITE_ERROR) {
        std::string x;
        if (!(x = after("no such table: ")).empty())
            return set_error(-206, -111, x);
        if (!(x = after("no such column: ")).empty() || !(x = after("has no column named ")).empty())
            return set_error(-217, 0, x);
        if (!(x = after("ambiguous column name: ")).empty())
            return set_error(-324, 0, x);
        if (!(x = after("no such index: ")).empty())
            return set_error(-319, 0, x);
        if (msg.find("already exists") != std::string::npos) {
            // The first word is the kind of object and the text up to " already" is its name. For
            // "table orders already exists" q is 5 and " already" is at 12, so the name is the 12
            // - 5 - 1 = 6 characters from 6 on.
            size_t q = msg.find(' ');
            std::string kind = msg.substr(0, q);
            std::string name = msg.substr(q + 1, msg.find(" already") - q - 1);
            return set_error(kind == "index" ? -316 : -310, 0, name);
        }
        if (!(x = after("duplicate column name: ")).empty())
            return set_error(-328, 0, x);
        if ((msg.find(" values for ") != std::string::npos && msg.find("columns") != std::string::npos) ||
            msg.find("values were supplied") != std::string::npos)
            return set_error(-236);
        if (msg.find("no such function") != std::string::npos)
            return set_error(-674, 0, after("no such function: "));
        return set_error(-201);
    }
    if (prim == SQLITE_MISMATCH || prim == SQLITE_RANGE)
        return set_error(-1213);
    return storage_error(h, ext, stmt_type);
}

const std::vector<ColInfo> *table_columns(Conn &c, const std::string &table) {
    if (!c.db || table.empty())
        return nullptr;
    // Looked up before the catalog, so a temporary table hides a catalog table of the same name.
    if (auto tt = c.temp_tables.find(table); tt != c.temp_tables.end())
        return &tt->second;
    // reload after any schema change of this handle
    // (other connections' commits move data_version, this handle's DDL the schema version)
    sqlite3_stmt *vs = nullptr;
    // Joins both counters in one number: schema 3 and data 5 give 3 * 7919 + 5 = 23762. The factor
    // keeps a small step in one from cancelling a step in the other. It stays 0 if they cannot be
    // read.
    int version = 0;
    if (sqlite3_prepare_v2(c.db, "SELECT * FROM pragma_schema_version, pragma_data_version", -1, &vs, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(vs) == SQLITE_ROW)
        version = sqlite3_column_int(vs, 0) * 7919 + sqlite3_column_int(vs, 1);
    sqlite3_finalize(vs);
    if (version != c.cat_version) {
        // Drops every cached table at once, so column lists returned earlier are no longer valid
        // after this.
        c.catcache.clear();
        c.cat_version = version;
    }
    auto it = c.catcache.find(table);
    if (it == c.catcache.end()) {
        std::vector<ColInfo> cols;
        sqlite3_stmt *st = nullptr;
        if (c.hasdb &&
            sqlite3_prepare_v2(c.db,
                               "SELECT c.colname, c.coltype, c.collength FROM syscolumns c, systables t "
                               "WHERE t.tabname = ?1 AND c.tabid = t.tabid ORDER BY c.colno",
                               -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                ColInfo ci;
                ci.name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                ci.type = described_coltype(sqlite3_column_int(st, 1));
                ci.len = sqlite3_column_int(st, 2);
                cols.push_back(ci);
            }
        }
        sqlite3_finalize(st);
        it = c.catcache.emplace(table, std::move(cols)).first;
    }
    // An unknown table is cached as an empty list, which saves the next lookup, and is answered as
    // null. The pointer leads into the cache, so callers must not keep it across a schema change.
    return it->second.empty() ? nullptr : &it->second;
}

int32_t refresh_sysmaster(Conn &c) {
    if (!c.online)
        return 0;
    sqlite3 *h = c.db;
    // The rows are thrown away and built anew on each call, so they follow the files in the
    // server's directory. The result is not looked at here: if the table could not be made,
    // preparing the INSERT below fails and reports it.
    sqlite3_exec(h,
                 "CREATE TABLE IF NOT EXISTS sysmaster.sysdatabases(name TEXT, partnum INTEGER, owner TEXT, "
                 "created TEXT, is_logging INTEGER, is_buff_log INTEGER, is_ansi INTEGER, is_nls INTEGER, "
                 "flags INTEGER); DELETE FROM sysmaster.sysdatabases;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    if (sqlite3_prepare_v2(h, "INSERT INTO sysmaster.sysdatabases VALUES(?1, ?2, ?3, ?4, ?5, 0, ?6, 0, 0)", -1, &ins,
                           nullptr) != SQLITE_OK)
        return sqlite_error(h, SQLITE_ERROR);
    std::string dir = server_dir(c.server);
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name, folded;
            // Requiring more than 6 characters leaves a name before the suffix: "stores.ifxdb"
            // gives stores, and a file called just ".ifxdb" is passed over.
            if (n.size() > 6 && n.compare(n.size() - 6, 6, ".ifxdb") == 0 && fold_name(n.substr(0, n.size() - 6), folded))
                names.push_back(folded);
        }
        closedir(d);
    }
    // Numbers are given in the order the directory is read, so a database may have another partnum
    // after the next refill.
    int part = 0x100000;
    for (const auto &n : names) {
        sqlite3 *dbh = nullptr;
        // Opened read-only and not through a symbolic link. A file that cannot be opened gets no
        // row, and the others are still listed.
        if (sqlite3_open_v2(db_path(c.server, n).c_str(), &dbh, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) ==
            SQLITE_OK) {
            int kind = read_db_kind(dbh);
            std::string owner = "informix", created;
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(dbh, "SELECT key, value FROM _ifx_meta", -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) {
                    std::string k = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                    const char *v = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
                    if (k == "owner" && v)
                        owner = v;
                    if (k == "created" && v)
                        created = v;
                }
            sqlite3_finalize(st);
            // A file whose kind cannot be told is left out of the list.
            if (kind >= 0) {
                sqlite3_bind_text(ins, 1, n.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(ins, 2, part++);
                sqlite3_bind_text(ins, 3, owner.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 4, created.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(ins, 5, kind != ESQLCTL_DB_NOLOG);
                sqlite3_bind_int(ins, 6, kind == ESQLCTL_DB_ANSI);
                sqlite3_step(ins);
                // A statement that has been stepped must be reset before it takes new values;
                // otherwise the binds for the next database would fail.
                sqlite3_reset(ins);
            }
        }
        // Called after a failed open as well, because SQLite usually hands out a handle then too,
        // and it has to be closed.
        sqlite3_close(dbh);
    }
    sqlite3_finalize(ins);
    return 0;
}

int32_t compile(Conn &c, Stmt &s) {
    if (!tokenize(s.text, delimident(), s.toks))
        return set_error(-201);
    return compile_tokens(c, s);
}

int32_t compile_tokens(Conn &c, Stmt &s) {
    if (s.toks.empty())
        return set_error(-201);
    // One closing semicolon is allowed. If it was the whole statement, the list is now empty and
    // classify answers -1, which gives -201.
    if (punct_at(s.toks, s.toks.size() - 1, ";"))
        s.toks.pop_back();
    Classified k = classify(s.toks);
    if (k.type < 0)
        return set_error(-201);
    s.type = k.type;
    s.kind = k.kind;
    s.markers = 0;
    for (const auto &t : s.toks) {
        if (t.kind == Tok::Marker)
            ++s.markers;
        if (is_kw(t, "sysmaster"))
            s.sysmaster = true;
    }
    // procedures are checked when prepared, and a call resolves its procedure then
    if ((s.type == ESQL_SQ_EXECPROC || s.type == ESQL_SQ_CREPROC) && !c.hasdb)
        return set_error(-349);
    if (s.type == ESQL_SQ_EXECPROC)
        return spl_prepare_call(c, s);
    if (s.type == ESQL_SQ_CREPROC) {
        std::string name;
        int nargs = 0;
        return spl_check(c, s.toks, name, nargs);
    }
    // type, kind and markers are set by now, and no SQLite statement is made for these.
    if (s.kind == Kind::Special)
        return 0;
    if (!c.hasdb)
        return set_error(-349);
    // The rules change a copy, so s.toks keeps the statement as it was written, apart from the
    // closing semicolon.
    Toks out = s.toks;
    RewriteCtx ctx{c, s};
    for (Rule r : rules)
        r(ctx, out);
    if (int32_t rc = translate(c, s, out))
        return rc;
    // sysmaster tables exist only once filled
    if (s.kind == Kind::Query && s.sysmaster)
        if (int32_t rc = refresh_sysmaster(c))
            return rc;
    // Compiling again first frees the SQLite statement of the previous time. The pointer is
    // cleared so that a failure below leaves no freed statement behind.
    if (s.st)
        sqlite3_finalize(s.st);
    s.st = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(c.db, s.sql.c_str(), static_cast<int>(s.sql.size()), &s.st, &tail);
    if (rc != SQLITE_OK) {
        s.st = nullptr;
        return sqlite_error(c.db, rc);
    }
    // a second statement after ";" would be dropped unseen: refuse the text instead
    while (tail && *tail == ' ')
        ++tail;
    if (tail && *tail) {
        sqlite3_finalize(s.st);
        s.st = nullptr;
        return set_error(-201);
    }
    s.st_db = c.db;
    if (s.kind == Kind::Query) {
        // Has to follow the prepare, since it asks SQLite about the finished statement. A query
        // that fills a temporary table is described too, because its columns become those of the
        // table.
        describe_untyped(c, s);
        if (!s.temp_table.empty())
            s.temp_cols = std::move(s.cols);  // it makes a table and returns no rows
    }
    return 0;
}

} // namespace ifx::esql
