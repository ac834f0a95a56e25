// Statement compilation: classification, the rewrite rules from Informix SQL to SQLite,
// the server's checks, and the description of result columns and parameter markers.
#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "spl.h"

namespace ifx::esql {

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
    auto current_of = [&] {
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (k(i, "current") && k(i + 1, "of"))
                return true;
        return false;
    };
    if (t.empty())
        return {-1, Kind::Special};
    if (k(0, "select") || (punct_at(t, 0, "(") && k(1, "select")))
        return {ESQL_SQ_SELECT, Kind::Query};
    if (k(0, "insert"))
        return {ESQL_SQ_INSERT, Kind::Dml};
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
    Conn &c;
    Stmt &s;
};
using Rule = void (*)(RewriteCtx &, Toks &);

// Passes over the owner at i and its dot: the name after them takes the owner's leading space.
void skip_owner(Toks &t, size_t &i) {
    bool space = t[i].space;
    i += 1;
    t[i + 1].space = space;
}

// db:table, db@server:table, sysmaster:table and owner.table / "owner".table / 'owner'.table.
void rule_qualifiers(RewriteCtx &, Toks &t) {
    Toks out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        // database prefix
        if (t[i].kind == Tok::Ident) {
            size_t j = i + 1;
            if (punct_at(t, j, "@") && j + 1 < t.size() && t[j + 1].kind == Tok::Ident)
                j += 2;
            if (punct_at(t, j, ":") && !(i > 0 && punct_at(t, i - 1, "."))) {
                bool sm = is_kw(t[i], "sysmaster");
                if (sm) {
                    out.push_back(make(Tok::Ident, "sysmaster", t[i].space));
                    out.push_back(make(Tok::Punct, ".", false));
                }
                bool space = t[i].space;
                i = j;
                // the owner that may follow
                if (i + 2 < t.size() && (t[i + 1].kind == Tok::String || t[i + 1].kind == Tok::QIdent ||
                                         t[i + 1].kind == Tok::Ident) &&
                    punct_at(t, i + 2, ".") && i + 3 < t.size() && t[i + 3].kind == Tok::Ident)
                    i += 2;
                if (!sm && i + 1 < t.size())
                    t[i + 1].space = space;
                continue;
            }
        }
        // quoted owner before a name
        if ((t[i].kind == Tok::String || (t[i].kind == Tok::QIdent && punct_at(t, i + 2, "."))) &&
            punct_at(t, i + 1, ".") && i + 2 < t.size() &&
            (t[i + 2].kind == Tok::Ident || t[i + 2].kind == Tok::QIdent)) {
            skip_owner(t, i);
            continue;
        }
        // owner.table.column
        if (t[i].kind == Tok::Ident && punct_at(t, i + 1, ".") && i + 2 < t.size() && t[i + 2].kind == Tok::Ident &&
            punct_at(t, i + 3, ".") && i + 4 < t.size() && t[i + 4].kind == Tok::Ident &&
            !(i > 0 && punct_at(t, i - 1, "."))) {
            skip_owner(t, i);
            continue;
        }
        out.push_back(t[i]);
    }
    t.swap(out);
}

// owner.table in a FROM list, INTO, UPDATE or TABLE position.
void rule_owner_tables(RewriteCtx &ctx, Toks &t) {
    Toks out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Tok::Ident && punct_at(t, i + 1, ".") && i + 2 < t.size() && t[i + 2].kind == Tok::Ident &&
            !punct_at(t, i + 3, ".") && i > 0 &&
            (is_kw(t[i - 1], "from") || is_kw(t[i - 1], "join") || is_kw(t[i - 1], "into") ||
             is_kw(t[i - 1], "update") || is_kw(t[i - 1], "table") || is_kw(t[i - 1], "on") ||
             punct_at(t, i - 1, ","))) {
            std::string owner = ident_name(t[i]);
            std::string table = ident_name(t[i + 2]);
            if (!table_columns(ctx.c, owner) && table_columns(ctx.c, table)) {
                skip_owner(t, i);
                continue;
            }
        }
        out.push_back(t[i]);
    }
    t.swap(out);
}

// The qualifier at t[from] ("YEAR TO FRACTION(3)", "DAY(3) TO HOUR") of a DATETIME or
// INTERVAL (type), parsed as that type; end is where it stops. False when there is none.
bool qualifier_at(const Toks &t, size_t from, const char *type, size_t &end, ColType &ct) {
    Toks q{make(Tok::Ident, type)};
    size_t k = from;
    while (k < t.size() && (is_kw(t[k], "year") || is_kw(t[k], "month") || is_kw(t[k], "day") ||
                            is_kw(t[k], "hour") || is_kw(t[k], "minute") || is_kw(t[k], "second") ||
                            is_kw(t[k], "fraction") || is_kw(t[k], "to") ||
                            (punct_at(t, k, "(") && punct_at(t, k + 2, ")")) ||
                            (t[k].kind == Tok::Number && k >= 1 && punct_at(t, k - 1, "(")) ||
                            (punct_at(t, k, ")") && k >= 2 && punct_at(t, k - 2, "("))))
        q.push_back(t[k++]);
    end = k;
    size_t p = 0;
    return k > from && parse_type(q, p, ct) && p == q.size();
}

