// The interpreter of stored procedures: a call runs its routine's instructions on the
// caller's connection and transaction, runs its SQL through the server's own statement
// compiler with the variables bound by number, and stops at each returned row so that a
// cursor over EXECUTE PROCEDURE fetches the rows as the procedure makes them.
#include <algorithm>
#include <map>

#include "spl.h"
#include "spl_program.h"

namespace ifx::esql {

namespace spl {

namespace {

// Calls nested deeper than this fail: a procedure that calls itself without end would
// otherwise take the process's stack.
constexpr int kMaxDepth = 64;

using K = Value::Kind;

// One client call and every call it makes: the routines it has read, by name.
struct Session {
    Conn &c;
    std::map<std::string, std::shared_ptr<Routine>> routines;
};

// The routine of a procedure in the catalog, read once per session; -674 when there is none.
int32_t load(Session &ses, const std::string &name, std::shared_ptr<Routine> &out) {
    if (auto it = ses.routines.find(name); it != ses.routines.end()) {
        out = it->second;
        return 0;
    }
    sqlite3 *h = ses.c.db;
    sqlite3_stmt *q = nullptr;
    std::string text;
    bool found = false;
    if (sqlite3_prepare_v2(h,
                           "SELECT b.data FROM sysprocedures p, sysprocbody b WHERE p.procname = ?1 AND "
                           "b.procid = p.procid AND b.datakey = 'T' ORDER BY b.seqno",
                           -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(q) == SQLITE_ROW) {
            found = true;
            if (const char *p = reinterpret_cast<const char *>(sqlite3_column_text(q, 0)))
                text += p;
        }
    }
    sqlite3_finalize(q);
    if (!found)
        return set_error(-674, 0, name);
    std::vector<Token> toks;
    if (!tokenize(text, delimident(), toks))
        return set_error(-201);
    auto r = std::make_shared<Routine>();
    if (int32_t rc = parse(ses.c, toks, *r))
        return rc;
    ses.routines.emplace(name, r);
    out = r;
    return 0;
}

class Frame;
// The frame running a statement on this thread: the one an expression's procedure call is for.
thread_local Frame *t_running = nullptr;

bool truth(const Value &v) {
    switch (v.kind) {
    case K::Int: return v.i != 0;
    case K::Real: return v.r != 0;
    default: return false;
    }
}

class Frame {
public:
    Frame(Session &ses, std::shared_ptr<Routine> r, int depth)
        : ses_(ses), c_(ses.c), r_(std::move(r)), depth_(depth), vals_(r_->vars.size()),
          stmts_(r_->sql.size()), slots_(static_cast<size_t>(r_->slots)), resume_at_(r_->handlers.size(), -1) {}

    ~Frame() {
        close_all();
        // compiled pieces go back to the routine for the next call of it
        for (size_t k = 0; k < stmts_.size(); ++k)
            if (stmts_[k]) {
                if (stmts_[k]->st)
                    sqlite3_reset(stmts_[k]->st);
                r_->pool[k].push_back(std::move(stmts_[k]));
            }
    }

    const Routine &routine() const { return *r_; }
    bool done() const { return done_; }

    // The parameters from the call's arguments, DEFAULTs for those not given; -674 when
    // the arguments do not fit the parameters.
    int32_t start(std::vector<Value> &args) {
        if (depth_ > kMaxDepth)
            return set_error(-208);
        if (args.size() > r_->nparams)
            return set_error(-674, 0, r_->name);
        for (size_t k = 0; k < r_->nparams; ++k) {
            Value v;
            if (k < args.size()) {
                v = std::move(args[k]);
            } else {
                int d = r_->defaults[k];
                if (d < 0)
                    return set_error(-674, 0, r_->name);
                if (int32_t rc = eval(d, row_))
                    return rc;
                v = row_[0];
            }
            if (int32_t rc = convert(v, r_->vars[k].type, vals_[k]))
                return set_error(rc);
        }
        return 0;
    }

