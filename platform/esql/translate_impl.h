// Inner records of the translator, shared by its expression part (translate_expr.cpp) and
// its statement part (translate_stmt.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "translate.h"

namespace ifx::esql {

using Toks = std::vector<Token>;

// What a value is for the rules of arithmetic, comparison and assignment.
enum class Cls : uint8_t { Unknown, Int, Float, Dec, Char, Date, Dtime, Interval, Blob, Bool };
Cls cls_of(int type);
ColInfo type_of(int16_t code, int32_t len);

// One translated expression.
struct Val {
    enum class Form : uint8_t { Other, Column, Number, String, Marker, Null };
    std::string sql;                // SQLite text
    ColInfo ty{"", -1, 0};          // Informix type; -1 unknown
    Form form = Form::Other;
    int marker = -1;                // Form::Marker: its index among the statement's markers
    bool aggregate = false;         // an aggregate call is part of it
    uint64_t tables = 0;            // scope entries whose columns it reads, one bit each
    std::string name = "(expression)";  // the name describe gives it
    std::string literal;            // Number, String: the value as written
    Cls cls() const { return cls_of(ty.type); }
    bool simple() const { return form != Form::Other; }
};

// A table of a FROM list, as expressions see it.
struct TableRef {
    std::string ref;            // the alias, else the table's name
    std::string table;          // the table's name; empty for a derived table
    std::vector<ColInfo> cols;  // its columns in order
    int group = 0;              // OUTER group, 0 among the dominant tables
};

struct Scope {
    std::vector<TableRef> tables;
    const Scope *parent = nullptr;
    std::vector<ColInfo> items;  // the select list, for ORDER BY and HAVING by alias
};

class Translator {
public:
    Translator(Conn &c, Stmt &s, const Toks &t);

    Conn &c;
    Stmt &s;
    const Toks &t;
    int32_t err = 0;  // the first definite error (in the sqlca); parse failures leave it 0
    int depth = 0;    // nesting of expressions, subqueries and FROM groups being read
    bool described = true;  // the last query's columns all have known types

    // Expressions (translate_expr.cpp). False when the tokens do not read as an expression
    // the translator knows, or after an error.
    bool expr(size_t &i, size_t end, const Scope &sc, Val &out, int min_prec = 0);
    // [a, b) as one expression, else as tokens passed through unchanged (type unknown).
    Val item(size_t a, size_t b, const Scope &sc);
    std::string opaque(size_t a, size_t b) const;  // tokens with markers numbered
    std::string store(const Val &v, const ColInfo &target);  // v converted for a column
    void partner(Val &v, const ColInfo &ty);  // a marker learns the type it meets
    bool fail(int32_t code, const std::string &token = "");

    // Statements (translate_stmt.cpp).
    int32_t query(size_t a, size_t b, const Scope *parent, std::string &sql, std::vector<ColInfo> &cols,
                  bool top);
    // The same, each select-list item converted for the INSERT column of its position.
    int32_t query_into(size_t a, size_t b, const Scope *parent, std::string &sql, std::vector<ColInfo> &cols,
                       bool top, const std::vector<ColInfo> *targets);
    int32_t insert();
    int32_t update_or_delete();
    int32_t target(size_t &i, const char *word, size_t &name_at);

    // SQLite's numbered parameter for a marker: by its place among the markers, or by the
    // number a marker written "?N" carries (the procedure language binds a variable once for
    // all of its uses). Numbered parameters survive the reordering of a statement's parts.
    std::string marker_sql(size_t pos) const {
        return t[pos].text.size() > 1 ? t[pos].text : "?" + std::to_string(mk[pos] + 1);
    }
    int marker_at(size_t pos) const { return mk[pos]; }

private:
    std::vector<int> mk;  // per token: its marker index, or -1
    bool primary(size_t &i, size_t end, const Scope &sc, Val &out);
    bool atom(size_t &i, size_t end, const Scope &sc, Val &out);
    bool call(size_t &i, size_t end, const Scope &sc, const std::string &fn, Val &out);
    bool column(size_t &i, size_t end, const Scope &sc, Val &out);
    bool predicate(size_t &i, size_t end, const Scope &sc, Val &lhs, bool &done);
    bool binary(const std::string &op, Val &a, Val &b, Val &out);
    bool compare(const std::string &op, Val &a, Val &b, Val &out);
    bool cast_to(Val &v, const ColType &to, Val &out);
    bool subquery(size_t &i, size_t end, const Scope &sc, Val &out);
};

// One level deeper into nested expressions, queries or FROM groups; a statement nested
// deeper than any real one is refused (-201) rather than read on an unbounded stack.
struct Nesting {
    static constexpr int kMax = 64;
    Translator &tr;
    bool ok;
    explicit Nesting(Translator &t) : tr(t), ok(++t.depth <= kMax) {
        if (!ok)
            tr.fail(-201);
    }
    ~Nesting() { --tr.depth; }
};

// Helpers shared by both halves.
size_t find_top(const Toks &t, size_t from, size_t to, std::string_view kw);
size_t into_temp_at(const Toks &t, size_t from, size_t to);  // INTO TEMP/SCRATCH/RAW, else to
std::string qual_sql(int32_t q);
bool resolve_column(const Scope &sc, const std::string &qual, const std::string &col, ColInfo &out, int &entry);

} // namespace ifx::esql