// Informix literals and names in SQLite's spelling.
void rule_literals(RewriteCtx &ctx, Toks &t) {
    for (size_t i = 0; i < t.size(); ++i) {
        Token &x = t[i];
        if (x.kind == Tok::String && x.quote == '"') {
            x.text = sqlite_string(unquote(x));
            x.quote = '\'';
            continue;
        }
        if (x.kind != Tok::Ident)
            continue;
        bool after_dot = i > 0 && punct_at(t, i - 1, ".");
        bool call = punct_at(t, i + 1, "(");
        // catalog columns whose names SQLite reserves (a query never uses them as keywords)
        bool reserved = is_kw(x, "default") || is_kw(x, "primary") || is_kw(x, "references") || is_kw(x, "check");
        if (reserved && (after_dot || ctx.s.kind == Kind::Query)) {
            x.text = sqlite_ident(lower(x.text));
            continue;
        }
        if (after_dot)
            continue;
        if (call || punct_at(t, i + 1, "."))
            continue;
        if (is_kw(x, "today")) {
            x.text = "date('now','localtime')";
        } else if (is_kw(x, "current") && !kw_at(t, i + 1, "of") && !(i > 0 && is_kw(t[i - 1], "where"))) {
            size_t j = i + 1;
            int first = ESQL_TU_YEAR, last = ESQL_TU_F3;
            ColType ct;
            size_t k = j;
            if (qualifier_at(t, j, "datetime", k, ct)) {
                first = ESQL_TU_START(ct.len);
                last = ESQL_TU_END(ct.len);
                t.erase(t.begin() + static_cast<long>(j), t.begin() + static_cast<long>(k));
            }
            // fields first..last of the local time; SQLite's %f gives milliseconds
            static const char *fmt_of[] = {"%Y", "", "-%m", "", "-%d", "", " %H", "", ":%M", "", ":%S"};
            std::string f;
            for (int fld = first; fld <= ESQL_TU_SECOND && fld <= last; fld += 2)
                f += fmt_of[fld] + (fld == first && fld != ESQL_TU_YEAR ? 1 : 0);  // no separator before the first
            std::string e = "strftime(" + sqlite_string(f) + ",'now','localtime')";
            if (last > ESQL_TU_SECOND)
                e = "(" + e + "||substr(strftime('%f','now','localtime'),3)||'" +
                    std::string(static_cast<size_t>(last - ESQL_TU_SECOND > 3 ? last - ESQL_TU_SECOND - 3 : 0), '0') +
                    "')";
            x.text = e;
        } else if (is_kw(x, "user")) {
            x.kind = Tok::String;
            x.text = sqlite_string(ctx.c.user);
        } else if (is_kw(x, "dbservername") || is_kw(x, "sitename")) {
            x.kind = Tok::String;
            x.text = sqlite_string(ctx.c.server);
        } else if (is_kw(x, "matches")) {
            x.text = "GLOB";
        }
    }
}

// name[m,n] substrings.
void rule_substrings(RewriteCtx &, Toks &t) {
    Toks out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (punct_at(t, i, "[") && !out.empty() &&
            (out.back().kind == Tok::Ident || out.back().kind == Tok::QIdent) && i + 2 < t.size() &&
            t[i + 1].kind == Tok::Number) {
            size_t j = i + 2;
            std::string m = t[i + 1].text, n = m;
            if (punct_at(t, j, ",") && j + 1 < t.size() && t[j + 1].kind == Tok::Number) {
                n = t[j + 1].text;
                j += 2;
            }
            if (punct_at(t, j, "]")) {
                // the column reference may be qualified: gather it back from out
                size_t st = out.size() - 1;
                while (st >= 2 && punct_at(out, st - 1, ".") &&
                       (out[st - 2].kind == Tok::Ident || out[st - 2].kind == Tok::QIdent))
                    st -= 2;
                std::string ref = join(out, st, out.size());
                bool space = out[st].space;
                out.resize(st);
                int len = std::atoi(n.c_str()) - std::atoi(m.c_str()) + 1;
                out.push_back(make(Tok::Ident,
                                   "substr(" + ref + "," + m + "," + std::to_string(len < 0 ? 0 : len) + ")", space));
                i = j;
                continue;
            }
        }
        out.push_back(t[i]);
    }
    t.swap(out);
}

// FOR UPDATE [OF ...] and FOR READ ONLY: SQLite locks whole databases anyway.
void rule_for_update(RewriteCtx &, Toks &t) {
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (is_kw(t[i], "for") && (is_kw(t[i + 1], "update") || (is_kw(t[i + 1], "read") && kw_at(t, i + 2, "only")))) {
            t.resize(i);
            return;
        }
}

