// The stored-procedure language parsed into a routine: the header (parameters, RETURNING),
// DEFINE, LET, IF, FOR, WHILE, FOREACH, EXIT and CONTINUE, RETURN [WITH RESUME], RAISE
// EXCEPTION, ON EXCEPTION, CALL, BEGIN ... END and SQL statements, laid out as one list of
// instructions whose jumps are patched as each statement closes.
#include <cstdlib>
#include <map>

#include "spl_program.h"

namespace ifx::esql::spl {

namespace {

using Toks = std::vector<Token>;

// Builds an identifier token that is not in the procedure's text, for the SQL pieces assembled
// below. The space flag says whether it stands apart from the token before it.
Token word(const char *w, bool space = true) {
    Token k;
    k.kind = Tok::Ident;
    k.text = w;
    k.space = space;
    return k;
}

// Same for punctuation, but with no space by default, so a built call reads as substr(?1,2,4).
Token punct(const char *p, bool space = false) {
    Token k;
    k.kind = Tok::Punct;
    k.text = p;
    k.space = space;
    return k;
}

// Words that begin a statement of a procedure body: an expression or a query written
// without a closing ";" (a WHILE condition, a FOR bound, a FOREACH query) ends before one.
constexpr const char *statement_words[] = {
    "let",    "if",     "for",    "foreach", "while",  "return", "call",   "raise",    "exit",  "continue",
    "begin",  "end",    "insert", "update",  "delete", "execute", "define", "system",  "trace", "select",
    "elif",   "else",   "drop",   "create",  "alter",  "grant",  "revoke", "lock",     "unlock", "commit",
    "rollback", "rename", "on"};

// exit_stmt casts these to int and uses -1 for "no kind named", so the values must stay
// non-negative.
enum class LoopKind { For, While, Foreach };

// What is remembered about a loop while its body is being parsed. The addresses an EXIT or
// CONTINUE jumps to are not known yet, so the indexes of those jumps are collected here and
// close_loop fills them in.
struct Loop {
    LoopKind kind;
    int slot = -1;               // FOREACH: the slot an EXIT closes
    std::vector<int> breaks;     // jumps to the loop's exit
    std::vector<int> continues;  // jumps to its next iteration
};

// A recursive-descent parser in one pass: i_ walks the tokens while instructions, SQL pieces,
// calls, blocks and handlers are appended to r_. These refer to one another by index, not by
// pointer, because the vectors grow during the parse. A method that returns false has met an error
// and its callers unwind at once, without restoring block_, scopes_ or loops_; a parser is
// therefore good for one run.
class Parser {
public:
    Parser(Conn &c, const Toks &t, Routine &r) : c_(c), t_(t), r_(r) {}

    int32_t run() {
        // a procedure's values are its variables: a marker in its text has nothing behind it
        for (const Token &k : t_)
            if (k.kind == Tok::Marker)
                return set_error(-201);
        // The three parts must run in this order: the header opens the parameter scope that the
        // body looks names up in. A part that fails without recording a code is reported as -201.
        if (!header() || !body() || !trailer())
            return err_ ? err_ : set_error(-201);
        return 0;
    }

private:
    Conn &c_;
    const Toks &t_;
    Routine &r_;
    // The next token to read. Helpers that take explicit positions leave it alone; var_list and
    // call_at read from it, so some callers move it and put it back.
    size_t i_ = 0;
    // The first error met; 0 while there is none.
    int32_t err_ = 0;
    // The block that emit stamps on new instructions, -1 outside any block.
    int block_ = -1;
    // One list of (name, variable index) per open scope, innermost last. Leaving a scope drops the
    // names, but the variables stay in r_.vars.
    std::vector<std::vector<std::pair<std::string, int>>> scopes_;
    // Loops open at this point, innermost last.
    std::vector<Loop> loops_;
    std::map<std::string, bool> known_;  // names found to be procedures, or not

    // ------------------------------------------------------------ tokens

    bool kw(std::string_view w, size_t at = SIZE_MAX) const { return kw_at(t_, at == SIZE_MAX ? i_ : at, w); }
    bool pt(std::string_view p, size_t at = SIZE_MAX) const { return punct_at(t_, at == SIZE_MAX ? i_ : at, p); }
    bool accept(std::string_view w) {
        if (!kw(w))
            return false;
        ++i_;
        return true;
    }
    bool accept_pt(std::string_view p) {
        if (!pt(p))
            return false;
        ++i_;
        return true;
    }
    // Keeps the first error only: while callers unwind, a later and vaguer -201 does not replace,
    // say, a -217 that names the variable. It returns false so that a caller can write "return
    // fail(...)".
    bool fail(int32_t code, std::string_view token = {}) {
        if (!err_)
            err_ = set_error(code, 0, token);
        return false;
    }
    bool syntax() { return fail(-201); }
    bool expect(std::string_view w) { return accept(w) || syntax(); }
    bool expect_pt(std::string_view p) { return accept_pt(p) || syntax(); }
    bool name_at(size_t at) const {
        return at < t_.size() && (t_[at].kind == Tok::Ident || t_[at].kind == Tok::QIdent);
    }
    void skip_semicolons() {
        while (accept_pt(";")) {
        }
    }

    // Tells where an unterminated expression or query stops. In "WHILE x < 10 LET y = 1;" the
    // condition ends at LET. Some of the words also occur inside a query, and the tests below let
    // those pass.
    bool starts_statement(size_t j) const {
        if (punct_at(t_, j, ";"))
            return true;
        if (j >= t_.size() || t_[j].kind != Tok::Ident)
            return false;
        for (const char *w : statement_words)
            if (is_kw(t_[j], w)) {
                std::string_view s = w;
                // FOR UPDATE and FOR READ close a cursor query; this FOR opens no loop.
                if (s == "for" && (kw("update", j + 1) || kw("read", j + 1)))
                    return false;
                // The second word of that same FOR UPDATE clause.
                if (s == "update" && j > 0 && kw("for", j - 1))
                    return false;
                // After UNION, ALL, INTERSECT, EXCEPT or MINUS, a SELECT continues the query
                // already begun.
                if (s == "select" && j > 0 && (kw("union", j - 1) || kw("all", j - 1) || kw("intersect", j - 1) ||
                                               kw("except", j - 1) || kw("minus", j - 1)))
                    return false;
                // An ON without EXCEPTION is a join condition.
                if (s == "on" && !kw("exception", j + 1))
                    return false;
                return true;
            }
        return false;
    }