    // Runs to the next returned row (0, the row in row), to the end (100) or to an error
    // that no handler takes.
    int32_t resume(std::vector<Value> &row) {
        struct Running {
            Frame *saved = t_running;
            explicit Running(Frame *f) { t_running = f; }
            ~Running() { t_running = saved; }
        } running(this);
        while (!done_) {
            if (pc_ >= r_->code.size())
                break;
            size_t at = pc_;
            Next next = Next::Go;
            int32_t rc = exec(r_->code[at], next, row);
            if (rc < 0) {
                note_rollback(c_);  // a handler goes on only in a transaction that still holds
                if (handle(at, rc))
                    continue;
                close_all();
                done_ = true;
                return rc;
            }
            if (next == Next::Row)
                return 0;
            if (next == Next::End)
                break;
        }
        close_all();
        done_ = true;
        return 100;
    }

    // Runs a call that gives at most one row to its end: the row into row (got), -686 when
    // it would give another.
    static int32_t run_to_end(Frame &f, std::vector<Value> &row, bool &got) {
        int32_t rc = f.resume(row);
        got = rc == 0;
        if (rc < 0 || !got || f.done())
            return rc < 0 ? rc : 0;
        std::vector<Value> more;
        int32_t again = f.resume(more);
        if (again == 0)
            return set_error(-686, 0, f.routine().name);
        return again < 0 ? again : 0;
    }

    // A procedure called inside one of this frame's expressions, which gives its one value.
    // A failure is kept for the statement, which SQLite fails without the server's number.
    int32_t call_value(const std::string &name, std::vector<Value> &args, Value &out) {
        std::shared_ptr<Routine> callee;
        int32_t rc = load(ses_, name, callee);
        if (rc == 0 && callee->returns.size() != 1)
            rc = set_error(-674, 0, name);
        if (rc == 0) {
            Frame f(ses_, callee, depth_ + 1);
            std::vector<Value> row;
            bool got = false;
            if ((rc = f.start(args)) == 0 && (rc = run_to_end(f, row, got)) == 0) {
                if (got)
                    out = row[0];
                else
                    out.set_null();
            }
        }
        if (rc < 0 && !pending_) {
            pending_ = rc;
            pending_ca_ = sqlca();
        }
        return rc;
    }

private:
    enum class Next { Go, Row, End };

    struct Range {
        int64_t from, to, step;
    };
    struct Slot {
        std::vector<Range> ranges;  // FOR
        size_t item = 0;
        int64_t cur = 0;
        Stmt *query = nullptr;      // FOREACH over a query, while open
        std::unique_ptr<Frame> call;  // FOREACH over a procedure
    };

    Session &ses_;
    Conn &c_;
    std::shared_ptr<Routine> r_;
    int depth_;
    std::vector<Value> vals_;
    std::vector<std::unique_ptr<Stmt>> stmts_;
    std::vector<Slot> slots_;
    std::vector<int> resume_at_;  // per handler: where WITH RESUME goes on
    size_t pc_ = 0;
    bool done_ = false;
    std::vector<Value> row_, more_;  // scratch rows of the statement just run
    int32_t pending_ = 0;     // the failure of a procedure called inside the statement running
    esql_sqlca pending_ca_{};

    // A failed statement's error: the failure of a procedure it called, when there was one.
    int32_t failed(int32_t e) {
        if (pending_) {
            sqlca() = pending_ca_;
            e = pending_;
            pending_ = 0;
        }
        return e;
    }

    void close(Slot &s) {
        if (s.query && s.query->st)
            sqlite3_reset(s.query->st);
        s.query = nullptr;
        s.call.reset();
    }
    void close_all() {
        for (auto &s : slots_)
            close(s);
    }

    // ------------------------------------------------------------ running SQL

    // The compiled statement of piece k: kept for the whole call, taken from the routine's
    // pool when an earlier call compiled it.
    int32_t compiled(int k, Stmt *&out) {
        auto &s = stmts_[static_cast<size_t>(k)];
        if (!s) {
            auto &pool = r_->pool[static_cast<size_t>(k)];
            if (!pool.empty()) {
                s = std::move(pool.back());
                pool.pop_back();
            } else {
                auto n = std::make_unique<Stmt>();
                n->conn = &c_;
                n->toks = r_->sql[static_cast<size_t>(k)].toks;
                if (int32_t rc = compile_tokens(c_, *n))
                    return rc;
                s = std::move(n);
            }
        }
        out = s.get();
        return 0;
    }