// (SELECT ...) UNION (SELECT ...): SQLite takes the members of a compound without parentheses.
void rule_compound_parens(RewriteCtx &, Toks &t) {
    std::vector<bool> drop(t.size(), false);
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (punct_at(t, i, "(")) {
            bool member = depth == 0 && kw_at(t, i + 1, "select") &&
                          (i == 0 || is_kw(t[i - 1], "union") || is_kw(t[i - 1], "all") ||
                           is_kw(t[i - 1], "intersect") || is_kw(t[i - 1], "except"));
            if (member) {
                size_t j = closing_paren(t, i);
                if (j < t.size()) {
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
    for (size_t i = 0; i < t.size(); ++i)
        if (!drop[i])
            out.push_back(t[i]);
        else if (i + 1 < t.size())
            t[i + 1].space = true;
    t.swap(out);
}

// Top-level positions of a keyword in [from, to).
size_t find_kw_in(const Toks &t, size_t from, size_t to, std::string_view kw) {
    int depth = 0;
    for (size_t i = from; i < to; ++i) {
        if (punct_at(t, i, "("))
            ++depth;
        else if (punct_at(t, i, ")"))
            --depth;
        else if (depth == 0 && is_kw(t[i], kw))
            return i;
    }
    return to;
}

bool is_aggregate_call(const Toks &t, size_t a, size_t b) {
    for (size_t i = a; i + 1 < b; ++i)
        if (t[i].kind == Tok::Ident && punct_at(t, i + 1, "(")) {
            std::string f = lower(t[i].text);
            if (f == "count" || f == "sum" || f == "avg" || f == "min" || f == "max")
                return true;
        }
    return false;
}

// One SELECT block of a compound: Informix OUTER tables become LEFT JOINs whose ON clause
// takes the WHERE conditions naming them; HAVING without GROUP BY gets the meaning it has
// there (a filter, or one group of all rows for aggregates).
void rewrite_block(Toks &t, size_t bs, size_t be, Toks &out) {
    size_t from = find_kw_in(t, bs, be, "from");
    size_t where = find_kw_in(t, from, be, "where");
    size_t tail = be;
    for (const char *k : {"group", "order", "having", "into"})
        tail = std::min(tail, find_kw_in(t, from, be, k));
    if (where > tail)
        where = tail;
    Toks block(t.begin() + static_cast<long>(bs), t.begin() + static_cast<long>(be));
    bool outer = false;
    std::vector<std::pair<size_t, size_t>> items;
    if (from < be) {
        items = split_top(t, from + 1, where);
        for (auto &it : items)
            outer = outer || kw_at(t, it.first, "outer");
    }
    std::vector<std::pair<size_t, size_t>> conj;
    bool splittable = true;
    if (where < tail) {
        int depth = 0;
        size_t st = where + 1;
        bool between = false;
        for (size_t i = where + 1; i < tail; ++i) {
            if (punct_at(t, i, "("))
                ++depth;
            else if (punct_at(t, i, ")"))
                --depth;
            else if (depth == 0 && is_kw(t[i], "or"))
                splittable = false;
            else if (depth == 0 && is_kw(t[i], "between"))
                between = true;
            else if (depth == 0 && is_kw(t[i], "and")) {
                if (between) {
                    between = false;
                    continue;
                }
                conj.emplace_back(st, i);
                st = i + 1;
            }
        }
        if (st < tail)
            conj.emplace_back(st, tail);
    }
    Toks r;
    auto add = [&](size_t a, size_t b) {
        for (size_t i = a; i < b; ++i)
            r.push_back(t[i]);
    };
    auto word = [&](const char *w) { r.push_back(make(Tok::Ident, w)); };
    auto add_condition = [&](size_t k) {
        r.push_back(make(Tok::Punct, "("));
        add(conj[k].first, conj[k].second);
        r.push_back(make(Tok::Punct, ")"));
    };
    if (outer && splittable && !kw_at(t, items.front().first, "outer")) {
        add(bs, from + 1);
        std::vector<bool> used(conj.size(), false);
        bool first = true;
        for (auto &it : items)
            if (!kw_at(t, it.first, "outer")) {
                if (!first)
                    r.push_back(make(Tok::Punct, ",", false));
                add(it.first, it.second);
                first = false;
            }
        for (auto &it : items) {
            if (!kw_at(t, it.first, "outer"))
                continue;
            std::string name;
            for (size_t i = it.first + 1; i < it.second; ++i)
                if (t[i].kind == Tok::Ident || t[i].kind == Tok::QIdent)
                    name = ident_name(t[i]);
            word("LEFT");
            word("JOIN");
            add(it.first + 1, it.second);
            word("ON");
            bool any = false;
            for (size_t k = 0; k < conj.size(); ++k) {
                if (used[k])
                    continue;
                bool refers = false;
                for (size_t i = conj[k].first; i + 1 < conj[k].second; ++i)
                    if ((t[i].kind == Tok::Ident || t[i].kind == Tok::QIdent) && ident_name(t[i]) == name &&
                        punct_at(t, i + 1, "."))
                        refers = true;
                if (!refers)
                    continue;
                if (any)
                    word("AND");
                add_condition(k);
                used[k] = any = true;
            }
            if (!any)
                r.push_back(make(Tok::Number, "1=1"));
        }
        bool any = false;
        for (size_t k = 0; k < conj.size(); ++k)
            if (!used[k]) {
                word(any ? "AND" : "WHERE");
                add_condition(k);
                any = true;
            }
        add(tail, be);
    } else {
        add(bs, be);
    }
    // HAVING without GROUP BY
    size_t having = find_kw_in(r, 0, r.size(), "having");
    if (having < r.size() && find_kw_in(r, 0, r.size(), "group") == r.size()) {
        size_t hend = std::min(find_kw_in(r, having, r.size(), "order"), r.size());
        if (is_aggregate_call(r, having, hend)) {
            Toks g{make(Tok::Ident, "GROUP"), make(Tok::Ident, "BY"), make(Tok::Ident, "NULL")};
            r.insert(r.begin() + static_cast<long>(having), g.begin(), g.end());
        } else if (find_kw_in(r, 0, having, "where") < having) {
            r[having].text = "AND";
        } else {
            r[having].text = "WHERE";
        }
    }
    out.insert(out.end(), r.begin(), r.end());
}

void rule_blocks(RewriteCtx &ctx, Toks &t) {
    if (ctx.s.kind != Kind::Query)
        return;
    Toks out;
    out.reserve(t.size() + 8);
    int depth = 0;
    size_t bs = 0;
    for (size_t i = 0; i <= t.size(); ++i) {
        bool split = i == t.size();
        if (!split) {
            if (punct_at(t, i, "("))
                ++depth;
            else if (punct_at(t, i, ")"))
                --depth;
            else if (depth == 0 && (is_kw(t[i], "union") || is_kw(t[i], "intersect") || is_kw(t[i], "except")))
                split = true;
        }
        if (!split)
            continue;
        // a final ORDER BY belongs to the whole compound, not to the last block
        size_t be = i;
        if (i == t.size() && bs > 0)
            be = std::min(be, find_kw_in(t, bs, i, "order"));
        rewrite_block(t, bs, be, out);
        for (size_t k = be; k < i; ++k)
            out.push_back(t[k]);
        if (i < t.size()) {
            out.push_back(t[i]);
            if (kw_at(t, i + 1, "all"))
                out.push_back(t[++i]);
        }
        bs = i + 1;
    }
    t.swap(out);
}


// ---------------------------------------------------------------- statement analysis

size_t find_top_kw(const Toks &t, size_t from, std::string_view kw) { return find_kw_in(t, from, t.size(), kw); }

struct SelectShape {
    std::vector<std::pair<size_t, size_t>> items;
    std::vector<std::string> from_tables;
    size_t from = 0, order = 0;
    bool star = false;
};

SelectShape select_shape(const Toks &t) {
    SelectShape sh;
    size_t i = 0;
    while (i < t.size() && punct_at(t, i, "("))
        ++i;
    if (!kw_at(t, i, "select"))
        return sh;
    ++i;
    while (kw_at(t, i, "distinct") || kw_at(t, i, "unique") || kw_at(t, i, "all"))
        ++i;
    if (kw_at(t, i, "first") || kw_at(t, i, "skip"))
        i += 2;
    sh.from = find_top_kw(t, i, "from");
    sh.items = split_top(t, i, sh.from);
    for (auto &it : sh.items)
        if (punct_at(t, it.second - 1, "*") && (it.second - it.first == 1 || punct_at(t, it.second - 2, ".")))
            sh.star = true;
    size_t end = t.size();
    for (const char *k : {"where", "group", "order", "having", "union", "into"})
        end = std::min(end, find_top_kw(t, sh.from, k));
    if (sh.from < t.size())
        for (auto &r : split_top(t, sh.from + 1, end)) {
            size_t k = r.first;
            if (kw_at(t, k, "outer"))
                ++k;
            if (punct_at(t, k, "("))
                ++k;
            if (k < r.second && (t[k].kind == Tok::Ident || t[k].kind == Tok::QIdent)) {
                size_t n = k;
                while (punct_at(t, n + 1, ".") && n + 2 < r.second)
                    n += 2;
                sh.from_tables.push_back(ident_name(t[n]));
            }
        }
    sh.order = find_top_kw(t, sh.from, "order");
    return sh;
}

// The alias of a select item: "expr AS name" or "expr name".
std::string item_alias(const Toks &t, size_t a, size_t b) {
    if (b - a >= 2 && (t[b - 1].kind == Tok::Ident || t[b - 1].kind == Tok::QIdent)) {
        if (is_kw(t[b - 2], "as"))
            return ident_name(t[b - 1]);
        const Token &p = t[b - 2];
        bool ends_expr = p.kind == Tok::Ident || p.kind == Tok::QIdent || p.kind == Tok::String ||
                         p.kind == Tok::Number || (p.kind == Tok::Punct && p.text == ")");
        if (ends_expr && !(p.kind == Tok::Punct && p.text == ".") && !punct_at(t, b - 2, "."))
            return ident_name(t[b - 1]);
    }
    return "";
}

const std::vector<ColInfo> *lookup_column(Conn &c, const std::vector<std::string> &tables, const std::string &col,
                                          ColInfo &out) {
    for (const auto &tb : tables)
        if (const auto *cols = table_columns(c, tb))
            for (const auto &ci : *cols)
                if (ci.name == col) {
                    out = ci;
                    return cols;
                }
    return nullptr;
}

// DATETIME(2003-04-05 10:11:12) YEAR TO SECOND and DATE literals in the server's
// mm/dd/yyyy form become the stored ISO text, so that comparisons and order hold.
void rule_datetime_literals(RewriteCtx &, Toks &t) {
    Toks out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if ((is_kw(t[i], "datetime") || is_kw(t[i], "interval")) && punct_at(t, i + 1, "(")) {
            size_t close = i + 2;
            while (close < t.size() && !punct_at(t, close, ")"))
                ++close;
            const char *type = is_kw(t[i], "datetime") ? "datetime" : "interval";
            size_t k = close + 1;
            ColType ct;
            if (close < t.size() && qualifier_at(t, close + 1, type, k, ct)) {
                std::string text = join(t, i + 2, close);
                DtFields f;
                int first = ESQL_TU_START(ct.len), last = ESQL_TU_END(ct.len);
                if (ct.code == ESQL_SQLDTIME && dt_parse(text.c_str(), first, last, f) == 0)
                    text = dt_format(f, first, last);
                out.push_back(make(Tok::String, sqlite_string(text), t[i].space));
                i = k - 1;
                continue;
            }
        }
        out.push_back(t[i]);
    }
    t.swap(out);
}

// "name op t[k]" with op a comparison (k >= 2): the value is compared with a column.
bool compared_with_name(const Toks &t, size_t k) {
    const Token &op = t[k - 1];
    if (op.kind != Tok::Punct || !(op.text == "=" || op.text == "<" || op.text == ">" || op.text == "<=" ||
                                   op.text == ">=" || op.text == "<>" || op.text == "!="))
        return false;
    return t[k - 2].kind == Tok::Ident || t[k - 2].kind == Tok::QIdent;
}

void normalize_date(Token &x) {
    if (x.kind != Tok::String)
        return;
    std::string v = unquote(x);
    DtFields f;
    if (v.find('/') != std::string::npos && stored_to_fields(ESQL_SQLDATE, 0, v.c_str(), f)) {
        char iso[16];
        snprintf(iso, sizeof iso, "%04d-%02d-%02d", f.year, f.month, f.day);
        x.text = sqlite_string(iso);
    }
}

// The columns an INSERT names at i ("(a, b, ...)", or else all of the table's), each with
// its type where the table has the column (type -1 where not); advances i past the list.
std::vector<ColInfo> insert_targets(const Toks &t, size_t &i, const std::vector<ColInfo> *cols) {
    std::vector<ColInfo> targets;
    if (punct_at(t, i, "(")) {
        size_t close = i;
        while (close < t.size() && !punct_at(t, close, ")"))
            ++close;
        for (auto [a, b] : split_top(t, i + 1, close)) {
            ColInfo ci{"", -1, 0};
            ci.name = ident_name(t[b - 1]);
            if (cols)
                for (const auto &x : *cols)
                    if (x.name == ci.name)
                        ci = x;
            targets.push_back(ci);
        }
        i = close + 1;
    } else if (cols) {
        targets = *cols;
    }
    return targets;
}

void rule_date_literals(RewriteCtx &ctx, Toks &t) {
    auto is_date = [](const ColInfo &ci) { return (ci.type & ESQL_SQLTYPE_MASK) == ESQL_SQLDATE; };
    std::vector<std::string> tables;
    if (ctx.s.type == ESQL_SQ_INSERT) {
        size_t i = kw_at(t, 1, "into") ? 2 : 1;
        if (i >= t.size())
            return;
        std::string table = ident_name(t[i]);
        tables.push_back(table);
        const auto *cols = table_columns(ctx.c, table);
        if (!cols)
            return;
        ++i;
        std::vector<ColInfo> targets = insert_targets(t, i, cols);
        if (kw_at(t, i, "values") && punct_at(t, i + 1, "(")) {
            size_t close = closing_paren(t, i + 1);
            auto vals = split_top(t, i + 2, close);
            for (size_t v = 0; v < vals.size() && v < targets.size(); ++v)
                if (vals[v].second - vals[v].first == 1 && is_date(targets[v]))
                    normalize_date(t[vals[v].first]);
        }
    } else if (ctx.s.type == ESQL_SQ_UPDATE || ctx.s.type == ESQL_SQ_DELETE) {
        size_t i = kw_at(t, 1, "from") ? 2 : 1;
        if (i < t.size())
            tables.push_back(ident_name(t[i]));
    } else {
        tables = select_shape(t).from_tables;
    }
    // column compared with a literal
    for (size_t k = 2; k < t.size(); ++k) {
        if (t[k].kind != Tok::String)
            continue;
        if (!compared_with_name(t, k))
            continue;
        ColInfo ci;
        if (lookup_column(ctx.c, tables, ident_name(t[k - 2]), ci) && is_date(ci))
            normalize_date(t[k]);
    }
}

constexpr Rule rules[] = {rule_qualifiers,   rule_owner_tables,      rule_datetime_literals, rule_literals,
                          rule_substrings,   rule_for_update,        rule_compound_parens,   rule_blocks,
                          rule_date_literals};

// Name and type of an expression column as the server reports them.
void describe_expression(Conn &c, const Toks &t, size_t a, size_t b, const SelectShape &sh, ColInfo &ci) {
    if (b - a >= 3 && t[a].kind == Tok::Ident && punct_at(t, a + 1, "(")) {
        std::string f = lower(t[a].text);
        if (f == "count") {
            ci.name = punct_at(t, a + 2, "*") ? "(count(*))" : "(count)";
            ci.type = ESQL_SQLDECIMAL;
            ci.len = ESQL_DECLEN(15, 0);
            return;
        }
        if (f == "sum" || f == "avg" || f == "min" || f == "max") {
            ci.name = "(" + f + ")";
            ci.type = ESQL_SQLDECIMAL;
            ci.len = ESQL_DECLEN(32, 255);
            size_t k = a + 2;
            if (kw_at(t, k, "distinct"))
                ++k;
            while (punct_at(t, k + 1, ".") && k + 2 < b)
                k += 2;
            ColInfo arg;
            if (k < b && punct_at(t, k + 1, ")") && (t[k].kind == Tok::Ident || t[k].kind == Tok::QIdent) &&
                lookup_column(c, sh.from_tables, ident_name(t[k]), arg)) {
                int code = arg.type & ESQL_SQLTYPE_MASK;
                if (f == "min" || f == "max") {
                    ci.type = static_cast<int16_t>(is_serial(static_cast<int16_t>(code)) ? ESQL_SQLINT : code);
                    ci.len = arg.len;
                } else if (code == ESQL_SQLFLOAT || code == ESQL_SQLSMFLOAT) {
                    ci.type = ESQL_SQLFLOAT;
                    ci.len = 8;
                }
            }
            return;
        }
    }
    ci.name = "(expression)";
    if (b - a == 1 && t[a].kind == Tok::String) {
        ci.name = "(constant)";
        ci.type = ESQL_SQLCHAR;
        ci.len = static_cast<int32_t>(unquote(t[a]).size());
        if (ci.len == 0)
            ci.len = 1;
        return;
    }
    if (b - a == 1 && t[a].kind == Tok::Number) {
        ci.name = "(constant)";
        const std::string &n = t[a].text;
        size_t dot = n.find('.');
        if (dot == std::string::npos && n.size() < 10) {
            ci.type = ESQL_SQLINT;
            ci.len = 4;
        } else {
            int p = static_cast<int>(n.size() - (dot != std::string::npos ? 1 : 0));
            int s = dot == std::string::npos ? 0 : static_cast<int>(n.size() - dot - 1);
            ci.type = ESQL_SQLDECIMAL;
            ci.len = ESQL_DECLEN(p > 32 ? 32 : p, s);
        }
        return;
    }
    bool texty = false, arith = false;
    for (size_t k = a; k < b; ++k) {
        if (t[k].kind == Tok::String || punct_at(t, k, "||"))
            texty = true;
        if (t[k].kind == Tok::Ident && punct_at(t, k + 1, "(")) {
            std::string f = lower(t[k].text);
            if (f == "upper" || f == "lower" || f == "trim" || f == "substr" || f == "substring" || f == "replace" ||
                f == "lpad" || f == "rpad" || f == "to_char" || f == "nvl")
                texty = true;
        }
        if (punct_at(t, k, "+") || punct_at(t, k, "-") || punct_at(t, k, "*") || punct_at(t, k, "/"))
            arith = true;
    }
    if (b - a == 1 && is_kw(t[a], "today")) {
        ci.type = ESQL_SQLDATE;
        ci.len = 4;
    } else if (texty) {
        ci.type = ESQL_SQLVCHAR;
        ci.len = 255;
    } else if (arith) {
        ci.type = ESQL_SQLDECIMAL;
        ci.len = ESQL_DECLEN(32, 255);
    } else {
        ci.type = ESQL_SQLVCHAR;
        ci.len = 255;
    }
}

const std::vector<ColInfo> &sysmaster_columns() {
    static const std::vector<ColInfo> cols = {
        {"name", ESQL_SQLVCHAR | ESQL_SQLNONULL, 128}, {"partnum", ESQL_SQLINT, 4},
        {"owner", ESQL_SQLCHAR, 32},                   {"created", ESQL_SQLDATE, 4},
        {"is_logging", ESQL_SQLINT, 4},                {"is_buff_log", ESQL_SQLINT, 4},
        {"is_ansi", ESQL_SQLINT, 4},                   {"is_nls", ESQL_SQLINT, 4},
        {"flags", ESQL_SQLSMINT, 2}};
    return cols;
}

int32_t describe_query(Conn &c, Stmt &s, const SelectShape &sh) {
    int n = sqlite3_column_count(s.st);
    bool positional = !sh.star && static_cast<int>(sh.items.size()) == n;
    for (int i = 0; i < n; ++i) {
        ColInfo ci;
        const char *tab = sqlite3_column_table_name(s.st, i);
        const char *col = sqlite3_column_origin_name(s.st, i);
        const char *dbn = sqlite3_column_database_name(s.st, i);
        bool found = false;
        if (tab && col) {
            const std::vector<ColInfo> *cols =
                dbn && std::strcmp(dbn, "sysmaster") == 0 ? &sysmaster_columns() : table_columns(c, lower(tab));
            std::string name = lower(col);
            if (cols)
                for (const auto &x : *cols)
                    if (x.name == name) {
                        ci = x;
                        found = true;
                        break;
                    }
            if (!found) {
                ci.name = std::move(name);
                ci.type = ESQL_SQLVCHAR;
                ci.len = 255;
                found = true;
            }
        }
        if (positional) {
            auto [a, b] = sh.items[static_cast<size_t>(i)];
            std::string alias = item_alias(s.toks, a, b);
            if (!found)
                describe_expression(c, s.toks, a, alias.empty() ? b : b - (is_kw(s.toks[b - 2], "as") ? 2 : 1), sh, ci);
            if (!alias.empty())
                ci.name = alias;
        } else if (!found) {
            ci.name = "(expression)";
            ci.type = ESQL_SQLVCHAR;
            ci.len = 255;
        }
        s.cols.push_back(ci);
    }
    // strict ORDER BY: a column outside the select list
    if (control_switch(ESQLCTL_SW_STRICT_ORDER_BY) && !sh.star && sh.order < s.toks.size() &&
        kw_at(s.toks, sh.order + 1, "by")) {
        std::vector<std::string> names;
        for (auto [a, b] : sh.items) {
            std::string al = item_alias(s.toks, a, b);
            if (!al.empty())
                names.push_back(al);
            if (b > a && (s.toks[b - 1].kind == Tok::Ident || s.toks[b - 1].kind == Tok::QIdent))
                names.push_back(ident_name(s.toks[b - 1]));
        }
        size_t end = s.toks.size();
        for (const char *k : {"for", "limit"})
            end = std::min(end, find_top_kw(s.toks, sh.order, k));
        for (auto [a, b] : split_top(s.toks, sh.order + 2, end)) {
            size_t e = b;
            if (e > a && (is_kw(s.toks[e - 1], "asc") || is_kw(s.toks[e - 1], "desc")))
                --e;
            if (e == a || s.toks[a].kind == Tok::Number)
                continue;
            if (s.toks[e - 1].kind != Tok::Ident && s.toks[e - 1].kind != Tok::QIdent)
                continue;
            bool ref = true;
            for (size_t k = a; k < e; ++k)
                if (!(s.toks[k].kind == Tok::Ident || s.toks[k].kind == Tok::QIdent || punct_at(s.toks, k, ".")))
                    ref = false;
            if (!ref)
                continue;
            std::string name = ident_name(s.toks[e - 1]);
            bool in = false;
            for (auto &nm : names)
                in = in || nm == name;
            if (!in)
                return set_error(-309, 0, name);
        }
    }
    return 0;
}

// Target columns of the markers, and the -617 check of TEXT and BYTE literals.
int32_t analyse_dml(Conn &c, Stmt &s) {
    const Toks &t = s.toks;
    s.params.assign(static_cast<size_t>(s.markers), ColInfo{"", -1, 0});
    size_t i = 0;
    bool refuse = control_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL);
    auto is_long = [](const ColInfo &ci) {
        int code = ci.type & ESQL_SQLTYPE_MASK;
        return code == ESQL_SQLTEXT || code == ESQL_SQLBYTES;
    };
    auto marker_index = [&](size_t pos) {
        int k = 0;
        for (size_t j = 0; j < pos; ++j)
            if (t[j].kind == Tok::Marker)
                ++k;
        return k;
    };
    auto table_at = [&](size_t &k) {
        while (punct_at(t, k + 1, ".") && k + 2 < t.size())
            k += 2;
        return k < t.size() ? ident_name(t[k]) : std::string();
    };
    if (s.type == ESQL_SQ_INSERT) {
        i = 1;
        if (kw_at(t, i, "into"))
            ++i;
        s.target_table = table_at(i);
        ++i;
        const auto *cols = table_columns(c, s.target_table);
        std::vector<ColInfo> targets = insert_targets(t, i, cols);
        if (kw_at(t, i, "values") && punct_at(t, i + 1, "(")) {
            size_t close = closing_paren(t, i + 1);
            auto vals = split_top(t, i + 2, close);
            if (!targets.empty() && vals.size() != targets.size())
                return set_error(-236);
            for (size_t v = 0; v < vals.size() && v < targets.size(); ++v) {
                auto [a, b] = vals[v];
                if (b - a == 1 && t[a].kind == Tok::Marker)
                    s.params[static_cast<size_t>(marker_index(a))] = targets[v];
                if (refuse && b - a == 1 && t[a].kind == Tok::String && is_long(targets[v]))
                    return set_error(-617);
            }
        }
        for (auto &p : s.params)
            if (p.type < 0) {
                p.type = ESQL_SQLCHAR;
                p.len = 255;
            }
        return 0;
    }
    // UPDATE t SET c = ?, ...; DELETE FROM t WHERE c = ?: markers compared with a column
    i = 1;
    if (s.type == ESQL_SQ_DELETE || s.type == ESQL_SQ_DELCURR)
        if (kw_at(t, i, "from"))
            ++i;
    s.target_table = table_at(i);
    const auto *cols = table_columns(c, s.target_table);
    if (!cols)
        return 0;
    size_t set_at = find_top_kw(t, i, "set"), where_at = find_top_kw(t, i, "where");
    for (size_t k = 2; k < t.size(); ++k) {
        bool m = t[k].kind == Tok::Marker, lit = t[k].kind == Tok::String;
        if (!(m || lit))
            continue;
        if (!compared_with_name(t, k))
            continue;
        std::string name = ident_name(t[k - 2]);
        for (const auto &x : *cols)
            if (x.name == name) {
                if (m)
                    s.params[static_cast<size_t>(marker_index(k))] = x;
                else if (refuse && is_long(x) && k > set_at && k < where_at)
                    return set_error(-617);
            }
    }
    return 0;
}

// Markers compared with a column of the query's tables take that column's type, so that
// dates and datetimes are bound in the column's own form.
void query_params(Conn &c, Stmt &s, const SelectShape &sh) {
    const Toks &t = s.toks;
    s.params.assign(static_cast<size_t>(s.markers), ColInfo{"", -1, 0});
    int m = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind != Tok::Marker)
            continue;
        int idx = m++;
        if (k < 2)
            continue;
        if (!compared_with_name(t, k))
            continue;
        ColInfo ci;
        if (lookup_column(c, sh.from_tables, ident_name(t[k - 2]), ci))
            s.params[static_cast<size_t>(idx)] = ci;
    }
}

} // namespace