    // The end of the expression or statement at from: the first token outside parentheses
    // and CASE ... END for which stop holds, or the end of the tokens.
    template <class Stop>
    size_t scan(size_t from, Stop stop) const {
        // stop is not asked about brackets, nor about anything inside them or inside a CASE. A
        // caller that gives a limit through stop can thus be handed a position beyond it.
        int depth = 0, cases = 0;
        for (size_t j = from; j < t_.size(); ++j) {
            const Token &k = t_[j];
            if (k.kind == Tok::Punct && (k.text == "(" || k.text == "[")) {
                ++depth;
                continue;
            }
            if (k.kind == Tok::Punct && (k.text == ")" || k.text == "]")) {
                // A closing bracket that was not opened in the scan ends it whatever stop says. A
                // parameter's DEFAULT relies on this to end at the ")" of the parameter list.
                if (--depth < 0)
                    return j;
                continue;
            }
            if (depth > 0)
                continue;
            // The END of a CASE must not be taken for the END of a block, so nested CASEs are
            // counted and stop stays silent until the last one is closed.
            if (is_kw(k, "case")) {
                ++cases;
                continue;
            }
            if (cases > 0) {
                if (is_kw(k, "end"))
                    --cases;
                continue;
            }
            if (stop(j))
                return j;
        }
        return t_.size();
    }
    // Stops at ";" as well, so that a missing word does not send the scan into later statements.
    // The caller must check which of the two it found.
    size_t scan_to(std::string_view w) const {
        return scan(i_, [&](size_t j) { return kw(w, j) || pt(";", j); });
    }
    // An END also closes a statement, since the last one before END may lack its ";". The position
    // is returned, not consumed.
    size_t scan_semicolon() const {
        return scan(i_, [&](size_t j) { return pt(";", j) || kw("end", j); });
    }
    // The token at from is never tested as a stop: a FOREACH query begins with SELECT, itself a
    // statement word, and would otherwise come out empty.
    size_t scan_statement_start(size_t from) const {
        return scan(from, [&](size_t j) { return j > from && starts_statement(j); });
    }
    // Top-level commas of [a, b): how many items the list holds (0 when it is empty).
    std::vector<std::pair<size_t, size_t>> items(size_t a, size_t b) const {
        std::vector<std::pair<size_t, size_t>> r;
        if (a >= b)
            return r;
        size_t st = a;
        // The test is <= so that an empty item after a trailing comma is still counted: "a," gives
        // two items, the second one empty.
        while (st <= b) {
            size_t e = scan(st, [&](size_t j) { return j >= b || pt(",", j); });
            // scan may run past b when a bracket or a CASE is open there, so the item is cut at b.
            if (e > b)
                e = b;
            r.emplace_back(st, e);
            if (e >= b)
                break;
            st = e + 1;
        }
        return r;
    }

    // ------------------------------------------------------------ variables and code

    int find_var(const std::string &name) const {
        // Innermost scope first, and the newest name first within a scope, so an inner DEFINE
        // hides an outer variable or a parameter of the same name. -1 means the name is no
        // variable.
        for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s)
            for (auto v = s->rbegin(); v != s->rend(); ++v)
                if (v->first == name)
                    return v->second;
        return -1;
    }
    // The index returned is the variable's place in r_.vars and remains valid after its scope
    // closes. A repeated name gets a new variable, which hides the earlier one. A scope must be
    // open.
    int add_var(const std::string &name, const ColType &type) {
        r_.vars.push_back({name, type});
        int slot = static_cast<int>(r_.vars.size() - 1);
        scopes_.back().emplace_back(name, slot);
        return slot;
    }
    // The variables of a comma list of names (SET, INTO, RETURNING, LET targets).
    bool var_list(std::vector<int> &out) {
        // At least one name is required, so on success out is not empty. Indexes are appended in
        // the order written, which is how values are matched to targets later.
        do {
            if (!name_at(i_))
                return syntax();
            int v = find_var(ident_name(t_[i_]));
            if (v < 0)
                return fail(-217, ident_name(t_[i_]));
            out.push_back(v);
            ++i_;
        } while (accept_pt(","));
        return true;
    }

    // The index the next instruction will get. Setting a target to pc() therefore means "just
    // after everything emitted so far".
    int pc() const { return static_cast<int>(r_.code.size()); }
    // Appends an instruction stamped with the current block and returns its index, through which
    // the caller fills in the rest.
    int emit(Op op) {
        Instr in;
        in.op = op;
        in.block = block_;
        r_.code.push_back(std::move(in));
        return pc() - 1;
    }
    // The reference lasts only until the next emit, which may move the vector; keep the index, not
    // the reference.
    Instr &at(int k) { return r_.code[static_cast<size_t>(k)]; }
    void patch(const std::vector<int> &jumps, int to) {
        for (int k : jumps)
            at(k).target = to;
    }
    // Slots are numbered across the whole routine and not reused. Each block records the range
    // handed out while it was parsed.
    int new_slot() { return r_.slots++; }

    // A type: LIKE table.column, REFERENCES BYTE|TEXT, or an Informix type.
    bool type_at(ColType &out) {
        if (accept("like")) {
            size_t k = i_;
            // Steps over leading qualifiers two tokens at a time as long as a further dot follows.
            // For owner.tab.col, k moves from owner to tab, leaving tab as the table and col as
            // the column.
            while (name_at(k) && punct_at(t_, k + 1, ".") && name_at(k + 2) && punct_at(t_, k + 3, "."))
                k += 2;
            if (!name_at(k) || !punct_at(t_, k + 1, ".") || !name_at(k + 2))
                return syntax();
            std::string table = ident_name(t_[k]), col = ident_name(t_[k + 2]);
            i_ = k + 3;
            const auto *cols = table_columns(c_, table);
            // A table without known columns is -206; a known table that lacks the column is -217.
            // Both errors carry the name that was not found.
            if (!cols)
                return fail(-206, table);
            for (const auto &ci : *cols)
                if (ci.name == col) {
                    out = col_type(ci);
                    return true;
                }
            return fail(-217, col);
        }
        // REFERENCES itself is dropped: after checking that BYTE or TEXT follows, the type is
        // parsed as if written alone.
        if (accept("references")) {
            if (!kw("byte") && !kw("text"))
                return syntax();
        }
        return parse_type(t_, i_, out) || syntax();
    }