    // The piece's variables bound to its statement, which is ready to step. A text bound
    // where a DATE or DATETIME column takes it is read as the column's type, as a host
    // variable's text is.
    int32_t bind(int k, Stmt &s) {
        const SqlPiece &p = r_->sql[static_cast<size_t>(k)];
        for (size_t n = 0; n < p.vars.size(); ++n) {
            const Var &var = r_->vars[static_cast<size_t>(p.vars[n])];
            const Value &v = vals_[static_cast<size_t>(p.vars[n])];
            if (v.kind == K::Undefined)
                return set_error(-696, 0, var.name);
            const Value *use = &v;
            Value conv;
            for (size_t m = 0; m < p.occurs.size() && m < s.params.size() && v.kind == K::Text; ++m) {
                int code = s.params[m].type < 0 ? -1 : (s.params[m].type & ESQL_SQLTYPE_MASK);
                if (static_cast<size_t>(p.occurs[m]) == n && (code == ESQL_SQLDATE || code == ESQL_SQLDTIME)) {
                    if (int32_t rc = convert(v, col_type(s.params[m]), conv))
                        return set_error(rc);
                    use = &conv;
                    break;
                }
            }
            if (bind_value(s.st, static_cast<int>(n) + 1, *use) != SQLITE_OK)
                return set_error(-1260);
        }
        return 0;
    }

    // Piece k compiled, made ready and bound.
    int32_t prepared(int k, Stmt *&s) {
        if (int32_t rc = compiled(k, s))
            return rc;
        if (s->type != ESQL_SQ_COMMIT && s->type != ESQL_SQ_ROLLBACK)
            if (int32_t rc = lost_tx(c_))
                return rc;
        if (s->kind != Kind::Query && s->kind != Kind::Dml)
            return 0;
        if (int32_t rc = ready_statement(c_, *s))
            return rc;
        return bind(k, *s);
    }

    // The next row of a running query into row: true with a row, false at its end.
    int32_t step(Stmt &s, std::vector<Value> &row, bool &got) {
        int rc = sqlite3_step(s.st);
        if (rc == SQLITE_ROW) {
            int n = sqlite3_column_count(s.st);
            row.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                read_column(s.st, i, row[static_cast<size_t>(i)]);
            got = true;
            return 0;
        }
        got = false;
        if (rc == SQLITE_DONE)
            return 0;
        int32_t e = failed(sqlite_error(c_.db, rc, s.type));
        sqlite3_reset(s.st);
        return e;
    }

    // The one row of piece k into row. A query of no rows gives NULLs; of more, -284.
    int32_t eval(int k, std::vector<Value> &row) {
        Stmt *s = nullptr;
        if (int32_t rc = prepared(k, s))
            return rc;
        if (s->kind != Kind::Query)
            return set_error(-201);
        bool got = false;
        if (int32_t rc = one_row(*s, row, got))
            return rc;
        if (!got) {
            row.assign(static_cast<size_t>(sqlite3_column_count(s->st)), Value{});
            for (auto &v : row)
                v.set_null();
        }
        return 0;
    }

    // The row of a query that gives at most one (got: it gave it); -284 when it gives more.
    int32_t one_row(Stmt &s, std::vector<Value> &row, bool &got) {
        if (int32_t rc = step(s, row, got))
            return rc;
        if (got) {
            bool again = false;
            if (int32_t rc = step(s, more_, again))
                return rc;
            if (again) {
                sqlite3_reset(s.st);
                return set_error(-284);
            }
        }
        sqlite3_reset(s.st);
        return 0;
    }

    // Targets := row, each converted to its variable's type.
    int32_t assign(const std::vector<int> &targets, const std::vector<Value> &row) {
        if (row.size() != targets.size())
            return set_error(-201);
        for (size_t k = 0; k < targets.size(); ++k) {
            size_t v = static_cast<size_t>(targets[k]);
            if (int32_t rc = convert(row[k], r_->vars[v].type, vals_[v]))
                return set_error(rc);
        }
        return 0;
    }

    // A call of another procedure made ready to run; -674 when it is missing or its
    // parameters or returned values do not fit the call.
    int32_t open_call(int call, size_t want_values, std::unique_ptr<Frame> &out) {
        const CallSpec &cs = r_->calls[static_cast<size_t>(call)];
        std::shared_ptr<Routine> callee;
        if (int32_t rc = load(ses_, cs.name, callee))
            return rc;
        if (want_values && callee->returns.size() != want_values)
            return set_error(-674, 0, cs.name);
        std::vector<Value> args;
        if (cs.args >= 0)
            if (int32_t rc = eval(cs.args, args))
                return rc;
        out = std::make_unique<Frame>(ses_, callee, depth_ + 1);
        return out->start(args);
    }

