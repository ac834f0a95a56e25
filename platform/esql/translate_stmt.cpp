// Statements: queries with their FROM lists, Informix OUTER tables (nested too), FIRST,
// SKIP, INTO TEMP and FOR UPDATE; INSERT, UPDATE and DELETE with their values converted to
// the columns' types, and WHERE CURRENT OF.
#include <algorithm>
#include <cstring>

#include "decimal.h"
#include "translate_impl.h"

namespace ifx::esql {

// Gives the position of the first token from `from` on that is the keyword kw and lies outside
// parentheses, else `to`. Keywords of a subquery are passed over because they sit at depth 1 or
// more. Returning `to` for "not found" lets callers test with a plain comparison and use the
// result directly as the end of the preceding part.
size_t find_top(const Toks &t, size_t from, size_t to, std::string_view kw) {
    int depth = 0;
    for (size_t i = from; i < to && i < t.size(); ++i) {
        if (punct_at(t, i, "("))
            ++depth;
        else if (punct_at(t, i, ")"))
            --depth;
        else if (depth == 0 && is_kw(t[i], kw))
            return i;
    }
    return to;
}

// A fixed column list given to a table qualified with sysmaster, whatever the table's name,
// instead of asking the connection for its columns. The static is built once, so the returned
// reference stays valid.
const std::vector<ColInfo> &sysmaster_columns() {
    static const std::vector<ColInfo> cols = {
        {"name", ESQL_SQLVCHAR | ESQL_SQLNONULL, 128}, {"partnum", ESQL_SQLINT, 4},
        {"owner", ESQL_SQLCHAR, 32},                   {"created", ESQL_SQLDATE, 4},
        {"is_logging", ESQL_SQLINT, 4},                {"is_buff_log", ESQL_SQLINT, 4},
        {"is_ansi", ESQL_SQLINT, 4},                   {"is_nls", ESQL_SQLINT, 4},
        {"flags", ESQL_SQLSMINT, 2}};
    return cols;
}

namespace {

// An item of a FROM list or of an OUTER group.
struct FromNode {
    // A node that is no group has its text in sql and leaves members and conds empty. A group
    // leaves sql empty, and from_sql builds its text from the members and conditions.
    bool group = false;             // OUTER table or OUTER ( ... )
    std::string sql;                // a table or a join: its SQLite text
    uint64_t entries = 0;           // scope entries it brings, nested groups included
    std::vector<FromNode> members;  // a group's items
    std::vector<std::string> conds; // a group's join conditions
};

// True for words that go on with the FROM clause or end it, so they are not read as a table's
// alias. In "a left join b", left must start the JOIN and not become the alias of a.
bool join_word(const Token &x) {
    static const char *words[] = {"join", "inner", "left", "right", "full", "cross", "natural", "outer", "on", "using",
                                  "where", "group", "order", "having", "union", "into", "for", "intersect", "except"};
    for (const char *w : words)
        if (is_kw(x, w))
            return true;
    return false;
}

// Each condition gets its own parentheses so that an OR inside it cannot bind across the joining
// AND: "a=1 or b=2" and "c=3" give "(a=1 or b=2) AND (c=3)". With no condition the result is
// "1=1", because the text is placed after an ON that needs an expression.
std::string conds_sql(const std::vector<std::string> &conds) {
    if (conds.empty())
        return "1=1";
    std::string r;
    for (const auto &c : conds)
        r += (r.empty() ? "(" : " AND (") + c + ")";
    return r;
}

// SQLite text of a FROM list's items: the dominant ones first, then each OUTER group as a
// LEFT JOIN whose ON clause holds the conditions placed in it.
std::string from_sql(const std::vector<FromNode> &nodes, const char *sep) {
    // For "a, OUTER (b, OUTER c)" the result has the shape "a LEFT JOIN (b LEFT JOIN c ON ...) ON
    // ...". The dominant tables come first whatever their place in the list, so that they stand on
    // the left side of each LEFT JOIN.
    std::string r;
    for (const auto &n : nodes)
        if (!n.group)
            r += (r.empty() ? "" : sep) + n.sql;
    for (const auto &n : nodes) {
        if (!n.group)
            continue;
        // A lone plain member is written without parentheses. Several members, or a nested group,
        // go through the recursion and are wrapped, so that the group joins as one unit.
        bool single = n.members.size() == 1 && !n.members[0].group;
        std::string body = single ? n.members[0].sql : "(" + from_sql(n.members, " CROSS JOIN ") + ")";
        r += " LEFT JOIN " + body + " ON " + conds_sql(n.conds);
    }
    return r;
}

// Puts a condition reading the tables `mask` where Informix's OUTER semantics want it:
// inside the innermost group that holds all of them, in the ON clause of the last group it
// touches there. False when it belongs to the list's own WHERE clause.
bool place(std::vector<FromNode> &nodes, uint64_t mask, const std::string &cond) {
    // Bit numbers are positions in the scope's table list. Take a=1, b=2, c=4 for "a, OUTER (b,
    // OUTER c)". "a.x=1" (mask 1) touches no group and goes to WHERE. "a.x=b.x" (mask 3) goes to
    // the outer group's ON, and so does "b.x=5" (mask 2). "b.x=c.x" (mask 6) lies wholly inside
    // the outer group and goes to c's ON. A mask of 0 names no table and stays in WHERE.
    if (!mask)
        return false;
    // Groups of one list hold different tables, so at most one can contain the whole mask. If its
    // nested groups do not take the condition, it belongs to this group's own ON clause.
    for (auto &n : nodes)
        if (n.group && (mask & ~n.entries) == 0) {
            if (!place(n.members, mask, cond))
                n.conds.push_back(cond);
            return true;
        }
    // No single group holds all the tables, so the condition links a group with something outside
    // it. The last touched group is chosen because from_sql writes the joins in this order, and an
    // ON clause can name the tables to its left but not those joined later.
    FromNode *touched = nullptr;
    for (auto &n : nodes)
        if (n.group && (mask & n.entries))
            touched = &n;
    if (!touched)
        return false;
    touched->conds.push_back(cond);
    return true;
}

bool has_groups(const std::vector<FromNode> &nodes) {
    for (const auto &n : nodes)
        if (n.group)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- FROM lists

namespace {

// Reads FROM tokens into a tree of FromNode and, in the same pass, appends each table or derived
// table to the scope. The tree refers to tables only by their bit, so the scope's list must not be
// reordered afterwards. A false result with tr.err still 0 means that the tokens do not have a
// known shape; with tr.err set it is a definite error.
struct FromReader {
    Translator &tr;
    const Toks &t;
    Scope &sc;

    // A shift by 64 or more is undefined in C++, so entries from index 64 on get no bit and take
    // no part in the placing of conditions.
    uint64_t bit(size_t e) const { return e < 64 ? uint64_t{1} << e : 0; }

    // name [[AS] alias], or ( query ) [AS] alias, or ( join ); then its JOINs.
    bool table_ref(size_t &i, size_t end, FromNode &node) {
        if (!single(i, end, node))
            return false;
        for (;;) {
            // k looks ahead while i stays put. If the words do not lead to JOIN, the chain ends
            // with i before them, and the caller's check that the whole item was consumed decides
            // whether that is acceptable.
            size_t k = i;
            std::string kind;
            if (kw_at(t, k, "natural")) {
                kind += "NATURAL ";
                ++k;
            }
            if (kw_at(t, k, "left") || kw_at(t, k, "right") || kw_at(t, k, "full")) {
                kind += lower(t[k].text) == "left" ? "LEFT " : lower(t[k].text) == "right" ? "RIGHT " : "FULL ";
                ++k;
                // OUTER adds no meaning after LEFT, RIGHT or FULL, so it is read and left out of
                // the text.
                if (kw_at(t, k, "outer"))
                    ++k;
            } else if (kw_at(t, k, "inner") || kw_at(t, k, "cross")) {
                kind += is_kw(t[k], "inner") ? "INNER " : "CROSS ";
                ++k;
            }
            if (!kw_at(t, k, "join"))
                return true;
            i = k + 1;
            FromNode right;
            if (!single(i, end, right))
                return false;
            node.sql += " " + kind + "JOIN " + right.sql;
            node.entries |= right.entries;
            if (kw_at(t, i, "on")) {
                size_t on_end = i + 1;
                // the condition runs to the next JOIN of the chain or the item's end
                while (on_end < end) {
                    // Jumps over a parenthesised part, so that the join words of a subquery in the
                    // condition do not end it.
                    if (punct_at(t, on_end, "(")) {
                        on_end = std::min(closing_paren(t, on_end) + 1, end);
                        continue;
                    }
                    if (is_kw(t[on_end], "join") || is_kw(t[on_end], "left") || is_kw(t[on_end], "right") ||
                        is_kw(t[on_end], "full") || is_kw(t[on_end], "inner") || is_kw(t[on_end], "cross") ||
                        is_kw(t[on_end], "natural"))
                        break;
                    ++on_end;
                }
                // Both sides of the join are already in the scope here, so the condition can
                // resolve columns of either. It stays with this JOIN and does not go through
                // place().
                Val cond = tr.item(i + 1, on_end, sc);
                if (tr.err)
                    return false;
                node.sql += " ON " + cond.sql;
                i = on_end;
            } else if (kw_at(t, i, "using") && punct_at(t, i + 1, "(")) {
                size_t close = closing_paren(t, i + 1);
                if (close >= end)
                    return false;
                node.sql += " " + tr.opaque(i, close + 1);
                i = close + 1;
            }
        }
    }

    bool single(size_t &i, size_t end, FromNode &node) {
        // Counts the depth for derived tables and parenthesised joins alike, since both come back
        // through here. The destructor takes the level off on each return path.
        Nesting deeper(tr);
        if (!deeper.ok || i >= end)
            return false;
        if (punct_at(t, i, "(")) {
            size_t close = closing_paren(t, i);
            if (close >= end)
                return false;
            if (kw_at(t, i + 1, "select")) {
                std::string sql;
                std::vector<ColInfo> cols;
                // The derived table gets the scope's parent and not the scope itself, so it cannot
                // see the other tables of the same FROM list. Its error code is copied to tr.err
                // because this method returns only a bool; without that the caller would take the
                // failure for an unknown shape and pass the FROM text through.
                if (int32_t rc = tr.query(i + 1, close, sc.parent, sql, cols, false)) {
                    if (!tr.err)
                        tr.err = rc;
                    return false;
                }
                size_t k = close + 1;
                if (kw_at(t, k, "as"))
                    ++k;
                TableRef ref;
                if (k < end && (t[k].kind == Tok::Ident || t[k].kind == Tok::QIdent) && !join_word(t[k]))
                    ref.ref = ident_name(t[k++]);
                ref.cols = cols;
                node.sql = "(" + sql + ")" + (ref.ref.empty() ? "" : " AS " + sqlite_ident(ref.ref));
                // The bit is taken before the push, when the list's size is the index the new
                // entry is about to get. The order of these two lines matters.
                node.entries = bit(sc.tables.size());
                sc.tables.push_back(ref);
                i = k;
                return true;
            }
            // What is left is a join in parentheses. It must fill them exactly; a comma list
            // inside leaves k short of the closing one and is refused.
            size_t k = i + 1;
            FromNode inner;
            if (!table_ref(k, close, inner) || k != close)
                return false;
            node.sql = "(" + inner.sql + ")";
            node.entries = inner.entries;
            i = close + 1;
            return true;
        }
        if (t[i].kind != Tok::Ident && t[i].kind != Tok::QIdent)
            return false;
        size_t st = i;
        std::string db, name = ident_name(t[i++]);
        // A name followed by a dot and another name is a qualifier. It stays in the SQL text,
        // which is copied from the tokens, but only sysmaster changes where the columns come from;
        // otherwise they are looked up by the bare table name.
        if (punct_at(t, i, ".") && i + 1 < end && (t[i + 1].kind == Tok::Ident || t[i + 1].kind == Tok::QIdent)) {
            db = name;
            name = ident_name(t[i + 1]);
            i += 2;
        }
        TableRef ref;
        ref.table = name;
        ref.ref = name;
        if (db == "sysmaster") {
            ref.cols = sysmaster_columns();
        } else if (const auto *cols = table_columns(tr.c, name)) {
            ref.cols = *cols;
        }
        node.sql = tr.opaque(st, i);
        if (kw_at(t, i, "as"))
            ++i;
        if (i < end && (t[i].kind == Tok::Ident || t[i].kind == Tok::QIdent) && !join_word(t[i])) {
            // The alias replaces the table's name as the qualifier that columns are matched
            // against, while ref.table keeps the real name.
            ref.ref = ident_name(t[i]);
            node.sql += " AS " + sqlite_ident(ref.ref);
            ++i;
        }
        node.entries = bit(sc.tables.size());
        sc.tables.push_back(ref);
        return true;
    }

    // The items of a FROM list (or of an OUTER group) in [a, b).
    bool list(size_t a, size_t b, std::vector<FromNode> &nodes) {
        Nesting deeper(tr);
        if (!deeper.ok)
            return false;
        for (auto [x, y] : split_top(t, a, b)) {
            FromNode n;
            if (kw_at(t, x, "outer")) {
                n.group = true;
                ++x;
                // The parentheses are a group only if they close at the item's end and do not
                // start a query. "OUTER (select ...) x" falls to the branch below and becomes a
                // group with one derived table.
                if (punct_at(t, x, "(") && !kw_at(t, x + 1, "select") && closing_paren(t, x) + 1 == y) {
                    if (!list(x + 1, y - 1, n.members))
                        return false;
                } else {
                    FromNode m;
                    size_t k = x;
                    if (!table_ref(k, y, m) || k != y)
                        return false;
                    n.members.push_back(m);
                }
                // The group's mask covers its nested groups too, because their own masks were
                // filled in before this point. place() relies on that to find the innermost
                // holder.
                for (const auto &m : n.members)
                    n.entries |= m.entries;
            } else {
                size_t k = x;
                if (!table_ref(k, y, n) || k != y)
                    return false;
            }
            nodes.push_back(std::move(n));
        }
        return !nodes.empty();
    }
};

// Sets the group of every entry under OUTER groups (0: dominant), for the describe of
// nullability and the placement of conditions.
void mark_groups(std::vector<FromNode> &nodes, Scope &sc, int group, int &next) {
    // Numbers are handed out on the way down: in "a, OUTER (b, OUTER c)" a gets 0, b gets 1 and c
    // gets 2. `next` is shared by the whole recursion, so no two groups get the same number. A
    // joined node marks each table its mask covers.
    for (auto &n : nodes) {
        if (!n.group) {
            for (size_t e = 0; e < sc.tables.size() && e < 64; ++e)
                if (n.entries & (uint64_t{1} << e))
                    sc.tables[e].group = group;
            continue;
        }
        int g = ++next;
        mark_groups(n.members, sc, g, next);
    }
}

} // namespace

// Goes from one top-level INTO to the next, since an INTO followed by some other word does not
// name a temporary table and must not end the search.
size_t into_temp_at(const Toks &t, size_t from, size_t to) {
    for (size_t i = find_top(t, from, to, "into"); i < to; i = find_top(t, i + 1, to, "into"))
        if (kw_at(t, i + 1, "temp") || kw_at(t, i + 1, "scratch") || kw_at(t, i + 1, "raw"))
            return i;
    return to;
}

namespace {

// The positions of a SELECT block's clauses.
struct Clauses {
    // A clause runs from its own position up to the next field's. A missing clause has the same
    // position as the one after it, so "where < group" is the test for a WHERE clause being there.
    size_t from, where, group, having, order, into, end;
};

// Searches from the last clause back to the first, each search bounded by the clause found before
// it, which makes missing clauses collapse. For "select a from t order by a" (tokens 0 to 6, end
// 7) into is 7, from is 2, and order, having, group and where are all 4.
Clauses clauses_of(const Toks &t, size_t start, size_t end) {
    Clauses k{};
    k.end = end;
    k.into = into_temp_at(t, start, end);
    k.from = find_top(t, start, k.into, "from");
    // The search starts at FROM, so a select-list name that looks like a clause keyword is not
    // taken for one. Without a FROM it has to start at the beginning of the block.
    size_t after = k.from < k.into ? k.from : start;
    k.order = find_top(t, after, k.into, "order");
    k.having = find_top(t, after, k.order, "having");
    k.group = find_top(t, after, k.having, "group");
    k.where = find_top(t, after, k.group, "where");
    return k;
}

} // namespace

// ---------------------------------------------------------------- queries

namespace {

// One SELECT block's text and what it gives.
struct BlockOut {
    std::string sql;
    std::vector<ColInfo> cols;
    // Kept apart from sql because LIMIT has to come after the ORDER BY of a whole compound, which
    // query_into appends.
    std::string limit;     // LIMIT/OFFSET from FIRST and SKIP
    bool described = true; // every column's type is known
    int single_table = -1; // the one base table of a plain block (FOR UPDATE), else -1
};

} // namespace

// A SELECT block [a, b).
static int32_t select_block(Translator &tr, size_t a, size_t b, const Scope *parent, bool top,
                            const std::vector<ColInfo> *targets, BlockOut &out) {
    const Toks &t = tr.t;
    size_t i = a;
    if (!kw_at(t, i, "select"))
        return set_error(-201);
    ++i;
    bool distinct = false;
    std::string first, skip;
    // The modifiers are accepted in any order. FIRST, LIMIT and SKIP count as modifiers only
    // before a number or a marker, so a column of that name can still be selected.
    for (;;) {
        if (kw_at(t, i, "distinct") || kw_at(t, i, "unique")) {
            distinct = true;
            ++i;
        } else if (kw_at(t, i, "all")) {
            ++i;
        } else if ((kw_at(t, i, "first") || kw_at(t, i, "limit") || kw_at(t, i, "skip")) && i + 1 < b &&
                   (t[i + 1].kind == Tok::Number || t[i + 1].kind == Tok::Marker)) {
            std::string v = t[i + 1].kind == Tok::Number ? t[i + 1].text : tr.marker_sql(i + 1);
            (is_kw(t[i], "skip") ? skip : first) = v;
            i += 2;
        } else {
            break;
        }
    }
    // SQLite has no OFFSET without LIMIT, and a negative limit means no limit. "SKIP 10 FIRST 5"
    // gives " LIMIT 5 OFFSET 10", and "SKIP 10" alone gives " LIMIT -1 OFFSET 10".
    if (!first.empty() || !skip.empty())
        out.limit = " LIMIT " + (first.empty() ? std::string("-1") : first) + (skip.empty() ? "" : " OFFSET " + skip);
    Clauses k = clauses_of(t, i, b);
    if (k.into < b && !top)
        return set_error(-201);
    Scope sc;
    sc.parent = parent;
    std::vector<FromNode> nodes;
    std::string from;
    // FROM is read before the select list although it is written after it: the list's columns are
    // resolved, and its stars expanded, against the scope filled here.
    if (k.from < k.into) {
        FromReader fr{tr, t, sc};
        if (!fr.list(k.from + 1, k.where, nodes)) {
            if (tr.err)
                return tr.err;
            from = tr.opaque(k.from + 1, k.where);  // not a FROM list the translator knows
            // With no nodes the copied text is used as it stands, and the conditions all go to
            // WHERE, since there is no group to place them in.
            nodes.clear();
        } else {
            int next = 0;
            mark_groups(nodes, sc, 0, next);
        }
    }
    // the select list
    size_t items_end = k.from < k.into ? k.from : k.into;
    std::vector<std::pair<size_t, size_t>> items = split_top(t, i, items_end);
    std::string list;
    bool aggregate = false;
    size_t target_no = 0;
    for (auto [x, y] : items) {
        // Adds the text and the description together, so that the list and out.cols stay in step
        // position by position.
        auto add = [&](const std::string &sql, ColInfo ci) {
            list += (list.empty() ? "" : ", ") + sql;
            out.cols.push_back(std::move(ci));
        };
        // * and t.*: every column, named, so that the order is Informix's whatever the joins
        bool star = punct_at(t, y - 1, "*") && (y - x == 1 || (y - x == 3 && punct_at(t, x + 1, ".")));
        if (star) {
            std::string qual = y - x == 3 ? ident_name(t[x]) : "";
            // A star is expanded only if each table it covers has known columns. Otherwise, and
            // when the rows feed an INSERT, it is passed through as one entry of unknown type.
            bool known = !sc.tables.empty();
            for (const auto &tr_ : sc.tables)
                if ((qual.empty() || tr_.ref == qual) && tr_.cols.empty())
                    known = false;
            if (!known || targets) {
                add(tr.opaque(x, y), ColInfo{"", -1, 0});
                out.described = false;
                continue;
            }
            // Goes by the scope, which keeps the order of the FROM list. For "OUTER b, a" the SQL
            // text joins a first, yet the columns of b still come before those of a.
            for (const auto &ref : sc.tables) {
                if (!qual.empty() && ref.ref != qual)
                    continue;
                for (const auto &ci : ref.cols) {
                    ColInfo d = ci;
                    // A row without a match has NULL in the columns of an OUTER table, so NOT NULL
                    // is dropped from the copy; the table's own description stays as it was.
                    if (ref.group)
                        d.type = static_cast<int16_t>(d.type & ~ESQL_SQLNONULL);
                    add(sqlite_ident(ref.ref) + "." + sqlite_ident(ci.name), d);
                }
            }
            continue;
        }
        // expr [AS] alias
        Val v;
        std::string alias;
        size_t p = x;
        // The item is first tried whole. Only if tokens are left over is the last name taken as an
        // alias, with or without AS, and the rest read again from the start.
        bool whole = tr.expr(p, y, sc, v) && p == y;
        if (tr.err)
            return tr.err;
        if (!whole) {
            size_t e = y;
            if (y - x >= 2 && (t[y - 1].kind == Tok::Ident || t[y - 1].kind == Tok::QIdent)) {
                alias = ident_name(t[y - 1]);
                e = y - 1;
                if (e > x && is_kw(t[e - 1], "as"))
                    --e;
            }
            p = x;
            if (!alias.empty() && tr.expr(p, e, sc, v) && p == e) {
            } else {
                if (tr.err)
                    return tr.err;
                // The tokens are now passed on whole and still contain whatever alias was written,
                // so adding one again would write it twice.
                alias.clear();
                v = tr.item(x, y, sc);
                out.described = false;
            }
        }
        aggregate = aggregate || v.aggregate;
        ColInfo ci = v.ty;
        ci.name = alias.empty() ? v.name : alias;
        // An unknown type is -1, which has all its bits set; clearing a flag in it would turn it
        // into a different number that no longer reads as unknown.
        if (ci.type >= 0) {
            // expressions and the columns of OUTER tables can be NULL
            bool nullable = v.form != Val::Form::Column;
            for (size_t e = 0; e < sc.tables.size() && e < 64; ++e)
                nullable = nullable || (sc.tables[e].group && ((v.tables >> e) & 1));
            if (nullable)
                ci.type = static_cast<int16_t>(ci.type & ~ESQL_SQLNONULL);
        }
        std::string sql = v.sql;
        // Values are matched to the INSERT's columns by position. Surplus items are only counted
        // here, and the count is compared after the loop.
        if (targets) {
            if (target_no < targets->size())
                sql = tr.store(v, (*targets)[target_no]);
            ++target_no;
        } else if (v.cls() == Cls::Dec && v.form != Val::Form::Column) {
            sql += " COLLATE ifx_dec";  // orders and groups as a number
        }
        if (!alias.empty())
            sql += " AS " + sqlite_ident(alias);
        add(sql, ci);
    }
    // A list made up only of stars leaves target_no at 0 and is not checked here, because the
    // stars were not expanded.
    if (targets && target_no && target_no != targets->size())
        return set_error(-236);
    // Set only once the list is complete, so the clauses read from here on can see the select
    // items by name while the items themselves could not.
    sc.items = out.cols;
    // WHERE: its conditions, placed around the OUTER groups
    std::vector<std::string> where;
    if (k.where < k.group) {
        // a top-level AND splits into conditions; anything else is one condition
        std::vector<Val> conds;
        size_t q = k.where + 1;
        bool ok = true;
        for (;;) {
            Val v;
            // The minimum precedence of 3 makes the expression stop before a top-level AND or OR.
            // "a=1 and b=2" therefore gives two conditions. In "a=1 or b=2" reading stops at OR
            // short of the clause's end, and the whole clause is read again below as one
            // condition.
            if (!tr.expr(q, k.group, sc, v, 3)) {
                ok = false;
                break;
            }
            conds.push_back(std::move(v));
            if (q < k.group && is_kw(t[q], "and")) {
                ++q;
                continue;
            }
            break;
        }
        if (tr.err)
            return tr.err;
        if (!ok || q != k.group) {
            // The conditions read so far are dropped first, or they would appear a second time
            // beside the whole clause and tighten it.
            conds.clear();
            conds.push_back(tr.item(k.where + 1, k.group, sc));
            if (tr.err)
                return tr.err;
        }
        for (auto &cnd : conds)
            if (!has_groups(nodes) || !place(nodes, cnd.tables, cnd.sql))
                where.push_back(cnd.sql);
    }
    // Has to come after the placing of the conditions, because from_sql writes the ON clauses from
    // what place() stored in the nodes.
    if (from.empty() && !nodes.empty())
        from = from_sql(nodes, ", ");
    // GROUP BY, HAVING, ORDER BY
    std::string group, having, order;
    if (k.group < k.having) {
        if (!kw_at(t, k.group + 1, "by"))
            return set_error(-201);
        for (auto [x, y] : split_top(t, k.group + 2, k.having)) {
            Val v = tr.item(x, y, sc);
            if (tr.err)
                return tr.err;
            group += (group.empty() ? "" : ", ") + v.sql + (v.cls() == Cls::Dec && v.form != Val::Form::Column && v.form != Val::Form::Number ? " COLLATE ifx_dec" : "");
        }
    }
    // Handled before the WHERE text is written further down, since a HAVING that only filters rows
    // is added to that list.
    if (k.having < k.order) {
        Val v = tr.item(k.having + 1, k.order, sc);
        if (tr.err)
            return tr.err;
        if (v.aggregate || !group.empty() || aggregate)
            having = v.sql;
        else
            where.push_back(v.sql);  // HAVING without groups or aggregates filters rows
    }
    if (k.order < k.into) {
        if (!kw_at(t, k.order + 1, "by"))
            return set_error(-201);
        for (auto [x, y] : split_top(t, k.order + 2, k.into)) {
            // The direction is cut off before the expression is read and put back last, because
            // COLLATE must stand between the two: "x COLLATE ifx_dec desc".
            size_t e = y;
            std::string dir;
            if (e > x && (is_kw(t[e - 1], "asc") || is_kw(t[e - 1], "desc")))
                dir = " " + lower(t[--e].text);
            Val v = tr.item(x, e, sc);
            if (tr.err)
                return tr.err;
            order += (order.empty() ? "" : ", ") + v.sql +
                     (v.cls() == Cls::Dec && v.form != Val::Form::Column && v.form != Val::Form::Number ? " COLLATE ifx_dec" : "") +
                     dir;
            // an ORDER BY column outside the select list, on a server that refuses it
            if (top && control_switch(ESQLCTL_SW_STRICT_ORDER_BY) && v.form == Val::Form::Column) {
                // The last token is the bare column name, also for "t.col". It matches a described
                // column's name or the last word of a select item, and a star accepts any name.
                // "select a from t order by b" gives -309 with the token b.
                std::string nm = ident_name(t[e - 1]);
                bool in = false;
                for (const auto &ci : out.cols)
                    in = in || ci.name == nm;
                for (auto [ix, iy] : items)
                    in = in || (iy > ix && (t[iy - 1].kind == Tok::Ident || t[iy - 1].kind == Tok::QIdent) &&
                                ident_name(t[iy - 1]) == nm) ||
                         punct_at(t, iy - 1, "*");
                if (!in)
                    return set_error(-309, 0, nm);
            }
        }
    }
    // a FOR UPDATE cursor reads the row id of its one table after the described columns
    if (top && tr.s.for_update && sc.tables.size() == 1 && !sc.tables[0].table.empty() && !distinct && group.empty() &&
        !aggregate && nodes.size() == 1 && !nodes[0].group)
        out.single_table = 0;
    out.sql = "SELECT " + std::string(distinct ? "DISTINCT " : "") + list;
    // Placed last so that the positions of the described columns do not shift. query_into reports
    // it through s.hidden.
    if (out.single_table == 0)
        out.sql += ", " + sqlite_ident(sc.tables[0].ref) + ".rowid";
    if (!from.empty())
        out.sql += " FROM " + from;
    if (!where.empty())
        out.sql += " WHERE " + conds_sql(where);
    if (!group.empty())
        out.sql += " GROUP BY " + group;
    if (!having.empty())
        out.sql += " HAVING " + having;
    if (!order.empty())
        out.sql += " ORDER BY " + order;
    return 0;
}

int32_t Translator::query(size_t a, size_t b, const Scope *parent, std::string &sql, std::vector<ColInfo> &cols,
                          bool top) {
    return query_into(a, b, parent, sql, cols, top, nullptr);
}

int32_t Translator::query_into(size_t a, size_t b, const Scope *parent, std::string &sql, std::vector<ColInfo> &cols,
                               bool top, const std::vector<ColInfo> *targets) {
    // Subqueries, derived tables and compounds all pass through here, so this one guard bounds the
    // recursion of queries.
    Nesting deeper(*this);
    if (!deeper.ok)
        return err;
    // blocks of a compound, with the operator before each
    std::vector<std::pair<size_t, size_t>> blocks;
    std::vector<std::string> ops;
    int depth = 0;
    size_t st = a;
    // Cuts the tokens at set operators outside parentheses. "q1 union all q2" gives two blocks and
    // the single operator "UNION ALL". ops[n - 1] is thus the operator in front of block n. MINUS
    // becomes EXCEPT, the name SQLite has for it.
    for (size_t i = a; i < b; ++i) {
        if (punct_at(t, i, "("))
            ++depth;
        else if (punct_at(t, i, ")"))
            --depth;
        else if (depth == 0 && (is_kw(t[i], "union") || is_kw(t[i], "intersect") || is_kw(t[i], "except") ||
                                is_kw(t[i], "minus"))) {
            blocks.emplace_back(st, i);
            std::string op = is_kw(t[i], "minus") ? "EXCEPT" : lower(t[i].text) == "union" ? "UNION"
                                                                : lower(t[i].text) == "intersect" ? "INTERSECT"
                                                                                                   : "EXCEPT";
            if (kw_at(t, i + 1, "all")) {
                op += " ALL";
                ++i;
            }
            ops.push_back(op);
            st = i + 1;
        }
    }
    blocks.emplace_back(st, b);
    // a compound's final ORDER BY and INTO TEMP belong to the whole
    std::string order;
    size_t tail = b;
    if (blocks.size() > 1) {
        auto &last = blocks.back();
        Clauses k = clauses_of(t, last.first, last.second);
        if (k.order < k.end) {
            if (!kw_at(t, k.order + 1, "by"))
                return set_error(-201);
            // Copied as written, since no single block's scope applies to the result of a
            // compound. The last block is then cut short before it, or select_block would read the
            // ORDER BY as its own.
            order = " ORDER BY " + opaque(k.order + 2, k.into);
            tail = k.order;
        } else {
            tail = k.into;
        }
        last.second = tail;
    }
    sql.clear();
    std::string limit;
    for (size_t n = 0; n < blocks.size(); ++n) {
        BlockOut bo;
        // Only a lone block counts as top level. Blocks of a compound get no hidden row id and no
        // strict ORDER BY check.
        if (int32_t rc = select_block(*this, blocks[n].first, blocks[n].second, parent, top && blocks.size() == 1, targets, bo))
            return err ? err : rc;
        // The first block gives the result its column names and types, as is usual for a compound;
        // later blocks can only widen character columns.
        if (n == 0) {
            cols = bo.cols;
            limit = bo.limit;
            described = bo.described;
            if (top && blocks.size() == 1 && bo.single_table == 0)
                s.hidden = 1;
        } else {
            // a compound's character columns are as wide as the widest member's
            for (size_t i = 0; i < cols.size() && i < bo.cols.size(); ++i) {
                // The low byte is the base type without flags such as NOT NULL, so a nullable
                // column and a NOT NULL one still compare as equal. CHAR(5) in one block and
                // CHAR(20) in the next are described as 20 wide.
                const int a = cols[i].type & 0xFF, m = bo.cols[i].type & 0xFF;
                if ((a == ESQL_SQLCHAR || a == ESQL_SQLNCHAR) && (m == ESQL_SQLCHAR || m == ESQL_SQLNCHAR))
                    cols[i].len = std::max(cols[i].len, bo.cols[i].len);
            }
        }
        if (n)
            sql += " " + ops[n - 1] + " ";
        sql += bo.sql;
    }
    // SQLite wants LIMIT after ORDER BY. For a lone block order is empty here, because the block's
    // text already contains its own.
    sql += order + limit;
    return 0;
}

// ---------------------------------------------------------------- data changes

// The table an INSERT, UPDATE or DELETE names at i (after INTO or FROM when given): its
// token's position; the statement's target table is set.
int32_t Translator::target(size_t &i, const char *word, size_t &name_at) {
    if (kw_at(t, i, word))
        ++i;
    if (i >= t.size() || (t[i].kind != Tok::Ident && t[i].kind != Tok::QIdent))
        return set_error(-201);
    // an owner still here does not own the table
    if (punct_at(t, i + 1, ".") && i + 2 < t.size() && (t[i + 2].kind == Tok::Ident || t[i + 2].kind == Tok::QIdent))
        return set_error(-206, -111, ident_name(t[i]) + "." + ident_name(t[i + 2]));
    // The caller gets the token's position as well as the name, so that it can copy the table into
    // the SQL as it was written.
    name_at = i;
    s.target_table = ident_name(t[i++]);
    return 0;
}

int32_t Translator::insert() {
    size_t i = 1, name_at = 0;
    if (int32_t rc = target(i, "into", name_at))
        return rc;
    const std::string &table = s.target_table;
    // Null when the table's columns are not known. Then values are passed to store() with an
    // unknown type, and without a column list their number is not checked.
    const auto *tcols = table_columns(c, table);
    std::vector<ColInfo> targets;
    std::string collist;
    if (punct_at(t, i, "(") && !kw_at(t, i + 1, "select")) {
        size_t close = closing_paren(t, i);
        if (close >= t.size())
            return set_error(-201);
        for (auto [a, b] : split_top(t, i + 1, close)) {
            if (b - a != 1)
                return set_error(-201);
            // A listed name that the table does not have keeps type -1 and still goes into the SQL
            // text.
            ColInfo ci{ident_name(t[a]), -1, 0};
            if (tcols)
                for (const auto &x : *tcols)
                    if (x.name == ci.name)
                        ci = x;
            targets.push_back(ci);
            collist += (collist.empty() ? "" : ", ") + sqlite_ident(ci.name);
        }
        i = close + 1;
    } else if (tcols) {
        targets = *tcols;
    }
    // Notes the first serial column, whether or not the statement lists it.
    if (tcols)
        for (const auto &x : *tcols)
            if (is_serial(x.type)) {
                s.serial_col = x.name;
                break;
            }
    std::string head = "INSERT INTO " + opaque(name_at, name_at + 1) + (collist.empty() ? "" : " (" + collist + ")");
    bool refuse = control_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL);
    if (kw_at(t, i, "values") && punct_at(t, i + 1, "(")) {
        size_t close = closing_paren(t, i + 1);
        if (close + 1 != t.size())
            return set_error(-201);
        auto vals = split_top(t, i + 2, close);
        if (!targets.empty() && vals.size() != targets.size())
            return set_error(-236);
        // The scope is empty because a VALUES list has no table whose columns it could read.
        Scope sc;
        std::string list;
        for (size_t v = 0; v < vals.size(); ++v) {
            Val x = item(vals[v].first, vals[v].second, sc);
            if (err)
                return err;
            const ColInfo &tg = v < targets.size() ? targets[v] : ColInfo{"", -1, 0};
            if (refuse && x.form == Val::Form::String && cls_of(tg.type) == Cls::Blob)
                return set_error(-617);
            list += (list.empty() ? "" : ", ") + store(x, tg);
        }
        s.sql = head + " VALUES (" + list + ")";
    } else if (kw_at(t, i, "select") || (punct_at(t, i, "(") && kw_at(t, i + 1, "select"))) {
        size_t a = i, b = t.size();
        // Parentheses around the entire query are taken off, as query_into expects the first token
        // to be SELECT.
        if (punct_at(t, i, "(") && closing_paren(t, i) + 1 == t.size()) {
            a = i + 1;
            b = t.size() - 1;
        }
        std::string sel;
        std::vector<ColInfo> cols;
        if (int32_t rc = query_into(a, b, nullptr, sel, cols, false, targets.empty() ? nullptr : &targets))
            return rc;
        s.sql = head + " " + sel;
    } else {
        s.sql = opaque(0, t.size());
    }
    // A marker that met no typed column or value is still at -1 here. It gets CHAR(255), so that
    // each parameter of an INSERT has a definite type.
    for (auto &p : s.params)
        if (p.type < 0) {
            p.type = ESQL_SQLCHAR;
            p.len = 255;
        }
    return 0;
}

int32_t Translator::update_or_delete() {
    bool del = s.type == ESQL_SQ_DELETE || s.type == ESQL_SQ_DELCURR;
    size_t i = 1, name_at = 0;
    if (int32_t rc = target(i, del ? "from" : "", name_at))
        return rc;
    const std::string &table = s.target_table;
    Scope sc;
    TableRef ref;
    ref.table = ref.ref = table;
    if (const auto *cols = table_columns(c, table))
        ref.cols = *cols;
    std::string head = (del ? "DELETE FROM " : "UPDATE ") + opaque(name_at, name_at + 1);
    if (!del && !kw_at(t, i, "set") && i < t.size() && (t[i].kind == Tok::Ident || t[i].kind == Tok::QIdent)) {
        if (is_kw(t[i], "as"))
            ++i;
        // As in a FROM list, the alias replaces the table's name for matching qualified columns,
        // and it goes into the SQL so that such references still resolve there.
        ref.ref = ident_name(t[i++]);
        head += " AS " + sqlite_ident(ref.ref);
    }
    sc.tables.push_back(ref);
    // Looks only outside parentheses, so the WHERE of a subquery in the SET list is not mistaken
    // for the statement's own.
    size_t where = find_top(t, i, t.size(), "where");
    std::string body;
    if (!del) {
        if (!kw_at(t, i, "set"))
            return set_error(-201);
        std::string sets;
        for (auto [a, b] : split_top(t, i + 1, where)) {
            // (c1, c2) = (e1, e2): one assignment each
            size_t eq = a;
            // Finds the assignment's own "=": the first one outside parentheses. A later "="
            // belongs to the value.
            while (eq < b && !punct_at(t, eq, "="))
                eq = punct_at(t, eq, "(") ? closing_paren(t, eq) + 1 : eq + 1;
            if (eq >= b)
                return set_error(-201);
            std::vector<std::pair<size_t, size_t>> lhs, rhs;
            // "(a, b) = (1, 2)" is paired up position by position and written as "a = 1, b = 2",
            // which lets each value be converted for its own column. A subquery on the right gives
            // its values together, so that form keeps the row shape and is not converted.
            if (punct_at(t, a, "(") && closing_paren(t, a) + 1 == eq) {
                lhs = split_top(t, a + 1, eq - 1);
                if (punct_at(t, eq + 1, "(") && !kw_at(t, eq + 2, "select") && closing_paren(t, eq + 1) + 1 == b)
                    rhs = split_top(t, eq + 2, b - 1);
                else {  // (c1, c2) = (SELECT ...): SQLite's row value
                    std::string names;
                    for (auto [x, y] : lhs)
                        names += (names.empty() ? "" : ", ") + opaque(x, y);
                    Val v = item(eq + 1, b, sc);
                    if (err)
                        return err;
                    sets += (sets.empty() ? "" : ", ") + ("(" + names + ") = " + v.sql);
                    continue;
                }
            } else {
                lhs.emplace_back(a, eq);
                rhs.emplace_back(eq + 1, b);
            }
            if (lhs.size() != rhs.size())
                return set_error(-236);
            for (size_t k = 0; k < lhs.size(); ++k) {
                auto [x, y] = lhs[k];
                ColInfo target{"", -1, 0};
                // The last token is the column itself, which drops a qualifier; SQLite takes only
                // bare column names on the left of SET. A name not found keeps type -1.
                std::string col = ident_name(t[y - 1]);
                for (const auto &ci : ref.cols)
                    if (ci.name == col)
                        target = ci;
                Val v = item(rhs[k].first, rhs[k].second, sc);
                if (err)
                    return err;
                if (control_switch(ESQLCTL_SW_REFUSE_LONG_LITERAL) && v.form == Val::Form::String &&
                    cls_of(target.type) == Cls::Blob)
                    return set_error(-617);
                sets += (sets.empty() ? "" : ", ") + (sqlite_ident(col) + " = " + store(v, target));
            }
        }
        body = " SET " + sets;
    } else if (i != where) {
        return set_error(-201);
    }
    if (where < t.size()) {
        // The length test makes the cursor's name the last token; anything longer is read as an
        // ordinary condition.
        if (kw_at(t, where + 1, "current") && kw_at(t, where + 2, "of") && where + 4 == t.size()) {
            s.current_of = t[where + 3].kind == Tok::String || t[where + 3].kind == Tok::QIdent ? unquote(t[where + 3])
                                                                                                : t[where + 3].text;
            // The row id is one more parameter, numbered after the statement's own. With two
            // markers it is ?3, and whoever runs the statement must bind the cursor's current row
            // there.
            body += " WHERE rowid = ?" + std::to_string(s.params.size() + 1);
        } else {
            Val v = item(where + 1, t.size(), sc);
            if (err)
                return err;
            body += " WHERE " + v.sql;
        }
    }
    s.sql = head + body;
    return 0;
}

int32_t translate(Conn &c, Stmt &s, const std::vector<Token> &toks) {
    Translator tr(c, s, toks);
    // Clears what an earlier translation may have left in the statement, since the paths below set
    // these fields only for some kinds of statement.
    s.cols.clear();
    s.hidden = 0;
    s.described = true;
    int32_t rc = 0;
    // INSERT is tested by its type first, because the Dml branch below handles just UPDATE and
    // DELETE.
    if (s.type == ESQL_SQ_INSERT) {
        rc = tr.insert();
    } else if (s.kind == Kind::Dml) {
        rc = tr.update_or_delete();
    } else if (s.kind == Kind::Query) {
        // SELECT ... INTO TEMP t [WITH NO LOG]: a table of the connection, made when it runs
        size_t b = toks.size(), i = into_temp_at(toks, 0, b);
        // The INTO TEMP part is cut off by moving b back, so s.sql holds the bare query and
        // s.temp_table the name. WITH NO LOG is accepted and dropped; other tokens after the name
        // give -201.
        if (i < b) {
            size_t n = i + 2;
            if (n >= b || (toks[n].kind != Tok::Ident && toks[n].kind != Tok::QIdent))
                return set_error(-201);
            s.temp_table = ident_name(toks[n]);
            size_t rest = n + 1;
            if (kw_at(toks, rest, "with") && kw_at(toks, rest + 1, "no") && kw_at(toks, rest + 2, "log"))
                rest += 3;
            if (rest != b)
                return set_error(-201);
            b = i;
        }
        rc = tr.query(0, b, nullptr, s.sql, s.cols, true);
        s.described = tr.described;
    } else {
        s.sql = tr.opaque(0, toks.size());
    }
    // An error can be recorded in the translator while the calls above still return 0. It must not
    // be reported as success.
    if (rc == 0 && tr.err)
        rc = tr.err;
    return rc;
}

} // namespace ifx::esql