    // ------------------------------------------------------------ SQL pieces

    // Token positions in [a, b) that name tables, columns being assigned, aliases or
    // functions, never a variable: a variable's name anywhere else is the variable, as the
    // server reads a name that is both a column and a variable.
    std::vector<bool> name_positions(size_t a, size_t b) const {
        // One flag for each token, indexed by its distance from a.
        std::vector<bool> names(b - a, false);
        // Clause state for one level of parentheses. Each level has its own, so the FROM of a
        // subquery does not turn names of the outer query into table names.
        struct Ctx {
            bool from = false, on = false, set = false;
        };
        std::vector<Ctx> st(1);
        bool insert = kw("insert", a);
        bool update = kw("update", a);
        size_t values_at = b;
        // All of an INSERT before VALUES or SELECT is the table and its columns. In "INSERT INTO t
        // (a, b) VALUES (a, b)" the first a and b are columns and the second pair may be
        // variables.
        if (insert)
            values_at = scan(a, [&](size_t j) { return j >= b || kw("values", j) || kw("select", j); });
        for (size_t j = a; j < b; ++j) {
            const Token &k = t_[j];
            if (insert && j < values_at) {
                names[j - a] = true;
                continue;
            }
            if (pt("(", j)) {
                st.emplace_back();
                continue;
            }
            if (pt(")", j)) {
                // The outermost level is kept even if a ")" has no partner, as st.back() needs an
                // element.
                if (st.size() > 1)
                    st.pop_back();
                continue;
            }
            Ctx &x = st.back();
            if (k.kind != Tok::Ident && k.kind != Tok::QIdent)
                continue;
            if (is_kw(k, "from")) {
                x.from = true;
                x.on = false;
                continue;
            }
            // These words end a FROM list or a SET list at this level, after which names can be
            // variables again.
            for (const char *w : {"where", "group", "order", "having", "union", "intersect", "except", "into", "for"})
                if (is_kw(k, w))
                    x.from = x.set = false;
            if (x.from) {
                // A join condition may use variables, so names stop being tables here and become
                // tables again at the next JOIN.
                if (is_kw(k, "on")) {
                    x.on = true;
                    continue;
                }
                if (is_kw(k, "join"))
                    x.on = false;
                if (!x.on)
                    names[j - a] = true;
            }
            // Only the SET of the UPDATE itself counts, hence the test for the outermost level.
            if (update && st.size() == 1 && is_kw(k, "set")) {
                x.set = true;
                continue;
            }
            // In "SET qty = qty" the first qty is followed by "=" and is the column; the second is
            // not flagged and becomes the variable if there is one.
            if (x.set && pt("=", j + 1))
                names[j - a] = true;
            // A name after a dot is a column of something, and one after AS is an alias; the other
            // words introduce a table or a column.
            if (j > a && (pt(".", j - 1) || kw("as", j - 1) || kw("into", j - 1) || kw("update", j - 1) ||
                          kw("table", j - 1) || kw("of", j - 1) || kw("join", j - 1)))
                names[j - a] = true;
            // A name before a dot is a qualifier, and one before "(" is a function or a procedure.
            if (pt(".", j + 1) || pt("(", j + 1))
                names[j - a] = true;
        }
        // SET (a, b) = (...): the parenthesised column list of an UPDATE
        if (update)
            for (size_t j = a; j + 1 < b; ++j)
                if (kw("set", j) && pt("(", j + 1))
                    for (size_t k = j + 2; k < b && !pt(")", k); ++k)
                        names[k - a] = true;
        return names;
    }