    // ------------------------------------------------------------ instructions

    int32_t exec(const Instr &in, Next &next, std::vector<Value> &row) {
        ++pc_;
        switch (in.op) {
        case Op::Jump:
            pc_ = static_cast<size_t>(in.target);
            return 0;
        case Op::JumpUnless:
            if (int32_t rc = eval(in.sql, row_))
                return rc;
            if (row_.empty() || !truth(row_[0]))
                pc_ = static_cast<size_t>(in.target);
            return 0;
        case Op::Let:
            if (int32_t rc = eval(in.sql, row_))
                return rc;
            return assign(in.targets, row_);
        case Op::Sql: return run_sql(in);
        case Op::Call: return run_call(in);
        case Op::ForStart: return for_start(in);
        case Op::ForNext: return for_next(in);
        case Op::EachOpen: return each_open(in);
        case Op::EachNext: return each_next(in);
        case Op::Close:
            close(slots_[static_cast<size_t>(in.slot)]);
            return 0;
        case Op::Return:
            if (in.sql < 0) {
                next = Next::End;
                return 0;
            }
            if (int32_t rc = eval(in.sql, row_))
                return rc;
            row.resize(r_->returns.size());
            for (size_t k = 0; k < row.size() && k < row_.size(); ++k)
                if (int32_t rc = convert(row_[k], col_type(r_->returns[k]), row[k]))
                    return set_error(rc);
            next = Next::Row;
            if (!in.resume) {
                close_all();
                done_ = true;
            }
            return 0;
        case Op::Raise: return raise(in);
        case Op::HandlerEnd: {
            const Handler &h = r_->handlers[static_cast<size_t>(in.handler)];
            if (h.resume) {
                pc_ = static_cast<size_t>(resume_at_[static_cast<size_t>(in.handler)]);
                return 0;
            }
            const Block &b = r_->blocks[static_cast<size_t>(h.block)];
            for (int s = b.first_slot; s < b.end_slot; ++s)
                close(slots_[static_cast<size_t>(s)]);
            if (b.exit < 0)
                next = Next::End;
            else
                pc_ = static_cast<size_t>(b.exit);
            return 0;
        }
        case Op::System:
            // a procedure never runs a shell command on the server's behalf
            return set_error(-668);
        }
        return set_error(-201);
    }

    int32_t run_sql(const Instr &in) {
        Stmt *s = nullptr;
        if (int32_t rc = prepared(in.sql, s))
            return rc;
        if (s->kind == Kind::Special || s->kind == Kind::Proc) {
            sqlca_clear();
            int32_t rc = s->kind == Kind::Special ? run_special(c_, *s) : set_error(-201);
            return rc < 0 ? rc : 0;
        }
        if (in.targets.empty()) {
            int32_t rc = finish_statement(c_, *s);
            return rc < 0 ? failed(rc) : 0;
        }
        // SELECT ... INTO: no row leaves the variables as they were
        bool got = false;
        if (int32_t rc = one_row(*s, row_, got))
            return rc;
        return got ? assign(in.targets, row_) : 0;
    }

    // CALL, EXECUTE PROCEDURE ... INTO and LET x = p(...): the call runs to its end and may
    // return one row.
    int32_t run_call(const Instr &in) {
        std::unique_ptr<Frame> f;
        if (int32_t rc = open_call(in.call, in.targets.size(), f))
            return rc;
        std::vector<Value> got;
        bool any = false;
        if (int32_t rc = run_to_end(*f, got, any))
            return rc;
        return any && !in.targets.empty() ? assign(in.targets, got) : 0;
    }

    int32_t raise(const Instr &in) {
        if (int32_t rc = eval(in.sql, row_))
            return rc;
        ColType num{ESQL_SQLINT, 4};
        ColType text{ESQL_SQLVCHAR, 255};
        Value code, isam, msg;
        if (int32_t rc = convert(row_[0], num, code))
            return set_error(rc);
        if (row_.size() > 1)
            if (int32_t rc = convert(row_[1], num, isam))
                return set_error(rc);
        if (row_.size() > 2)
            if (int32_t rc = convert(row_[2], text, msg))
                return set_error(rc);
        if (code.kind != K::Int || code.i >= 0)
            return 0;  // only errors are raised
        return set_error(static_cast<int32_t>(code.i), isam.kind == K::Int ? static_cast<int32_t>(isam.i) : 0,
                         msg.kind == K::Text ? std::string_view(msg.s) : std::string_view());
    }

