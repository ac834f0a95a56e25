// Expressions with their Informix types: literals, columns, operators, predicates, calls
// and casts, each written as the SQLite text that gives Informix's result.
#include <cstring>

#include "datetime_math.h"
#include "decimal.h"
#include "translate_impl.h"

namespace ifx::esql {

namespace {

using Form = Val::Form;

// A higher number binds tighter. expr compares these with its min_prec, so the order here decides
// how an unbracketed expression is grouped, and it has to agree with SQLite's order where the
// output text carries no brackets, as with AND and OR.
constexpr int kPrecOr = 1, kPrecAnd = 2, kPrecNot = 3, kPrecPredicate = 4, kPrecConcat = 5, kPrecAdd = 6,
              kPrecMul = 7, kPrecUnary = 8;

bool is_comparison(const Token &x) {
    static const char *ops[] = {"=", "==", "<>", "!=", "<", "<=", ">", ">="};
    if (x.kind != Tok::Punct)
        return false;
    for (const char *o : ops)
        if (x.text == o)
            return true;
    return false;
}

ColInfo typed(int code, int32_t len, const char *name = "") { return ColInfo{name, static_cast<int16_t>(code), len}; }

// Digits of an integer class, as a DECIMAL precision.
int int_digits(int code) {
    switch (code & ESQL_SQLTYPE_MASK) {
    case ESQL_SQLSMINT: return 5;
    case ESQL_SQLINT: case ESQL_SQLSERIAL: return 10;
    default: return 19;
    }
}

// Precision and scale of a numeric operand for DECIMAL arithmetic (scale kFloating: floating).
void dec_shape(const Val &v, int &p, int &s) {
    // Integers take part in DECIMAL arithmetic as scale 0 with the digits of their class, so an
    // INTEGER counts as DECIMAL(10,0). Other classes, text and unknown types included, count as
    // floating, which makes the result floating too.
    Cls k = v.cls();
    if (k == Cls::Dec) {
        p = ESQL_DECPREC(v.ty.len);
        s = ESQL_DECSCALE(v.ty.len);
    } else if (k == Cls::Int) {
        p = int_digits(v.ty.type);
        s = 0;
    } else {
        p = Decimal::kPrecision;
        s = Decimal::kFloating;
    }
}

// Keeps a computed result type within what DECIMAL can describe: the precision is capped first,
// and a scale that no longer fits under the capped precision turns the type into a floating one.
ColInfo dec_type(int p, int s) {
    if (p > Decimal::kPrecision)
        p = Decimal::kPrecision;
    if (s != Decimal::kFloating && s > p)
        s = Decimal::kFloating;
    return typed(ESQL_SQLDECIMAL, ESQL_DECLEN(p, s));
}

const ColInfo kFloat = typed(ESQL_SQLFLOAT, 8);
const ColInfo kInt = typed(ESQL_SQLINT, 4);
const ColInfo kSmallInt = typed(ESQL_SQLSMINT, 2);
const ColInfo kDate = typed(ESQL_SQLDATE, 4);
const ColInfo kBool = typed(ESQL_SQLBOOL, 1);
const ColInfo kDecFloating = typed(ESQL_SQLDECIMAL, ESQL_DECLEN(32, 255));

// Clamps the length to 1 through 255, so callers can pass a sum or a computed length without
// checking it.
ColInfo varchar_of(int32_t n) { return typed(ESQL_SQLVCHAR, n < 1 ? 1 : n > 255 ? 255 : n); }

// The qualifier a value has as a DATETIME (DATE counts as YEAR TO DAY); 0 when none.
int32_t dt_qual_of(const Val &v) {
    if (v.cls() == Cls::Date)
        return kQualDate;
    return v.cls() == Cls::Dtime ? v.ty.len : 0;
}

std::string call_sql(const char *fn, std::initializer_list<std::string> args) {
    std::string r = fn;
    r += '(';
    bool first = true;
    for (const auto &a : args) {
        if (!first)
            r += ", ";
        r += a;
        first = false;
    }
    return r + ')';
}

std::string num(int64_t v) { return std::to_string(v); }

// Combines the bookkeeping of operands into a result.
Val joined(std::initializer_list<const Val *> parts) {
    // Carries over only the aggregate flag and the set of tables. The text, type and form start at
    // their defaults, so each caller must fill in the text and the type after this.
    Val r;
    for (const Val *p : parts) {
        r.aggregate = r.aggregate || p->aggregate;
        r.tables |= p->tables;
    }
    return r;
}

// A SQLite keyword used as a name must be quoted.
std::string name_sql(const Token &x) {
    // The name is folded to lower case before quoting. A quoted identifier passes through with the
    // quotes it was written with.
    if (x.kind == Tok::Ident && sqlite3_keyword_check(x.text.c_str(), static_cast<int>(x.text.size())))
        return sqlite_ident(lower(x.text));
    return x.text;
}

// A string literal read as a DATE, DATETIME or INTERVAL of the given type: its stored form.
bool fold_literal(Val &v, const ColInfo &ty) {
    // Changes v only on success, so a caller can try the fold and carry on with the original text
    // when it returns false. The form stays String and the literal keeps its source spelling; only
    // the SQL text and the type change. A DATE is written as year-month-day text and an INTERVAL
    // as a plain integer, so folded values can be compared directly with stored ones.
    if (v.form != Form::String)
        return false;
    Cls k = cls_of(ty.type);
    if (k == Cls::Date) {
        int32_t days;
        if (!date_text(v.literal, days))
            return false;
        int y, m, d;
        civil_from_days(days, y, m, d);
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
        v.sql = sqlite_string(iso);
        v.ty = kDate;
        return true;
    }
    if (k == Cls::Dtime) {
        DtFields f;
        if (dt_read(v.literal, ty.len, f) != 0)
            return false;
        v.sql = sqlite_string(dt_write(f, ty.len));
        v.ty = typed(ESQL_SQLDTIME, ty.len);
        return true;
    }
    if (k == Cls::Interval) {
        int64_t n = 0;
        if (iv_parse(v.literal, ty.len, n) != 0)
            return false;
        v.sql = num(n);
        v.ty = typed(ESQL_SQLINTERVAL, ty.len);
        return true;
    }
    return false;
}

} // namespace

// A negative code means the type is not known yet. The mask drops the flag bits around the type
// code, so a column's code can be passed as it was stored.
Cls cls_of(int type) {
    if (type < 0)
        return Cls::Unknown;
    switch (type & ESQL_SQLTYPE_MASK) {
    case ESQL_SQLSMINT: case ESQL_SQLINT: case ESQL_SQLSERIAL: case ESQL_SQLINT8: case ESQL_SQLSERIAL8:
    case ESQL_SQLBIGINT: case ESQL_SQLBIGSERIAL:
        return Cls::Int;
    case ESQL_SQLFLOAT: case ESQL_SQLSMFLOAT: return Cls::Float;
    case ESQL_SQLDECIMAL: case ESQL_SQLMONEY: return Cls::Dec;
    case ESQL_SQLCHAR: case ESQL_SQLVCHAR: case ESQL_SQLNCHAR: case ESQL_SQLNVCHAR: case ESQL_SQLLVARCHAR:
        return Cls::Char;
    case ESQL_SQLDATE: return Cls::Date;
    case ESQL_SQLDTIME: return Cls::Dtime;
    case ESQL_SQLINTERVAL: return Cls::Interval;
    case ESQL_SQLBYTES: case ESQL_SQLTEXT: return Cls::Blob;
    case ESQL_SQLBOOL: return Cls::Bool;
    default: return Cls::Unknown;
    }
}

ColInfo type_of(int16_t code, int32_t len) { return typed(code, len); }

std::string qual_sql(int32_t q) { return std::to_string(q); }

Translator::Translator(Conn &cn, Stmt &st, const Toks &toks) : c(cn), s(st), t(toks) {
    // Markers are numbered once, in token order, before any translation. A marker therefore keeps
    // its parameter index even if its expression is read late or twice. For "a = ? and b = ?" the
    // entries for tokens 2 and 6 are 0 and 1 and the others are -1. Parameter types start at -1,
    // the sign for partner that they may still be set.
    mk.assign(t.size(), -1);
    int n = 0;
    for (size_t k = 0; k < t.size(); ++k)
        if (t[k].kind == Tok::Marker)
            mk[k] = n++;
    s.params.assign(static_cast<size_t>(n), ColInfo{"", -1, 0});
}

// The first error is the one that stays; later ones do not replace it. It returns false so that a
// parsing method can report and leave in one statement. A plain false without an error means only
// that the text was not understood, and item then falls back to opaque.
bool Translator::fail(int32_t code, const std::string &token) {
    if (!err)
        err = set_error(code, 0, token);
    return false;
}

// Fallback for text that expr cannot read: tokens are copied as written, apart from the few that
// SQLite would read differently. Markers still go through marker_sql, so their numbering agrees
// with the typed path.
std::string Translator::opaque(size_t a, size_t b) const {
    std::string r;
    for (size_t k = a; k < b && k < t.size(); ++k) {
        const Token &x = t[k];
        if (k > a && x.space)
            r += ' ';
        // Words such as today and user are replaced only when they stand alone. After or before a
        // dot they are part of a column path, as in t.user, and before "(" they are a function
        // name.
        bool named = x.kind == Tok::Ident && !(k > 0 && punct_at(t, k - 1, ".")) && !punct_at(t, k + 1, "(") &&
                     !punct_at(t, k + 1, ".");
        if (x.kind == Tok::Marker)
            r += marker_sql(k);
        else if (x.kind == Tok::String && x.quote == '"')
            r += sqlite_string(unquote(x));
        else if (named && is_kw(x, "today"))
            r += "date('now','localtime')";
        else if (named && is_kw(x, "user"))
            r += sqlite_string(c.user);
        else if (named && (is_kw(x, "dbservername") || is_kw(x, "sitename")))
            r += sqlite_string(c.server);
        else
            r += x.text;
    }
    return r;
}

void Translator::partner(Val &v, const ColInfo &ty) {
    // Only a marker that has no type yet learns one, and only from a known type, so the first
    // typed neighbour wins. The type goes to both the operand, for the choice of operator, and the
    // statement's parameter list, for binding.
    if (v.form != Form::Marker || v.ty.type >= 0 || ty.type < 0)
        return;
    v.ty = ty;
    if (v.marker >= 0 && static_cast<size_t>(v.marker) < s.params.size() && s.params[v.marker].type < 0)
        s.params[v.marker] = ty;
}

Val Translator::item(size_t a, size_t b, const Scope &sc) {
    // The typed reading counts only if it uses up the whole range. A leftover token means the
    // grammar here did not cover the text, so the range is copied by opaque instead, unless a real
    // error was recorded, in which case an empty value goes back.
    b = std::min(b, t.size());
    Val v;
    size_t i = a;
    if (a < b && expr(i, b, sc, v) && i == b)
        return v;
    Val o;
    if (err)
        return o;
    o.sql = opaque(a, b);
    // the tables it names, for the placement of conditions around OUTER tables
    for (size_t k = a; k < b; ++k) {
        if (t[k].kind != Tok::Ident && t[k].kind != Tok::QIdent)
            continue;
        if (punct_at(t, k + 1, "(") || (k > 0 && punct_at(t, k - 1, ".")))
            continue;
        int entry = -1;
        ColInfo ci;
        std::string name = ident_name(t[k]);
        if (punct_at(t, k + 1, ".")) {
            // The table set is a 64-bit mask with one bit for each entry of the scope, so entries
            // from 64 on are left out.
            for (size_t e = 0; e < sc.tables.size() && e < 64; ++e)
                if (sc.tables[e].ref == name)
                    o.tables |= uint64_t{1} << e;
        } else if (resolve_column(sc, "", name, ci, entry) && entry >= 0 && entry < 64) {
            o.tables |= uint64_t{1} << entry;
        }
    }
    return o;
}

bool resolve_column(const Scope &sc, const std::string &qual, const std::string &col, ColInfo &out, int &entry) {
    // Searches from the innermost scope outwards, so an inner column hides an outer one of the
    // same name. entry is set only for a match in the innermost scope; a column of an enclosing
    // query returns true with entry -1 and adds no table bit to the expression.
    entry = -1;
    for (const Scope *p = &sc; p; p = p->parent) {
        for (size_t e = 0; e < p->tables.size(); ++e) {
            const TableRef &tr = p->tables[e];
            if (!qual.empty() && tr.ref != qual && tr.table != qual)
                continue;
            for (const auto &ci : tr.cols)
                if (ci.name == col) {
                    out = ci;
                    if (p == &sc)
                        entry = static_cast<int>(e);
                    return true;
                }
            // Tried after the table's own columns, so a declared column called rowid wins over the
            // implicit one.
            if (!qual.empty() && col == "rowid") {
                out = typed(ESQL_SQLINT, 4, "rowid");
                if (p == &sc)
                    entry = static_cast<int>(e);
                return true;
            }
        }
        // Select list names are considered only for unqualified names and only after the tables of
        // the same scope, so a real column wins over an alias.
        if (qual.empty())
            for (const auto &ci : p->items)
                if (!ci.name.empty() && ci.name == col) {
                    out = ci;
                    return true;
                }
    }
    if (qual.empty() && col == "rowid") {
        out = typed(ESQL_SQLINT, 4, "rowid");
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- operators

bool Translator::expr(size_t &i, size_t end, const Scope &sc, Val &out, int min_prec) {
    Nesting deeper(*this);
    if (!deeper.ok)
        return false;
    // Precedence climbing: read one operand, then keep folding operators into lhs while they bind
    // at least as tightly as min_prec. On return i stands on the first token not used, which may
    // be a keyword such as THEN or AS that the caller expects. Callers that need a complete range
    // compare i with its end.
    Val lhs;
    if (i >= end)
        return false;
    if (is_kw(t[i], "not") && min_prec <= kPrecNot) {
        ++i;
        Val x;
        // Reading the operand at predicate level makes NOT cover one whole comparison and stop
        // before AND: "not a = 1 and b = 2" negates only a = 1. SQLite groups the written text in
        // the same way, so no brackets are added.
        if (!expr(i, end, sc, x, kPrecPredicate))
            return false;
        lhs = joined({&x});
        lhs.sql = "NOT " + x.sql;
        lhs.ty = kBool;
    } else if (punct_at(t, i, "-") || punct_at(t, i, "+")) {
        bool minus = t[i].text == "-";
        ++i;
        Val x;
        if (!expr(i, end, sc, x, kPrecUnary))
            return false;
        if (!minus) {
            lhs = x;
        } else if (x.form == Form::Number) {
            // A signed literal remains a literal, so store can still check its range and compare
            // can still see it as a number. A long number held as quoted text gets its sign inside
            // the quotes; a minus in front would make SQLite convert the text and lose digits.
            lhs = x;
            lhs.literal = "-" + x.literal;
            lhs.sql = x.sql[0] == '\'' ? sqlite_string(lhs.literal) : "-" + x.sql;
        } else {
            lhs = joined({&x});
            lhs.ty = x.ty;
            Cls k = x.cls();
            // SQLite's own minus would turn text into a floating-point number, so decimals and
            // character values are negated by a decimal function. Negating a point in time or a
            // blob has no meaning and is an error.
            if (k == Cls::Dec || k == Cls::Char)
                lhs.sql = call_sql("ifx_dec_neg", {x.sql});
            else if (k == Cls::Date || k == Cls::Dtime || k == Cls::Blob)
                return fail(-1260);
            else
                lhs.sql = "(-" + x.sql + ")";
            if (k == Cls::Char)
                lhs.ty = kDecFloating;
        }
    } else if (!primary(i, end, sc, lhs)) {
        return false;
    }
    for (;;) {
        if (i >= end || err)
            break;
        const Token &op = t[i];
        int prec;
        // NOT counts as an operator here only when LIKE, MATCHES, BETWEEN or IN follows it. An
        // unknown token ends the loop without an error, which is how an expression stops before a
        // comma, a bracket or a clause keyword.
        if (is_kw(op, "or"))
            prec = kPrecOr;
        else if (is_kw(op, "and"))
            prec = kPrecAnd;
        else if (is_comparison(op) || is_kw(op, "like") || is_kw(op, "matches") || is_kw(op, "between") ||
                 is_kw(op, "in") || is_kw(op, "is") ||
                 (is_kw(op, "not") && (kw_at(t, i + 1, "like") || kw_at(t, i + 1, "matches") ||
                                       kw_at(t, i + 1, "between") || kw_at(t, i + 1, "in"))))
            prec = kPrecPredicate;
        else if (punct_at(t, i, "||"))
            prec = kPrecConcat;
        else if (punct_at(t, i, "+") || punct_at(t, i, "-"))
            prec = kPrecAdd;
        else if (punct_at(t, i, "*") || punct_at(t, i, "/"))
            prec = kPrecMul;
        else
            break;
        // The operator belongs to an outer call, so it is left unread for the caller's own loop.
        if (prec < min_prec)
            break;
        if (prec == kPrecPredicate) {
            bool done = false;
            if (!predicate(i, end, sc, lhs, done))
                return false;
            continue;
        }
        std::string o = prec == kPrecOr ? "OR" : prec == kPrecAnd ? "AND" : op.text;
        ++i;
        Val rhs;
        // The right side is read one level tighter, which makes operators of equal rank group to
        // the left: "10 - 4 - 3" is (10 - 4) - 3, or 3, and not 10 - (4 - 3), or 9.
        if (!expr(i, end, sc, rhs, prec + 1))
            return false;
        if (prec == kPrecOr || prec == kPrecAnd) {
            Val r = joined({&lhs, &rhs});
            // No brackets are needed, as SQLite also ranks AND above OR and atom keeps the
            // brackets of the source.
            r.sql = lhs.sql + " " + o + " " + rhs.sql;
            r.ty = kBool;
            lhs = r;
            continue;
        }
        Val r;
        if (!binary(o, lhs, rhs, r))
            return false;
        lhs = r;
    }
    out = lhs;
    return !err;
}

bool Translator::binary(const std::string &op, Val &a, Val &b, Val &out) {
    // Types are exchanged before the classes are read, so in "price * ?" the marker is handled
    // with the type of price. Two untyped markers stay unknown and count as integers below. After
    // this, the class pairs are tested from the most specific to the general numeric case, so the
    // order of the branches matters.
    partner(a, b.ty);
    partner(b, a.ty);
    out = joined({&a, &b});
    Cls ca = a.cls(), cb = b.cls();
    auto timeish = [](Cls k) { return k == Cls::Date || k == Cls::Dtime || k == Cls::Interval; };
    auto numberish = [](Cls k) { return k == Cls::Int || k == Cls::Unknown || k == Cls::Dec || k == Cls::Float || k == Cls::Char; };
    if (op == "||") {
        auto text = [](const Val &v) {
            Cls k = v.cls();
            // Dates and intervals are stored in a form that is not their display text, so they are
            // converted before joining. Other classes are joined as they are.
            if (k == Cls::Date || k == Cls::Interval)
                return call_sql("ifx_cast_text", {v.sql, num(v.ty.type & ESQL_SQLTYPE_MASK), num(v.ty.len), "0"});
            return v.sql;
        };
        out.sql = "(" + text(a) + " || " + text(b) + ")";
        int32_t la = cls_of(a.ty.type) == Cls::Char ? ESQL_VCMAX(a.ty.len) : 0;
        int32_t lb = cls_of(b.ty.type) == Cls::Char ? ESQL_VCMAX(b.ty.len) : 0;
        // The length is the sum only if both sides are character types: VARCHAR(20) with
        // VARCHAR(30) gives 50. In the other cases, and for longer sums, the result is 255.
        out.ty = varchar_of(la && lb ? la + lb : 255);
        return true;
    }
    if (ca == Cls::Blob || cb == Cls::Blob || ca == Cls::Bool || cb == Cls::Bool)
        return fail(-1260);
    bool add = op == "+", sub = op == "-";
    std::string sign = sub ? "-1" : "1";
    if (add || sub) {
        if (ca == Cls::Date && (cb == Cls::Int || cb == Cls::Unknown || cb == Cls::Dec)) {
            // The brackets keep a negative operand from forming "--", which would start a comment:
            // "d - -5" is written with -(-5).
            out.sql = call_sql("ifx_date_add", {a.sql, sub ? "-(" + b.sql + ")" : b.sql});
            out.ty = kDate;
            return true;
        }
        // Only addition may have the number first. A number minus a date drops through to the
        // error for mixed time operands.
        if (add && cb == Cls::Date && (ca == Cls::Int || ca == Cls::Unknown || ca == Cls::Dec)) {
            out.sql = call_sql("ifx_date_add", {b.sql, a.sql});
            out.ty = kDate;
            return true;
        }
        // Must come before the general datetime difference further down. Two dates differ by a
        // whole number of days, typed INTEGER, while any pair with a DATETIME gives an INTERVAL.
        if (sub && ca == Cls::Date && cb == Cls::Date) {
            out.sql = call_sql("ifx_date_diff", {a.sql, b.sql});
            out.ty = kInt;
            return true;
        }
        // a datetime (or date) and an interval
        const Val *dt = (ca == Cls::Date || ca == Cls::Dtime) && cb == Cls::Interval ? &a
                        : add && (cb == Cls::Date || cb == Cls::Dtime) && ca == Cls::Interval ? &b
                                                                                          : nullptr;
        // dt is the point in time and the other operand the interval. Addition takes them in
        // either order; subtraction only with the interval on the right.
        if (dt) {
            const Val &iv = dt == &a ? b : a;
            int32_t dq = dt_qual_of(*dt), iq = iv.ty.len;
            if (qual_last(dq) <= ESQL_TU_MONTH && !interval_months(iq))
                return fail(-1266);  // days and times cannot move a YEAR TO MONTH value
            int32_t rq = dq;
            // A DATE has no field below the day, so an interval that reaches further widens the
            // result: a DATE plus an interval ending in hours becomes DATETIME YEAR TO HOUR.
            // Without that it is YEAR TO DAY. Either way the result type is DATETIME, not DATE.
            if (dt->cls() == Cls::Date && qual_last(iq) > ESQL_TU_DAY)
                rq = make_qual(ESQL_TU_YEAR, qual_last(iq), 4);
            out.sql = call_sql("ifx_dt_add", {dt->sql, qual_sql(dq), iv.sql, qual_sql(iq), sign, qual_sql(rq)});
            out.ty = typed(ESQL_SQLDTIME, rq);
            return true;
        }
        if (sub && (ca == Cls::Date || ca == Cls::Dtime) && (cb == Cls::Date || cb == Cls::Dtime)) {
            int32_t qa = dt_qual_of(a), qb = dt_qual_of(b), rq = dt_diff_qual(qa, qb);
            out.sql = call_sql("ifx_dt_diff", {a.sql, qual_sql(qa), b.sql, qual_sql(qb), qual_sql(rq)});
            out.ty = typed(ESQL_SQLINTERVAL, rq);
            return true;
        }
        if (ca == Cls::Interval && cb == Cls::Interval) {
            int32_t qa = a.ty.len, qb = b.ty.len;
            // Months have no fixed number of days, so intervals of years and months cannot be
            // mixed with intervals of days and times.
            if (interval_months(qa) != interval_months(qb))
                return fail(-1266);
            // The result spans both operands, from the larger leading field to the smaller final
            // one: DAY TO HOUR plus HOUR TO MINUTE gives DAY TO MINUTE. It keeps the wider leading
            // digit count of the two.
            int first = std::min(qual_first(qa), qual_first(qb)), last = std::max(qual_last(qa), qual_last(qb));
            int32_t rq = make_qual(first, last, std::max(lead_digits(qa), lead_digits(qb)));
            out.sql = call_sql("ifx_iv_add", {a.sql, qual_sql(qa), b.sql, qual_sql(qb), sign, qual_sql(rq)});
            out.ty = typed(ESQL_SQLINTERVAL, rq);
            return true;
        }
        // Time operands that no branch above accepted end here, so the numeric code below never
        // sees them.
        if (timeish(ca) || timeish(cb))
            return fail(-1266);
    } else {
        bool mul = op == "*";
        // Scaling an interval keeps its qualifier. Only multiplication may have the number first;
        // dividing a number by an interval is an error.
        if (ca == Cls::Interval && numberish(cb)) {
            out.sql = call_sql(mul ? "ifx_iv_mul" : "ifx_iv_div", {a.sql, b.sql});
            out.ty = a.ty;
            return true;
        }
        if (mul && cb == Cls::Interval && numberish(ca)) {
            out.sql = call_sql("ifx_iv_mul", {b.sql, a.sql});
            out.ty = b.ty;
            return true;
        }
        // Dividing one interval by another gives a plain number, so the result has no qualifier.
        // Both must be of the same family, months or days and times, to have a ratio.
        if (!mul && ca == Cls::Interval && cb == Cls::Interval) {
            if (interval_months(a.ty.len) != interval_months(b.ty.len))
                return fail(-1266);
            out.sql = call_sql("ifx_iv_ratio", {a.sql, qual_sql(a.ty.len), b.sql, qual_sql(b.ty.len)});
            out.ty = kDecFloating;
            return true;
        }
        if (timeish(ca) || timeish(cb))
            return fail(-1266);
    }
    // numbers
    if (ca == Cls::Float || cb == Cls::Float) {
        // SQLite's "/" gives NULL for a zero divisor and drops the fraction when both values are
        // integers, so division goes through a function while the other operators are written
        // directly.
        out.sql = op == "/" ? call_sql("ifx_fdiv", {a.sql, b.sql}) : "(" + a.sql + " " + op + " " + b.sql + ")";
        out.ty = kFloat;
        return true;
    }
    // Addition, subtraction and multiplication of integers use SQLite's own operators. Division is
    // left out because SQLite would cut 7 / 2 to 3; it goes to the decimal division below. The
    // result is typed as a floating DECIMAL, so storing it in an integer column later passes
    // through ifx_int.
    bool exact_ints = (ca == Cls::Int || ca == Cls::Unknown) && (cb == Cls::Int || cb == Cls::Unknown);
    if (exact_ints && op != "/") {
        out.sql = "(" + a.sql + " " + op + " " + b.sql + ")";
        out.ty = kDecFloating;
        return true;
    }
    int pa, sa, pb, sb;
    dec_shape(a, pa, sa);
    dec_shape(b, pb, sb);
    if (op == "/") {
        out.sql = call_sql("ifx_dec_div", {a.sql, b.sql});
        out.ty = kDecFloating;
    } else if (op == "*") {
        out.sql = call_sql("ifx_dec_mul", {a.sql, b.sql});
        bool floating = sa == Decimal::kFloating || sb == Decimal::kFloating;
        // Digits and scales add up: DECIMAL(8,2) times DECIMAL(5,3) is DECIMAL(13,5). One floating
        // operand makes the product floating.
        out.ty = floating ? kDecFloating : dec_type(pa + pb, sa + sb);
    } else {
        out.sql = call_sql(add ? "ifx_dec_add" : "ifx_dec_sub", {a.sql, b.sql});
        bool floating = sa == Decimal::kFloating || sb == Decimal::kFloating;
        int sc = std::max(sa, sb);
        // Takes the larger count of integer digits, the larger scale and one digit for the carry.
        // For DECIMAL(8,2) plus DECIMAL(5,3) that is max(6, 2) + 3 + 1, giving DECIMAL(10,3).
        out.ty = floating ? kDecFloating : dec_type(std::max(pa - sa, pb - sb) + sc + 1, sc);
    }
    return true;
}

// Writes one comparison as SQLite text. Both operands may be changed on the way: a marker takes
// the other side's type, and a string literal next to a date, datetime or interval is replaced by
// its stored form. A caller that needs the original operand must pass a copy, as the BETWEEN code
// does.
bool Translator::compare(const std::string &op_in, Val &a, Val &b, Val &out) {
    std::string op = op_in == "==" ? "=" : op_in == "!=" ? "<>" : op_in;
    partner(a, b.ty);
    partner(b, a.ty);
    if (!fold_literal(a, b.ty))
        fold_literal(b, a.ty);
    out = joined({&a, &b});
    out.ty = kBool;
    Cls ca = a.cls(), cb = b.cls();
    // Built after the folding above, so it holds the rewritten literals. The branches below return
    // it when the stored forms can be compared directly.
    std::string plain = a.sql + " " + op + " " + b.sql;
    if (ca == Cls::Dec || cb == Cls::Dec) {
        // a DECIMAL column's collation compares it exactly with literals and markers
        auto column_side = [](const Val &x, const Val &y) {
            return x.form == Form::Column && x.cls() == Cls::Dec &&
                   (y.form == Form::Number || y.form == Form::String || y.form == Form::Marker ||
                    y.form == Form::Null || (y.form == Form::Column && y.cls() == Cls::Dec));
        };
        // The plain text is used only if a DECIMAL column is one of the sides and the other is a
        // literal, a marker, NULL or another DECIMAL column. Computed decimals, and decimals
        // against integers or floats, go through ifx_dec_cmp, whose result is compared with 0, so
        // "x < y" becomes a test for a negative result.
        out.sql = column_side(a, b) || column_side(b, a) ? plain
                                                          : call_sql("ifx_dec_cmp", {a.sql, b.sql}) + " " + op + " 0";
        return true;
    }
    bool ta = ca == Cls::Date || ca == Cls::Dtime, tb = cb == Cls::Date || cb == Cls::Dtime;
    if (ta && tb) {
        int32_t qa = dt_qual_of(a), qb = dt_qual_of(b);
        // With equal qualifiers the stored values have the same fields and compare directly. A
        // DATE against a DATETIME YEAR TO SECOND has different ones, so the function gets both
        // qualifiers to bring the values together.
        out.sql = qa == qb ? plain
                           : call_sql("ifx_dt_cmp", {a.sql, qual_sql(qa), b.sql, qual_sql(qb)}) + " " + op + " 0";
        return true;
    }
    // A number next to a DATE is taken as a day count, so it is converted to a date first;
    // comparing stored date text with a number would order them by SQLite's storage class instead
    // of by value.
    if (ca == Cls::Date && (cb == Cls::Int || b.form == Form::Number)) {
        out.sql = a.sql + " " + op + " " + call_sql("ifx_date", {b.sql});
        return true;
    }
    if (cb == Cls::Date && (ca == Cls::Int || a.form == Form::Number)) {
        out.sql = call_sql("ifx_date", {a.sql}) + " " + op + " " + b.sql;
        return true;
    }
    // Intervals with the same qualifier compare directly as stored integers and fall through to
    // the plain text. Different qualifiers need the function, and the two families cannot be
    // compared at all.
    if (ca == Cls::Interval && cb == Cls::Interval && a.ty.len != b.ty.len) {
        if (interval_months(a.ty.len) != interval_months(b.ty.len))
            return fail(-1266);
        out.sql = call_sql("ifx_iv_cmp", {a.sql, qual_sql(a.ty.len), b.sql, qual_sql(b.ty.len)}) + " " + op + " 0";
        return true;
    }
    out.sql = plain;
    return true;
}

// Reads one predicate whose operator, or the NOT before it, stands at i, with lhs as the operand
// already read. On success lhs becomes the boolean result and i is past the predicate, so expr can
// go on with AND or OR. A false without a recorded error means the syntax is not covered.
bool Translator::predicate(size_t &i, size_t end, const Scope &sc, Val &lhs, bool &done) {
    done = true;
    bool neg = false;
    if (is_kw(t[i], "not")) {
        neg = true;
        ++i;
    }
    const Token &op = t[i];
    Val r;
    if (is_comparison(op) && !neg) {
        ++i;
        Val rhs;
        // The right side is read from the concatenation level up, so it takes in arithmetic but
        // stops at the next comparison, AND or OR.
        if (!expr(i, end, sc, rhs, kPrecConcat))
            return false;
        if (!compare(op.text, lhs, rhs, r))
            return false;
        lhs = r;
        return true;
    }
    if (is_kw(op, "is") && !neg) {
        ++i;
        bool isnot = kw_at(t, i, "not");
        if (isnot)
            ++i;
        if (!kw_at(t, i, "null"))
            return false;
        ++i;
        r = joined({&lhs});
        r.sql = lhs.sql + (isnot ? " IS NOT NULL" : " IS NULL");
        r.ty = kBool;
        lhs = r;
        return true;
    }
    if (is_kw(op, "like") || is_kw(op, "matches")) {
        bool like = is_kw(op, "like");
        ++i;
        Val pat, esc;
        if (!expr(i, end, sc, pat, kPrecConcat))
            return false;
        bool has_escape = kw_at(t, i, "escape");
        if (has_escape) {
            ++i;
            if (!expr(i, end, sc, esc, kPrecConcat))
                return false;
        }
        // A marker used as the pattern takes the character type of the left side, or VARCHAR(255)
        // if that side is not a character type.
        partner(pat, lhs.ty.type >= 0 && cls_of(lhs.ty.type) == Cls::Char ? lhs.ty : varchar_of(255));
        r = joined({&lhs, &pat, &esc});
        // Informix's default escape character is the backslash
        std::string e = has_escape ? esc.sql : sqlite_string("\\");
        // SQLite's LIKE has no escape character unless one is named, so the ESCAPE clause is
        // always written. MATCHES has its own wildcards and goes to a function, with NOT placed in
        // front of the call.
        if (like)
            r.sql = lhs.sql + (neg ? " NOT LIKE " : " LIKE ") + pat.sql + " ESCAPE " + e;
        else
            r.sql = std::string(neg ? "NOT " : "") + call_sql("ifx_matches", {lhs.sql, pat.sql, e});
        r.ty = kBool;
        lhs = r;
        return true;
    }
    if (is_kw(op, "between")) {
        ++i;
        Val lo, hi;
        // The lower bound is read above the level of AND, so the AND that follows is left to
        // separate the two bounds and is not taken as a logical operator.
        if (!expr(i, end, sc, lo, kPrecConcat) || !kw_at(t, i, "and"))
            return false;
        ++i;
        if (!expr(i, end, sc, hi, kPrecConcat))
            return false;
        partner(lhs, lo.ty);
        partner(lhs, hi.ty);
        Val c1, c2;
        // compare can rewrite its operands, so each bound gets its own copy of the left side.
        Val l1 = lhs, l2 = lhs;
        if (!compare(">=", l1, lo, c1) || !compare("<=", l2, hi, c2))
            return false;
        r = joined({&c1, &c2});
        bool plain = c1.sql == l1.sql + " >= " + lo.sql && c2.sql == l2.sql + " <= " + hi.sql;
        r.sql = plain ? lhs.sql + (neg ? " NOT BETWEEN " : " BETWEEN ") + lo.sql + " AND " + hi.sql
                      : std::string(neg ? "NOT " : "") + "(" + c1.sql + " AND " + c2.sql + ")";
        r.ty = kBool;
        lhs = r;
        return true;
    }
    if (is_kw(op, "in")) {
        ++i;
        if (!punct_at(t, i, "("))
            return false;
        size_t close = closing_paren(t, i);
        if (close >= end)
            return false;
        r = joined({&lhs});
        if (kw_at(t, i + 1, "select")) {
            Val sub;
            if (!subquery(i, end, sc, sub))
                return false;
            // In "? in (select ...)" the marker takes the type of the subquery's first column.
            partner(lhs, sub.ty);
            r.sql = lhs.sql + (neg ? " NOT IN " : " IN ") + sub.sql;
            r.tables |= lhs.tables;
        } else {
            std::vector<Val> vals;
            // Each item must fill its own range, so an empty item or leftover tokens reject the
            // whole list. Items take the type of the left side, and date, datetime and interval
            // literals are folded to stored form so that they match column values.
            for (auto [a, b] : split_top(t, i + 1, close)) {
                size_t k = a;
                Val v;
                if (!expr(k, b, sc, v) || k != b)
                    return false;
                partner(v, lhs.ty);
                fold_literal(v, lhs.ty);
                vals.push_back(v);
            }
            if (vals.empty())
                return false;
            // The reverse direction: a marker on the left learns from the first item with a known
            // type, as in "? in (1, 2)".
            for (auto &v : vals)
                partner(lhs, v.ty);
            // A column on the left brings its own collation, which SQLite applies to the whole IN
            // list. A computed decimal has none, so equal values with different text, such as 1.5
            // and 1.50, would not match. In that case both sides go through ifx_dec and the left
            // side names the collation.
            bool dec = lhs.cls() == Cls::Dec && lhs.form != Form::Column;
            for (auto &v : vals)
                dec = dec || (v.cls() == Cls::Dec && v.form != Form::Column && lhs.form != Form::Column);
            std::string list;
            for (auto &v : vals) {
                list += (list.empty() ? "" : ", ") + (dec ? call_sql("ifx_dec", {v.sql}) : v.sql);
                r.tables |= v.tables;
                r.aggregate = r.aggregate || v.aggregate;
            }
            std::string left = dec ? call_sql("ifx_dec", {lhs.sql}) + " COLLATE ifx_dec" : lhs.sql;
            r.sql = left + (neg ? " NOT IN (" : " IN (") + list + ")";
            i = close + 1;
        }
        r.ty = kBool;
        lhs = r;
        return true;
    }
    done = false;
    return false;
}

// ---------------------------------------------------------------- primaries

bool Translator::subquery(size_t &i, size_t end, const Scope &sc, Val &out) {
    // i must stand on the opening bracket. A missing closing bracket gives an index at or past
    // end, which rejects the text.
    size_t close = closing_paren(t, i);
    if (close >= end)
        return false;
    std::string sql;
    std::vector<ColInfo> cols;
    // The current scope is passed as the parent, so the inner query can refer to columns of the
    // outer one. An error code from it is kept unless one is already recorded.
    if (int32_t rc = query(i + 1, close, &sc, sql, cols, false)) {
        if (!err)
            err = rc;
        return false;
    }
    out = Val();
    out.sql = "(" + sql + ")";
    if (!cols.empty()) {
        // Used as a value, a subquery has the type of its first column but not its name.
        out.ty = cols[0];
        out.ty.name.clear();
    }
    i = close + 1;
    return true;
}

// "YEAR TO SECOND", "DAY(3) TO HOUR", "FRACTION(3)" at i as a qualifier of that kind.
static bool read_qualifier(const Toks &t, size_t &i, size_t end, bool interval, int32_t &q) {
    // Builds a small token list that looks like a full type, such as "datetime year to second",
    // and hands it to parse_type, so qualifiers follow the same grammar as column types. On
    // failure i and q stay unchanged, and callers rely on that to keep a default qualifier.
    Toks qt;
    Token head;
    head.kind = Tok::Ident;
    head.text = interval ? "interval" : "datetime";
    qt.push_back(head);
    size_t k = i;
    static const char *words[] = {"year", "month", "day", "hour", "minute", "second", "fraction", "to"};
    while (k < end) {
        bool word = false;
        for (const char *w : words)
            word = word || is_kw(t[k], w);
        // A digit count such as "(3)" is accepted only as three complete tokens inside the range;
        // any other bracket ends the qualifier.
        bool digits = punct_at(t, k, "(") && k + 2 < end && t[k + 1].kind == Tok::Number && punct_at(t, k + 2, ")");
        if (word) {
            qt.push_back(t[k++]);
        } else if (digits) {
            qt.insert(qt.end(), t.begin() + static_cast<long>(k), t.begin() + static_cast<long>(k + 3));
            k += 3;
        } else {
            break;
        }
    }
    size_t p = 0;
    ColType ct;
    // All collected tokens must be used. "year to" without a last field is rejected instead of
    // being read in part.
    if (k == i || !parse_type(qt, p, ct) || p != qt.size())
        return false;
    q = ct.len;
    i = k;
    return true;
}

bool Translator::column(size_t &i, size_t end, const Scope &sc, Val &out) {
    // Collects a dotted path of up to three names. All of them are written to the output, but only
    // the last two, the qualifier and the column, are used to look up the type.
    std::vector<size_t> parts{i};
    size_t k = i + 1;
    while (k + 1 < end && punct_at(t, k, ".") && (t[k + 1].kind == Tok::Ident || t[k + 1].kind == Tok::QIdent)) {
        parts.push_back(k + 1);
        k += 2;
    }
    if (punct_at(t, k, ".") || parts.size() > 3)
        return false;  // t.* and longer paths are the select list's concern
    std::string col = ident_name(t[parts.back()]);
    std::string qual = parts.size() >= 2 ? ident_name(t[parts[parts.size() - 2]]) : "";
    out = Val();
    for (size_t p = 0; p < parts.size(); ++p)
        out.sql += (p ? "." : "") + name_sql(t[parts[p]]);
    out.form = Form::Column;
    out.name = col;
    int entry = -1;
    ColInfo ci;
    // A name that is not found is not an error: the column keeps an unknown type and SQLite
    // decides whether the name exists.
    if (resolve_column(sc, qual, col, ci, entry)) {
        out.ty = ci;
        out.ty.name = col;
    }
    if (entry >= 0 && entry < 64)
        out.tables = uint64_t{1} << entry;
    i = k;
    // col[m,n]: a substring
    if (punct_at(t, i, "[") && i + 2 < end && t[i + 1].kind == Tok::Number) {
        size_t j = i + 2;
        // One index means one character, so the end starts out equal to the start.
        std::string m = t[i + 1].text, n = m;
        if (punct_at(t, j, ",") && j + 1 < end && t[j + 1].kind == Tok::Number) {
            n = t[j + 1].text;
            j += 2;
        }
        if (!punct_at(t, j, "]"))
            return false;
        // Converts first and last position to the length that substr takes: [3,5] gives
        // substr(col, 3, 3). A reversed pair gives length 0, while the described type keeps at
        // least one character.
        int len = std::atoi(n.c_str()) - std::atoi(m.c_str()) + 1;
        out.sql = call_sql("substr", {out.sql, m, std::to_string(len < 0 ? 0 : len)});
        out.ty = typed(ESQL_SQLCHAR, len < 1 ? 1 : len);
        // The result no longer has the column's collation or identity, so it must not be treated
        // as a column by compare or store.
        out.form = Form::Other;
        out.name = "(expression)";
        i = j + 1;
    }
    return true;
}

bool Translator::primary(size_t &i, size_t end, const Scope &sc, Val &out) {
    if (!atom(i, end, sc, out))
        return false;
    // postfix: x::type, n UNITS field
    for (;;) {
        if (punct_at(t, i, "::")) {
            size_t p = i + 1;
            ColType ct;
            // parse_type reads from the full token list and knows nothing of end, so a type that
            // runs past the range is rejected here.
            if (!parse_type(t, p, ct) || p > end)
                return false;
            // cast_to clears its result before it has finished reading the source, so the source
            // needs its own copy. The loop then allows chained casts such as x::int::char(5).
            Val v = out;
            if (!cast_to(v, ct, out))
                return false;
            i = p;
            continue;
        }
        if (kw_at(t, i, "units") && i + 1 < end) {
            static const char *fields[] = {"year", "month", "day", "hour", "minute", "second", "fraction"};
            int field = -1;
            // Field codes go up in steps of two, from 0 for year to 10 for second. Fraction comes
            // out as 12 and is replaced by the code for five decimal places.
            for (int f = 0; f < 7; ++f)
                if (is_kw(t[i + 1], fields[f]))
                    field = f * 2;
            if (field < 0)
                return false;
            if (field == 12)
                field = ESQL_TU_F5;
            int32_t q = 0;
            // Called only to learn the qualifier for that field; the count 0 does not matter. The
            // real amount is an expression and is turned into an interval when the statement runs.
            iv_units(0, field, q);
            Val n = out;
            out = joined({&n});
            out.sql = call_sql("ifx_iv_units", {n.sql, qual_sql(q)});
            out.ty = typed(ESQL_SQLINTERVAL, q);
            i += 2;
            continue;
        }
        return !err;
    }
}

bool Translator::atom(size_t &i, size_t end, const Scope &sc, Val &out) {
    // Reads one operand without postfixes. The caller must make sure that i is inside the list.
    // Cases that read a nested part move i themselves, and a false without an error again means
    // that the text is not covered.
    const Token &x = t[i];
    out = Val();
    switch (x.kind) {
    case Tok::Number: {
        out.form = Form::Number;
        out.literal = x.text;
        out.name = "(constant)";
        const std::string &n = x.text;
        // A number with an exponent is a FLOAT. Without one it is exact, and its type comes from
        // its digits.
        bool real = n.find_first_of("eE") != std::string::npos;
        size_t dot = n.find('.');
        if (real) {
            out.ty = kFloat;
            out.sql = n;
        } else {
            Decimal d;
            if (!dec_parse(n, d))
                return false;
            int digits = 0;
            for (char ch : n)
                digits += ch >= '0' && ch <= '9';
            int scale = dot == std::string::npos ? 0 : static_cast<int>(n.size() - dot - 1);
            int64_t v;
            // Whole numbers up to 2147483647 are INTEGER. The rest are DECIMAL with the digits as
            // written: 12.50 is DECIMAL(4,2), and 3000000000 is DECIMAL(10,0).
            if (dot == std::string::npos && dec_to_int(d, v) && v <= INT32_MAX)
                out.ty = kInt;
            else
                out.ty = dec_type(digits < 1 ? 1 : digits, scale);
            // more digits than a double holds travel as text, read exactly where they are used
            out.sql = digits > 15 && !(dot == std::string::npos && dec_to_int(d, v)) ? sqlite_string(n) : n;
        }
        ++i;
        break;
    }
    case Tok::String:
        out.form = Form::String;
        out.literal = unquote(x);
        out.sql = sqlite_string(out.literal);
        // An empty literal is described with length 1, since a CHAR type has no zero length.
        out.ty = typed(ESQL_SQLCHAR, out.literal.empty() ? 1 : static_cast<int32_t>(out.literal.size()));
        out.name = "(constant)";
        ++i;
        break;
    case Tok::Marker:
        out.form = Form::Marker;
        out.marker = mk[i];
        out.sql = marker_sql(i);
        // The marker may already have a type if it was read before, so the known type is taken up
        // again.
        if (out.marker >= 0 && static_cast<size_t>(out.marker) < s.params.size())
            out.ty = s.params[out.marker];
        ++i;
        break;
    case Tok::QIdent:
        return column(i, end, sc, out);
    case Tok::Punct: {
        if (x.text != "(")
            return false;
        if (kw_at(t, i + 1, "select"))
            return subquery(i, end, sc, out);
        size_t close = closing_paren(t, i);
        if (close >= end)
            return false;
        size_t k = i + 1;
        Val inner;
        if (!expr(k, close, sc, inner) || k != close)
            return false;
        out = inner;
        out.sql = "(" + inner.sql + ")";
        // A bracketed literal counts as an ordinary expression, because code that handles literals
        // rebuilds the text from the digits or characters and would ignore the brackets. A
        // bracketed column or marker keeps its form, so it can still use its collation or learn a
        // type.
        if (out.form == Form::Number || out.form == Form::String)
            out.form = Form::Other;
        i = close + 1;
        break;
    }
    case Tok::Ident: {
        std::string w = lower(x.text);
        bool callish = punct_at(t, i + 1, "(");
        bool dotted = punct_at(t, i + 1, ".");
        // These words are values only when they stand alone. With a dot after them they begin a
        // column path, and with a bracket they are a call.
        if (!dotted && !callish) {
            if (w == "null") {
                out.form = Form::Null;
                out.sql = "NULL";
                out.name = "(constant)";
                ++i;
                return true;
            }
            if (w == "today") {
                out.sql = "date('now','localtime')";
                out.ty = kDate;
                ++i;
                return true;
            }
            if (w == "user" || w == "dbservername" || w == "sitename") {
                std::string v = w == "user" ? c.user : c.server;
                out.sql = sqlite_string(v);
                out.ty = varchar_of(w == "user" ? 32 : 128);
                out.name = "(constant)";
                ++i;
                return true;
            }
            if (w == "current") {
                ++i;
                int32_t q = ESQL_DT_YEAR_TO_F3;
                // The result is ignored on purpose: with no qualifier after CURRENT, q keeps the
                // default YEAR TO FRACTION(3).
                read_qualifier(t, i, end, false, q);
                out.sql = call_sql("ifx_current", {qual_sql(q)});
                out.ty = typed(ESQL_SQLDTIME, q);
                return true;
            }
        }
        if ((w == "datetime" || w == "interval") && callish) {
            size_t close = closing_paren(t, i + 1);
            if (close >= end)
                return false;
            // The tokens between the brackets are joined back into text with their spacing, since
            // the blank between day and hour matters to the parser. The literal is then converted
            // at translation time and appears in the SQL as a constant.
            std::string text = join(t, i + 2, close);
            size_t k = close + 1;
            int32_t q = 0;
            bool iv = w == "interval";
            if (!read_qualifier(t, k, end, iv, q))
                return false;
            if (iv) {
                int64_t n = 0;
                // A malformed value is a real error with its own code, so it is reported here and
                // not passed on to the fallback.
                if (int32_t rc = iv_parse(text, q, n))
                    return fail(rc);
                out.sql = num(n);
                out.ty = typed(ESQL_SQLINTERVAL, q);
            } else {
                DtFields f;
                if (int32_t rc = dt_read(text, q, f))
                    return fail(rc);
                out.sql = sqlite_string(dt_write(f, q));
                out.ty = typed(ESQL_SQLDTIME, q);
            }
            out.name = "(constant)";
            i = k;
            return true;
        }
        if (w == "case")
            break;  // below
        if (w == "exists" && callish && kw_at(t, i + 2, "select")) {
            // Moves from EXISTS to the bracket, where subquery expects to start.
            ++i;
            Val sub;
            if (!subquery(i, end, sc, sub))
                return false;
            out = sub;
            out.sql = "EXISTS " + sub.sql;
            out.ty = kBool;
            return true;
        }
        if (w == "cast" && callish) {
            size_t close = closing_paren(t, i + 1);
            if (close >= end)
                return false;
            size_t as = find_top(t, i + 2, close, "as");
            if (as >= close)
                return false;
            size_t k = i + 2;
            Val v;
            if (!expr(k, as, sc, v) || k != as)
                return false;
            size_t p = as + 1;
            ColType ct;
            if (!parse_type(t, p, ct)) {
                // parse_type did not accept the type, so the character types are tried again
                // without a length: CHAR gets 1, LVARCHAR 2048 and the VARCHAR kinds 255. p is
                // reset because the failed attempt may have moved it.
                p = as + 1;
                std::string tn = p < close ? lower(t[p].text) : "";
                if (tn != "varchar" && tn != "nvarchar" && tn != "lvarchar" && tn != "char")
                    return false;
                ct.code = tn == "char" ? ESQL_SQLCHAR : tn == "lvarchar" ? ESQL_SQLLVARCHAR : ESQL_SQLVCHAR;
                ct.len = tn == "char" ? 1 : tn == "lvarchar" ? 2048 : 255;
                ++p;
            }
            if (p != close)
                return false;
            if (!cast_to(v, ct, out))
                return false;
            i = close + 1;
            return true;
        }
        if (callish)
            return call(i, end, sc, w, out) && !err;
        return column(i, end, sc, out);
    }
    }
    if (x.kind == Tok::Ident && is_kw(x, "case")) {
        // CASE [base] WHEN w THEN r ... [ELSE e] END
        ++i;
        Val base;
        // In the form with a base, each WHEN holds a value to compare with it; in the other form
        // each WHEN holds a condition.
        bool has_base = !kw_at(t, i, "when");
        if (has_base && !expr(i, end, sc, base))
            return false;
        out = joined({&base});
        out.sql = std::string("CASE") + (has_base ? " " + base.sql : "");
        bool typed_yet = false;
        while (kw_at(t, i, "when")) {
            ++i;
            Val w, r;
            if (!expr(i, end, sc, w) || !kw_at(t, i, "then"))
                return false;
            ++i;
            if (!expr(i, end, sc, r))
                return false;
            // A marker after WHEN is compared with the base, so it takes the base's type.
            if (has_base)
                partner(w, base.ty);
            out.sql += " WHEN " + w.sql + " THEN " + r.sql;
            out.tables |= w.tables | r.tables;
            out.aggregate = out.aggregate || w.aggregate || r.aggregate;
            // The result type comes from the first THEN value that is not NULL: with "then null"
            // followed by "then 1.50" the CASE is DECIMAL(3,2).
            if (!typed_yet && r.form != Form::Null) {
                out.ty = r.ty;
                out.ty.name.clear();
                typed_yet = true;
            }
        }
        if (kw_at(t, i, "else")) {
            ++i;
            Val e;
            if (!expr(i, end, sc, e))
                return false;
            out.sql += " ELSE " + e.sql;
            out.tables |= e.tables;
        }
        if (!kw_at(t, i, "end"))
            return false;
        ++i;
        out.sql += " END";
        out.name = "(expression)";
    }
    return true;
}

// ---------------------------------------------------------------- conversions

bool Translator::cast_to(Val &v, const ColType &to, Val &out) {
    // Converts explicitly to a named type. Unlike store, which leaves out conversions it can prove
    // needless, this one writes a conversion call for nearly every class, folding only date and
    // time literals.
    ColInfo ty = typed(to.code, to.len);
    out = joined({&v});
    out.ty = ty;
    if (v.form == Form::Null) {
        out.sql = "NULL";
        return true;
    }
    partner(v, ty);
    // Read after partner, so a marker reports the target type it has just learned. The code -1
    // tells the conversion function that the source type is unknown.
    std::string code = num(v.ty.type < 0 ? -1 : (v.ty.type & ESQL_SQLTYPE_MASK)), len = num(v.ty.len);
    switch (cls_of(to.code)) {
    case Cls::Int:
        out.sql = call_sql("ifx_int", {v.sql, num(to.code == ESQL_SQLSMINT ? 16 : (to.code == ESQL_SQLINT || to.code == ESQL_SQLSERIAL) ? 32 : 64)});
        break;
    case Cls::Float:
        out.sql = call_sql("ifx_float", {v.sql});
        break;
    case Cls::Dec:
        out.sql = call_sql("ifx_dec_store", {v.sql, num(ESQL_DECPREC(to.len)), num(ESQL_DECSCALE(to.len))});
        break;
    case Cls::Char: {
        // A VARCHAR length packs a reserved size together with the maximum, so the maximum has to
        // be extracted. CHAR and LVARCHAR lengths are used as they are.
        int32_t n = to.code == ESQL_SQLCHAR || to.code == ESQL_SQLNCHAR || to.code == ESQL_SQLLVARCHAR ? to.len
                                                                                                    : ESQL_VCMAX(to.len);
        out.sql = call_sql("ifx_cast_text", {v.sql, code, len, num(n)});
        break;
    }
    case Cls::Date:
        out.sql = call_sql("ifx_date", {v.sql});
        break;
    case Cls::Dtime:
        // A literal that can be read now becomes a constant. One that cannot is left to the
        // function, so its failure shows when the statement runs. A source qualifier of 0 means
        // the value is not a date or datetime.
        if (fold_literal(v, ty))
            out.sql = v.sql;
        else
            out.sql = call_sql("ifx_dt_cast", {v.sql, qual_sql(dt_qual_of(v)), qual_sql(to.len)});
        break;
    case Cls::Interval:
        if (fold_literal(v, ty))
            out.sql = v.sql;
        else
            out.sql = call_sql("ifx_iv_cast", {v.sql, qual_sql(v.cls() == Cls::Interval ? v.ty.len : 0), qual_sql(to.len)});
        break;
    default:
        out.sql = v.sql;
        break;
    }
    return true;
}

std::string Translator::store(const Val &vin, const ColInfo &target) {
    // Works on a copy, since typing and folding change the value. If it is an untyped marker, the
    // type it learns from the target column still reaches the statement's parameter list.
    Val v = vin;
    partner(v, target);
    if (v.form == Form::Marker || v.form == Form::Null || target.type < 0)
        return v.sql;  // markers are converted when they are bound
    Cls tk = cls_of(target.type), vk = v.cls();
    int code = target.type & ESQL_SQLTYPE_MASK;
    bool literal = v.form == Form::Number || v.form == Form::String;
    switch (tk) {
    case Cls::Dec: {
        if (literal) {
            // A literal that fits the column is written at once as text in the column's scale. One
            // that does not fit or cannot be read goes on to ifx_dec_store below, which handles it
            // at run time.
            Decimal d;
            if (dec_parse(v.literal, d) && dec_fit(d, ESQL_DECPREC(target.len), ESQL_DECSCALE(target.len)) == 0)
                return sqlite_string(dec_format(d, ESQL_DECSCALE(target.len)));
        }
        // A column of exactly the same precision and scale already holds the right form, so it is
        // copied unchanged.
        if (vk == Cls::Dec && v.ty.len == target.len && v.form == Form::Column)
            return v.sql;
        return call_sql("ifx_dec_store", {v.sql, num(ESQL_DECPREC(target.len)), num(ESQL_DECSCALE(target.len))});
    }
    case Cls::Int: {
        int bits = code == ESQL_SQLSMINT ? 16 : (code == ESQL_SQLINT || code == ESQL_SQLSERIAL) ? 32 : 64;
        if (v.form == Form::Number && vk == Cls::Int) {
            int64_t n = std::strtoll(v.literal.c_str(), nullptr, 10);
            // The lowest value of SMALLINT and INTEGER is left out because Informix reserves it
            // for NULL. A literal outside the range, such as 40000 for a SMALLINT, goes to ifx_int
            // with the column's width in bits.
            if (bits == 64 || (bits == 32 && n >= -2147483647 && n <= 2147483647) || (bits == 16 && n >= -32767 && n <= 32767))
                return v.sql;
        }
        // A source that is no wider than the target needs no check: SMALLINT (5 digits) into
        // INTEGER (10) is copied, while INTEGER into SMALLINT is converted. A sum of integers is
        // typed DECIMAL by binary, so it is converted as well.
        bool narrow = vk == Cls::Int && (bits == 64 || int_digits(v.ty.type) <= (bits == 16 ? 5 : 10));
        return narrow ? v.sql : call_sql("ifx_int", {v.sql, num(bits)});
    }
    case Cls::Float:
        return vk == Cls::Int || vk == Cls::Float || v.form == Form::Number ? v.sql : call_sql("ifx_float", {v.sql});
    case Cls::Char: {
        int32_t n = code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR || code == ESQL_SQLLVARCHAR ? target.len
                                                                                           : ESQL_VCMAX(target.len);
        bool pad = code == ESQL_SQLCHAR || code == ESQL_SQLNCHAR;
        if (v.form == Form::String) {
            std::string lit = v.literal;
            if (static_cast<int32_t>(lit.size()) > n) {
                size_t cut = static_cast<size_t>(n);
                // The limit is in bytes, so the cut can land inside a UTF-8 character;
                // continuation bytes have 10 as their top bits. For "abcé" (5 bytes) and a limit
                // of 4, byte 4 is a continuation byte, so the cut moves back to 3 and "abc"
                // remains.
                while (cut > 0 && (static_cast<unsigned char>(lit[cut]) & 0xC0) == 0x80)
                    --cut;  // never split a character
                lit.resize(cut);
            }
            // CHAR values are stored without their trailing blanks, so a literal has to lose them
            // too or it would differ from values stored by other paths.
            if (pad)
                while (!lit.empty() && lit.back() == ' ')
                    lit.pop_back();
            return sqlite_string(lit);
        }
        // Only a target that is not CHAR can take the value unchanged, and only if its limit
        // covers the source. For CHAR the limit is passed as a negative number, which marks the
        // blank handling for the conversion function.
        if (vk == Cls::Char && ESQL_VCMAX(v.ty.len) <= n && !pad)
            return v.sql;
        std::string vcode = num(v.ty.type < 0 ? -1 : (v.ty.type & ESQL_SQLTYPE_MASK));
        return call_sql("ifx_cast_text", {v.sql, vcode, num(v.ty.len), num(pad ? -n : n)});
    }
    case Cls::Date:
        if (fold_literal(v, target))
            return v.sql;
        // A bare integer assigned to a DATE is a day count, turned here into the stored
        // year-month-day text.
        if (v.form == Form::Number && vk == Cls::Int) {
            int y, m, d;
            civil_from_days(static_cast<int32_t>(std::strtol(v.literal.c_str(), nullptr, 10)), y, m, d);
            char iso[16];
            std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
            return sqlite_string(iso);
        }
        return vk == Cls::Date ? v.sql : call_sql("ifx_date", {v.sql});
    case Cls::Dtime:
        if (fold_literal(v, target))
            return v.sql;
        // With equal qualifiers the stored form is already right. Any other source is converted,
        // with 0 as its qualifier if it has none.
        if (vk == Cls::Dtime && v.ty.len == target.len)
            return v.sql;
        return call_sql("ifx_dt_cast", {v.sql, qual_sql(dt_qual_of(v)), qual_sql(target.len)});
    case Cls::Interval:
        if (fold_literal(v, target))
            return v.sql;
        if (vk == Cls::Interval && v.ty.len == target.len)
            return v.sql;
        return call_sql("ifx_iv_cast", {v.sql, qual_sql(vk == Cls::Interval ? v.ty.len : 0), qual_sql(target.len)});
    default:
        return v.sql;
    }
}

// ---------------------------------------------------------------- calls

namespace {

// How the result type of a listed function is found. FirstArg means the type of the first argument
// that is not NULL; Text derives a length from the arguments.
enum class Ret : uint8_t { Float, Int, SmallInt, Date, Text, FirstArg };

// Scalar functions that need no more than a name and a result type.
struct Fn {
    const char *name;
    int8_t min_args, max_args;
    Ret ret;
    const char *sqlite;
};
// Each entry gives the Informix name, the allowed number of arguments, the result type and the
// function to call in SQLite. A new function belongs here only if its arguments are a plain comma
// list and its type follows one of the Ret rules; the others have their own branch in call, which
// is tried before this table.
constexpr Fn functions[] = {
    {"sqrt", 1, 1, Ret::Float, "sqrt"},          {"exp", 1, 1, Ret::Float, "exp"},
    {"logn", 1, 1, Ret::Float, "ln"},            {"log10", 1, 1, Ret::Float, "log10"},
    {"sin", 1, 1, Ret::Float, "sin"},            {"cos", 1, 1, Ret::Float, "cos"},
    {"tan", 1, 1, Ret::Float, "tan"},            {"asin", 1, 1, Ret::Float, "asin"},
    {"acos", 1, 1, Ret::Float, "acos"},          {"atan", 1, 1, Ret::Float, "atan"},
    {"atan2", 2, 2, Ret::Float, "atan2"},        {"pow", 2, 2, Ret::Float, "pow"},
    {"power", 2, 2, Ret::Float, "pow"},          {"length", 1, 1, Ret::Int, "ifx_length"},
    {"char_length", 1, 1, Ret::Int, "ifx_char_length"}, {"character_length", 1, 1, Ret::Int, "ifx_char_length"},
    {"octet_length", 1, 1, Ret::Int, "ifx_octet_length"}, {"upper", 1, 1, Ret::Text, "upper"},
    {"lower", 1, 1, Ret::Text, "lower"},         {"ltrim", 1, 2, Ret::Text, "ltrim"},
    {"rtrim", 1, 2, Ret::Text, "rtrim"},         {"substr", 2, 3, Ret::Text, "substr"},
    {"lpad", 2, 3, Ret::Text, "ifx_lpad"},       {"rpad", 2, 3, Ret::Text, "ifx_rpad"},
    {"day", 1, 1, Ret::SmallInt, "ifx_day"},     {"month", 1, 1, Ret::SmallInt, "ifx_month"},
    {"year", 1, 1, Ret::SmallInt, "ifx_year"},   {"weekday", 1, 1, Ret::SmallInt, "ifx_weekday"},
    {"mdy", 3, 3, Ret::Date, "ifx_mdy"},         {"date", 1, 1, Ret::Date, "ifx_date"},
    {"nvl", 2, 2, Ret::FirstArg, "coalesce"},    {"coalesce", 1, 64, Ret::FirstArg, "coalesce"},
};

} // namespace

bool Translator::call(size_t &i, size_t end, const Scope &sc, const std::string &fn, Val &out) {
    // i stands on the function name. Forms with keywords between their brackets come first,
    // because they cannot be split at commas. The remaining functions share one argument loop,
    // after which the special cases are tried, then the table, and finally the call is written as
    // it stands.
    size_t open = i + 1, close = closing_paren(t, open);
    if (close >= end)
        return false;
    out = Val();
    // aggregates
    if (fn == "count" || fn == "sum" || fn == "avg" || fn == "min" || fn == "max") {
        size_t k = open + 1;
        std::string mod;
        if (kw_at(t, k, "distinct") || kw_at(t, k, "unique") || kw_at(t, k, "all")) {
            // UNIQUE is Informix's other word for DISTINCT and SQLite does not know it. ALL is the
            // default, so it is dropped.
            mod = is_kw(t[k], "all") ? "" : "DISTINCT ";
            ++k;
        }
        out.aggregate = true;
        if (fn == "count") {
            out.ty = typed(ESQL_SQLDECIMAL, ESQL_DECLEN(15, 0));
            // Handled before expr, which cannot read a lone "*" as an operand.
            if (punct_at(t, k, "*") && k + 1 == close) {
                out.sql = "count(*)";
                out.name = "(count(*))";
                i = close + 1;
                return true;
            }
        }
        Val a;
        if (!expr(k, close, sc, a) || k != close)
            return false;
        out.tables = a.tables;
        out.name = "(" + fn + ")";
        Cls ak = a.cls();
        if (fn == "count") {
            out.sql = "count(" + mod + a.sql + ")";
        } else if (fn == "min" || fn == "max") {
            // Decimals may be held as text, where "10" sorts before "9", so a computed decimal
            // needs the collation named. A column brings its own.
            bool dec_expr = ak == Cls::Dec && a.form != Form::Column;
            out.sql = fn + "(" + mod + a.sql + (dec_expr ? " COLLATE ifx_dec" : "") + ")";
            out.ty = a.ty.type >= 0 ? a.ty : kDecFloating;
            if (is_serial(out.ty.type))
                out.ty = typed(ESQL_SQLINT, 4);
            // The type is taken from the argument, but the flag bits above the type code describe
            // the column and not the aggregate, so they are removed. A serial column is described
            // as INTEGER.
            out.ty.type = static_cast<int16_t>(out.ty.type & ESQL_SQLTYPE_MASK);
        } else if (ak == Cls::Float) {
            out.sql = fn + "(" + mod + a.sql + ")";
            out.ty = kFloat;
        } else if (ak == Cls::Interval) {
            // Intervals are stored as integers, and SQLite's avg returns a floating-point number,
            // so the average is cast back to the stored form. The sum is already an integer.
            out.sql = fn == "sum" ? "sum(" + mod + a.sql + ")" : "CAST(avg(" + mod + a.sql + ") AS INTEGER)";
            out.ty = typed(ESQL_SQLINTERVAL, a.ty.len);
        } else if (fn == "sum" && (ak == Cls::Int || ak == Cls::Unknown)) {
            out.sql = "sum(" + mod + a.sql + ")";
            out.ty = kDecFloating;
        } else if (ak == Cls::Date || ak == Cls::Dtime || ak == Cls::Blob) {
            return fail(-1260);
        } else {
            // The rest is added up exactly by the decimal aggregates. The average of integers also
            // comes here, since it needs its fraction.
            out.sql = std::string(fn == "sum" ? "ifx_dec_sum(" : "ifx_dec_avg(") + mod + a.sql + ")";
            // A sum keeps the scale of its argument and takes the full precision, because the
            // number of rows is not known. An average is floating.
            out.ty = fn == "sum" && ak == Cls::Dec && ESQL_DECSCALE(a.ty.len) != Decimal::kFloating
                         ? dec_type(Decimal::kPrecision, ESQL_DECSCALE(a.ty.len))
                         : kDecFloating;
        }
        i = close + 1;
        return true;
    }
    // TRIM([[LEADING|TRAILING|BOTH] [chars] FROM] x)
    if (fn == "trim") {
        size_t k = open + 1;
        const char *f = "trim";
        if (kw_at(t, k, "leading") || kw_at(t, k, "trailing") || kw_at(t, k, "both")) {
            f = is_kw(t[k], "leading") ? "ltrim" : is_kw(t[k], "trailing") ? "rtrim" : "trim";
            ++k;
        }
        // Without FROM, the search ends at close and the whole content is the source. In
        // "trim(both from x)" nothing stands before FROM, so no character list is passed and
        // SQLite removes blanks.
        size_t from = find_top(t, k, close, "from");
        Val chars, src;
        bool has_chars = false;
        if (from < close) {
            if (k < from) {
                if (!expr(k, from, sc, chars) || k != from)
                    return false;
                has_chars = true;
            }
            k = from + 1;
        }
        if (!expr(k, close, sc, src) || k != close)
            return false;
        out = joined({&src, &chars});
        out.sql = has_chars ? call_sql(f, {src.sql, chars.sql}) : call_sql(f, {src.sql});
        out.ty = src.cls() == Cls::Char ? typed(ESQL_SQLVCHAR, ESQL_VCMAX(src.ty.len)) : varchar_of(255);
        i = close + 1;
        return true;
    }
    // SUBSTRING(x FROM a [FOR b])
    if (fn == "substring" && find_top(t, open + 1, close, "from") < close) {
        // If FOR is missing, forp equals close, so the start position is read up to the closing
        // bracket and substr gets two arguments.
        size_t from = find_top(t, open + 1, close, "from"), forp = find_top(t, from, close, "for");
        Val src, a, b;
        size_t k = open + 1;
        if (!expr(k, from, sc, src) || k != from)
            return false;
        k = from + 1;
        if (!expr(k, forp, sc, a) || k != forp)
            return false;
        if (forp < close) {
            k = forp + 1;
            if (!expr(k, close, sc, b) || k != close)
                return false;
        }
        out = joined({&src, &a, &b});
        out.sql = forp < close ? call_sql("substr", {src.sql, a.sql, b.sql}) : call_sql("substr", {src.sql, a.sql});
        out.ty = varchar_of(src.cls() == Cls::Char ? ESQL_VCMAX(src.ty.len) : 255);
        i = close + 1;
        return true;
    }
    // EXTEND(x [, first TO last])
    if (fn == "extend") {
        size_t comma = close;
        // An item after the first starts right behind its comma, so one step back finds that
        // comma. If there are more than two items, the last comma is kept and the check that the
        // first expression ends there fails.
        for (auto [a, b] : split_top(t, open + 1, close))
            if (a > open + 1)
                comma = a - 1;
        size_t k = open + 1;
        Val v;
        if (!expr(k, comma, sc, v) || k != comma)
            return false;
        // Without a second argument the result has the qualifier YEAR TO FRACTION(3), the same
        // default as CURRENT.
        int32_t q = ESQL_DT_YEAR_TO_F3;
        if (comma < close) {
            size_t p = comma + 1;
            if (!read_qualifier(t, p, close, false, q) || p != close)
                return false;
        }
        out = joined({&v});
        out.sql = call_sql("ifx_dt_cast", {v.sql, qual_sql(dt_qual_of(v)), qual_sql(q)});
        out.ty = typed(ESQL_SQLDTIME, q);
        i = close + 1;
        return true;
    }
    std::vector<Val> args;
    for (auto [a, b] : split_top(t, open + 1, close)) {
        size_t k = a;
        Val v;
        if (!expr(k, b, sc, v) || k != b)
            return false;
        args.push_back(std::move(v));
    }
    i = close + 1;
    for (const auto &a : args) {
        out.tables |= a.tables;
        out.aggregate = out.aggregate || a.aggregate;
    }
    auto arg_sql = [&](size_t k) { return k < args.size() ? args[k].sql : std::string(); };
    size_t n = args.size();
    Cls a0 = n ? args[0].cls() : Cls::Unknown;
    bool exact = a0 == Cls::Dec || a0 == Cls::Int || a0 == Cls::Char || a0 == Cls::Unknown;
    // DECODE(x, w1, r1, ..., [default]): a CASE that matches NULL with NULL
    if (fn == "decode") {
        if (n < 3)
            return fail(-201);
        out.sql = "CASE";
        // Arguments after the first form pairs of search value and result. With six arguments the
        // pairs start at 1 and 3, and argument 5 is left over as the default; that leftover exists
        // exactly when the count is even.
        for (size_t k = 1; k + 1 < n; k += 2) {
            partner(args[k], args[0].ty);
            fold_literal(args[k], args[0].ty);
            // IS compares like "=" in SQLite but also treats two NULLs as equal, which DECODE
            // needs.
            out.sql += " WHEN " + args[0].sql + " IS " + args[k].sql + " THEN " + args[k + 1].sql;
            if (out.ty.type < 0 && args[k + 1].form != Form::Null)
                out.ty = args[k + 1].ty;
        }
        if (n % 2 == 0)
            out.sql += " ELSE " + args[n - 1].sql;
        out.sql += " END";
        out.ty.name.clear();
        return true;
    }
    if ((fn == "abs" || fn == "ceil" || fn == "ceiling" || fn == "floor") && n == 1) {
        bool ab = fn == "abs";
        // Floats and intervals are plain numbers in storage, so SQLite's own functions work on
        // them. Other values go through the decimal functions, which keep their digits exact.
        if (a0 == Cls::Float || a0 == Cls::Interval) {
            out.sql = call_sql(ab ? "abs" : fn == "floor" ? "floor" : "ceil", {arg_sql(0)});
            out.ty = args[0].ty;
        } else {
            out.sql = call_sql(ab ? "ifx_dec_abs" : fn == "floor" ? "ifx_floor" : "ifx_ceil", {arg_sql(0)});
            // ABS keeps the type of an exact number. Rounding up or down gives a whole number,
            // described as DECIMAL(32,0).
            out.ty = ab && (a0 == Cls::Dec || a0 == Cls::Int) ? args[0].ty : ab ? kDecFloating : dec_type(32, 0);
        }
        out.ty.name.clear();
        return true;
    }
    if ((fn == "round" || fn == "trunc") && (n == 1 || n == 2)) {
        // Without a second argument, 0 decimal places are passed, so both forms share one call.
        // The decimal result is floating because the number of places can be an expression whose
        // value is not known here.
        if (a0 == Cls::Float) {
            out.sql = fn == "round" ? call_sql("round", {arg_sql(0), n == 2 ? arg_sql(1) : "0"})
                                    : call_sql("ifx_ftrunc", {arg_sql(0), n == 2 ? arg_sql(1) : "0"});
            out.ty = kFloat;
        } else {
            out.sql = call_sql(fn == "round" ? "ifx_round" : "ifx_trunc", {arg_sql(0), n == 2 ? arg_sql(1) : "0"});
            out.ty = kDecFloating;
        }
        return true;
    }
    if (fn == "mod" && n == 2) {
        Cls a1 = args[1].cls();
        bool ints = (a0 == Cls::Int || a0 == Cls::Unknown) && (a1 == Cls::Int || a1 == Cls::Unknown);
        out.sql = call_sql("ifx_mod", {arg_sql(0), arg_sql(1)});
        out.ty = ints ? kInt : exact ? kDecFloating : kFloat;
        return true;
    }
    if (fn == "replace" && (n == 2 || n == 3)) {
        // SQLite's replace needs three arguments, so the form with two passes an empty string,
        // which deletes the matches.
        out.sql = call_sql("replace", {arg_sql(0), arg_sql(1), n == 3 ? arg_sql(2) : "''"});
        out.ty = varchar_of(255);
        return true;
    }
    for (const Fn &f : functions) {
        if (fn != f.name)
            continue;
        // A known name with the wrong number of arguments is reported as a syntax error here and
        // is not tried as a user routine.
        if (static_cast<int>(n) < f.min_args || static_cast<int>(n) > f.max_args)
            return fail(-201);
        out.sql = f.sqlite;
        out.sql += '(';
        for (size_t k = 0; k < n; ++k)
            out.sql += (k ? ", " : "") + args[k].sql;
        out.sql += ')';
        switch (f.ret) {
        case Ret::Float: out.ty = kFloat; break;
        case Ret::Int: out.ty = kInt; break;
        case Ret::SmallInt: out.ty = kSmallInt; break;
        case Ret::Date: out.ty = kDate; break;
        case Ret::FirstArg:
            // A leading NULL has no type, so in nvl(null, 5) the result takes the type of 5.
            for (const auto &a : args)
                if (a.form != Form::Null) {
                    out.ty = a.ty;
                    break;
                }
            break;
        case Ret::Text: {
            int32_t len = a0 == Cls::Char ? ESQL_VCMAX(args[0].ty.len) : 255;
            // A padding length written as a literal is the length of the result: lpad(x, 10) is
            // VARCHAR(10). If it is an expression, the length of the first argument is used.
            if ((fn == "lpad" || fn == "rpad") && args[1].form == Form::Number)
                len = std::atoi(args[1].literal.c_str());
            // substr(x, 2, 3) cannot be longer than 3, nor longer than its source.
            if (fn == "substr" && n == 3 && args[2].form == Form::Number)
                len = std::min(len, std::atoi(args[2].literal.c_str()));
            out.ty = fn == "upper" || fn == "lower" ? (a0 == Cls::Char ? args[0].ty : varchar_of(255)) : varchar_of(len);
            break;
        }
        }
        out.ty.name.clear();
        return true;
    }
    // any other routine passes through; the server judges it
    out.sql = fn + "(";
    // Arguments are already translated, so markers and nested expressions inside an unknown
    // routine are still handled. The result type stays unknown.
    for (size_t k = 0; k < n; ++k)
        out.sql += (k ? ", " : "") + args[k].sql;
    out.sql += ")";
    return true;
}

} // namespace ifx::esql