    // Appends tokens [a, b) (less [skip_a, skip_b)) to p, the first apart from what precedes
    // it; with subst, names of variables become markers (name[m,n] becomes substr(?k, m,
    // len)) and calls of procedures calls of the call function.
    void append(SqlPiece &p, size_t a, size_t b, bool subst, size_t skip_a = 0, size_t skip_b = 0) {
        // Remembers where the new tokens begin, for the spacing fixed at the end.
        size_t first = p.toks.size();
        std::vector<bool> names = subst ? name_positions(a, b) : std::vector<bool>();
        // Each variable has one number in the piece however often it appears, while occurs logs
        // each appearance in order. Variables 4, 7, 4 give markers ?1 ?2 ?1, vars {4, 7} and
        // occurs {0, 1, 0}.
        auto marker = [&p](int var, bool space) {
            size_t n = 0;
            while (n < p.vars.size() && p.vars[n] != var)
                ++n;
            if (n == p.vars.size())
                p.vars.push_back(var);
            p.occurs.push_back(static_cast<int>(n));
            Token m;
            m.kind = Tok::Marker;
            m.text = "?" + std::to_string(n + 1);
            m.space = space;
            return m;
        };
        for (size_t j = a; j < b; ++j) {
            // Leaves out the INTO list of a SELECT, whose variables receive values and must not
            // turn into markers.
            if (j >= skip_a && j < skip_b)
                continue;
            const Token &k = t_[j];
            int var = -1;
            if (subst && (k.kind == Tok::Ident || k.kind == Tok::QIdent) && !names[j - a])
                var = find_var(ident_name(k));
            // a procedure called inside an expression: name(args) as ifx_spl_call('name', args)
            if (subst && var < 0 && k.kind == Tok::Ident && pt("(", j + 1) && !(j > a && pt(".", j - 1)) &&
                is_procedure(ident_name(k))) {
                // Name and "(" are written here and the arguments are left to the loop, so
                // variables and procedure calls nested in them are replaced too. f(x) becomes the
                // call function with 'f', x.
                p.toks.push_back(word(kCallFunction, k.space));
                p.toks.push_back(punct("("));
                Token name;
                name.kind = Tok::String;
                name.text = sqlite_string(ident_name(k));
                name.quote = '\'';
                p.toks.push_back(name);
                // With no arguments the procedure's name is the only one, and a comma would be
                // left dangling.
                if (!pt(")", j + 2))
                    p.toks.push_back(punct(","));
                // Steps over the "(" that has already been written.
                ++j;
                continue;
            }
            if (var < 0) {
                p.toks.push_back(k);
                continue;
            }
            // name[m,n]: the characters m to n
            if (pt("[", j + 1) && j + 2 < b && t_[j + 2].kind == Tok::Number) {
                size_t e = j + 3;
                // A single subscript is a range of one: name[3] has m = n = 3 and gives length 1.
                std::string m = t_[j + 2].text, n = m;
                if (pt(",", e) && e + 1 < b && t_[e + 1].kind == Tok::Number) {
                    n = t_[e + 1].text;
                    e += 2;
                }
                if (pt("]", e)) {
                    // substr wants a length, not an end: name[2,5] gives 5 - 2 + 1 = 4, so
                    // substr(?1,2,4).
                    int len = std::atoi(n.c_str()) - std::atoi(m.c_str()) + 1;
                    p.toks.push_back(word("substr", k.space));
                    p.toks.push_back(punct("("));
                    p.toks.push_back(marker(var, false));
                    p.toks.push_back(punct(","));
                    Token num;
                    num.kind = Tok::Number;
                    num.text = m;
                    p.toks.push_back(num);
                    p.toks.push_back(punct(","));
                    // A reversed range such as [5,2] has length -2 and is cut to 0, because
                    // SQLite's substr takes a negative length as characters before the start.
                    num.text = std::to_string(len < 0 ? 0 : len);
                    p.toks.push_back(num);
                    p.toks.push_back(punct(")"));
                    // Continues after the "]"; the loop's own increment steps over it.
                    j = e;
                    continue;
                }
            }
            p.toks.push_back(marker(var, k.space));
        }
        // Keeps the first new token from running into the word before it, such as the SELECT that
        // expression_list puts in front. It acts only if something was appended.
        if (first > 0 && first < p.toks.size())
            p.toks[first].space = true;
    }
    // The index returned stays valid as more pieces are added.
    int add(SqlPiece &&p) {
        r_.sql.push_back(std::move(p));
        return static_cast<int>(r_.sql.size() - 1);
    }
    // Tokens [a, b) (less [skip_a, skip_b)) as a new SqlPiece: a statement, or a query.
    int piece(size_t a, size_t b, bool subst, size_t skip_a = 0, size_t skip_b = 0) {
        SqlPiece p;
        append(p, a, b, subst, skip_a, skip_b);
        return add(std::move(p));
    }
    // Expressions as "SELECT e1, e2, ..." (subst: with the procedure's variables).
    int expression_list(const std::vector<std::pair<size_t, size_t>> &exprs, bool subst = true) {
        SqlPiece p;
        // Kept so that LET, RETURN and RAISE can compare the number of values with what they
        // expect.
        p.items = static_cast<int>(exprs.size());
        p.toks.push_back(word("SELECT", false));
        for (size_t k = 0; k < exprs.size(); ++k) {
            if (k)
                p.toks.push_back(punct(","));
            // All expressions go into one piece, so a variable used in several of them shares a
            // single marker number.
            append(p, exprs[k].first, exprs[k].second, subst);
        }
        return add(std::move(p));
    }
    // Splits at top-level commas only: "a, f(b, c)" is two expressions.
    int expressions(size_t a, size_t b) { return expression_list(items(a, b)); }
    // A condition [a, b) as "SELECT (cond)".
    int condition(size_t a, size_t b) {
        // An empty condition is an error; callers recognise it by the negative index.
        if (a >= b) {
            syntax();
            return -1;
        }
        SqlPiece p;
        p.items = 1;
        p.toks = {word("SELECT", false), punct("(", true)};
        append(p, a, b, true);
        p.toks.push_back(punct(")"));
        return add(std::move(p));
    }

    // A SELECT at [a, b) with INTO variables: the query without its INTO list, and the list
    // (none for SELECT ... INTO TEMP, a statement of its own).
    bool select_into(size_t a, size_t b, int &sql, std::vector<int> &targets) {
        size_t into = scan(a, [&](size_t j) { return j >= b || kw("into", j) || kw("from", j); });
        if (into >= b || !kw("into", into) || kw("temp", into + 1) || kw("scratch", into + 1) ||
            kw("external", into + 1)) {
            // targets stays empty here, which tells foreach_stmt that the query has no variables
            // to fill.
            if (into < b && kw("into", into))  // INTO TEMP: a statement of its own
                return (sql = piece(a, b, true)) >= 0;
            return syntax();
        }
        // var_list reads at i_, so the cursor is lent to it and then put back; the caller moves i_
        // past the statement itself.
        size_t save = i_;
        i_ = into + 1;
        if (!var_list(targets))
            return false;
        size_t end_into = i_;
        i_ = save;
        // "SELECT a, b INTO x, y FROM t" becomes "SELECT a, b FROM t", with x and y as targets.
        sql = piece(a, b, true, into, end_into);
        return true;
    }

    // name(args): a call of a procedure; args compiled as one expression list.
    bool call_at(int &call) {
        CallSpec cs;
        size_t k = i_;
        // Skips a database name written as "db:".
        if (k + 1 < t_.size() && t_[k].kind == Tok::Ident && punct_at(t_, k + 1, ":"))
            k += 2;
        // Skips owners, quoted or not, so that the last name before "(" is the one called.
        while (k + 2 < t_.size() && (name_at(k) || t_[k].kind == Tok::String) && punct_at(t_, k + 1, ".") &&
               name_at(k + 2))
            k += 2;
        if (!name_at(k) || !punct_at(t_, k + 1, "("))
            return syntax();
        cs.name = ident_name(t_[k]);
        size_t open = k + 1, close = closing_paren(t_, open);
        if (close >= t_.size())
            return syntax();
        // Arguments are counted by top-level commas, so f() has none. In that case no SQL is
        // compiled and args keeps its initial value.
        cs.nargs = static_cast<int>(items(open + 1, close).size());
        if (cs.nargs > 0)
            cs.args = expressions(open + 1, close);
        // Leaves the cursor after the ")", where the caller looks for INTO or RETURNING.
        i_ = close + 1;
        r_.calls.push_back(cs);
        call = static_cast<int>(r_.calls.size() - 1);
        return true;
    }