    // FOR: the ranges evaluated once; a range whose STEP is 0 or points away from its end,
    // or whose bounds are NULL, runs no iteration.
    int32_t for_start(const Instr &in) {
        if (int32_t rc = eval(in.sql, row_))
            return rc;
        Slot &s = slots_[static_cast<size_t>(in.slot)];
        s.ranges.clear();
        ColType big{ESQL_SQLINT8, 8};
        size_t v = 0;
        for (uint8_t shape : in.shape) {
            Value x[3];
            bool null = false;
            for (int k = 0; k < (shape == 1 ? 1 : shape); ++k) {
                if (row_[v].kind == K::Null)
                    null = true;
                else if (int32_t rc = convert(row_[v], big, x[k]))
                    return set_error(rc);
                ++v;
            }
            if (null)
                continue;
            Range r{x[0].i, shape == 1 ? x[0].i : x[1].i, 1};
            if (shape == 2)
                r.step = r.from <= r.to ? 1 : -1;
            else if (shape == 3)
                r.step = x[2].i;
            if (r.step != 0 && (r.step > 0 ? r.from <= r.to : r.from >= r.to))
                s.ranges.push_back(r);
        }
        s.item = 0;
        if (s.ranges.empty()) {
            pc_ = static_cast<size_t>(in.target);
            return 0;
        }
        s.cur = s.ranges[0].from;
        return set_loop_var(in, s.cur);
    }

    int32_t for_next(const Instr &in) {
        Slot &s = slots_[static_cast<size_t>(in.slot)];
        const Range &r = s.ranges[s.item];
        int64_t n = 0;
        bool over = __builtin_add_overflow(s.cur, r.step, &n) || (r.step > 0 ? n > r.to : n < r.to);
        if (over) {
            if (++s.item >= s.ranges.size())
                return 0;
            n = s.ranges[s.item].from;
        }
        s.cur = n;
        pc_ = static_cast<size_t>(in.target);
        return set_loop_var(in, n);
    }

    int32_t set_loop_var(const Instr &in, int64_t n) {
        Value x;
        x.set_int(n);
        size_t var = static_cast<size_t>(in.targets[0]);
        if (int32_t rc = convert(x, r_->vars[var].type, vals_[var]))
            return set_error(rc);
        return 0;
    }

    int32_t each_open(const Instr &in) {
        Slot &s = slots_[static_cast<size_t>(in.slot)];
        close(s);
        if (in.call >= 0)
            return open_call(in.call, in.targets.size(), s.call);
        Stmt *q = nullptr;
        if (int32_t rc = prepared(in.sql, q))
            return rc;
        if (q->kind != Kind::Query)
            return set_error(-201);
        s.query = q;
        return 0;
    }

    int32_t each_next(const Instr &in) {
        Slot &s = slots_[static_cast<size_t>(in.slot)];
        int32_t rc = 0;
        bool got = false;
        if (s.call) {
            rc = s.call->resume(row_);
            got = rc == 0;
            if (rc == 100)
                rc = 0;
        } else if (s.query) {
            rc = step(*s.query, row_, got);
        }
        if (rc == 0 && got)
            rc = assign(in.targets, row_);
        if (rc < 0 || !got) {
            close(s);
            if (!got && rc == 0)
                pc_ = static_cast<size_t>(in.target);
        }
        return rc;
    }