int32_t sqlite_error(sqlite3 *h, int rc, int stmt_type) {
    std::string msg = h ? sqlite3_errmsg(h) : "";
    int ext = h ? sqlite3_extended_errcode(h) : rc;
    auto after = [&](const char *prefix) -> std::string {
        size_t p = msg.find(prefix);
        if (p == std::string::npos)
            return "";
        std::string r = msg.substr(p + std::strlen(prefix));
        if (r.rfind("main.", 0) == 0)
            r = r.substr(5);
        return r;
    };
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
    if (auto tt = c.temp_tables.find(table); tt != c.temp_tables.end())
        return &tt->second;
    // reload after any schema change of this handle
    // (other connections' commits move data_version, this handle's DDL the schema version)
    sqlite3_stmt *vs = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(c.db, "SELECT * FROM pragma_schema_version, pragma_data_version", -1, &vs, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(vs) == SQLITE_ROW)
        version = sqlite3_column_int(vs, 0) * 7919 + sqlite3_column_int(vs, 1);
    sqlite3_finalize(vs);
    if (version != c.cat_version) {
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
    return it->second.empty() ? nullptr : &it->second;
}

int32_t refresh_sysmaster(Conn &c) {
    if (!c.online)
        return 0;
    sqlite3 *h = c.db;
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
            if (n.size() > 6 && n.compare(n.size() - 6, 6, ".ifxdb") == 0 && fold_name(n.substr(0, n.size() - 6), folded))
                names.push_back(folded);
        }
        closedir(d);
    }
    int part = 0x100000;
    for (const auto &n : names) {
        sqlite3 *dbh = nullptr;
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
            if (kind >= 0) {
                sqlite3_bind_text(ins, 1, n.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(ins, 2, part++);
                sqlite3_bind_text(ins, 3, owner.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 4, created.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(ins, 5, kind != ESQLCTL_DB_NOLOG);
                sqlite3_bind_int(ins, 6, kind == ESQLCTL_DB_ANSI);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
        }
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
    if (s.kind == Kind::Special)
        return 0;
    if (!c.hasdb)
        return set_error(-349);
    Toks out = s.toks;
    RewriteCtx ctx{c, s};
    for (Rule r : rules)
        r(ctx, out);
    s.sql = join(out);
    // sysmaster tables exist only once filled
    if (s.kind == Kind::Query && s.sysmaster)
        if (int32_t rc = refresh_sysmaster(c))
            return rc;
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
        SelectShape sh = select_shape(s.toks);
        if (int32_t e = describe_query(c, s, sh))
            return e;
        query_params(c, s, sh);
        return 0;
    }
    return analyse_dml(c, s);
}

} // namespace ifx::esql