    // Whether name is a procedure of the database (or the one being parsed).
    bool is_procedure(const std::string &name) {
        // A procedure that calls itself may not be in sysprocedures yet while it is being created.
        if (name == r_.name)
            return true;
        // append asks this for many names followed by "(", ordinary functions included, so both
        // answers are remembered for the whole parse.
        if (auto it = known_.find(name); it != known_.end())
            return it->second;
        sqlite3_stmt *q = nullptr;
        bool found = false;
        // If the query cannot be prepared the name counts as no procedure. The finalize below
        // accepts the null statement left in that case.
        if (sqlite3_prepare_v2(c_.db, "SELECT 1 FROM sysprocedures WHERE procname = ?1", -1, &q, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            found = sqlite3_step(q) == SQLITE_ROW;
        }
        sqlite3_finalize(q);
        known_.emplace(name, found);
        return found;
    }

    // ------------------------------------------------------------ header and trailer

    bool header() {
        if (!expect("create"))
            return false;
        accept("dba");
        if (!accept("procedure") && !expect("function"))
            return false;
        if (i_ + 1 < t_.size() && t_[i_].kind == Tok::Ident && pt(":", i_ + 1))
            i_ += 2;
        if (i_ + 2 < t_.size() && (name_at(i_) || t_[i_].kind == Tok::String) && pt(".", i_ + 1))
            i_ += 2;
        if (!name_at(i_))
            return syntax();
        r_.name = ident_name(t_[i_++]);
        if (!expect_pt("("))
            return false;
        // The parameters' scope stays open for the whole body. The body's block adds its own on
        // top, so a DEFINE there may reuse a parameter's name and hide it.
        scopes_.emplace_back();
        if (!pt(")")) {
            do {
                if (kw("out") || kw("inout"))
                    return fail(-999);
                accept("in");
                if (!name_at(i_))
                    return syntax();
                std::string name = ident_name(t_[i_++]);
                ColType type;
                if (!type_at(type))
                    return false;
                add_var(name, type);
                int dflt = -1;
                if (accept("default")) {
                    // The default runs to a top-level comma or to the ")" that closes the
                    // parameter list; a comma within a nested call does not end it.
                    size_t e = scan(i_, [&](size_t j) { return pt(",", j); });
                    if (e == i_ || e >= t_.size())
                        return syntax();
                    // Compiled without substitution: names in a default are not replaced by
                    // variables, not even by earlier parameters.
                    dflt = expression_list({{i_, e}}, false);
                    i_ = e;
                }
                // Pushed for each parameter, -1 when it has no default, so that defaults and
                // parameters share the same index.
                r_.defaults.push_back(dflt);
            } while (accept_pt(","));
        }
        if (!expect_pt(")"))
            return false;
        // Must be taken before the body is parsed: up to here vars holds just the parameters,
        // which therefore occupy its first nparams places.
        r_.nparams = r_.vars.size();
        if (accept("returning") || accept("returns")) {
            do {
                ColType type;
                if (!type_at(type))
                    return false;
                // The column name used when the value is not named with AS.
                ColInfo ci{"(expression)", type.code, type.len};
                if (accept("as")) {
                    if (!name_at(i_))
                        return syntax();
                    ci.name = ident_name(t_[i_++]);
                }
                r_.returns.push_back(ci);
            } while (accept_pt(","));
        }
        if (accept("specific") && !name_at(i_++))
            return syntax();
        // The modifiers in WITH (...) are skipped without being looked at.
        if (kw("with") && pt("(", i_ + 1))
            i_ = closing_paren(t_, i_ + 1) + 1;
        skip_semicolons();
        return true;
    }

    bool body() {
        int b;
        if (!block(b))
            return false;
        // The outermost block has no instruction to go on with after it, which -1 stands for.
        r_.blocks[static_cast<size_t>(b)].exit = -1;
        return expect("end") && (accept("procedure") || expect("function"));
    }

    bool trailer() {
        // Each round takes one string and goes on only if a comma follows it. The texts are not
        // kept.
        if (accept("document"))
            while (i_ < t_.size() && t_[i_].kind == Tok::String && (++i_, accept_pt(","))) {
            }
        if (accept("with")) {
            if (!expect("listing") || !expect("in") || i_ >= t_.size() || t_[i_].kind != Tok::String)
                return syntax();
            ++i_;  // the listing file is never written
        }
        skip_semicolons();
        // Any token left over makes the whole text a syntax error.
        return i_ == t_.size() || syntax();
    }

    // ------------------------------------------------------------ blocks

    bool block_ends() const { return kw("end") || kw("elif") || kw("else") || i_ >= t_.size(); }

    // A statement block: DEFINEs, handlers, statements, up to END, ELIF or ELSE (left for the
    // statement that holds it). out: the block's index.
    bool block(int &out) {
        Block b;
        // Links to the block that encloses this one in the code, the chain that leads to the outer
        // handlers.
        b.parent = block_;
        b.first_slot = r_.slots;
        // Added before its contents are parsed, so an outer block has a lower index than those
        // inside it. Nested blocks may move the vector, which is why the index is used from here
        // on.
        r_.blocks.push_back(b);
        out = static_cast<int>(r_.blocks.size() - 1);
        int saved = block_;
        scopes_.emplace_back();
        skip_semicolons();
        while (accept("define"))
            if (!define())
                return false;
        if (kw("on") && kw("exception", i_ + 1)) {
            // Handler code comes first in the list, so normal entry jumps over it to the first
            // statement.
            int over = emit(Op::Jump);
            while (kw("on") && kw("exception", i_ + 1))
                if (!handler(out))
                    return false;
            at(over).target = pc();
        }
        // Set only after the handlers are parsed: their code is stamped with the enclosing block.
        // Setting it earlier would put a handler under its own guard.
        block_ = out;
        while (!block_ends())
            if (!statement())
                return false;
        // The tokens ran out before END, ELIF or ELSE.
        if (i_ >= t_.size())
            return syntax();
        block_ = saved;
        scopes_.pop_back();
        // With first_slot this gives the half-open range of slots taken inside the block, nested
        // blocks included.
        r_.blocks[static_cast<size_t>(out)].end_slot = r_.slots;
        return true;
    }

    bool define() {
        if (accept("global"))
            return fail(-999);
        // The type follows the names, as in "DEFINE a, b INT;", so they are held until it is
        // known.
        std::vector<std::string> names;
        do {
            if (!name_at(i_))
                return syntax();
            names.push_back(ident_name(t_[i_++]));
        } while (accept_pt(","));
        ColType type;
        if (!type_at(type))
            return false;
        for (const auto &n : names)
            add_var(n, type);
        if (!expect_pt(";"))
            return false;
        skip_semicolons();
        return true;
    }

    // ON EXCEPTION [IN (codes)] [SET vars] statements END EXCEPTION [WITH RESUME]: its code is
    // laid out before the guarded block, so that its own failures go to the enclosing handlers.
    bool handler(int guarded) {
        i_ += 2;
        Handler h;
        h.block = guarded;
        if (accept("in")) {
            if (!expect_pt("("))
                return false;
            do {
                // The sign is a token of its own: -206 arrives as "-" and 206.
                bool neg = accept_pt("-");
                if (i_ >= t_.size() || t_[i_].kind != Tok::Number)
                    return syntax();
                int32_t n = std::atoi(t_[i_++].text.c_str());
                h.codes.push_back(neg ? -n : n);
            } while (accept_pt(","));
            if (!expect_pt(")"))
                return false;
        }
        if (accept("set")) {
            std::vector<int> v;
            if (!var_list(v))
                return false;
            // The variables are, in order, the error code, the ISAM code and the text. var_list
            // guarantees the first; the others stay -1 when they are not given.
            if (v.size() > 3)
                return syntax();
            h.code_var = v[0];
            h.isam_var = v.size() > 1 ? v[1] : -1;
            h.text_var = v.size() > 2 ? v[2] : -1;
        }
        // Taken before the statements are parsed, so it is the handler's entry point.
        h.pc = pc();
        int hb;
        if (!block(hb))
            return false;
        if (!expect("end") || !expect("exception"))
            return false;
        if (accept("with")) {
            if (!expect("resume"))
                return false;
            h.resume = true;
        }
        skip_semicolons();
        // Added after its statements, so handlers nested within it have lower indexes. The guarded
        // block lists its own handlers in the order written.
        r_.handlers.push_back(h);
        int idx = static_cast<int>(r_.handlers.size() - 1);
        r_.blocks[static_cast<size_t>(guarded)].handlers.push_back(idx);
        // The handler's block leads on to the HandlerEnd emitted next, which names the handler it
        // finishes.
        r_.blocks[static_cast<size_t>(hb)].exit = pc();
        at(emit(Op::HandlerEnd)).handler = idx;
        return true;
    }

    // ------------------------------------------------------------ statements

    bool statement() {
        // Everything emitted from here on belongs to this statement.
        int start = pc();
        bool ok = statement_body();
        skip_semicolons();
        // a failure in the statement goes on, WITH RESUME, after all of it
        for (int k = start; k < pc(); ++k)
            if (at(k).next < 0)
                at(k).next = pc();
        return ok;
    }

    bool statement_body() {
        if (accept("let"))
            return let();
        if (accept("if"))
            return if_stmt();
        if (accept("for"))
            return for_stmt();
        if (accept("while"))
            return while_stmt();
        if (accept("foreach"))
            return foreach_stmt();
        if (accept("return"))
            return return_stmt();
        if (accept("raise"))
            return raise_stmt();
        if (accept("call"))
            return call_stmt("returning");
        // Any other EXECUTE falls through to the plain SQL statements at the end.
        if (kw("execute") && (kw("procedure", i_ + 1) || kw("function", i_ + 1))) {
            i_ += 2;
            return call_stmt("into");
        }
        if (kw("exit") || kw("continue"))
            return exit_stmt();
        // BEGIN WORK starts a transaction and is left to sql_stmt; a bare BEGIN opens a nested
        // block.
        if (kw("begin") && !kw("work", i_ + 1)) {
            ++i_;
            int b;
            if (!block(b) || !expect("end"))
                return false;
            r_.blocks[static_cast<size_t>(b)].exit = pc();
            return true;
        }
        // The command text is skipped and the instruction carries none of it.
        if (accept("system")) {
            i_ = scan_semicolon();
            emit(Op::System);
            return true;
        }
        if (accept("trace")) {  // tracing has nowhere to go: accepted and ignored
            i_ = scan_semicolon();
            return true;
        }
        if (kw("define") || (kw("on") && kw("exception", i_ + 1)))
            return syntax();  // declarations come before the block's statements
        return sql_stmt();
    }

    bool let() {
        std::vector<int> targets;
        if (!var_list(targets) || !expect_pt("="))
            return false;
        size_t a = i_, b = scan_semicolon();
        if (a == b)
            return syntax();
        i_ = b;
        // a procedure call alone on the right
        if (name_at(a) && pt("(", a + 1) && closing_paren(t_, a + 1) + 1 == b && is_procedure(ident_name(t_[a]))) {
            // call_at reads from i_, so the cursor goes back to the name and afterwards returns to
            // the end of the statement.
            size_t save = i_;
            i_ = a;
            int call;
            if (!call_at(call))
                return false;
            i_ = save;
            int k = emit(Op::Call);
            at(k).call = call;
            at(k).targets = targets;
            return true;
        }
        int sql;
        // A parenthesised query as the whole right side loses its parentheses and runs as a query
        // of its own, so that its columns can fill several targets. Their number is not checked
        // here.
        if (pt("(", a) && kw("select", a + 1) && closing_paren(t_, a) + 1 == b) {
            sql = piece(a + 1, b - 1, true);
        } else {
            sql = expressions(a, b);
            // With plain expressions there must be one for each target.
            if (static_cast<size_t>(r_.sql[static_cast<size_t>(sql)].items) != targets.size())
                return syntax();
        }
        int k = emit(Op::Let);
        at(k).sql = sql;
        at(k).targets = targets;
        return true;
    }

    bool if_stmt() {
        // ends holds the jumps that leave a finished branch; branches holds their blocks. Both
        // wait for the end of the IF.
        std::vector<int> ends, branches;
        // The latest test whose "false" jump still has no address, or -1.
        int test = -1;
        for (;;) {
            size_t e = scan_to("then");
            // scan_to may have stopped at ";" or at the end of the tokens.
            if (!kw("then", e))
                return syntax();
            int cond = condition(i_, e);
            if (cond < 0)
                return false;
            i_ = e + 1;
            test = emit(Op::JumpUnless);
            at(test).sql = cond;
            int b;
            if (!block(b))
                return false;
            branches.push_back(b);
            if (!kw("elif") && !kw("else"))
                break;
            // This jump must be emitted before the test's target is taken, so that a false test
            // lands behind it. IF c THEN A ELSE B: 0 tests c, else to 3; 1 is A; 2 jumps to 4; 3
            // is B.
            ends.push_back(emit(Op::Jump));
            at(test).target = pc();
            test = -1;
            if (accept("else")) {
                if (!block(b))
                    return false;
                branches.push_back(b);
                break;
            }
            ++i_;  // ELIF
        }
        if (!expect("end") || !expect("if"))
            return false;
        // Without an ELSE, the last test that fails goes past the whole IF.
        if (test >= 0)
            at(test).target = pc();
        patch(ends, pc());
        for (int b : branches)
            r_.blocks[static_cast<size_t>(b)].exit = pc();
        return true;
    }

    // The bounds of FOR: "= a TO b [STEP s]" or "IN (items)", each item an expression or a range.
    bool for_stmt() {
        if (!name_at(i_))
            return syntax();
        int var = find_var(ident_name(t_[i_]));
        if (var < 0)
            return fail(-217, ident_name(t_[i_]));
        ++i_;
        // How many expressions each item takes: 1 for a value, 2 for a range, 3 with a STEP. "IN
        // (1, 5 TO 9 STEP 2)" gives shape {1, 3} and the four expressions 1, 5, 9, 2.
        std::vector<uint8_t> shape;
        std::vector<std::pair<size_t, size_t>> exprs;
        // one item [a, b): a single value or "x TO y [STEP z]"
        auto item = [&](size_t a, size_t b) {
            size_t to = scan(a, [&](size_t j) { return j >= b || kw("to", j); });
            if (to >= b) {
                exprs.emplace_back(a, b);
                shape.push_back(1);
                return a < b;
            }
            size_t step = scan(to + 1, [&](size_t j) { return j >= b || kw("step", j); });
            exprs.emplace_back(a, to);
            exprs.emplace_back(to + 1, step < b ? step : b);
            if (step < b)
                exprs.emplace_back(step + 1, b);
            shape.push_back(step < b ? 3 : 2);
            // False if any part is empty, as in "1 TO" or "1 TO 5 STEP".
            return a < to && to + 1 < std::min(step, b) && (step >= b || step + 1 < b);
        };
        if (accept_pt("=")) {
            // Nothing separates the last bound from the body, so the bounds end at the first word
            // that begins a statement.
            size_t e = scan_statement_start(i_);
            if (!item(i_, e))
                return syntax();
            i_ = e;
        } else if (accept("in") && accept_pt("(")) {
            // accept_pt has just stepped over the "(", which is therefore at i_ - 1.
            size_t close = closing_paren(t_, i_ - 1);
            if (close >= t_.size())
                return syntax();
            for (auto [a, b] : items(i_, close))
                if (!item(a, b))
                    return syntax();
            i_ = close + 1;
        } else {
            return syntax();
        }
        // all bounds in one SELECT, in item order
        int bounds = expression_list(exprs);
        int start = emit(Op::ForStart);
        at(start).sql = bounds;
        // Taken before the body's block opens, so it lies outside the body's slot range. ForNext
        // uses the same slot.
        at(start).slot = new_slot();
        at(start).targets = {var};
        at(start).shape = shape;
        push_loop(LoopKind::For);
        int b;
        if (!block(b) || !expect("end") || !expect("for"))
            return false;
        int next = emit(Op::ForNext);
        at(next).slot = at(start).slot;
        at(next).targets = {var};
        // With ForStart at 5 and a body at 6 to 8, ForNext is 9 and jumps back to 6, while
        // ForStart's own target is 10. CONTINUE goes to 9 and EXIT to 10.
        at(next).target = start + 1;
        at(start).target = pc();
        close_loop(next, pc(), b);
        return true;
    }

    // The body of a WHILE or FOREACH loop up to its END, then the jump back to back: the
    // instruction that starts each iteration (CONTINUE goes there) and leaves at the end.
    bool loop_body(LoopKind kind, const char *end, int back, int slot = -1) {
        push_loop(kind, slot);
        int b;
        if (!block(b) || !expect("end") || !expect(end))
            return false;
        // Emitted before pc() is read for the exit. A WHILE test at 3 with a body at 4 and 5 has
        // its jump back at 6 and leaves to 7.
        at(emit(Op::Jump)).target = back;
        at(back).target = pc();
        close_loop(back, pc(), b);
        return true;
    }

    // The slot is given for FOREACH only. FOR and WHILE leave it at -1, so that exit_stmt emits no
    // Close for them.
    void push_loop(LoopKind kind, int slot = -1) {
        Loop l;
        l.kind = kind;
        l.slot = slot;
        loops_.push_back(std::move(l));
    }

    // Called when the loop's code is complete, which is when both addresses are known. The body's
    // block goes on at the next iteration, not after the loop.
    void close_loop(int cont, int exit, int body) {
        Loop &l = loops_.back();
        patch(l.continues, cont);
        patch(l.breaks, exit);
        r_.blocks[static_cast<size_t>(body)].exit = cont;
        loops_.pop_back();
    }

    bool while_stmt() {
        size_t e = scan_statement_start(i_);
        int cond = condition(i_, e);
        if (cond < 0)
            return false;
        i_ = e;
        int test = emit(Op::JumpUnless);
        at(test).sql = cond;
        return loop_body(LoopKind::While, "while", test);
    }

    // FOREACH [cursor [WITH HOLD] FOR] SELECT ... INTO ... | EXECUTE PROCEDURE ... INTO ...
    bool foreach_stmt() {
        // A cursor name is recognised by the FOR or WITH behind it. It is read over and not kept.
        if (name_at(i_) && !kw("select") && !kw("execute") && (kw("for", i_ + 1) || kw("with", i_ + 1))) {
            ++i_;
            if (accept("with") && !expect("hold"))
                return false;
            if (!expect("for"))
                return false;
        }
        // Like a FOR slot, taken before the body's block opens, so it is not in the range of the
        // body but in that of the block around the loop.
        int slot = new_slot();
        int open = emit(Op::EachOpen);
        at(open).slot = slot;
        std::vector<int> targets;
        if (kw("select") || (pt("(") && kw("select", i_ + 1))) {
            size_t e = scan_statement_start(i_);
            int sql;
            if (!select_into(i_, e, sql, targets))
                return false;
            // A query without INTO variables gives the loop nothing to assign.
            if (targets.empty())
                return syntax();
            at(open).sql = sql;
            i_ = e;
        } else if (kw("execute") && (kw("procedure", i_ + 1) || kw("function", i_ + 1))) {
            i_ += 2;
            int call;
            if (!call_at(call))
                return false;
            at(open).call = call;
            // INTO is optional for a procedure, which may be run for each of its results without
            // keeping them.
            if (accept("into") && !var_list(targets))
                return false;
        } else {
            return syntax();
        }
        skip_semicolons();
        at(open).targets = targets;
        // Starts each iteration: the jump at the end of the body and a CONTINUE both come here, so
        // EachOpen is not repeated.
        int next = emit(Op::EachNext);
        at(next).slot = slot;
        at(next).targets = targets;
        return loop_body(LoopKind::Foreach, "foreach", next, slot);
    }

    // EXIT / CONTINUE [FOR | WHILE | FOREACH]: the cursors of the FOREACH loops it leaves close.
    bool exit_stmt() {
        bool exit = accept("exit");
        if (!exit)
            ++i_;
        int want = -1;
        if (accept("for"))
            want = static_cast<int>(LoopKind::For);
        else if (accept("while"))
            want = static_cast<int>(LoopKind::While);
        else if (accept("foreach"))
            want = static_cast<int>(LoopKind::Foreach);
        // Searches outward from the innermost loop; without a kind the innermost is taken at once.
        int k = static_cast<int>(loops_.size()) - 1;
        while (k >= 0 && want >= 0 && static_cast<int>(loops_[static_cast<size_t>(k)].kind) != want)
            --k;
        // Not inside a loop, or not inside one of the kind named.
        if (k < 0)
            return syntax();
        // Loops between here and the one aimed at are left for good, so their cursors close,
        // innermost first. The loop itself closes on EXIT only: CONTINUE still needs its cursor.
        for (int j = static_cast<int>(loops_.size()) - 1; j >= k; --j) {
            const Loop &l = loops_[static_cast<size_t>(j)];
            if (l.slot >= 0 && (exit || j > k))
                at(emit(Op::Close)).slot = l.slot;
        }
        int jump = emit(Op::Jump);
        (exit ? loops_[static_cast<size_t>(k)].breaks : loops_[static_cast<size_t>(k)].continues).push_back(jump);
        return pt(";") || block_ends() || syntax();
    }

    bool return_stmt() {
        // WITH ends the values only when RESUME follows, which also lets the code below step over
        // RESUME unchecked.
        size_t e = scan(i_, [&](size_t j) { return pt(";", j) || kw("end", j) || (kw("with", j) && kw("resume", j + 1)); });
        int k = emit(Op::Return);
        if (e > i_) {
            at(k).sql = expressions(i_, e);
            // A RETURN with values must give as many as RETURNING declares.
            if (static_cast<size_t>(r_.sql[static_cast<size_t>(at(k).sql)].items) != r_.returns.size())
                return syntax();
        } else if (!r_.returns.empty() && kw("with", e)) {
            // A bare RETURN is accepted in a routine that returns values, but WITH RESUME needs
            // values to hand over.
            return syntax();
        }
        i_ = e;
        if (accept("with")) {
            ++i_;
            at(k).resume = true;
        }
        return pt(";") || block_ends() || syntax();
    }

    bool raise_stmt() {
        if (!expect("exception"))
            return false;
        size_t e = scan_semicolon();
        int sql = expressions(i_, e);
        int n = r_.sql[static_cast<size_t>(sql)].items;
        // RAISE EXCEPTION takes one to three expressions; an empty list comes back with 0 items.
        if (n < 1 || n > 3)
            return syntax();
        i_ = e;
        at(emit(Op::Raise)).sql = sql;
        return true;
    }

    // CALL names its targets after RETURNING and EXECUTE PROCEDURE after INTO; otherwise the two
    // are the same. The targets may be missing, and their number is not checked here.
    bool call_stmt(const char *into_word) {
        int call;
        if (!call_at(call))
            return false;
        std::vector<int> targets;
        if (accept(into_word) && !var_list(targets))
            return false;
        int k = emit(Op::Call);
        at(k).call = call;
        at(k).targets = targets;
        return pt(";") || block_ends() || syntax();
    }

    bool sql_stmt() {
        // statements that would leave or replace the database the procedure runs in
        if (kw("database") || kw("connect") || kw("disconnect") || (kw("close") && kw("database", i_ + 1)) ||
            ((kw("create") || kw("drop")) && (kw("database", i_ + 1) || kw("procedure", i_ + 1) ||
                                               kw("function", i_ + 1) || kw("dba", i_ + 1))))
            return syntax();
        size_t a = i_, b = scan_semicolon();
        if (a == b)
            return syntax();
        i_ = b;
        int sql;
        std::vector<int> targets;
        // A SELECT standing as a statement needs somewhere to put its row, so it goes through
        // select_into like a FOREACH query.
        if (kw("select", a) || (pt("(", a) && kw("select", a + 1))) {
            if (!select_into(a, b, sql, targets))
                return false;
        } else {
            // Variables are replaced only in INSERT, UPDATE and DELETE. Other statements, such as
            // CREATE TABLE, are copied word for word, so a column named like a variable stays a
            // column.
            bool dml = kw("insert", a) || kw("update", a) || kw("delete", a);
            sql = piece(a, b, dml);
        }
        int k = emit(Op::Sql);
        at(k).sql = sql;
        at(k).targets = targets;
        return true;
    }
};

} // namespace

// Clears out before parsing, and on an error leaves in it whatever was built so far; use it only
// when 0 is returned.
int32_t parse(Conn &c, const std::vector<Token> &toks, Routine &out) {
    out = Routine{};
    Parser p(c, toks, out);
    if (int32_t rc = p.run())
        return rc;
    // One entry for each SQL piece under the same index, sized once the number of pieces is final.
    out.pool.resize(out.sql.size());
    return 0;
}

} // namespace ifx::esql::spl