    // A failure at instruction at goes to the innermost handler that takes its number: the
    // handler's variables get the number, the ISAM code and the message token.
    bool handle(size_t at, int32_t code) {
        esql_sqlca &ca = sqlca();
        int32_t isam = ca.sqlerrd[1];
        std::string text = ca.sqlerrm;
        for (int b = r_->code[at].block; b >= 0; b = r_->blocks[static_cast<size_t>(b)].parent)
            for (int hi : r_->blocks[static_cast<size_t>(b)].handlers) {
                const Handler &h = r_->handlers[static_cast<size_t>(hi)];
                if (!h.codes.empty() && std::find(h.codes.begin(), h.codes.end(), code) == h.codes.end())
                    continue;
                sqlca_clear();
                Value v;
                auto put = [&](int var) {
                    if (var >= 0)
                        convert(v, r_->vars[static_cast<size_t>(var)].type, vals_[static_cast<size_t>(var)]);
                };
                v.set_int(code);
                put(h.code_var);
                v.set_int(isam);
                put(h.isam_var);
                v.set_text(text);
                put(h.text_var);
                resume_at_[static_cast<size_t>(hi)] = r_->code[at].next;
                pc_ = static_cast<size_t>(h.pc);
                return true;
            }
        return false;
    }
};

} // namespace

} // namespace spl

using spl::Value;

// A client's call behind a cursor: its session, its top frame, and the statement that
// hands each returned row to the runtime's output conversions.
struct SplRun {
    spl::Session ses;
    std::unique_ptr<spl::Frame> top;
    sqlite3_stmt *row_st = nullptr;
    sqlite3 *row_db = nullptr;
    std::vector<Value> row;
    bool running = false;

    explicit SplRun(Conn &c) : ses{c, {}} {}
    ~SplRun() {
        top.reset();
        sqlite3_finalize(row_st);
    }
};

namespace {

// The name of EXECUTE PROCEDURE name(...) at toks[i] ([db:][owner.]name); i moves past it.
bool call_name(const std::vector<Token> &t, size_t &i, std::string &name) {
    auto name_at = [&](size_t k) { return k < t.size() && (t[k].kind == Tok::Ident || t[k].kind == Tok::QIdent); };
    if (i + 1 < t.size() && t[i].kind == Tok::Ident && punct_at(t, i + 1, ":"))
        i += 2;
    while (i + 2 < t.size() && (name_at(i) || t[i].kind == Tok::String) && punct_at(t, i + 1, ".") && name_at(i + 2))
        i += 2;
    if (!name_at(i))
        return false;
    name = ident_name(t[i++]);
    return true;
}

// The client's arguments of s as values: its "SELECT args" run with the inputs bound.
int32_t client_args(Conn &c, Stmt &s, const esql_sqlda *in, std::vector<Value> &args) {
    args.clear();
    if (s.sql.empty())
        return in && in->sqld > 0 ? set_error(-254) : 0;
    if (int32_t rc = ready_statement(c, s))
        return rc;
    if (int32_t rc = bind_inputs(s.st, in, s.params))
        return rc;
    int rc = sqlite3_step(s.st);
    if (rc != SQLITE_ROW) {
        int32_t e = sqlite_error(c.db, rc);
        sqlite3_reset(s.st);
        return e;
    }
    args.resize(static_cast<size_t>(sqlite3_column_count(s.st)));
    for (size_t k = 0; k < args.size(); ++k)
        spl::read_column(s.st, static_cast<int>(k), args[k]);
    sqlite3_reset(s.st);
    return 0;
}

int32_t start_run(Conn &c, Stmt &s, const esql_sqlda *in, std::shared_ptr<SplRun> &out) {
    std::vector<Value> args;
    if (int32_t rc = client_args(c, s, in, args))
        return rc;
    auto run = std::make_shared<SplRun>(c);
    run->ses.routines.emplace(s.routine->name, s.routine);
    run->top = std::make_unique<spl::Frame>(run->ses, s.routine, 1);
    if (int32_t rc = run->top->start(args))
        return rc;
    out = std::move(run);
    return 0;
}

} // namespace

void spl_register(sqlite3 *h) {
    auto call = [](sqlite3_context *ctx, int argc, sqlite3_value **argv) {
        spl::Frame *f = spl::t_running;
        if (!f || argc < 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
            sqlite3_result_error(ctx, "a procedure is called only from a procedure", -1);
            return;
        }
        std::string name(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
        std::vector<Value> args(static_cast<size_t>(argc - 1));
        for (int k = 1; k < argc; ++k)
            spl::read_value(argv[k], args[static_cast<size_t>(k - 1)]);
        Value out;
        if (f->call_value(name, args, out) < 0)
            sqlite3_result_error(ctx, "the procedure failed", -1);
        else
            spl::result_value(ctx, out);
    };
    sqlite3_create_function_v2(h, spl::kCallFunction, -1, SQLITE_UTF8, nullptr, call, nullptr, nullptr, nullptr);
}

int32_t spl_check(Conn &c, const std::vector<Token> &toks, std::string &name, int &nargs) {
    spl::Routine r;
    if (int32_t rc = spl::parse(c, toks, r))
        return rc;
    name = r.name;
    nargs = static_cast<int>(r.nparams);
    return 0;
}

int32_t spl_prepare_call(Conn &c, Stmt &s) {
    const std::vector<Token> &t = s.toks;
    size_t i = 2;
    std::string name;
    if (!call_name(t, i, name))
        return set_error(-201);
    size_t open = i, close = i;
    if (punct_at(t, i, "(")) {
        close = closing_paren(t, i);
        if (close + 1 != t.size())
            return set_error(-201);
    } else if (i != t.size()) {
        return set_error(-201);
    }
    spl::Session ses{c, {}};
    std::shared_ptr<spl::Routine> r;
    if (int32_t rc = spl::load(ses, name, r))
        return rc;
    // the arguments as one SELECT; a marker that is a whole argument takes its parameter's type
    std::vector<std::pair<size_t, size_t>> items;
    if (open < close)
        items = split_top(t, open + 1, close);
    size_t given = items.size();
    if (given > r->nparams)
        return set_error(-674, 0, name);
    for (size_t k = given; k < r->nparams; ++k)
        if (r->defaults[k] < 0)
            return set_error(-674, 0, name);
    s.kind = Kind::Proc;
    s.routine = r;
    s.cols = r->returns;
    s.sql.clear();
    s.params.clear();
    if (given == 0)
        return 0;
    Stmt a;
    a.conn = &c;
    Token sel;
    sel.kind = Tok::Ident;
    sel.text = "SELECT";
    a.toks.push_back(sel);
    a.toks.insert(a.toks.end(), t.begin() + static_cast<long>(open + 1), t.begin() + static_cast<long>(close));
    a.toks[1].space = true;
    if (int32_t rc = compile_tokens(c, a))
        return rc;
    if (a.kind != Kind::Query)
        return set_error(-201);
    s.sql = a.sql;
    std::swap(s.st, a.st);
    s.st_db = a.st_db;
    s.markers = a.markers;
    s.params = a.params;
    size_t m = 0;
    for (size_t k = 0; k < given; ++k)
        for (size_t j = items[k].first; j < items[k].second; ++j)
            if (t[j].kind == Tok::Marker) {
                if (items[k].second - items[k].first == 1 && m < s.params.size()) {
                    const spl::Var &p = r->vars[k];
                    s.params[m] = ColInfo{p.name, p.type.code, p.type.len};
                }
                ++m;
            }
    return 0;
}

int32_t spl_execute(Conn &c, Stmt &s, const esql_sqlda *in) {
    std::shared_ptr<SplRun> run;
    if (int32_t rc = start_run(c, s, in, run))
        return rc;
    // without a cursor the call may return one row, which nobody reads
    bool got = false;
    if (int32_t rc = spl::Frame::run_to_end(*run->top, run->row, got))
        return rc;
    return set_error(0);
}

int32_t spl_open(Conn &c, Stmt &s, const esql_sqlda *in, std::shared_ptr<SplRun> &out) {
    return start_run(c, s, in, out);
}

int32_t spl_fetch(SplRun &run, sqlite3_stmt **row) {
    run.running = true;
    int32_t rc = run.top->resume(run.row);
    run.running = false;
    if (rc != 0)
        return rc;
    Conn &c = run.ses.c;
    if (!run.row_st || run.row_db != c.db) {
        sqlite3_finalize(run.row_st);
        run.row_st = nullptr;
        std::string sql = "SELECT ";
        for (size_t k = 0; k < run.row.size(); ++k)
            sql += (k ? ", ?" : "?") + std::to_string(k + 1);
        if (run.row.empty())
            sql += "NULL";
        if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &run.row_st, nullptr) != SQLITE_OK)
            return sqlite_error(c.db, SQLITE_ERROR);
        run.row_db = c.db;
    }
    sqlite3_reset(run.row_st);
    for (size_t k = 0; k < run.row.size(); ++k)
        spl::bind_value(run.row_st, static_cast<int>(k) + 1, run.row[k]);
    if (sqlite3_step(run.row_st) != SQLITE_ROW)
        return sqlite_error(c.db, SQLITE_ERROR);
    *row = run.row_st;
    return 0;
}

void spl_release(std::shared_ptr<SplRun> &run) {
    if (run && !run->running)
        run.reset();
}

} // namespace ifx::esql
